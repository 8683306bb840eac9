/*
 * Records every sample into the glitch ring and, where GLITCH is active with a grain longer than 8
 * samples, replaces the signal with grains replayed from earlier in the current sixteenth. Chunks
 * with no such segment are only recorded. `taps()` must run before `tapAt` serves each sample's
 * write and read.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::glitch() noexcept
{
    const bool reads =
        anySegment (fxGlitch, [] (const Segment& s) { return s.choices.glitchActive && s.choices.glitchGrain > 8.0f; });
    if (!reads)
    {
        record (ringGlitch);
        return;
    }
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxGlitch);
    taps();
    for (int g = 0; g < numSegments; ++g)
    {
        const Segment& s = rows.segments[g];
        for (int j = s.from; j < s.to; ++j)
        {
            const Tap t = tapAt (j);
            put (ringGlitch, t, L[j], R[j]);
            if (amount[j] > 0.01f && s.choices.glitchActive && s.choices.glitchGrain > 8.0f)
            {
                const float inSixteenth = (float) (s.sinceSixteenth + (j - s.from));
                const float window = sixteenthWindow (inSixteenth);
                const float grain = s.choices.glitchGrain;
                // For example, with a grain of 500, a rate of 1 and 1200 samples into the
                // sixteenth, `inGrain` is 200 and `delay` is 1000. A negative rate mirrors the
                // position so that the grain plays backwards.
                float inGrain = wrapf (std::abs (s.choices.glitchRate) * inSixteenth, grain);
                if (s.choices.glitchRate < 0.0f)
                    inGrain = grain - inGrain;
                float fade = std::min (grain - inGrain, inGrain);
                // Each grain's edges ramp over `grainFadeSamples`. At or below 1 sample, any
                // position at least 1 sample from an edge gets full gain.
                if (grainFadeSamples > 1.0f)
                    fade /= grainFadeSamples;
                const float gain = window * clampf (fade, 0.0f, 1.0f);
                const float delay = std::max (inSixteenth - inGrain, 0.0f);
                float l, r;
                get (ringGlitch, t, delay, l, r);
                // The signal is replaced, not mixed. Above 0.01, the amount's size has no effect.
                L[j] = l * gain;
                R[j] = r * gain;
            }
        }
    }
}

} // namespace gk::fast
