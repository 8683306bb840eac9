#pragma once

#include "engine/effects/reference/RingEffect.h"

namespace gk::reference
{
// HACKA: now and then a 1/16 is replaced by one from 1 to 15 sixteenths ago.
struct Hacka : RingEffect
{
    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float delay = m.choices.hackaDelay;
        if (m.amount[fxHacka] > 0.01f && delay > 0.0f)
            x = recorded (delay) * m.window ((float) m.sinceSixteenth, m.samplesPerSixteenth());
    }
};
} // namespace gk::reference
