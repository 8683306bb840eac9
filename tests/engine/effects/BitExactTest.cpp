// Fingerprints of long, varied renders of the WONKY stage and the master bus, through the fast
// maths and through the library's. Work that is meant to make the effects faster must leave every
// one of them unchanged: a hash over the bits of every output sample (and of the levels and meters
// after every block) catches a change in a single bit anywhere, where the stored picks of
// GoldenTest only see a sample here and there.
//
// The hashes were made on Debian 12 x86-64 (g++ 12, baseline SSE2, no fused multiply-add). After
// an intended change of the sound, run with GRUSK_PRINT_HASHES=1 to print fresh tables to paste in.
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// FNV-1a, 64 bits, over the bit patterns of floats.
struct Fnv
{
    uint64_t h = 14695981039346656037ull;

    void add (uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void add (float x)
    {
        uint32_t v;
        std::memcpy (&v, &x, sizeof (v));
        add (v);
    }
    void add (const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            add (x[i]);
    }
};

// A generator of our own, so every platform renders the same input and the same programme.
struct Lcg
{
    uint32_t s;
    explicit Lcg (uint32_t seed)
        : s (seed * 2654435761u + 12345u)
    {
    }
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s;
    }
    float unit() { return (float) (next() >> 8) / 16777216.0f; } // 0 .. 1
    float bipolar() { return 2.0f * unit() - 1.0f; }
    int below (int m) { return (int) ((uint64_t) next() * (uint64_t) m >> 32); }
    bool chance (float p) { return unit() < p; }
};

// Programme input: noise and two sines under a slowly changing level, drum-like hits, and
// optionally stretches of silence and samples no audio should hold.
struct Input
{
    bool silences = false;
    bool badSamples = false;
    Lcg rng;
    double ph1 = 0.0, ph2 = 0.0;
    float level = 0.5f;
    long long sample = 0;
    long long silentUntil = -1;

    Input (uint32_t seed, bool withSilences, bool withBad)
        : silences (withSilences)
        , badSamples (withBad)
        , rng (seed)
    {
    }

    void fill (float* L, float* R, int n, double sr)
    {
        for (int i = 0; i < n; ++i, ++sample)
        {
            if (sample % 4096 == 0)
            {
                level = 0.05f + 0.9f * rng.unit();
                if (silences && rng.chance (0.08f))
                    silentUntil = sample + (long long) (sr * (0.5 + 6.0 * rng.unit()));
            }
            float l = 0.0f, r = 0.0f;
            if (sample >= silentUntil)
            {
                ph1 += 110.0 / sr;
                ph2 += 1733.0 / sr;
                ph1 -= std::floor (ph1);
                ph2 -= std::floor (ph2);
                const float s1 = (float) std::sin (6.283185307179586 * ph1);
                const float s2 = (float) std::sin (6.283185307179586 * ph2);
                const float hit = (sample % 11025) < 300 ? 1.0f - (float) (sample % 11025) / 300.0f : 0.0f;
                l = level * (0.4f * rng.bipolar() + 0.3f * s1 + 0.2f * s2) + 0.8f * hit;
                r = level * (0.4f * rng.bipolar() + 0.2f * s1 + 0.3f * s2) - 0.7f * hit;
            }
            if (badSamples && rng.chance (0.0005f))
            {
                const float wild[]{ std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    3.0e9f,
                                    -7.0e6f,
                                    1.0e-40f,
                                    -3.0e-41f };
                (rng.chance (0.5f) ? l : r) = wild[rng.below (7)];
            }
            L[i] = l;
            R[i] = r;
        }
    }
};

// How the blocks come: a steady size, or anything from 1 to 4096.
int nextBlock (Lcg& rng, int mode)
{
    switch (mode)
    {
    case 0:
        return 256;
    case 1:
        return 1 + rng.below (rng.chance (0.3f) ? 16 : 4096);
    case 2:
        return 64 + rng.below (3) * 448; // 64, 512 or 960
    default:
        return 4096;
    }
}

//==============================================================================
// The WONKY stage.

enum ForceMode
{
    noForces,    // a null pointer
    idleForces,  // twelve channels holding -1, as the player leaves them
    buttons,     // long holds switching on and off mid-block, some channels missing
    stepLocks,   // short stretches on many channels
    sparseLocks, // now and then one step of one effect, long rests between
    filterDark   // the MÖRKER button: FILTER forced to 0.08 now and then
};

struct ManglerCase
{
    std::string name;
    double sr = 48000.0;
    bool stereo = true;
    int blocks = 0; // nextBlock() mode
    bool jumps = false, tempoChanges = false, knobsMove = false, reprepare = false;
    bool badCalls = false; // now and then a position or tempo no host sends, an empty or a null block
    std::array<float, gk::kNumEffects> amounts{};
    bool nullAmounts = false;
    float chaos = 0.0f;
    ForceMode forces = noForces;
    bool silences = false, badSamples = false;
    double seconds = 2.0;
    double startPpq = 0.0, bpm = 120.0;
};

