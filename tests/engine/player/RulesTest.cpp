/*
 * Checks the Player's step rules through the Rig: step conditions, call and answer, fills and
 * breaks, logic against the kick, kickOnAt, pick modes, mutations, echo fills and start-point
 * sweep. Most tests render a click loop and read back either note-ons as (bar, sixteenth) pairs or
 * the slice a click came from, decoded from its right/left ratio. One test renders the same
 * pattern at two block sizes and expects identical hits, so those random decisions must not depend
 * on block boundaries.
 */
#include "tests/engine/player/PlayerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace gk;
using namespace gk::test;

namespace
{
// 120 BPM: one sixteenth is 6000 samples, one bar 96000.
constexpr int kSixteenth = 6000;

// (bar, sixteenth) of every note-on of a lane.
std::set<std::pair<int, int>> hitsOf (const Rig& rig, int lane)
{
    // For example, a note-on at sample 100000 lands in bar 100000 / 96000 = 1 at sixteenth (100000
    // / 6000) % 16 = 0.
    std::set<std::pair<int, int>> out;
    for (const auto& e : rig.noteOns (lane))
        out.insert ({ (int) (e.sample / (16 * kSixteenth)), (int) (e.sample / kSixteenth % 16) });
    return out;
}

// Slot 0 holds a click loop with four slices per group, so slice 4 is the first slice of group 1.
Rig clickRig()
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    return rig;
}
} // namespace

TEST (PlayerRules, ConditionsCallsAndFills)
{
    // One row per rule: the step condition and lane length, the lane's call mode, whether fill is
    // held, the groove's fyll and ettanBars, and the expected (bar, sixteenth) hits.
    struct Case
    {
        const char* what;
        Condition condition;
        int length;
        Call call = Call::always;
        bool fillHeld = false;
        float fyll = 0.0f;
        int ettan = 0;
        std::set<std::pair<int, int>> want;
    };
    // Builds the hit set for the listed bars, all at the same sixteenth.
    auto bars = [] (std::initializer_list<int> b, int sixteenth = 0)
    {
        std::set<std::pair<int, int>> s;
        for (int x : b)
            s.insert ({ x, sixteenth });
        return s;
    };
    auto every = [&] (int sixteenth) { return bars ({ 0, 1, 2, 3, 4, 5, 6, 7 }, sixteenth); };
    // An 8-step lane runs two passes per bar, at sixteenths 0 and 8, so "1:2 on 8" fires at 0 in
    // every bar and "2:2 on 8" at 8. A fyll as small as 0.001 still makes bar 7 the fill bar, and
    // ettanBars of 2 restarts the first pass every two bars.
    const Case cases[] = {
        { "alltid", Condition::always, 16, Call::always, false, 0.0f, 0, every (0) },
        { "1:2 on 16", Condition::firstOfTwo, 16, Call::always, false, 0.0f, 0, bars ({ 0, 2, 4, 6 }) },
        { "1:2 on 8", Condition::firstOfTwo, 8, Call::always, false, 0.0f, 0, every (0) },
        { "2:2 on 8", Condition::secondOfTwo, 8, Call::always, false, 0.0f, 0, every (8) },
        { "2:2 on 16", Condition::secondOfTwo, 16, Call::always, false, 0.0f, 0, bars ({ 1, 3, 5, 7 }) },
        { "1:4", Condition::firstOfFour, 16, Call::always, false, 0.0f, 0, bars ({ 0, 4 }) },
        { "2:4", Condition::secondOfFour, 16, Call::always, false, 0.0f, 0, bars ({ 1, 5 }) },
        { "3:4", Condition::thirdOfFour, 16, Call::always, false, 0.0f, 0, bars ({ 2, 6 }) },
        { "4:4", Condition::fourthOfFour, 16, Call::always, false, 0.0f, 0, bars ({ 3, 7 }) },
        { "forsta", Condition::firstPass, 16, Call::always, false, 0.0f, 0, bars ({ 0 }) },
        { "forsta, ettan every 2nd bar", Condition::firstPass, 16, Call::always, false, 0.0f, 2,
          bars ({ 0, 2, 4, 6 }) },
        { "forsta on 8, ettan every bar", Condition::firstPass, 8, Call::always, false, 0.0f, 1, every (0) },
        { "FILL held", Condition::fill, 16, Call::always, true, 0.0f, 0, every (0) },
        { "FILL without fill", Condition::fill, 16, Call::always, false, 0.0f, 0, {} },
        { "FILL in the fill bar", Condition::fill, 16, Call::always, false, 0.001f, 0, bars ({ 7 }) },
        { "ej fill", Condition::notFill, 16, Call::always, false, 0.0f, 0, every (0) },
        { "ej fill held", Condition::notFill, 16, Call::always, true, 0.0f, 0, {} },
        { "ej fill, fill bar", Condition::notFill, 16, Call::always, false, 0.001f, 0, bars ({ 0, 1, 2, 3, 4, 5, 6 }) },
        { "FRAGA", Condition::always, 16, Call::question, false, 0.0f, 0, bars ({ 0, 1, 4, 5 }) },
        { "SVAR", Condition::always, 16, Call::answer, false, 0.0f, 0, bars ({ 2, 3, 6, 7 }) },
    };
    for (const auto& c : cases)
    {
        Rig rig = clickRig();
        // Only step 0 of lane 1 is on, so each bar can hold at most one hit at sixteenth 0 (or 0
        // and 8 on an 8-step lane).
        rig.lane (1, { 0 }, 4, c.length);
        auto& lane = rig.pattern.lanes[1];
        lane.steps[0].condition = c.condition;
        lane.call = c.call;
        rig.fill = c.fillHeld;
        rig.groove.fyll = c.fyll;
        rig.groove.ettanBars = c.ettan;
        // Eight bars are 768000 samples, or 1500 blocks of 512.
        rig.renderBars (8.0, 512);
        EXPECT_EQ (hitsOf (rig, 1), c.want) << c.what;
    }
}

