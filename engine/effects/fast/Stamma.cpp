/*
 * STAMMA replays the first half, quarter or eighth of each beat through the rest of the beat, as a
 * stutter. Below a chunk peak of 0.02 the ring is only recorded. Otherwise sinceBeat is laid out
 * per sample in rows.count, and the ring is read four samples at a time at a delay that reaches
 * back to the same point in the beat's first cell.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::stamma() noexcept
{
    if (!(chunkPeak[fxStamma] > 0.02f))
    {
        record (ringStamma);
        return;
    }
    beatPositions();
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxStamma);
    taps();
    float* sinceBeat = rows.count;
    for (int g = 0; g < numSegments; ++g)
        for (int j = rows.segments[g].from; j < rows.segments[g].to; ++j)
            sinceBeat[j] = (float) (rows.segments[g].sinceBeat + (j - rows.segments[g].from));
    const Vec4 half = splat4 (samplesPerBeat * 0.5f), quarter = splat4 (samplesPerBeat * 0.25f),
               eighth = splat4 (samplesPerBeat * 0.125f);
    const Vec4 vD = splat4 (fadeSamples), one = splat4 (1.0f);
    for (int j = 0; j < len; j += 4)
    {
        const Vec4 stammaAmount = four (amount, j);
        const IVec4 on = stammaAmount > 0.02f;
        if (!anyOf (on))
        {
            for (int k = 0; k < 4 && j + k < len; ++k)
                put (ringStamma, tapAt (j + k), L[j + k], R[j + k]);
            continue;
        }
        // Cells shrink as the amount rises: half a beat below 0.4, a quarter below 0.75, an eighth
        // above.
        const Vec4 cell = select4 (stammaAmount < 0.4f, half, select4 (stammaAmount < 0.75f, quarter, eighth));
        const Vec4 inCell = wrapf4 (load4 (rows.intoBeat + j), cell);
        const Vec4 fade = windowGain4 (min4 (cell - inCell, inCell), vD);
        // With a quarter cell of 5000 samples and 7300 samples into the beat, inCell is 2300. When
        // sinceBeat is also 7300, the delay of 5000 reads the sample 2300 into the beat.
        const Vec4 delay = load4 (sinceBeat + j) - inCell;
        const Vec4 mix = min4 (one, 3.0f * stammaAmount);
        Vec4 l, r;
        putAndRead4 (
            ringStamma, j, on, [&] (int k) { return (double) delay[k]; }, l, r);
        const Vec4 x = load4 (L + j), y = load4 (R + j);
        store4 (L + j, select4 (on, x + mix * (l * fade - x), x));
        store4 (R + j, select4 (on, y + mix * (r * fade - y), y));
    }
}

} // namespace gk::fast