std::array<float, gk::kNumEffects> rest()
{
    std::array<float, gk::kNumEffects> a{};
    a[gk::fxFilter] = 0.5f;
    return a;
}

std::vector<ManglerCase> manglerCases()
{
    std::vector<ManglerCase> cases;
    // Every effect alone, at amounts around its thresholds and beyond.
    for (int k = 0; k < gk::kNumEffects; ++k)
        for (const float amount : { 0.015f, 0.3f, 0.5f, 0.8f, 1.0f })
        {
            ManglerCase c;
            c.name = std::string (gk::fxId (k)) + "@" + std::to_string ((int) std::lround (amount * 1000.0f));
            c.amounts = rest();
            c.amounts[(size_t) k] = amount;
            c.blocks = k % 3 == 0 ? 1 : 0;
            c.stereo = (k + (int) (amount * 10.0f)) % 4 != 0;
            c.startPpq = 0.3 * k;
            c.seconds = 1.5;
            cases.push_back (c);
        }
    for (const float amount : { 0.0f, 0.25f, 0.49f, 0.51f, 0.75f })
    {
        ManglerCase c;
        c.name = "filter-only@" + std::to_string ((int) std::lround (amount * 1000.0f));
        c.amounts = rest();
        c.amounts[gk::fxFilter] = amount;
        c.blocks = 1;
        cases.push_back (c);
    }

    auto half = [] (ManglerCase c)
    {
        c.amounts.fill (0.5f);
        c.chaos = 0.5f;
        return c;
    };
    {
        ManglerCase c = half ({});
        c.name = "all-half-chaos-half";
        c.seconds = 4.0;
        c.startPpq = 0.3;
        cases.push_back (c);
        c.name = "all-half-chaos-half-mono";
        c.stereo = false;
        cases.push_back (c);
        c.name = "all-half-chaos-half-ragged";
        c.stereo = true;
        c.blocks = 1;
        cases.push_back (c);
        c.name = "all-half-chaos-half-jumps-tempo";
        c.jumps = c.tempoChanges = true;
        cases.push_back (c);
        c.name = "all-half-chaos-half-buttons";
        c.blocks = 2;
        c.jumps = c.tempoChanges = false;
        c.forces = buttons;
        cases.push_back (c);
        c.name = "all-half-chaos-half-locks-mono";
        c.stereo = false;
        c.blocks = 1;
        c.forces = stepLocks;
        cases.push_back (c);
    }
    for (const float amount : { 0.2f, 0.7f, 1.0f })
    {
        ManglerCase c;
        c.name = "all-at-" + std::to_string ((int) std::lround (amount * 1000.0f));
        c.amounts.fill (amount);
        c.blocks = 1;
        c.forces = idleForces;
        cases.push_back (c);
    }
    for (const float chaos : { 0.3f, 1.0f })
    {
        ManglerCase c;
        c.name = "rest-chaos-" + std::to_string ((int) std::lround (chaos * 1000.0f));
        c.amounts = rest();
        c.chaos = chaos;
        c.blocks = 1;
        c.seconds = 4.0;
        cases.push_back (c);
    }
    {
        ManglerCase c;
        c.name = "rest-idle-forces";
        c.amounts = rest();
        c.forces = idleForces;
        cases.push_back (c);
        c.name = "rest-null-amounts-mono";
        c.nullAmounts = true;
        c.forces = noForces;
        c.stereo = false;
        cases.push_back (c);
        c.name = "rest-buttons";
        c.nullAmounts = false;
        c.stereo = true;
        c.forces = buttons;
        c.blocks = 1;
        c.seconds = 6.0;
        cases.push_back (c);
        c.name = "rest-step-locks";
        c.forces = stepLocks;
        c.blocks = 0;
        cases.push_back (c);
        c.name = "rest-step-locks-ragged-jumps";
        c.blocks = 1;
        c.jumps = c.tempoChanges = true;
        cases.push_back (c);
        c.name = "rest-dark-button";
        c.forces = filterDark;
        c.jumps = c.tempoChanges = false;
        cases.push_back (c);
        // Long silences let DUBB's echoes die away completely and wake again.
        c.name = "rest-silences";
        c.forces = idleForces;
        c.silences = true;
        c.seconds = 30.0;
        c.blocks = 3;
        cases.push_back (c);
        c.name = "dubb-silences";
        c.amounts[gk::fxDubb] = 0.6f;
        c.knobsMove = true;
        c.blocks = 2;
        c.seconds = 20.0;
        cases.push_back (c);
    }
    {
        ManglerCase c = half ({});
        c.name = "moving-knobs-ragged-locks";
        c.knobsMove = true;
        c.blocks = 1;
        c.forces = stepLocks;
        c.seconds = 6.0;
        cases.push_back (c);
        c.name = "moving-knobs-jumps-tempo-mono";
        c.stereo = false;
        c.jumps = c.tempoChanges = true;
        c.forces = buttons;
        cases.push_back (c);
        c.name = "bad-samples-reprepare";
        c.stereo = true;
        c.knobsMove = false;
        c.jumps = c.tempoChanges = false;
        c.badSamples = true;
        c.reprepare = true;
        c.badCalls = true;
        c.forces = noForces;
        c.seconds = 3.0;
        cases.push_back (c);
    }
    for (const double sr : { 44100.0, 96000.0, 22050.0 })
    {
        ManglerCase c = half ({});
        c.name = "all-half-sr-" + std::to_string ((int) sr);
        c.sr = sr;
        c.blocks = 1;
        c.forces = stepLocks;
        c.bpm = sr > 50000.0 ? 174.0 : 93.0;
        cases.push_back (c);
    }
    {
        // Tempi at both ends of what process() takes, and a position before the song starts.
        ManglerCase c = half ({});
        c.name = "slow-tempo-negative-start";
        c.bpm = 30.0;
        c.startPpq = -3.7;
        c.blocks = 1;
        cases.push_back (c);
        c.name = "fast-tempo";
        c.bpm = 400.0;
        c.startPpq = 1.0e5 + 0.25;
        cases.push_back (c);
    }
    {
        // Long rests between single locks: every tail runs out to the end.
        ManglerCase c;
        c.name = "rest-sparse-locks";
        c.amounts = rest();
        c.forces = sparseLocks;
        c.seconds = 40.0;
        cases.push_back (c);
    }
    for (const double bpm : { 9000.0, 30000.0 })
    {
        // Echoes that land inside a block.
        ManglerCase c = half ({});
        c.name = "very-fast-tempo-" + std::to_string ((int) bpm);
        c.bpm = bpm;
        c.blocks = 1;
        c.forces = stepLocks;
        c.seconds = 1.0;
        cases.push_back (c);
    }
    for (const float amount : { 0.2f, 0.8f })
    {
        // FILTER held away from its middle after DUBB's ring has gone quiet.
        ManglerCase c;
        c.name = "filter-long-" + std::to_string ((int) std::lround (amount * 1000.0f));
        c.amounts = rest();
        c.amounts[gk::fxFilter] = amount;
        c.blocks = amount < 0.5f ? 0 : 1;
        c.seconds = 5.0;
        cases.push_back (c);
    }
    {
        ManglerCase c;
        c.name = "very-fast-tempo-sparse-locks";
        c.amounts = rest();
        c.bpm = 30000.0;
        c.forces = sparseLocks;
        c.blocks = 2;
        c.seconds = 12.0;
        cases.push_back (c);
    }
    return cases;
}

