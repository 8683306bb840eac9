// The whole audio callback of a processor at 48 kHz in blocks of 256, with the host transport rolling.
#include "plugin/GruskProcessor.h"

#include "engine/loops/LoopLoader.h"

#include <benchmark/benchmark.h>

namespace
{
// Reports 120 BPM, always playing, at a ppq that run advances by hand after each block.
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
    // Overrides the 0.5 that the loop above gave rulle.
    p.setParameterPlain ("rulle", 1.0f);
    p.setParameterPlain ("jitter", 3.0f);
    for (int i = 1; i <= 5; ++i)
        p.setParameterPlain ("drag" + juce::String (i), 30.0f);
}

void run (benchmark::State& state, bool busy)
{
    // Makes sure a message manager exists before the processor is constructed.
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
        // 120 / 60 / 48000 * 256 ≈ 0.01067 quarters per block, matching the play head's 120 BPM.
        head.ppq += 120.0 / 60.0 / 48000.0 * 256;
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    const double blockSeconds = 256.0 / 48000.0;
    // kIsRate divides the audio seconds processed by elapsed time, so rt_factor is multiples of
    // real time.
    state.counters["rt_factor"] =
        benchmark::Counter (blockSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// From the constructor's first line to an instance with four analysed start loops and its first beat.
static void BM_Construct (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    for (auto _ : state)
    {
        GruskProcessor p;
        // Reading patternVersion keeps the construction from being optimized away.
        benchmark::DoNotOptimize (p.published().patternVersion.load());
    }
}
BENCHMARK (BM_Construct)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// What the load worker does with a two-minute stereo WAV: decode and analyse with alignment.
static void BM_DecodeAndAnalyse120s (benchmark::State& state)
{
    // The file stays in the temp folder between runs and is written only when missing, always
    // outside the timed loop.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("grusk-bench-120s.wav");
    if (!file.existsAsFile())
    {
        const int n = 120 * 48000;
        juce::AudioBuffer<float> b (2, n);
        juce::Random r (7);
        for (int i = 0; i < n; ++i)
        {
            // beat restarts every 12000 frames, so there is a hit every 0.25 s at 48 kHz.
            const int beat = i % 12000;
            // A noise burst with a 600-frame decay plus a tone with a 3000-frame decay.
            const float x = (2.0f * r.nextFloat() - 1.0f) * std::exp (-(float) beat / 600.0f) * 0.7f +
                            0.5f * std::sin ((float) beat * 0.006f) * std::exp (-(float) beat / 3000.0f);
            b.setSample (0, i, x);
            b.setSample (1, i, x);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, n);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (gk::decodeLoop (file, 0.6f, false));
}
BENCHMARK (BM_DecodeAndAnalyse120s)->Unit (benchmark::kMillisecond)->MinTime (3.0);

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
