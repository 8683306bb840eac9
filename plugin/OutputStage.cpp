/*
 * Turns the output level in dB into a gain and soft-clips the scaled samples so their magnitude
 * stays below 1.
 */
#include "plugin/OutputStage.h"

#include <cmath>

namespace output
{
float gainFor (float outDb) noexcept
{
    // At or below -100 dB the gain is 0; -6 dB gives about 0.4.
    return outDb > -100.0f ? 0.8f * std::pow (10.0f, outDb / 20.0f) : 0.0f;
}

void apply (float* x, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float y = x[i] * gain;
        const float a = std::abs (y);
        // An input magnitude of 1.0 comes out at about 0.952, with its sign kept.
        x[i] = a > 0.8f ? std::copysign (0.8f + 0.2f * std::tanh ((a - 0.8f) / 0.2f), y) : y;
    }
}
} // namespace output
