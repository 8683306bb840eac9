/*
 * Tests the player's timing and feel stage through the test Rig. The Rig renders a Pattern block
 * by block from synthetic click or shaped loops and records MIDI note-ons, note lengths, click
 * positions and left/right audio. Each test sets a few groove or friktion knobs and checks onsets,
 * velocities, lengths, meter counts or audio levels against numbers worked out by hand. Two tests
 * use GrooveHash directly: fixed reference outputs, distinct salts and even spread over [0, 1).
 * The later tests show that a seed fixes all randomness and that the locked groove repeats every
 * four bars.
 */
#include "tests/engine/player/PlayerRig.h"

#include "engine/player/GrooveDna.h"
#include "engine/player/GrooveHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

using namespace gk;
using namespace gk::test;

namespace
{
// Elsewhere the tests use 48 samples per millisecond, so a sixteenth at 120 BPM is 6000 samples
// and a bar is 96000.
constexpr int kSixteenth = 6000; // at 120 BPM
constexpr int kBar = 16 * kSixteenth;

// floor (x + 0.5) rounds halves upward, so 2.5 becomes 3 and -2.5 becomes -2. Expected sample
// positions are rounded with it.
std::int64_t nearest (double x)
{
    return (std::int64_t) std::floor (x + 0.5);
}

std::vector<std::int64_t> onsetsOf (const Rig& rig, int lane)
{
    std::vector<std::int64_t> out;
    for (const auto& e : rig.noteOns (lane))
        out.push_back (e.sample);
    return out;
}

std::vector<int> velocitiesOf (const Rig& rig, int lane)
{
    std::vector<int> out;
    for (const auto& e : rig.noteOns (lane))
        out.push_back (e.velocity);
    return out;
}

// Creates the lane with no hits, then turns on every one of its length steps, each pointing at
// loop 0's given slice.
void allSteps (Rig& rig, int lane, int length, Rate rate, int slice)
{
    rig.lane (lane, {}, slice, length, rate);
    for (int i = 0; i < length; ++i)
    {
        rig.pattern.lanes[lane].steps[i].on = true;
        rig.pattern.lanes[lane].steps[i].ref = { 0, slice };
    }
}
} // namespace

TEST (PlayerGroove, HashMatchesItsDefinition)
{
    // Reference values worked out independently from the definition of the hash.
    EXPECT_FLOAT_EQ (GrooveHash (1, 0).u (salt::dejavu, 0), 0.4380332827568054f);
    EXPECT_FLOAT_EQ (GrooveHash (1, 3).u (salt::condition, 17), 0.5879414677619934f);
    EXPECT_FLOAT_EQ (GrooveHash (9999, 5).u (salt::echoFill, 123456), 0.37013542652130127f);
    EXPECT_FLOAT_EQ (GrooveHash (42, 1).u (salt::kickMutation, -5), 0.8033481240272522f);

    const std::uint64_t salts[] = { salt::dejavu,        salt::mutation,    salt::mutationDejavu, salt::kickMutation,
                                    salt::condition,     salt::fill,        salt::pick,           salt::turing,
                                    salt::turingKind,    salt::turingPitch, salt::turingSwap,     salt::turingStart,
                                    salt::roll,          salt::rollCount,   salt::jitter,         salt::interlock,
                                    salt::interlockSize, salt::tail,        salt::tailLength,     salt::dwell,
                                    salt::dwellKind,     salt::dwellCount,  salt::echoFill };
    // All 23 salts are different, so no two decisions share a hash stream.
    EXPECT_EQ (std::set<std::uint64_t> (std::begin (salts), std::end (salts)).size(), 23u);

    // Uniform enough: every tenth of [0, 1) gets its share.
    int buckets[10]{};
    const GrooveHash h (5, 2);
    for (int i = 0; i < 20000; ++i)
    {
        const float u = h.u (salt::roll, i);
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
        // u is below 1, so (int) (u * 10) falls in 0..9. Twenty thousand draws should put about
        // 2000 in each tenth, give or take 200.
        ++buckets[(int) (u * 10.0f)];
    }
    for (int b : buckets)
        EXPECT_NEAR (b, 2000, 200);
}

