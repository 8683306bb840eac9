#pragma once

#include "engine/effects/MasterBus.h"

#include <algorithm>
#include <cmath>

namespace gk::reference
{
// The GLUE compressor and clipper ("lim"): threshold -4 to -24 dB, ratio 2:1 to 4:1 with a 6 dB
// soft knee, automatic make-up, and a clipper that bends peaks above 0.6 towards 0.95. Turned off,
// it forgets its level and gain reduction.
struct GlueCompressor
{
    float amount = 0.0f; // smoothed over 20 ms
    float detector = 0.0f, reductionDb = 0.0f, slowReductionDb = 0.0f;
    float largestReductionDb = 0.0f; // of the current block
    float smoothing = 0.0f, attack = 0.0f, release = 0.0f, detection = 0.0f, slow = 0.0f;

    void prepare (float sampleRate) noexcept
    {
        *this = GlueCompressor{};
        auto onePole = [sampleRate] (float seconds) { return 1.0f - std::exp (-1.0f / (sampleRate * seconds)); };
        smoothing = onePole (0.02f);
        attack = onePole (0.006f);
        release = onePole (0.15f);
        detection = onePole (0.004f);
        slow = onePole (0.6f);
    }

    static float clipped (float y) noexcept
    {
        const float a = std::abs (y);
        return a > 0.6f ? std::copysign (0.6f + 0.35f * std::tanh ((a - 0.6f) / 0.35f), y) : y;
    }

    void process (float* x, int channels, const BusKnobs& k) noexcept
    {
        amount += smoothing * (k.lim - amount);
        if (!(amount > 0.001f))
        {
            detector = reductionDb = slowReductionDb = 0.0f;
            return;
        }
        const float peak = channels > 1 ? std::max (std::abs (x[0]), std::abs (x[1])) : std::abs (x[0]);
        detector += detection * (peak - detector);
        const float levelDb = std::max (-100.0f, 20.0f * std::log10 (detector + 0.000001f));
        const float thresholdDb = -4.0f - 20.0f * amount;
        const float ratio = 2.0f + 2.0f * amount;
        const float slope = 1.0f - 1.0f / ratio;
        const float over = levelDb - thresholdDb;
        float target = 0.0f;
        if (over > 3.0f)
            target = slope * over;
        else if (over > -3.0f)
            target = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
        reductionDb += (target - reductionDb) * (reductionDb < target ? attack : release);
        largestReductionDb = std::max (largestReductionDb, reductionDb);
        slowReductionDb += slow * (reductionDb - slowReductionDb);

        // Make-up: most of the long-term reduction back, plus up to 6 dB.
        const float gainDb = 0.9f * slowReductionDb - reductionDb + 6.0f * amount;
        const float gain = gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
        const float clipMix = std::min (1.0f, 3.0f * amount);
        for (int c = 0; c < channels; ++c)
        {
            const float y = x[c] * gain;
            x[c] = y + clipMix * (clipped (y) - y);
        }
    }
};
} // namespace gk::reference
