#include "tests/engine/player/PlayerRig.h"

#include "engine/player/GrooveDna.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

using namespace gk;
using namespace gk::test;

namespace
{
// Expected click positions: sample -> (number of clicks, sum of codes).
using ClickMap = std::map<std::int64_t, std::pair<float, float>>;

ClickMap clickMap (const std::vector<Click>& clicks)
{
    ClickMap m;
    for (const auto& c : clicks)
        m[c.sample] = { c.left, c.right };
    return m;
}

double perBeat (const Lane& lane)
{
    return lane.rate == Rate::takt ? lane.length * 0.25 : (double) stepsPerBeat[indexOf (lane.rate)];
}

// Every own step of every lane on its grid, as the player must place it with all groove off.
ClickMap expectedGrid (const Rig& rig, std::int64_t totalSamples, std::int64_t margin)
{
    ClickMap m;
    const double pps = rig.ppqPerSample();
    for (int l = 0; l < kNumLanes; ++l)
    {
        const auto& lane = rig.pattern.lanes[l];
        const double d = 1.0 / perBeat (lane);
        for (std::int64_t k = 0;; ++k)
        {
            const auto sample = (std::int64_t) std::floor (k * d / pps + 0.5);
            if (sample + kClickAt >= totalSamples - margin)
                break;
            const auto& step = lane.steps[k % lane.length];
            if (!step.on)
                continue;
            auto& e = m[sample + kClickAt];
            e.first += 1.0f;
            e.second += sliceCode (0, step.ref.slice);
        }
    }
    return m;
}

ClickMap trimmed (const ClickMap& m, std::int64_t limit)
{
    ClickMap out;
    for (const auto& [k, v] : m)
        if (k < limit)
            out[k] = v;
    return out;
}

void mixedPattern (Rig& rig)
{
    rig.lane (0, { 0, 4, 8, 12 }, 0);
    rig.lane (1, { 1, 5, 9 }, 4, 12, Rate::sixteenthTriplet);
    rig.lane (2, { 0, 3, 7 }, 8, 10, Rate::quintuplet);
    rig.lane (3, { 0, 2, 5 }, 12, 7, Rate::thirtySecond); // over seven steps
    rig.lane (4, { 0, 1, 2 }, 16, 3, Rate::takt);
    rig.lane (5, { 0, 4 }, 20, 9, Rate::septuplet);
}

// Note-ons as (sample, note, velocity), in order.
using NoteOns = std::vector<std::tuple<std::int64_t, int, int>>;

NoteOns noteOnsOf (const Rig& rig, std::int64_t from = 0, std::int64_t to = INT64_MAX, std::int64_t shift = 0)
{
    NoteOns out;
    for (const auto& e : rig.noteOns())
        if (e.sample >= from && e.sample < to)
            out.emplace_back (e.sample - shift, e.note, e.velocity);
    std::sort (out.begin(), out.end());
    return out;
}

// "ROMINIMAL" pulls steps 2, 6, 10 and 14 of every bar early, so hits are decided ahead of their block.
const float* earlyDna()
{
    return kv::dnaTable[5].values;
}
} // namespace

TEST (PlayerScheduling, HitsLandOnTheirSampleForEveryBlockSize)
{
    const std::vector<std::vector<int>> blockings{ { 1 },   { 7 },    { 64 },
                                                   { 256 }, { 4096 }, { 300, 5535, 1, 2999, 777, 4096 } };
    ClickMap reference;
    for (const auto& blocking : blockings)
    {
        Rig rig;
        rig.bpm = 123.4; // steps fall between samples
        rig.setLoop (0, makeClickLoop (0));
        mixedPattern (rig);
        const auto total = (std::int64_t) std::llround (4 * 4 * rig.samplesPerQuarter());
        rig.render (total, blocking);

        const auto expected = expectedGrid (rig, total, 300);
        const auto got = trimmed (clickMap (rig.clicks()), expected.rbegin()->first + 1);
        EXPECT_EQ (got, expected) << "block size " << blocking.front();
        EXPECT_GT (expected.size(), 60u);

        // Every note starts on the hit's own sample, with the step's velocity.
        for (const auto& e : rig.noteOns())
        {
            if (e.sample + kClickAt >= expected.rbegin()->first)
                break;
            ASSERT_EQ (expected.count (e.sample + kClickAt), 1u) << "note at " << e.sample;
            EXPECT_EQ (e.velocity, 127);
        }
        if (reference.empty())
            reference = got;
        EXPECT_EQ (got, reference);
    }
}

