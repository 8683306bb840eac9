#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Small building blocks shared by the WONKY effects and the master bus. Internal to gk_effects.
namespace gk::fxdsp
{
constexpr float kPi = 3.14159265358979323846f;

// Coefficients of a trapezoidal state-variable filter: g = tan(pi f / sr), k = damping.
struct SvfCoeffs
{
    float k = 2.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

    void set (float g, float damping) noexcept
    {
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + damping));
        a2 = g * a1;
        a3 = g * a2;
    }
};

struct SvfState
{
    float ic1 = 0.0f, ic2 = 0.0f;
};

struct SvfOut
{
    float bp, lp;
};

inline SvfOut svfTick (const SvfCoeffs& c, SvfState& s, float x) noexcept
{
    const float e = x - s.ic2;
    const float bp = c.a1 * s.ic1 + c.a2 * e;
    const float lp = s.ic2 + c.a2 * s.ic1 + c.a3 * e;
    s.ic1 = 2.0f * bp - s.ic1;
    s.ic2 = 2.0f * lp - s.ic2;
    return { bp, lp };
}

inline float highPassOf (const SvfCoeffs& c, float x, SvfOut o) noexcept
{
    return x - c.k * o.bp - o.lp;
}

// Four floats at once through the compiler's vector extension (SSE on x86, NEON on ARM). Element
// by element the same IEEE operations as the scalar code.
typedef float Vec4 __attribute__ ((vector_size (16)));

inline Vec4 load4 (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Vec4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}
inline Vec4 splat4 (float x) noexcept
{
    return Vec4{ x, x, x, x };
}
inline Vec4 min4 (Vec4 a, Vec4 b) noexcept
{
    return b < a ? b : a;
} // as std::min, lane by lane
inline Vec4 max4 (Vec4 a, Vec4 b) noexcept
{
    return a < b ? b : a;
} // as std::max, lane by lane

typedef int32_t IVec4 __attribute__ ((vector_size (16)));

inline Vec4 abs4 (Vec4 v) noexcept
{
    return (Vec4) ((IVec4) v & 0x7fffffff);
}
inline Vec4 copysign4 (Vec4 magnitude, Vec4 sign) noexcept
{
    return (Vec4) (((IVec4) magnitude & 0x7fffffff) | ((IVec4) sign & (int32_t) 0x80000000));
}
inline Vec4 select4 (IVec4 mask, Vec4 a, Vec4 b) noexcept
{
    return (Vec4) ((mask & (IVec4) a) | (~mask & (IVec4) b));
}
inline IVec4 isFinite4 (Vec4 v) noexcept
{
    return (v - v) == splat4 (0.0f);
} // all ones where finite

inline uint32_t bitsOf (float x) noexcept
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

inline float clamp01 (float v) noexcept
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
} // NaN gives 0

inline float clampf (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// std::floor and std::round without a library call on the baseline instruction set, bit for bit
// the same results (signed zeros included; NaN passes through).
inline double floorFast (double x) noexcept
{
    if (!(std::abs (x) < 4503599627370496.0)) // 2^52: already whole, or NaN
        return x;
    const auto t = (double) (int64_t) x;
    return std::copysign (t > x ? t - 1.0 : t, x);
}

inline float floorFast (float x) noexcept
{
    if (!(std::abs (x) < 8388608.0f)) // 2^23
        return x;
    const auto t = (float) (int32_t) x;
    return std::copysign (t > x ? t - 1.0f : t, x);
}

// Halves away from zero, as std::round.
inline float roundFast (float x) noexcept
{
    if (!(std::abs (x) < 8388608.0f))
        return x;
    auto t = (float) (int32_t) x;
    const float d = x - t; // exact
    if (d >= 0.5f)
        t += 1.0f;
    else if (d <= -0.5f)
        t -= 1.0f;
    return std::copysign (t, x);
}

// Non-negative remainder of x / m for m > 0 (a modulo that also works before zero).
inline float wrapf (float x, float m) noexcept
{
    float r = x - floorFast (x / m) * m;
    if (r >= m)
        r -= m;
    return r < 0.0f ? 0.0f : r;
}

inline int64_t floorMod (int64_t x, int64_t m) noexcept
{
    const int64_t r = x % m;
    return r < 0 ? r + m : r;
}

// An input sample the effects can live with: NaN and infinities become silence and anything beyond
// +-1e6 (120 dB over full scale) is clamped, so no filter or ring can overflow.
inline float saneSample (float x) noexcept
{
    if (!std::isfinite (x))
        return 0.0f;
    return x < -1.0e6f ? -1.0e6f : (x > 1.0e6f ? 1.0e6f : x);
}
} // namespace gk::fxdsp
