#include "engine/patterns/Generate.h"
#include "engine/patterns/LaneOps.h"
#include "engine/patterns/StartKits.h"

#include <benchmark/benchmark.h>

namespace
{
// The four start loops, made once: what BYGG BEAT works on in a fresh instance.
struct StartSlots
{
    StartSlots()
    {
        for (int i = 0; i < 4; ++i)
        {
            kits[(size_t) i] = gk::start::make (i, 0.6f, false);
            loops[(size_t) i] = kits[(size_t) i].get();
        }
    }
    std::array<gk::LoopPtr, 4> kits;
    gk::SlotLoops loops{};
    gk::SlotUse use{ true, true, true, true };
};

const StartSlots& startSlots()
{
    static const StartSlots slots;
    return slots;
}

void BM_GenerateStartKits (benchmark::State& state)
{
    const auto& s = startSlots();
    const float galen = (float) state.range (0) / 100.0f, tathet = (float) state.range (1) / 100.0f;
    const bool kors = state.range (2) != 0;
    juce::Random random (1234);
    for (auto _ : state)
        benchmark::DoNotOptimize (gk::generate (s.loops, s.use, random, galen, tathet, kors));
}
BENCHMARK (BM_GenerateStartKits)
    ->Args ({ 35, 50, 0 })   // the default knobs
    ->Args ({ 35, 50, 1 })   // KORS
    ->Args ({ 100, 100, 0 }) // everything on: the most draws
    ->Unit (benchmark::kMicrosecond);

// The lane dice's worst case: the snare at full density is never accepted, so all eight builds run.
void BM_RandomLaneSnareEightBuilds (benchmark::State& state)
{
    const auto& s = startSlots();
    juce::Random random (99);
    for (auto _ : state)
        benchmark::DoNotOptimize (gk::randomLane (s.loops, s.use, random, 1, 0.5f, 1.0f));
}
BENCHMARK (BM_RandomLaneSnareEightBuilds)->Unit (benchmark::kMicrosecond);

void BM_DicePocketStartKits (benchmark::State& state)
{
    const auto& s = startSlots();
    juce::Random random (7);
    gk::Pattern p;
    for (auto _ : state)
    {
        gk::dicePocket (p, s.loops, s.use, random);
        benchmark::DoNotOptimize (p);
    }
}
BENCHMARK (BM_DicePocketStartKits)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
