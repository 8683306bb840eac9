// Cost of the WONKY stage and the master bus per 256-sample block at 48 kHz, 120 BPM; the rows
// ending in "Reference" run the plain references the fast ones are checked against.
// "xRealTime" is seconds of audio processed per second of CPU time.
#include "bench/effects/EffectsScenarios.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace gk::bench;

void setRate (benchmark::State& state)
{
    state.counters["xRealTime"] =
        benchmark::Counter ((double) state.iterations() * kBlock / kSr, benchmark::Counter::kIsRate);
}

void manglerBench (benchmark::State& state, ManglerSetup setup)
{
    ManglerRun run (setup);
    for (auto _ : state)
    {
        run.block();
        benchmark::DoNotOptimize (run.L);
    }
    setRate (state);
}

void busBench (benchmark::State& state, const gk::BusKnobs& knobs, bool reference = false)
{
    BusRun run (knobs, reference);
    for (auto _ : state)
    {
        run.block();
        benchmark::DoNotOptimize (run.L);
    }
    setRate (state);
}

void ManglerAllZero (benchmark::State& s)
{
    manglerBench (s, {});
}
void ManglerAllHalfChaosHalf (benchmark::State& s)
{
    manglerBench (s, { 0.5f, 0.5f });
}
void ManglerAllHalfChaosHalfReference (benchmark::State& s)
{
    manglerBench (s, { 0.5f, 0.5f, -1, false, true });
}
// As in a fresh instance of the processor: everything at rest but a step's effect lock now and then.
void ManglerAtRestWithLocks (benchmark::State& s)
{
    manglerBench (s, { 0.0f, 0.0f, -1, true });
}
void ManglerOneEffect (benchmark::State& s)
{
    manglerBench (s, { 0.3f, 0.0f, (int) s.range (0) });
}
void BusOff (benchmark::State& s)
{
    busBench (s, gk::BusKnobs{});
}
void BusAllOn (benchmark::State& s)
{
    busBench (s, kBusOn);
}
void BusAllOnReference (benchmark::State& s)
{
    busBench (s, kBusOn, true);
}
// As in a fresh instance of the processor: GLUE's saturation at a quarter, the rest off.
void BusFresh (benchmark::State& s)
{
    busBench (s, kBusFresh);
}
} // namespace

BENCHMARK (ManglerAllZero);
BENCHMARK (ManglerAllHalfChaosHalf);
BENCHMARK (ManglerAllHalfChaosHalfReference);
BENCHMARK (ManglerAtRestWithLocks);
BENCHMARK (ManglerOneEffect)->DenseRange (0, gk::kNumEffects - 1);
BENCHMARK (BusOff);
BENCHMARK (BusAllOn);
BENCHMARK (BusAllOnReference);
BENCHMARK (BusFresh);

BENCHMARK_MAIN();
