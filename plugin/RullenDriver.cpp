/*
 * Once per bar, applies gk::rullenBar to a copy of the live pattern and writes the steps of
 * unlocked lanes back without undo, returning the count the pass reports. lastRollBar is -1 while
 * disarmed, and the first bar after arming only records the bar.
 */
#include "plugin/RullenDriver.h"

#include <cmath>

int RullenDriver::tick (const Settings& s, PatternMemory& patterns, const LoopSlots& slots, juce::Random& random)
{
    // Locking the groove, stopping or an amount near zero disarms it, so the next start skips its
    // first bar again.
    if (s.grooveLocked || !s.playing || s.amount <= 0.001f)
    {
        lastRollBar = -1.0;
        return 0;
    }

    // The 0.6 quarter-note lead turns the bar early: position 3.5 gives floor(4.1 / 4) = 1, so the
    // pass lands before the downbeat.
    const double bar = std::floor ((s.positionQuarterNotes + 0.6) / 4.0);
    if (bar == lastRollBar)
        return 0;
    const double previous = lastRollBar;
    lastRollBar = bar;
    if (previous < 0.0)
        return 0; // the first bar after starting only arms RULLEN

    auto work = patterns.live();
    const auto result =
        gk::rullenBar (work, slots.loops(), slots.use(), s.amount, (long long) bar, random, laneHistory);
    if (result.count <= 0)
        return 0;

    // Only unlocked lanes take the change; RULLEN never pushes undo.
    patterns.edit (false,
                   [&work] (gk::Pattern& live)
                   {
                       // The lock flags are read from the live pattern at write time, so a lane
                       // locked after the copy was taken still keeps its steps.
                       for (int m = 0; m < gk::kNumLanes; ++m)
                           if (!live.lanes[m].lock)
                               std::copy (std::begin (work.lanes[m].steps), std::end (work.lanes[m].steps),
                                          std::begin (live.lanes[m].steps));
                   });
    lastLane = result.lastLane;
    return result.count;
}

void RullenDriver::forgetHistory()
{
    for (auto& h : laneHistory)
        h.clear();
}

void RullenDriver::forgetHistory (int lane)
{
    // Lanes outside the history are ignored.
    if (lane >= 0 && lane < (int) laneHistory.size())
        laneHistory[(size_t) lane].clear();
}