TEST (PlayerGroove, AllKnobsOffPlaysExactlyOnTheGrid)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    for (int l = 0; l < kNumLanes; ++l)
    {
        // Seven hits per bar over four bars gives the 28 note-ons asserted below.
        rig.lane (l, { 0, 3, 5, 6, 9, 10, 14 }, 4 * l);
        for (int i = 0; i < 16; ++i)
            rig.pattern.lanes[l].steps[i].velocity = 0.1f + 0.06f * (float) i;
    }
    rig.renderBars (4.0, 256);
    for (int l = 0; l < kNumLanes; ++l)
    {
        const auto ons = rig.noteOns (l);
        ASSERT_EQ (ons.size(), 28u);
        for (const auto& e : ons)
        {
            ASSERT_EQ (e.sample % kSixteenth, 0);
            const int step = (int) (e.sample / kSixteenth % 16);
            // Velocity is the step velocity times 127, rounded. For step 5 that is 0.4 × 127 =
            // 50.8, which rounds to 51.
            EXPECT_EQ (e.velocity, (int) std::lround ((0.1f + 0.06f * (float) step) * 127.0f));
        }
        EXPECT_EQ (rig.player.meters().dragMicros[(size_t) l], 0);
    }
    for (const auto& c : rig.clicks())
        EXPECT_EQ ((c.sample - kClickAt) % kSixteenth, 0);
}

TEST (PlayerGroove, SwingOnlyOnSixteenthsAndEighths)
{
    const Rate rates[] = { Rate::sixteenth,    Rate::eighth,     Rate::sixteenthTriplet, Rate::eighthTriplet,
                           Rate::thirtySecond, Rate::quintuplet, Rate::septuplet,        Rate::takt };
    for (int first : { 0, 6 })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.swing = 1.0f;
        // The first pass covers six rates, one per lane. The second covers the remaining two.
        const int count = first == 0 ? 6 : 2;
        for (int l = 0; l < count; ++l)
        {
            const Rate rate = rates[first + l];
            // A takt lane gets 16 steps. Other rates get one bar of steps, capped at 32.
            const int length = rate == Rate::takt ? 16 : std::min (32, stepsPerBeat[indexOf (rate)] * 4);
            allSteps (rig, l, length, rate, 4 * l);
        }
        rig.renderBars (2.0, 256);
        for (int l = 0; l < count; ++l)
        {
            const Rate rate = rates[first + l];
            const double perBeat = rate == Rate::takt ? 4.0 : stepsPerBeat[indexOf (rate)];
            // Samples per step is 24000 per beat divided by steps per beat. A sixteenth is 6000
            // samples and a sixteenth triplet 4000.
            const double step = 24000.0 / perBeat;
            const bool swung = rate == Rate::sixteenth || rate == Rate::eighth;
            const auto ons = onsetsOf (rig, l);
            ASSERT_FALSE (ons.empty());
            for (size_t k = 0; k < ons.size(); ++k)
                EXPECT_EQ (ons[k], nearest (k * step + (swung && k % 2 == 1 ? 0.33 * step : 0.0)))
                    << rateName[indexOf (rate)] << " step " << k;
        }
    }
}

TEST (PlayerGroove, DnaShapesSixteenthLanesButNeverTheKick)
{
    const auto& dna = kv::dnaTable[3]; // "PERLON GUNG": timing moves both ways
    // Block sizes of 1 and 4096 samples check that block edges never change where a hit lands.
    for (const auto& [amount, blockSize] :
         { std::pair{ 1.0f, 256 }, std::pair{ 0.5f, 256 }, std::pair{ 1.0f, 1 }, std::pair{ 1.0f, 4096 } })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        allSteps (rig, 0, 16, Rate::sixteenth, 0);
        allSteps (rig, 1, 16, Rate::sixteenth, 4);
        allSteps (rig, 2, 8, Rate::eighth, 8);
        allSteps (rig, 3, 16, Rate::takt, 12);
        rig.groove.dna = dna.values;
        rig.groove.dnamangd = amount;
        rig.renderBars (2.0, blockSize);

        const auto kick = rig.noteOns (0);
        ASSERT_EQ (kick.size(), 32u);
        for (size_t k = 0; k < kick.size(); ++k)
        {
            // The kick lane keeps grid time and full velocity whatever the DNA says.
            EXPECT_EQ (kick[k].sample, (std::int64_t) k * kSixteenth);
            EXPECT_EQ (kick[k].velocity, 127);
        }
        const auto snare = rig.noteOns (1);
        ASSERT_EQ (snare.size(), 32u);
        for (size_t k = 0; k < snare.size(); ++k)
        {
            const auto at = k % 16;
            // DNA values 0..15 move each sixteenth by that fraction of a step, scaled by the
            // amount and clamped so no hit moves before sample 0. Values 16..31 set velocity 1 +
            // amount × (0.5·d − 0.45), clamped to 0.05..1. For example, d = 0 at amount 1 gives
            // 0.55, which is 70.
            const double moved = std::max (0.0, k * 6000.0 + amount * dna.values[at] * 6000.0);
            EXPECT_EQ (snare[k].sample, nearest (moved)) << k << " in blocks of " << blockSize;
            const float v = std::clamp (1.0f + amount * (0.5f * dna.values[16 + at] - 0.45f), 0.05f, 1.0f);
            EXPECT_EQ (snare[k].velocity, (int) std::lround (v * 127.0f)) << k;
        }
        // The eighth lane and the takt lane stay on their grids at full velocity.
        for (int l : { 2, 3 })
            for (const auto& e : rig.noteOns (l))
            {
                EXPECT_EQ (e.sample % (l == 2 ? 12000 : 6000), 0);
                EXPECT_EQ (e.velocity, 127);
            }
    }
}

