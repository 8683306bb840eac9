/*
 * Tests rullenBar, which on each bar may rewrite some unlocked, unmuted lanes of a Pattern using
 * slices from up to four loop slots, and records earlier lane versions in a LaneHistory. It also
 * tests the rules around that step: the bar weights and visit chances behind it, and the per-lane
 * validity rule rullenLaneValid. healthyPattern gives six lanes that are each valid under their
 * rule. Loops fills only slot 0, with slices in every group. The statistical tests draw from a
 * seeded juce::Random and compare change rates against rullenVisitChance.
 */
#include "engine/patterns/Rullen.h"

#include <gtest/gtest.h>

namespace
{
// Each hit points at loop 0 with a slice index cycling 0, 1, 2 and has velocity 0.8. Hit indices
// must fit the steps array, and length defaults to 16 steps.
gk::Lane laneWithHits (std::initializer_list<int> hits, int length = 16)
{
    gk::Lane ln;
    ln.length = length;
    for (int i : hits)
    {
        ln.steps[i].on = true;
        ln.steps[i].ref = { 0, i % 3 };
        ln.steps[i].velocity = 0.8f;
    }
    return ln;
}

// A lived-in pattern: every lane sensible under its own rule.
gk::Pattern healthyPattern()
{
    gk::Pattern p;
    p.lanes[0] = laneWithHits ({ 0, 4, 7, 8, 12 });
    p.lanes[1] = laneWithHits ({ 4, 12 });
    p.lanes[2] = laneWithHits ({ 2, 6, 10, 14 });
    // Lane 3 is 13 steps long, so runs of hits are not checked for it (see LaneRules).
    p.lanes[3] = laneWithHits ({ 3, 9 }, 13);
    p.lanes[4] = laneWithHits ({ 0, 6 });
    p.lanes[5] = laneWithHits ({ 0 });
    return p;
}

// Three loops with slices in every group, so "new slice" has somewhere to go.
struct Loops
{
    gk::LoopData data;
    Loops()
    {
        // Eighteen back-to-back slices of 100 samples each. i % 6 puts three slices in each of the
        // six groups, and low rises by 0.05 per slice. byGroup lists the slice indices of each
        // group.
        for (int i = 0; i < 18; ++i)
        {
            gk::Slice s;
            s.start = i * 100;
            s.length = 100;
            s.group = i % 6;
            s.low = 0.05f * (float) i;
            data.slices.push_back (s);
            data.byGroup[(size_t) s.group].push_back (i);
        }
    }
    // Only slot 0 holds data. The other three slots are null even though all four are enabled in
    // the calls below.
    std::array<const gk::LoopData*, 4> ptrs() const { return { &data, nullptr, nullptr, nullptr }; }
};
} // namespace

TEST (Rullen, VisitChances)
{
    EXPECT_FLOAT_EQ (gk::rullenBarWeight (3), 1.6f);
    EXPECT_FLOAT_EQ (gk::rullenBarWeight (7), 1.6f);
    EXPECT_FLOAT_EQ (gk::rullenBarWeight (5), 1.0f);
    EXPECT_FLOAT_EQ (gk::rullenBarWeight (2), 0.5f);
    EXPECT_FLOAT_EQ (gk::rullenBarWeight (-1), 0.5f); // truncating remainders: bars before zero are light
    // The arguments are amount, bar and lane. On bar 3 at full amount, lane 2 is visited with
    // chance 0.88 and lane 0 with chance 0.308. The loop below measures exactly these two lanes.
    EXPECT_NEAR (gk::rullenVisitChance (1.0f, 3, 2), 0.88f, 1e-6f);
    EXPECT_NEAR (gk::rullenVisitChance (1.0f, 3, 0), 0.308f, 1e-6f);
    EXPECT_NEAR (gk::rullenVisitChance (0.3f, 2, 4), 0.02475f, 1e-6f);
}

TEST (Rullen, ChangesFollowTheChancesAndTheLaneCap)
{
    Loops loops;
    juce::Random random (42);
    const int trials = 4000;
    int kickChanged = 0, hatChanged = 0, maxPerBar = 0;
    for (int t = 0; t < trials; ++t)
    {
        auto work = healthyPattern();
        const auto before = work;
        gk::LaneHistory history;
        // The arguments are the pattern edited in place, the slot pointers, four slot-enable
        // flags, amount 1.0, bar 3, the random source and the history.
        const auto res = gk::rullenBar (work, loops.ptrs(), { true, true, true, true }, 1.0f, 3, random, history);
        maxPerBar = std::max (maxPerBar, res.count);
        kickChanged += work.lanes[0] != before.lanes[0] ? 1 : 0;
        hatChanged += work.lanes[2] != before.lanes[2] ? 1 : 0;
        int changed = 0;
        for (int m = 0; m < 6; ++m)
            changed += work.lanes[m] != before.lanes[m] ? 1 : 0;
        // res.count must equal the number of lanes that actually differ afterwards.
        ASSERT_EQ (changed, res.count);
        // The kick keeps its beats.
        for (int b : { 0, 4, 8, 12 })
            ASSERT_TRUE (work.lanes[0].steps[b].on);
    }
    EXPECT_LE (maxPerBar, 3);
    // Over 4000 trials the measured rates must match the chances from VisitChances within 0.03.
    EXPECT_NEAR (kickChanged / (double) trials, 0.308, 0.03);
    EXPECT_NEAR (hatChanged / (double) trials, 0.88, 0.03);

    // At 0.3 at most one lane changes, and even bars are rarely visited.
    int changedBars = 0;
    for (int t = 0; t < trials; ++t)
    {
        auto work = healthyPattern();
        gk::LaneHistory history;
        const auto res = gk::rullenBar (work, loops.ptrs(), { true, true, true, true }, 0.3f, 2, random, history);
        ASSERT_LE (res.count, 1);
        changedBars += res.count;
    }
    // Six lanes at roughly 0.025 each, plus 0.02 of slack, bounds the mean number of changed lanes
    // per bar at 0.17.
    EXPECT_LT (changedBars / (double) trials, 6 * 0.025 + 0.02);
}

