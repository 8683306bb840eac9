/*
 * Exercises candidate selection over hand-built loops. slice() sets only the features the rules
 * read, and loopOf() indexes slices by group. The tests compare gk::candidates, gk::groupScore,
 * gk::siblingDistance and gk::sibling against worked expectations. Single-loop cases expect a
 * group's own slices or the three best substitutes. Four-slot cases give each slot a use flag,
 * with nullptr for an empty slot, and expect exact matches from every used slot before any
 * substitute, in slot order. Sibling draws come from a seeded juce::Random, so every run sees the
 * same picks.
 */
#include "engine/loops/Candidates.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// A slice with just the features the candidate rules look at.
gk::Slice slice (int group, float low, float high, float noise, float attack, float tonal, float level, float decay)
{
    // Every test slice has length 4800, and start and band keep their defaults, so only the eight
    // arguments set slices apart.
    gk::Slice s;
    s.group = group;
    s.length = 4800;
    s.low = low;
    s.high = high;
    s.noise = noise;
    s.attack = attack;
    s.tonal = tonal;
    s.level = level;
    s.decay = decay;
    return s;
}

// Each slice index is pushed onto its group's list in slice order, so every list in byGroup is
// ascending. The "slice order" expectations rely on this. group must lie inside byGroup's range
// because it indexes it directly.
gk::LoopData loopOf (std::vector<gk::Slice> slices)
{
    gk::LoopData loop;
    loop.slices = std::move (slices);
    for (size_t i = 0; i < loop.slices.size(); ++i)
        loop.byGroup[(size_t) loop.slices[i].group].push_back ((int) i);
    return loop;
}

// Only KICK (0) and HAT (2) slices, with features that rank differently for every other group.
gk::LoopData kicksAndHats()
{
    // Groups 1, 3, 4 and 5 have no slices here, so asking for them forces substitutes. For VIRVEL,
    // noise + attack gives slice 1: 0.75 + 0.25 = 1.0, slice 3: 0.5 + 0.5 = 1.0, slice 0: 0.9,
    // slice 2: 0.7 and slice 4: 0.6, so the top three are 1, 3, 0.
    return loopOf ({
        //     group low   high  noise attack tonal level decay
        slice (0, 0.9f, 0.0f, 0.0f, 0.9f, 0.20f, 0.9f, 0.30f),   // 0
        slice (2, 0.0f, 0.9f, 0.75f, 0.25f, 0.10f, 0.5f, 0.05f), // 1
        slice (0, 0.8f, 0.1f, 0.2f, 0.5f, 0.70f, 0.7f, 0.60f),   // 2
        slice (2, 0.1f, 0.7f, 0.5f, 0.5f, 0.95f, 0.6f, 0.02f),   // 3
        slice (0, 0.7f, 0.2f, 0.3f, 0.3f, 0.40f, 0.4f, 0.90f),   // 4
    });
}

using Slots = std::array<const gk::LoopData*, 4>;
using Use = std::array<bool, 4>;

// Turns (slot, slice) pairs into Refs in the order given, so expected lists stay one line long.
std::vector<gk::Ref> refs (std::initializer_list<std::pair<int, int>> list)
{
    std::vector<gk::Ref> out;
    for (auto [l, s] : list)
        out.push_back ({ l, s });
    return out;
}
} // namespace

