#pragma once

#include "plugin/GruskProcessor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace gk::test
{
// A drum-like loop: decaying noise bursts on every eighth note at 120 BPM.
inline juce::AudioBuffer<float> clickLoop (double seconds, double rate = 48000.0, int channels = 2, int seed = 1)
{
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (channels, n);
    b.clear();
    juce::Random r (seed);
    const int step = (int) (rate * 0.25);
    for (int start = 0; start < n; start += step)
        for (int i = 0; i < juce::jmin ((int) (0.05 * rate), n - start); ++i)
        {
            const float env = std::exp (-(float) i / (float) (0.008 * rate));
            const float x = (2.0f * r.nextFloat() - 1.0f) * env * 0.8f;
            for (int c = 0; c < channels; ++c)
                b.setSample (c, start + i, x);
        }
    return b;
}

inline juce::File writeClickLoop (const juce::File& file, double seconds = 2.0, int channels = 2, int seed = 1)
{
    writeWav (file, clickLoop (seconds, 48000.0, channels, seed), 48000.0);
    return file;
}

// Waits until no slot is loading and the pool has finished its jobs.
inline bool waitForLoads (GruskProcessor& p, int timeoutMs = 20000)
{
    return pumpUntil (
        [&p]
        {
            for (int s = 0; s < 4; ++s)
                if (p.getSlot (s).loading)
                    return false;
            return true;
        },
        timeoutMs);
}
} // namespace gk::test

namespace gk::test
{
// A host transport the test drives block by block.
struct TestPlayHead : juce::AudioPlayHead
{
    bool present = true;
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!present)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        return info;
    }
};

// Runs the processor for `blocks` blocks of `n` samples with the play head advancing in time.
// `each` (optional) is called after every block with the block index and the output.
template <typename Fn> void runBlocks (GruskProcessor& p, TestPlayHead& head, int blocks, int n, double rate, Fn&& each)
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        each (b, buffer, midi);
        if (head.playing)
            head.ppq += head.bpm / 60.0 / rate * n;
    }
}

inline void runBlocks (GruskProcessor& p, TestPlayHead& head, int blocks, int n, double rate)
{
    runBlocks (p, head, blocks, n, rate, [] (int, const juce::AudioBuffer<float>&, const juce::MidiBuffer&) {});
}
} // namespace gk::test
