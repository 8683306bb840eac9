#pragma once

namespace kv
{
// One groove template: per sixteenth of a bar a timing offset (fraction of a sixteenth), a velocity
// figure and a spare row that the player does not read.
struct GrooveDna
{
    static constexpr int kSteps = 16;
    static constexpr int kTiming = 0; // row offsets into values
    static constexpr int kVelocity = 16;
    static constexpr int kSpare = 32;

    const char* name;
    float values[48];
};

constexpr int kDnaEntries = 8;
constexpr int kDnaSelectable = 7; // the "dna" choices 1..7; "EGEN" is not reachable from the knob

extern const GrooveDna dnaTable[kDnaEntries];
} // namespace kv
