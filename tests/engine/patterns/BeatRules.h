/*
 * Checks that a generated Pattern follows the generator's per-lane rules for the loops, use and
 * two control values it was built from, and compares its text with a stored fixture. hitsOf,
 * contains, isEuclidean and nearestEven are helpers for expectBuiltByRules, which first checks
 * every lane and step in general and then the rules for each lane. expectMatchesFixture can
 * rewrite the fixture file before comparing against it.
 */
#pragma once

// What every built beat must look like whatever the draws were, and the stored-beat comparison.

#include "engine/loops/Candidates.h"
#include "engine/patterns/Generate.h"
#include "engine/patterns/LaneOps.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace gk::test
{

// Indices into p.lanes and gk::groupName; the checks below depend on the generator placing its
// lanes in this order.
constexpr int kKick = 0, kVirvel = 1, kHat = 2, kPerc = 3, kTon = 4, kTextur = 5;

// Scans all kMaxSteps steps, not just the lane's length, so hits past the length are returned and
// caught by later checks; the result is in ascending order.
inline std::vector<int> hitsOf (const gk::Lane& lane)
{
    std::vector<int> out;
    for (int j = 0; j < gk::kMaxSteps; ++j)
        if (lane.steps[j].on)
            out.push_back (j);
    return out;
}

inline bool contains (std::initializer_list<int> set, int v)
{
    return std::find (set.begin(), set.end(), v) != set.end();
}

// Tries every rotation r in [0, length) of a k-in-length Euclidean layout and compares on/off for
// every step up to kMaxSteps; a length of 0 tries nothing and returns false.
inline bool isEuclidean (const gk::Lane& lane)
{
    const int n = lane.length;
    const int k = (int) hitsOf (lane).size();
    for (int r = 0; r < n; ++r)
    {
        bool all = true;
        for (int j = 0; j < gk::kMaxSteps && all; ++j)
            all = gk::euclidHit (j, k, n, r) == lane.steps[j].on;
        if (all)
            return true;
    }
    return false;
}

// nearbyint rounds in the current rounding mode, which by default sends halves to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
inline int nearestEven (float x)
{
    return (int) std::nearbyint (x);
}

// Everything a built beat must look like, whatever the draws were.
inline void expectBuiltByRules (const gk::Pattern& p, const gk::SlotLoops& loops, const gk::SlotUse& use, float galen,
                                float tathet)
{
    // Every off step must equal a default Step, so the generator has to leave unused steps fully
    // reset.
    const gk::Step plain{};
    for (int g = 0; g < gk::kNumLanes; ++g)
    {
        SCOPED_TRACE (gk::groupName[g]);
        const gk::Lane& lane = p.lanes[g];
        const auto cands = gk::candidates (loops, use, g);

        // Lane fields the generator never writes stay at their defaults.
        gk::Lane expected;
        std::copy (std::begin (lane.steps), std::end (lane.steps), expected.steps);
        expected.length = lane.length;
        expected.rate = lane.rate;
        expected.gain = g == kTextur ? 0.6f : 1.0f;
        EXPECT_EQ (lane, expected);
        if (g != kPerc && g != kTon)
        {
            EXPECT_EQ (lane.length, 16);
        }
        if (g != kPerc)
        {
            EXPECT_EQ (lane.rate, gk::Rate::sixteenth);
        }

        for (int j = 0; j < gk::kMaxSteps; ++j)
        {
            const gk::Step& s = lane.steps[j];
            SCOPED_TRACE (j);
            if (!s.on)
            {
                EXPECT_EQ (s, plain);
                continue;
            }
            EXPECT_LT (j, lane.length);
            // An on step must refer to one of the candidate loops for this lane.
            EXPECT_TRUE (std::find (cands.begin(), cands.end(), s.ref) != cands.end());
            EXPECT_GE (s.velocity, 0.2f);
            EXPECT_LE (s.velocity, 1.0f);
            EXPECT_EQ (s.offset, 0.0f);
            EXPECT_EQ (s.fx[1], -1);
            // Effect slot 0 is either empty or one of the listed effect indices, with an amount in
            // [0.5, 1); slot 1 must stay empty.
            EXPECT_TRUE (s.fx[0] == -1 || contains ({ 7, 8, 3, 4, 5 }, s.fx[0]));
            if (s.fx[0] >= 0)
            {
                EXPECT_GE (s.fxAmount[0], 0.5f);
                EXPECT_LT (s.fxAmount[0], 1.0f);
            }
            // Fills are allowed only on virvel when tathet exceeds 0.3, start at step 12 or later,
            // and ratchet twice on steps 14 and 15.
            const bool fill = g == kVirvel && s.condition == gk::Condition::fill;
            if (fill)
            {
                EXPECT_GT (tathet, 0.3f);
                EXPECT_GE (j, 12);
                EXPECT_FALSE (s.reverse);
                EXPECT_EQ (s.ratchet, j >= 14 ? 2 : 1);
            }
            else if (g == kKick)
            {
                EXPECT_EQ (s.condition, gk::Condition::always);
            }
            else
            {
                // Every other condition must not come after chance50 in the order given by
                // indexOf.
                EXPECT_LE (gk::indexOf (s.condition), gk::indexOf (gk::Condition::chance50));
            }
            if (!fill && g != kHat && g != kPerc)
            {
                EXPECT_EQ (s.ratchet, 1);
            }
            if (g != kTon && g != kTextur)
            {
                EXPECT_EQ (s.pitch, 0);
            }
            // Only ton steps and textur step 0 may have a smear other than 1.
            if (g != kTon && !(g == kTextur && j == 0))
            {
                EXPECT_EQ (s.smear, 1);
            }
        }
    }

    const gk::Lane& kick = p.lanes[kKick];
    // Kick hits are limited to the listed steps, and the four on-beats are always present at full
    // velocity and never reversed.
    for (int j : hitsOf (kick))
        EXPECT_TRUE (contains ({ 0, 4, 7, 8, 10, 12, 14 }, j)) << j;
    for (int j : { 0, 4, 8, 12 })
    {
        EXPECT_TRUE (kick.steps[j].on);
        EXPECT_EQ (kick.steps[j].velocity, 1.0f);
        EXPECT_FALSE (kick.steps[j].reverse);
    }
    for (const auto& s : kick.steps)
        EXPECT_EQ (s.ratchet, 1);

    for (int j : hitsOf (p.lanes[kVirvel]))
        if (p.lanes[kVirvel].steps[j].condition != gk::Condition::fill)
        {
            EXPECT_TRUE (contains ({ 2, 4, 6, 7, 10, 12, 14, 15 }, j)) << j;
        }

    const gk::Lane& hat = p.lanes[kHat];
    for (int j : hitsOf (hat))
    {
        EXPECT_LT (j, 16);
        // The hat ratchet limit is 4 when galen is above 0.6 and 2 otherwise; the off-beats 2, 6,
        // 10 and 14 are always on.
        EXPECT_LE (hat.steps[j].ratchet, galen > 0.6f ? 4 : 2);
    }
    for (int j : { 2, 6, 10, 14 })
    {
        EXPECT_TRUE (hat.steps[j].on);
        EXPECT_GE (hat.steps[j].velocity, 0.9f);
    }

    const gk::Lane& perc = p.lanes[kPerc];
    EXPECT_TRUE (contains ({ 16, 12, 13, 14, 15, 10, 11 }, perc.length));
    if (galen < 0.25f)
    {
        EXPECT_EQ (perc.length, 16);
    }
    EXPECT_TRUE (perc.rate == gk::Rate::sixteenth || perc.rate == gk::Rate::sixteenthTriplet ||
                 perc.rate == gk::Rate::quintuplet);
    EXPECT_TRUE (isEuclidean (perc));
    const int k = (int) hitsOf (perc).size();
    // With tathet 0.5, 2.5 rounds to 2 and k0 is 5, so a perc lane of length 12 must have 5 or 6
    // hits; length - 1 caps both counts.
    const int k0 = nearestEven (tathet * 5.0f) + 3;
    EXPECT_TRUE (k == std::min (k0, perc.length - 1) || k == std::min (k0 + 1, perc.length - 1)) << k;
    for (const auto& s : perc.steps)
        EXPECT_LE (s.ratchet, 2);

    const gk::Lane& ton = p.lanes[kTon];
    EXPECT_TRUE (contains ({ 12, 14, 16 }, ton.length));
    EXPECT_GE (hitsOf (ton).size(), 1u);
    // With tathet 0.625, 2.5 rounds to 2, which allows at most 4 ton hits.
    EXPECT_LE ((int) hitsOf (ton).size(), nearestEven (tathet * 4.0f) + 2);
    for (int j : hitsOf (ton))
    {
        const auto& s = ton.steps[j];
        // Pitches of 12, -2 and -5 are allowed only when galen exceeds 0.5.
        EXPECT_TRUE (galen > 0.5f ? contains ({ 0, 3, 5, 7, 10, 12, -2, -5 }, s.pitch)
                                  : contains ({ 0, 3, 5, 7, 10 }, s.pitch));
        EXPECT_TRUE (s.smear >= 1 && s.smear <= 4);
        EXPECT_EQ (s.ratchet, 1);
    }

    const gk::Lane& tex = p.lanes[kTextur];
    // Textur always starts on step 0 at velocity 0.7, with at most one later hit at 0.5 that may
    // drop to -12.
    EXPECT_TRUE (tex.steps[0].on);
    EXPECT_TRUE (contains ({ 1, 4, 8 }, tex.steps[0].smear));
    const auto texHits = hitsOf (tex);
    EXPECT_LE (texHits.size(), 2u);
    for (int j : texHits)
    {
        EXPECT_TRUE (contains ({ 0, 8, 10, 12, 14 }, j)) << j;
        EXPECT_EQ (tex.steps[j].velocity, j == 0 ? 0.7f : 0.5f);
        EXPECT_TRUE (tex.steps[j].pitch == 0 || (j > 0 && tex.steps[j].pitch == -12));
        EXPECT_EQ (tex.steps[j].ratchet, 1);
    }
}

// Stored beats: GRUSK_UPDATE_FIXTURES=1 rewrites them after an intended change of the generator.
inline void expectMatchesFixture (const gk::Pattern& p, const juce::String& name)
{
    const auto file = gk::test::sourceDir().getChildFile ("tests/engine/patterns/fixtures").getChildFile (name);
    // The trailing newline is part of what the fixture holds, so stored files end in a newline.
    const juce::String text = p.toString() + "\n";
    // Any non-empty value rewrites the file; the comparison below still runs, so it passes against
    // the file just written.
    if (juce::SystemStats::getEnvironmentVariable ("GRUSK_UPDATE_FIXTURES", {}).isNotEmpty())
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const juce::String stored = file.loadFileAsString();
    EXPECT_EQ (stored, text) << "the beat for this seed changed; the generator's draws are no longer in order";
}
} // namespace gk::test
