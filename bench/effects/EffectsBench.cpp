// Cost of the WONKY stage and the master bus per 256-sample block at 48 kHz, 120 BPM.
// "xRealTime" is seconds of audio processed per second of CPU time.
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double kSr = 48000.0;
constexpr int kBlock = 256;
constexpr int kSourceBlocks = 64;

// A few seconds of noise that the blocks cycle through, so every block sees fresh input.
const std::vector<float>& source()
{
    static const std::vector<float> s = []
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> d (-0.7f, 0.7f);
        std::vector<float> v (2 * kBlock * kSourceBlocks);
        for (auto& x : v)
            x = d (rng);
        return v;
    }();
    return s;
}

void setRate (benchmark::State& state)
{
    state.counters["xRealTime"] =
        benchmark::Counter ((double) state.iterations() * kBlock / kSr, benchmark::Counter::kIsRate);
}

template <bool libraryMaths> void manglerBench (benchmark::State& state, float amount, float chaos, int only = -1)
{
    gk::Mangler mangler;
    mangler.prepare (kSr);
    mangler.setSeed (1);
    std::array<float, gk::kNumEffects> amounts;
    amounts.fill (amount);
    if (amount == 0.0f || only >= 0)
        amounts[gk::fxFilter] = 0.5f; // the FILTER at rest
    if (only >= 0)
    {
        amounts.fill (0.0f);
        amounts[gk::fxFilter] = 0.5f;
        amounts[(size_t) only] = amount;
    }
    std::array<float, gk::kNumEffects> levels{};
    std::vector<float> forceData ((size_t) gk::kNumEffects * kBlock, -1.0f);
    const float* forces[gk::kNumEffects];
    for (int k = 0; k < gk::kNumEffects; ++k)
        forces[k] = forceData.data() + k * kBlock;

    float L[kBlock], R[kBlock];
    const double pps = 120.0 / 60.0 / kSr;
    long long done = 0;
    int b = 0;
    for (auto _ : state)
    {
        const float* src = source().data() + 2 * kBlock * b;
        std::memcpy (L, src, sizeof (L));
        std::memcpy (R, src + kBlock, sizeof (R));
        if constexpr (libraryMaths)
            mangler.processWithLibraryMath (L, R, kBlock, done * pps, pps, amounts.data(), chaos, levels, forces);
        else
            mangler.process (L, R, kBlock, done * pps, pps, amounts.data(), chaos, levels, forces);
        benchmark::DoNotOptimize (L);
        done += kBlock;
        b = (b + 1) % kSourceBlocks;
    }
    setRate (state);
}

template <bool libraryMaths> void busBench (benchmark::State& state, const gk::BusKnobs& knobs)
{
    gk::MasterBus bus;
    bus.prepare (kSr);
    float L[kBlock], R[kBlock];
    int b = 0;
    for (auto _ : state)
    {
        const float* src = source().data() + 2 * kBlock * b;
        std::memcpy (L, src, sizeof (L));
        std::memcpy (R, src + kBlock, sizeof (R));
        if constexpr (libraryMaths)
            bus.processWithLibraryMath (L, R, kBlock, knobs);
        else
            bus.process (L, R, kBlock, knobs);
        benchmark::DoNotOptimize (L);
        b = (b + 1) % kSourceBlocks;
    }
    setRate (state);
}

const gk::BusKnobs busOn{ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f };

void ManglerAllZero (benchmark::State& s)
{
    manglerBench<false> (s, 0.0f, 0.0f);
}
void ManglerAllHalfChaosHalf (benchmark::State& s)
{
    manglerBench<false> (s, 0.5f, 0.5f);
}
void ManglerAllHalfChaosHalfLibraryMaths (benchmark::State& s)
{
    manglerBench<true> (s, 0.5f, 0.5f);
}
void ManglerOneEffect (benchmark::State& s) { manglerBench<false> (s, 0.3f, 0.0f, (int) s.range (0)); }
void BusOff (benchmark::State& s)
{
    busBench<false> (s, gk::BusKnobs{});
}
void BusAllOn (benchmark::State& s)
{
    busBench<false> (s, busOn);
}
void BusAllOnLibraryMaths (benchmark::State& s)
{
    busBench<true> (s, busOn);
}
} // namespace

BENCHMARK (ManglerAllZero);
BENCHMARK (ManglerAllHalfChaosHalf);
BENCHMARK (ManglerAllHalfChaosHalfLibraryMaths);
BENCHMARK (ManglerOneEffect)->DenseRange (0, gk::kNumEffects - 1);
BENCHMARK (BusOff);
BENCHMARK (BusAllOn);
BENCHMARK (BusAllOnLibraryMaths);

BENCHMARK_MAIN();
