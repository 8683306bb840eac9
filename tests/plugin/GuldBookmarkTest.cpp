#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
// A recognisable pattern: lane 0 with only step `i` on.
void markOnly (GruskProcessor& p, int i)
{
    p.editLivePattern (true,
                       [i] (gk::Pattern& pat)
                       {
                           for (auto& s : pat.lanes[0].steps)
                               s.on = false;
                           pat.lanes[0].steps[i].on = true;
                           pat.lanes[0].steps[i].ref.slice = 0;
                       });
}

struct Recording
{
    GruskProcessor p;
    TestPlayHead head;

    explicit Recording (double rate)
    {
        p.setPlayHead (&head);
        p.prepareToPlay (rate, 256);
    }

    void play (int blocks, double rate) { runBlocks (p, head, blocks, 256, rate); }
};
} // namespace

TEST (GuldBookmarks, ANewSampleRateDropsBookmarksIntoTheOldRecording)
{
    Recording r (48000.0);
    r.play (40, 48000.0);
    markOnly (r.p, 5);
    r.p.bookmark();
    ASSERT_TRUE (r.p.patterns().bookmarkAt (0).valid);
    ASSERT_EQ (r.p.patterns().bookmarkAt (0).recorderPosition, 40u * 256u);

    // The same rate again keeps the recording, and the bookmark with it.
    r.p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (r.p.patterns().bookmarkAt (0).valid);

    // Another rate starts an empty ring: position 10240 would now name a moment that never had this pattern.
    r.p.prepareToPlay (44100.0, 256);
    ASSERT_EQ (r.p.recorder.writeCount.load(), 0u);
    EXPECT_FALSE (r.p.patterns().bookmarkAt (0).valid);

    markOnly (r.p, 9);
    const auto before = r.p.copyLivePattern();
    const auto undoDepth = r.p.patterns().undoDepth();
    r.p.recall (0);
    EXPECT_EQ (r.p.copyLivePattern(), before) << "a dropped bookmark is not recalled";
    EXPECT_EQ (r.p.patterns().undoDepth(), undoDepth);

    // Bookmarks set in the new recording work as before.
    r.play (10, 44100.0);
    r.p.bookmark();
    const auto& fresh = r.p.patterns().bookmarkAt (1);
    EXPECT_TRUE (fresh.valid);
    EXPECT_EQ (fresh.recorderPosition, 10u * 256u);
    markOnly (r.p, 2);
    r.p.recall (1);
    EXPECT_EQ (r.p.copyLivePattern(), before);
}
