#pragma once

#include "engine/effects/reference/Moment.h"

#include <cmath>

namespace gk::reference
{
// KROSS: holds each captured sample for up to 28 more samples and rounds it to a grid of 15 bits
// down to 3 bits as the amount rises.
struct Kross
{
    int counter = 0;
    Frame held;

    void prepare() noexcept
    {
        counter = 0;
        held = {};
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        const float amount = m.amount[fxKross];
        if (!(amount > 0.01f))
            return;
        const int hold = (int) std::round (28.0f * amount * amount);
        if (hold < counter + 1)
        {
            counter = 0;
            held = x;
        }
        else
        {
            ++counter;
        }
        const float steps = std::exp2 (15.0f - 12.0f * amount);
        x.left = std::round (steps * held.left) / steps;
        x.right = std::round (steps * held.right) / steps;
    }
};
} // namespace gk::reference