// Fills the twelve force channels for the next n samples; the channels keep their state (held,
// value, samples left) from block to block.
struct ForceProgramme
{
    ForceMode mode;
    Lcg rng;
    std::vector<float> data;
    std::array<const float*, gk::kNumEffects> ptrs{};
    std::array<float, gk::kNumEffects> value{};
    std::array<int, gk::kNumEffects> left{};

    ForceProgramme (ForceMode m, uint32_t seed)
        : mode (m)
        , rng (seed)
        , data ((size_t) gk::kNumEffects * 4096, -1.0f)
    {
        value.fill (-1.0f);
    }

    const float* const* fill (int n)
    {
        if (mode == noForces)
            return nullptr;
        for (int k = 0; k < gk::kNumEffects; ++k)
        {
            float* ch = data.data() + (size_t) k * 4096;
            ptrs[(size_t) k] = ch;
            if (mode == buttons && k % 5 == 4)
                ptrs[(size_t) k] = nullptr; // a channel nobody hands over
            for (int i = 0; i < n; ++i)
            {
                if (left[(size_t) k]-- <= 0)
                {
                    const bool on = value[(size_t) k] < 0.0f;
                    switch (mode)
                    {
                    case buttons:
                    {
                        const float values[]{ 0.0f, 0.35f, 0.7f, 1.0f, 1.6f };
                        value[(size_t) k] = on && rng.chance (0.5f) ? values[rng.below (5)] : -1.0f;
                        left[(size_t) k] = 2000 + rng.below (40000);
                        break;
                    }
                    case stepLocks:
                        value[(size_t) k] = on && rng.chance (0.3f) ? 0.2f + 0.8f * rng.unit() : -1.0f;
                        left[(size_t) k] = 200 + rng.below (6000);
                        break;
                    case sparseLocks:
                        value[(size_t) k] = on && rng.chance (0.08f) ? 0.3f + 0.7f * rng.unit() : -1.0f;
                        left[(size_t) k] = on ? 6000 + rng.below (60000) : 1000 + rng.below (3000);
                        break;
                    case filterDark:
                        value[(size_t) k] = k == gk::fxFilter && on && rng.chance (0.5f) ? 0.08f : -1.0f;
                        left[(size_t) k] = 5000 + rng.below (30000);
                        break;
                    default:
                        value[(size_t) k] = -1.0f;
                        left[(size_t) k] = 1 << 30;
                        break;
                    }
                }
                ch[i] = value[(size_t) k];
            }
        }
        return ptrs.data();
    }
};

