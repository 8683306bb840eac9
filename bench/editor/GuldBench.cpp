// GULD on screen and on disk: the timeline's overview over a full ten-minute ring at full width, the
// whole timeline's paint, and the WAV export of a ten-minute selection while an audio thread goes on
// writing the ring (its slowest block write is reported).
#include "capture/GuldExport.h"
#include "editor/sections/GuldTimeline.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// One recorder with ten minutes of noise at 48 kHz, shared by every benchmark.
kv::GuldRecorder& fullRing()
{
    static kv::GuldRecorder recorder;
    // A static lambda initialiser fills the ring once, on the first call, however many benchmarks
    // use it.
    static const bool filled = []
    {
        recorder.prepare (kRate);
        recorder.bpm.store (120.0);
        // The fixed seed gives the same noise on every run.
        juce::Random random (7);
        std::vector<float> l (4096), r (4096);
        // Each write adds 4096 frames. Writing past capacity + 12345 leaves the ring wrapped, with
        // its write position away from the start.
        while (recorder.writeCount.load() < recorder.capacity + 12345)
        {
            // One level per 4096-frame chunk, so the overview sees loudness that changes; samples
            // fall in [-level, level].
            const float level = random.nextFloat();
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = level * (random.nextFloat() * 2.0f - 1.0f);
                r[i] = level * (random.nextFloat() * 2.0f - 1.0f);
            }
            recorder.write (l.data(), r.data(), (int) l.size());
        }
        return true;
    }();
    juce::ignoreUnused (filled);
    return recorder;
}

const kv::GuldPalette kPalette{ juce::Colours::black,     juce::Colours::grey,   juce::Colours::orange,
                                juce::Colours::cyan,      juce::Colours::orange, juce::Colours::white,
                                juce::Colours::lightgrey, juce::Colours::cyan };

void BM_TimelineOverviewFullWidth (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto& recorder = fullRing();
    kv::GuldTimeline timeline (recorder, kPalette);
    timeline.setBounds (0, 0, 1256, 112);
    juce::Image image (juce::Image::ARGB, 1256, 112, true, juce::SoftwareImageType());
    // The strip and the write count are taken once, outside the loop, so each iteration paints the
    // same frozen span and only `paintOverview` is timed.
    const auto strip = timeline.stripBounds();
    const auto count = recorder.writeCount.load();
    for (auto _ : state)
    {
        // A fresh Graphics for each iteration, drawing over the same image.
        juce::Graphics g (image);
        timeline.paintOverview (g, strip, count);
        // Keeps the compiler from dropping the image writes as unused.
        benchmark::ClobberMemory();
    }
    state.counters["columns"] = strip.getWidth();
}
BENCHMARK (BM_TimelineOverviewFullWidth)->Unit (benchmark::kMillisecond);

void BM_TimelinePaintWhole (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto& recorder = fullRing();
    kv::GuldTimeline timeline (recorder, kPalette);
    timeline.setBounds (0, 0, 1256, 112);
    juce::Image image (juce::Image::ARGB, 1256, 112, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        timeline.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_TimelinePaintWhole)->Unit (benchmark::kMillisecond);

// Ten minutes to a 24-bit WAV on the temp folder's disk, with an audio thread writing 256-frame blocks
// at real-time pace meanwhile; "worstBlockWriteUs" is its slowest block write during the exports.
void BM_ExportTenMinuteWav (benchmark::State& state)
{
    auto& recorder = fullRing();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("grusk-guldbench", {}, false);
    folder.createDirectory();

    std::atomic<bool> stop{ false };
    std::atomic<int64_t> worstNs{ 0 };
    std::atomic<int64_t> blocksWritten{ 0 };
    std::thread audio (
        [&]
        {
            std::vector<float> x ((size_t) kBlock, 0.1f);
            // 1e6 × 256 / 48000 = 5333.33 µs, cut to 5333 µs when cast to an integer.
            const auto period = std::chrono::microseconds ((int64_t) (1e6 * kBlock / kRate));
            // `next` grows by one period from the thread's start, so `sleep_until` holds the
            // average pace whatever a write took.
            auto next = std::chrono::steady_clock::now();
            while (!stop.load())
            {
                const auto t0 = std::chrono::steady_clock::now();
                recorder.write (x.data(), x.data(), kBlock);
                const auto ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - t0)
                        .count();
                // Only the audio thread writes `worstNs`, so a plain load and store keep the
                // maximum.
                if (ns > worstNs.load())
                    worstNs.store (ns);
                ++blocksWritten;
                next += period;
                std::this_thread::sleep_until (next);
            }
        });

    int64_t frames = 0;
    for (auto _ : state)
    {
        // Exports the span [count − capacity, count), the whole ring as it stood, while the audio
        // thread goes on writing.
        const auto count = recorder.writeCount.load();
        const auto file = folder.getNonexistentChildFile ("ten", ".wav", false);
        if (!kv::writeGuldWav (recorder, count - recorder.capacity, count, file))
            state.SkipWithError ("export failed");
        // With the ten-minute ring, capacity / 48000 gives the "seconds" counter, 600.
        frames = (int64_t) recorder.capacity;
        // Each export file is deleted right away, so the iterations do not fill the disk.
        file.deleteFile();
    }
    // The audio thread is stopped and joined before the folder is removed and its counters are
    // read.
    stop.store (true);
    audio.join();
    folder.deleteRecursively();
    state.counters["seconds"] = (double) frames / kRate;
    state.counters["worstBlockWriteUs"] = (double) worstNs.load() / 1000.0;
    state.counters["blocksWrittenMeanwhile"] = (double) blocksWritten.load();
}
// Three fixed iterations, timed by wall clock, because the time spent waiting on the disk belongs
// to the export.
BENCHMARK (BM_ExportTenMinuteWav)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
