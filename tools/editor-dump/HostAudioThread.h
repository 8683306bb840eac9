#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace gkdump
{
// The audio side of a host: a thread that calls processBlock at the pace of real time, with a
// play head that reports the transport (rolling at a tempo, or stopped) in PPQ.
class HostAudioThread : private juce::Thread
{
public:
    HostAudioThread (juce::AudioProcessor& processor, double sampleRate, int blockSize, double bpm, bool rolling);
    ~HostAudioThread() override;

    void start();
    void stop();

    // Blocks processed so far and the time spent inside processBlock.
    juce::int64 blocks() const noexcept { return blockCount.load(); }
    double processMilliseconds() const noexcept { return processTime.load(); }
    double worstBlockMilliseconds() const noexcept { return worstBlock.load(); }

private:
    struct PlayHead : juce::AudioPlayHead
    {
        double rate = 48000.0;
        double bpm = 120.0;
        bool rolling = false;
        juce::int64 samples = 0;

        juce::Optional<PositionInfo> getPosition() const override;
    };

    void run() override;

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    PlayHead head;
    bool attached = false;
    std::atomic<juce::int64> blockCount{ 0 };
    std::atomic<double> processTime{ 0.0 };
    std::atomic<double> worstBlock{ 0.0 };
};
} // namespace gkdump
