#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Test signals and measurements for the effect tests: sines in, amplitudes and spectra out.
namespace gk::test
{
constexpr double kTwoPi = 6.283185307179586476925;

inline std::vector<float> sine (int n, double freq, double sr, double amp, double phase = 0.0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amp * std::sin (kTwoPi * freq * i / sr + phase));
    return x;
}

inline std::vector<float> noise (int n, uint32_t seed, float amp)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amp, amp);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// Amplitude of the component at `freq` by a least-squares fit of a sin + b cos + c; exact for a
// steady sinusoid whatever the window length.
inline double sineAmplitude (const float* x, int n, double freq, double sr)
{
    double m[3][4]{};
    for (int i = 0; i < n; ++i)
    {
        const double w = kTwoPi * freq * i / sr;
        const double b[3]{ std::sin (w), std::cos (w), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += b[r] * b[c];
            m[r][3] += b[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p) // Gaussian elimination, the matrix is well conditioned
    {
        for (int r = p + 1; r < 3; ++r)
        {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c)
                m[r][c] -= f * m[p][c];
        }
    }
    double s[3];
    for (int r = 2; r >= 0; --r)
    {
        double v = m[r][3];
        for (int c = r + 1; c < 3; ++c)
            v -= m[r][c] * s[c];
        s[r] = v / m[r][r];
    }
    return std::hypot (s[0], s[1]);
}

// Power of a Hann-windowed segment at one frequency.
inline double windowedPower (const float* x, int n, double freq, double sr)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (kTwoPi * i / (n - 1));
        const double a = kTwoPi * freq * i / sr;
        re += w * x[i] * std::cos (a);
        im += w * x[i] * std::sin (a);
    }
    return re * re + im * im;
}

inline double peakFrequency (const float* x, int n, double sr, double lo, double hi, double step)
{
    double best = lo, bestPower = -1.0;
    for (double f = lo; f <= hi; f += step)
    {
        const double p = windowedPower (x, n, f, sr);
        if (p > bestPower)
        {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

inline double rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (s / n) : 0.0;
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Linear interpolation into a signal at a fractional index.
inline double at (const std::vector<float>& x, double index)
{
    const auto i0 = (size_t) std::floor (index);
    const double f = index - std::floor (index);
    return x[i0] + f * (x[i0 + 1] - x[i0]);
}
} // namespace gk::test
