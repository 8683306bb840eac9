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
    p.undoStack.clear();
    const int found = p.loadKit();
    EXPECT_EQ (found, 2);
    EXPECT_EQ (p.undoStack.size(), 1u); // the old pattern can come back
    EXPECT_EQ (p.getSlot (2).loop, nullptr);
    EXPECT_EQ (p.getSlot (3).loop, nullptr);

    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.getSlot (0).loop->path, drums.getFullPathName());
    EXPECT_EQ (p.getSlot (1).loop->path, perc.getFullPathName());
    EXPECT_EQ (p.undoStack.size(), 2u); // exactly one beat built, after the second loop arrived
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

TEST_F (KitAndTromb, EmptyLibraryChangesNothing)
{
    GruskProcessor p;
    const auto pattern = p.copyLivePattern();
    EXPECT_EQ (p.loadKit(), 0);
    EXPECT_EQ (p.copyLivePattern(), pattern);
    EXPECT_TRUE (p.undoStack.empty());
}

TEST_F (KitAndTromb, TrombBarsBecomeLoopFour)
{
    TrombStandIn tromb;
    const auto now = juce::Time::currentTimeMillis();
    tromb.play (1, 480000, now - 100, TrombStandIn::ramp); // ten seconds on channel 2, playing

    GruskProcessor p;
    p.bpmNow = 120.0;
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