template <bool library> uint64_t renderMangler (const ManglerCase& c)
{
    gk::Mangler m;
    m.prepare (c.sr);
    m.setSeed (77);
    Input input (1234, c.silences, c.badSamples);
    ForceProgramme forces (c.forces, 99);
    Lcg rng (4321);
    Fnv hash;
    std::vector<float> L (4096), R (4096);
    std::array<float, gk::kNumEffects> amounts = c.amounts, levels{};
    double ppq = c.startPpq, pps = c.bpm / 60.0 / c.sr;
    const auto total = (long long) (c.seconds * c.sr);
    bool reprepared = false;
    for (long long done = 0; done < total;)
    {
        const int n = (int) std::min<long long> (nextBlock (rng, c.blocks), total - done);
        input.fill (L.data(), R.data(), n, c.sr);
        if (c.knobsMove && rng.chance (0.2f))
            for (auto& a : amounts)
                a = rng.chance (0.4f) ? 0.0f : rng.unit();
        if (c.tempoChanges && rng.chance (0.15f))
            pps = (40.0 + 260.0 * rng.unit()) / 60.0 / c.sr;
        if (c.jumps && rng.chance (0.1f))
        {
            const double to[]{ 0.0, -1.5, 3.999999, 4.0 - 0.5 * pps, 1000.125, ppq + 0.37, ppq - 2.0, ppq + pps * 0.5 };
            ppq = to[rng.below (8)];
        }
        if (c.reprepare && !reprepared && done > total / 2)
        {
            reprepared = true;
            m.prepare (c.sr);
        }
        const float* const* f = forces.fill (n);
        double callPpq = ppq, callPps = pps;
        float* callL = L.data();
        int callN = n;
        if (c.badCalls && rng.chance (0.25f))
        {
            switch (rng.below (5))
            {
            case 0:
                callPpq = std::numeric_limits<double>::quiet_NaN();
                break;
            case 1:
                callPps = 0.0;
                break;
            case 2:
                callPps = -1.0;
                break;
            case 3:
                callN = 0;
                break;
            default:
                callL = nullptr;
                break;
            }
        }
        if constexpr (library)
            m.processWithLibraryMath (callL, c.stereo ? R.data() : nullptr, callN, callPpq, callPps,
                                      c.nullAmounts ? nullptr : amounts.data(), c.chaos, levels, f);
        else
            m.process (callL, c.stereo ? R.data() : nullptr, callN, callPpq, callPps,
                       c.nullAmounts ? nullptr : amounts.data(), c.chaos, levels, f);
        hash.add (L.data(), n);
        if (c.stereo)
            hash.add (R.data(), n);
        hash.add (levels.data(), gk::kNumEffects);
        hash.add (m.pitchRatio());
        hash.add (m.repeatDelay());
        hash.add (m.grainLength());
        hash.add (m.grainRate());
        hash.add (m.freezeLength());
        hash.add ((uint32_t) (m.grainActive() + 2 * m.freezeActive()));
        ppq += n * pps;
        done += n;
    }
    return hash.h;
}

//==============================================================================
// The master bus.

struct BusCase
{
    std::string name;
    gk::BusKnobs knobs;
    double sr = 48000.0;
    bool stereo = true;
    int blocks = 0;
    bool knobsMove = false, silences = false, badSamples = false;
    float gain = 1.0f; // input level, above 1 for the clipper
    double seconds = 2.0;
};

