/*
 * Records every sample into the freeze ring and, where FRYS is active, replays a stored loop in
 * place of the live signal. If no segment of the chunk freezes with a loop longer than 8 samples,
 * the chunk is only recorded. Otherwise `taps()` runs first so that `tapAt` can serve each
 * sample's write and read.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::frys() noexcept
{
    const bool reads =
        anySegment (fxFrys, [] (const Segment& s) { return s.choices.freezeActive && s.choices.freezeLength > 8.0f; });
    if (!reads)
    {
        record (ringFrys);
        return;
    }
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxFrys);
    taps();
    for (int g = 0; g < numSegments; ++g)
    {
        const Segment& s = rows.segments[g];
        for (int j = s.from; j < s.to; ++j)
        {
            const Tap t = tapAt (j);
            put (ringFrys, t, L[j], R[j]);
            const float freezeAmount = amount[j];
            // For example, with a loop of 1000 samples at 2300 samples since the grid beat,
            // `inLoop` is 300 and `delay` is 2000. An amount of 0.3 gives a mix of 0.6, and any
            // amount from 0.5 up replaces the signal fully.
            if (freezeAmount > 0.01f && s.choices.freezeActive && s.choices.freezeLength > 8.0f)
            {
                const float sinceBeatOfGrid = (float) (s.sinceBeatOfGrid + (j - s.from));
                const float inLoop = wrapf (sinceBeatOfGrid, s.choices.freezeLength);
                const float inBeat = wrapf (sinceBeatOfGrid, samplesPerBeat);
                // The gain dips near both edges of each beat, measured from the nearer edge, over
                // `fadeSamples`.
                const float fade = windowGain (std::min (samplesPerBeat - inBeat, inBeat), fadeSamples);
                const float delay = std::max (sinceBeatOfGrid - inLoop, 0.0f);
                const float mix = std::min (1.0f, 2.0f * freezeAmount);
                float l, r;
                get (ringFrys, t, delay, l, r);
                L[j] += mix * (l * fade - L[j]);
                R[j] += mix * (r * fade - R[j]);
            }
        }
    }
}

} // namespace gk::fast
