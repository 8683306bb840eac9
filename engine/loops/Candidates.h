#pragma once

#include "engine/loops/LoopData.h"
#include "engine/loops/Ref.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace gk
{
// Which slices may play a sound group (0 KICK … 5 TEXTUR).
//
// The four-slot functions take the loops of the four slots as raw pointers (null = empty slot) and
// the slots' `use` flags. Everything here is pure: it reads the loops, returns new vectors, never
// touches the loops' audio and may run on any thread but the audio thread (it allocates). A group
// outside 0..5 has no candidates.

// How well a slice would do as a substitute in `group` when a loop has no slice of that group
// (higher is better): KICK 0.6·low + 0.8·attack + 0.5·level, VIRVEL noise + attack,
// HAT 0.5·noise + high, PERC attack, TON tonal, TEXTUR decay. 0 for a group outside 0..5.
float groupScore (const Slice& slice, int group) noexcept;

// How different two slices sound (0 = alike): |Δlow| + |Δhigh| + 0.6·|Δnoise| + 0.6·|Δattack|.
float siblingDistance (const Slice& a, const Slice& b) noexcept;

// Slice indices of one loop for `group`: the loop's own slices of that group in slice order
// (band, then position) when it has any; otherwise its (up to) three best-scoring substitutes,
// best first, equal scores in slice order. Empty only when the loop has no slices.
std::vector<int> candidates (const LoopData& loop, int group);

// Candidates over the four slots, slots in order 0..3, skipping empty, slice-less and unused slots.
// Loops that have the group proper win: their slices are returned whenever any slot has some, and
// only when none has are the substitutes of every usable loop returned. Empty when no used slot has
// slices.
std::vector<Ref> candidates (const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use, int group);

// A slice that sounds like `current`: one of the three candidates of `group` closest to it by
// siblingDistance, picked with `random` (exactly one nextInt call when a choice is made). Never
// `current` itself while another candidate exists; `current` when it names no slice of a loaded
// slot or when there is no other candidate.
Ref sibling (const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use, int group, Ref current,
             juce::Random& random);
} // namespace gk
