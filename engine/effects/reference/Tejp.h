#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>

namespace gk::reference
{
// TEJP: the tape slows down over each cell of one beat (two above 0.66) and starts again at speed
// with the next.
struct Tejp : RingEffect
{
    double head = 0.0;       // samples the tape has travelled since the cell began
    float lastInCell = 0.0f; // the previous sample's place in its cell

    void prepare (float sampleRate)
    {
        RingEffect::prepare (sampleRate);
        head = 0.0;
        lastInCell = 0.0f;
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float amount = m.amount[fxTejp];
        const bool twoBeats = amount > 0.66f;
        const float cellLength = twoBeats ? 2.0f * m.samplesPerBeat : m.samplesPerBeat;
        float inCell = m.samplesIntoBeat;
        if (twoBeats)
        {
            const double half = m.position * 0.5;
            inCell = (float) std::max (0.0, half - (double) fxdsp::floorToInt (half + 0.5e-7)) * cellLength;
        }
        if (inCell < lastInCell) // a new cell
            head = 0.0;
        lastInCell = inCell;
        head += 1.0 - (double) (0.92f * amount * (inCell / cellLength));
        if (amount > 0.01f)
        {
            const Frame played = recorded (std::max ((double) inCell - head, 0.0)) * m.window (inCell, cellLength);
            blend (x, played, std::min (1.0f, 4.0f * amount));
        }
    }
};
} // namespace gk::reference
