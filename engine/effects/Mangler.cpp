#include "engine/effects/Mangler.h"

#include "engine/effects/fast/ChunkContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace gk
{
using namespace fxdsp;

namespace
{
    constexpr float kDubbDamping = 1.81f;
}

Mangler::Mangler()
{
    random.setSeedRandomly();
    reset();
}

void Mangler::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 44100.0;
    const int fourSeconds = (int) (4.0 * sampleRate) + 4;
    for (int r = 0; r < fast::numRings; ++r)
        rings[(size_t) r].setSize (r == fast::ringDubb ? (int) (3.0 * sampleRate) + 4 : fourSeconds);
    reset();
}

void Mangler::reset() noexcept
{
    state = fast::ManglerState{};
    state.smoothed[fxFilter] = 0.5f; // the FILTER's neutral point

    // DUBB's feedback band (200 Hz .. 2.8 kHz) depends on the rate only.
    if (sampleRate > 0.0)
    {
        const float sr = (float) sampleRate;
        state.dubbHighPass.set (svfGain (std::min (200.0f, 0.45f * sr), sr), kDubbDamping);
        state.dubbLowPass.set (svfGain (std::min (2800.0f, 0.45f * sr), sr), kDubbDamping);
    }
}

void Mangler::process (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts,
                       float chaos, std::array<float, kNumEffects>& levels, const float* const* forces) noexcept
{
    if (left == nullptr || n <= 0 || sampleRate <= 0.0)
    {
        levels = state.smoothed;
        return;
    }

    // A position that cannot be a host's is replaced by something safe: bar 1, 128 BPM.
    if (!std::isfinite (ppq) || std::abs (ppq) > 1.0e12)
        ppq = 0.0;
    if (!std::isfinite (ppqPerSample) || ppqPerSample <= 0.0)
        ppqPerSample = 128.0 / 60.0 / sampleRate;
    ppqPerSample = std::clamp (ppqPerSample, 1.0e-7, 1.0 / 16.0);

    // Decaying echoes and filter tails must never crawl through denormals, whoever calls us.
    const juce::ScopedNoDenormals noDenormals;

    // The state is worked on in a local copy, so the compiler can keep it away from the audio's
    // memory.
    fast::ManglerState working = state;
    fast::ChunkContext context (working, rows, random, rings, sampleRate, ppq, ppqPerSample, amounts, chaos, forces, n);
    for (int from = 0; from < n; from += fast::kChunk)
        context.chunk (left, right, from, std::min (fast::kChunk, n - from));

    // A resonance pushed to infinity by absurd input starts again from silence.
    auto heal = [] (SvfState4& f)
    {
        const IVec4 fine = isFinite4 (f.ic1) & isFinite4 (f.ic2);
        f.ic1 = select4 (fine, f.ic1, splat4 (0.0f));
        f.ic2 = select4 (fine, f.ic2, splat4 (0.0f));
    };
    working.samplesDone += n;
    heal (working.filterMemory);
    heal (working.dubbHighMemory);
    heal (working.dubbLowMemory);

    for (int r = 0; r < fast::numRings; ++r)
        if (r != fast::ringDubb)
            rings[(size_t) r].setWriteIndex (context.writeAt);
    state = working;
    levels = working.smoothed;
}
} // namespace gk
