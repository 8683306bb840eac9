#pragma once

#include "engine/loops/Ref.h"
#include "engine/loops/SoundGroup.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace gk
{
constexpr int kOverviewPoints = 800;

struct Slice
{
    int start = 0;
    int length = 0;
    int group = kGroupKick; // a Group
    int band = 0;           // 0 full range (audio), 1..3 low/mid/high (bands[band - 1])
    float low = 0.0f;
    float high = 0.0f;
    float noise = 0.0f;
    float attack = 0.0f;
    float tonal = 0.0f;
    float level = 0.0f;
    float decay = 0.0f; // seconds
};

// One analysed loop. Filled by the loader and finishLoop, then shared read-only.
struct LoopData
{
    juce::AudioBuffer<float> audio;                // 2 channels, N samples
    std::array<juce::AudioBuffer<float>, 3> bands; // low, mid, high; empty unless split
    bool split = false;
    double sampleRate = 48000.0;
    juce::String name;
    juce::String path;
    std::vector<Slice> slices;
    std::array<std::vector<int>, kNumGroups> byGroup;
    std::vector<float> overview;

    int numSamples() const noexcept { return audio.getNumSamples(); }

    // The buffer a slice plays from.
    const juce::AudioBuffer<float>& sourceFor (const Slice& s) const noexcept
    {
        return (split && s.band >= 1 && s.band <= 3) ? bands[(size_t) (s.band - 1)] : audio;
    }
};

using LoopPtr = std::shared_ptr<const LoopData>;
} // namespace gk
