/*
 * TONHÖJD shifts pitch with two ring taps half a window apart. Each tap's delay follows its phase
 * times pitchWindow, and a sine weight fades each tap out where its delay jumps. When pitchIdle is
 * set, the ring is only recorded. Otherwise the mix and the phases are laid out per sample first.
 * The mix glides toward 1 while the amount is above 0.01 and the segment's ratio is not 1. The
 * taps are then read and blended, with the mix, ratio and phase kept in state.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::tonhojd() noexcept
{
    if (pitchIdle)
    {
        // The mix can only fall (FILTER's loop has let it fade) and the shifter stays off.
        record (ringTonhojd);
        // Only a real ratio replaces the playing one, so the last ratio other than 1 stays for the
        // next time.
        for (int g = 0; g < numSegments; ++g)
            if (rows.segments[g].choices.pitchRatio != 1.0f)
                state.pitchRatioPlaying = rows.segments[g].choices.pitchRatio;
        return;
    }
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxTonhojd);
    taps();

    // The mix and the phases, sample by sample.
    float* mixes = rows.mix;
    float* ph1 = rows.phase[0];
    float* ph2 = rows.phase[1];
    float mix = state.pitchMix, ratio = state.pitchRatioPlaying, phase = state.pitchPhase;
    for (int g = 0; g < numSegments; ++g)
    {
        const Segment& s = rows.segments[g];
        if (s.choices.pitchRatio != 1.0f)
            ratio = s.choices.pitchRatio;
        // At ratio 2 the phase falls by 1/pitchWindow a sample, so the delay shrinks by one sample
        // each sample and the tap reads at twice the speed.
        const float step = (1.0f - ratio) / pitchWindow;
        for (int j = s.from; j < s.to; ++j)
        {
            const float target = (amount[j] > 0.01f && s.choices.pitchRatio != 1.0f) ? 1.0f : 0.0f;
            // The mix moves 0.4 % of the way to its target each sample.
            mix += (target - mix) * 0.004f;
            mixes[j] = mix;
            float p1 = 0.0f, p2 = 0.0f;
            // With the mix gone, the phase holds where it was.
            if (mix > 0.001f)
            {
                p1 = phase + step;
                p1 -= floorFast (p1);
                phase = p1;
                p2 = p1 + 0.5f;
                p2 -= floorFast (p2);
            }
            ph1[j] = p1;
            ph2[j] = p2;
        }
    }
    state.pitchMix = mix;
    state.pitchRatioPlaying = ratio;
    state.pitchPhase = phase;

    // The two taps, weighted, two samples at a time.
    for (int j = 0; j < len; j += 2)
    {
        // The weight is sin(π × phase), zero where the phase wraps and the tap's delay jumps.
        const Vec4 weights = FastMaths::sinPi4 (Vec4{ ph1[j], ph2[j], ph1[j + 1], ph2[j + 1] });
        for (int k = 0; k < 2 && j + k < len; ++k)
        {
            const int i = j + k;
            const Tap t = tapAt (i);
            put (ringTonhojd, t, L[i], R[i]);
            const float shifterMix = mixes[i];
            if (!(shifterMix > 0.001f))
                continue;
            const float w1 = weights[2 * k], w2 = weights[2 * k + 1];
            const float d1 = ph1[i] * pitchWindow, d2 = ph2[i] * pitchWindow;
            float l1, r1, l2, r2;
            get (ringTonhojd, t, d1, l1, r1);
            get (ringTonhojd, t, d2, l2, r2);
            const float sL = 0.75f * (l1 * w1 + l2 * w2);
            const float sR = 0.75f * (r1 * w1 + r2 * w2);
            // The blend is by the gliding mix, so the shift fades in and out rather than
            // switching.
            L[i] += shifterMix * (sL - L[i]);
            R[i] += shifterMix * (sR - R[i]);
        }
    }
}

} // namespace gk::fast
