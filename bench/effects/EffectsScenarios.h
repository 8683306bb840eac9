#pragma once

// The situations the effects benchmarks measure, shared by the timed benchmark and the fixed-count
// driver that runs under callgrind: 256-sample stereo blocks at 48 kHz and 120 BPM of noise.
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"
#include "engine/effects/reference/ReferenceMangler.h"
#include "engine/effects/reference/ReferenceMasterBus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace gk::bench
{
constexpr double kSr = 48000.0;
constexpr int kBlock = 256;
constexpr int kSourceBlocks = 64;

// A few seconds of noise that the blocks cycle through, so every block sees fresh input.
inline const std::vector<float>& source()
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

struct ManglerSetup
{
    float amount = 0.0f; // every effect (FILTER at rest at 0.5 when this is 0)
    float chaos = 0.0f;
    int only = -1;          // just this effect at `amount`, the rest at rest
    bool locks = false;     // a step's effect lock now and then, as the player writes them
    bool reference = false; // the plain reference instead of the fast stage
};

// A Mangler driven block by block the way the processor drives it.
struct ManglerRun
{
    gk::Mangler mangler;
    gk::ReferenceMangler referenceMangler;
    ManglerSetup setup;
    std::array<float, gk::kNumEffects> amounts{}, levels{};
    std::vector<float> forceData = std::vector<float> ((size_t) gk::kNumEffects * kBlock, -1.0f);
    const float* forces[gk::kNumEffects];
    float L[kBlock], R[kBlock];
    long long done = 0;
    int b = 0;

    explicit ManglerRun (ManglerSetup s)
        : setup (s)
    {
        mangler.prepare (kSr);
        mangler.setSeed (1);
        if (s.reference)
        {
            referenceMangler.prepare (kSr);
            referenceMangler.setSeed (1);
        }
        amounts.fill (s.amount);
        if (s.amount == 0.0f || s.only >= 0)
            amounts[gk::fxFilter] = 0.5f; // the FILTER at rest
        if (s.only >= 0)
        {
            amounts.fill (0.0f);
            amounts[gk::fxFilter] = 0.5f;
            amounts[(size_t) s.only] = s.amount;
        }
        for (int k = 0; k < gk::kNumEffects; ++k)
            forces[k] = forceData.data() + k * kBlock;
    }

    void block()
    {
        const double pps = 120.0 / 60.0 / kSr;
        const float* src = source().data() + 2 * kBlock * b;
        std::memcpy (L, src, sizeof (L));
        std::memcpy (R, src + kBlock, sizeof (R));
        if (setup.locks)
        {
            // Every second bar one step (a 1/16) locks an effect, a different one each time.
            constexpr long long sixteenth = 6000, twoBars = 32 * sixteenth;
            std::fill (forceData.begin(), forceData.end(), -1.0f);
            const long long start = done / twoBars * twoBars + 4 * sixteenth;
            const long long from = std::max (start, done), to = std::min (start + sixteenth, done + kBlock);
            const int effect = (int) ((done / twoBars) % 11);
            const int k = effect < 1 ? 0 : effect + 1; // never the FILTER
            for (long long t = from; t < to; ++t)
                forceData[(size_t) (k * kBlock + (t - done))] = 0.8f;
        }
        if (setup.reference)
            referenceMangler.process (L, R, kBlock, (double) done * pps, pps, amounts.data(), setup.chaos, levels,
                                      forces);
        else
            mangler.process (L, R, kBlock, (double) done * pps, pps, amounts.data(), setup.chaos, levels, forces);
        done += kBlock;
        b = (b + 1) % kSourceBlocks;
    }
};

// The bus fully on, and the bus as a fresh instance of the processor runs it (GLUE's saturation
// at a quarter, everything else off).
const gk::BusKnobs kBusOn{ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f };
const gk::BusKnobs kBusFresh{ 1.0f, 0.1f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f };

struct BusRun
{
    gk::MasterBus bus;
    gk::ReferenceMasterBus referenceBus;
    gk::BusKnobs knobs;
    bool reference;
    float L[kBlock], R[kBlock];
    int b = 0;

    BusRun (const gk::BusKnobs& k, bool plainReference)
        : knobs (k)
        , reference (plainReference)
    {
        bus.prepare (kSr);
        referenceBus.prepare (kSr);
    }

    void block()
    {
        const float* src = source().data() + 2 * kBlock * b;
        std::memcpy (L, src, sizeof (L));
        std::memcpy (R, src + kBlock, sizeof (R));
        if (reference)
            referenceBus.process (L, R, kBlock, knobs);
        else
            bus.process (L, R, kBlock, knobs);
        b = (b + 1) % kSourceBlocks;
    }
};
} // namespace gk::bench