TEST (PlayerRules, PercentConditionsFollowTheirOdds)
{
    for (const auto& [condition, odds] :
         { std::pair{ Condition::chance75, 0.75 }, std::pair{ Condition::chance50, 0.5 },
           std::pair{ Condition::chance25, 0.25 } })
    {
        Rig rig = clickRig();
        // Sixty-four bars with all 16 steps on give 1024 trials, so 0.05 tolerance is about three
        // standard deviations at 50 %.
        rig.lane (1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 4);
        for (auto& s : rig.pattern.lanes[1].steps)
            s.condition = condition;
        rig.renderBars (64.0, 4096);
        const double share = (double) rig.noteOns (1).size() / (64.0 * 16.0);
        EXPECT_NEAR (share, odds, 0.05) << gk::condName[indexOf (condition)];

        Rig again = clickRig();
        // The groove keeps its default seed in both rigs. Only the block size changes, from 4096
        // to 300, and the hits must match exactly.
        again.pattern = rig.pattern;
        again.renderBars (64.0, 300);
        EXPECT_EQ (hitsOf (again, 1), hitsOf (rig, 1)); // the same seed decides the same way
    }
}

TEST (PlayerRules, LogicAgainstTheKick)
{
    // Kick on the quarters; lane 1 owns sixteenths 0, 1, 2, 4, 6. Forced hits play the lane's most
    // used slice (5) at velocity 0.6 (MIDI 76); own hits keep velocity 1 (127).
    struct Case
    {
        Logic logic;
        std::map<int, int> want; // sixteenth -> MIDI velocity
    };
    const Case cases[] = {
        { Logic::own, { { 0, 127 }, { 1, 127 }, { 2, 127 }, { 4, 127 }, { 6, 127 } } },
        { Logic::andKick, { { 0, 127 }, { 4, 127 } } },
        { Logic::orKick, { { 0, 127 }, { 1, 127 }, { 2, 127 }, { 4, 127 }, { 6, 127 }, { 8, 76 }, { 12, 76 } } },
        { Logic::xorKick, { { 1, 127 }, { 2, 127 }, { 6, 127 }, { 8, 76 }, { 12, 76 } } },
        { Logic::notKick, { { 1, 127 }, { 2, 127 }, { 6, 127 } } },
        { Logic::echoOfKick, { { 1, 127 }, { 5, 76 }, { 9, 76 }, { 13, 76 } } },
    };
    for (const auto& c : cases)
    {
        Rig rig = clickRig();
        rig.lane (0, { 0, 4, 8, 12 }, 0);
        rig.lane (1, { 0, 1, 2, 4, 6 }, 5);
        // Steps 0, 1 and 2 use slice 5 while steps 4 and 6 use slice 6, so slice 5 is the most
        // used.
        rig.pattern.lanes[1].steps[4].ref.slice = 6;
        rig.pattern.lanes[1].steps[6].ref.slice = 6;
        rig.pattern.lanes[1].logic = c.logic;
        rig.renderBars (1.0, 256);

        std::map<int, int> got;
        for (const auto& e : rig.noteOns (1))
            got[(int) (e.sample / kSixteenth)] = e.velocity;
        EXPECT_EQ (got, c.want) << gk::logicName[indexOf (c.logic)];
        for (const auto& [sixteenth, velocity] : c.want)
            if (velocity == 76)
            {
                // Take away the kick's own click where it plays at the same time.
                const auto at = (size_t) (sixteenth * kSixteenth + kClickAt);
                const float kick = sixteenth % 4 == 0 ? 1.0f : 0.0f;
                // At sixteenths 8 and 12, the kick's slice 0 click (left 1, right 1/256) sits on
                // the same sample. Subtracting it leaves the forced click, whose ratio must be
                // slice 5's code.
                EXPECT_FLOAT_EQ ((rig.right[at] - kick * sliceCode (0, 0)) / (rig.left[at] - kick), sliceCode (0, 5))
                    << "forced slice";
            }
    }
}

