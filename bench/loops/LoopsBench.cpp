/*
 * Times loop analysis on two minutes of synthetic drums, unsplit and split, plus building the
 * start kits and ranking candidates for four slots. drumLoop mixes three rendered start kits into
 * one bar and tiles it with random gains. twoMinutes keeps that buffer in a function-local static,
 * so every benchmark shares one copy, built on first use. analyse copies the buffer into a fresh
 * LoopData with timing paused, so only finishLoop is measured, and reports the slice count of the
 * last run as a counter.
 */
#include "engine/loops/Candidates.h"
#include "engine/loops/LoopAnalysis.h"
#include "engine/patterns/StartKits.h"

#include <benchmark/benchmark.h>

namespace
{
// Two minutes of drums at 48 kHz: the kick, click and metal start kits mixed and repeated, each
// pass a little louder or softer so the loop is not one block copied over and over.
juce::AudioBuffer<float> drumLoop (double seconds)
{
    // One bar of kFrames frames; kits 0, 1 and 2 are summed into it, so peaks can exceed ±1.
    juce::AudioBuffer<float> bar (2, gk::start::kFrames);
    bar.clear();
    for (int k = 0; k < 3; ++k)
    {
        const auto kit = gk::start::render (k);
        for (int ch = 0; ch < 2; ++ch)
            bar.addFrom (ch, 0, kit, ch, 0, gk::start::kFrames);
    }

    // The last tile is cut to n - pos frames by count, so the output is exactly n frames long.
    const int n = (int) (seconds * gk::start::kSampleRate);
    juce::AudioBuffer<float> out (2, n);
    juce::Random random (99);
    for (int pos = 0; pos < n; pos += gk::start::kFrames)
    {
        const int count = std::min (gk::start::kFrames, n - pos);
        // Gain lies in [0.7, 1.0); the equal start and end gains make copyFromWithRamp a plain
        // scaled copy.
        const float gain = 0.7f + 0.3f * random.nextFloat();
        for (int ch = 0; ch < 2; ++ch)
            out.copyFromWithRamp (ch, pos, bar.getReadPointer (ch), count, gain, gain);
    }
    return out;
}

const juce::AudioBuffer<float>& twoMinutes()
{
    static const auto audio = drumLoop (120.0);
    return audio;
}

void analyse (benchmark::State& state, bool split)
{
    const auto& source = twoMinutes();
    size_t slices = 0;
    for (auto _ : state)
    {
        // The 120 s stereo copy stays out of the timing; finishLoop takes the moved loop, so each
        // iteration needs a new one.
        state.PauseTiming();
        auto loop = std::make_shared<gk::LoopData>();
        loop->audio.makeCopyOf (source);
        loop->sampleRate = 48000.0;
        state.ResumeTiming();
        auto done = gk::finishLoop (std::move (loop), 0.6f, split, true);
        slices = done->slices.size();
        benchmark::DoNotOptimize (done);
    }
    state.counters["slices"] = (double) slices;
}

void BM_FinishLoop120sUnsplit (benchmark::State& state)
{
    analyse (state, false);
}
BENCHMARK (BM_FinishLoop120sUnsplit)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_FinishLoop120sSplit (benchmark::State& state)
{
    analyse (state, true);
}
BENCHMARK (BM_FinishLoop120sSplit)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_StartKitsAllFour (benchmark::State& state)
{
    // Arg 0 runs the unsplit builds, Arg 1 the split ones.
    const bool split = state.range (0) != 0;
    for (auto _ : state)
        for (int k = 0; k < gk::start::kNumKits; ++k)
            benchmark::DoNotOptimize (gk::start::make (k, 0.6f, split));
}
BENCHMARK (BM_StartKitsAllFour)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_CandidatesFourSlots (benchmark::State& state)
{
    // kits owns the loops for the whole benchmark, while loops holds the raw pointers that
    // candidates reads.
    std::array<gk::LoopPtr, 4> kits;
    std::array<const gk::LoopData*, 4> loops{};
    for (int k = 0; k < 4; ++k)
    {
        kits[(size_t) k] = gk::start::make (k, 0.6f, true);
        loops[(size_t) k] = kits[(size_t) k].get();
    }
    const std::array<bool, 4> use{ true, true, true, true };
    // TEXTUR: no kit has it, so every slot goes through the substitute ranking.
    const int group = (int) state.range (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (gk::candidates (loops, use, group));
}
BENCHMARK (BM_CandidatesFourSlots)->Arg (gk::kGroupHat)->Arg (gk::kGroupTextur)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
