/*
 * Tests the pattern memory behind the processor: pattern undo capped at 20 entries, banks whose
 * live copy is written back when the selection changes, bank clearing, chain text, scenes, knob
 * undo and a ring of 16 bookmarks. Pattern edits go through editLivePattern, which pushes an undo
 * entry when asked to. Changes show up in the counters of published() and in banksVersion(). Most
 * tests call forgetUndo first, so that undo depths count only their own edits.
 */
#include "plugin/GruskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A recognisable edit: lane 0, step i on with slice i.
void markStep (GruskProcessor& p, int i, bool pushUndo = true)
{
    // Writes step i mod 32 of lane 0 with slice i, so each call leaves a recognisable pattern even
    // past 32 calls.
    p.editLivePattern (pushUndo,
                       [i] (gk::Pattern& pat)
                       {
                           pat.lanes[0].steps[i % 32].on = true;
                           pat.lanes[0].steps[i % 32].ref.slice = i;
                       });
}
} // namespace

TEST (PatternMemory, UndoKeepsTwentySteps)
{
    GruskProcessor p;
    p.patterns().forgetUndo();
    std::vector<gk::Pattern> history;
    for (int i = 0; i < 25; ++i)
    {
        // The pattern before each edit is saved, so the i-th undo below must restore history[24 −
        // i].
        history.push_back (p.copyLivePattern());
        markStep (p, i);
    }
    // There were 25 edits, but only the last 20 are kept, so history[0..4] can never be restored.
    EXPECT_EQ (p.patterns().undoDepth(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        p.undo();
        EXPECT_EQ (p.copyLivePattern(), history[(size_t) (24 - i)]) << i;
    }
    EXPECT_TRUE (!p.patterns().canUndo());
    const auto before = p.copyLivePattern();
    const int version = p.published().patternVersion.load();
    p.undo(); // nothing left: a no-op
    EXPECT_EQ (p.copyLivePattern(), before);
    // An undo with nothing left must not bump patternVersion.
    EXPECT_EQ (p.published().patternVersion.load(), version);
}

TEST (PatternMemory, BankSwitchWritesBackAndClearsOnlyPatternUndo)
{
    GruskProcessor p;
    p.patterns().forgetUndo();
    markStep (p, 3);
    const auto editedA = p.copyLivePattern();
    p.randomiseSection (gk::sectionBuss); // one knob-undo entry

    p.selectBank (0); // same bank: nothing changes, history stays
    EXPECT_EQ (p.patterns().undoDepth(), 1u);

    const int banksBefore = p.patterns().banksVersion();
    // Moving to another bank writes the live pattern back to bank 0, clears pattern undo, keeps
    // the knob undo entry and bumps banksVersion.
    p.selectBank (1);
    EXPECT_TRUE (!p.patterns().canUndo());
    EXPECT_EQ (p.knobHistory().depth(), 1u);
    EXPECT_EQ (p.patterns().editedBank(), 1);
    EXPECT_GT (p.patterns().banksVersion(), banksBefore);
    // Bank 1 was never edited, so its live copy equals a default Pattern.
    EXPECT_EQ (p.copyLivePattern(), gk::Pattern());

    markStep (p, 9);
    p.selectBank (0);
    EXPECT_EQ (p.copyLivePattern(), editedA);
    // Switching away from bank 1 wrote step 9 back into that bank.
    EXPECT_TRUE (p.patterns().bank (1).lanes[0].steps[9].on);
}

TEST (PatternMemory, ClearBankSelectedIsUndoableOtherIsNot)
{
    GruskProcessor p;
    p.patterns().forgetUndo();
    p.editLivePattern (false,
                       [] (gk::Pattern& pat)
                       {
                           pat.lanes[2].length = 7;
                           pat.lanes[2].rate = gk::Rate::eighthTriplet;
                           pat.lanes[2].steps[1] = { true, { 1, 4 } };
                       });
    // Bank 2 receives a copy of the edited live pattern, so clearing it below can be checked
    // against known lengths, rates and slices.
    p.copyBankTo (2);
    const auto selected = p.copyLivePattern();

    p.clearBank (2); // another bank: steps off, lengths, rates and slices stay, no undo entry
    EXPECT_TRUE (!p.patterns().canUndo());
    EXPECT_FALSE (p.patterns().bank (2).lanes[2].steps[1].on);
    EXPECT_EQ (p.patterns().bank (2).lanes[2].steps[1].ref, (gk::Ref{ 1, 4 }));
    EXPECT_EQ (p.patterns().bank (2).lanes[2].length, 7);
    EXPECT_EQ (p.patterns().bank (2).lanes[2].rate, gk::Rate::eighthTriplet);
    EXPECT_EQ (p.copyLivePattern(), selected);

    p.clearBank (0); // the selected bank: undoable
    EXPECT_FALSE (p.copyLivePattern().lanes[2].steps[1].on);
    ASSERT_EQ (p.patterns().undoDepth(), 1u);
    p.undo();
    EXPECT_EQ (p.copyLivePattern(), selected);

    p.clearBank (42); // clamped to H, the last bank
    // Clearing bank H, which is not the selected bank, adds no entry; the only earlier entry was
    // consumed by undo.
    EXPECT_EQ (p.patterns().undoDepth(), 0u);
}

TEST (PatternMemory, ChainText)
{
    GruskProcessor p;
    struct Case
    {
        const char* text;
        const char* chain;
    } cases[]{ { "ab-ch", "ABCH" },
               { "AbCdEfGhAbCdEfGhAbCd", "ABCDEFGHABCDEFGH" },
               { "", "" },
               { "xyz 1 2", "" },
               { "hHaA", "HHAA" } };
    // Only the letters A to H are kept, upper-cased and in order, and the chain ends after 16
    // letters, so the 20-letter case keeps its first 16 and "xyz 1 2" gives an empty chain.
    for (const auto& c : cases)
    {
        const int before = p.patterns().banksVersion();
        p.setChain (c.text);
        EXPECT_EQ (p.getChain(), c.chain) << c.text;
        EXPECT_EQ (p.patterns().chain().length(), (int) strlen (c.chain));
        // Every setChain bumps banksVersion, even when the text yields an empty chain.
        EXPECT_GT (p.patterns().banksVersion(), before);
    }
    // chainBars is clamped to 1..16.
    p.setChainBars (0);
    EXPECT_EQ (p.patterns().chainBars(), 1);
    p.setChainBars (99);
    EXPECT_EQ (p.patterns().chainBars(), 16);
    const int before = p.patterns().banksVersion();
    p.setChainOn (true);
    EXPECT_TRUE (p.patterns().chainOn());
    EXPECT_GT (p.patterns().banksVersion(), before);
}

TEST (PatternMemory, ScenesStoreTheWonkyKnobs)
{
    GruskProcessor p;
    p.setParameterPlain ("gate", 0.5f);
    p.setParameterPlain ("kaos", 0.25f);
    // A scene stores knobs by fixed position: gate at 0, filter at 1 and kaos at 12.
    p.storeScene (0);
    EXPECT_TRUE (p.scenes().isStored (0));
    EXPECT_FALSE (p.scenes().isStored (1));
    EXPECT_FLOAT_EQ (p.scenes().value (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (p.scenes().value (0, 1), 0.5f); // FILTER rests at 0.5
    EXPECT_FLOAT_EQ (p.scenes().value (0, 12), 0.25f);
    p.clearScene (0);
    EXPECT_FALSE (p.scenes().isStored (0));
    EXPECT_FLOAT_EQ (p.scenes().value (0, 0), 0.5f); // values kept, no longer used
}

TEST (PatternMemory, KnobUndoRestoresAndSkipsUnknownIds)
{
    GruskProcessor p;
    KnobUndo history;
    p.setParameterPlain ("lim", 0.7f);
    // Entries hold normalised values, and the unknown ID is skipped while the others are still
    // restored.
    history.push ({ { "lim", 0.2f }, { "nosuchknob", 0.5f }, { "drag1", 0.5f } });
    EXPECT_TRUE (history.undo (p.parameters));
    EXPECT_NEAR (p.parameters.getRawParameterValue ("lim")->load(), 0.2f, 1e-6f);
    // drag1's 0.5 is normalised, so it comes back as half of 0..45 ms, which is 22.5 ms.
    EXPECT_NEAR (p.parameters.getRawParameterValue ("drag1")->load(), 22.5f, 1e-4f);
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.undo (p.parameters)); // empty: nothing happens

    // 25 pushes leave 20 entries, the cap.
    for (int i = 0; i < 25; ++i)
        history.push ({ { "lim", (float) i / 25.0f } });
    EXPECT_EQ (history.depth(), 20u);
    history.push ({}); // an action that changed nothing leaves no entry
    EXPECT_EQ (history.depth(), 20u);
}

TEST (PatternMemory, BookmarksRingOfSixteen)
{
    GruskProcessor p;
    p.patterns().forgetUndo();
    p.recall (0); // nothing there yet
    EXPECT_TRUE (!p.patterns().canUndo());

    // Seventeen bookmarks go into a ring of 16, so the 17th wraps around to slot 0.
    for (int i = 0; i < 17; ++i)
    {
        markStep (p, i, false);
        p.bookmark();
    }
    EXPECT_TRUE (p.patterns().bookmarkAt (0).pattern.lanes[0].steps[16].on); // the 17th overwrote the first
    EXPECT_TRUE (p.patterns().bookmarkAt (1).pattern.lanes[0].steps[1].on);

    const auto fifth = p.patterns().bookmarkAt (4).pattern;
    // Each recall pushes an undo entry, even when the same bookmark is recalled twice in a row.
    p.recall (4);
    p.recall (4);
    EXPECT_EQ (p.copyLivePattern(), fifth);
    EXPECT_EQ (p.patterns().undoDepth(), 2u);
    // The out-of-range indices -1 and 16 are ignored, leaving the depth at 2.
    p.recall (-1);
    p.recall (16);
    EXPECT_EQ (p.patterns().undoDepth(), 2u);
}
