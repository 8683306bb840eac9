#pragma once

#include "engine/loops/LoopAnalysis.h"
#include "plugin/GruskProcessor.h"
#include "tests/support/TestPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// What the slot, sound map and library benchmarks share: the GUI side of JUCE, a private home, and long loops.
namespace slotbench
{
struct Gui
{
    juce::ScopedJuceInitialiser_GUI gui;
    gk::test::ScopedHome home; // the library index and settings stay out of the user's folders
};

// A 120-second drum-like loop of 48 kHz stereo, analysed as a loaded file would be: a hit on every eighth note
// at 120 BPM, low, mid or bright by turns, with decays of their own.
inline gk::LoopPtr longLoop (int seed, double seconds = 120.0)
{
    constexpr double rate = 48000.0;
    auto loop = std::make_shared<gk::LoopData>();
    loop->sampleRate = rate;
    loop->name = "long " + juce::String (seed);
    loop->path = "/bench/long " + juce::String (seed) + ".wav";
    const int n = (int) (seconds * rate);
    loop->audio.setSize (2, n);
    loop->audio.clear();
    juce::Random r (seed);
    const int step = (int) (rate * 0.25);
    for (int start = 0, hit = 0; start < n; start += step, ++hit)
    {
        const int kind = (hit + seed) % 3;
        const double decay = 0.004 + 0.03 * r.nextDouble();
        const double freq = kind == 0 ? 60.0 : (kind == 1 ? 400.0 : 0.0);
        for (int i = 0; i < juce::jmin ((int) (0.2 * rate), n - start); ++i)
        {
            const double t = i / rate;
            const double env = std::exp (-t / decay);
            const double v = freq > 0.0 ? std::sin (6.283185307 * freq * t) : 2.0 * r.nextDouble() - 1.0;
            const float x = (float) (0.8 * env * v);
            loop->audio.setSample (0, start + i, x);
            loop->audio.setSample (1, start + i, x);
        }
    }
    return gk::finishLoop (std::move (loop), 0.6f, false, true);
}
} // namespace slotbench
