/*
 * Replaces HACKA's chunk samples with its ring read back a chosen delay ago, shaped by the 1/16
 * window, wherever the amount is above 0.01. When anySegment finds no segment with a positive
 * hackaDelay, the chunk is only recorded. Otherwise one of two paths runs. If every segment's
 * delay stays short of the ring by a chunk plus a margin, the whole chunk is recorded first and
 * each segment is read as one run into rows.back. If not, each sample is written and then read in
 * turn.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::hacka() noexcept
{
    const bool reads = anySegment (fxHacka, [] (const Segment& s) { return s.choices.hackaDelay > 0.0f; });
    if (!reads)
    {
        record (ringHacka);
        return;
    }
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxHacka);
    taps();

    // With the delay well inside the ring, no read reaches what this chunk writes after the
    // sample reading: record first, then read each 1/16 as a run of consecutive samples.
    bool ahead = true;
    // One segment with too long a delay sends the whole chunk down the sample-by-sample path.
    for (int g = 0; g < numSegments; ++g)
        ahead &= rows.segments[g].choices.hackaDelay < (float) (ringLength - kChunk - 8);
    if (!ahead)
    {
        for (int g = 0; g < numSegments; ++g)
        {
            const Segment& s = rows.segments[g];
            for (int j = s.from; j < s.to; ++j)
            {
                const Tap t = tapAt (j);
                // The sample goes into the ring before its own read, so the ring always holds
                // every sample up to j when the delayed read is taken.
                put (ringHacka, t, L[j], R[j]);
                if (amount[j] > 0.01f && s.choices.hackaDelay > 0.0f)
                {
                    // The window counts from the segment's 1/16 counter: sinceSixteenth 100 and j
                    // = from + 5 give position 105.
                    const float window = sixteenthWindow ((float) (s.sinceSixteenth + (j - s.from)));
                    float l, r;
                    get (ringHacka, t, s.choices.hackaDelay, l, r);
                    L[j] = l * window;
                    R[j] = r * window;
                }
            }
        }
        return;
    }

    record (ringHacka);
    float* backL = rows.back[0];
    float* backR = rows.back[1];
    for (int g = 0; g < numSegments; ++g)
    {
        const Segment& s = rows.segments[g];
        if (!(s.choices.hackaDelay > 0.0f))
            continue;
        const int count = s.to - s.from;
        // The run spans the written indices of the segment's first and last samples. When readRun
        // declines, the same reads are taken one tap at a time into the same rows.
        if (!FxRing::readRun (ringL[ringHacka], ringR[ringHacka], ringLength, ringLengthAsDouble, maxDelay,
                              rows.ringNewest[s.from], rows.ringNewest[s.to - 1], count, s.choices.hackaDelay,
                              backL + s.from, backR + s.from))
        {
            for (int j = s.from; j < s.to; ++j)
                get (ringHacka, tapAt (j), s.choices.hackaDelay, backL[j], backR[j]);
        }
        for (int j = s.from; j < s.to; ++j)
        {
            // Samples at 0.01 or below keep the dry signal, although rows.back holds a read for
            // them.
            if (amount[j] > 0.01f)
            {
                const float window = sixteenthWindow ((float) (s.sinceSixteenth + (j - s.from)));
                L[j] = backL[j] * window;
                R[j] = backR[j] * window;
            }
        }
    }
}

} // namespace gk::fast