// Lane 1 has four 1/32 steps of 3000 samples each, so the kick's sixteenth spans 1/32 steps 0 and
// 1.
TEST (PlayerRules, OnlyNotKickIgnoresTheExactPosition)
{
    // A 1/32 lane against a 1/16 kick on step 0: the kick's sixteenth covers 1/32 steps 0 and 1.
    for (const auto& [logic, want] :
         { std::pair{ Logic::notKick, std::set<int>{ 2, 3 } }, std::pair{ Logic::andKick, std::set<int>{ 0 } } })
    {
        Rig rig = clickRig();
        rig.lane (0, { 0 }, 0);
        rig.lane (1, { 0, 1, 2, 3 }, 5, 32, Rate::thirtySecond);
        rig.pattern.lanes[1].logic = logic;
        rig.renderBars (1.0, 256);
        std::set<int> got;
        for (const auto& e : rig.noteOns (1))
            got.insert ((int) (e.sample / 3000));
        EXPECT_EQ (got, want) << gk::logicName[indexOf (logic)];
    }
}

TEST (PlayerRules, KickOnAt)
{
    Pattern p;
    p.lanes[0].steps[4].on = true;
    p.lanes[0].steps[4].ref = { 0, 2 };
    p.lanes[0].steps[6].on = true; // on, but without a slice
    // The beat is in quarters, and at the sixteenth rate, beat 1.0 is step 4. The last argument
    // selects an exact match (true) or any position within the step (false), as 1.1 shows.
    EXPECT_TRUE (Player::kickOnAt (p, 1.0, true));
    EXPECT_FALSE (Player::kickOnAt (p, 1.1, true));
    EXPECT_TRUE (Player::kickOnAt (p, 1.1, false));
    EXPECT_TRUE (Player::kickOnAt (p, 5.0, true)); // wraps after 16 steps
    // Beat 1.5 is step 6, which is on but has no slice and so does not count.
    EXPECT_FALSE (Player::kickOnAt (p, 1.5, true));
    EXPECT_FALSE (Player::kickOnAt (p, 0.0, false));
    p.lanes[0].mute = true; // the test ignores mute
    EXPECT_TRUE (Player::kickOnAt (p, 1.0, true));
    p.lanes[0].rate = Rate::takt; // 16 steps over one bar: step 4 at beat 1
    EXPECT_TRUE (Player::kickOnAt (p, 1.0, true));
    p.lanes[0].length = 8; // 8 steps over one bar: step 4 at beat 2
    EXPECT_TRUE (Player::kickOnAt (p, 2.0, true));
    EXPECT_FALSE (Player::kickOnAt (p, 1.0, true));
}

