/*
 * Exercises the pattern operations of GruskProcessor and how each one lands in the two undo
 * histories: pattern undo through patterns() and knob undo through knobHistory(). The fixture
 * gives every test a ScopedHome and a processor seeded with 99, so each random operation repeats
 * from run to run. HostListener registers with the processor to record each parameter change as
 * the host would receive it (ID and normalised value) and counts gesture begins. The tests then
 * compare copied patterns, undo depths and listener records before and after each operation.
 */
#include "tests/plugin/PluginTestUtils.h"

#include "engine/patterns/Recipes.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
struct PatternOps : ::testing::Test
{
    ScopedHome home;
    GruskProcessor p;
    void SetUp() override { p.seedRandom (99); }
};

// Records every parameter change the host would see, by ID.
struct HostListener : juce::AudioProcessorListener
{
    GruskProcessor& proc;
    std::vector<std::pair<juce::String, float>> seen;
    int gestures = 0;
    // Registering here and removing in the destructor ties the listener's life to its scope, so
    // the processor must outlive it.
    explicit HostListener (GruskProcessor& p)
        : proc (p)
    {
        proc.addListener (this);
    }
    ~HostListener() override { proc.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        // The host reports only an index, so the ID is recovered through the parameter list; each
        // reported parameter is expected to derive from AudioProcessorParameterWithID, because the
        // cast result is used without a check.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (proc.getParameters()[index]);
        seen.emplace_back (withId->paramID, v);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only gesture begins are counted, so gestures equals the number of separate gesture-wrapped
    // writes.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};
} // namespace

TEST_F (PatternOps, BuildBeatKeepsLockedLaneAndLaneSettings)
{
    p.editLivePattern (false,
                       [] (gk::Pattern& pat)
                       {
                           pat.lanes[1].lock = true;
                           pat.lanes[2].gain = 0.3f;
                           pat.lanes[2].logic = gk::Logic::notKick;
                           pat.lanes[2].echo = 0.6f;
                       });
    const auto before = p.copyLivePattern();
    // Clearing the history after the setup edit makes the later depth count only what buildBeat
    // pushes, which must be one entry.
    p.patterns().forgetUndo();

    p.buildBeat (false);
    const auto after = p.copyLivePattern();
    // Lane 1 is locked and stays whole, while lane 2 is unlocked, so its steps may change but its
    // gain, logic and echo must survive.
    EXPECT_EQ (after.lanes[1], before.lanes[1]); // every field exactly
    EXPECT_FLOAT_EQ (after.lanes[2].gain, 0.3f);
    EXPECT_EQ (after.lanes[2].logic, gk::Logic::notKick);
    EXPECT_FLOAT_EQ (after.lanes[2].echo, 0.6f);
    EXPECT_EQ (p.patterns().undoDepth(), 1u);

    // Same generator state, same beat.
    GruskProcessor q;
    q.seedRandom (5);
    p.seedRandom (5);
    // Both live patterns are reset so that only the seed can decide the beat; identical seeds must
    // then give identical patterns.
    p.editLivePattern (false, [] (gk::Pattern& pat) { pat = gk::Pattern(); });
    q.editLivePattern (false, [] (gk::Pattern& pat) { pat = gk::Pattern(); });
    p.buildBeat (false);
    q.buildBeat (false);
    EXPECT_EQ (p.copyLivePattern(), q.copyLivePattern());

    // No usable slot: nothing happens.
    for (int s = 0; s < 4; ++s)
        p.setSlotUse (s, false);
    const auto kept = p.copyLivePattern();
    const auto undoDepth = p.patterns().undoDepth();
    // With every slot marked unused, buildBeat is a no-op: the pattern and the undo depth both
    // stay as they were.
    p.buildBeat (false);
    EXPECT_EQ (p.copyLivePattern(), kept);
    EXPECT_EQ (p.patterns().undoDepth(), undoDepth);
}

TEST_F (PatternOps, LaneOperationsAreUndoable)
{
    // After clearing, the five operations below (euclid, two rotations, lane dice, pocket dice)
    // must leave exactly five undo entries.
    p.patterns().forgetUndo();
    const auto start = p.copyLivePattern();

    p.applyEuclid (3, 4, 0, 16);
    auto pat = p.copyLivePattern();
    EXPECT_EQ (pat.lanes[3].length, 16);
    p.rotateLane (3, 1);
    p.rotateLane (3, -1);
    // Rotating by +1 and then -1 restores the exact pattern, yet each rotation still counts as its
    // own undo step.
    EXPECT_EQ (p.copyLivePattern(), pat);
    p.randomiseLane (5);
    p.dicePocket();
    EXPECT_EQ (p.patterns().undoDepth(), 5u);
    EXPECT_EQ (p.copyLivePattern().lanes[0], start.lanes[0]); // the pocket dice never touches the kick
    // One undo per operation walks back to the pattern taken before the first one.
    for (int i = 0; i < 5; ++i)
        p.undo();
    EXPECT_EQ (p.copyLivePattern(), start);
}

TEST_F (PatternOps, SectionDiceWritesThroughTheHostAndUndoes)
{
    // The whole parameter state as XML text serves as a byte-level reference for the knob undo at
    // the end.
    const auto before = p.parameters.copyState().createXml()->toString();
    HostListener host (p);
    p.randomiseSection (gk::sectionGroove);   // GROOVE
    p.randomiseSection (gk::sectionFriktion); // FRIKTION
    // The history grows by one entry per section dice, not by one per parameter written.
    ASSERT_EQ (p.knobHistory().depth(), 2u);

    // Each write arrived normalised with the parameter's own range.
    for (const auto& [id, normalised] : host.seen)
    {
        auto* param = p.parameters.getParameter (id);
        // The stored value must equal what the host was told, so no write bypasses the host
        // notification.
        EXPECT_NEAR (param->getValue(), normalised, 1e-6f) << id;
        const float plain = param->convertFrom0to1 (normalised);
        if (id == "seed")
        {
            // seed must land on a whole number from 1 to 9999, drift on a whole number, and each
            // drag parameter within 0 to 45.
            EXPECT_TRUE (plain >= 1.0f && plain <= 9999.0f && plain == std::round (plain));
        }
        if (id == "drift")
        {
            EXPECT_EQ (plain, std::round (plain));
        }
        if (id.startsWith ("drag"))
        {
            EXPECT_TRUE (plain >= 0.0f && plain <= 45.0f);
        }
    }
    EXPECT_EQ (host.seen.size(), 12u + 11u);

    p.undoKnobs();
    p.undoKnobs();
    // Two knob undos must restore the state text exactly, not just approximately.
    EXPECT_EQ (p.parameters.copyState().createXml()->toString(), before);
}

TEST_F (PatternOps, RecipeThenUndoRestoresPatternNotKnobs)
{
    p.patterns().forgetUndo();
    const auto pattern = p.copyLivePattern();
    const auto& all = gk::recipes();
    int index = -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (juce::String::fromUTF8 (all[i].name) == juce::String::fromUTF8 ("Varje takt samma"))
            index = (int) i;
    ASSERT_GE (index, 0);

    HostListener host (p);
    p.applyRecipe (index);
    EXPECT_EQ (p.lastRecipe(), index);
    EXPECT_EQ (host.gestures, 27); // one gesture per write
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("fyll")->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("ettan")->load(), 1.0f);
    // The recipe's knob writes leave no knob undo entry; only the pattern history gains one entry.
    EXPECT_TRUE (!p.knobHistory().canUndo());
    ASSERT_EQ (p.patterns().undoDepth(), 1u);

    p.undo();
    EXPECT_EQ (p.copyLivePattern(), pattern);
    // Pattern undo reverts the pattern alone; the knob values the recipe set are kept.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("ettan")->load(), 1.0f); // knobs stay

    // An out-of-range index changes nothing: lastRecipe keeps the earlier index and no undo is
    // pushed.
    p.applyRecipe (999); // outside the table: nothing
    EXPECT_EQ (p.lastRecipe(), index);
    EXPECT_TRUE (!p.patterns().canUndo());
}
