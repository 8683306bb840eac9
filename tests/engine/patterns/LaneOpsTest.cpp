/*
 * Tests the lane helpers: euclidHit, applyEuclid, rotateLane, laneAccepted, randomLane,
 * takeGeneratedLane and dicePocket. Most tests start from markedLane, whose steps all carry
 * non-default fields, so a field a helper wrongly touches shows up against a saved copy. The
 * randomLane tests replay its draws on a mirror generator and call generate with the same derived
 * knobs. They then compare next draws to prove the exact count consumed. A dicePocket result is
 * also pinned in a fixture that GRUSK_UPDATE_FIXTURES rewrites.
 */
#include "engine/patterns/LaneOps.h"
#include "engine/loops/Candidates.h"
#include "tests/engine/patterns/HandLoops.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
using gk::test::FourSlots;

// Scans all kMaxSteps steps, not just the lane length, so stray hits past the length are caught
// too.
std::vector<int> hitsOf (const gk::Lane& lane)
{
    std::vector<int> out;
    for (int j = 0; j < gk::kMaxSteps; ++j)
        if (lane.steps[j].on)
            out.push_back (j);
    return out;
}

// Lists every step j below kMaxSteps for which euclidHit reports a hit when placing k hits over n
// steps at rotation r.
std::vector<int> euclid (int k, int n, int r)
{
    std::vector<int> out;
    for (int j = 0; j < gk::kMaxSteps; ++j)
        if (gk::euclidHit (j, k, n, r))
            out.push_back (j);
    return out;
}

// A lane whose every step carries recognisable non-default fields.
gk::Lane markedLane (int length)
{
    // Each ref points at loop j % 4 and slice 100 + j, and each pitch is j - 10, so every step
    // differs from its neighbours. All steps are left off.
    gk::Lane lane;
    lane.length = length;
    for (int j = 0; j < gk::kMaxSteps; ++j)
    {
        gk::Step& s = lane.steps[j];
        s.ref = { j % 4, 100 + j };
        s.velocity = 0.31f;
        s.pitch = j - 10;
        s.condition = gk::Condition::secondOfFour;
        s.ratchet = 3;
        s.smear = 2;
        s.fx[1] = 6;
        s.fxAmount[1] = 0.7f;
    }
    return lane;
}

// Compares two steps while ignoring only the on flag; the steps are taken by value, so the
// caller's steps are left as they are.
bool sameExceptOn (gk::Step a, gk::Step b)
{
    a.on = b.on = false;
    return a == b;
}
} // namespace

