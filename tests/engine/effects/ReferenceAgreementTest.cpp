// The fast WONKY stage and the fast master bus against their plain references over long, varied
// renders: every effect alone and all together, CHAOS, forces from buttons and step locks, tempo
// changes and position jumps, ragged blocks, silences, denormals, NaN and other samples no audio
// should hold, calls no host should make. Every output sample, the published levels and meters and
// the drawn choices must agree within a millionth (relative beyond magnitude 1: bad input is clamped
// to +-1e6, where a millionth is below float resolution).
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"
#include "engine/effects/reference/ReferenceMangler.h"
#include "engine/effects/reference/ReferenceMasterBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A generator of our own, so every platform renders the same input and the same programme.
struct Lcg
{
    // All of the generator's state. Unsigned 32-bit arithmetic wraps modulo 2^32, so every
    // compiler produces the same sequence.
    uint32_t s;
    // A multiply-add scrambles the seed, so neighbouring seeds start far apart.
    explicit Lcg (uint32_t seed)
        : s (seed * 2654435761u + 12345u)
    {
    }
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s;
    }
    // The top 24 bits over 2^24 are exactly representable as floats and run from 0 to (2^24 - 1) /
    // 2^24, never reaching 1.
    float unit() { return (float) (next() >> 8) / 16777216.0f; } // 0 .. 1
    float bipolar() { return 2.0f * unit() - 1.0f; }
    // Maps the draw into 0 .. m-1 by taking the high word of the 64-bit product instead of a
    // remainder. For example, m = 7 and a draw of 2^31 give 3.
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
    // Phases of the two sines in cycles, kept in [0, 1).
    double ph1 = 0.0, ph2 = 0.0;
    float level = 0.5f;
    // Counts samples across calls, so level changes every 4096 samples and hits every 11025 fall
    // at the same places whatever the block sizes.
    long long sample = 0;
    // Silence lasts while sample < silentUntil; -1 means none yet.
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
            // Every 4096 samples a new level between 0.05 and 0.95 is drawn. With silences on,
            // there is also an 8 % chance of 0.5 to 6.5 s of silence.
            if (sample % 4096 == 0)
            {
                level = 0.05f + 0.9f * rng.unit();
                if (silences && rng.chance (0.08f))
                    silentUntil = sample + (long long) (sr * (0.5 + 6.0 * rng.unit()));
            }
            float l = 0.0f, r = 0.0f;
            // No noise is drawn during silence, so a silent stretch shifts every later draw of the
            // generator.
            if (sample >= silentUntil)
            {
                ph1 += 110.0 / sr;
                ph2 += 1733.0 / sr;
                ph1 -= std::floor (ph1);
                ph2 -= std::floor (ph2);
                const float s1 = (float) std::sin (6.283185307179586 * ph1);
                const float s2 = (float) std::sin (6.283185307179586 * ph2);
                // A hit every 11025 samples, falling linearly from 1 to 0 over 300 samples: added
                // on the left, subtracted on the right.
                const float hit = (sample % 11025) < 300 ? 1.0f - (float) (sample % 11025) / 300.0f : 0.0f;
                l = level * (0.4f * rng.bipolar() + 0.3f * s1 + 0.2f * s2) + 0.8f * hit;
                r = level * (0.4f * rng.bipolar() + 0.2f * s1 + 0.3f * s2) - 0.7f * hit;
            }
            // About one sample in 2000 has one channel replaced by NaN, an infinity, a value far
            // beyond full scale or a denormal. 1e-40 and -3e-41 lie below the smallest normal
            // float.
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
    // Mode 0 gives steady 256-sample blocks. Mode 1 is ragged: 30 % of blocks are 1 to 16 samples,
    // the rest 1 to 4096. Mode 2 gives 64, 512 or 960, and any other mode gives 4096. No result
    // exceeds 4096, the size of every buffer and force channel here.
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
    // jumps move the play position, tempoChanges redraw the tempo, knobsMove redraws every amount,
    // and reprepare calls prepare() once past the middle of the render.
    bool jumps = false, tempoChanges = false, knobsMove = false, reprepare = false;
    bool badCalls = false; // now and then a position or tempo no host sends, an empty or a null block
    std::array<float, gk::kNumEffects> amounts{};
    // Passes a null amounts pointer instead of the array.
    bool nullAmounts = false;
    float chaos = 0.0f;
    ForceMode forces = noForces;
    bool silences = false, badSamples = false;
    double seconds = 2.0;
    // Start position in beats and tempo in beats per minute.
    double startPpq = 0.0, bpm = 120.0;
};

