/*
 * Tests gk::generate, gk::mergeBuilt and gk::remap on hand-built loops in four slots, so no audio
 * analysis is involved. Each generate test seeds a juce::Random and then checks one of these:
 * conformance through expectBuiltByRules, an exact stored fixture, rates over thousands of spread
 * seeds, or generator state. Many tests build two generators from one seed and compare their next
 * draws afterwards, which pins how many numbers a call consumes. FourSlots cannot be copied
 * because its loops point into its own data, so each test builds its own.
 */
#include "engine/patterns/Generate.h"
#include "engine/loops/Candidates.h"
#include "engine/patterns/LaneOps.h"
#include "tests/engine/patterns/BeatRules.h"
#include "tests/engine/patterns/HandLoops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace
{
using gk::test::FourSlots;
using namespace gk::test;

// Returns seedFor(0) to seedFor(count - 1), so loops over seeds reach well-spread generator states
// instead of correlated neighbouring ones. For example, seeds(3) holds seedFor(0), seedFor(1) and
// seedFor(2).
std::vector<juce::int64> seeds (int count)
{
    std::vector<juce::int64> out;
    for (int i = 0; i < count; ++i)
        out.push_back (gk::test::seedFor (i));
    return out;
}
} // namespace

// Sweeps 6 galen values, 5 tathet values, both kors settings and 12 seeds, which is 720 builds.
// Each build is checked against the lane recipes, and SCOPED_TRACE names the combination that
// failed.
TEST (Generate, FollowsTheLaneRecipesAcrossSeedsAndKnobs)
{
    FourSlots slots;
    for (float galen : { 0.0f, 0.2f, 0.35f, 0.55f, 0.8f, 1.0f })
        for (float tathet : { 0.0f, 0.3f, 0.5f, 0.9f, 1.0f })
            for (bool kors : { false, true })
                for (juce::int64 seed : seeds (12))
                {
                    SCOPED_TRACE (juce::String ("galen ") + juce::String (galen) + " tathet " + juce::String (tathet) +
                                  " kors " + juce::String ((int) kors) + " seed " + juce::String (seed));
                    juce::Random r (seed);
                    const auto p = gk::generate (slots.loops, slots.use, r, galen, tathet, kors);
                    expectBuiltByRules (p, slots.loops, slots.use, galen, tathet);
                    // HasFailure sees every failure so far in this test, so the sweep stops at the
                    // first bad build instead of repeating the same report hundreds of times.
                    if (HasFailure())
                        return;
                }
}

// Twin generators with seed 77 must give equal patterns and then sit at the same position. This
// proves that both the output and the number of draws depend only on the generator state.
TEST (Generate, SameGeneratorStateGivesTheSameBeat)
{
    FourSlots slots;
    juce::Random a (77), b (77);
    const auto first = gk::generate (slots.loops, slots.use, a, 0.6f, 0.7f, true);
    EXPECT_EQ (first, gk::generate (slots.loops, slots.use, b, 0.6f, 0.7f, true));
    EXPECT_EQ (a.nextInt(), b.nextInt());
    EXPECT_NE (first, gk::generate (slots.loops, slots.use, a, 0.6f, 0.7f, true)); // the state moved on
}

// Pins two exact builds to stored text fixtures through expectMatchesFixture. A change in the
// values generate draws, or in their order, shows up here as a mismatch.
TEST (Generate, StoredBeatsForFixedSeeds)
{
    {
        FourSlots slots;
        juce::Random r (gk::test::seedFor (4242));
        expectMatchesFixture (gk::generate (slots.loops, slots.use, r, 0.35f, 0.5f, false), "hand-seed4242.txt");
    }
    {
        // Crazy and dense with KORS: conditions, ratchets, effect locks, fills, odd lengths and rates.
        FourSlots slots;
        juce::Random r (gk::test::seedFor (99));
        expectMatchesFixture (gk::generate (slots.loops, slots.use, r, 0.9f, 0.8f, true), "hand-kors-seed99.txt");
    }
}