TEST (PlayerGroove, DnaTableHasAllEightEntries)
{
    const char* names[] = { "909 RAK",  "909 SHUFFLE", "MPC SLAPP", "PERLON GUNG",
                            "MIKROHUS", "ROMINIMAL",   "DETROIT",   "EGEN" };
    for (int e = 0; e < kv::kDnaEntries; ++e)
    {
        EXPECT_STREQ (kv::dnaTable[e].name, names[e]);
        EXPECT_EQ (kv::dnaTable[e].values[0], 0.0f) << "the one is never moved";
        for (float v : kv::dnaTable[e].values)
            EXPECT_TRUE (v >= -0.06f && v <= 1.0f);
    }
    // Each entry holds 48 values. These spot checks pin single entries in the table.
    EXPECT_FLOAT_EQ (kv::dnaTable[1].values[1], 0.16f);
    EXPECT_FLOAT_EQ (kv::dnaTable[6].values[16], 0.9f);
    EXPECT_FLOAT_EQ (kv::dnaTable[0].values[47], 0.05f);
}

TEST (PlayerGroove, AccentKeepsItsPositionsAndWeakensTheRest)
{
    // The accent steps in a 16-step lane.
    const std::set<int> accents{ 0, 3, 6, 8, 11, 14 };
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        allSteps (rig, 1, 16, Rate::sixteenth, 4);
        rig.groove.accent = 1.0f;
        rig.renderBars (1.0, 256);
        const auto ons = rig.noteOns (1);
        const auto lengths = rig.noteLengths (1);
        ASSERT_EQ (ons.size(), 16u);
        ASSERT_EQ (lengths.size(), 16u);
        for (int p = 0; p < 16; ++p)
        {
            const bool accent = accents.count (p) > 0;
            // Non-accents drop to 51 (0.4 × 127 = 50.8, rounded) and are cut to a quarter of the
            // slice.
            EXPECT_EQ (ons[(size_t) p].velocity, accent ? 127 : 51) << p;
            EXPECT_EQ (lengths[(size_t) p], accent ? kSliceLength : kSliceLength / 4) << p;
        }
    }
    {
        // Twelve steps spread five accents: 0, 3, 5, 8, 10.
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        allSteps (rig, 1, 12, Rate::sixteenth, 4);
        rig.groove.accent = 1.0f;
        rig.renderBars (0.75, 256);
        const std::set<int> twelve{ 0, 3, 5, 8, 10 };
        const auto ons = rig.noteOns (1);
        ASSERT_EQ (ons.size(), 12u);
        for (int p = 0; p < 12; ++p)
            EXPECT_EQ (ons[(size_t) p].velocity, twelve.count (p) > 0 ? 127 : 51) << p;
    }
    {
        // Accent pitch raises the accents; "reverse off accent" flips the others.
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        allSteps (rig, 1, 16, Rate::sixteenth, 4);
        rig.pattern.lanes[1].accentPitch = 12;
        rig.pattern.lanes[1].reverseOffAccent = true;
        rig.renderBars (1.0, 256);
        const auto lengths = rig.noteLengths (1);
        ASSERT_EQ (lengths.size(), 16u);
        for (int p = 0; p < 16; ++p)
        {
            const bool accent = accents.count (p) > 0;
            // Accents pitched an octave up play out in half the slice length. The reversed
            // non-accents keep the full length.
            EXPECT_EQ (lengths[(size_t) p], accent ? kSliceLength / 2 : kSliceLength) << p;
            // An octave up reads the click after 64 output samples; reversed, it comes near the end.
            const auto at = (size_t) (p * kSixteenth + (accent ? kClickAt / 2 : kSliceLength - 1 - kClickAt));
            EXPECT_GT (std::abs (rig.left[at]), 0.3f) << p;
        }
    }
}