std::vector<BusCase> busCases()
{
    std::vector<BusCase> cases;
    auto add = [&cases] (const char* name, gk::BusKnobs k, int blocks = 0, bool stereo = true)
    {
        BusCase c;
        c.name = name;
        c.knobs = k;
        c.blocks = blocks;
        c.stereo = stereo;
        cases.push_back (c);
        return &cases.back();
    };
    add ("off", {});
    add ("off-mono-ragged", {}, 1, false);
    add ("lowpass", { 0.3f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1);
    add ("bandpass", { 0.5f, 0.6f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f });
    add ("highpass-mono", { 0.6f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 0, false);
    add ("shape-between", { 0.45f, 0.4f, 0.27f, 0.0f, 0.0f, 0.0f, 0.0f }, 1);
    add ("shape-between-high", { 0.45f, 0.4f, 0.81f, 0.0f, 0.0f, 0.0f, 0.0f });
    add ("env-opens", { 0.2f, 0.7f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f }, 1);
    add ("env-closes", { 1.0f, 0.5f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f });
    add ("self-oscillating", { 0.5f, 1.0f, 0.5f, 0.3f, 0.0f, 0.0f, 0.0f }, 1)->gain = 3.0f;
    add ("gtejp-quarter", { 1.0f, 0.1f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f });
    add ("gtejp-quarter-ragged", { 1.0f, 0.1f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f }, 1);
    add ("gtejp-full-mono", { 1.0f, 0.1f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }, 0, false);
    add ("lim-light", { 1.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f });
    add ("lim-full-loud", { 1.0f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f }, 1)->gain = 4.0f;
    add ("band-half", { 1.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f });
    add ("band-full-ragged", { 1.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f }, 1);
    add ("all-on", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f });
    add ("all-on-mono-ragged", { 0.5f, 0.7f, 0.3f, 0.5f, 0.5f, 1.0f, 1.0f }, 1, false);
    add ("all-on-loud", { 0.4f, 0.8f, 0.6f, -0.5f, 0.7f, 0.8f, 0.6f }, 2)->gain = 5.0f;
    add ("moving-knobs", {}, 1)->knobsMove = true;
    add ("moving-knobs-mono", {}, 2, false)->knobsMove = true;
    {
        BusCase* c = add ("silences-and-bad-samples", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1);
        c->silences = c->badSamples = true;
        c->seconds = 12.0;
    }
    add ("bad-knobs", { std::numeric_limits<float>::quiet_NaN(), 5.0f, -2.0f, 9.0f,
                        std::numeric_limits<float>::quiet_NaN(), 3.0f, -1.0f });
    add ("all-on-44k", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1)->sr = 44100.0;
    add ("all-on-96k", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1)->sr = 96000.0;
    return cases;
}

template <bool library> uint64_t renderBus (const BusCase& c)
{
    gk::MasterBus bus;
    bus.prepare (c.sr);
    Input input (5678, c.silences, c.badSamples);
    Lcg rng (8765);
    Fnv hash;
    std::vector<float> L (4096), R (4096);
    gk::BusKnobs k = c.knobs;
    const auto total = (long long) (c.seconds * c.sr);
    for (long long done = 0; done < total;)
    {
        const int n = (int) std::min<long long> (nextBlock (rng, c.blocks), total - done);
        input.fill (L.data(), R.data(), n, c.sr);
        for (int i = 0; i < n; ++i)
        {
            L[(size_t) i] *= c.gain;
            R[(size_t) i] *= c.gain;
        }
        if (c.knobsMove && rng.chance (0.2f))
        {
            // Each stage now and then fully off, else anywhere in its range.
            k.gfilter = rng.chance (0.3f) ? 1.0f : rng.unit();
            k.greso = rng.unit();
            k.gform = rng.chance (0.3f) ? 0.0f : rng.unit();
            k.genv = rng.chance (0.3f) ? 0.0f : rng.bipolar();
            k.gtejp = rng.chance (0.3f) ? 0.0f : rng.unit();
            k.lim = rng.chance (0.3f) ? 0.0f : rng.unit();
            k.band = rng.chance (0.3f) ? 0.0f : rng.unit();
        }
        if constexpr (library)
            bus.processWithLibraryMath (L.data(), c.stereo ? R.data() : nullptr, n, k);
        else
            bus.process (L.data(), c.stereo ? R.data() : nullptr, n, k);
        hash.add (L.data(), n);
        if (c.stereo)
            hash.add (R.data(), n);
        hash.add (bus.envelope());
        hash.add (bus.gainReduction());
        hash.add (bus.bandMemory (0));
        hash.add (bus.bandMemory (1));
        done += n;
    }
    return hash.h;
}

//==============================================================================

struct Stored
{
    const char* name;
    uint64_t fast, library;
};

bool printing()
{
    return std::getenv ("GRUSK_PRINT_HASHES") != nullptr;
}

template <class Case>
void check (const char* table, const std::vector<Case>& cases, const std::vector<Stored>& stored,
            uint64_t (*fast) (const Case&), uint64_t (*library) (const Case&))
{
    if (printing())
    {
        std::printf ("const std::vector<Stored> %s {\n", table);
        for (const auto& c : cases)
            std::printf ("    { \"%s\", 0x%016llxull, 0x%016llxull },\n", c.name.c_str(), (unsigned long long) fast (c),
                         (unsigned long long) library (c));
        std::printf ("};\n");
        return;
    }
    ASSERT_EQ (cases.size(), stored.size()) << table;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ASSERT_EQ (cases[i].name, stored[i].name) << table;
        EXPECT_EQ (fast (cases[i]), stored[i].fast) << cases[i].name << ", fast maths";
        EXPECT_EQ (library (cases[i]), stored[i].library) << cases[i].name << ", library maths";
    }
}