TEST (PlayerScheduling, StepOnBlockBoundaryIsScheduledOnce)
{
    for (int blockSize : { 1, 1000, 3000, 6000 })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0);
        rig.render (6000 * 32, blockSize); // 120 BPM: a sixteenth is exactly 6000 samples

        const auto ons = rig.noteOns (0);
        ASSERT_EQ (ons.size(), 32u) << "block size " << blockSize;
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ (ons[i].sample, (std::int64_t) i * 6000);
        const auto clicks = rig.clicks();
        ASSERT_EQ (clicks.size(), 32u);
        for (const auto& c : clicks)
            EXPECT_FLOAT_EQ (c.left, 1.0f); // never two voices on one step
    }
}

TEST (PlayerScheduling, HitBeyondTheBlockWaitsInTheQueue)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 0, 8 }, 0);
    rig.lane (1, { 2, 6, 10, 14 }, 4);
    rig.friktion.drag[0] = 40.0f; // the kick is never late
    rig.friktion.drag[1] = 30.0f; // 1440 samples: far beyond a 256-sample block

    bool queuedAcrossBlocks = false;
    Rig probe = rig;
    for (int b = 0; b < 200 && !queuedAcrossBlocks; ++b)
    {
        probe.render (256, 256);
        queuedAcrossBlocks = probe.player.pendingCount() > 0;
    }
    EXPECT_TRUE (queuedAcrossBlocks);

    rig.render (6000 * 32, 256);
    std::vector<std::int64_t> kick, snare;
    for (const auto& e : rig.noteOns (0))
        kick.push_back (e.sample);
    for (const auto& e : rig.noteOns (1))
        snare.push_back (e.sample);
    EXPECT_EQ (kick, (std::vector<std::int64_t>{ 0, 48000, 96000, 144000 }));
    ASSERT_EQ (snare.size(), 8u);
    for (size_t i = 0; i < snare.size(); ++i)
        EXPECT_EQ (snare[i], 12000 + (std::int64_t) i * 24000 + 1440);
    // The audio agrees with the MIDI.
    for (const auto s : snare)
        EXPECT_NEAR (rig.left[(size_t) (s + kClickAt)], 1.0f, 1e-6f);
}

TEST (PlayerScheduling, PolyrhythmMeetsAfterTheLeastCommonMultiple)
{
    Rig rig;
    rig.bpm = 300.0; // 2400 samples per sixteenth
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 0 }, 0, 16);
    rig.lane (1, { 0 }, 4, 15);
    rig.lane (2, { 0 }, 8, 13);
    rig.render (2400LL * 3121, 4096);

    std::array<std::set<std::int64_t>, 3> steps;
    for (int l = 0; l < 3; ++l)
        for (const auto& e : rig.noteOns (l))
        {
            ASSERT_EQ (e.sample % 2400, 0);
            steps[(size_t) l].insert (e.sample / 2400);
        }
    const int lengths[3] = { 16, 15, 13 };
    for (int l = 0; l < 3; ++l)
    {
        EXPECT_EQ (steps[(size_t) l].size(), (size_t) (3120 / lengths[l] + 1));
        for (auto s : steps[(size_t) l])
            EXPECT_EQ (s % lengths[l], 0);
    }
    auto firstTogether = [&] (std::initializer_list<int> which)
    {
        for (std::int64_t s = 1; s <= 3120; ++s)
        {
            bool all = true;
            for (int l : which)
                all = all && steps[(size_t) l].count (s) > 0;
            if (all)
                return s;
        }
        return (std::int64_t) -1;
    };
    EXPECT_EQ (firstTogether ({ 0, 1 }), 240);
    EXPECT_EQ (firstTogether ({ 0, 2 }), 208);
    EXPECT_EQ (firstTogether ({ 1, 2 }), 195);
    EXPECT_EQ (firstTogether ({ 0, 1, 2 }), 3120);
}

