#pragma once

#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"

#include <juce_core/juce_core.h>

#include <array>

namespace gk
{
using SlotLoops = std::array<const LoopData*, 4>; // the four slots' loops, null for an empty slot
using SlotUse = std::array<bool, 4>;              // the four slots' "use" flags

// BYGG BEAT: composes a new six-lane pattern from the slice candidates of the used slots.
//
// `galen` (craziness) and `tathet` (density) are 0..1; `kors` spreads the lanes round-robin over the
// usable loops from a random starting loop. Every decision is a draw on `random`, always in the same
// order, so a given generator state gives a given beat. Lanes keep their defaults apart from the steps,
// the PERC and TON lengths, a possible PERC rate and the TEXTUR gain. When no used slot has any slice
// the result is the default (silent) pattern and no draw is made.
//
// Pure: reads the loops through the given pointers (the caller keeps them alive), keeps no state,
// allocates (never call it on the audio thread).
Pattern generate (const SlotLoops& loops, const SlotUse& use, juce::Random& random, float galen, float tathet,
                  bool kors);

// What a build keeps from the live pattern: a locked lane stays exactly as it is; any other lane gets the
// built steps, length and rate but keeps its gain, mute, tone settings (sweep, filter, drive, echo), its
// GROOVE rules (logic, pick, call, echoFill, accentPitch, reverseOffAccent) and its lock flag.
// Returns the pattern to make live.
Pattern mergeBuilt (const Pattern& live, const Pattern& built) noexcept;

// A new loop arrived in `slot`: every step that played a slice of that slot (on or off, slice >= 0) is
// re-pointed at a candidate of the new loop for its lane's group. Within one lane the same old slice
// always becomes the same new slice; lanes choose independently. Only `ref.slice` changes. Nothing
// happens when the loop has no slices or `slot` is not 0..3.
void remap (Pattern& pattern, int slot, const LoopData& loop, juce::Random& random);
} // namespace gk
