// Library import throughput, index load and SLUMPA KIT picking.
#include "library/Library.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// Rate of every generated WAV; it also turns seconds into frame counts.
constexpr double kSr = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Generated sounds live in one temp folder for the whole run.
struct Fixture
{
    // getNonexistentChildFile picks a name not yet present in the temp folder, so files left there
    // are never mixed in.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("grusk-libbench", {}, false);
    juce::File oneShots = root.getChildFile ("One Shots");
    juce::File loops = root.getChildFile ("Loops");

    Fixture()
    {
        // The fixed seed gives the same lengths, pitches and noise on every run.
        juce::Random r (1234);
        // 500 one-shots of 0.2..1 s: decaying tones, noise hits and thumps.
        for (int i = 0; i < 500; ++i)
        {
            // Length lies in [0.2, 1.0) s; e.g. a draw of 0.5 gives 0.6 s, or 26460 frames. kind
            // cycles 0, 1, 2, and kind 1 is noise.
            const double seconds = 0.2 + 0.8 * r.nextDouble();
            juce::AudioBuffer<float> b (2, (int) (seconds * kSr));
            const double f = 40.0 + 2000.0 * r.nextDouble();
            const int kind = i % 3;
            for (int n = 0; n < b.getNumSamples(); ++n)
            {
                // The decay rate is 3, 23 or 43 per second for kinds 0, 1, 2; kind 0 at t = 1 s
                // keeps exp(-3), about 0.05.
                const double t = n / kSr, env = std::exp (-t * (3.0 + 20.0 * kind));
                const double v = kind == 1 ? (2.0 * r.nextDouble() - 1.0) : std::sin (kTwoPi * f * t);
                b.setSample (0, n, (float) (0.7 * env * v));
                b.setSample (1, n, (float) (0.7 * env * v));
            }
            write (oneShots.getChildFile ("shot " + juce::String (i) + ".wav"), b);
        }
        // 50 ten-second loops: a thump on every beat and noise on the off-beats at 90..160 BPM.
        for (int i = 0; i < 50; ++i)
        {
            // Loop 0 is at 90 BPM and loop 49 at 158.6.
            const double bpm = 90.0 + i * 1.4;
            juce::AudioBuffer<float> b (2, (int) (10.0 * kSr));
            // Hits are added with addSample, so the buffer must start at zero.
            b.clear();
            const double beat = 60.0 / bpm;
            // Steps every half beat; at 120 BPM the beat is 0.5 s, so there is a hit every 0.25 s.
            for (double at = 0.0; at < 10.0; at += beat / 2.0)
            {
                // at / beat is near a whole number on the beat and near .5 off it; the 0.25 cut
                // tolerates drift from the repeated additions.
                const bool onBeat = std::fmod (at / beat, 1.0) < 0.25;
                const int start = (int) (at * kSr);
                // Each hit lasts 0.15 s (6615 frames) and is cut at the buffer end.
                for (int n = 0; n < (int) (0.15 * kSr) && start + n < b.getNumSamples(); ++n)
                {
                    const double t = n / kSr;
                    const double v = onBeat ? std::sin (kTwoPi * 60.0 * t) * std::exp (-t * 25.0)
                                            : (2.0 * r.nextDouble() - 1.0) * 0.4 * std::exp (-t * 60.0);
                    b.addSample (0, start + n, (float) v);
                    b.addSample (1, start + n, (float) v);
                }
            }
            write (loops.getChildFile ("loop " + juce::String (i) + ".wav"), b);
        }
    }
    // Runs when the static fixture is destroyed at exit, taking the index files written into root
    // with it.
    ~Fixture() { root.deleteRecursively(); }

    static void write (const juce::File& f, const juce::AudioBuffer<float>& b)
    {
        f.getParentDirectory().createDirectory();
        auto stream = std::unique_ptr<juce::FileOutputStream> (f.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (stream.get(), kSr, (unsigned) b.getNumChannels(), 16, {}, 0));
        // The writer now owns the stream, so the unique_ptr lets go of it instead of deleting it.
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
};

// The files are generated once, on first use; each benchmark calls this before its timed loop.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void importAll (benchmark::State& state, const juce::File& folder, int files)
{
    // Deleting the index each iteration makes every import start from an empty library.
    const auto index = fixture().root.getChildFile ("bibliotek.xml");
    for (auto _ : state)
    {
        index.deleteFile();
        gk::Library lib (index);
        lib.importFolder (folder);
        // Polls every 200 µs until busy clears, so the timed iteration covers the import to its
        // end.
        while (lib.busy.load())
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        // A count mismatch marks the run as errored instead of reporting a time for a partial
        // import.
        if ((int) lib.copyEntries().size() != files)
            state.SkipWithError ("not every file was imported");
    }
    // Items per second then reads as files imported per second.
    state.SetItemsProcessed (state.iterations() * files);
}

void BM_ImportOneShots (benchmark::State& state)
{
    importAll (state, fixture().oneShots, 500);
}
BENCHMARK (BM_ImportOneShots)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void BM_ImportTenSecondLoops (benchmark::State& state)
{
    importAll (state, fixture().loops, 50);
}
BENCHMARK (BM_ImportTenSecondLoops)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// Seed 99 makes the list identical for the same n. Paths put 100 sounds in each pack folder, e.g.
// i = 250 is "pack 2/sound 250.wav". About half the entries get 0.0 in the fourth field and the
// rest a whole number from 70 to 179; about one in twenty sets the last field.
std::vector<gk::LibEntry> bigLibrary (int n)
{
    std::vector<gk::LibEntry> entries;
    juce::Random r (99);
    for (int i = 0; i < n; ++i)
        entries.push_back ({ "/home/u/Samples/pack " + juce::String (i / 100) + "/sound " + juce::String (i) + ".wav",
                             "sound " + juce::String (i), r.nextInt (gk::kNumLibCats),
                             r.nextBool() ? 0.0f : (float) (70 + r.nextInt (110)), 1.0f + r.nextFloat() * 10.0f,
                             r.nextInt (20) == 0 });
    return entries;
}

void BM_PickKit (benchmark::State& state)
{
    // The entries are built before timing, so only pickKit is measured.
    const auto entries = bigLibrary ((int) state.range (0));
    juce::Random r (7);
    for (auto _ : state)
        benchmark::DoNotOptimize (gk::pickKit (entries, 120.0f, r));
}
BENCHMARK (BM_PickKit)->Arg (50000)->Unit (benchmark::kMicrosecond);

void BM_LoadIndex (benchmark::State& state)
{
    const auto index = fixture().root.getChildFile ("big.xml");
    // The index file is written once; each iteration then times a Library constructed from it.
    gk::indexDocument (bigLibrary ((int) state.range (0)))->writeTo (index);
    for (auto _ : state)
    {
        gk::Library lib (index);
        benchmark::DoNotOptimize (lib.entries.size());
    }
}
BENCHMARK (BM_LoadIndex)->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
