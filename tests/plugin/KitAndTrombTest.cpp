#include "tests/capture/TrombStandIn.h"
#include "tests/plugin/PluginTestUtils.h"

#include "library/Library.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
struct KitAndTromb : ::testing::Test
{
    ScopedHome home;
    TempDir dir{ "grusk-kit" };
};

gk::LibEntry entry (const juce::File& f, int cat)
{
    gk::LibEntry e;
    e.path = f.getFullPathName();
    e.name = f.getFileNameWithoutExtension();
    e.cat = cat;
    e.sek = 2.0f;
    return e;
}
} // namespace

TEST_F (KitAndTromb, KitWithTwoMissingFilesLoadsTwoClearsTwoAndBuildsOnce)
{
    // One entry per slot category list; the tone and texture picks name files that are gone.
    const auto drums = writeClickLoop (dir.child ("drums.wav"), 2.0, 2, 1);
    const auto perc = writeClickLoop (dir.child ("perc.wav"), 2.0, 2, 2);
    const std::vector<gk::LibEntry> entries{ entry (drums, gk::libTrummor), entry (perc, gk::libPerc),
                                             entry (dir.child ("gone-bass.wav"), gk::libBas),
                                             entry (dir.child ("gone-pad.wav"), gk::libTextur) };
    gk::libraryIndexFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (gk::indexDocument (entries)->writeTo (gk::libraryIndexFile()));

    GruskProcessor p;
    ASSERT_EQ (p.library->copyEntries().size(), 4u);
    p.patterns().forgetUndo();
    const int found = p.loadKit();
    EXPECT_EQ (found, 2);
    EXPECT_EQ (p.patterns().undoDepth(), 1u); // the old pattern can come back
    EXPECT_EQ (p.getSlot (2).loop, nullptr);
    EXPECT_EQ (p.getSlot (3).loop, nullptr);

    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.getSlot (0).loop->path, drums.getFullPathName());
    EXPECT_EQ (p.getSlot (1).loop->path, perc.getFullPathName());
    EXPECT_EQ (p.patterns().undoDepth(), 2u); // exactly one beat built, after the second loop arrived
    bool anyOn = false;
    for (const auto& ln : p.copyLivePattern().lanes)
        for (const auto& st : ln.steps)
        {
            anyOn = anyOn || st.on;
            if (st.on)
            {
                EXPECT_LT (st.ref.loop, 2);
            }
        }
    EXPECT_TRUE (anyOn);

    // An empty library changes nothing.
    gk::libraryIndexFile().deleteFile();
}

// Kit files that fail on the worker (deleted since the pick, unreadable, too short to slice) still
// count as done: the beat is built from what arrived, or the previous beat stays when nothing did.
TEST_F (KitAndTromb, KitFilesThatFailToLoadStillLetTheBeatBeBuilt)
{
    struct Case
    {
        const char* name;
        int good; // how many of the four picks load
    } cases[]{ { "one of four loads", 1 }, { "none loads", 0 } };

    for (const auto& c : cases)
    {
        const TempDir kit{ "grusk-kitfail" };
        const auto drums = writeClickLoop (kit.child ("drums.wav"), 2.0, 2, 1);
        juce::AudioBuffer<float> tiny (2, 200);
        tiny.clear();
        const auto shortFile = kit.child ("short-perc.wav");
        writeWav (shortFile, tiny, 48000.0);
        const auto garbage = kit.child ("broken-bass.wav");
        garbage.replaceWithText ("RIFF but not really a wave file");
        // Deleted right after the pick; the worker may still win that race and open it, so it is
        // also too short to slice: either way it must not load.
        const auto vanishing = kit.child ("vanishing-pad.wav");
        writeWav (vanishing, tiny, 48000.0);

        std::vector<gk::LibEntry> entries{ entry (shortFile, gk::libPerc), entry (garbage, gk::libBas),
                                           entry (vanishing, gk::libTextur) };
        if (c.good > 0)
            entries.push_back (entry (drums, gk::libTrummor));
        gk::libraryIndexFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (gk::indexDocument (entries)->writeTo (gk::libraryIndexFile()));

        GruskProcessor p;
        p.patterns().forgetUndo();
        const auto before = p.copyLivePattern();
        const int found = p.loadKit();
        ASSERT_GE (found, 3) << c.name;
        vanishing.deleteFile(); // gone before the worker opens it
        ASSERT_TRUE (waitForLoads (p)) << c.name;
        gk::test::pumpFor (50);

        const auto after = p.copyLivePattern();
        bool anyOn = false;
        for (const auto& ln : after.lanes)
            for (const auto& st : ln.steps)
                anyOn = anyOn || st.on;
        if (c.good > 0)
        {
            EXPECT_TRUE (anyOn) << c.name;
            EXPECT_EQ (p.patterns().undoDepth(), 2u) << c.name; // the cleared pattern, then one built beat
        }
        else
        {
            EXPECT_EQ (after, before) << c.name;
            EXPECT_TRUE (!p.patterns().canUndo()) << c.name;
        }
        gk::libraryIndexFile().deleteFile();
    }
}

TEST_F (KitAndTromb, EmptyLibraryChangesNothing)
{
    GruskProcessor p;
    const auto pattern = p.copyLivePattern();
    EXPECT_EQ (p.loadKit(), 0);
    EXPECT_EQ (p.copyLivePattern(), pattern);
    EXPECT_TRUE (!p.patterns().canUndo());
}

TEST_F (KitAndTromb, TrombBarsBecomeLoopFour)
{
    TrombStandIn tromb;
    const auto now = juce::Time::currentTimeMillis();
    tromb.play (1, 480000, now - 100, TrombStandIn::ramp); // ten seconds on channel 2, playing

    GruskProcessor p;
    TestPlayHead head; // the host plays at 120 BPM
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    runBlocks (p, head, 1, 256, 48000.0);
    const auto status = p.fetchTromb (3);
    EXPECT_EQ (status, "TROMB kanal 2: 4 takter");
    ASSERT_TRUE (waitForLoads (p));
    const auto loop = p.getSlot (3).loop;
    ASSERT_NE (loop, nullptr);
    EXPECT_TRUE (loop->path.contains ("GRUSK TROMB"));
    EXPECT_EQ (loop->numSamples(), 4 * 96000);

    // Nothing playing and no export: the slot keeps its loop.
    tromb.play (1, 480000, now - 5000, TrombStandIn::ramp);
    EXPECT_EQ (p.fetchTromb (3),
               juce::String::fromUTF8 ("Hittar ingen TROMB. Starta TROMB och låt den spela en stund."));
    EXPECT_EQ (p.getSlot (3).loop, loop);
}