TEST (PlayerGroove, DragAndInertiaOnARunOfFour)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 4, 5, 6, 7 }, 0);
    rig.lane (1, { 4, 5, 6, 7 }, 4);
    rig.lane (5, { 4, 5, 6, 7 }, 20);
    rig.friktion.drag[0] = 40.0f;
    rig.friktion.drag[1] = 10.0f;
    rig.friktion.drag[5] = 45.0f;
    rig.friktion.troghet = 1.0f;
    rig.renderBars (1.0, 256);

    // 45 + 8, + 18, + 30, + 40 ms; the last is held at the 80 ms ceiling.
    const std::vector<double> textur{ 53, 63, 75, 80 };
    const std::vector<double> virvel{ 18, 28, 40, 50 };
    for (int i = 0; i < 4; ++i)
    {
        // Milliseconds become samples at 48 per millisecond, so 53 ms is 2544 samples.
        EXPECT_EQ (onsetsOf (rig, 5)[(size_t) i], (4 + i) * kSixteenth + nearest (textur[(size_t) i] * 48.0));
        EXPECT_EQ (onsetsOf (rig, 1)[(size_t) i], (4 + i) * kSixteenth + nearest (virvel[(size_t) i] * 48.0));
        EXPECT_EQ (onsetsOf (rig, 0)[(size_t) i], (4 + i) * kSixteenth) << "the kick is never late";
    }
    // The meters report the fourth hit's lag in microseconds: 80 ms on TEXTUR, 50 ms on VIRVEL and
    // 0 on the kick.
    EXPECT_EQ (rig.player.meters().dragMicros[5], 80000);
    EXPECT_EQ (rig.player.meters().dragMicros[1], 50000);
    EXPECT_EQ (rig.player.meters().dragMicros[0], 0);
}

TEST (PlayerGroove, AJumpSetsTheLastHitStepToZero)
{
    // A start or a jump resets the lane's last-hit step to 0 and its run to 0, so a first hit on step
    // 1 finds step 0 "reached": its run is 1 and it lags 18 ms, though the next step is silent.
    // Anywhere else the lone step has neither a neighbour nor a run and keeps its time.
    struct Case
    {
        double startPpq;
        int passes;
        std::int64_t lag;
    };
    // Starting at 0 for two passes gives an 18 ms lag (864 samples) on each pass. Starting at ppq
    // 4 for one pass gives no lag.
    for (const auto& c : { Case{ 0.0, 2, 18 * 48 }, Case{ 4.0, 1, 0 } })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (1, { 1 }, 4);
        rig.friktion.troghet = 1.0f;
        for (int pass = 0; pass < c.passes; ++pass)
        {
            rig.ppq = c.startPpq; // the second pass is a host loop back to the start
            rig.render (kBar, 256);
        }
        const auto ons = onsetsOf (rig, 1);
        ASSERT_EQ (ons.size(), (size_t) c.passes);
        for (int pass = 0; pass < c.passes; ++pass)
            EXPECT_EQ (ons[(size_t) pass], pass * kBar + kSixteenth + c.lag)
                << "from " << c.startPpq << ", pass " << pass;
    }
}

TEST (PlayerGroove, RatchetSubHitsAndTheirInertia)
{
    for (int blockSize : { 256, 4096 }) // in 4096-sample blocks the sub-hits' note-offs fall inside one block
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (0, { 0 }, 0);
        rig.lane (1, { 0 }, 4);
        rig.pattern.lanes[0].steps[0].ratchet = 2;
        rig.pattern.lanes[1].steps[0].ratchet = 3;
        rig.friktion.troghet = 0.5f; // each later sub-hit of lanes 1..5 lags 2.5 ms more
        rig.renderBars (1.0, blockSize);

        // The kick's two sub-hits split the sixteenth into 3000-sample parts with no inertia. The
        // snare's three sub-hits are 2000 apart, with the later ones 120 and 240 samples (2.5 and
        // 5 ms) late. Later sub-hits sound at velocity 95.
        EXPECT_EQ (onsetsOf (rig, 0), (std::vector<std::int64_t>{ 0, 3000 }));
        EXPECT_EQ (velocitiesOf (rig, 0), (std::vector<int>{ 127, 95 }));
        EXPECT_EQ (onsetsOf (rig, 1), (std::vector<std::int64_t>{ 0, 2000 + 120, 4000 + 240 }));
        EXPECT_EQ (velocitiesOf (rig, 1), (std::vector<int>{ 127, 95, 95 }));
        // Each sub-hit is cut after the spacing, and its note ends there.
        EXPECT_EQ (rig.noteLengths (1), (std::vector<std::int64_t>{ 2000, 2000, 2000 })) << blockSize;
        EXPECT_EQ (rig.noteLengths (0), (std::vector<std::int64_t>{ 3000, 3000 })) << blockSize;
    }
}

