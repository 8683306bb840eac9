#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <utility>
#include <vector>

// The history of knob dice: each entry lists the parameters one randomising action changed, with
// their normalised values from before it. Message thread only.
class KnobUndo
{
public:
    static constexpr size_t kMaxEntries = 20;
    using Snapshot = std::vector<std::pair<juce::String, float>>;

    void push (Snapshot snapshot);
    // Sets the parameters of the newest entry back through the host-notifying setter; false when empty.
    bool undo (juce::AudioProcessorValueTreeState& state);

    bool canUndo() const noexcept { return !entries.empty(); }
    size_t depth() const noexcept { return entries.size(); }
    uint64_t pushes() const noexcept { return pushCount; } // every entry ever pushed

private:
    std::vector<Snapshot> entries;
    uint64_t pushCount = 0;
};
