#pragma once

#include "plugin/HostTransport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

// RUNDGÅNG: records the next whole bar of the instrument's own output, from its bar line, so the
// message thread can save it and load it as loop 4.
class RundgangCapture
{
public:
    enum class State : int
    {
        idle = 0,
        armed,     // waits for the next bar line while playing
        capturing, // the bar is being recorded
        finished   // a whole bar waits to be saved
    };

    // Any thread. The button: idle arms, armed or capturing cancels; a finished bar is left alone.
    void click() noexcept;
    State state() const noexcept { return (State) current.load(); }
    void setState (State s) noexcept { current = (int) s; } // for hosts and tests that drive it directly

    // Message thread, no blocks running. Sizes the buffer for 8 s at the rate, unless a finished bar
    // waits: that keeps its audio and the rate it was played at.
    void prepare (double sampleRate);

    // Audio thread: follows the block's output; returns true when the bar has just been completed.
    bool capture (const float* left, const float* right, int numSamples, const BlockTime& time,
                  bool silentBlock) noexcept;

    // Message thread: writes the finished bar as a 24-bit WAV "rundgang-YYYYmmdd-HHMMSS-NNNbpm.wav"
    // in `folder`, and goes back to idle. The file, or an empty file and the error text.
    struct Saved
    {
        juce::File file;
        juce::String error;
    };
    Saved save (const juce::File& folder);

private:
    std::atomic<int> current{ (int) State::idle };
    juce::AudioBuffer<float> buffer;
    int length = 0;
    int position = 0;
    double bpm = 120.0;
    double rate = 48000.0;
    double preparedRate = 48000.0;
};
