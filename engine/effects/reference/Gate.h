#pragma once

#include "engine/effects/reference/Moment.h"

#include <algorithm>
#include <cmath>

namespace gk::reference
{
// GATE: J of the K steps of a 4-beat bar stay open, spread evenly; the closed ones are turned down
// by up to all. K is 16 (1/16 steps), or 32 (1/32 steps) above 0.75.
struct Gate
{
    float gain = 1.0f; // the applied gain, smoothed over 1.5 ms
    float smoothing = 0.0f;

    void prepare (float sampleRate) noexcept
    {
        gain = 1.0f;
        smoothing = 1.0f - std::exp (-1.0f / (0.0015f * sampleRate));
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        const float amount = m.amount[fxGate];
        float target = 1.0f;
        if (amount > 0.01f)
        {
            const bool fast = amount > 0.75f;
            const int steps = fast ? 32 : 16;
            const int64_t step = fxdsp::floorToInt (m.position * (fast ? 8.0 : 4.0) + 1.0e-7) & (steps - 1);
            const int open = std::clamp (steps - (int) std::round ((float) steps * amount * 0.6f), 3, steps - 1);
            const bool isOpen = (step * open) % steps < open;
            target = isOpen ? 1.0f : std::max (0.0f, 1.0f - 1.4f * amount);
        }
        gain += (target - gain) * smoothing;
        x.left *= gain;
        x.right *= gain;
    }
};
} // namespace gk::reference
