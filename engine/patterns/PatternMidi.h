#pragma once

#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace gk
{
// DRA MIDI: the pattern as the player plays it from the song's start, with every groove and friction
// knob at rest (no swing, DNA, accent, rolls, fill, mutation, drag, jitter, interlock, dwell, Turing or
// tails; ettan and drift off), so a clip dropped into the DAW plays the same notes as the plugin's own
// MIDI output over the same bars at the same tempo.
struct PatternMidiSettings
{
    double bpm = 120.0;
    double sampleRate = 48000.0;            // the player's sample grid: ratchet spacing and note lengths
    int seed = 1;                           // the groove seed: the chance conditions and the "HOPP" pick
    int bars = 4;                           // counted from song position 0
    std::array<const LoopData*, 4> loops{}; // what the slots play (null: empty); a hit without a slice is silent
    std::array<juce::String, kNumLanes> trackNames{ groupName[0], groupName[1], groupName[2],
                                                    groupName[3], groupName[4], groupName[5] };
};

// One note the player sends: note 36 + lane on channel 1, times in samples from the song's start.
struct PatternNote
{
    int lane = 0;
    int64_t onSample = 0;
    int64_t offSample = 0; // the player's note-off: the sounding length up to 120 ms, or the lane's next note
    int velocity = 0;      // 1..127

    bool operator== (const PatternNote& o) const noexcept
    {
        return lane == o.lane && onSample == o.onSample && offSample == o.offSample && velocity == o.velocity;
    }
};

// The notes of `bars` bars in the order of their onsets (lanes in index order at one sample). Note-offs
// later than the last bar line end there, so the clip loops cleanly.
std::vector<PatternNote> patternNotes (const Pattern& pattern, const PatternMidiSettings& settings);

// Those notes as a Standard MIDI File: format 1 (write it with writeTo (stream, 1)), 960 ticks per quarter
// note; track 1 holds the tempo and a 4/4 time signature, then one track per lane (named by trackNames) with notes 36 +
// lane on channel 1; every track ends at the last bar line.
juce::MidiFile patternMidiFile (const Pattern& pattern, const PatternMidiSettings& settings);

constexpr int kPatternMidiTicksPerQuarter = 960;
constexpr int kPatternMidiFirstNote = 36;
} // namespace gk
