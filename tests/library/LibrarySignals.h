#pragma once

#include "tests/support/TestPaths.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Small sounds for the library tests, written as mono 16-bit WAV files.
namespace gk::test
{
constexpr double kLibTwoPi = 6.283185307179586476925286766559;

// 10 ms sine bursts of `freq` Hz at every beat of `bpm`, silence between; starts with a burst.
inline juce::AudioBuffer<float> clickTrack (double sr, double seconds, double bpm, double freq = 1000.0)
{
    juce::AudioBuffer<float> b (1, (int) std::lround (seconds * sr));
    b.clear();
    const double beat = 60.0 / bpm;
    for (double t = 0.0; t < seconds; t += beat)
    {
        const int at = (int) std::lround (t * sr);
        for (int i = 0; i < (int) (0.01 * sr) && at + i < b.getNumSamples(); ++i)
            b.setSample (0, at + i, (float) (0.8 * std::sin (kLibTwoPi * freq * i / sr)));
    }
    return b;
}

inline juce::AudioBuffer<float> sine (double sr, double seconds, double freq, double gain = 0.5)
{
    juce::AudioBuffer<float> b (1, (int) std::lround (seconds * sr));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (float) (gain * std::sin (kLibTwoPi * freq * i / sr)));
    return b;
}

inline juce::AudioBuffer<float> noise (double sr, double seconds, int seed = 7, double gain = 0.3)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (1, (int) std::lround (seconds * sr));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (float) (gain * (2.0 * r.nextDouble() - 1.0)));
    return b;
}

// Writes `audio` to `file` (creating its folder) and returns the file.
inline juce::File put (const juce::File& file, const juce::AudioBuffer<float>& audio, double sr)
{
    file.getParentDirectory().createDirectory();
    writeWav (file, audio, sr);
    return file;
}
} // namespace gk::test