TEST (PlayerRules, FillBarAddsHitsAndTheBreakSilencesBeforeIt)
{
    // Lanes 0 and 1 fill every sixteenth while lane 2 has only step 0, so a break shows as missing
    // snare hits and fill additions show on the hat.
    Rig rig = clickRig();
    rig.lane (0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 0);
    rig.lane (1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 4);
    rig.lane (2, { 0 }, 8);
    // With fyll at 1, bar 7 of the eight becomes the fill bar, and the break falls in bar 6 just
    // before it.
    rig.groove.fyll = 1.0f;
    rig.renderBars (8.0, 1024);

    std::map<int, std::set<int>> kick, snare, hat;
    for (const auto& [bar, s] : hitsOf (rig, 0))
        kick[bar].insert (s);
    for (const auto& [bar, s] : hitsOf (rig, 1))
        snare[bar].insert (s);
    for (const auto& [bar, s] : hitsOf (rig, 2))
        hat[bar].insert (s);
    for (int bar = 0; bar < 8; ++bar)
        EXPECT_EQ (kick[bar].size(), 16u) << "the kick plays through the break";
    // Bars and beats count from 0: the break takes bar 6 from 2.0 quarter notes on, two beats.
    EXPECT_EQ (snare[6], (std::set<int>{ 0, 1, 2, 3, 4, 5, 6, 7 })) << "break from beat 2 of bar 6";
    EXPECT_EQ (snare[5].size(), 16u);
    // The fill bar: silent hat steps become hits, and rolls add sub-hits.
    EXPECT_EQ (hat[5], (std::set<int>{ 0 }));
    EXPECT_GT (hat[7].size(), 3u);
    // 16 * 7 - 8 + 16 = 120 equals eight full snare bars minus the eight steps silenced by the
    // break, so exceeding it requires extra rolls in the fill bar.
    EXPECT_GT (rig.noteOns (1).size(), 16u * 7 - 8 + 16);
}

TEST (PlayerRules, PickModes)
{
    // Group 1 of the click loop is slices 4..7.
    auto codesOf = [] (const Rig& rig)
    {
        std::vector<int> slices;
        for (const auto& c : rig.clicks())
            slices.push_back ((int) std::lround (c.code() * 256.0f) - 1);
        return slices;
    };
    auto makeRig = [] (Pick pick, int seed, int slot)
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.setLoop (1, makeClickLoop (1));
        rig.lane (1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 4);
        for (auto& s : rig.pattern.lanes[1].steps)
            s.ref.loop = slot;
        rig.pattern.lanes[1].pick = pick;
        rig.groove.seed = seed;
        // Two bars give 32 steps at 700-sample blocks, which do not line up with the 6000-sample
        // step grid.
        rig.renderBars (2.0, 700);
        return rig;
    };

    const auto fast = codesOf (makeRig (Pick::stepSlice, 1, 0));
    ASSERT_EQ (fast.size(), 32u);
    for (int s : fast)
        EXPECT_EQ (s, 4);

    const auto pointer = codesOf (makeRig (Pick::nextInGroup, 1, 0));
    ASSERT_EQ (pointer.size(), 32u);
    for (size_t i = 0; i < pointer.size(); ++i)
        EXPECT_EQ (pointer[i], 4 + (int) i % 4);

    const auto jump = codesOf (makeRig (Pick::randomInGroup, 1, 0));
    ASSERT_EQ (jump.size(), 32u);
    std::set<int> distinct (jump.begin(), jump.end());
    EXPECT_GE (distinct.size(), 3u);
    for (int s : jump)
        EXPECT_TRUE (s >= 4 && s <= 7);
    // The same seed repeats the same random sequence, while seed 2 must give a different one.
    EXPECT_EQ (codesOf (makeRig (Pick::randomInGroup, 1, 0)), jump);
    EXPECT_NE (codesOf (makeRig (Pick::randomInGroup, 2, 0)), jump);

    // The pick stays in the step's loop: slot 1's slices carry codes 32 + index.
    for (int s : codesOf (makeRig (Pick::randomInGroup, 1, 1)))
        EXPECT_TRUE (s >= 32 + 4 && s <= 32 + 7) << s;
}