// With both knobs at zero, 2000 seeds must each give the plainest beat. The kick sits on the
// quarters with the top-scoring kick, the snare is silent or on 4 and 12, and the hats are on the
// offbeat eighths. Perc has 16 sixteenth steps with 3 or 4 hits, and there are one or two ton
// notes. The share of seeds with a snare (0.45) and with two texture hits (0.3) is held within
// 0.04.
TEST (Generate, GalenAndTathetZero)
{
    FourSlots slots;
    const auto kickCands = gk::candidates (slots.loops, slots.use, kKick);
    // Scans every kick candidate with a strict greater-than, so among equal groupScore values the
    // first candidate stays the best. Each score is taken with group 0 on the slice the
    // candidate's ref points to.
    gk::Ref bestKick = kickCands[0];
    for (const auto& c : kickCands)
        if (gk::groupScore (slots.data[(size_t) c.loop].slices[(size_t) c.slice], 0) >
            gk::groupScore (slots.data[(size_t) bestKick.loop].slices[(size_t) bestKick.slice], 0))
            bestKick = c;

    int snares = 0, secondTexture = 0;
    std::set<int> percHits;
    const auto all = seeds (2000);
    for (juce::int64 seed : all)
    {
        SCOPED_TRACE (seed);
        juce::Random r (seed);
        const auto p = gk::generate (slots.loops, slots.use, r, 0.0f, 0.0f, false);
        expectBuiltByRules (p, slots.loops, slots.use, 0.0f, 0.0f);

        EXPECT_EQ (hitsOf (p.lanes[kKick]), (std::vector<int>{ 0, 4, 8, 12 }));
        EXPECT_EQ (p.lanes[kKick].steps[0].ref, bestKick);
        const auto snare = hitsOf (p.lanes[kVirvel]);
        // The snare lane is either wholly empty or exactly steps 4 and 12; snares counts the seeds
        // with the second shape.
        EXPECT_TRUE (snare.empty() || snare == (std::vector<int>{ 4, 12 }));
        snares += snare.empty() ? 0 : 1;
        EXPECT_EQ (hitsOf (p.lanes[kHat]), (std::vector<int>{ 2, 6, 10, 14 }));
        EXPECT_EQ (p.lanes[kPerc].length, 16);
        EXPECT_EQ (p.lanes[kPerc].rate, gk::Rate::sixteenth);
        percHits.insert ((int) hitsOf (p.lanes[kPerc]).size());
        EXPECT_EQ (p.lanes[kTon].length, 16);
        const auto ton = hitsOf (p.lanes[kTon]);
        EXPECT_TRUE (ton.size() == 1 || ton.size() == 2);
        if (ton.size() == 2) // the first note is on the root
        {
            EXPECT_TRUE (p.lanes[kTon].steps[ton[0]].pitch == 0 || p.lanes[kTon].steps[ton[1]].pitch == 0);
        }
        const auto tex = hitsOf (p.lanes[kTextur]);
        secondTexture += tex.size() == 2 ? 1 : 0;

        // Every hit in every lane must be plain: condition always, ratchet 1, no effect in fx[0],
        // not reversed, pitch 0 outside ton, and the same ref as the lane's first hit.
        for (int g = 0; g < gk::kNumLanes; ++g)
        {
            const auto hits = hitsOf (p.lanes[g]);
            for (int j : hits)
            {
                const auto& s = p.lanes[g].steps[j];
                EXPECT_EQ (s.condition, gk::Condition::always);
                EXPECT_EQ (s.ratchet, 1);
                EXPECT_EQ (s.fx[0], -1);
                EXPECT_FALSE (s.reverse);
                if (g != kTon)
                {
                    EXPECT_EQ (s.pitch, 0);
                }
                EXPECT_EQ (s.ref, p.lanes[g].steps[hits[0]].ref); // never the alternative slice
            }
        }
        if (HasFailure())
            return;
    }
    // Across all seeds the set of perc hit counts must be exactly {3, 4}, so both counts occur and
    // no other count does.
    EXPECT_EQ (percHits, (std::set<int>{ 3, 4 }));
    EXPECT_NEAR (snares / (double) all.size(), 0.45, 0.04);
    EXPECT_NEAR (secondTexture / (double) all.size(), 0.3, 0.04);
}