// clang-format off
const std::vector<Stored> kManglerHashes {
    { "gate@15", 0x4dbfa5b59a6c4187ull, 0x4dbfa5b59a6c4187ull },
    { "gate@300", 0xfe96188e8214a4ffull, 0xfe96188e8214a4ffull },
    { "gate@500", 0x022a2f508f2a8cdbull, 0x022a2f508f2a8cdbull },
    { "gate@800", 0x6e1804fbc71a69c1ull, 0x6e1804fbc71a69c1ull },
    { "gate@1000", 0x3f051cf5d49a0e2cull, 0x3f051cf5d49a0e2cull },
    { "filter@15", 0xde4e699a6358473cull, 0xde4e699a6358473cull },
    { "filter@300", 0x79747b0c43bb596bull, 0x79747b0c43bb596bull },
    { "filter@500", 0x6ff514e4070b74ccull, 0x6ff514e4070b74ccull },
    { "filter@800", 0x6a31c496d0bf6574ull, 0x6a31c496d0bf6574ull },
    { "filter@1000", 0xe3f7e01258cea2e3ull, 0xe3f7e01258cea2e3ull },
    { "kross@15", 0x89082411f152b3bdull, 0x89082411f152b3bdull },
    { "kross@300", 0x9a5902b6efd9c119ull, 0x9a5902b6efd9c119ull },
    { "kross@500", 0xf1a071a346632669ull, 0xf1a071a346632669ull },
    { "kross@800", 0x97fe095324717f00ull, 0x97fe095324717f00ull },
    { "kross@1000", 0x63db14e2d11e02d2ull, 0x63db14e2d11e02d2ull },
    { "hacka@15", 0xe293686c50559162ull, 0xe293686c50559162ull },
    { "hacka@300", 0xc84079991c304722ull, 0xc84079991c304722ull },
    { "hacka@500", 0xf10a37c15378f663ull, 0xf10a37c15378f663ull },
    { "hacka@800", 0x3f54aaf859a0c916ull, 0x3f54aaf859a0c916ull },
    { "hacka@1000", 0x05044f7c4cc18897ull, 0x05044f7c4cc18897ull },
    { "glitch@15", 0x1bb97158194aa3cfull, 0x1bb97158194aa3cfull },
    { "glitch@300", 0xa20ab96a09749063ull, 0xa20ab96a09749063ull },
    { "glitch@500", 0x096fa44d1a7c988aull, 0x096fa44d1a7c988aull },
    { "glitch@800", 0xf51ad99c5ce80257ull, 0xf51ad99c5ce80257ull },
    { "glitch@1000", 0xea04092b335b498aull, 0xea04092b335b498aull },
    { "tonhojd@15", 0x0a680793ba3f12efull, 0x0a680793ba3f12efull },
    { "tonhojd@300", 0x95fe15181e4f67aaull, 0xffc02bd4d0de76f8ull },
    { "tonhojd@500", 0xaaf4789b619bd3c0ull, 0x04d29dbbcb784307ull },
    { "tonhojd@800", 0x64dbc925ab862842ull, 0x2537f8be173a4ec3ull },
    { "tonhojd@1000", 0xc4a96da43e74a2c7ull, 0x4b81aebdf47a79deull },
    { "frys@15", 0xc81efc001c03f7a6ull, 0xc81efc001c03f7a6ull },
    { "frys@300", 0xa77efe79416e4c6aull, 0xa77efe79416e4c6aull },
    { "frys@500", 0xe8605cbdaba401b7ull, 0xe8605cbdaba401b7ull },
    { "frys@800", 0xa83cde5fc0e07070ull, 0xa83cde5fc0e07070ull },
    { "frys@1000", 0x18fc3dee50a416d4ull, 0x18fc3dee50a416d4ull },
    { "stamma@15", 0xd329bbbb4351b50eull, 0xd329bbbb4351b50eull },
    { "stamma@300", 0x3aabc61b64e19616ull, 0x3aabc61b64e19616ull },
    { "stamma@500", 0x4212a57ea67c55bbull, 0x4212a57ea67c55bbull },
    { "stamma@800", 0x6d839d23c3a834e9ull, 0x6d839d23c3a834e9ull },
    { "stamma@1000", 0x077b247026208cb4ull, 0x077b247026208cb4ull },
    { "baklanges@15", 0x732c1f6d20650929ull, 0x732c1f6d20650929ull },
    { "baklanges@300", 0xccaff77e382d2759ull, 0xccaff77e382d2759ull },
    { "baklanges@500", 0x01843c327ee2c8daull, 0x01843c327ee2c8daull },
    { "baklanges@800", 0x46e319d9d7b241cfull, 0x46e319d9d7b241cfull },
    { "baklanges@1000", 0xf38e091a7cc67920ull, 0xf38e091a7cc67920ull },
    { "tejp@15", 0x54466a1e0723e8dbull, 0x54466a1e0723e8dbull },
    { "tejp@300", 0x0227eb8ea574c6c1ull, 0x0227eb8ea574c6c1ull },
    { "tejp@500", 0xa1cf2681c9efa534ull, 0xa1cf2681c9efa534ull },
    { "tejp@800", 0x1f4e7a04a6f151faull, 0x1f4e7a04a6f151faull },
    { "tejp@1000", 0xb926a8002fc78bf7ull, 0xb926a8002fc78bf7ull },
    { "scratch@15", 0x5cb3069ce9193fa3ull, 0x5cb3069ce9193fa3ull },
    { "scratch@300", 0x6c9657ff4462aef1ull, 0x6c9657ff4462aef1ull },
    { "scratch@500", 0x9b42940773d18426ull, 0x9b42940773d18426ull },
    { "scratch@800", 0x9bda9a402d004fdcull, 0x9bda9a402d004fdcull },
    { "scratch@1000", 0x4f962389c3ccf1afull, 0x4f962389c3ccf1afull },
    { "dubb@15", 0x2f40a592277d241bull, 0xebc9b5c9636be594ull },
    { "dubb@300", 0x93443024151dec70ull, 0x189582adae3ba42dull },
    { "dubb@500", 0x6bee826fba770df4ull, 0x7b441b8065e02f6full },
    { "dubb@800", 0x5738f864576b451dull, 0x7ea8e953aab67972ull },
    { "dubb@1000", 0x3fa7ccc1f2ec67ddull, 0x82f4c1b8224ec655ull },
    { "filter-only@0", 0x5337d658b523e6a5ull, 0x5337d658b523e6a5ull },
    { "filter-only@250", 0x26637033287c0684ull, 0x26637033287c0684ull },
    { "filter-only@490", 0x948099fca7e79773ull, 0x948099fca7e79773ull },
    { "filter-only@510", 0xf144709e03b469beull, 0xf144709e03b469beull },
    { "filter-only@750", 0xa71eb3c29a01df57ull, 0xa71eb3c29a01df57ull },
    { "all-half-chaos-half", 0xd11e4adc1923e07eull, 0x8fa6acecbe36679cull },
    { "all-half-chaos-half-mono", 0x43f3caad8a975834ull, 0x6be726dbe464ee36ull },
    { "all-half-chaos-half-ragged", 0x77d831bfcc78aeeaull, 0x89649639d6386678ull },
    { "all-half-chaos-half-jumps-tempo", 0x4501990ab6b50129ull, 0x482ccd525a7bbe99ull },
    { "all-half-chaos-half-buttons", 0xbc6056fa4d09c054ull, 0xb5eb12765f0bf658ull },
    { "all-half-chaos-half-locks-mono", 0x6019f6c90d29e979ull, 0x24854726947e3556ull },
    { "all-at-200", 0xce22e049ff2dfe3cull, 0xc38aa6bf815d7e6cull },
    { "all-at-700", 0x21e392c45cd2bf90ull, 0x9f4a99127c6f6378ull },
    { "all-at-1000", 0xc198957030f77b4aull, 0xdb98e60db7b3c5fdull },
    { "rest-chaos-300", 0x09d37ed3c2500e84ull, 0x418036f6cc7a9fa8ull },
    { "rest-chaos-1000", 0xb5685c441caa4299ull, 0x96a059c62766f798ull },
    { "rest-idle-forces", 0xb4b46356fd279bb0ull, 0xb4b46356fd279bb0ull },
    { "rest-null-amounts-mono", 0xd60131072a857492ull, 0xd60131072a857492ull },
    { "rest-buttons", 0xa288c33dd1428adaull, 0xe1460fe48e687756ull },
    { "rest-step-locks", 0x055207ed829b698aull, 0x4f28b406a8238b77ull },
    { "rest-step-locks-ragged-jumps", 0xc33fe8bda90735b8ull, 0xb00c773a442314baull },
    { "rest-dark-button", 0x6568b63f5cf6d76eull, 0x6568b63f5cf6d76eull },
    { "rest-silences", 0xa95bf736d3bde767ull, 0xa95bf736d3bde767ull },
    { "dubb-silences", 0xa32815d36f5f28fdull, 0x3d84f6a43efbc3a8ull },
    { "moving-knobs-ragged-locks", 0xd209d3c1a2f5ba9eull, 0x7649b743527511bcull },
    { "moving-knobs-jumps-tempo-mono", 0x6351d6cb63a288f1ull, 0x275732db5072a346ull },
    { "bad-samples-reprepare", 0xc272d8f8c2cd875eull, 0x58f113d8a8f83ac7ull },
    { "all-half-sr-44100", 0xa0f0667e23a6f81cull, 0x812f640f22d4f01eull },
    { "all-half-sr-96000", 0xa79f96b1f9d40660ull, 0x31805c7c06335ccdull },
    { "all-half-sr-22050", 0xb2f5901c832b4260ull, 0xf8aaf8186d04eb07ull },
    { "slow-tempo-negative-start", 0x53bfa142a6ea85f8ull, 0x0af6fcbb3bd3e32cull },
    { "fast-tempo", 0x2f39f888a86c3ca8ull, 0x96d4f9b3fc7692a8ull },
    { "rest-sparse-locks", 0x0a0880bbd8ba5fd8ull, 0x79374c8e99cf41e4ull },
    { "very-fast-tempo-9000", 0x090b864bf5c5ffbaull, 0x9b79707a96dc3d02ull },
    { "very-fast-tempo-30000", 0x827ac32a1690311cull, 0x6884da27ac83ecd5ull },
    { "filter-long-200", 0xb4a13bcd45e5ccdaull, 0xb4a13bcd45e5ccdaull },
    { "filter-long-800", 0xd3bbc41bc17811a0ull, 0xd3bbc41bc17811a0ull },
    { "very-fast-tempo-sparse-locks", 0xdac126b6af6b6d66ull, 0xdac126b6af6b6d66ull },
};

