#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Small building blocks shared by the WONKY effects and the master bus. Internal to gk_effects.
namespace gk::fxdsp
{
constexpr float kPi = 3.14159265358979323846f;

// Four floats at once through the compiler's vector extension (SSE on x86, NEON on ARM). Lane by
// lane these are the same IEEE operations as the scalar code, so both give the same bits.
typedef float Vec4 __attribute__ ((vector_size (16)));
typedef int32_t IVec4 __attribute__ ((vector_size (16)));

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

// As std::min and std::max, lane by lane (the first argument wins a tie or a NaN comparison).
inline Vec4 min4 (Vec4 a, Vec4 b) noexcept
{
#if defined(__SSE__)
    return _mm_min_ps (b, a); // MINPS gives its first operand when that is the smaller, else the second
#else
    return b < a ? b : a;
#endif
}

inline Vec4 max4 (Vec4 a, Vec4 b) noexcept
{
#if defined(__SSE__)
    return _mm_max_ps (b, a);
#else
    return a < b ? b : a;
#endif
}

inline Vec4 abs4 (Vec4 v) noexcept
{
    return (Vec4) ((IVec4) v & 0x7fffffff);
}

inline Vec4 copysign4 (Vec4 magnitude, Vec4 sign) noexcept
{
    return (Vec4) (((IVec4) magnitude & 0x7fffffff) | ((IVec4) sign & (int32_t) 0x80000000));
}

// a where the mask is set, else b.
inline Vec4 select4 (IVec4 mask, Vec4 a, Vec4 b) noexcept
{
    return (Vec4) ((mask & (IVec4) a) | (~mask & (IVec4) b));
}

// All ones in the lanes that hold a finite number.
inline IVec4 isFinite4 (Vec4 v) noexcept
{
    return (v - v) == splat4 (0.0f);
}

inline uint32_t bitsOf (float x) noexcept
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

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

// g = tan(pi fc / sr) for a corner frequency, with the corner kept inside 16 Hz .. 0.45 sr.
inline float svfGain (float cornerHz, float sampleRate) noexcept
{
    float w;
    if (cornerHz < 16.0f)
        w = 16.0f * kPi;
    else if (cornerHz > 0.45f * sampleRate)
        w = kPi * 0.45f * sampleRate;
    else
        w = kPi * cornerHz;
    return std::tan (w / sampleRate);
}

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

// The same filter for left and right side by side, one per lane.
struct SvfState4
{
    Vec4 ic1{}, ic2{};
};

struct SvfOut4
{
    Vec4 bp, lp;
};

inline SvfOut4 svfTick4 (const SvfCoeffs& c, SvfState4& s, Vec4 x) noexcept
{
    const Vec4 e = x - s.ic2;
    const Vec4 bp = c.a1 * s.ic1 + c.a2 * e;
    const Vec4 lp = s.ic2 + c.a2 * s.ic1 + c.a3 * e;
    s.ic1 = 2.0f * bp - s.ic1;
    s.ic2 = 2.0f * lp - s.ic2;
    return { bp, lp };
}

inline Vec4 highPassOf4 (const SvfCoeffs& c, Vec4 x, SvfOut4 o) noexcept
{
    return x - c.k * o.bp - o.lp;
}

// NaN gives 0.
inline float clamp01 (float v) noexcept
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline float clampf (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// std::floor and std::round without a library call on the baseline instruction set, bit for bit
// the same results (signed zeros included; NaN passes through).
inline float floorFast (float x) noexcept
{
    if (!(std::abs (x) < 8388608.0f)) // 2^23: already whole, or NaN
        return x;
    const auto t = (float) (int32_t) x;
    return std::copysign (t > x ? t - 1.0f : t, x);
}

// Halves away from zero.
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

// roundFast() lane by lane.
inline Vec4 roundFast4 (Vec4 x) noexcept
{
    const IVec4 small = abs4 (x) < 8388608.0f;
    Vec4 t = __builtin_convertvector(__builtin_convertvector(select4 (small, x, splat4 (0.0f)), IVec4), Vec4);
    const Vec4 d = x - t; // exact
    t += select4 (d >= 0.5f, splat4 (1.0f), select4 (d <= -0.5f, splat4 (-1.0f), splat4 (0.0f)));
    return select4 (small, copysign4 (t, x), x);
}

// floorFast() lane by lane.
inline Vec4 floorFast4 (Vec4 x) noexcept
{
    const IVec4 small = abs4 (x) < 8388608.0f;
    const Vec4 t = __builtin_convertvector(__builtin_convertvector(select4 (small, x, splat4 (0.0f)), IVec4), Vec4);
    return select4 (small, copysign4 (select4 (t > x, t - 1.0f, t), x), x);
}

// clampf() lane by lane.
inline Vec4 clampf4 (Vec4 v, Vec4 lo, Vec4 hi) noexcept
{
    return select4 (v > lo, select4 (v < hi, v, hi), lo);
}

// wrapf() lane by lane.
inline Vec4 wrapf4 (Vec4 x, Vec4 m) noexcept
{
    Vec4 r = x - floorFast4 (x / m) * m;
    r = select4 (r >= m, r - m, r);
    return select4 (r < 0.0f, splat4 (0.0f), r);
}

inline bool anyOf (IVec4 mask) noexcept
{
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

// floor() of a position in quarter notes, straight to an integer (|x| < 2^62).
inline int64_t floorToInt (double x) noexcept
{
    const auto t = (int64_t) x;
    return (double) t > x ? t - 1 : t;
}

// Non-negative remainder of x / m for m > 0 (a modulo that also works before zero).
inline float wrapf (float x, float m) noexcept
{
    float r = x - floorFast (x / m) * m;
    if (r >= m)
        r -= m;
    return r < 0.0f ? 0.0f : r;
}

// An input sample the effects can live with: NaN and infinities become silence and anything beyond
// +-1e6 (120 dB over full scale) is clamped, so no filter or ring can overflow.
inline float saneSample (float x) noexcept
{
    if (!std::isfinite (x))
        return 0.0f;
    return x < -1.0e6f ? -1.0e6f : (x > 1.0e6f ? 1.0e6f : x);
}

// saneSample() lane by lane. (With denormals read as zero, as the effects run, a denormal may come
// out as a zero of its sign; every later use reads it as that zero anyway.)
inline Vec4 saneSample4 (Vec4 x) noexcept
{
    const Vec4 clamped = min4 (max4 (x, splat4 (-1.0e6f)), splat4 (1.0e6f));
    return select4 (isFinite4 (x), clamped, splat4 (0.0f));
}

// saneSample() over n samples.
inline void saneSamples (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        store4 (out + i, saneSample4 (load4 (in + i)));
    for (; i < n; ++i)
        out[i] = saneSample (in[i]);
}
} // namespace gk::fxdsp