TEST (PlayerScheduling, TaktStretchesTheLaneOverOneBar)
{
    for (int length : { 3, 5 })
    {
        Rig rig;
        rig.bpm = 97.0;
        rig.setLoop (0, makeClickLoop (0));
        std::vector<int> all (length);
        std::iota (all.begin(), all.end(), 0);
        auto& lane = rig.pattern.lanes[2];
        lane.length = length;
        lane.rate = Rate::takt;
        for (int i = 0; i < length; ++i)
        {
            lane.steps[i].on = true;
            lane.steps[i].ref = { 0, 8 };
        }
        rig.renderBars (3.0, 512);
        const auto ons = rig.noteOns (2);
        ASSERT_EQ (ons.size(), (size_t) (3 * length));
        const double bar = 4.0 * rig.samplesPerQuarter();
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ (ons[i].sample, (std::int64_t) std::floor ((double) i * bar / length + 0.5)) << i;
    }
}

TEST (PlayerScheduling, EttanEveryBarRestartsEveryLane)
{
    for (bool ettan : { true, false })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        const int lengths[kNumLanes] = { 16, 3, 5, 7, 13, 15 };
        for (int l = 0; l < kNumLanes; ++l)
            rig.lane (l, { 0 }, 4 * l, lengths[l]);
        rig.groove.ettanBars = ettan ? ettanBars[1] : 0;
        rig.renderBars (4.0, 333);
        for (int l = 0; l < kNumLanes; ++l)
        {
            std::set<std::int64_t> got, want;
            for (const auto& e : rig.noteOns (l))
                got.insert (e.sample / 6000);
            for (std::int64_t bar = 0; bar < 4; ++bar)
                for (std::int64_t s = 0; s < 16; ++s)
                {
                    const auto k = bar * 16 + s;
                    if ((ettan ? s : k) % lengths[l] == 0)
                        want.insert (k);
                }
            EXPECT_EQ (got, want) << "lane " << l << (ettan ? " with" : " without") << " ettan";
        }
    }
}

