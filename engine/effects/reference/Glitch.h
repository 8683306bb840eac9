#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>
#include <cmath>

namespace gk::reference
{
// GLITCH: the first grain of a 1/16 (a 4th to a 32nd of it) repeats through the 1/16 at a rate of
// 1, 2, 1/2 or backwards.
struct Glitch : RingEffect
{
    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const Choices& c = m.choices;
        const float grain = c.glitchGrain;
        if (!(m.amount[fxGlitch] > 0.01f && c.glitchActive && grain > 8.0f))
            return;
        const auto t = (float) m.sinceSixteenth;
        float inGrain = fxdsp::wrapf (std::abs (c.glitchRate) * t, grain);
        if (c.glitchRate < 0.0f)
            inGrain = grain - inGrain;
        // Each repeat fades in and out over 0.7 ms.
        float fade = std::min (grain - inGrain, inGrain);
        const float grainFade = 0.0007f * m.sampleRate;
        if (grainFade > 1.0f)
            fade /= grainFade;
        const float gain = m.window (t, m.samplesPerSixteenth()) * fxdsp::clampf (fade, 0.0f, 1.0f);
        x = recorded (std::max (t - inGrain, 0.0f)) * gain;
    }
};
} // namespace gk::reference
