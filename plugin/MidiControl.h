#pragma once

#include "plugin/PerformanceButtons.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// MIDI as performance control: note 48 holds FILL, notes 49..56 the performance buttons, note 57
// asks for BYGG BEAT, controller 1 (the mod wheel) moves the crossfader, controllers 120 and 123
// let go of everything. Read on the audio thread; what needs the message thread is left as requests.
class MidiControl
{
public:
    static constexpr int kBuildNote = 57;

    // Takes the control messages out of `midi` (which is then empty) and returns whether the message
    // thread has work (a build or a mod-wheel move).
    bool read (juce::MidiBuffer& midi, PerformanceButtons& buttons) noexcept;

    // Message thread: the requests, each taken once.
    bool takeBuildRequest() noexcept { return buildRequested.exchange (false); }
    float takeModWheel() noexcept { return modWheel.exchange (-1.0f); } // 0..1, negative when none

    int eventsReceived() const noexcept { return received.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> buildRequested{ false };
    std::atomic<float> modWheel{ -1.0f };
    std::atomic<int> received{ 0 };
};