// Builds one seed at tathet 0.3 and at 0.31, with galen 0.35. At 0.3 no snare step may carry the
// fill condition. At 0.31, steps 12 to 15 must all be on. Those marked fill must have velocity
// 0.55, 0.65, 0.75 or 0.85, and ratchet 1, 1, 2 or 2, by position.
TEST (Generate, SnareFillOnlyAboveThirtyPercentDensity)
{
    FourSlots slots;
    int fills = 0;
    for (juce::int64 seed : seeds (300))
    {
        SCOPED_TRACE (seed);
        // Both generators share one seed, so the tathet value is the only difference between the
        // two builds.
        juce::Random a (seed), b (seed);
        const auto at30 = gk::generate (slots.loops, slots.use, a, 0.35f, 0.3f, false);
        const auto at31 = gk::generate (slots.loops, slots.use, b, 0.35f, 0.31f, false);
        for (const auto& s : at30.lanes[kVirvel].steps)
            EXPECT_NE (s.condition, gk::Condition::fill);

        const gk::Lane& v = at31.lanes[kVirvel];
        static constexpr float vel[4]{ 0.55f, 0.65f, 0.75f, 0.85f };
        for (int i = 0; i < 4; ++i)
        {
            const gk::Step& s = v.steps[12 + i];
            EXPECT_TRUE (s.on) << "step " << 12 + i;
            if (s.condition != gk::Condition::fill)
                continue;
            ++fills;
            EXPECT_EQ (s.velocity, vel[i]);
            EXPECT_EQ (s.ratchet, i < 2 ? 1 : 2);
            EXPECT_FALSE (s.reverse);
        }
    }
    EXPECT_GT (fills, 300); // most of the time at least two of the four are fill steps
}

// Slot 0 is off, slot 2 has no slices and slot 3 is null, which leaves slot 1 as the only usable
// loop. With one usable loop, kors on must give the same pattern and consume the same draws as
// kors off.
TEST (Generate, KorsWithOneUsableLoopEqualsANormalBuild)
{
    FourSlots slots;
    gk::LoopData empty; // loaded but without slices
    gk::SlotLoops loops{ &slots.data[0], &slots.data[1], &empty, nullptr };
    const gk::SlotUse use{ false, true, true, true }; // slot 0 switched off, slot 2 has nothing to play
    for (juce::int64 seed : seeds (50))
    {
        juce::Random a (seed), b (seed);
        const auto kors = gk::generate (loops, use, a, 0.5f, 0.5f, true);
        EXPECT_EQ (kors, gk::generate (loops, use, b, 0.5f, 0.5f, false)) << seed;
        EXPECT_EQ (a.nextInt(), b.nextInt());
    }
}

// With slot 1 off, the usable slots are 0, 2 and 3. The test recovers a start offset s from the
// hat's step 2 and then requires lane g's hits to come from usable[(s + g) % 3]. For example,
// start 1 puts lane 0 on slot 2 and lane 1 on slot 3. Over 60 seeds all three starts must appear.
TEST (Generate, KorsSpreadsTheLanesRoundRobinOverTheUsableLoops)
{
    FourSlots slots;
    slots.use[1] = false; // usable: slots 0, 2, 3
    const int usable[3]{ 0, 2, 3 };
    std::set<int> starts;
    for (juce::int64 seed : seeds (60))
    {
        SCOPED_TRACE (seed);
        juce::Random r (seed);
        const auto p = gk::generate (slots.loops, slots.use, r, 0.0f, 0.5f, true);
        int start = -1;
        for (int s = 0; s < 3; ++s)
            if (usable[(s + kHat) % 3] == p.lanes[kHat].steps[2].ref.loop)
                start = s;
        // ASSERT_GE ends the test when no usable slot matched, so the index (start + g) % 3 is
        // never computed with start -1.
        ASSERT_GE (start, 0);
        starts.insert (start);
        for (int g = 0; g < gk::kNumLanes; ++g)
            for (int j : hitsOf (p.lanes[g]))
                EXPECT_EQ (p.lanes[g].steps[j].ref.loop, usable[(start + g) % 3]) << gk::groupName[g];

        // The main kick is the best kick of its own loop.
        const gk::Ref kick = p.lanes[kKick].steps[0].ref;
        // byGroup[0] lists the kick slices of the main kick's loop; none of them may outscore the
        // chosen slice.
        const auto& kl = slots.data[(size_t) kick.loop];
        for (int idx : kl.byGroup[0])
            EXPECT_LE (gk::groupScore (kl.slices[(size_t) idx], 0), gk::groupScore (kl.slices[(size_t) kick.slice], 0));
    }
    EXPECT_EQ (starts.size(), 3u);
}

// Without kors the main kick is chosen over all slots. handLoop raises the kick low and attack
// values with each slot's salt, and slice 1 adds more low, attack and level than slice 0. The test
// therefore expects ref {3, 1} on every seed.
TEST (Generate, WithoutKorsTheBestKickMayComeFromAnySlot)
{
    FourSlots slots; // slot 3's kicks score highest
    for (juce::int64 seed : seeds (40))
    {
        juce::Random r (seed);
        const auto p = gk::generate (slots.loops, slots.use, r, 0.0f, 0.5f, false);
        EXPECT_EQ (p.lanes[kKick].steps[0].ref, (gk::Ref{ 3, 1 })) << seed;
    }
}

