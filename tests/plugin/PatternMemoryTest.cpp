#include "plugin/GruskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A recognisable edit: lane 0, step i on with slice i.
void markStep (GruskProcessor& p, int i, bool pushUndo = true)
{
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
    p.undoStack.clear();
    std::vector<gk::Pattern> history;
    for (int i = 0; i < 25; ++i)
    {
        history.push_back (p.copyLivePattern());
        markStep (p, i);
    }
    EXPECT_EQ (p.undoStack.size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        p.undo();
        EXPECT_EQ (p.copyLivePattern(), history[(size_t) (24 - i)]) << i;
    }
    EXPECT_TRUE (p.undoStack.empty());
    const auto before = p.copyLivePattern();
    const int version = p.patternVersion.load();
    p.undo(); // nothing left: a no-op
    EXPECT_EQ (p.copyLivePattern(), before);
    EXPECT_EQ (p.patternVersion.load(), version);
}

TEST (PatternMemory, BankSwitchWritesBackAndClearsOnlyPatternUndo)
{
    GruskProcessor p;
    p.undoStack.clear();
    markStep (p, 3);
    const auto editedA = p.copyLivePattern();
    p.pushKnobSnapshot ({ { "lim", 0.1f } });

    p.selectBank (0); // same bank: nothing changes, history stays
    EXPECT_EQ (p.undoStack.size(), 1u);

    const int banksBefore = p.banksVersion;
    p.selectBank (1);
    EXPECT_TRUE (p.undoStack.empty());
    EXPECT_EQ (p.knobUndo.size(), 1u);
    EXPECT_EQ (p.bankSel, 1);
    EXPECT_GT (p.banksVersion, banksBefore);
    EXPECT_EQ (p.copyLivePattern(), gk::Pattern());

    markStep (p, 9);
    p.selectBank (0);
    EXPECT_EQ (p.copyLivePattern(), editedA);
    EXPECT_TRUE (p.banks[1].lanes[0].steps[9].on);
}

TEST (PatternMemory, ClearBankSelectedIsUndoableOtherIsNot)
{
    GruskProcessor p;
    p.undoStack.clear();
    p.editLivePattern (false,
                       [] (gk::Pattern& pat)
                       {
                           pat.lanes[2].length = 7;
                           pat.lanes[2].rate = gk::Rate::eighthTriplet;
                           pat.lanes[2].steps[1] = { true, { 1, 4 } };
                       });
    p.copyBankTo (2);
    const auto selected = p.copyLivePattern();

    p.clearBank (2); // another bank: steps off, lengths, rates and slices stay, no undo entry
    EXPECT_TRUE (p.undoStack.empty());
    EXPECT_FALSE (p.banks[2].lanes[2].steps[1].on);
    EXPECT_EQ (p.banks[2].lanes[2].steps[1].ref, (gk::Ref{ 1, 4 }));
    EXPECT_EQ (p.banks[2].lanes[2].length, 7);
    EXPECT_EQ (p.banks[2].lanes[2].rate, gk::Rate::eighthTriplet);
    EXPECT_EQ (p.copyLivePattern(), selected);

    p.clearBank (0); // the selected bank: undoable
    EXPECT_FALSE (p.copyLivePattern().lanes[2].steps[1].on);
    ASSERT_EQ (p.undoStack.size(), 1u);
    p.undo();
    EXPECT_EQ (p.copyLivePattern(), selected);

    p.clearBank (42); // clamped to H, the last bank
    EXPECT_EQ (p.undoStack.size(), 0u);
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
    for (const auto& c : cases)
    {
        const int before = p.banksVersion;
        p.setChain (c.text);
        EXPECT_EQ (p.getChain(), c.chain) << c.text;
        EXPECT_EQ (p.chainLen, (int) strlen (c.chain));
        EXPECT_GT (p.banksVersion, before);
    }
    p.setChainBars (0);
    EXPECT_EQ (p.chainBars, 1);
    p.setChainBars (99);
    EXPECT_EQ (p.chainBars, 16);
    const int before = p.banksVersion;
    p.setChainOn (true);
    EXPECT_TRUE (p.chainOn);
    EXPECT_GT (p.banksVersion, before);
}

TEST (PatternMemory, ScenesStoreTheWonkyKnobs)
{
    GruskProcessor p;
    p.setParameterPlain ("gate", 0.5f);
    p.setParameterPlain ("kaos", 0.25f);
    p.storeScene (0);
    EXPECT_TRUE (p.sceneStored[0].load());
    EXPECT_FALSE (p.sceneStored[1].load());
    EXPECT_FLOAT_EQ (p.scenes[0][0].load(), 0.5f);
    EXPECT_FLOAT_EQ (p.scenes[0][1].load(), 0.5f); // FILTER rests at 0.5
    EXPECT_FLOAT_EQ (p.scenes[0][12].load(), 0.25f);
    p.clearScene (0);
    EXPECT_FALSE (p.sceneStored[0].load());
    EXPECT_FLOAT_EQ (p.scenes[0][0].load(), 0.5f); // values kept, no longer used
}

TEST (PatternMemory, KnobUndoRestoresAndSkipsUnknownIds)
{
    GruskProcessor p;
    p.setParameterPlain ("lim", 0.7f);
    p.pushKnobSnapshot ({ { "lim", 0.2f }, { "nosuchknob", 0.5f }, { "drag1", 0.5f } });
    p.undoKnobs();
    EXPECT_NEAR (p.parameters.getRawParameterValue ("lim")->load(), 0.2f, 1e-6f);
    EXPECT_NEAR (p.parameters.getRawParameterValue ("drag1")->load(), 22.5f, 1e-4f);
    EXPECT_TRUE (p.knobUndo.empty());
    p.undoKnobs(); // empty: nothing happens

    for (int i = 0; i < 25; ++i)
        p.pushKnobSnapshot ({ { "lim", (float) i / 25.0f } });
    EXPECT_EQ (p.knobUndo.size(), 20u);
}

TEST (PatternMemory, BookmarksRingOfSixteen)
{
    GruskProcessor p;
    p.undoStack.clear();
    p.recall (0); // nothing there yet
    EXPECT_TRUE (p.undoStack.empty());

    for (int i = 0; i < 17; ++i)
    {
        markStep (p, i, false);
        p.bookmark();
    }
    EXPECT_EQ (p.bookmarkNext, 1);
    EXPECT_TRUE (p.bookmarks[0].pattern.lanes[0].steps[16].on); // the 17th overwrote the first

    const auto fifth = p.bookmarks[4].pattern;
    p.recall (4);
    p.recall (4);
    EXPECT_EQ (p.copyLivePattern(), fifth);
    EXPECT_EQ (p.undoStack.size(), 2u);
    p.recall (-1);
    p.recall (16);
    EXPECT_EQ (p.undoStack.size(), 2u);
}
