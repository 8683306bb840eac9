#pragma once

#include "engine/patterns/Rullen.h"
#include "plugin/LoopSlots.h"
#include "plugin/PatternMemory.h"

#include <juce_core/juce_core.h>

// RULLEN on the message thread: once a bar while the music plays it rewrites a few unlocked lanes a
// little, keeping each lane's earlier versions. The bar turns 0.6 quarter notes before each bar
// line, so the change is heard on the one; the first bar after starting only arms it.
class RullenDriver
{
public:
    struct Settings
    {
        float amount = 0.0f;       // "rulle"
        bool grooveLocked = false; // LÅS GROOVET freezes it
        bool playing = false;      // the host plays or SPELA plays
        double positionQuarterNotes = 0.0;
    };

    // One timer tick. Returns the number of lanes changed.
    int tick (const Settings& settings, PatternMemory& patterns, const LoopSlots& slots, juce::Random& random);

    // A new beat or a re-rolled lane starts its history afresh.
    void forgetHistory();
    void forgetHistory (int lane);
    const gk::LaneHistory& history() const noexcept { return laneHistory; }
    int lastLaneChanged() const noexcept { return lastLane; }

private:
    gk::LaneHistory laneHistory;
    double lastRollBar = -1.0;
    int lastLane = -1;
};
