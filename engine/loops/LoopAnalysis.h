#pragma once

#include "engine/loops/LoopData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace gk
{
constexpr int kMinLoopSamples = 256;   // shorter loops are refused
constexpr int kMinSliceSamples = 64;   // shorter slices are dropped
constexpr float kQuietLevel = 0.12f;   // split-band slices below this level are dropped
constexpr int kMaxOnsetsUnsplit = 256; // full-range slicing
constexpr int kMaxOnsetsLow = 96;
constexpr int kMaxOnsetsMid = 128;
constexpr int kMaxOnsetsHigh = 96;

// Analyses a decoded loop in place and hands it back read-only: normalise, optionally rotate it to
// its first strong low hit (`align`), optionally split it into low/mid/high bands (`split`), cut it
// into slices at its onsets, measure and classify every slice, index the slices by group and draw
// the overview. `sensitivity` is the raw "sens" value (0..1). The caller fills `audio`,
// `sampleRate`, `name` and `path`; everything else is (re)written here.
//
// Returns an empty pointer when there is nothing to analyse: no loop, no audio channels, 255
// samples or fewer, or a sample rate that is not a positive finite number. Non-finite samples
// (NaN, infinities) are treated as silence. Never call this on the audio thread: it allocates.
std::shared_ptr<const LoopData> finishLoop (std::shared_ptr<LoopData> loop, float sensitivity, bool split, bool align);

// Onset positions in samples, ascending, the first always 0, at most `maxOnsets` (at least one)
// entries. When too few onsets are found the buffer is divided into sixteen even parts instead.
std::vector<int> findOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity,
                             int maxOnsets);

// The seven features of the slice [start, start + length) of `buffer`, measured on the mono mix of
// its first two channels; `start`, `length` and `band` are copied into the result, `group` is left
// at 0. The range is clipped to the buffer.
Slice measureSlice (const juce::AudioBuffer<float>& buffer, int start, int length, int band, double sampleRate);

// The sound group of a measured slice, by the rules of its `band`.
int classifySlice (const Slice& slice, double sampleRate) noexcept;
} // namespace gk
