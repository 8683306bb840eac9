/*
 * TEJP slows a tape head across each cell of one beat, or of two above 0.66, and replays what the
 * head passes. Each sample moves the head by 1 - 0.92 × amount × (position in cell / cell length).
 * The head restarts when the in-cell position drops, and state.tejpLastInCell carries the last
 * position so a drop across chunks is seen too. Below kHeadAtSpeed the head counts segments whole.
 * Up to 0.01 the head moves per sample, but nothing is read. Above that, positions and delays go
 * into rows.count and rows.delay, and then four samples at a time are blended with the ring.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::tejp() noexcept
{
    if (chunkPeak[fxTejp] < kHeadAtSpeed)
    {
        // At rest the tape runs at speed: the head counts samples from the start of the beat.
        record (ringTejp);
        double head = state.tejpHead;
        float lastInCell = state.tejpLastInCell;
        for (int g = 0; g < numSegments; ++g)
        {
            const Segment& s = rows.segments[g];
            if (intoBeat (s, s.from) < lastInCell) // within a segment the position only grows
                head = 0.0;
            head += (double) (s.to - s.from);
            // Kept to spot the drop at the start of the next segment.
            lastInCell = intoBeat (s, s.to - 1);
        }
        state.tejpHead = head;
        state.tejpLastInCell = lastInCell;
        return;
    }
    beatPositions();
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxTejp);
    if (!(chunkPeak[fxTejp] > 0.01f))
    {
        // Nothing read back: only the head moves (the amount being small, a cell is one beat).
        record (ringTejp);
        double head = state.tejpHead;
        float lastInCell = state.tejpLastInCell;
        for (int j = 0; j < len; ++j)
        {
            const float tejpAmount = amount[j];
            const float inCell = rows.intoBeat[j];
            if (inCell < lastInCell)
                head = 0.0;
            lastInCell = inCell;
            // At amount 0.5, halfway through the beat, the head moves 1 - 0.92 × 0.5 × 0.5 = 0.77
            // samples.
            head += tejpAmount < kHeadAtSpeed ? 1.0 : 1.0 - (double) (0.92f * tejpAmount * (inCell / samplesPerBeat));
        }
        state.tejpHead = head;
        state.tejpLastInCell = lastInCell;
        return;
    }
    taps();

    // Where the tape is in its cell and how far back the head has fallen, sample by sample.
    float* pos = rows.count;
    double* delay = rows.delay;
    double head = state.tejpHead;
    float lastInCell = state.tejpLastInCell;
    for (int j = 0; j < len; ++j)
    {
        const float tejpAmount = amount[j];
        const bool twoBeats = tejpAmount > 0.66f;
        const float cellLength = twoBeats ? 2.0f * samplesPerBeat : samplesPerBeat;
        float inCell = rows.intoBeat[j];
        if (twoBeats)
        {
            const double position = positionAt (j);
            const double half = position * 0.5;
            // At beat position 3.25, half is 1.625, which gives 0.625 of a two-beat cell, or 1.25
            // beats in. The small nudge keeps a position just under a whole number from flooring
            // one lower.
            inCell = (float) std::max (0.0, half - (double) floorToInt (half + 0.5e-7)) * cellLength;
        }
        if (inCell < lastInCell)
            head = 0.0;
        lastInCell = inCell;
        // Unlike the cheaper paths, any nonzero amount slows the head here.
        head += tejpAmount != 0.0f ? 1.0 - (double) (0.92f * tejpAmount * (inCell / cellLength)) : 1.0;
        pos[j] = inCell;
        // Clamped at 0, so a head ahead of the tape position reads the newest sample.
        delay[j] = std::max ((double) inCell - head, 0.0);
    }
    state.tejpHead = head;
    state.tejpLastInCell = lastInCell;

    const Vec4 vF = splat4 (samplesPerBeat), vF2 = splat4 (2.0f * samplesPerBeat), vD = splat4 (fadeSamples),
               one = splat4 (1.0f);
    for (int j = 0; j < len; j += 4)
    {
        const Vec4 tejpAmount = four (amount, j);
        const IVec4 on = tejpAmount > 0.01f;
        if (!anyOf (on))
        {
            for (int k = 0; k < 4 && j + k < len; ++k)
                put (ringTejp, tapAt (j + k), L[j + k], R[j + k]);
            continue;
        }
        // The cell length is chosen per lane, matching the row of positions.
        const Vec4 cellLength = select4 (tejpAmount > 0.66f, vF2, vF);
        const Vec4 inCell = load4 (pos + j);
        const Vec4 fade = windowGain4 (min4 (cellLength - inCell, inCell), vD);
        // The wet share reaches 1 at amount 0.25.
        const Vec4 mix = min4 (one, 4.0f * tejpAmount);
        Vec4 l, r;
        putAndRead4 (
            ringTejp, j, on, [&] (int k) { return delay[j + k]; }, l, r);
        const Vec4 x = load4 (L + j), y = load4 (R + j);
        store4 (L + j, select4 (on, x + mix * (l * fade - x), x));
        store4 (R + j, select4 (on, y + mix * (r * fade - y), y));
    }
}

} // namespace gk::fast