TEST (PlayerRules, MutationsHoldForTwoBarsAndNeverDropTheKick)
{
    Rig rig = clickRig();
    rig.lane (0, { 0, 4, 8, 12 }, 0);
    rig.lane (1, { 0, 4, 8, 12 }, 4);
    // With mutera at 1, the snare may change, but the test requires the kick on every quarter of
    // all 16 bars.
    rig.groove.mutera = 1.0f;
    rig.renderBars (16.0, 512);

    std::map<int, std::set<int>> kick, snare;
    for (const auto& [bar, s] : hitsOf (rig, 0))
        kick[bar].insert (s);
    for (const auto& [bar, s] : hitsOf (rig, 1))
        snare[bar].insert (s);
    bool changed = false;
    for (int bar = 0; bar < 16; ++bar)
    {
        for (int s : { 0, 4, 8, 12 })
            EXPECT_EQ (kick[bar].count (s), 1u) << "bar " << bar;
        // Mutations hold for pairs of bars (0-1, 2-3, …), so each odd bar must repeat the even bar
        // before it.
        if (bar % 2 == 1)
        {
            EXPECT_EQ (snare[bar], snare[bar - 1]) << "bar " << bar;
        }
        // Guards against a pass where nothing mutates: at least one bar must differ from the
        // written quarters.
        changed = changed || snare[bar] != std::set<int>{ 0, 4, 8, 12 };
    }
    EXPECT_TRUE (changed);
}

TEST (PlayerRules, EchoFillPutsQuietGhostsInTheHoles)
{
    Rig rig = clickRig();
    rig.lane (1, { 4 }, 5);
    rig.pattern.lanes[1].echoFill = true;
    rig.renderBars (4.0, 256);

    EXPECT_EQ (rig.noteOns (1).size(), 4u); // ghosts send no MIDI
    int ghosts = 0;
    for (const auto& c : rig.clicks())
    {
        EXPECT_FLOAT_EQ (c.code(), sliceCode (0, 5));
        // Ghosts fall on the sixteenth grid, with the click 128 samples after the step starts.
        EXPECT_EQ ((c.sample - kClickAt) % kSixteenth, 0);
        if (c.sample < 4 * kSixteenth + kClickAt)
            ADD_FAILURE() << "a ghost before the lane ever played";
        // A ghost's click has left amplitude 0.3, while a real hit keeps amplitude 1.
        if (std::abs (c.left - 0.3f) < 1e-6f)
            ++ghosts;
        else
            EXPECT_FLOAT_EQ (c.left, 1.0f);
    }
    EXPECT_GT (ghosts, 15); // about half of the 60 holes after the first hit
    EXPECT_LT (ghosts, 45);
}

TEST (PlayerRules, StartPointAndSweep)
{
    // A ramp slice shows where a voice starts: its value is the position inside the slice.
    constexpr int len = 4800;
    Rig rig;
    // Two ramp slices in group 1, where sample i holds i / 4800.
    rig.setLoop (0, makeShapedLoop (2, len, [] (int, int i) { return (float) i / len; }));
    rig.lane (1, { 0 }, 0);
    rig.pattern.lanes[1].steps[0].offset = 0.25f;
    // With offset 0.25 and sweep 1, the start moves by 0.125 per bar and wraps from 0.875 back to
    // 0.0.
    rig.pattern.lanes[1].sweep = 1.0f;
    rig.renderBars (8.0, 256);

    const double starts[] = { 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.0, 0.125 };
    for (int bar = 0; bar < 8; ++bar)
    {
        const auto at = (size_t) (bar * 16 * kSixteenth + 200);
        // Read 200 samples into each bar. For bar 1, floor(0.375 * 4800) = 1800, and (1800 + 200)
        // / 4800 ≈ 0.4167. This only holds if the voice starts at the bar and plays at unit speed.
        const float want = (float) (std::floor (starts[bar] * len) + 200) / len;
        EXPECT_NEAR (rig.left[at], want, 1e-5f) << "bar " << bar;
    }
}
