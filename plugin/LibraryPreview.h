#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// Auditions a library file over the beat: decoded on the loading worker, handed to the audio thread
// under a spin lock the audio thread only tries, mixed in at the file's rate. The message thread
// keeps the buffer alive, so the audio thread never frees it.
class LibraryPreview
{
public:
    explicit LibraryPreview (juce::ThreadPool& worker);
    ~LibraryPreview();

    // Message thread.
    void dropPendingResults() noexcept { aliveToken.reset(); } // a decode still running hands its result to nobody
    void start (const juce::File& file, double outputRate);
    void stop() noexcept { stopRequested = true; }
    void releaseFinished(); // lets go of a finished preview's buffer (the timer calls it)
    bool isPlaying() const noexcept { return playing.load(); }

    // Audio thread: adds the preview to the block.
    void mixInto (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

private:
    juce::ThreadPool& pool;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);
    std::atomic<bool> playing{ false };

    juce::SpinLock lock;
    std::shared_ptr<juce::AudioBuffer<float>> buffer; // the audio thread's reference
    std::shared_ptr<juce::AudioBuffer<float>> hold;   // the message thread's
    double position = 0.0;
    double step = 1.0; // file samples per output sample
    std::atomic<bool> stopRequested{ false };
    int ticket = 0;
};
