#pragma once

#include "engine/loops/LoopData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace gk::start
{
// The four synthesised start loops a fresh instance plays before anything is loaded: two bars of
// 4/4 at 126 BPM, rendered at 48 kHz from a fixed seed per kit, so the same index always gives the
// same audio.
constexpr int kNumKits = 4;
constexpr int kFrames = 182857;
constexpr double kSampleRate = 48000.0;

// "START A  SUB/KICK", "START B  TRÄKLICK", "START C  METALL", "START D  RÖK"; empty outside 0..3.
juce::String kitName (int index);

// The raw stereo rendering of a kit (kFrames frames, before any analysis); an empty buffer for an
// index outside 0..3.
juce::AudioBuffer<float> render (int index);

// The kit for slot `index` (0..3) rendered and analysed like a loaded loop (without start
// alignment), named after the kit, with the path "synth:<index>". Empty for an index outside 0..3.
// Allocates and takes some milliseconds: never call it on the audio thread.
std::shared_ptr<const LoopData> make (int index, float sens, bool split);
} // namespace gk::start