TEST (PlayerGroove, RollsSpreadEvenlyAndSpareTheKickOnTheOne)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    allSteps (rig, 0, 16, Rate::sixteenth, 0);
    allSteps (rig, 1, 16, Rate::sixteenth, 4);
    rig.groove.ratchet = 1.0f;
    rig.renderBars (8.0, 512);

    int rolled = 0;
    for (int l : { 0, 1 })
    {
        std::map<std::int64_t, std::vector<std::int64_t>> byStep;
        for (auto s : onsetsOf (rig, l))
            byStep[s / kSixteenth].push_back (s % kSixteenth);
        // Eight bars of 16 steps give 128 steps per lane, and each must have at least one onset.
        ASSERT_EQ (byStep.size(), 128u);
        for (const auto& [step, offsets] : byStep)
        {
            const int m = (int) offsets.size();
            ASSERT_TRUE (m >= 1 && m <= 4) << m;
            for (int j = 0; j < m; ++j)
                EXPECT_EQ (offsets[(size_t) j], j * (kSixteenth / m));
            if (l == 0 && step % 16 == 0)
            {
                EXPECT_EQ (m, 1) << "kick on the one rolled";
            }
            rolled += m > 1 ? 1 : 0;
        }
    }
    // Loose bounds on how often a roll happens at ratchet 1 over 256 lane-steps.
    EXPECT_GT (rolled, 60);
    EXPECT_LT (rolled, 200);
}

TEST (PlayerGroove, DwellAndBurstThenThePostBurstRoll)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (1, { 0, 4, 8, 12 }, 4);
    rig.friktion.dwell = 1.0f;
    rig.friktion.drag[1] = 20.0f; // 960 samples; a post-burst roll drags 0.4 of that
    rig.renderBars (16.0, 512);

    std::map<std::int64_t, std::vector<MidiEvent>> groups;
    for (const auto& e : rig.noteOns (1))
        groups[e.sample / (4 * kSixteenth)].push_back (e);
    ASSERT_EQ (groups.size(), 64u);

    enum Kind
    {
        single,
        dwell,
        roll
    };
    int dwells = 0, rolls = 0, spacings[2]{};
    Kind previous = single;
    for (const auto& [quarter, notes] : groups)
    {
        const std::int64_t grid = quarter * 4 * kSixteenth;
        Kind kind;
        if (notes.size() == 1)
        {
            kind = single;
            // A plain hit sounds at the grid plus the 960-sample drag, at full velocity.
            EXPECT_EQ (notes[0].sample, grid + 960);
            EXPECT_EQ (notes[0].velocity, 127);
        }
        else if (notes.size() == 5)
        {
            kind = roll;
            const int v[] = { 70, 84, 98, 113, 127 };
            for (int j = 0; j < 5; ++j)
            {
                // A post-burst roll is five hits starting 384 samples late (0.4 × 960), spaced
                // 1200 apart, with rising velocity.
                EXPECT_EQ (notes[(size_t) j].sample, grid + 384 + j * 1200);
                EXPECT_EQ (notes[(size_t) j].velocity, v[j]);
            }
        }
        else
        {
            kind = dwell;
            ASSERT_TRUE (notes.size() >= 2 && notes.size() <= 4);
            EXPECT_NE (quarter % 4, 0) << "never on the first step of a bar";
            const auto spacing = notes[1].sample - notes[0].sample;
            EXPECT_TRUE (spacing == 3000 || spacing == 1500) << spacing;
            ++spacings[spacing == 3000 ? 0 : 1];
            const int v[] = { 127, 112, 97, 81 };
            for (size_t j = 0; j < notes.size(); ++j)
            {
                // A dwell repeats the dragged hit 2 to 4 times, 3000 or 1500 samples apart, with
                // falling velocity.
                EXPECT_EQ (notes[j].sample, grid + 960 + (std::int64_t) j * spacing);
                EXPECT_EQ (notes[j].velocity, v[j]);
            }
        }
        // A roll appears exactly on the quarter that follows a dwell, and nowhere else.
        EXPECT_EQ (kind == roll, previous == dwell) << "quarter " << quarter;
        dwells += kind == dwell ? 1 : 0;
        rolls += kind == roll ? 1 : 0;
        previous = kind;
    }
    EXPECT_GT (dwells, 5);
    EXPECT_GT (spacings[0], 0);
    EXPECT_GT (spacings[1], 0);
    // The meters count the same dwells and post-burst rolls that the onsets show.
    EXPECT_EQ (rig.player.meters().dwells[1], dwells);
    EXPECT_EQ (rig.player.meters().postBursts[1], rolls);
}

