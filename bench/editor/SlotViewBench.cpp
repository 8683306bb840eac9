// A slot view holding a 120-second loop, painted whole: waveform from the overview, name and info line.
#include "SlotBenchSupport.h"
#include "editor/sections/SlotView.h"

#include <benchmark/benchmark.h>

namespace
{
struct Setup
{
    slotbench::Gui gui;
    GruskProcessor proc;
    SlotView view{ proc, 0 };
    juce::Image image{ juce::Image::ARGB, 300, 136, true, juce::SoftwareImageType() };

    Setup()
    {
        proc.install (0, slotbench::longLoop (7));
        view.setBounds (0, 0, 300, 136);
    }
};

void BM_SlotViewPaint (benchmark::State& state)
{
    static Setup s;
    for (auto _ : state)
    {
        juce::Graphics g (s.image);
        s.view.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = s.proc.getSlot (0).loop->numSamples();
}
BENCHMARK (BM_SlotViewPaint)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
