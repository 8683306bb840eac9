// The whole audio callback of a processor at 48 kHz in blocks of 256, with the host transport rolling.
#include "plugin/GruskProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct Head : juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        return info;
    }
};

void everythingMoving (GruskProcessor& p)
{
    for (int k = 0; k < gk::kNumEffects; ++k)
        p.setParameterPlain (gk::fxId (k), 0.5f);
    for (const char* id : { "kaos", "lim", "band", "rulle", "troghet", "interlock", "dwell", "turing", "svans" })
        p.setParameterPlain (id, 0.5f);
    p.setParameterPlain ("rulle", 1.0f);
    p.setParameterPlain ("jitter", 3.0f);
    for (int i = 1; i <= 5; ++i)
        p.setParameterPlain ("drag" + juce::String (i), 30.0f);
}

void run (benchmark::State& state, bool busy)
{
    juce::MessageManager::getInstance();
    GruskProcessor p;
    if (busy)
        everythingMoving (p);
    Head head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    for (auto _ : state)
    {
        midi.clear();
        p.processBlock (buffer, midi);
        head.ppq += 120.0 / 60.0 / 48000.0 * 256;
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    const double blockSeconds = 256.0 / 48000.0;
    state.counters["rt_factor"] =
        benchmark::Counter (blockSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

static void BM_ProcessBlock_FreshInstance (benchmark::State& s)
{
    run (s, false);
}
static void BM_ProcessBlock_EverythingMoving (benchmark::State& s)
{
    run (s, true);
}
BENCHMARK (BM_ProcessBlock_FreshInstance)->MinTime (3.0);
BENCHMARK (BM_ProcessBlock_EverythingMoving)->MinTime (3.0);
BENCHMARK_MAIN();
