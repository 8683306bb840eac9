#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>

namespace gk::reference
{
// STAMMA: the first cell of every beat (a half, a quarter or an eighth of it) repeats through the
// beat.
struct Stamma : RingEffect
{
    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float amount = m.amount[fxStamma];
        if (!(amount > 0.02f))
            return;
        const float beat = m.samplesPerBeat;
        const float cell = amount < 0.4f ? beat * 0.5f : (amount < 0.75f ? beat * 0.25f : beat * 0.125f);
        const float inCell = fxdsp::wrapf (m.samplesIntoBeat, cell);
        const Frame repeated = recorded ((float) m.sinceBeat - inCell) * m.window (inCell, cell);
        blend (x, repeated, std::min (1.0f, 3.0f * amount));
    }
};
} // namespace gk::reference
