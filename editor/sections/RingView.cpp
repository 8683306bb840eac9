/*
 * Draws the live pattern as concentric rings, one per lane, with a dot per step placed by angle
 * and the current step highlighted. setPattern stores a copy and repaints only when it differs.
 * tick reads each lane's current step from the processor's published state and repaints when any
 * differs from what is shown. paint reads only the stored pattern and shownSteps, never the
 * processor.
 */
#include "editor/sections/RingView.h"

#include "editor/look/GkColours.h"
#include "plugin/GruskProcessor.h"

#include <cmath>

namespace
{
// A step that is on and playing now stands out from every group colour.
const juce::Colour kPlayingDot = juce::Colours::white;
} // namespace

RingView::RingView (const GruskProcessor& processor)
    : proc (processor)
{
    // Opaque is allowed because paint first fills the whole bounds with the panel colour.
    setOpaque (true);
    // Clicks pass through to whatever lies underneath.
    setInterceptsMouseClicks (false, false);
}

void RingView::setPattern (const gk::Pattern& newPattern)
{
    // An equal pattern skips the copy and the repaint.
    if (newPattern == pattern)
        return;
    pattern = newPattern;
    repaint();
}

std::array<int, gk::kNumLanes> RingView::currentPlayheads() const noexcept
{
    std::array<int, gk::kNumLanes> steps;
    const auto& published = proc.published();
    // Steps count only while the host or the processor itself is playing; otherwise every lane
    // gets -1, which hides all playheads.
    const bool playing = published.hostPlaying.load (std::memory_order_relaxed) || proc.playingSelf();
    for (int i = 0; i < gk::kNumLanes; ++i)
        steps[(size_t) i] = playing ? published.lanes[(size_t) i].currentStep.load (std::memory_order_relaxed) : -1;
    return steps;
}

void RingView::tick()
{
    const auto now = currentPlayheads();
    // Compares the whole array, so one lane moving repaints the whole view.
    if (now != shownSteps)
    {
        shownSteps = now;
        repaint();
    }
}

float RingView::ringRadius (int lane) const noexcept
{
    // Half the smaller side minus a 4 px margin.
    const float outer = (float) juce::jmin (getWidth(), getHeight()) / 2.0f - 4.0f;
    const float inner = 0.22f * outer;
    // Lane 0 sits at 22% of the outer radius and lane 5 on it; with outer 100 the rings fall at
    // 22, 37.6, 53.2, 68.8, 84.4 and 100.
    return inner + (float) lane * (outer - inner) / 5.0f;
}

juce::Point<float> RingView::dotCentre (int lane, int step) const noexcept
{
    // Clamped to at least 1 so a zero length never divides by zero.
    const int n = juce::jmax (1, pattern.lanes[lane].length);
    // Step 0 is at the top and steps run clockwise, since x adds sin and y subtracts cos; with 16
    // steps, step 4 sits straight right.
    const float angle = (float) step * juce::MathConstants<float>::twoPi / (float) n;
    const float r = ringRadius (lane);
    return { (float) getWidth() / 2.0f + r * std::sin (angle), (float) getHeight() / 2.0f - r * std::cos (angle) };
}

void RingView::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::panel);

    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    const float outer = (float) juce::jmin (getWidth(), getHeight()) / 2.0f - 4.0f;
    // Nothing more is drawn when the smaller side is 8 px or less.
    if (outer <= 0.0f)
        return;
    g.setColour (GkColours::raised.darker (0.2f));
    g.fillEllipse (cx - outer - 3.0f, cy - outer - 3.0f, 2.0f * (outer + 3.0f), 2.0f * (outer + 3.0f));

    auto dot = [&g] (juce::Point<float> c, float radius, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
    };

    for (int i = 0; i < gk::kNumLanes; ++i)
    {
        const auto& ln = pattern.lanes[i];
        const float r = ringRadius (i);
        g.setColour (GkColours::line);
        g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 0.6f);

        auto colour = GkColours::group (i);
        if (ln.mute)
            colour = colour.withMultipliedAlpha (0.3f);
        // Clamped to 1..kMaxSteps so the steps array is never read past its end.
        const int n = juce::jlimit (1, gk::kMaxSteps, ln.length);
        const int head = shownSteps[(size_t) i];
        for (int s = 0; s < n; ++s)
        {
            const auto c = dotCentre (i, s);
            const bool on = ln.steps[s].on;
            // Four cases: a playing hit is largest and white, a hit uses the lane colour (faded if
            // muted), the playhead on an empty step is text-coloured, and other steps are small
            // muted dots.
            if (on && s == head)
                dot (c, 3.8f, kPlayingDot);
            else if (on)
                dot (c, 2.4f, colour);
            else if (s == head)
                dot (c, 2.5f, GkColours::text);
            else
                dot (c, 1.1f, GkColours::muted.withAlpha ((juce::uint8) 0x80));
        }
    }
}
