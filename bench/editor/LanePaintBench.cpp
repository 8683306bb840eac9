// The per-frame cost of the six lane rows, the ring and the weave while the beat plays: what the window's
// 33 ms timer asks of them (ticks, and refreshes when the pattern changed) and the repaint of what they
// marked dirty, in a headless window at the design size. "core_percent_at_30fps" is the share of one core
// that thirty such frames a second take, from the thread's CPU time; the reported time is wall time.
#include "HeadlessWindow.h"
#include "editor/sections/LaneRow.h"
#include "editor/sections/RingView.h"
#include "editor/sections/WeaveView.h"
#include "plugin/GruskProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

namespace
{
// CPU time of the calling thread: on a shared machine, wall time also counts what others ran meanwhile.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

struct Head : juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (128.0);
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        return info;
    }
};

// The lanes' corner of the window, placed as the window places it.
struct Window
{
    explicit Window (GruskProcessor& p)
        : ring (p)
        , weave (p.published())
    {
        root.setSize (1280, 920);
        for (int i = 0; i < gk::kNumLanes; ++i)
        {
            rows.push_back (std::make_unique<LaneRow> (p, i));
            rows.back()->setBounds (26, 316 + 43 * i, 836, 43);
            root.addAndMakeVisible (*rows.back());
        }
        ring.setBounds (1132, 602, 116, 116);
        weave.setBounds (734, 776, 212, 130);
        root.addAndMakeVisible (ring);
        root.addAndMakeVisible (weave);
        rows[2]->setSelectedStep (4);
    }

    juce::Component root;
    std::vector<std::unique_ptr<LaneRow>> rows;
    RingView ring;
    WeaveView weave;
};

void run (benchmark::State& state, bool repaintEverything)
{
    GruskProcessor p;
    // Friction and groove at work, so the weave has drags, ducks and flashes to show.
    for (const char* id : { "troghet", "interlock", "dwell", "turing", "svans", "lim" })
        p.setParameterPlain (id, 0.5f);
    p.setParameterPlain ("jitter", 2.0f);
    Head head;
    p.setPlayHead (&head);
    constexpr int block = 256;
    constexpr double rate = 48000.0;
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);

    Window w (p);
    gkdump::HeadlessWindow window (w.root);
    window.paintPending();
    int lastVersion = -1;
    double cpuSeconds = 0.0;

    for (auto _ : state)
    {
        // 33 ms of audio between two frames.
        for (int b = 0; b < 6; ++b)
        {
            midi.clear();
            p.processBlock (buffer, midi);
            head.ppq += 128.0 / 60.0 / rate * block;
        }

        const double start = juce::Time::getMillisecondCounterHiRes();
        const double cpuStart = threadCpuSeconds();
        if (const int version = p.published().patternVersion.load(); version != lastVersion)
        {
            lastVersion = version;
            for (auto& row : w.rows)
                row->refresh();
            w.ring.setPattern (p.copyLivePattern());
        }
        for (auto& row : w.rows)
            row->tick();
        w.ring.tick();
        w.weave.tick();
        if (repaintEverything)
            w.root.repaint();
        window.paintPending();
        cpuSeconds += threadCpuSeconds() - cpuStart;
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    }
    p.setPlayHead (nullptr);
    // The frame's CPU time, thirty times a second, as a share of one core; and its CPU time in microseconds.
    state.counters["core_percent_at_30fps"] =
        benchmark::Counter (cpuSeconds * 30.0 * 100.0, benchmark::Counter::kAvgIterations);
    state.counters["frame_cpu_us"] = benchmark::Counter (cpuSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

void LanesRingAndWeaveWhilePlaying (benchmark::State& state)
{
    run (state, false);
}
void LanesRingAndWeaveRepaintedWhole (benchmark::State& state)
{
    run (state, true);
}
} // namespace

BENCHMARK (LanesRingAndWeaveWhilePlaying)->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK (LanesRingAndWeaveRepaintedWhole)->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (3.0);

int main (int argc, char** argv)
{
    // Headless: never a display, never the user's own folders.
    ::setenv ("DISPLAY", ":2719", 1);
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("grusk-bench-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
