/*
 * Lays out the slices of the loaded slots as dots on a two-axis plot and handles hovering and
 * clicking on them. rebuild() walks every slot of the processor, turns each slice into a Dot with
 * dotFor() and keeps the loop names for the hover label. paint(), positionOf() and dotAt() map the
 * dots' 0..1 coordinates into the plot rectangle, which follows the component's size, so dots keep
 * their place relative to the plot on resize. Mouse moves track the nearest dot as hover; a click
 * on a dot auditions it through the processor and, without alt, passes it to onPick and marks it
 * picked.
 */
#include "editor/overlays/SoundMap.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/LoopName.h"
#include "engine/patterns/Pattern.h"
#include "sprak/Sprak.h"

#include <cstdint>

namespace
{
constexpr float kPlotLeft = 24.0f;
constexpr float kPlotTop = 46.0f;
constexpr float kHoverRadiusSquared = 144.0f; // 12 px

// Takes the top byte of the hash (0..255), scales it to 0..1 and centres it, giving an offset of
// at most ±0.015: a top byte of 255 gives +0.015, a top byte of 0 gives -0.015.
float jitter (std::uint32_t hash)
{
    return 0.03f * ((float) (hash >> 24) / 255.0f - 0.5f);
}
} // namespace

SoundMap::SoundMap (GruskProcessor& processor)
    : proc (&processor)
{
    setVisible (false);
}

void SoundMap::setPicked (int loop, int slice)
{
    if (picked != std::make_pair (loop, slice))
    {
        picked = { loop, slice };
        repaint();
    }
}

void SoundMap::setTitle (const juce::String& newTitle)
{
    if (title != newTitle)
    {
        title = newTitle;
        repaint();
    }
}

SoundMap::Dot SoundMap::dotFor (int slot, int index, const gk::Slice& s)
{
    // Unsigned 32-bit arithmetic wraps, which is what spreads the jitter.
    const auto u = (std::uint32_t) slot, i = (std::uint32_t) index;
    // The two hashes use different multipliers and signs so the horizontal and vertical offsets of
    // one slice vary independently.
    const float j1 = jitter (u * 906844735u + i * 349612873u);
    const float j2 = jitter (u * 2832987929u - i * 897653601u);

    Dot d;
    // Brightness is the high share of low plus high, weighted 0.75, plus a quarter of the noise.
    // The 0.001 keeps the division finite when both bands are zero. Example: low 0.2, high 0.6,
    // noise 0.4 gives 0.6 / 0.801 × 0.75 ≈ 0.562 + 0.1 ≈ 0.66 before jitter.
    d.x = juce::jlimit (0.0f, 1.0f, s.high / (s.low + s.high + 0.001f) * 0.75f + 0.25f * s.noise + j1);
    // A softer attack and a longer decay both push the dot down; decay saturates at 0.8. Example:
    // attack 1 and decay 0.4 give 0 + 0.25 = 0.25.
    d.y = juce::jlimit (0.0f, 1.0f, (1.0f - s.attack) * 0.5f + juce::jmin (s.decay / 0.8f, 1.0f) * 0.5f + j2);
    d.loop = slot;
    d.slice = index;
    d.group = s.group;
    // Diameter in pixels grows with level: level 0 gives 4 px, level 0.5 gives 7 px.
    d.size = 4.0f + 6.0f * s.level;
    return d;
}

void SoundMap::rebuild()
{
    dots.clear();
    for (int s = 0; s < GruskProcessor::kNumSlots; ++s)
    {
        const auto info = proc->getSlot (s);
        loopNames[(size_t) s] = info.loop != nullptr ? shownLoopName (*info.loop) : juce::String();
        if (info.loop == nullptr)
            continue;
        const auto& slices = info.loop->slices;
        for (size_t i = 0; i < slices.size(); ++i)
            dots.push_back (dotFor (s, (int) i, slices[i]));
    }
    // Fewer dots can leave hover pointing past the end, so it is dropped. picked is kept, since it
    // is matched by loop and slice, not by index.
    if (hover >= (int) dots.size())
        hover = -1;
    repaint();
}

juce::Rectangle<float> SoundMap::getPlot() const noexcept
{
    // Leaves 24 px on each side, 46 px on top and 34 px below for the axis labels; jmax keeps the
    // size from going negative on a tiny component.
    return { kPlotLeft, kPlotTop, (float) juce::jmax (getWidth() - 48, 0), (float) juce::jmax (getHeight() - 80, 0) };
}

juce::Point<float> SoundMap::positionOf (const Dot& d) const noexcept
{
    const auto plot = getPlot();
    return { kPlotLeft + d.x * plot.getWidth(), kPlotTop + d.y * plot.getHeight() };
}

int SoundMap::dotAt (juce::Point<float> p) const noexcept
{
    int best = -1;
    // Starting from the squared radius means only dots strictly inside 12 px can win; the strict
    // comparison keeps the first of equal distances.
    float bestDistance = kHoverRadiusSquared;
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const float distance = positionOf (dots[i]).getDistanceSquaredFrom (p);
        if (distance < bestDistance)
        {
            best = (int) i;
            bestDistance = distance;
        }
    }
    return best;
}