const std::vector<Stored> kBusHashes {
    { "off", 0xb9652a3fc2a8443bull, 0xb9652a3fc2a8443bull },
    { "off-mono-ragged", 0x89e3bbc50b7e6b94ull, 0x89e3bbc50b7e6b94ull },
    { "lowpass", 0x87aec26c8e119666ull, 0x87aec26c8e119666ull },
    { "bandpass", 0x4cbab997fcfed484ull, 0x4cbab997fcfed484ull },
    { "highpass-mono", 0x891fd3a4287165edull, 0x891fd3a4287165edull },
    { "shape-between", 0xdac05e3e099696e1ull, 0xdac05e3e099696e1ull },
    { "shape-between-high", 0xb4c7d7a02cfccb44ull, 0xb4c7d7a02cfccb44ull },
    { "env-opens", 0xf5f3f3cd31b31433ull, 0xf5f3f3cd31b31433ull },
    { "env-closes", 0x07c9e80ffaf86039ull, 0x07c9e80ffaf86039ull },
    { "self-oscillating", 0x2dbdc15c945e81bbull, 0x2dbdc15c945e81bbull },
    { "gtejp-quarter", 0xddaef91eb3f44367ull, 0xebaaa89c34f52555ull },
    { "gtejp-quarter-ragged", 0x0d8809bcd3abd706ull, 0x5d76826abe73c3e4ull },
    { "gtejp-full-mono", 0xc9227c5d1aec6c66ull, 0x08b00a47425ebcedull },
    { "lim-light", 0xd24ce115ef5f3d83ull, 0x2f2ce6afe6459b28ull },
    { "lim-full-loud", 0xb01cf8b1774a6e7bull, 0x0faab93e61aeec5full },
    { "band-half", 0xa1cfdadd24ca850eull, 0x1aa5f15cee349612ull },
    { "band-full-ragged", 0xe5352dd0fe90a0ddull, 0x0a806d7816c44e4aull },
    { "all-on", 0x137be30c75ac2947ull, 0xa90a5268880d1322ull },
    { "all-on-mono-ragged", 0xfe0521503291b7d8ull, 0x5b024cfcde0642acull },
    { "all-on-loud", 0xa7af53d0c7b0bbffull, 0x02eff6245c9954edull },
    { "moving-knobs", 0xbe4df35fe47c16d8ull, 0xc23b7b90bf162ebaull },
    { "moving-knobs-mono", 0xf26919d5521ba310ull, 0x54089220c912d5aeull },
    { "silences-and-bad-samples", 0x8425bd0f2d8b2e20ull, 0xc433bd032f6ab468ull },
    { "bad-knobs", 0x250c428f73ffb840ull, 0x7f37c930f79b764cull },
    { "all-on-44k", 0xa13c59dde6749be2ull, 0x44428df677bb564dull },
    { "all-on-96k", 0x34b4abd9a35b75b8ull, 0x621853cd70386460ull },
};
// clang-format on
} // namespace

TEST (BitExact, ManglerRendersAreUnchanged)
{
    check ("kManglerHashes", manglerCases(), kManglerHashes, &renderMangler<false>, &renderMangler<true>);
}

TEST (BitExact, MasterBusRendersAreUnchanged)
{
    check ("kBusHashes", busCases(), kBusHashes, &renderBus<false>, &renderBus<true>);
}
