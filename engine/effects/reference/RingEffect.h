#pragma once

#include "engine/effects/FxRing.h"
#include "engine/effects/reference/Moment.h"

namespace gk::reference
{
// What the effects that play back recent history share: a 4-second ring that records every sample
// that reaches the effect, whether or not the effect is playing.
struct RingEffect
{
    FxRing ring;

    void prepare (float sampleRate, double seconds = 4.0) { ring.setSize ((int) (seconds * sampleRate) + 4); }

    void record (const Frame& x) noexcept { ring.write (x.left, x.right); }

    // `delay` samples before the sample recorded last, linearly interpolated.
    Frame recorded (double delay) const noexcept
    {
        Frame y;
        ring.read (delay, y.left, y.right);
        return y;
    }
};

inline Frame operator* (Frame x, float gain) noexcept
{
    return { x.left * gain, x.right * gain };
}

// x moved a part `mix` of the way towards y.
inline void blend (Frame& x, Frame y, float mix) noexcept
{
    x.left += mix * (y.left - x.left);
    x.right += mix * (y.right - x.right);
}
} // namespace gk::reference
