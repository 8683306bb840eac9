/*
 * Tracks the performance buttons as bit masks, one per source, set and cleared atomically from any
 * thread, plus a FILL flag per source. Once per block the audio thread merges the held masks in
 * applyToForces: a held button sets its latch bit, and after release the latch ends at the sample
 * of the next sixteenth line, so a short tap still reaches that line. releaseAt is touched only on
 * the audio thread; reset clears it but leaves the latch mask.
 */
#include "plugin/PerformanceButtons.h"

#include <algorithm>
#include <cmath>

void PerformanceButtons::hold (int button, bool down, Source source) noexcept
{
    // Out-of-range numbers are ignored, so only the low eight bits are ever set.
    if (button < 0 || button >= kButtons)
        return;
    auto& mask = source == Source::window ? heldWindow : heldMidi;
    const int bit = 1 << button;
    // Window and MIDI hold separate masks, so a release from one source leaves a press from the
    // other sounding.
    down ? mask.fetch_or (bit) : mask.fetch_and (~bit);
}

void PerformanceButtons::holdFill (bool down, Source source) noexcept
{
    (source == Source::window ? fillWindow : fillMidi) = down;
}

void PerformanceButtons::releaseAll (Source source) noexcept
{
    (source == Source::window ? heldWindow : heldMidi) = 0;
    (source == Source::window ? fillWindow : fillMidi) = false;
}

int PerformanceButtons::litMask() const noexcept
{
    return heldWindow.load (std::memory_order_relaxed) | heldMidi.load (std::memory_order_relaxed) |
           latched.load (std::memory_order_relaxed);
}

int PerformanceButtons::heldMask (Source source) const noexcept
{
    return (source == Source::window ? heldWindow : heldMidi).load (std::memory_order_relaxed);
}

bool PerformanceButtons::fillHeld() const noexcept
{
    return fillWindow.load (std::memory_order_relaxed) || fillMidi.load (std::memory_order_relaxed);
}

bool PerformanceButtons::fillHeld (Source source) const noexcept
{
    return (source == Source::window ? fillWindow : fillMidi).load (std::memory_order_relaxed);
}

void PerformanceButtons::reset() noexcept
{
    releaseAt.fill (-1.0);
}

void PerformanceButtons::applyToForces (float* const* forces, int n, const BlockTime& time) noexcept
{
    // The held masks are read once and the latch word is worked on locally, then stored once at
    // the end.
    const int held = heldWindow.load (std::memory_order_relaxed) | heldMidi.load (std::memory_order_relaxed);
    int latch = latched.load (std::memory_order_relaxed);

    for (int j = 0; j < kButtons; ++j)
    {
        const int bit = 1 << j;
        auto& release = releaseAt[(size_t) j];
        int applyTo = 0;
        if ((held & bit) != 0)
        {
            latch |= bit;
            release = -1.0;
            applyTo = n;
        }
        else if ((latch & bit) != 0)
        {
            // With the transport stopped a latch ends at once and the button writes nothing this
            // block.
            if (!time.playing)
            {
                latch &= ~bit;
                release = -1.0;
                continue;
            }
            if (release < 0.0)
                release = std::ceil (time.ppq * 4.0 - 1e-9) / 4.0; // the next 1/16 line
            const double s = std::ceil (time.samplesTo (release));
            // When the line falls inside the block the force runs up to that sample and the latch
            // ends; a line already passed gives zero samples.
            if (s < n)
            {
                latch &= ~bit;
                release = -1.0;
                applyTo = (int) std::max (0.0, s);
            }
            else
                applyTo = n;
        }

        if (applyTo <= 0)
            continue;
        const auto& def = kPerfDefs[j];
        float* channel = forces[(size_t) def.effect];
        // MÖRKER overwrites the filter channel with 0.08; the other buttons only raise their
        // channel, so a larger existing force is kept.
        if (def.effect == gk::fxFilter)
            std::fill (channel, channel + applyTo, def.value);
        else
            for (int i = 0; i < applyTo; ++i)
                channel[i] = std::max (channel[i], def.value);
    }
    latched.store (latch, std::memory_order_relaxed);
}
