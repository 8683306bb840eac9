#pragma once

#include "engine/effects/MasterBus.h"

#include <algorithm>
#include <cmath>

namespace gk::reference
{
// TAPE ("band"): up to 35 % of the content below 90 Hz added, a biased tanh drive of up to 5, and
// the top rolled off from 18 kHz down to 8 kHz. Turned off, it forgets its memories.
struct Tape
{
    float amount = 0.0f; // smoothed over 20 ms
    float lows[2]{}, top[2]{};
    float smoothing = 0.0f, lowPass90 = 0.0f, sampleRate = 0.0f;

    void prepare (float sr) noexcept
    {
        *this = Tape{};
        sampleRate = sr;
        smoothing = 1.0f - std::exp (-1.0f / (sr * 0.02f));
        lowPass90 = 1.0f - std::exp (-2.0f * fxdsp::kPi * 90.0f / sr);
    }

    void process (float* x, int channels, const BusKnobs& k) noexcept
    {
        amount += smoothing * (k.band - amount);
        if (!(amount > 0.001f))
        {
            lows[0] = lows[1] = top[0] = top[1] = 0.0f;
            return;
        }
        const float drive = 1.0f + 4.0f * amount;
        const float topHz = 18000.0f - 10000.0f * amount;
        const float topLowPass = 1.0f - std::exp (-2.0f * fxdsp::kPi * topHz / sampleRate);
        const float bias = 0.08f * amount, atRest = std::tanh (bias), norm = std::pow (drive, 0.7f);
        const float wet = std::min (1.0f, 1.5f * amount);
        for (int c = 0; c < channels; ++c)
        {
            lows[c] += lowPass90 * (x[c] - lows[c]);
            const float bottomed = x[c] + 0.35f * amount * lows[c];
            const float driven = std::tanh (bias + drive * bottomed);
            top[c] += topLowPass * ((driven - atRest) / norm - top[c]);
            x[c] = bottomed + wet * (top[c] - bottomed);
        }
    }
};
} // namespace gk::reference
