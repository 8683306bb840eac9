#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace gk
{
// One parameter write: the parameter ID and the plain (not normalised) value to set. Choice parameters
// get their choice index, "seed" its integer value, the drags milliseconds.
struct KnobValue
{
    const char* id; // a static literal, never freed
    float value;
};

// The knob dice sections.
enum KnobSection
{
    sectionGroove = 0,
    sectionKnasigt = 1,
    sectionBuss = 2,
    sectionFriktion = 3
};

// The values one dice press on `section` writes, in the order they must be written, drawn from
// `random` in that order. GROOVE always leaves some swing, déjà vu and DNA amount and turns each of
// its other knobs off with its own chance; KNASIGT turns one to three effects on (filter sits at its
// neutral 0.5 when not chosen) and maybe some CHAOS; BUSS sets the glue and maybe tape; FRIKTION scales
// all five drags (0..45 ms) from one base delay. An unknown section gives an empty list and no draw.
std::vector<KnobValue> diceSection (int section, juce::Random& random);
} // namespace gk
