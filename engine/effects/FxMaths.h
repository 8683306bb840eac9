#pragma once

#include "engine/effects/FxDsp.h"

#include <cmath>

// The transcendental functions of the fast effects and bus, in two flavours with one interface: the
// C library's (which the references use directly), and faster replacements that stay within 1e-6
// of them (checked by tests over their whole useful range, and by whole renders of the fast paths
// against the references). Each comes as a scalar and as a four-lane function; the fast scalar one
// is lane 0 of the four-lane one, so both agree exactly.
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

    static Vec4 tanh4 (Vec4 x) noexcept { return Vec4{ tanh (x[0]), tanh (x[1]), tanh (x[2]), tanh (x[3]) }; }
    static Vec4 sinPi4 (Vec4 x) noexcept { return Vec4{ sinPi (x[0]), sinPi (x[1]), sinPi (x[2]), sinPi (x[3]) }; }
    static Vec4 log10_4 (Vec4 x) noexcept { return Vec4{ log10 (x[0]), log10 (x[1]), log10 (x[2]), log10 (x[3]) }; }
    static Vec4 dbToGain4 (Vec4 db) noexcept
    {
        return Vec4{ dbToGain (db[0]), dbToGain (db[1]), dbToGain (db[2]), dbToGain (db[3]) };
    }
};

struct FastMaths
{
    // Rational minimax approximation of tanh; saturates to +-1 beyond |x| = 7.9, where float tanh
    // is 1 to within an ulp.
    static Vec4 tanh4 (Vec4 x) noexcept
    {
        const Vec4 c = max4 (min4 (x, splat4 (7.90531110763549805f)), splat4 (-7.90531110763549805f));
        const Vec4 x2 = c * c;
        Vec4 p = splat4 (-2.76076847742355e-16f);
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 - 8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;
        p = p * c;
        Vec4 q = splat4 (1.19825839466702e-06f);
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;
        return p / q;
    }

    // log10 of a positive normal float: exponent from the bits, the mantissa moved into
    // [sqrt 1/2, sqrt 2) and its logarithm from the atanh series (five terms leave < 1e-9).
    static Vec4 log10_4 (Vec4 x) noexcept
    {
        const IVec4 bits = (IVec4) x;
        IVec4 e = ((bits >> 23) & 0xff) - 127;
        Vec4 m = (Vec4) ((bits & 0x007fffff) | 0x3f800000); // 1 .. 2
        const IVec4 high = m > 1.41421356f;
        m = select4 (high, m * 0.5f, m);
        e -= high; // a true comparison is -1
        const Vec4 s = (m - 1.0f) / (m + 1.0f);
        const Vec4 s2 = s * s;
        Vec4 p = s2 * (1.0f / 9.0f) + (1.0f / 7.0f);
        p = p * s2 + 0.2f;
        p = p * s2 + (1.0f / 3.0f);
        p = p * s2 + 1.0f;
        const Vec4 lnM = 2.0f * s * p;
        return lnM * 0.434294481903251828f + __builtin_convertvector(e, Vec4) * 0.301029995663981195f;
    }

    // 10^(db / 20) as 2^t: t split into a whole power (put into the exponent bits) and a
    // fraction of at most a half, whose power comes from a degree-7 polynomial (error < 1e-8).
    // For -126 < t < 127, far beyond the bus's gains.
    static Vec4 dbToGain4 (Vec4 db) noexcept
    {
        const Vec4 t = db * 0.166096404744368117f; // log2(10) / 20
        const Vec4 r = t + 0.5f;
        IVec4 n = __builtin_convertvector(r, IVec4);
        n += __builtin_convertvector(n, Vec4) > r; // truncation to floor: a true comparison is -1
        const Vec4 f = t - __builtin_convertvector(n, Vec4);
        Vec4 p = f * 1.52527338040598e-05f + 1.54035303933816e-04f;
        p = p * f + 1.33335581464284e-03f;
        p = p * f + 9.61812910762848e-03f;
        p = p * f + 5.55041086648216e-02f;
        p = p * f + 2.40226506959101e-01f;
        p = p * f + 6.93147180559945e-01f;
        p = p * f + 1.0f;
        return (Vec4) ((IVec4) p + (n << 23));
    }

    static float tanh (float x) noexcept { return tanh4 (splat4 (x))[0]; }
    static float log10 (float x) noexcept { return log10_4 (splat4 (x))[0]; }
    static float dbToGain (float db) noexcept { return dbToGain4 (splat4 (db))[0]; }

    // sin(pi x) for x in 0..1 as cos(pi (x - 1/2)): an even Taylor polynomial on +-pi/2, whose
    // truncation error (below 1e-8) is far under float rounding.
    static Vec4 sinPi4 (Vec4 x) noexcept
    {
        const Vec4 z = kPi * (x - 0.5f);
        const Vec4 z2 = z * z;
        Vec4 p = splat4 (1.0f / 479001600.0f); // 1/12!
        p = p * z2 - 1.0f / 3628800.0f;        // 1/10!
        p = p * z2 + 1.0f / 40320.0f;          // 1/8!
        p = p * z2 - 1.0f / 720.0f;            // 1/6!
        p = p * z2 + 1.0f / 24.0f;             // 1/4!
        p = p * z2 - 0.5f;                     // 1/2!
        return p * z2 + 1.0f;
    }

    static float sinPi (float x) noexcept { return sinPi4 (splat4 (x))[0]; }

    // The grid and the tape heads need the library's exact values (they feed rounding and long sums).
    static float cosTwoPi (float x) noexcept { return LibraryMaths::cosTwoPi (x); }
    static float exp2 (float x) noexcept { return LibraryMaths::exp2 (x); }
};
} // namespace gk::fxdsp