TEST (Generate, ATieForTheBestKickGoesToTheEarlierCandidate)
{
    // Slots 0 and 1 hold the same loop: their best kicks score the same.
    FourSlots slots;
    // Assignment copies the whole LoopData into data[1]. slots.loops still points at data[1], so
    // slot 1 now offers slot 0's slices.
    slots.data[1] = slots.data[0];
    slots.use = { true, true, false, false };
    int first = 0, n = 0;
    for (juce::int64 seed : seeds (400))
    {
        juce::Random r (seed);
        const auto kick = gk::generate (slots.loops, slots.use, r, 0.0f, 0.5f, false).lanes[kKick].steps[0].ref;
        EXPECT_TRUE (kick == (gk::Ref{ 0, 1 }) || kick == (gk::Ref{ 1, 1 })) << kick.loop << "," << kick.slice;
        first += kick == (gk::Ref{ 0, 1 }) ? 1 : 0;
        ++n;
    }
    // Slot 1's kick stays only when the random first pick already was that very slice (one in four).
    EXPECT_NEAR (first / (double) n, 0.75, 0.06);
}

// Slots 0 and 3 are null, slot 1 has no slices and slot 2 is switched off, so there is nothing to
// play. generate must return a default Pattern, and the twin generator's equal next value shows
// that nothing was drawn.
TEST (Generate, NothingToPlayGivesTheSilentDefaultWithoutDrawing)
{
    gk::LoopData empty;
    FourSlots slots;
    const gk::SlotLoops loops{ nullptr, &empty, &slots.data[2], nullptr };
    const gk::SlotUse use{ true, true, false, true }; // the only loop with slices is switched off
    juce::Random r (5), untouched (5);
    EXPECT_EQ (gk::generate (loops, use, r, 0.5f, 0.5f, true), gk::Pattern{});
    EXPECT_EQ (r.nextInt(), untouched.nextInt());
}

// Galen 7 and tathet -3 must act as 1 and 0, and a NaN galen as 0. Each pair is compared using
// fresh generators seeded 8.
TEST (Generate, OutOfRangeKnobsAreHeldToTheirRange)
{
    FourSlots slots;
    juce::Random a (8), b (8), c (8), d (8);
    EXPECT_EQ (gk::generate (slots.loops, slots.use, a, 7.0f, -3.0f, false),
               gk::generate (slots.loops, slots.use, b, 1.0f, 0.0f, false));
    EXPECT_EQ (gk::generate (slots.loops, slots.use, c, std::nanf (""), 0.5f, false),
               gk::generate (slots.loops, slots.use, d, 0.0f, 0.5f, false));
}

//==============================================================================
TEST (MergeBuilt, LockedLaneSurvivesBitForBitOthersKeepTheirSettings)
{
    // Generates a live pattern, gives every lane its own non-step settings, locks lanes 2 and 5,
    // and merges a second build into it. Locked lanes must match the live lane byte for byte.
    // Every other lane must equal the live lane with only length, rate and the steps array taken
    // from the build.
    FourSlots slots;
    juce::Random r (3);
    gk::Pattern live = gk::generate (slots.loops, slots.use, r, 0.7f, 0.7f, true);
    // Give every lane its own settings and GROOVE rules, and odd steps.
    for (int g = 0; g < gk::kNumLanes; ++g)
    {
        gk::Lane& l = live.lanes[g];
        l.length = 5 + g;
        l.rate = gk::Rate::eighthTriplet;
        l.gain = 0.3f + 0.1f * (float) g;
        l.mute = g % 2 == 0;
        l.sweep = 0.25f;
        l.filter = 0.8f;
        l.drive = 0.4f;
        l.echo = 0.6f;
        l.logic = gk::Logic::orKick;
        l.pick = gk::Pick::nextInGroup;
        l.call = gk::Call::answer;
        l.echoFill = true;
        l.accentPitch = -7;
        l.reverseOffAccent = true;
        // Step 31 lies past each lane's length of 5 to 10, so the expectation requires the merge
        // to overwrite the whole steps array, not just the steps inside the length.
        l.steps[31].on = true;
        l.steps[31].pitch = -24;
    }
    live.lanes[2].lock = true;
    live.lanes[5].lock = true;
    // The build reuses r after the live build, so it comes from later draws than the live pattern.
    const gk::Pattern built = gk::generate (slots.loops, slots.use, r, 0.2f, 0.4f, false);

    const gk::Pattern merged = gk::mergeBuilt (live, built);
    for (int g = 0; g < gk::kNumLanes; ++g)
    {
        SCOPED_TRACE (g);
        const gk::Lane& m = merged.lanes[g];
        if (live.lanes[g].lock)
        {
            // memcmp compares raw bytes, padding included, so a locked lane must come through as
            // an untouched copy.
            EXPECT_EQ (std::memcmp (&m, &live.lanes[g], sizeof (gk::Lane)), 0);
            continue;
        }
        gk::Lane expected = live.lanes[g];
        expected.length = built.lanes[g].length;
        expected.rate = built.lanes[g].rate;
        std::copy (std::begin (built.lanes[g].steps), std::end (built.lanes[g].steps), expected.steps);
        EXPECT_EQ (m, expected);
    }
}

