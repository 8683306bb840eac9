#pragma once

#include "engine/patterns/Generate.h"

#include <optional>
#include <vector>

namespace gk
{
// One-click lane operations. Each works on a lane or pattern value the caller owns; the caller takes
// the pattern lock, pushes the undo entry and bumps the version counters around them.

// The Euclidean rule shared by the Euclid fill and DICE // POCKET: step j (0..31) is a hit of a lane of
// n steps with k hits rotated by r when j < n, k > 0 and (k·x) mod n < k, x = ((j + r) mod n + n) mod n.
// Negative rotations work; any k >= n hits every step 0..n-1. False for n < 1.
bool euclidHit (int j, int k, int n, int r) noexcept;

// Euclid fill: `hits` hits rotated by `rotation`. `lengthOverride` >= 1 first sets the lane's length
// (at most 32); 0 keeps it. Existing hits (on, slice >= 0) that land on a Euclidean hit are kept as they
// are; new hits play the lane's most frequent slice among its first `length` steps (the earliest wins a
// tie), or `cands[0]` when the lane plays nothing, as a fresh step at velocity 0.85. Every other step of
// 0..31 is switched off and keeps its other fields. When there is no slice to use at all, only the
// length change happens. `cands` are the group's candidates over every loaded slot, use flags ignored.
void applyEuclid (Lane& lane, const std::vector<Ref>& cands, int hits, int rotation, int lengthOverride) noexcept;

// Rotates the first `length` steps by `dir` (+1 one step later, -1 one step earlier); steps from
// `length` on stay where they are.
void rotateLane (Lane& lane, int dir) noexcept;

// Whether a lane freshly generated for `group` is good enough for the lane dice (density and run
// rules per group; the kick is always accepted).
bool laneAccepted (const Lane& lane, int group) noexcept;

// The lane dice: up to eight builds with slightly varied density (and KORS about a third of the time),
// keeping the first lane of group `lane` that `laneAccepted` allows, else the eighth. Returns nothing,
// without drawing, when `lane` is not 0..5 or no slot has both a loop and its use flag set.
// Runs without the pattern lock; hand the result to takeGeneratedLane under the lock.
std::optional<Lane> randomLane (const SlotLoops& loops, const SlotUse& use, juce::Random& random, int lane, float galen,
                                float tathet);

// The live lane takes a generated lane's length, rate and steps and keeps everything else
// (gain, mute, tone, GROOVE rules, lock).
void takeGeneratedLane (Lane& live, const Lane& generated) noexcept;

// DICE // POCKET length choices and hit range per lane: four lengths (drawn by nextInt(4)), fewest, most.
// Row 0, the kick, is never diced.
extern const int kPocketRules[kNumLanes][6];

// DICE // POCKET: new polyrhythmic lengths and Euclidean hits for lanes 1..5, skipping locked lanes. At
// most one lane per press gets 11 steps (a second 11 becomes 13). A diced lane is unmuted and runs at
// 1/16; a lane whose group has no candidates keeps its steps, length and rate. The kick lane, gains,
// tone settings and GROOVE rules are never touched.
void dicePocket (Pattern& pattern, const SlotLoops& loops, const SlotUse& use, juce::Random& random);
} // namespace gk