TEST (PlayerScheduling, DriftMovesLanesButNeverTheKick)
{
    struct Case
    {
        int drift;
        std::vector<int> sixteenthPerBar; // where lane 1's only step lands in bars 0..5
    };
    const Case cases[] = {
        { 5, { 0, 15, 14, 13, 12, 11 } }, // every bar one step earlier
        { 4, { 0, 0, 15, 15, 14, 14 } },  // every other bar
        { 0, { 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (0, { 0 }, 0);
        rig.lane (1, { 0 }, 4);
        rig.groove.drift = c.drift;
        rig.renderBars (6.0, 256);
        std::vector<int> got, kick;
        for (const auto& e : rig.noteOns (1))
            got.push_back ((int) (e.sample / 6000 % 16));
        for (const auto& e : rig.noteOns (0))
            kick.push_back ((int) (e.sample / 6000 % 16));
        EXPECT_EQ (got, c.sixteenthPerBar) << "drift " << c.drift;
        EXPECT_EQ (kick, std::vector<int> (6, 0));
    }
}

TEST (PlayerScheduling, JumpIntoFirstQuarterOfAStepPlaysIt)
{
    struct Case
    {
        double into; // fraction of the step where playback starts
        bool playsStep;
    };
    for (const auto& c : { Case{ 0.0, true }, Case{ 0.2, true }, Case{ 0.24, true }, Case{ 0.26, false },
                           Case{ 0.5, false }, Case{ 0.9, false } })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        auto& kick = rig.pattern.lanes[0];
        for (int i = 0; i < 16; ++i)
        {
            kick.steps[i].on = true;
            kick.steps[i].ref = { 0, i };
        }
        rig.ppq = 1.0 + c.into * 0.25; // inside step 4
        rig.render (6000, 256);
        const auto clicks = rig.clicks();
        ASSERT_FALSE (clicks.empty());
        if (c.playsStep)
        {
            EXPECT_EQ (clicks.front().sample, kClickAt);
            EXPECT_FLOAT_EQ (clicks.front().code(), sliceCode (0, 4));
        }
        else
        {
            EXPECT_EQ (clicks.front().sample, (std::int64_t) std::floor ((1.0 - c.into) * 6000 + 0.5) + kClickAt);
            EXPECT_FLOAT_EQ (clicks.front().code(), sliceCode (0, 5));
        }
    }
}

TEST (PlayerScheduling, JumpBackJustAfterAHitDoesNotRepeatIt)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 4, 5 }, 0);
    rig.ppq = 1.0;
    rig.render (1800, 256); // 30 % into step 4, which played at sample 0
    ASSERT_EQ (rig.noteOns (0).size(), 1u);
    rig.ppq = 1.0 + 0.2 * 0.25; // the host loops back into the same step
    rig.render (6000, 256);
    const auto ons = rig.noteOns (0);
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_EQ (ons[1].sample, 1800 + 4800); // step 5, not step 4 again
}

TEST (PlayerScheduling, StoppingReleasesNotesAndLetsQueuedHitsPlayOut)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 0 }, 0);
    rig.lane (1, { 0 }, 4);
    rig.friktion.drag[1] = 20.0f; // queued 960 samples ahead
    rig.render (256, 256);
    ASSERT_EQ (rig.noteOns (0).size(), 1u);
    rig.playing = false;
    rig.render (4096, 256);

    const auto offs =
        std::count_if (rig.midi.begin(), rig.midi.end(),
                       [] (const MidiEvent& e) { return e.status == 0x80 && e.note == 36 && e.sample == 256; });
    EXPECT_EQ (offs, 1);
    // The snare hit was already queued: it still sounds, and its click is in the audio.
    EXPECT_EQ (rig.noteOns (1).size(), 1u);
    EXPECT_NEAR (rig.left[960 + kClickAt], 1.0f, 1e-6f);
    // Nothing new is scheduled while stopped.
    rig.render (6000 * 20, 4096);
    EXPECT_EQ (rig.noteOns().size(), 2u);
}

TEST (PlayerScheduling, PatternSwitchPlaysTheNewPatternFromItsGridTime)
{
    // Pattern A until the switch, then B. Every hit must be the one the pattern in force at its grid
    // time asks for: before the switch A's hits as A alone plays them, from it B's as B alone plays them.
    Pattern a, b;
    {
        Rig r;
        r.lane (0, { 0, 4, 8, 12 }, 0);
        r.lane (1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 4);
        r.lane (3, { 0, 2, 4, 6, 8, 10, 12 }, 12, 13);
        a = r.pattern;
        r.lane (0, { 0, 8 }, 1);
        for (auto& s : r.pattern.lanes[0].steps)
            s.velocity = 0.5f;
        r.lane (1, { 2, 6, 10, 14 }, 5);
        r.lane (2, { 0, 4 }, 8);
        b = r.pattern;
    }
    auto setUp = [] (Rig& rig, const Pattern& p)
    {
        rig.setLoop (0, makeClickLoop (0));
        rig.pattern = p;
        rig.groove.dna = earlyDna();
        rig.groove.dnamangd = 1.0f;
    };
    const std::int64_t total = 2 * 96000;
    Rig onlyA, onlyB;
    setUp (onlyA, a);
    setUp (onlyB, b);
    onlyA.render (total, 256);
    onlyB.render (total, 256);

    // On the bar line, and just after the block that decided B's step 4 ahead of its time.
    for (const std::int64_t at : { 96000, 23680 })
        for (const int blockSize : { 1, 64, 256, 1000, 4096 })
        {
            Rig rig;
            setUp (rig, a);
            rig.render (at, blockSize);
            rig.pattern = b;
            rig.render (total - at, blockSize);

            auto want = noteOnsOf (onlyA, 0, at);
            const auto fromB = noteOnsOf (onlyB, at);
            want.insert (want.end(), fromB.begin(), fromB.end());
            EXPECT_EQ (noteOnsOf (rig), want) << "switch at " << at << ", blocks of " << blockSize;
        }
}

