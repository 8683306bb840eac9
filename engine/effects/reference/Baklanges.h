#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>
#include <cstdint>

namespace gk::reference
{
// BAKLÄNGES: cells of a 1/16, a 1/8 or a beat are replaced by the cell before, played backwards, on
// a fixed pattern over 16 cells that reverses more of them as the amount rises.
struct Baklanges : RingEffect
{
    // 0..1 for each of 16 cells; a cell is reversed when the amount's reach is above it.
    static float patternAt (int64_t cell) noexcept
    {
        const auto hash = (uint32_t) (cell & 15) * 2654435761u;
        return (float) (hash >> 22) / 1024.0f;
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float amount = m.amount[fxBaklanges];
        if (!(amount > 0.01f))
            return;
        const int cellsPerBeat = amount < 0.4f ? 4 : (amount < 0.75f ? 2 : 1);
        const double inCells = m.position * (double) cellsPerBeat;
        const int64_t cell = fxdsp::floorToInt (inCells + 1.0e-7);
        if (!(std::min (1.2f * amount, 0.95f) > patternAt (cell)))
            return;
        const float beat = m.samplesPerBeat;
        const float cellLength = cellsPerBeat == 4 ? beat / 4.0f : (cellsPerBeat == 2 ? beat / 2.0f : beat);
        const float t = (float) std::max (0.0, inCells - (double) cell) * cellLength;
        x = recorded (2.0f * t) * m.window (t, cellLength);
    }
};
} // namespace gk::reference