TEST (PlayerGroove, InterlockMovesCollidingHitsOfLaterLanes)
{
    for (float interlock : { 1.0f, 0.5f })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (0, { 0, 4, 8, 12 }, 0);
        rig.lane (1, { 0, 2, 4, 6, 8, 10, 12, 14 }, 4);
        rig.lane (2, { 2, 6 }, 8);
        rig.friktion.interlock = interlock;
        rig.renderBars (4.0, 256);

        std::set<std::int64_t> moves;
        for (int l : { 0, 1, 2 })
            for (const auto& e : rig.noteOns (l))
            {
                const auto step = e.sample / kSixteenth; // a move is at most half a step
                const auto off = e.sample - step * kSixteenth;
                // Lane 1 meets the kick on every fourth step, and lane 2's steps 2 and 6 meet lane
                // 1. At interlock 1 those hits move 1500 or 3000 samples later and drop to
                // velocity 76. At 0.5 nothing moves.
                const bool collides = (l == 1 && step % 4 == 0) || (l == 2);
                if (interlock > 0.5f && collides)
                {
                    EXPECT_TRUE (off == 1500 || off == 3000) << "lane " << l << " at " << e.sample;
                    EXPECT_EQ (e.velocity, 76);
                    moves.insert (off);
                }
                else
                {
                    EXPECT_EQ (off, 0) << "lane " << l << " at " << e.sample;
                    EXPECT_EQ (e.velocity, 127);
                }
            }
        EXPECT_EQ (rig.player.meters().moves[0], 0);
        // Over four bars lane 1 collides 4 times a bar (16) and lane 2 twice a bar (8). The kick
        // is never moved.
        EXPECT_EQ (rig.player.meters().moves[1], interlock > 0.5f ? 16 : 0);
        EXPECT_EQ (rig.player.meters().moves[2], interlock > 0.5f ? 8 : 0);
        if (interlock > 0.5f)
        {
            EXPECT_EQ (moves.size(), 2u); // both sizes of move occur
        }
    }
}

