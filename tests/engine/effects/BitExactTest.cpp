// Fingerprints of long, varied renders of the WONKY stage and the master bus, through the fast
// maths and through the library's. Work that is meant to make the effects faster must leave every
// one of them unchanged: a hash over the bits of every output sample (and of the levels and meters
// after every block) catches a change in a single bit anywhere, where the stored picks of
// GoldenTest only see a sample here and there.
//
// The hashes were made on Debian 12 x86-64 (g++ 12, baseline SSE2, no fused multiply-add). After
// an intended change of the sound, run with GRUSK_PRINT_HASHES=1 to print fresh tables to paste in.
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
    // The FNV-1a 64-bit start value; each byte is xored in, then multiplied by the prime used
    // below.
    uint64_t h = 14695981039346656037ull;

    void add (uint32_t v)
    {
        // Bytes are taken low byte first by shifting, so the hash does not depend on the host's
        // byte order in memory.
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void add (float x)
    {
        uint32_t v;
        // memcpy reads the float's exact bits, so NaN payloads, +0 versus -0 and denormals all
        // change the hash.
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
    // The seed is scrambled before use; even seed 0 starts at 12345.
    explicit Lcg (uint32_t seed)
        : s (seed * 2654435761u + 12345u)
    {
    }
    uint32_t next()
    {
        // Unsigned arithmetic wraps modulo 2^32 as the language defines it, so every platform
        // steps through the same sequence.
        s = s * 1664525u + 1013904223u;
        return s;
    }
    // The top 24 bits divided by 2^24 give a float in [0, 1) that single precision holds exactly.
    float unit() { return (float) (next() >> 8) / 16777216.0f; } // 0 .. 1
    float bipolar() { return 2.0f * unit() - 1.0f; }
    // The high half of a 32 x 32 bit product maps next() onto 0 .. m-1 without a division; for
    // example, below(7) picks one of the seven wild values.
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
    // -1 means no silence is pending at the start.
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
            // Every 4096 samples a new level in 0.05 .. 0.95 is drawn, and perhaps a silence of
            // 0.5 .. 6.5 s; at 48 kHz a unit of 0.5 gives 3.5 s, or 168000 samples.
            if (sample % 4096 == 0)
            {
                level = 0.05f + 0.9f * rng.unit();
                if (silences && rng.chance (0.08f))
                    silentUntil = sample + (long long) (sr * (0.5 + 6.0 * rng.unit()));
            }
            float l = 0.0f, r = 0.0f;
            // Noise and phases advance only while sounding, so silences also shift the later
            // random stream.
            if (sample >= silentUntil)
            {
                ph1 += 110.0 / sr;
                ph2 += 1733.0 / sr;
                // Wrapping the phases keeps them in 0 .. 1, where double precision stays fine.
                ph1 -= std::floor (ph1);
                ph2 -= std::floor (ph2);
                const float s1 = (float) std::sin (6.283185307179586 * ph1);
                const float s2 = (float) std::sin (6.283185307179586 * ph2);
                // A hit starts every 11025 samples and falls linearly over 300 samples: 150
                // samples in, it is 0.5. It is added on the left and subtracted on the right.
                const float hit = (sample % 11025) < 300 ? 1.0f - (float) (sample % 11025) / 300.0f : 0.0f;
                l = level * (0.4f * rng.bipolar() + 0.3f * s1 + 0.2f * s2) + 0.8f * hit;
                r = level * (0.4f * rng.bipolar() + 0.2f * s1 + 0.3f * s2) - 0.7f * hit;
            }
            if (badSamples && rng.chance (0.0005f))
            {
                // Besides NaN and the infinities, the table holds huge values and denormals (1e-40
                // and -3e-41 lie below float's smallest normal); one of them replaces a random
                // channel.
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
    // Mode 0 gives a steady 256. Mode 1 gives 1 .. 16 samples 30 % of the time, else 1 .. 4096.
    // Mode 2 picks one of three sizes. Any other mode gives 4096.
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
// The master bus.

struct BusCase
{
    std::string name;
    gk::BusKnobs knobs;
    double sr = 48000.0;
    bool stereo = true;
    // Picks the nextBlock mode.
    int blocks = 0;
    bool knobsMove = false, silences = false, badSamples = false;
    float gain = 1.0f; // input level, above 1 for the clipper
    double seconds = 2.0;
};

std::vector<BusCase> busCases()
{
    std::vector<BusCase> cases;
    // The helper returns a pointer to the new case so a caller can set gain, sr or flags on it;
    // each caller uses the pointer at once, before the next push_back could move the vector.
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
    // NaN and out-of-range knob values must still render the same bits every time; the hash pins
    // whatever the bus makes of them.
    add ("bad-knobs", { std::numeric_limits<float>::quiet_NaN(), 5.0f, -2.0f, 9.0f,
                        std::numeric_limits<float>::quiet_NaN(), 3.0f, -1.0f });
    add ("all-on-44k", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1)->sr = 44100.0;
    add ("all-on-96k", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1)->sr = 96000.0;
    return cases;
}

// The template flag picks, at compile time, process or processWithLibraryMath. A fresh bus and
// fresh generators (seeds 5678 and 8765) give both paths the same input, block sizes and knob
// moves, whatever order the renders run in.
template <bool library> uint64_t renderBus (const BusCase& c)
{
    gk::MasterBus bus;
    bus.prepare (c.sr);
    Input input (5678, c.silences, c.badSamples);
    Lcg rng (8765);
    Fnv hash;
    std::vector<float> L (4096), R (4096);
    gk::BusKnobs k = c.knobs;
    // For example, 2 s at 48 kHz is 96000 samples.
    const auto total = (long long) (c.seconds * c.sr);
    for (long long done = 0; done < total;)
    {
        // The last block is cut to what remains: with 95900 done, a drawn 256 becomes 100. The
        // draw still uses rng, so later numbers are unchanged.
        const int n = (int) std::min<long long> (nextBlock (rng, c.blocks), total - done);
        input.fill (L.data(), R.data(), n, c.sr);
        for (int i = 0; i < n; ++i)
        {
            L[(size_t) i] *= c.gain;
            R[(size_t) i] *= c.gain;
        }
        // && short-circuits, so cases with fixed knobs draw nothing extra from rng, and their
        // block sizes stay the same.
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
        // Mono cases pass a null right channel.
        if constexpr (library)
            bus.processWithLibraryMath (L.data(), c.stereo ? R.data() : nullptr, n, k);
        else
            bus.process (L.data(), c.stereo ? R.data() : nullptr, n, k);
        hash.add (L.data(), n);
        if (c.stereo)
            hash.add (R.data(), n);
        // Per-block envelope, gain reduction and both band memories enter the hash as well, so a
        // change in state that has not yet reached the output still shows.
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
    // In print mode the table text is written out in kBusHashes' format and nothing is compared,
    // so the test then passes whatever the renders give.
    if (printing())
    {
        std::printf ("const std::vector<Stored> %s {\n", table);
        for (const auto& c : cases)
            std::printf ("    { \"%s\", 0x%016llxull, 0x%016llxull },\n", c.name.c_str(), (unsigned long long) fast (c),
                         (unsigned long long) library (c));
        std::printf ("};\n");
        return;
    }
    // The table must list the cases in the same order and under the same names; ASSERT stops
    // before hashes of mismatched cases are compared.
    ASSERT_EQ (cases.size(), stored.size()) << table;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ASSERT_EQ (cases[i].name, stored[i].name) << table;
        // Each case is rendered once per path here; the fast and library hashes are checked
        // separately, so a failure names the path that changed.
        EXPECT_EQ (fast (cases[i]), stored[i].fast) << cases[i].name << ", fast maths";
        EXPECT_EQ (library (cases[i]), stored[i].library) << cases[i].name << ", library maths";
    }
}

// clang-format off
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

// Every master-bus case is rendered through both maths paths and compared with kBusHashes.
TEST (BitExact, MasterBusRendersAreUnchanged)
{
    check ("kBusHashes", busCases(), kBusHashes, &renderBus<false>, &renderBus<true>);
}