std::array<float, gk::kNumEffects> rest()
{
    // Every effect at 0 except FILTER at 0.5: the resting setting that the single-effect cases
    // depart from.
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
            // Names such as "<id>@300" carry the amount in thousandths, rounded.
            c.name = std::string (gk::fxId (k)) + "@" + std::to_string ((int) std::lround (amount * 1000.0f));
            c.amounts = rest();
            c.amounts[(size_t) k] = amount;
            // Every third effect gets ragged blocks; the rest get a steady 256.
            c.blocks = k % 3 == 0 ? 1 : 0;
            // Mixes mono cases in. Effect 0 at 0.015 gives (0 + 0) % 4 = 0, so mono; effect 1 at
            // 0.3 gives 4, so mono; effect 0 at 0.3 gives 3, so stereo.
            c.stereo = (k + (int) (amount * 10.0f)) % 4 != 0;
            c.startPpq = 0.3 * k;
            c.seconds = 1.5;
            cases.push_back (c);
        }
    // FILTER alone on both sides of its 0.5 rest, including 0.49 and 0.51 right next to it.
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
        // Works on a copy and sets every amount and CHAOS to 0.5.
        c.amounts.fill (0.5f);
        c.chaos = 0.5f;
        return c;
    };
    {
        ManglerCase c = half ({});
        c.name = "all-half-chaos-half";
        c.seconds = 4.0;
        c.startPpq = 0.3;
        // Each following case edits this same c and pushes a copy. A case therefore inherits every
        // earlier setting unless it resets it, as the buttons case does with jumps and tempo
        // changes.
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
        // Every effect at one amount, with all force channels idle.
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
        // Same chaining: each case below starts from the one pushed before it.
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
        // Keeps the silences and idle forces of rest-silences, moves DUBB off its rest, and lets
        // all amounts wander.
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
        // Still carries half amounts and CHAOS from above, and turns off what the two cases before
        // it turned on.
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
        // 174 bpm at 96 kHz and 93 bpm at the lower rates.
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
        // Far into a song: 1e5 beats plus a quarter.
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
        // At 48 kHz, 9000 bpm is a beat every 320 samples and 30000 bpm a beat every 96.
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
        // Steady blocks below 0.5, ragged ones above.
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
    // One 4096-sample channel per effect; value is what each channel currently holds (-1 means
    // released), and left is the number of samples until its next draw.
    std::vector<float> data;
    std::array<const float*, gk::kNumEffects> ptrs{};
    std::array<float, gk::kNumEffects> value{};
    std::array<int, gk::kNumEffects> left{};

    ForceProgramme (ForceMode m, uint32_t seed)
        : mode (m)
        , rng (seed)
        , data ((size_t) gk::kNumEffects * 4096, -1.0f)
    {
        // Every channel starts released, with left at 0 so the first sample draws.
        value.fill (-1.0f);
    }

    // Returns null for noForces. Otherwise it rewrites the first n samples of each channel and
    // returns the pointer array, so n must not exceed 4096.
    const float* const* fill (int n)
    {
        if (mode == noForces)
            return nullptr;
        for (int k = 0; k < gk::kNumEffects; ++k)
        {
            float* ch = data.data() + (size_t) k * 4096;
            ptrs[(size_t) k] = ch;
            // In buttons mode every fifth channel from index 4 gets a null pointer, yet it is
            // still generated so the random draws stay in step.
            if (mode == buttons && k % 5 == 4)
                ptrs[(size_t) k] = nullptr; // a channel nobody hands over
            for (int i = 0; i < n; ++i)
            {
                // on is true only when the channel is released, so a held value is always followed
                // by a release and two locks never follow each other directly.
                if (left[(size_t) k]-- <= 0)
                {
                    const bool on = value[(size_t) k] < 0.0f;
                    switch (mode)
                    {
                    case buttons:
                    {
                        // 1.6 is a button value beyond 1.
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
                        // A stretch drawn from release lasts 6000 to 65999 samples whether or not
                        // it locks. The release after a lock lasts 1000 to 3999.
                        left[(size_t) k] = on ? 6000 + rng.below (60000) : 1000 + rng.below (3000);
                        break;
                    case filterDark:
                        // Only the FILTER channel ever holds a value, and it is always 0.08.
                        value[(size_t) k] = k == gk::fxFilter && on && rng.chance (0.5f) ? 0.08f : -1.0f;
                        left[(size_t) k] = 5000 + rng.below (30000);
                        break;
                    default:
                        value[(size_t) k] = -1.0f;
                        // 2^30 samples is over six hours at 48 kHz, so idle channels never redraw
                        // within these renders.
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

// The largest difference so far, scaled by the size of the reference's value beyond 1.
struct Agreement
{
    double worst = 0.0;
    std::string where;

    // Differences are divided by max(1, |reference|), so they are absolute below magnitude 1 and
    // relative above it; reference 1000 against 1000.0005 gives 5e-7. NaN on one side only counts
    // as infinitely far. NaN on both sides yields a NaN difference, which never exceeds worst.
    void check (float fast, float reference, const std::string& what, long long sample)
    {
        const double scale = std::max (1.0, std::abs ((double) reference));
        double d = std::abs ((double) fast - (double) reference) / scale;
        if (std::isnan (fast) != std::isnan (reference))
            d = std::numeric_limits<double>::infinity();
        if (d > worst)
        {
            worst = d;
            where = what + " at sample " + std::to_string (sample);
        }
    }
};

void agreeMangler (const ManglerCase& c, Agreement& agreement)
{
    gk::Mangler fast;
    gk::ReferenceMangler reference;
    fast.prepare (c.sr);
    reference.prepare (c.sr);
    // The same seed for both, so their random draws start alike.
    fast.setSeed (77);
    reference.setSeed (77);
    // Input, forces and the programme of blocks, knobs, tempo and jumps each have their own
    // generator. None of them reads the stages' output, so both stages see the same sequence.
    Input input (1234, c.silences, c.badSamples);
    ForceProgramme forces (c.forces, 99);
    Lcg rng (4321);
    std::vector<float> L (4096), R (4096), refL (4096), refR (4096);
    std::array<float, gk::kNumEffects> amounts = c.amounts, levels{}, refLevels{};
    // Beats per sample: 120 bpm at 48 kHz gives 2 / 48000, about 4.2e-5.
    double ppq = c.startPpq, pps = c.bpm / 60.0 / c.sr;
    const auto total = (long long) (c.seconds * c.sr);
    bool reprepared = false;
    for (long long done = 0; done < total;)
    {
        const int n = (int) std::min<long long> (nextBlock (rng, c.blocks), total - done);
        input.fill (L.data(), R.data(), n, c.sr);
        // Both stages get identical copies of the input and process in place.
        refL = L;
        refR = R;
        if (c.knobsMove && rng.chance (0.2f))
            for (auto& a : amounts)
                a = rng.chance (0.4f) ? 0.0f : rng.unit();
        if (c.tempoChanges && rng.chance (0.15f))
            pps = (40.0 + 260.0 * rng.unit()) / 60.0 / c.sr;
        if (c.jumps && rng.chance (0.1f))
        {
            // Targets: zero, before the song, just before beat 4, half a sample before it, far
            // ahead, forward and back from now, and half a sample on.
            const double to[]{ 0.0, -1.5, 3.999999, 4.0 - 0.5 * pps, 1000.125, ppq + 0.37, ppq - 2.0, ppq + pps * 0.5 };
            ppq = to[rng.below (8)];
        }
        if (c.reprepare && !reprepared && done > total / 2)
        {
            reprepared = true;
            fast.prepare (c.sr);
            reference.prepare (c.sr);
        }
        const float* const* f = forces.fill (n);
        double callPpq = ppq, callPps = pps;
        bool nullLeft = false;
        int callN = n;
        // In badCalls cases, a quarter of blocks pass one thing no host sends: a NaN position,
        // zero or negative tempo, zero length, or a null left channel. Only the call sees it; ppq,
        // pps and done advance as for a normal block.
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
                nullLeft = true;
                break;
            }
        }
        const float* amountsIn = c.nullAmounts ? nullptr : amounts.data();
        fast.process (nullLeft ? nullptr : L.data(), c.stereo ? R.data() : nullptr, callN, callPpq, callPps, amountsIn,
                      c.chaos, levels, f);
        reference.process (nullLeft ? nullptr : refL.data(), c.stereo ? refR.data() : nullptr, callN, callPpq, callPps,
                           amountsIn, c.chaos, refLevels, f);
        // All n samples are compared whatever the call was.
        for (int i = 0; i < n; ++i)
        {
            agreement.check (L[(size_t) i], refL[(size_t) i], "left", done + i);
            if (c.stereo)
                agreement.check (R[(size_t) i], refR[(size_t) i], "right", done + i);
        }
        // Per-effect levels, tagged with the block's end.
        for (int k = 0; k < gk::kNumEffects; ++k)
            agreement.check (levels[(size_t) k], refLevels[(size_t) k], std::string ("level of ") + gk::fxId (k),
                             done + n);
        agreement.check (fast.pitchRatio(), reference.pitchRatio(), "pitch ratio", done + n);
        agreement.check (fast.repeatDelay(), reference.repeatDelay(), "repeat delay", done + n);
        agreement.check (fast.grainLength(), reference.grainLength(), "grain length", done + n);
        agreement.check (fast.grainRate(), reference.grainRate(), "grain rate", done + n);
        agreement.check (fast.freezeLength(), reference.freezeLength(), "freeze length", done + n);
        // Booleans are compared as 0 and 1.
        agreement.check ((float) fast.grainActive(), (float) reference.grainActive(), "grain active", done + n);
        agreement.check ((float) fast.freezeActive(), (float) reference.freezeActive(), "freeze active", done + n);
        ppq += n * pps;
        done += n;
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
    int blocks = 0;
    bool knobsMove = false, silences = false, badSamples = false;
    float gain = 1.0f; // input level, above 1 for the clipper
    double seconds = 2.0;
};

std::vector<BusCase> busCases()
{
    std::vector<BusCase> cases;
    // Appends a case and returns a pointer for setting one extra field. The pointer is used at
    // once, because a later push_back may reallocate the vector and leave it dangling.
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
    // Knobs are listed as gfilter, greso, gform, genv, gtejp, lim, band, as the names bear out:
    // "lowpass" has gform 0 and "highpass-mono" gform 1.
    add ("lowpass", { 0.3f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1);
    add ("bandpass", { 0.5f, 0.6f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f });
    add ("highpass-mono", { 0.6f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 0, false);
    add ("shape-between", { 0.45f, 0.4f, 0.27f, 0.0f, 0.0f, 0.0f, 0.0f }, 1);
    add ("shape-between-high", { 0.45f, 0.4f, 0.81f, 0.0f, 0.0f, 0.0f, 0.0f });
    add ("env-opens", { 0.2f, 0.7f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f }, 1);
    add ("env-closes", { 1.0f, 0.5f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f });
    // Full resonance with the input at three times its level.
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
    // Starts from the default knobs, which agreeBus then redraws now and then.
    add ("moving-knobs", {}, 1)->knobsMove = true;
    add ("moving-knobs-mono", {}, 2, false)->knobsMove = true;
    {
        BusCase* c = add ("silences-and-bad-samples", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1);
        c->silences = c->badSamples = true;
        c->seconds = 12.0;
    }
    // The same out-of-range set as the unit test's wild knobs.
    add ("bad-knobs", { std::numeric_limits<float>::quiet_NaN(), 5.0f, -2.0f, 9.0f,
                        std::numeric_limits<float>::quiet_NaN(), 3.0f, -1.0f });
    add ("all-on-44k", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1)->sr = 44100.0;
    add ("all-on-96k", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }, 1)->sr = 96000.0;
    return cases;
}

void agreeBus (const BusCase& c, Agreement& agreement)
{
    gk::MasterBus fast;
    gk::ReferenceMasterBus reference;
    fast.prepare (c.sr);
    reference.prepare (c.sr);
    Input input (5678, c.silences, c.badSamples);
    Lcg rng (8765);
    std::vector<float> L (4096), R (4096), refL (4096), refR (4096);
    // Keeps the last drawn values between blocks when the knobs move.
    gk::BusKnobs k = c.knobs;
    const auto total = (long long) (c.seconds * c.sr);
    for (long long done = 0; done < total;)
    {
        const int n = (int) std::min<long long> (nextBlock (rng, c.blocks), total - done);
        input.fill (L.data(), R.data(), n, c.sr);
        for (int i = 0; i < n; ++i)
        {
            // Scaled before the copies, so both stages see the same louder input.
            L[(size_t) i] *= c.gain;
            R[(size_t) i] *= c.gain;
        }
        refL = L;
        refR = R;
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
        fast.process (L.data(), c.stereo ? R.data() : nullptr, n, k);
        reference.process (refL.data(), c.stereo ? refR.data() : nullptr, n, k);
        for (int i = 0; i < n; ++i)
        {
            agreement.check (L[(size_t) i], refL[(size_t) i], "left", done + i);
            if (c.stereo)
                agreement.check (R[(size_t) i], refR[(size_t) i], "right", done + i);
        }
        // Meters and each channel's filter memory are compared after every block, not just the
        // audio.
        agreement.check (fast.envelope(), reference.envelope(), "envelope", done + n);
        agreement.check (fast.gainReduction(), reference.gainReduction(), "gain reduction", done + n);
        agreement.check (fast.bandMemory (0), reference.bandMemory (0), "left filter memory", done + n);
        agreement.check (fast.bandMemory (1), reference.bandMemory (1), "right filter memory", done + n);
        done += n;
    }
}

} // namespace

TEST (ReferenceAgreement, FastManglerMatchesTheReference)
{
    for (const auto& c : manglerCases())
    {
        // A fresh Agreement per case, so each case reports its own worst difference and where it
        // occurred.
        Agreement agreement;
        agreeMangler (c, agreement);
        EXPECT_LE (agreement.worst, 1e-6) << c.name << ": " << agreement.where;
    }
}

TEST (ReferenceAgreement, FastMasterBusMatchesTheReference)
{
    for (const auto& c : busCases())
    {
        Agreement agreement;
        agreeBus (c, agreement);
        EXPECT_LE (agreement.worst, 1e-6) << c.name << ": " << agreement.where;
    }
}
