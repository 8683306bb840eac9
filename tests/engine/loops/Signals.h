#pragma once

#include "engine/loops/LoopData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>

// Small synthetic sounds for the analysis tests. Every generator adds into a stereo buffer at a
// position and writes the same signal to both channels unless said otherwise.
namespace gk::test
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

inline juce::AudioBuffer<float> silence (int samples, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    return b;
}

inline void addSample (juce::AudioBuffer<float>& b, int i, double v)
{
    if (i < 0 || i >= b.getNumSamples())
        return;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        b.addSample (ch, i, (float) v);
}

inline void click (juce::AudioBuffer<float>& b, int at, double amplitude = 0.8)
{
    addSample (b, at, amplitude);
}

// A pitched-down sine thump: 160 Hz falling to 50 Hz, 50 ms decay.
inline void kick (juce::AudioBuffer<float>& b, int at, double sr, double seconds = 0.35, double gain = 1.0)
{
    double phase = 0.0;
    for (int i = 0; i < (int) (seconds * sr); ++i)
    {
        const double t = i / sr;
        phase += kTwoPi * (110.0 * std::exp (-t / 0.03) + 50.0) / sr;
        addSample (b, at + i, gain * std::sin (phase) * std::exp (-t / 0.05) * std::min (1.0, t / 0.001));
    }
}

// A short bright noise burst: differentiated white noise, 10 ms decay.
inline void hat (juce::AudioBuffer<float>& b, int at, double sr, juce::Random& r, double seconds = 0.05)
{
    double previous = 0.0;
    for (int i = 0; i < (int) (seconds * sr); ++i)
    {
        const double x = 2.0 * r.nextFloat() - 1.0;
        addSample (b, at + i, 0.5 * (x - previous) * std::exp (-(i / sr) / 0.01));
        previous = x;
    }
}

// Noise plus a 190 Hz body, like a snare.
inline void snare (juce::AudioBuffer<float>& b, int at, double sr, juce::Random& r, double seconds = 0.25)
{
    for (int i = 0; i < (int) (seconds * sr); ++i)
    {
        const double t = i / sr;
        addSample (b, at + i,
                   0.5 * std::sin (kTwoPi * 190.0 * t) * std::exp (-t / 0.04) +
                       0.5 * (2.0 * r.nextFloat() - 1.0) * std::exp (-t / 0.07));
    }
}

// A sustained sine with a 5 ms fade-in.
inline void tone (juce::AudioBuffer<float>& b, int at, double sr, double hz = 440.0, double seconds = 0.6,
                  double amplitude = 0.5)
{
    for (int i = 0; i < (int) (seconds * sr); ++i)
    {
        const double t = i / sr;
        addSample (b, at + i, amplitude * std::sin (kTwoPi * hz * t) * std::min (1.0, t / 0.005));
    }
}

// A long dark noise wash swelling in over 0.6 s.
inline void wash (juce::AudioBuffer<float>& b, int at, double sr, juce::Random& r, double seconds = 1.5)
{
    double lp1 = 0.0, lp2 = 0.0;
    for (int i = 0; i < (int) (seconds * sr); ++i)
    {
        const double x = 2.0 * r.nextFloat() - 1.0;
        lp1 += 0.08 * (x - lp1);
        lp2 += 0.08 * (lp1 - lp2);
        addSample (b, at + i, lp2 * std::min (1.0, (i / sr) / 0.6));
    }
}

inline std::shared_ptr<LoopData> loopOf (juce::AudioBuffer<float> audio, double sr = 48000.0)
{
    auto loop = std::make_shared<LoopData>();
    loop->audio = std::move (audio);
    loop->sampleRate = sr;
    loop->name = "test";
    loop->path = "/tmp/test.wav";
    return loop;
}
} // namespace gk::test