//==============================================================================
TEST (Remap, KeepsTheRhythmAndMapsEqualSlicesToEqualSlicesPerLane)
{
    // Rewrites refs so that every third step points at slot 1, with slices 0, 1, 0, ... (j 0, 3, 6
    // give 0, 1, 0). Step 7 becomes {1, -1} and step 5 becomes slot 2. Slot 1 is then remapped to
    // a fresh loop. Only ref.slice may change, and refs outside slot 1 or with slice -1 must stay.
    // Each new slice must be a candidate of the fresh loop for that lane, and lengths must stay.
    FourSlots slots;
    juce::Random r (11);
    gk::Pattern p = gk::generate (slots.loops, slots.use, r, 1.0f, 1.0f, false);
    // Make slot 1 appear often, with repeated slices, on and off, and a -1 that must stay.
    for (int g = 0; g < gk::kNumLanes; ++g)
        for (int j = 0; j < gk::kMaxSteps; ++j)
        {
            gk::Step& s = p.lanes[g].steps[j];
            if (j % 3 == 0) // the same two old slices in every lane
                s.ref = { 1, (j / 3) % 2 };
            if (j == 7)
                s.ref = { 1, -1 };
            if (j == 5)
                s.ref = { 2, 0 };
        }
    const gk::Pattern before = p;
    // handLoop(9, 3) has three slices in each of the six groups, 18 in all.
    const gk::LoopData fresh = gk::test::handLoop (9, 3);
    juce::Random rr (12);
    gk::remap (p, 1, fresh, rr);

    int changed = 0;
    for (int g = 0; g < gk::kNumLanes; ++g)
    {
        SCOPED_TRACE (g);
        const auto cands = gk::candidates (fresh, g);
        std::map<int, int> seen;
        for (int j = 0; j < gk::kMaxSteps; ++j)
        {
            const gk::Step& a = before.lanes[g].steps[j];
            const gk::Step& b = p.lanes[g].steps[j];
            gk::Step sameSlice = b;
            sameSlice.ref.slice = a.ref.slice;
            EXPECT_EQ (sameSlice, a) << "only the slice may change, step " << j;
            if (a.ref.loop != 1 || a.ref.slice < 0)
            {
                EXPECT_EQ (b.ref, a.ref);
                continue;
            }
            EXPECT_TRUE (std::find (cands.begin(), cands.end(), b.ref.slice) != cands.end());
            // seen records the first new slice each old slice turned into within this lane; any
            // later step with the same old slice must agree with it.
            auto [it, inserted] = seen.emplace (a.ref.slice, b.ref.slice);
            if (!inserted)
            {
                EXPECT_EQ (it->second, b.ref.slice) << "step " << j;
            }
            changed += a.ref.slice != b.ref.slice ? 1 : 0;
        }
        EXPECT_EQ (p.lanes[g].length, before.lanes[g].length);
    }
    EXPECT_GT (changed, 0);
}

// remap must leave the pattern unchanged and draw nothing when the new loop has no slices or the
// slot is 4 or -1.
TEST (Remap, ALoopWithoutSlicesOrABadSlotChangesNothing)
{
    FourSlots slots;
    juce::Random r (1);
    gk::Pattern p = gk::generate (slots.loops, slots.use, r, 0.5f, 0.5f, false);
    const gk::Pattern before = p;
    juce::Random rr (2), untouched (2);
    gk::remap (p, 0, gk::LoopData{}, rr);
    gk::remap (p, 4, slots.data[0], rr);
    gk::remap (p, -1, slots.data[0], rr);
    EXPECT_EQ (p, before);
    EXPECT_EQ (rr.nextInt(), untouched.nextInt());
}