TEST (PlayerScheduling, PatternSwitchKeepsTheLaneStateOfStepsDecidedAhead)
{
    // Lane 1 walks through its group with "PEKARE". Its step 4 is decided ahead with A; the switch
    // takes the decision back, and B decides it again with the same pointer: no slice is skipped.
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (1, { 0, 4, 8, 12 }, 4);
    rig.pattern.lanes[1].pick = Pick::nextInGroup;
    rig.groove.dna = earlyDna();
    rig.groove.dnamangd = 1.0f;
    rig.friktion.drag[2] = 10.0f; // keeps lane 2's click apart from lane 1's
    rig.render (23680, 64);
    rig.pattern.lanes[2].steps[4].on = true;
    rig.pattern.lanes[2].steps[4].ref = { 0, 8 };
    rig.render (96000 - 23680, 64);

    std::vector<int> slices;
    for (const auto& c : rig.clicks())
        if (c.sample % 6000 == kClickAt)
            slices.push_back ((int) std::lround (c.code() * 256.0f) - 1);
    EXPECT_EQ (slices, (std::vector<int>{ 4, 5, 6, 7 }));
    ASSERT_EQ (rig.noteOns (2).size(), 1u);
    EXPECT_EQ (rig.noteOns (2).front().sample, 24000 + 480);
}

TEST (PlayerScheduling, HostLoopPlaysEveryStepOnce)
{
    // The host loops one bar, landing a little after its start. Each pass must sound like the first:
    // no hit decided ahead for the bar after the loop's end, and step 0 played once.
    for (const double loopStart : { 0.0, 0.01 })
        for (const int blockSize : { 1, 64, 256, 1000 })
        {
            Rig rig;
            rig.setLoop (0, makeClickLoop (0));
            rig.lane (0, { 0, 4, 8, 12 }, 0);
            rig.lane (1, { 0, 3 }, 4, 13); // its step 3 is where the next bar's step 0 would land
            rig.lane (2, { 2, 6, 10, 14 }, 8);
            rig.groove.dna = earlyDna();
            rig.groove.dnamangd = 1.0f;
            const auto pass = (std::int64_t) std::llround ((4.0 - loopStart) * rig.samplesPerQuarter());
            for (int p = 0; p < 3; ++p)
            {
                rig.ppq = loopStart;
                rig.render (pass, blockSize);
            }
            const auto first = noteOnsOf (rig, 0, pass);
            EXPECT_EQ (std::count_if (first.begin(), first.end(), [] (const auto& e) { return std::get<1> (e) == 36; }),
                       4);
            EXPECT_EQ (std::count_if (first.begin(), first.end(), [] (const auto& e) { return std::get<1> (e) == 37; }),
                       3);
            for (int p = 1; p < 3; ++p)
                EXPECT_EQ (noteOnsOf (rig, p * pass, (p + 1) * pass, p * pass), first)
                    << "pass " << p << " from " << loopStart << ", blocks of " << blockSize;
        }
}
