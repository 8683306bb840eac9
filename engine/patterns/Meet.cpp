/*
 * Finds the smallest bar count n, from 1 up to maxBars, at which n bars of steps are a whole
 * number of passes for every playing lane; it returns 0 when none fits.
 */
#include "engine/patterns/Meet.h"

namespace gk
{
int barsUntilLanesMeet (const Pattern& pattern, int maxBars)
{
    auto plays = [] (const Lane& lane)
    {
        if (lane.mute)
            return false;
        for (int s = 0; s < lane.length && s < kMaxSteps; ++s)
            if (lane.steps[s].on)
                return true;
        return false;
    };

    for (int n = 1; n <= maxBars; ++n)
    {
        bool fits = true;
        for (const auto& lane : pattern.lanes)
        {
            if (!plays (lane) || lane.rate == Rate::takt || lane.length <= 0)
                continue;
            // The step count is the lane's steps per beat times four beats per bar. Example: a
            // 1/16 lane of 12 steps has 16 steps per bar, so n = 1 and n = 2 fail and n = 3 gives
            // 48, which is a multiple of 12.
            const long long stepsInBars = (long long) n * stepsPerBeat[indexOf (lane.rate)] * 4;
            fits = fits && stepsInBars % lane.length == 0;
        }
        if (fits)
            return n;
    }
    return 0;
}
} // namespace gk