//==============================================================================
void SoundMap::mouseMove (const juce::MouseEvent& e)
{
    const int now = dotAt (e.position);
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void SoundMap::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void SoundMap::mouseDown (const juce::MouseEvent& e)
{
    // The close box is tested first, so a dot lying under it cannot be clicked.
    if (getCloseBox().contains (e.getPosition()))
    {
        if (onClose)
            onClose();
        return;
    }
    const int at = dotAt (e.position);
    if (at < 0)
        return;
    const auto& d = dots[(size_t) at];
    proc->audition (d.loop, d.slice);
    if (!e.mods.isAltDown())
    {
        const int loop = d.loop, slice = d.slice; // onPick may rebuild the dots
        if (onPick)
            onPick (loop, slice);
        // Set after the callback, so the clicked slice ends up highlighted whatever onPick did to
        // picked.
        picked = { loop, slice };
    }
    repaint();
}

//==============================================================================
juce::String SoundMap::hoverLabel (const Dot& d) const
{
    // Pieced together so that only the program's own words are translated, never a loop's file name.
    using sprak::tr;
    // Clamps the group so an out-of-range value cannot index groupName past its end.
    const int group = juce::jlimit (0, gk::kNumLanes - 1, d.group);
    // Shows loop and slice counted from 1, so slot 0, index 2 reads "loop 1 bit 3".
    return tr (gk::groupName[group]) + tr ("  ·  loop ") + juce::String (d.loop + 1) + tr (" bit ") +
           juce::String (d.slice + 1) + "  ·  " + loopNames[(size_t) juce::jlimit (0, 3, d.loop)];
}

void SoundMap::paint (juce::Graphics& g)
{
    using sprak::tr;
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (GkColours::panel);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (GkColours::sodium.withAlpha (0.6f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    g.setColour (GkColours::text);
    g.setFont (GkFonts::bold (13.0f));
    g.drawText (tr ("LJUDKARTA"), juce::Rectangle<int> (12, 8, 120, 16), juce::Justification::centredLeft, false);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (10.0f));
    g.drawText (tr ("klick: lyssna och lägg på ") + title + tr (" · alt-klick: bara lyssna"),
                juce::Rectangle<int> (130, 8, juce::jmax (0, w - 180), 16), juce::Justification::centredLeft, true);
    g.setColour (GkColours::text);
    g.setFont (GkFonts::bold (13.0f));
    g.drawText (juce::String::fromUTF8 ("×"), getCloseBox(), juce::Justification::centred, false);

    const auto plot = getPlot();
    const float pw = plot.getWidth(), ph = plot.getHeight();
    g.setColour (GkColours::ground);
    g.fillRoundedRectangle (plot.expanded (8.0f), 4.0f);
    g.setColour (GkColours::line);
    // The casts snap the crosshair through the plot's middle to whole pixels.
    g.fillRect ((float) (int) (kPlotLeft + pw / 2.0f), kPlotTop, 1.0f, ph);
    g.fillRect (kPlotLeft, (float) (int) (kPlotTop + ph / 2.0f), pw, 1.0f);

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::bold (9.0f));
    const int below = (int) (kPlotTop + ph + 4.0f);
    g.drawText (tr ("MÖRKT"), juce::Rectangle<int> (24, below, 60, 12), juce::Justification::centredLeft, false);
    g.drawText (tr ("LJUST"), juce::Rectangle<int> ((int) (24 + pw - 60), below, 60, 12),
                juce::Justification::centredRight, false);
    g.drawText (tr ("KORT SLAG"), juce::Rectangle<int> (24, 30, (int) pw, 12), juce::Justification::centred, false);
    g.drawText (tr ("KLINGAR"), juce::Rectangle<int> (24, below, (int) pw, 12), juce::Justification::centred, false);

    // With no dots, a hint is drawn instead and the hover label is skipped.
    if (dots.empty())
    {
        g.setFont (GkFonts::regular (12.0f));
        g.drawText (tr ("Ladda in loopar så dyker bitarna upp här"), plot, juce::Justification::centred, true);
        return;
    }

    for (size_t i = 0; i < dots.size(); ++i)
    {
        const auto& d = dots[i];
        const bool isHover = (int) i == hover;
        const bool isPicked = picked == std::make_pair (d.loop, d.slice);
        const auto centre = positionOf (d);
        // Hovered or picked dots are drawn opaque with a ring 6 px wider; the picked colour wins
        // when a dot is both.
        g.setColour (GkColours::group (d.group).withAlpha (isHover || isPicked ? 1.0f : 0.7f));
        g.fillEllipse (juce::Rectangle<float> (d.size, d.size).withCentre (centre));
        if (isHover || isPicked)
        {
            g.setColour (isPicked ? GkColours::sodium : GkColours::text);
            g.drawEllipse (juce::Rectangle<float> (d.size + 6.0f, d.size + 6.0f).withCentre (centre), 1.5f);
        }
    }

    if (hover >= 0)
    {
        g.setColour (GkColours::text);
        g.setFont (GkFonts::bold (10.0f));
        // The label row sits at the bottom edge, 18 px high or the whole height if the component
        // is shorter.
        const int lh = juce::jmin (h, 18);
        g.drawText (hoverLabel (dots[(size_t) hover]), juce::Rectangle<int> (24, h - lh, juce::jmax (w - 48, 0), lh),
                    juce::Justification::centredLeft, true);
    }
}