// Each case gives k, n, r and the expected hits. Rotations of -1 and 17 on eight steps must match
// rotations 7 and 1. A k above n fills all n steps. A k of 0 or less, or an n of 0, gives no hits.
TEST (Euclid, HitTable)
{
    struct Case
    {
        int k, n, r;
        std::vector<int> hits;
    };
    const std::vector<Case> cases{
        { 3, 8, 0, { 0, 3, 6 } },
        { 3, 8, 1, { 2, 5, 7 } },
        { 3, 8, -1, euclid (3, 8, 7) }, // negative rotations wrap
        { 3, 8, 17, euclid (3, 8, 1) },
        { 4, 16, 0, { 0, 4, 8, 12 } },
        { 5, 16, 0, { 0, 4, 7, 10, 13 } },
        { 8, 8, 0, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 40, 5, 3, { 0, 1, 2, 3, 4 } },
        { 0, 8, 0, {} },
        { -2, 8, 0, {} },
        { 3, 0, 0, {} },
        { 1, 1, 0, { 0 } },
        { 2, 32, 0, { 0, 16 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (euclid (c.k, c.n, c.r), c.hits) << c.k << "," << c.n << "," << c.r;
    // For the INT_MAX and INT_MIN rotations only the hit count, three, is pinned.
    EXPECT_EQ (euclid (3, 8, std::numeric_limits<int>::max()).size(), 3u);
    EXPECT_EQ (euclid (3, 8, std::numeric_limits<int>::min()).size(), 3u);
}

// When no step is on, each hit of 4 over 16 gets the first candidate, {2, 5}. The new steps have
// default fields except on and a velocity of 0.85.
TEST (ApplyEuclid, EmptyLaneGetsTheFirstCandidate)
{
    gk::Lane lane;
    const std::vector<gk::Ref> cands{ { 2, 5 }, { 0, 1 } };
    gk::applyEuclid (lane, cands, 4, 0, 0);
    EXPECT_EQ (hitsOf (lane), (std::vector<int>{ 0, 4, 8, 12 }));
    gk::Step expected;
    expected.on = true;
    expected.ref = { 2, 5 };
    expected.velocity = 0.85f;
    for (int j : { 0, 4, 8, 12 })
        EXPECT_EQ (lane.steps[j], expected);
}

TEST (ApplyEuclid, KeepsExistingHitsAndFillsWithTheMostFrequentSlice)
{
    gk::Lane lane = markedLane (16);
    lane.steps[0].on = true; // kept: on a hit
    lane.steps[8].on = true; // kept: on a hit
    lane.steps[5].on = true; // switched off: not a hit
    lane.steps[9].on = true; // same slice as step 5: makes it the most frequent
    lane.steps[9].ref = lane.steps[5].ref;
    lane.steps[20].on = true; // beyond the length: not counted, switched off
    lane.steps[21].on = true;
    lane.steps[21].ref = lane.steps[20].ref;
    lane.steps[22].on = true;
    lane.steps[22].ref = lane.steps[20].ref;
    const gk::Lane before = lane;

    gk::applyEuclid (lane, { { 3, 3 } }, 4, 0, 0);
    EXPECT_EQ (hitsOf (lane), (std::vector<int>{ 0, 4, 8, 12 }));
    EXPECT_EQ (lane.steps[0], before.steps[0]);
    EXPECT_EQ (lane.steps[8], before.steps[8]);
    for (int j : { 4, 12 })
    {
        EXPECT_EQ (lane.steps[j].ref, before.steps[5].ref);
        EXPECT_EQ (lane.steps[j].velocity, 0.85f);
        EXPECT_EQ (lane.steps[j].pitch, 0);
        EXPECT_EQ (lane.steps[j].ratchet, 1);
        EXPECT_EQ (lane.steps[j].fx[1], -1);
    }
    for (int j = 0; j < gk::kMaxSteps; ++j)
        if (!lane.steps[j].on)
        {
            EXPECT_TRUE (sameExceptOn (lane.steps[j], before.steps[j])) << j;
        }
}

// Steps 1 and 2 each use their own ref once. With 8 hits over 8 steps, every new hit takes {1,
// 101}, the earlier step's ref, and the empty candidate list is not needed.
TEST (ApplyEuclid, TieGoesToTheEarliestSlice)
{
    gk::Lane lane = markedLane (8);
    for (int j : { 1, 2 })
        lane.steps[j].on = true; // two slices, once each
    gk::applyEuclid (lane, {}, 8, 0, 0);
    for (int j : { 0, 3, 4, 5, 6, 7 })
        EXPECT_EQ (lane.steps[j].ref, (gk::Ref{ 1, 101 })) << j;
}

// A k of 0 switches every step off and leaves all other fields. A k of 99 with rotation 5 on
// length 12 must give the same hits as 12 over 12, which is every step inside the length.
TEST (ApplyEuclid, ZeroHitsSilencesAndTooManyFillsTheLength)
{
    gk::Lane lane = markedLane (12);
    for (int j = 0; j < gk::kMaxSteps; j += 3)
        lane.steps[j].on = true;
    const gk::Lane before = lane;

    gk::Lane silent = lane;
    gk::applyEuclid (silent, { { 0, 0 } }, 0, 0, 0);
    EXPECT_TRUE (hitsOf (silent).empty());
    for (int j = 0; j < gk::kMaxSteps; ++j)
        EXPECT_TRUE (sameExceptOn (silent.steps[j], before.steps[j])) << j;

    gk::Lane full = lane;
    gk::applyEuclid (full, { { 0, 0 } }, 99, 5, 0);
    EXPECT_EQ (hitsOf (full), euclid (12, 12, 0));
}

// A nonzero last argument sets the length before the hits are placed, and 40 is held to 32. So 3
// over 8 gives 0, 3 and 6, and 2 over 32 gives 0 and 16.
TEST (ApplyEuclid, LengthOverride)
{
    gk::Lane lane;
    gk::applyEuclid (lane, { { 0, 2 } }, 3, 0, 8);
    EXPECT_EQ (lane.length, 8);
    EXPECT_EQ (hitsOf (lane), (std::vector<int>{ 0, 3, 6 }));
    gk::applyEuclid (lane, { { 0, 2 } }, 2, 0, 40);
    EXPECT_EQ (lane.length, 32);
    EXPECT_EQ (hitsOf (lane), (std::vector<int>{ 0, 16 }));
}

// With no step on and nothing usable to play, whether the candidate list is empty or holds slice
// -1, only the length override applies. An override of 0 in the second call keeps the length at
// 12.
TEST (ApplyEuclid, NothingToPlayOnlyChangesTheLength)
{
    gk::Lane lane = markedLane (16); // no step on
    gk::Lane expected = lane;
    expected.length = 12;
    gk::applyEuclid (lane, {}, 4, 0, 12);
    EXPECT_EQ (lane, expected);
    gk::applyEuclid (lane, { { 0, -1 } }, 4, 0, 0);
    EXPECT_EQ (lane, expected);
}

// A +1 rotation moves each step inside the length 13 one place later, wraps step 12 to step 0, and
// leaves steps 13 and up alone. A -1 rotation undoes it. The final rotation of 53 is 13 * 4 + 1,
// so it acts as +1 and undoes the preceding -1.
TEST (RotateLane, OneStepRoundTripOnThirteenSteps)
{
    const gk::Lane before = markedLane (13);
    gk::Lane lane = before;
    gk::rotateLane (lane, +1);
    EXPECT_EQ (lane.steps[0], before.steps[12]);
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ (lane.steps[j + 1], before.steps[j]);
    for (int j = 13; j < gk::kMaxSteps; ++j)
        EXPECT_EQ (lane.steps[j], before.steps[j]);
    gk::rotateLane (lane, -1);
    EXPECT_EQ (lane, before);

    gk::rotateLane (lane, -1);
    EXPECT_EQ (lane.steps[12], before.steps[0]);
    gk::rotateLane (lane, 13 * 4 + 1);
    EXPECT_EQ (lane, before);
}

// Rotating a 32-step lane by INT_MIN and by INT_MAX must complete. With length 0, a rotation must
// leave the lane exactly as it was.
TEST (RotateLane, ExtremeDirectionsAndLengthsAreSafe)
{
    gk::Lane lane = markedLane (32);
    gk::rotateLane (lane, std::numeric_limits<int>::min());
    gk::rotateLane (lane, std::numeric_limits<int>::max());
    lane.length = 0;
    const gk::Lane zero = lane;
    gk::rotateLane (lane, 1); // treated as one step: nothing moves
    EXPECT_EQ (lane, zero);
}

// Each case gives a group, a length, the on steps and whether laneAccepted allows them. For group
// 5 the table accepts length / 4 hits above eleven steps, such as 4 at 16 and 3 at 12, and at most
// two hits below that. The RandomLane density test checks the same limit.
TEST (LaneAccepted, RulesPerGroup)
{
    struct Case
    {
        int group, length;
        std::vector<int> on;
        bool accepted;
    };
    const std::vector<Case> cases{
        { 0, 16, {}, true },
        { 1, 16, {}, false },
        { 1, 16, { 4, 12 }, true },
        { 1, 16, { 4, 5, 6 }, false }, // a run of three
        { 1, 16, { 0, 15 }, true },    // across the wrap is a run of two
        { 1, 16, { 0, 1, 15 }, true },
        { 1, 8, { 0, 2, 4, 6, 7 }, false }, // more than half
        { 2, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, true },
        { 2, 15, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }, false },
        { 2, 15, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, true },
        { 3, 16, { 0, 1, 2 }, false },
        { 3, 13, { 0, 1, 2 }, true }, // runs allowed off sixteen steps
        { 3, 13, { 0, 1, 2, 3, 4, 5, 6 }, false },
        { 4, 16, { 3, 4, 5 }, true },
        { 4, 16, { 3, 4, 5, 6 }, false },
        { 5, 16, { 0, 4, 8, 12 }, true },
        { 5, 16, { 0, 4, 8, 12, 14 }, false },
        { 5, 12, { 0, 4, 8 }, true },
        { 5, 11, { 0, 4, 8 }, false }, // eleven steps or fewer: at most two
        { 5, 11, { 0, 4 }, true },
        { 5, 5, { 0, 2, 4 }, false },
        { 6, 16, { 0 }, false },
    };
    for (const auto& c : cases)
    {
        gk::Lane lane;
        lane.length = c.length;
        for (int j : c.on)
            lane.steps[j].on = true;
        EXPECT_EQ (gk::laneAccepted (lane, c.group), c.accepted) << "group " << c.group << " length " << c.length;
    }
}

TEST (RandomLane, KickTakesTheFirstBuild)
{
    FourSlots slots;
    for (int seed : { 1, 2, 3, 50, 999 })
    {
        juce::Random r (gk::test::seedFor (seed)), mirror (gk::test::seedFor (seed));
        const auto lane = gk::randomLane (slots.loops, slots.use, r, 0, 0.4f, 0.6f);
        ASSERT_TRUE (lane.has_value());
        const float t = mirror.nextFloat();
        const float u = mirror.nextFloat();
        const auto first = gk::generate (slots.loops, slots.use, mirror, 0.4f,
                                         std::clamp (0.6f + (u - 0.5f) * 0.3f, 0.0f, 1.0f), t < 0.35f);
        EXPECT_EQ (*lane, first.lanes[0]);
        EXPECT_EQ (r.nextInt(), mirror.nextInt());
    }
}

// Replays eight tries of t, u and a build at density near 1. The returned lane must be the eighth
// build's snare lane, which laneAccepted still rejects, and the mirror must end on the same draw
// as r.
TEST (RandomLane, GivesUpAfterEightBuilds)
{
    // At full density every build fills the snare's last beat: a run of four that is never accepted.
    FourSlots slots;
    juce::Random r (21), mirror (21);
    const auto lane = gk::randomLane (slots.loops, slots.use, r, 1, 0.5f, 1.0f);
    ASSERT_TRUE (lane.has_value());
    EXPECT_FALSE (gk::laneAccepted (*lane, 1));
    gk::Lane last;
    for (int i = 0; i < 8; ++i)
    {
        const float t = mirror.nextFloat();
        const float u = mirror.nextFloat();
        const float density = std::clamp (1.0f + (u - 0.5f) * 0.3f, 0.0f, 1.0f);
        last = gk::generate (slots.loops, slots.use, mirror, 0.5f, density, t < 0.35f).lanes[1];
    }
    EXPECT_EQ (*lane, last);
    EXPECT_EQ (r.nextInt(), mirror.nextInt());
}

// For each lane, at least 190 of 200 seeds must give an accepted lane at density 0.2. Lane 5 must
// also stay within its hit limit on every seed.
TEST (RandomLane, UsuallyFindsAnAcceptableLane)
{
    // Low density: above 0.3 every build gets the snare fill, a run the snare rule never accepts.
    FourSlots slots;
    for (int g = 0; g < gk::kNumLanes; ++g)
    {
        int accepted = 0;
        for (int seed = 0; seed < 200; ++seed)
        {
            juce::Random r (gk::test::seedFor (seed));
            const auto lane = gk::randomLane (slots.loops, slots.use, r, g, 0.35f, 0.2f);
            ASSERT_TRUE (lane.has_value());
            accepted += gk::laneAccepted (*lane, g) ? 1 : 0;
            if (g == 5)
            {
                EXPECT_LE (hitsOf (*lane).size(), lane->length > 11 ? (size_t) lane->length / 4 : 2u);
            }
        }
        EXPECT_GE (accepted, 190) << gk::groupName[g];
    }
}

// Null loops, all slots switched off, or a lane index outside 0 to 5 must each give no lane and
// draw nothing.
TEST (RandomLane, NothingWithoutAUsableSlotOrWithABadLane)
{
    FourSlots slots;
    juce::Random r (4), untouched (4);
    EXPECT_FALSE (gk::randomLane ({ nullptr, nullptr, nullptr, nullptr }, slots.use, r, 1, 0.5f, 0.5f));
    EXPECT_FALSE (gk::randomLane (slots.loops, { false, false, false, false }, r, 1, 0.5f, 0.5f));
    EXPECT_FALSE (gk::randomLane (slots.loops, slots.use, r, 6, 0.5f, 0.5f));
    EXPECT_FALSE (gk::randomLane (slots.loops, slots.use, r, -1, 0.5f, 0.5f));
    EXPECT_EQ (r.nextInt(), untouched.nextInt());
}

// Only length, rate and the steps array come from the generated lane. gain, mute, filter, logic,
// lock and accentPitch keep their live values, even with lock set.
TEST (TakeGeneratedLane, TakesStepsLengthAndRateOnly)
{
    gk::Lane live = markedLane (7);
    live.gain = 0.4f;
    live.mute = true;
    live.filter = 0.2f;
    live.logic = gk::Logic::xorKick;
    live.lock = true;
    live.accentPitch = 12;
    gk::Lane generated;
    generated.length = 13;
    generated.rate = gk::Rate::quintuplet;
    generated.steps[3].on = true;
    generated.gain = 0.6f;

    gk::Lane expected = live;
    expected.length = 13;
    expected.rate = gk::Rate::quintuplet;
    std::copy (std::begin (generated.steps), std::end (generated.steps), expected.steps);
    gk::takeGeneratedLane (live, generated);
    EXPECT_EQ (live, expected);
}

//==============================================================================
TEST (DicePocket, DicesUnlockedLanesByTheRules)
{
    // Each lane starts as a marked nine-step lane that is muted, at septuplet rate, with step 2
    // on; lane 3 is also locked. After dicePocket, lanes 0 and 3 must be byte-identical to before.
    // Lanes 1, 2, 4 and 5 must get a rule length, sixteenth rate, unmute and a rotated Euclidean
    // rhythm whose hit count lies between rule[4] and rule[5], capped at length - 1.
    FourSlots slots;
    for (int seed = 0; seed < 300; ++seed)
    {
        SCOPED_TRACE (seed);
        gk::Pattern p;
        for (int g = 0; g < gk::kNumLanes; ++g)
        {
            p.lanes[g] = markedLane (9);
            p.lanes[g].mute = true;
            p.lanes[g].rate = gk::Rate::septuplet;
            p.lanes[g].gain = 0.5f;
            p.lanes[g].echo = 0.3f;
            p.lanes[g].call = gk::Call::question;
            p.lanes[g].steps[2].on = true;
        }
        p.lanes[3].lock = true;
        const gk::Pattern before = p;
        juce::Random r (gk::test::seedFor (seed));
        gk::dicePocket (p, slots.loops, slots.use, r);

        EXPECT_EQ (std::memcmp (&p.lanes[0], &before.lanes[0], sizeof (gk::Lane)), 0);
        EXPECT_EQ (std::memcmp (&p.lanes[3], &before.lanes[3], sizeof (gk::Lane)), 0);
        int elevens = 0;
        for (int g : { 1, 2, 4, 5 })
        {
            SCOPED_TRACE (g);
            const gk::Lane& l = p.lanes[g];
            const int* rule = gk::kPocketRules[g];
            // 13 is allowed beside the four lengths in kPocketRules because a second eleven is
            // turned into thirteen, which also keeps elevens to at most one.
            EXPECT_TRUE (std::find (rule, rule + 4, l.length) != rule + 4 || l.length == 13);
            elevens += l.length == 11 ? 1 : 0;
            EXPECT_EQ (l.rate, gk::Rate::sixteenth);
            EXPECT_FALSE (l.mute);
            gk::Lane settings = l;
            std::copy (std::begin (before.lanes[g].steps), std::end (before.lanes[g].steps), settings.steps);
            settings.length = before.lanes[g].length;
            settings.rate = before.lanes[g].rate;
            settings.mute = before.lanes[g].mute;
            EXPECT_EQ (settings, before.lanes[g]); // gain, tone and GROOVE rules untouched

            const auto hits = hitsOf (l);
            const int k = (int) hits.size();
            EXPECT_GE (k, std::min (rule[4], l.length - 1));
            EXPECT_LE (k, std::min (rule[5], l.length - 1));
            bool euclidean = false;
            // Tries every rotation below the length and passes when one of them gives exactly the
            // lane's hits.
            for (int r0 = 0; r0 < l.length && !euclidean; ++r0)
                euclidean = euclid (k, l.length, r0) == hits;
            EXPECT_TRUE (euclidean);

            const auto cands = gk::candidates (slots.loops, slots.use, g);
            for (int j = 0; j < gk::kMaxSteps; ++j)
            {
                const gk::Step& s = l.steps[j];
                if (!s.on)
                {
                    EXPECT_TRUE (sameExceptOn (s, before.lanes[g].steps[j])) << j;
                    continue;
                }
                EXPECT_TRUE (std::find (cands.begin(), cands.end(), s.ref) != cands.end());
                // A hit is either a ghost, meaning chance50 at velocity 0.4, or an always hit with
                // velocity in [0.65, 1). Once ref, velocity and condition are reset, the step must
                // equal a fresh on step, so dicePocket sets no other field.
                const bool ghost = s.condition == gk::Condition::chance50;
                EXPECT_TRUE (ghost || s.condition == gk::Condition::always);
                if (ghost)
                {
                    EXPECT_EQ (s.velocity, 0.4f);
                }
                else
                {
                    EXPECT_TRUE (s.velocity >= 0.65f && s.velocity < 1.0f);
                }
                gk::Step plain = s;
                plain.ref = {};
                plain.velocity = 1.0f;
                plain.condition = gk::Condition::always;
                gk::Step fresh;
                fresh.on = true;
                EXPECT_EQ (plain, fresh) << j;
            }
        }
        EXPECT_LE (elevens, 1);
        if (HasFailure())
            return;
    }
}

TEST (DicePocket, ASecondElevenBecomesThirteen)
{
    // Only HAT and TON are diced; each draws 11 a quarter of the time.
    FourSlots slots;
    int hat11 = 0, ton13AfterHat11 = 0, ton11 = 0, ton13Otherwise = 0, others = 0;
    for (int seed = 0; seed < 4000; ++seed)
    {
        gk::Pattern p;
        for (int g : { 1, 3, 5 })
            p.lanes[g].lock = true;
        juce::Random r (gk::test::seedFor (seed));
        gk::dicePocket (p, slots.loops, slots.use, r);
        const int hat = p.lanes[2].length, ton = p.lanes[4].length;
        // An eleven on both HAT and TON in the same pattern must never occur.
        ASSERT_FALSE (hat == 11 && ton == 11) << seed;
        if (hat == 11)
        {
            ++hat11;
            ton13AfterHat11 += ton == 13 ? 1 : 0;
        }
        else
        {
            ++others;
            ton11 += ton == 11 ? 1 : 0;
            ton13Otherwise += ton == 13 ? 1 : 0;
        }
    }
    // TON chooses among 11, 13, 7, 15: after an eleven on HAT, its eleven turns into thirteen.
    EXPECT_NEAR (hat11 / 4000.0, 0.25, 0.03);
    // After a HAT eleven, TON's own thirteen (a quarter) plus its converted eleven (a quarter)
    // make about half.
    EXPECT_NEAR (ton13AfterHat11 / (double) hat11, 0.5, 0.06);
    EXPECT_NEAR (ton13Otherwise / (double) others, 0.25, 0.04);
    EXPECT_NEAR (ton11 / (double) others, 0.25, 0.04);
}

// With every slot null there are no candidates, so even unlocked, muted lanes must stay exactly as
// they were.
TEST (DicePocket, LanesWithoutCandidatesStayAsTheyAre)
{
    gk::Pattern p;
    for (int g = 0; g < gk::kNumLanes; ++g)
    {
        p.lanes[g] = markedLane (9);
        p.lanes[g].mute = true;
    }
    const gk::Pattern before = p;
    juce::Random r (1);
    gk::dicePocket (p, { nullptr, nullptr, nullptr, nullptr }, { true, true, true, true }, r);
    EXPECT_EQ (p, before);
}

TEST (DicePocket, StoredResultForAFixedSeed)
{
    // Pins the order of the draws: GRUSK_UPDATE_FIXTURES=1 rewrites it after an intended change.
    FourSlots slots;
    juce::Random build (gk::test::seedFor (7));
    gk::Pattern p = gk::generate (slots.loops, slots.use, build, 0.5f, 0.5f, false);
    p.lanes[3].lock = true;
    juce::Random r (gk::test::seedFor (8));
    gk::dicePocket (p, slots.loops, slots.use, r);

    // The fixture is read from the source tree. When the variable is set, the text is written
    // first, so the comparison below runs against the new file.
    const auto file = gk::test::sourceDir().getChildFile ("tests/engine/patterns/fixtures/pocket-seed8.txt");
    // A trailing newline is appended so that the stored file ends with one.
    const juce::String text = p.toString() + "\n";
    if (juce::SystemStats::getEnvironmentVariable ("GRUSK_UPDATE_FIXTURES", {}).isNotEmpty())
    {
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ (file.loadFileAsString(), text);
}