TEST (PlayerGroove, DuckAndPumpFollowTheKick)
{
    // Lane 1 (or the kick lane) holds a DC slice of 0.5; the other lane hits at sixteenth 1.
    // Interlock 0.6 ducks without cutting tails.
    auto duck = [] (float interlock, double t)
    {
        // Closed form of an exponential envelope with time constant (35 + 25·interlock) ms, run
        // through a 1 ms one-pole smoother. At interlock 0.6 that constant is 50 ms, or 2400
        // samples.
        const double te = (0.035 + 0.025 * interlock) * 48000.0, ts = 48.0; // envelope and 1 ms smoother
        return te / (te - ts) * (std::exp (-t / te) - std::exp (-t / ts));
    };
    // Pump decays with a 90 ms time constant.
    auto pump = [] (double t) { return std::exp (-t / (0.09 * 48000.0)); };
    struct Case
    {
        float interlock, pump;
        int heldLane;
        double at240, at4800; // levels 5 ms and 100 ms after the hit
    };
    const Case cases[] = {
        { 0.6f, 0.0f, 1, 0.5 * (1.0 - 0.36 * duck (0.6f, 240)), 0.5 * (1.0 - 0.36 * duck (0.6f, 4800)) },
        { 0.0f, 0.0f, 1, 0.5, 0.5 },
        { 0.6f, 0.0f, 0, 0.5, 0.5 }, // the kick is never ducked
        { 0.0f, 1.0f, 1, 0.5 * (1.0 - 0.85 * pump (240)), 0.5 * (1.0 - 0.85 * pump (4800)) },
        { 0.0f, 1.0f, 0, 0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.setLoop (0, makeShapedLoop (
                            1, 96000, [] (int, int) { return 0.5f; }, c.heldLane));
        rig.setLoop (1, makeClickLoop (1));
        const int other = c.heldLane == 0 ? 1 : 0;
        rig.lane (c.heldLane, { 0 }, 0);
        rig.lane (other, { 1 }, 4 * other);
        rig.pattern.lanes[other].steps[1].ref.loop = 1;
        rig.friktion.interlock = c.interlock;
        rig.groove.pump = c.pump;
        // Two sixteenths: the held lane starts at 0 and the other lane hits at sample 6000.
        rig.render (6000 + 6000, 256);
        // Before the second hit the right channel must still carry the undisturbed 0.5 DC level.
        EXPECT_NEAR (rig.right[5000], 0.5f, 1e-4f);
        EXPECT_NEAR (rig.right[6000 + 240], c.at240, 0.005) << c.interlock << " " << c.pump << " " << c.heldLane;
        EXPECT_NEAR (rig.right[6000 + 4800], c.at4800, 0.005) << c.interlock << " " << c.pump << " " << c.heldLane;
    }
}

TEST (PlayerGroove, TailCutsOnlyAboveInterlockPointSix)
{
    for (float interlock : { 1.0f, 0.6f })
    {
        Rig rig;
        rig.setLoop (0, makeShapedLoop (1, 96000, [] (int, int) { return 0.5f; }));
        rig.setLoop (1, makeClickLoop (1));
        // Lanes 1 to 5 all start a long DC slice at 0, giving the five voices asserted below. The
        // kick then hits at sample 6000.
        for (int l = 1; l < kNumLanes; ++l)
            rig.lane (l, { 0 }, 0);
        rig.lane (0, { 1 }, 0);
        rig.pattern.lanes[0].steps[1].ref.loop = 1;
        rig.friktion.interlock = interlock;
        rig.render (5000, 256);
        ASSERT_EQ (rig.player.activeVoices(), 5);
        rig.render (1000 + 300, 256); // the kick hit at 6000, plus 3 ms and change
        // Six voices would sound if nothing were cut, so cut counts the voices the kick's tail cut
        // removed.
        const int cut = 6 - rig.player.activeVoices();
        if (interlock > 0.6f)
            EXPECT_TRUE (cut >= 1 && cut <= 5) << cut;
        else
            EXPECT_EQ (cut, 0);
    }
}

TEST (PlayerGroove, TailCutsSpareHitsThatStartTogether)
{
    // 300 BPM: a sixteenth is 2400 samples, so lane 3's hit dragged by 50 ms starts on the very sample
    // of lane 1's second step (it was queued first, in an earlier block).
    Rig rig;
    rig.bpm = 300.0;
    rig.setLoop (0, makeShapedLoop (1, 96000, [] (int, int) { return 0.5f; }));
    rig.lane (1, { 1 }, 0);
    rig.lane (3, { 0 }, 0);
    rig.lane (5, { 0 }, 0); // an older voice that the tail cut may take
    rig.friktion.drag[3] = 50.0f;
    rig.friktion.interlock = 1.0f;
    rig.render (2400 + 400, 256);
    // A 50 ms drag is 2400 samples, exactly one sixteenth at 300 BPM.
    ASSERT_EQ (rig.noteOns (3).front().sample, 2400);
    ASSERT_EQ (rig.noteOns (1).front().sample, 2400);
    // Lane 3's onset sees lane 5's old voice survive its draw; lane 1's onset then cuts lane 5's tail but
    // leaves lane 3, which started on the same sample: lanes 1 and 3 sound on.
    EXPECT_EQ (rig.player.activeVoices(), 2);
}

TEST (PlayerGroove, SvansGivesSingleHitsRandomTails)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    allSteps (rig, 0, 16, Rate::sixteenth, 0);
    allSteps (rig, 1, 16, Rate::sixteenth, 4);
    rig.friktion.svans = 1.0f;
    rig.renderBars (2.0, 256);
    for (auto len : rig.noteLengths (0))
        EXPECT_EQ (len, kSliceLength); // never on the kick
    std::set<std::int64_t> distinct;
    for (auto len : rig.noteLengths (1))
    {
        // 35 ms is 1680 samples.
        EXPECT_GE (len, 35 * 48); // at least 35 ms
        EXPECT_LE (len, 5760);    // MIDI notes are at most 120 ms
        distinct.insert (len);
    }
    // More than five different lengths over 32 hits shows the tails are random, not one fixed
    // value.
    EXPECT_GT (distinct.size(), 5u);
}

TEST (PlayerGroove, TuringLeavesTheKickOnTheOneAlone)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 0, 4, 8, 12 }, 1);
    rig.friktion.turing = 1.0f;
    rig.renderBars (16.0, 512);
    int swapped = 0;
    for (const auto& c : rig.clicks())
    {
        // The click's code is read back as a slice index: round (code × 256) − 1.
        const int slice = (int) std::lround (c.code() * 256.0f) - 1;
        const auto step = (c.sample - kClickAt) / kSixteenth % 16;
        // The kick on the one always keeps its set slice 1. Elsewhere turing may switch to slice 0
        // or 2.
        if (step == 0)
            EXPECT_EQ (slice, 1);
        else
        {
            EXPECT_TRUE (slice >= 0 && slice <= 2) << slice; // neighbours in the kick's list
            swapped += slice != 1 ? 1 : 0;
        }
    }
    EXPECT_GT (swapped, 2);
}

