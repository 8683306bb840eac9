/*
 * Shows the friction, ducking and bus-envelope state that the audio side publishes. Each tick()
 * polls the published atomic counters for every lane and compares them with the last values seen.
 * A new hit stores its drag in an eight-slot ring and sets the hit flash to 1; the other counters
 * set their own flashes. All flashes and peaks then decay geometrically, and the view repaints
 * only when some value moved visibly. paint() draws only from these stored values.
 */
#include "editor/sections/WeaveView.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "plugin/PublishedState.h"
#include "sprak/Sprak.h"

#include <cmath>

namespace
{
// Per-tick decay factors: a flash at 1 falls to about 0.22 after ten ticks (0.86^10).
constexpr float kFlashDecay = 0.86f;
constexpr float kDuckDecay = 0.75f;
constexpr float kEnvelopeDecay = 0.8f;
// The drag axis starts 54 px in and ends 88 px before the right edge, which leaves room for the
// D/B/S tags.
constexpr float kAxisX = 54.0f;
constexpr float kAxisRightMargin = 88.0f;
constexpr float kRowsTop = 16.0f;
// Changes smaller than this are not worth a repaint (about one step of 8-bit alpha).
constexpr float kVisible = 0.004f;

float axisWidth (int w)
{
    return (float) w - kAxisRightMargin;
}
} // namespace

WeaveView::WeaveView (const PublishedState& publishedState)
    : published (publishedState)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

// With writePos 0 and back 0 this gives (-1 % 8 + 8) % 8 = 7, the slot written last; writePos 3
// and back 2 give 0.
int WeaveView::historyIndex (int writePos, int back) noexcept
{
    // A plain remainder of a negative number is negative; the ring needs 0 .. kHistory - 1.
    return ((writePos - 1 - back) % kHistory + kHistory) % kHistory;
}

float WeaveView::dragMs (int lane, int back) const noexcept
{
    // historyPos is the next slot to write, so back 0 is the newest drag.
    return history[lane][historyIndex (historyPos[lane], back)];
}

float WeaveView::xForMs (float ms) const noexcept
{
    // The drag is clamped to 0 .. kScaleMs; with w = 400 the axis is 312 px wide, so 40 ms lands
    // at 54 + 0.5 * 312 = 210.
    return kAxisX + juce::jlimit (0.0f, 1.0f, ms / kScaleMs) * axisWidth (getWidth());
}

void WeaveView::tick()
{
    bool changed = false;
    // The value always moves to `next`, but only a visible step asks for a repaint, so a dying
    // flash stops causing repaints.
    auto follow = [&changed] (float& value, float next)
    {
        changed = changed || std::abs (next - value) > kVisible;
        value = next;
    };

    for (int l = 0; l < gk::kNumLanes; ++l)
    {
        const auto& lane = published.lanes[(size_t) l];
        const int hits = lane.hits.load (std::memory_order_relaxed);
        // Several hits between two ticks still add one ring entry, holding the drag published at
        // the time of this tick.
        if (hits != lastHits[l])
        {
            lastHits[l] = hits;
            hitFlash[l] = 1.0f;
            // Microseconds are turned into milliseconds.
            history[l][historyPos[l]] = (float) lane.lastDragMicroseconds.load (std::memory_order_relaxed) / 1000.0f;
            historyPos[l] = (historyPos[l] + 1) % kHistory;
            changed = true;
        }
        auto counter = [&changed] (int& last, int now, float& flashValue)
        {
            if (now != last)
            {
                last = now;
                flashValue = 1.0f;
                changed = true;
            }
        };
        counter (lastDwell[l], lane.dwells.load (std::memory_order_relaxed), dwellFlash[l]);
        counter (lastBurst[l], lane.postBursts.load (std::memory_order_relaxed), burstFlash[l]);
        counter (lastMove[l], lane.moves.load (std::memory_order_relaxed), moveFlash[l]);

        // Permille becomes 0 to 1; the peak takes any higher value at once and otherwise falls by
        // 0.75 per tick.
        const float duck = (float) lane.duckPermille.load (std::memory_order_relaxed) / 1000.0f;
        follow (duckPeak[l], juce::jmax (duckPeak[l] * kDuckDecay, duck));
        for (float* f : { &hitFlash[l], &dwellFlash[l], &burstFlash[l], &moveFlash[l] })
            follow (*f, *f * kFlashDecay);
    }
    follow (envPeak, juce::jmax (envPeak * kEnvelopeDecay, published.glueEnvelope.load (std::memory_order_relaxed)));

    if (changed)
        repaint();
}

