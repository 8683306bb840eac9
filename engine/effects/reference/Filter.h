#pragma once

#include "engine/effects/reference/Moment.h"

#include <cmath>

namespace gk::reference
{
// FILTER: below the middle a resonant low-pass closes from 20 kHz to 150 Hz, above it a resonant
// high-pass opens from 20 Hz to 5 kHz; near the middle the signal passes. The coefficients are
// worked out on every 16th sample of the stream.
struct Filter
{
    fxdsp::SvfCoeffs coeffs;
    fxdsp::SvfState left, right;

    void prepare() noexcept
    {
        coeffs = {};
        left = right = {};
    }

    static fxdsp::SvfCoeffs coefficientsFor (float amount, float sampleRate) noexcept
    {
        const float fromMiddle = amount - 0.5f;
        const float reach = 2.0f * std::abs (fromMiddle);
        const float cornerHz =
            fromMiddle > 0.0f ? 20.0f * std::pow (250.0f, reach) : 20000.0f * std::pow (0.0075f, reach);
        const float resonance = 0.45f * reach + 0.3f; // more resonance the further from the middle
        const float damping = resonance < 0.0f ? 2.0f : (resonance > 1.0f ? 0.1f : 2.0f - 1.9f * resonance);
        fxdsp::SvfCoeffs c;
        c.set (fxdsp::svfGain (cornerHz, sampleRate), damping);
        return c;
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        const float amount = m.amount[fxFilter];
        if (m.streamSample % 16 == 0)
            coeffs = coefficientsFor (amount, m.sampleRate);
        const float fromMiddle = amount - 0.5f;
        const auto l = fxdsp::svfTick (coeffs, left, x.left);
        const auto r = fxdsp::svfTick (coeffs, right, x.right);
        if (std::abs (fromMiddle) > 0.02f)
        {
            x.left = fromMiddle > 0.0f ? fxdsp::highPassOf (coeffs, x.left, l) : l.lp;
            x.right = fromMiddle > 0.0f ? fxdsp::highPassOf (coeffs, x.right, r) : r.lp;
        }
        restartIfBlownUp (left);
        restartIfBlownUp (right);
    }

    // A resonance pushed to infinity by absurd input starts again from silence.
    static void restartIfBlownUp (fxdsp::SvfState& s) noexcept
    {
        if (!std::isfinite (s.ic1) || !std::isfinite (s.ic2))
            s = {};
    }
};
} // namespace gk::reference
