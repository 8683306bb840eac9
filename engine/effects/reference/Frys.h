#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>

namespace gk::reference
{
// FRYS: on a beat chosen for it, the first 1/32 or 1/64 of the beat repeats through the beat as a
// buzz.
struct Frys : RingEffect
{
    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float amount = m.amount[fxFrys];
        const float loop = m.choices.freezeLength;
        if (!(amount > 0.01f && m.choices.freezeActive && loop > 8.0f))
            return;
        const auto q = (float) m.sinceBeatOfGrid;
        const float inLoop = fxdsp::wrapf (q, loop);
        const float inBeat = fxdsp::wrapf (q, m.samplesPerBeat);
        const Frame frozen = recorded (std::max (q - inLoop, 0.0f)) * m.window (inBeat, m.samplesPerBeat);
        blend (x, frozen, std::min (1.0f, 2.0f * amount));
    }
};
} // namespace gk::reference
