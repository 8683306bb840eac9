/*
 * SCRATCH plays the ring through a head that falls behind the beat and catches up. The delay of
 * each sample is its position in the beat minus the head, and the head restarts at 0 on every new
 * beat. state.scratchHead carries the head across chunks. Below kHeadAtSpeed the head runs at
 * speed and only the ring is recorded. Up to 0.01 the head moves sample by sample, but nothing is
 * read. Above that, the delays are worked out first, and then the reads are blended in four
 * samples at a time.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::scratch() noexcept
{
    if (chunkPeak[fxScratch] < kHeadAtSpeed)
    {
        // At rest the record runs at speed: the head counts samples from the start of the beat.
        record (ringScratch);
        double head = state.scratchHead;
        for (int g = 0; g < numSegments; ++g)
        {
            const Segment& s = rows.segments[g];
            if (s.newBeat)
                head = 0.0;
            // At speed every sample adds 1, so a 64-sample segment adds 64.
            head += (double) (s.to - s.from);
        }
        state.scratchHead = head;
        return;
    }
    beatPositions();
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxScratch);
    if (!(chunkPeak[fxScratch] > 0.01f))
    {
        // Nothing read back: only the head moves.
        record (ringScratch);
        double head = state.scratchHead;
        for (int g = 0; g < numSegments; ++g)
        {
            const Segment& s = rows.segments[g];
            if (s.newBeat)
                head = 0.0;
            for (int j = s.from; j < s.to; ++j)
            {
                const float scratchAmount = amount[j];
                // The head's speed dips with the beat: a quarter beat in, cosTwoPi(0.5) is -1, so
                // the speed is 1 - 3.4 × amount. At amount 0.5 that is -0.7, with the head running
                // backwards.
                head += scratchAmount < kHeadAtSpeed
                            ? 1.0
                            : 1.0 - (double) (1.7f * scratchAmount *
                                              (1.0f - FastMaths::cosTwoPi (2.0f * rows.intoBeat[j] / samplesPerBeat)));
            }
        }
        state.scratchHead = head;
        return;
    }
    taps();

    // How far back the head has fallen, sample by sample.
    double* delay = rows.delay;
    double head = state.scratchHead;
    for (int g = 0; g < numSegments; ++g)
    {
        const Segment& s = rows.segments[g];
        if (s.newBeat)
            head = 0.0;
        for (int j = s.from; j < s.to; ++j)
        {
            const float scratchAmount = amount[j];
            const float intoBeat = rows.intoBeat[j];
            head += scratchAmount < kHeadAtSpeed
                        ? 1.0
                        : 1.0 - (double) (1.7f * scratchAmount *
                                          (1.0f - FastMaths::cosTwoPi (2.0f * intoBeat / samplesPerBeat)));
            // Clamped at 0, so a head that got ahead of the beat position reads the newest sample
            // rather than a future one.
            delay[j] = std::max ((double) intoBeat - head, 0.0);
        }
    }
    state.scratchHead = head;

    const Vec4 beat4 = splat4 (samplesPerBeat), vD = splat4 (fadeSamples), one = splat4 (1.0f);
    for (int j = 0; j < len; j += 4)
    {
        const Vec4 scratchAmount = four (amount, j);
        const IVec4 on = scratchAmount > 0.01f;
        if (!anyOf (on))
        {
            // A group of four with no lane above 0.01 is only recorded.
            for (int k = 0; k < 4 && j + k < len; ++k)
                put (ringScratch, tapAt (j + k), L[j + k], R[j + k]);
            continue;
        }
        const Vec4 intoBeat = load4 (rows.intoBeat + j);
        // The fade follows the distance to the nearer edge of the beat, measured against
        // fadeSamples.
        const Vec4 fade = windowGain4 (min4 (beat4 - intoBeat, intoBeat), vD);
        // The wet share reaches 1 at amount 0.25.
        const Vec4 mix = min4 (one, 4.0f * scratchAmount);
        Vec4 l, r;
        putAndRead4 (
            ringScratch, j, on, [&] (int k) { return delay[j + k]; }, l, r);
        const Vec4 x = load4 (L + j), y = load4 (R + j);
        store4 (L + j, select4 (on, x + mix * (l * fade - x), x));
        store4 (R + j, select4 (on, y + mix * (r * fade - y), y));
    }
}

} // namespace gk::fast
