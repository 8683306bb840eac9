#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace gk::reference
{
// DUBB: a ping-pong echo on 3/16 whose feedback passes a 200 Hz .. 2.8 kHz band. The echoes ring
// out after the amount returns to 0.
struct Dubb : RingEffect
{
    static constexpr float kDamping = 1.81f;
    fxdsp::SvfCoeffs highPass, lowPass;
    fxdsp::SvfState highLeft, highRight, lowLeft, lowRight;

    void prepare (float sampleRate)
    {
        RingEffect::prepare (sampleRate, 3.0);
        highPass.set (fxdsp::svfGain (std::min (200.0f, 0.45f * sampleRate), sampleRate), kDamping);
        lowPass.set (fxdsp::svfGain (std::min (2800.0f, 0.45f * sampleRate), sampleRate), kDamping);
        highLeft = highRight = lowLeft = lowRight = {};
    }

    float band (float tap, fxdsp::SvfState& high, fxdsp::SvfState& low) const noexcept
    {
        const float highPassed = fxdsp::highPassOf (highPass, tap, fxdsp::svfTick (highPass, high, tap));
        return fxdsp::svfTick (lowPass, low, highPassed).lp;
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        const float amount = m.amount[fxDubb];
        // Read before this sample is recorded, so the echo lands 3/16 after its send.
        const Frame tap = recorded (0.75f * m.samplesPerBeat - 1.0f);
        const float bandLeft = band (tap.left, highLeft, lowLeft);
        const float bandRight = band (tap.right, highRight, lowRight);
        const float feedback = 0.42f * amount + 0.45f;
        // Ping-pong: each side sends with the other side's filtered echo.
        record (
            { std::tanh (amount * x.left + feedback * bandRight), std::tanh (amount * x.right + feedback * bandLeft) });
        x.left += 0.8f * tap.left;
        x.right += 0.8f * tap.right;
        for (auto* s : { &highLeft, &highRight, &lowLeft, &lowRight })
            if (!std::isfinite (s->ic1) || !std::isfinite (s->ic2))
                *s = {};
    }
};
} // namespace gk::reference
