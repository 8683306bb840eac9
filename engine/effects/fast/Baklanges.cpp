/*
 * BAKLÄNGES plays beat-grid cells backwards. While the chunk's peak amount stays at or under 0.01
 * it only records. Otherwise each sample is stored first and then, in cells the pattern selects,
 * replaced by a faded read from the ring.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::baklanges() noexcept
{
    if (!(chunkPeak[fxBaklanges] > 0.01f))
    {
        record (ringBaklanges);
        return;
    }
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxBaklanges);
    const float quarterBeat = samplesPerBeat / 4.0f, halfBeat = samplesPerBeat / 2.0f; // the cells' lengths
    taps();
    for (int j = 0; j < len; ++j)
    {
        const Tap t = tapAt (j);
        put (ringBaklanges, t, L[j], R[j]);
        const float reverseAmount = amount[j];
        if (reverseAmount > 0.01f)
        {
            const double position = positionAt (j);
            // Amount below 0.4 gives quarter-beat cells, below 0.75 half-beat cells, otherwise
            // whole beats.
            const int cellsPerBeat = reverseAmount < 0.4f ? 4 : (reverseAmount < 0.75f ? 2 : 1);
            const double inCells = position * (double) cellsPerBeat;
            // The small offset puts a position that rounds just short of a boundary into the next
            // cell.
            const auto cell = (double) floorToInt (inCells + 1.0e-7);
            // The pattern repeats every 16 cells. For example, cell 1 hashes to 2654435761, and
            // its top ten bits give 632, so the pattern value is 0.617; an amount of 0.5
            // (threshold 0.6) leaves it forward.
            const auto hash = (uint32_t) ((int64_t) cell & 15) * 2654435761u;
            const float patternValue = (float) (hash >> 22) / 1024.0f;
            if (std::min (1.2f * reverseAmount, 0.95f) > patternValue)
            {
                const float cellLength =
                    cellsPerBeat == 4 ? quarterBeat : (cellsPerBeat == 2 ? halfBeat : samplesPerBeat);
                const float inCell = (float) std::max (0.0, inCells - cell) * cellLength;
                const float fade = windowGain (std::min (cellLength - inCell, inCell), fadeSamples);
                float l, r;
                // A delay of twice the distance into the cell reads the preceding cell backwards
                // from the cell's start.
                get (ringBaklanges, t, 2.0f * inCell, l, r);
                L[j] = l * fade;
                R[j] = r * fade;
            }
        }
    }
}

} // namespace gk::fast
