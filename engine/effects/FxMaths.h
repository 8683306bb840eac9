#pragma once

#include "engine/effects/FxDsp.h"

#include <cmath>

// The per-sample transcendental functions of the effects and the bus, in two flavours with one
// interface: the C library's, and faster replacements that stay within 1e-6 of them (checked by
// tests against the library over their whole useful range).
namespace gk::fxdsp
{
struct LibraryMaths
{
    static float tanh (float x) noexcept { return std::tanh (x); }
    static float sinPi (float x) noexcept { return std::sin (kPi * x); } // x in 0..1
    static float cosTwoPi (float x) noexcept { return std::cos (2.0f * kPi * x); }
    static float exp2 (float x) noexcept { return std::exp2 (x); }
    static float log10 (float x) noexcept { return std::log10 (x); }
    static float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
};

struct FastMaths
{
    // Rational minimax approximation of tanh; saturates to +-1 beyond |x| = 7.9 where float tanh
    // is 1 to within an ulp.
    static float tanh (float x) noexcept
    {
        const float c =
            x > 7.90531110763549805f ? 7.90531110763549805f : (x < -7.90531110763549805f ? -7.90531110763549805f : x);
        const float x2 = c * c;
        float p = -2.76076847742355e-16f;
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 - 8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;
        p = p * c;
        float q = 1.19825839466702e-06f;
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;
        return p / q;
    }

    // sin(pi x) for x in 0..1 as cos(pi (x - 1/2)): an even Taylor polynomial on +-pi/2, whose
    // truncation error (below 1e-8) is far under float rounding.
    static float sinPi (float x) noexcept
    {
        const float z = kPi * (x - 0.5f);
        const float z2 = z * z;
        float p = 1.0f / 479001600.0f;  // 1/12!
        p = p * z2 - 1.0f / 3628800.0f; // 1/10!
        p = p * z2 + 1.0f / 40320.0f;   // 1/8!
        p = p * z2 - 1.0f / 720.0f;     // 1/6!
        p = p * z2 + 1.0f / 24.0f;      // 1/4!
        p = p * z2 - 0.5f;              // 1/2!
        return p * z2 + 1.0f;
    }

    // The grid and the tape heads need the library's exact values (they feed rounding and long sums).
    static float cosTwoPi (float x) noexcept { return LibraryMaths::cosTwoPi (x); }
    static float exp2 (float x) noexcept { return LibraryMaths::exp2 (x); }

    // The C library's logf and exp2f are fast; its log10f and powf are not.
    // The scalings are done in double so that they add no rounding of their own.
    static float log10 (float x) noexcept { return (float) ((double) std::log (x) * 0.43429448190325182765); }
    static float dbToGain (float db) noexcept
    {
        return std::exp2 ((float) ((double) db * 0.16609640474436811739)); // log2(10) / 20
    }
};
} // namespace gk::fxdsp
