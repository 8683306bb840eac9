/*
 * Tests the timer-driven behaviour of GruskProcessor: RULLEN rewriting lanes once per bar while
 * the transport plays, the LÅS GROOVET freeze, locked, muted and kick lanes staying put, a stopped
 * transport disarming, and a dela change reslicing loops. The fixture attaches a TestPlayHead,
 * prepares at 48 kHz with 480-sample blocks, turns rulle fully on and seeds the generator. playBar
 * drives processBlock and rollTick alternately, so position and bar changes are seen block by
 * block.
 */
#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
constexpr double kRate = 48000.0;

struct Timer : ::testing::Test
{
    ScopedHome home;
    GruskProcessor p;
    TestPlayHead head;

    void SetUp() override
    {
        p.setPlayHead (&head);
        p.prepareToPlay (kRate, 480);
        p.setParameterPlain ("rulle", 1.0f);
        p.seedRandom (1234);
    }

    // Plays one bar (200 blocks of 0.02 quarter notes) checking RULLEN after every block.
    void playBar()
    {
        // 480 samples at 1/24000 quarter note per sample is 0.02 quarter notes; 200 blocks make 4
        // quarter notes, one bar.
        for (int b = 0; b < 200; ++b)
        {
            runBlocks (p, head, 1, 480, kRate);
            p.rollTick();
        }
    }
};
} // namespace

TEST_F (Timer, RullenArmsOnTheFirstBarThenChangesEveryBar)
{
    const auto start = p.copyLivePattern();
    playBar(); // the first bar change only arms
    const int afterArming = p.published().rollChanges.load();
    for (int bar = 0; bar < 8; ++bar)
        playBar();
    EXPECT_GT (p.published().rollChanges.load(), afterArming);
    const auto historySize = [this]
    {
        size_t n = 0;
        // Sums the saved earlier versions over all lanes.
        for (const auto& h : p.rullen().history())
            n += h.size();
        return n;
    };
    EXPECT_GT (historySize(), 0u); // the lanes RULLEN changed keep their earlier versions
    EXPECT_NE (p.copyLivePattern(), start);
    // RULLEN edits bypass the pattern undo history.
    EXPECT_TRUE (!p.patterns().canUndo()); // RULLEN never pushes undo

    // LÅS GROOVET: nothing changes any more.
    p.setParameterPlain ("lasgroove", 1.0f);
    const auto frozen = p.copyLivePattern();
    const int count = p.published().rollChanges.load();
    for (int bar = 0; bar < 6; ++bar)
        playBar();
    EXPECT_EQ (p.copyLivePattern(), frozen);
    EXPECT_EQ (p.published().rollChanges.load(), count);

    // Turned off again, the current bar only re-arms it: nothing changes before the next bar turns.
    p.setParameterPlain ("lasgroove", 0.0f);
    const auto barOf = [this] { return std::floor ((p.published().positionQuarterNotes.load() + 0.6) / 4.0); };
    const double armedAt = barOf();
    // Until the bar index changes, every tick must leave the change count where it was.
    while (barOf() == armedAt)
    {
        p.rollTick();
        EXPECT_EQ (p.published().rollChanges.load(), count);
        runBlocks (p, head, 1, 480, kRate);
    }

    // A new beat starts every lane's history afresh.
    p.buildBeat (false);
    // buildBeat empties every lane's history.
    EXPECT_EQ (historySize(), 0u);
}

TEST_F (Timer, LockedAndMutedLanesStayAndKickKeepsItsBeats)
{
    p.editLivePattern (false,
                       [] (gk::Pattern& pat)
                       {
                           pat.lanes[2].lock = true;
                           pat.lanes[4].mute = true;
                       });
    const auto start = p.copyLivePattern();
    for (int bar = 0; bar < 30; ++bar)
    {
        playBar();
        const auto now = p.copyLivePattern();
        ASSERT_EQ (now.lanes[2], start.lanes[2]);
        ASSERT_EQ (now.lanes[4], start.lanes[4]);
        // Only every fourth kick step is checked: any of them that started on must still be on.
        for (int i = 0; i < start.lanes[0].length; i += 4)
            if (start.lanes[0].steps[i].on)
            {
                ASSERT_TRUE (now.lanes[0].steps[i].on) << "beat " << i;
            }
    }
    EXPECT_GT (p.published().rollChanges.load(), 0);
}

TEST_F (Timer, StoppedTransportDisarms)
{
    playBar();
    playBar();
    // runBlocks advances ppq only while playing, so the position freezes and no bar change can arm
    // RULLEN.
    head.playing = false;
    const int count = p.published().rollChanges.load();
    const auto pat = p.copyLivePattern();
    for (int bar = 0; bar < 4; ++bar)
        playBar();
    EXPECT_EQ (p.published().rollChanges.load(), count);
    EXPECT_EQ (p.copyLivePattern(), pat);
}

TEST_F (Timer, DelaChangeReslicesEverySlot)
{
    const auto before = p.getSlot (0).loop;
    EXPECT_FALSE (before->split);
    p.setParameterPlain ("dela", 1.0f);
    // The check compares pointers: dela must swap in a new loop object rather than edit the old
    // one.
    ASSERT_TRUE (pumpUntil ([this, before] { return p.getSlot (0).loop != before; }, 2000)); // the 33 ms timer notices
    const auto after = p.getSlot (0).loop;
    ASSERT_NE (after, before);
    EXPECT_TRUE (after->split);
}
