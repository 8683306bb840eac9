#pragma once

// Where a lane's steps fall in time, and the small NaN-safe helpers around it. The player and the
// pattern's MIDI export both schedule steps with these, so the two always agree.

#include "engine/patterns/Pattern.h"

#include <cmath>
#include <cstdint>

namespace gk::laneTiming
{
// NaN-safe clamps: a NaN knob lands on the low end.
inline float clampf (float v, float lo, float hi) noexcept
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

inline int clampi (int v, int lo, int hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
{
    auto q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline std::int64_t modPos (std::int64_t a, std::int64_t b) noexcept
{
    auto r = a % b;
    return r < 0 ? r + b : r;
}

inline int laneLength (const Lane& lane) noexcept
{
    return clampi (lane.length, 1, kMaxSteps);
}

// Steps per quarter note; "TAKT" stretches the lane's steps over one bar.
inline double lanePerBeat (const Lane& lane) noexcept
{
    const Rate r = clamped (lane.rate);
    return r == Rate::takt ? laneLength (lane) * 0.25 : (double) stepsPerBeat[indexOf (r)];
}

inline bool playable (const Step& s) noexcept
{
    return s.on && s.ref.slice >= 0;
}

// Whether the kick lane plays at ppq: on a step exactly there (exact), or on the step that covers it.
inline bool kickOnAt (const Pattern& pattern, double ppq, bool exact) noexcept
{
    const auto& kick = pattern.lanes[kGroupKick];
    const double x = ppq * lanePerBeat (kick);
    if (!(std::abs (x) < 1.0e15))
        return false;
    const double i = std::floor (x + 1e-6);
    if (exact && std::abs (x - i) > 1e-6)
        return false;
    return playable (kick.steps[modPos ((std::int64_t) i, laneLength (kick))]);
}
} // namespace gk::laneTiming
