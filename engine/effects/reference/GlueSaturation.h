#pragma once

#include "engine/effects/MasterBus.h"

#include <algorithm>
#include <cmath>

namespace gk::reference
{
// GLUE's warm asymmetric saturation after the filter ("gtejp"): a biased tanh whose output passes
// a 12 kHz low-pass.
struct GlueSaturation
{
    float amount = 0.0f; // smoothed over 15 ms
    float lowPassed[2]{};
    float smoothing = 0.0f, lowPass = 0.0f;

    void prepare (float sampleRate) noexcept
    {
        *this = GlueSaturation{};
        smoothing = 1.0f - std::exp (-1.0f / (sampleRate * 0.015f));
        lowPass = 1.0f - std::exp (-75398.23f / sampleRate); // 12 kHz
    }

    void process (float* x, int channels, const BusKnobs& k) noexcept
    {
        amount += smoothing * (k.gtejp - amount);
        if (!(amount > 0.001f))
            return;
        const float bias = 0.18f * amount, drive = 1.0f + 7.0f * amount;
        const float norm = 1.0f / std::pow (drive, 0.62f), atRest = std::tanh (bias);
        const float wet = std::min (1.0f, 1.4f * amount);
        for (int c = 0; c < channels; ++c)
        {
            const float curved = (std::tanh (bias + drive * x[c]) - atRest) * norm;
            lowPassed[c] += lowPass * (curved - lowPassed[c]);
            x[c] += wet * (lowPassed[c] - x[c]);
        }
    }
};
} // namespace gk::reference