TEST (Rullen, LockedAndMutedLanesNeverChangeOrDraw)
{
    Loops loops;
    auto work = healthyPattern();
    for (auto& ln : work.lanes)
        ln.lock = true;
    // Lane 1 is the only unlocked lane, but it is muted, so no lane qualifies for a change.
    work.lanes[1].lock = false;
    work.lanes[1].mute = true;
    const auto before = work;
    juce::Random random (7);
    gk::LaneHistory history;
    const auto res = gk::rullenBar (work, loops.ptrs(), { true, true, true, true }, 1.0f, 3, random, history);
    EXPECT_EQ (res.count, 0);
    EXPECT_EQ (work, before);
    juce::Random untouched (7);
    // A generator with the same seed gives the same next value only if rullenBar drew nothing from
    // random.
    EXPECT_EQ (random.nextInt(), untouched.nextInt()); // no draw was made
}

TEST (Rullen, LaneRules)
{
    // As these cases show: lane 1 needs at least one hit, at most half the steps, and no run of
    // three even across the wrap. Lane 4 allows a run of three but not four. Lane 5 allows four
    // hits in 16 steps and two in a short lane. Runs are only checked on 16-step lanes. An empty
    // lane 0 is valid.
    struct Case
    {
        int lane;
        gk::Lane ln;
        bool valid;
    } cases[]{
        { 1, laneWithHits ({ 4, 12 }), true },
        { 1, laneWithHits ({ 0, 15 }), true },     // wraps into a run of two
        { 1, laneWithHits ({ 0, 1, 15 }), false }, // wraps into a run of three
        { 1, laneWithHits ({}), false },
        { 1, laneWithHits ({ 0, 2, 4, 6, 8, 10, 12, 14, 15 }), false },                   // more than half
        { 2, laneWithHits ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }), true }, // L 16 > 15
        { 2, laneWithHits ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 14), false },
        { 3, laneWithHits ({ 3, 4, 5 }, 13), true }, // not 16 long: runs do not matter
        { 3, laneWithHits ({ 3, 4, 5 }), false },
        { 4, laneWithHits ({ 0, 1, 2 }), true },
        { 4, laneWithHits ({ 0, 1, 2, 3 }), false },
        { 5, laneWithHits ({ 0, 8, 12, 14 }), true },
        { 5, laneWithHits ({ 0, 4, 8, 12, 14 }), false },
        { 5, laneWithHits ({ 0, 4, 8 }, 11), false }, // short TEXTUR: at most two
        { 0, laneWithHits ({}), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gk::rullenLaneValid (c.ln, c.lane), c.valid) << "lane " << c.lane;
}

TEST (Rullen, HistoryIsCappedAndReturnsEarlierVersions)
{
    Loops loops;
    auto work = healthyPattern();
    juce::Random random (3);
    gk::LaneHistory history;
    // At full amount on the heaviest bar, 400 bars keep every lane changing, so the histories fill
    // and must stop at kMaxLaneHistory.
    for (int bar = 0; bar < 400; ++bar)
    {
        gk::rullenBar (work, loops.ptrs(), { true, true, true, true }, 1.0f, 3, random, history);
        for (const auto& h : history)
            ASSERT_LE (h.size(), gk::kMaxLaneHistory);
        // A lane that started sensible stays sensible.
        for (int m = 1; m < 6; ++m)
            ASSERT_TRUE (gk::rullenLaneValid (work.lanes[m], m)) << "bar " << bar << " lane " << m;
    }
    // Lane 2, the most often visited, has reached the cap after 400 bars.
    EXPECT_EQ (history[2].size(), gk::kMaxLaneHistory);
}

TEST (Rullen, InvalidLanesNeverGetDenser)
{
    Loops loops;
    juce::Random random (11);
    for (int t = 0; t < 500; ++t)
    {
        gk::Pattern work;
        for (auto& ln : work.lanes)
            ln.lock = true;
        // Ten hits in a row on 16 steps is more than half and a run longer than two, so lane 1
        // starts out invalid.
        work.lanes[1] = laneWithHits ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }); // a snare that breaks its rule
        const int before = 10;
        gk::LaneHistory history;
        gk::rullenBar (work, loops.ptrs(), { true, true, true, true }, 1.0f, 3, random, history);
        int hits = 0;
        for (int i = 0; i < 16; ++i)
            hits += work.lanes[1].steps[i].on ? 1 : 0;
        // rullenBar may rewrite the broken lane, but never to more hits than the ten it started
        // with.
        ASSERT_LE (hits, before);
    }
}