TEST (Candidates, OneLoopGivesItsOwnSlicesOrTheThreeBestSubstitutes)
{
    const auto loop = kicksAndHats();
    struct Case
    {
        int group;
        std::vector<int> expected;
    };
    // TON ranks tonal 0.95, 0.70, 0.40 as slices 3, 2, 4. PERC ties slices 2 and 3 at attack 0.5
    // after slice 0's 0.9, so the tie keeps 2 before 3. TEXTUR ranks decay 0.9, 0.6, 0.3 as slices
    // 4, 2, 0.
    const Case cases[] = {
        { 0, { 0, 2, 4 } }, // own KICK slices in slice order, however many
        { 2, { 1, 3 } },    // own HAT slices
        { 1, { 1, 3, 0 } }, // VIRVEL: noise + attack 1.0, 1.0, 0.9; equal scores keep slice order
        { 3, { 0, 2, 3 } }, // PERC: attack
        { 4, { 3, 2, 4 } }, // TON: tonal, highest first
        { 5, { 4, 2, 0 } }, // TEXTUR: decay
        { 6, {} },          // no such group
        { -1, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gk::candidates (loop, c.group), c.expected) << "group " << c.group;
}

TEST (Candidates, SubstituteScoresFollowTheirGroups)
{
    // Worked KICK score: 0.6·low + 0.8·attack + 0.5·level = 0.30 + 0.16 + 0.30 = 0.76. HAT is
    // 0.5·noise + high = 0.15 + 0.4 = 0.55.
    const auto s = slice (0, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.6f, 0.7f);
    EXPECT_FLOAT_EQ (gk::groupScore (s, 0), 0.6f * 0.5f + 0.8f * 0.2f + 0.5f * 0.6f);
    EXPECT_FLOAT_EQ (gk::groupScore (s, 1), 0.3f + 0.2f);
    EXPECT_FLOAT_EQ (gk::groupScore (s, 2), 0.5f * 0.3f + 0.4f);
    EXPECT_FLOAT_EQ (gk::groupScore (s, 3), 0.2f);
    EXPECT_FLOAT_EQ (gk::groupScore (s, 4), 0.1f);
    EXPECT_FLOAT_EQ (gk::groupScore (s, 5), 0.7f);
    const auto t = slice (0, 0.1f, 0.9f, 0.8f, 0.7f, 0.0f, 0.0f, 0.0f);
    // Low and high differences (0.4, 0.5) count fully and the 0.5 differences in noise and attack
    // count at 0.6. The tonal, level and decay differences of s and t add nothing to the expected
    // 1.5.
    EXPECT_FLOAT_EQ (gk::siblingDistance (s, t), 0.4f + 0.5f + 0.6f * 0.5f + 0.6f * 0.5f);
    EXPECT_FLOAT_EQ (gk::siblingDistance (s, t), gk::siblingDistance (t, s));
}

TEST (Candidates, SmallAndEmptyLoops)
{
    // A single HAT slice is still the only substitute for TON. With two slices, tonal 0.6 ranks
    // slice 1 ahead of slice 0's 0.2.
    const auto one = loopOf ({ slice (2, 0, 1, 1, 0, 0, 0.5f, 0.01f) });
    EXPECT_EQ (gk::candidates (one, 4), std::vector<int> ({ 0 }));
    const auto two = loopOf ({ slice (2, 0, 1, 1, 0, 0.2f, 0.5f, 0.01f), slice (2, 0, 1, 1, 0, 0.6f, 0.5f, 0.01f) });
    EXPECT_EQ (gk::candidates (two, 4), std::vector<int> ({ 1, 0 }));
    // A default LoopData has no slices, so every group, substitute or not, must come back empty.
    const gk::LoopData empty;
    for (int g = 0; g < gk::kNumGroups; ++g)
        EXPECT_TRUE (gk::candidates (empty, g).empty());
}

TEST (Candidates, ExactSlicesWinOverSubstitutesAcrossSlots)
{
    // withSnare holds VIRVEL (group 1) slices at indices 1 and 2, otherSnare holds one at index 0,
    // withoutSnare holds none, and noSlices has no slices at all.
    const auto withSnare =
        loopOf ({ slice (0, 0.9f, 0, 0, 0.9f, 0, 0.9f, 0.2f), slice (1, 0.1f, 0.2f, 0.6f, 0.7f, 0, 0.7f, 0.2f),
                  slice (1, 0.1f, 0.2f, 0.5f, 0.6f, 0, 0.6f, 0.2f) });
    const auto withoutSnare = kicksAndHats();
    const auto otherSnare = loopOf ({ slice (1, 0.1f, 0.2f, 0.6f, 0.7f, 0, 0.7f, 0.2f) });
    const gk::LoopData noSlices;

    struct Case
    {
        const char* what;
        Slots loops;
        Use use;
        std::vector<gk::Ref> expected;
    };
    // With slot 0 off, slot 1's substitutes repeat the single-loop VIRVEL ranking 1, 3, 0. Slots
    // that are nullptr or have no slices contribute nothing, and neither do slots whose use flag
    // is false.
    const Case cases[] = {
        { "exact only",
          { &withSnare, &withoutSnare, nullptr, nullptr },
          { true, true, true, true },
          refs ({ { 0, 1 }, { 0, 2 } }) },
        { "exact slot switched off: substitutes",
          { &withSnare, &withoutSnare, nullptr, nullptr },
          { false, true, true, true },
          refs ({ { 1, 1 }, { 1, 3 }, { 1, 0 } }) },
        { "exact slots keep slot order",
          { &otherSnare, &withoutSnare, &withSnare, nullptr },
          { true, true, true, true },
          refs ({ { 0, 0 }, { 2, 1 }, { 2, 2 } }) },
        { "substitutes of every usable slot, in slot order",
          { &withoutSnare, &noSlices, nullptr, &withoutSnare },
          { true, true, true, true },
          refs ({ { 0, 1 }, { 0, 3 }, { 0, 0 }, { 3, 1 }, { 3, 3 }, { 3, 0 } }) },
        { "all off", { &withSnare, &withoutSnare, &otherSnare, &withSnare }, { false, false, false, false }, {} },
        { "all empty", { nullptr, nullptr, nullptr, nullptr }, { true, true, true, true }, {} },
        { "only slice-less loops", { &noSlices, &noSlices, nullptr, nullptr }, { true, true, true, true }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gk::candidates (c.loops, c.use, 1), c.expected) << c.what;
}

TEST (Candidates, SiblingIsANearNeighbourAndNeverItselfWhileOthersExist)
{
    // Slot 0: five HAT slices at increasing distance from slice 0.
    const auto hats =
        loopOf ({ slice (2, 0, 0.50f, 0.5f, 0.5f, 0, 0.5f, 0.02f), slice (2, 0, 0.52f, 0.5f, 0.5f, 0, 0.5f, 0.02f),
                  slice (2, 0, 0.55f, 0.5f, 0.5f, 0, 0.5f, 0.02f), slice (2, 0, 0.60f, 0.5f, 0.5f, 0, 0.5f, 0.02f),
                  slice (2, 0, 0.90f, 0.5f, 0.5f, 0, 0.5f, 0.02f), slice (0, 0.9f, 0, 0, 0.9f, 0, 0.9f, 0.2f) });
    // Only slot 0 is filled. Slice 5 is a KICK, so the HAT candidates are slices 0 to 4.
    const Slots loops{ &hats, nullptr, nullptr, nullptr };
    const Use use{ true, true, true, true };

    // Counts how often each slice index is drawn over the 300 picks.
    std::map<int, int> seen;
    juce::Random r (12345);
    for (int i = 0; i < 300; ++i)
    {
        // From slice 0 the HAT slices differ only in high, by 0.02, 0.05, 0.10 and 0.40, so slices
        // 1 to 3 are the near ones and slice 4 is far.
        const auto got = gk::sibling (loops, use, 2, { 0, 0 }, r);
        EXPECT_EQ (got.loop, 0);
        ++seen[got.slice];
    }
    // The three nearest other than itself, each picked now and then; never itself, never the far ones.
    EXPECT_EQ (seen.size(), 3u);
    EXPECT_GT (seen[1], 0);
    EXPECT_GT (seen[2], 0);
    EXPECT_GT (seen[3], 0);

    // Exactly one other candidate: always that one.
    const auto pair =
        loopOf ({ slice (1, 0, 0.2f, 0.6f, 0.6f, 0, 0.6f, 0.2f), slice (1, 0, 0.2f, 0.9f, 0.1f, 0, 0.6f, 0.2f) });
    // The pair sits in slot 2, so the Ref's loop index must come back as 2 rather than 0.
    const Slots pairLoops{ nullptr, nullptr, &pair, nullptr };
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (gk::sibling (pairLoops, use, 1, { 2, 1 }, r), (gk::Ref{ 2, 0 }));
    }

    // The current slice may come from a slot that is switched off; its neighbours come from used slots.
    const Use slot0Off{ false, true, true, true };
    const Slots mixed{ &hats, nullptr, &pair, nullptr };
    // The current Ref points into slot 0, which is off, yet the only VIRVEL candidates come from
    // the pair in slot 2.
    EXPECT_EQ (gk::sibling (mixed, slot0Off, 1, { 0, 0 }, r).loop, 2);
}

TEST (Candidates, SiblingReturnsItsInputWhenThereIsNoChoice)
{
    const auto lone = loopOf ({ slice (4, 0, 0, 0, 0, 0.9f, 0.5f, 0.5f) });
    const Use all{ true, true, true, true };
    struct Case
    {
        const char* what;
        Slots loops;
        Use use;
        gk::Ref current;
    };
    // lone is the single TON slice. Group 4 is requested in every case, so each case lacks another
    // candidate or points outside the slots and slices.
    const Case cases[] = {
        { "only candidate is itself", { &lone, nullptr, nullptr, nullptr }, all, { 0, 0 } },
        { "all slots off", { &lone, &lone, nullptr, nullptr }, { false, false, false, false }, { 0, 0 } },
        { "empty slot", { nullptr, nullptr, nullptr, nullptr }, all, { 1, 0 } },
        { "slot out of range", { &lone, &lone, nullptr, nullptr }, all, { 4, 0 } },
        { "negative slot", { &lone, &lone, nullptr, nullptr }, all, { -1, 0 } },
        { "no slice", { &lone, &lone, nullptr, nullptr }, all, { 0, -1 } },
        { "slice out of range", { &lone, &lone, nullptr, nullptr }, all, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        // A fresh generator per case keeps one case's draws from shifting the next.
        juce::Random r (1);
        EXPECT_EQ (gk::sibling (c.loops, c.use, 4, c.current, r), c.current) << c.what;
    }
}