void WeaveView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (GkColours::panel);
    g.setColour (GkColours::ground);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (GkColours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    const int t = juce::jmin (h, 14);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::bold (9.5f));
    g.drawText (sprak::tr ("VÄVEN"), juce::Rectangle<int> (6, 0, w - 6, t), juce::Justification::centredLeft, true);
    g.setFont (GkFonts::regular (8.5f));
    g.drawText (sprak::tr ("0      20      40      60 ms"), juce::Rectangle<int> (60, 0, w - 90, t),
                juce::Justification::centredLeft, true);

    const float rowsHeight = (float) juce::jmax (h - 18, 0);
    const float rh = rowsHeight / (float) gk::kNumLanes;
    const float axis = axisWidth (w);

    for (int ms = 10; ms <= 70; ms += 10)
    {
        // Grid lines every 10 ms from 10 to 70; the multiples of 20 are brighter and match the
        // printed legend.
        g.setColour (GkColours::line.withAlpha (ms % 20 == 0 ? 0.9f : 0.45f));
        g.fillRect (std::floor (xForMs ((float) ms)), kRowsTop, 1.0f, rowsHeight);
    }

    for (int i = 0; i < gk::kNumLanes; ++i)
    {
        const auto c = GkColours::group (i);
        const float y = kRowsTop + (float) i * rh;
        const float yc = y + rh / 2.0f;

        // The ducking band is drawn only above 0.02, so a faint tail leaves no haze.
        if (duckPeak[i] > 0.02f)
        {
            g.setColour (GkColours::cold.withAlpha (0.25f * duckPeak[i]));
            g.fillRect (kAxisX, y + 1.0f, axis, rh - 2.0f);
        }

        g.setColour (c.withAlpha (0.55f + 0.45f * hitFlash[i]));
        g.setFont (GkFonts::bold (9.0f));
        g.drawText (sprak::trU (gk::groupName[i]), juce::Rectangle<float> (4.0f, y, 46.0f, rh),
                    juce::Justification::centredLeft, true);

        g.setColour (GkColours::text.withAlpha (0.5f));
        g.fillRect (kAxisX, y + 2.0f, 1.0f, juce::jmax (0.0f, rh - 4.0f));

        // Older dots fade with age: k = 1 has alpha 0.45 * 7/8 ≈ 0.39 and k = 7 about 0.056; the
        // newest is drawn after the loop, growing from 6 px to 11 px on a hit.
        for (int k = 1; k < kHistory; ++k)
        {
            g.setColour (c.withAlpha (0.45f * (1.0f - (float) k / (float) kHistory)));
            const float x = std::round (xForMs (dragMs (i, k)));
            g.fillEllipse (x - 2.0f, std::round (yc) - 2.0f, 4.0f, 4.0f);
        }
        const float d = 6.0f + 5.0f * hitFlash[i];
        g.setColour (c.withAlpha (0.4f + 0.6f * hitFlash[i]));
        g.fillEllipse (xForMs (dragMs (i, 0)) - d / 2.0f, yc - d / 2.0f, d, d);

        g.setFont (GkFonts::bold (9.0f));
        const float tagX = (float) w - 32.0f;
        const struct
        {
            const char* tag;
            juce::Colour colour;
            float flashValue;
            float x, width;
        } tags[]{ { "D", GkColours::sodium, dwellFlash[i], tagX, 10.0f },
                  { "B", GkColours::sodium, burstFlash[i], tagX + 10.0f, 10.0f },
                  { "S", GkColours::cold, moveFlash[i], tagX + 20.0f, 8.0f } };
        for (const auto& tag : tags)
        {
            g.setColour (tag.colour.withAlpha (0.15f + 0.85f * tag.flashValue));
            g.drawText (tag.tag, juce::Rectangle<float> (tag.x, y, tag.width, rh), juce::Justification::centred, false);
        }
    }

    g.setColour (GkColours::sodium.withAlpha (0.7f));
    // The envelope bar fills the axis width at 1.4 times envPeak, so it is full from a peak of
    // about 0.71.
    g.fillRect (kAxisX, (float) h - 3.0f, juce::jlimit (0.0f, 1.0f, 1.4f * envPeak) * axis, 2.0f);
}