TEST (PlayerGroove, SameSeedSameMidiAndAudio)
{
    auto run = [] (int seed)
    {
        auto rig = std::make_unique<Rig>();
        busyPattern (*rig);
        rig->groove.seed = seed;
        rig->renderBars (16.0, 256);
        return rig;
    };
    const auto a = run (77);
    const auto b = run (77);
    const auto c = run (78);
    // More than 200 note-ons make the comparison meaningful.
    ASSERT_GT (a->noteOns().size(), 200u);
    auto key = [] (const Rig& r)
    {
        std::vector<std::tuple<std::int64_t, int, int, int>> k;
        for (const auto& e : r.midi)
            k.emplace_back (e.sample, e.status, e.note, e.velocity);
        return k;
    };
    EXPECT_EQ (key (*a), key (*b));
    // Both audio channels must match sample for sample, not just the MIDI.
    EXPECT_TRUE (a->left == b->left);
    EXPECT_TRUE (a->right == b->right);
    // A different seed must give different MIDI.
    EXPECT_NE (key (*a), key (*c));
}

TEST (PlayerGroove, LockedGrooveRepeatsEveryFourBars)
{
    auto run = [] (bool locked, float mutera, int numBars)
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        for (int l = 0; l < kNumLanes; ++l)
        {
            const int length = l == 3 ? 8 : 16;
            rig.lane (l, {}, 4 * l, length);
            for (int i = 0; i < length - 1; ++i) // the last step stays off: nothing runs into the next bar
            {
                auto& s = rig.pattern.lanes[l].steps[i];
                // Which steps are on depends on the lane. Every fourth step from step 1 has a 50 %
                // condition, so the free run varies from bar to bar.
                s.on = (i * 5 + l) % 3 != 0;
                s.ref = { 0, 4 * l + i % 4 };
                s.condition = i % 4 == 1 ? Condition::chance50 : Condition::always;
            }
        }
        rig.swing = 0.3f;
        rig.groove.dna = kv::dnaTable[2].values;
        rig.groove.dnamangd = 0.8f;
        rig.groove.ratchet = 0.5f;
        rig.groove.accent = 0.5f;
        rig.groove.mutera = mutera;
        rig.groove.pump = 0.3f;
        rig.friktion.turing = 0.6f;
        rig.friktion.jitter = 2.0f;
        rig.friktion.svans = 0.5f;
        rig.friktion.interlock = 0.55f;
        for (int l = 1; l < kNumLanes; ++l)
            rig.friktion.drag[l] = 5.0f * (float) l;
        rig.friktion.lasgroove = locked;
        rig.renderBars (numBars, 256);

        // Each bar becomes a sorted list of (note, offset in bar, velocity), so only what plays
        // counts, not the order it was written in.
        std::vector<std::vector<std::tuple<int, std::int64_t, int>>> bars ((size_t) numBars);
        for (const auto& e : rig.noteOns())
            bars[(size_t) (e.sample / kBar)].emplace_back (e.note, e.sample % kBar, e.velocity);
        for (auto& b : bars)
            std::sort (b.begin(), b.end());
        return bars;
    };
    const auto locked = run (true, 0.0f, 8);
    for (int bar = 0; bar < 4; ++bar)
    {
        EXPECT_GT (locked[(size_t) bar].size(), 20u);
        // With the groove locked, bars 5 to 8 repeat bars 1 to 4 exactly.
        EXPECT_EQ (locked[(size_t) bar + 4], locked[(size_t) bar]) << "bar " << bar + 5 << " against bar " << bar + 1;
    }
    const auto free = run (false, 0.0f, 8);
    // Unlocked, the chance conditions and the other randomness make bar 5 differ from bar 1.
    EXPECT_NE (free[4], free[0]);

    // Mutations repeat too (they may add a hit on a last step that runs over the bar line, so compare
    // bars that both follow a played bar).
    const auto mutated = run (true, 0.5f, 12);
    for (int bar = 4; bar < 8; ++bar)
        EXPECT_EQ (mutated[(size_t) bar + 4], mutated[(size_t) bar]) << "bar " << bar + 5;
    // Mutation at 0.5 must change what the locked run plays.
    EXPECT_NE (mutated[4], locked[4]);
}
