#pragma once

#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>

namespace gk
{
// RULLEN, the roll: once per bar a few unlocked, unmuted lanes of a working copy of the pattern
// mutate a little. Each lane's earlier versions are kept in a history so a lane can return to one.

using LaneHistory = std::array<std::deque<Lane>, kNumLanes>;
constexpr size_t kMaxLaneHistory = 12;

struct RullenResult
{
    int count = 0;     // lanes changed
    int lastLane = -1; // the lane changed last
};

// The weight of a bar: the fourth bar of each group of four 1.6, odd bars 1.0, even bars 0.5.
float rullenBarWeight (long long bar) noexcept;

// The chance that lane `laneIndex` is visited in bar `bar` at amount r: r² × 0.55 × the bar weight,
// a third of that (× 0.35) for the kick.
float rullenVisitChance (float r, long long bar, int laneIndex) noexcept;

// Whether a lane (lane index = sound group) keeps its group's rule over its first steps.
bool rullenLaneValid (const Lane& lane, int laneIndex) noexcept;

// Mutates `work` for one bar at amount `r` (the "rulle" knob, 0..1). Every random decision is a draw
// on `random` in a fixed order. Accepted changes push the lane's previous version onto `history`.
RullenResult rullenBar (Pattern& work, const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use,
                        float r, long long bar, juce::Random& random, LaneHistory& history);
} // namespace gk
