#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>
#include <cmath>

namespace gk::reference
{
// SCRATCH: twice per beat the record slows, stops and (above about 0.3) runs backwards; the head
// starts again at every beat.
struct Scratch : RingEffect
{
    double head = 0.0; // samples the record has travelled since the beat began

    void prepare (float sampleRate)
    {
        RingEffect::prepare (sampleRate);
        head = 0.0;
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float amount = m.amount[fxScratch];
        const float beat = m.samplesPerBeat, intoBeat = m.samplesIntoBeat;
        if (m.newBeat)
            head = 0.0;
        const float pull = 1.0f - std::cos (2.0f * fxdsp::kPi * (2.0f * intoBeat / beat)); // 0..2, twice a beat
        head += 1.0 - (double) (1.7f * amount * pull);
        if (amount > 0.01f)
        {
            const Frame played = recorded (std::max ((double) intoBeat - head, 0.0)) * m.window (intoBeat, beat);
            blend (x, played, std::min (1.0f, 4.0f * amount));
        }
    }
};
} // namespace gk::reference
