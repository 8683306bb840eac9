// The sound map over four 120-second loops: rebuilding the dots and painting them.
#include "SlotBenchSupport.h"
#include "editor/overlays/SoundMap.h"

#include <benchmark/benchmark.h>

namespace
{
// Built once through `setup()` and shared by both benchmarks.
struct Setup
{
    slotbench::Gui gui;
    GruskProcessor proc;
    SoundMap map{ proc };
    juce::Image image{ juce::Image::ARGB, 864, 300, true, juce::SoftwareImageType() };
    int dots = 0;

    Setup()
    {
        // Slots 0 to 3 get loops with seeds 1 to 4.
        for (int s = 0; s < 4; ++s)
            proc.install (s, slotbench::longLoop (s + 1));
        map.setBounds (0, 0, 864, 300);
        map.setTitle ("KICK steg 1");
        map.rebuild();
        // The dot count after the first rebuild, which both benchmarks report.
        dots = (int) map.getDots().size();
        // A hovered and a picked dot, as while the user works on it.
        map.setPicked (0, 3);
        // A synthetic mouse move to dot 10's position gives a hovered dot. It needs at least
        // eleven dots.
        map.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                         map.positionOf (map.getDots()[10]), {}, 1.0f, 0, 0, 0, 0, &map, &map,
                                         juce::Time(), {}, juce::Time(), 1, false));
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_SoundMapPaint (benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state)
    {
        juce::Graphics g (s.image);
        s.map.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    state.counters["dots"] = s.dots;
}
BENCHMARK (BM_SoundMapPaint)->Unit (benchmark::kMillisecond);

void BM_SoundMapRebuild (benchmark::State& state)
{
    auto& s = setup();
    // Each rebuild works on the same four installed loops.
    for (auto _ : state)
        s.map.rebuild();
    state.counters["dots"] = s.dots;
}
BENCHMARK (BM_SoundMapRebuild)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
