/*
 * Exercises the loop slots of GruskProcessor and of the bare LoopSlots class: the start loops and
 * pattern a fresh instance comes with, background loads where the latest request wins, folder
 * stepping with wraparound, bad or vanished files that leave the previous loop in place, and
 * replaced loops kept alive until no voice names them. Each test writes its audio into a temporary
 * directory, queues loads, and then waits with waitForLoads or pumpUntil before it reads getSlot.
 * A slot's name and folder position change as soon as a load is asked for. Its loop pointer
 * changes only when the decoded result is handed back.
 */
#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
// Every test gets its own scoped home and temporary directory, so files written by one test never
// reach another.
struct Slots : ::testing::Test
{
    ScopedHome home;
    TempDir dir{ "grusk-slots" };
};
} // namespace

TEST_F (Slots, FreshInstanceHasStartLoopsAndPolyrhythm)
{
    GruskProcessor p;
    // Expected names of the four start loops, stored as UTF-8 because two contain non-ASCII
    // letters; entry s belongs to slot s.
    const char* const names[]{ "START A  SUB/KICK", "START B  TRÄKLICK", "START C  METALL", "START D  RÖK" };
    for (int s = 0; s < 4; ++s)
    {
        const auto info = p.getSlot (s);
        ASSERT_NE (info.loop, nullptr);
        // Start loops are synthesised rather than read from disk, so their path is "synth:"
        // followed by the slot number, for example "synth:2" for slot 2.
        EXPECT_EQ (info.loop->path, "synth:" + juce::String (s));
        EXPECT_EQ (info.name, juce::String::fromUTF8 (names[s]));
        EXPECT_FALSE (info.loop->slices.empty());
        EXPECT_TRUE (info.use);
    }
    const auto pat = p.copyLivePattern();
    // Expected lengths of the six lanes, which give the polyrhythm of 16 against 15, 13 and 11;
    // only lanes running at sixteenths are checked against this table.
    const int lengths[]{ 16, 16, 15, 13, 11, 13 };
    bool anyOn = false;
    for (int m = 0; m < 6; ++m)
    {
        if (pat.lanes[m].rate == gk::Rate::sixteenth)
        {
            EXPECT_EQ (pat.lanes[m].length, lengths[m]) << m;
        }
        for (const auto& st : pat.lanes[m].steps)
            anyOn = anyOn || st.on;
    }
    EXPECT_TRUE (anyOn);
    // A fresh instance has no pattern undo history, so building the start pattern is not recorded
    // as an edit.
    EXPECT_TRUE (!p.patterns().canUndo());
    // drag1 reads 12.0 ms on a fresh instance although its default is 0; ParametersTest checks the
    // same split.
    EXPECT_EQ (p.parameters.getParameter ("drag1")->getCurrentValueAsText(), "12.0 ms");
}

TEST_F (Slots, LaterLoadWinsAndClearDuringLoadStaysEmpty)
{
    GruskProcessor p;
    // a is the longer file, so its decode is still running when b is requested for the same slot.
    const auto a = writeClickLoop (dir.child ("a.wav"), 30.0);
    const auto b = writeClickLoop (dir.child ("b.wav"), 1.0, 2, 2);
    p.loadFile (1, a);
    p.loadFile (1, b);
    // The name follows the latest request at once, before either decode has finished.
    EXPECT_EQ (p.getSlot (1).name, "b");
    ASSERT_TRUE (waitForLoads (p));
    // Pumping further gives a late hand-over of the earlier decode time to run, and it must not
    // replace b.
    pumpFor (50);
    EXPECT_EQ (p.getSlot (1).loop->path, b.getFullPathName());

    p.loadFile (2, a);
    // Clearing while the load of a is still pending must win, so the finished decode is dropped
    // instead of being installed into the cleared slot.
    p.clearSlot (2);
    ASSERT_TRUE (pumpUntil ([&p] { return p.pendingJobs() == 0; }));
    pumpFor (100);
    EXPECT_EQ (p.getSlot (2).loop, nullptr);
    // The loading flag must also be reset, or the slot would stay busy after the dropped job.
    EXPECT_FALSE (p.getSlot (2).loading);
}

TEST_F (Slots, FolderListingStepsAndWraps)
{
    GruskProcessor p;
    // Fourteen numbered loops, one of them with an upper-case extension so the listing must match
    // extensions regardless of case; notes.txt must stay out of the count.
    for (int i = 1; i <= 14; ++i)
        writeClickLoop (dir.child ("Loop " + juce::String (i) + (i == 3 ? ".WAV" : ".wav")), 0.5, 2, i);
    dir.child ("notes.txt").replaceWithText ("not audio");

    p.loadFile (3, dir.child ("Loop 2.wav"));
    auto info = p.getSlot (3);
    // index is zero-based in natural order, so Loop 2 sits at 1, and the count is 14 because the
    // text file is not listed.
    EXPECT_EQ (info.index, 1);
    EXPECT_EQ (info.count, 14);

    p.stepFolder (3, -1);
    EXPECT_EQ (p.getSlot (3).index, 0);
    p.stepFolder (3, -1); // wraps to the last
    EXPECT_EQ (p.getSlot (3).index, 13);
    EXPECT_EQ (p.getSlot (3).name, "Loop 14"); // natural order: 14 after 9
    // Stepping forward from the last entry wraps back to index 0.
    p.stepFolder (3, 1);
    EXPECT_EQ (p.getSlot (3).index, 0);
    ASSERT_TRUE (waitForLoads (p));
    // Only the file reached by the final step gets installed; the loads asked for by the earlier
    // steps are superseded.
    EXPECT_EQ (p.getSlot (3).loop->name, "Loop 1");
}

TEST_F (Slots, RecursiveFolderIsCappedAndInPathOrder)
{
    GruskProcessor p;
    // Five subfolders of 5000 empty files each make 25000 files, more than the listing keeps.
    const auto root = dir.child ("big");
    for (int d = 0; d < 5; ++d)
    {
        const auto sub = root.getChildFile ("d" + juce::String (d));
        sub.createDirectory();
        for (int i = 0; i < 5000; ++i)
            sub.getChildFile ("x" + juce::String (i) + ".wav").create(); // empty: listed, not loadable
    }
    const auto before = p.getSlot (0).loop;
    p.loadFolder (0, root);
    const auto info = p.getSlot (0);
    // The listing stops at 20000 of the 25000 files, taken in path order.
    EXPECT_EQ (info.count, 20000);
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.getSlot (0).loop, before); // the empty first file failed silently
    EXPECT_TRUE (p.getSlot (0).name.isNotEmpty());
}

TEST_F (Slots, BadFilesKeepThePreviousLoop)
{
    GruskProcessor p;
    const auto good = writeClickLoop (dir.child ("good.wav"), 1.0);
    juce::MemoryBlock wavBytes;
    good.loadFileAsData (wavBytes);

    // Each file here fails in its own way: text inside a .wav, zero bytes, a header cut off after
    // 60 bytes, 200 silent frames, and an .mp3 that holds only text.
    dir.child ("garbage.wav").replaceWithText ("this is not a wav file at all");
    dir.child ("empty.wav").create();
    dir.child ("truncated.wav").replaceWithData (wavBytes.getData(), 60);
    juce::AudioBuffer<float> tiny (2, 200);
    tiny.clear();
    writeWav (dir.child ("tiny.wav"), tiny, 48000.0);
    dir.child ("song.mp3").replaceWithText ("ID3 not really");

    const auto before = p.getSlot (1).loop;
    // Every bad file in turn must leave the loop, the name and the loading flag as they were, so
    // slot 1's start loop survives all five.
    for (const char* name : { "garbage.wav", "empty.wav", "truncated.wav", "tiny.wav", "song.mp3" })
    {
        p.loadFile (1, dir.child (name));
        ASSERT_TRUE (waitForLoads (p)) << name;
        const auto info = p.getSlot (1);
        EXPECT_EQ (info.loop, before) << name;
        EXPECT_FALSE (info.loading) << name;
        EXPECT_EQ (info.name, before->name) << name;
    }
    p.loadFile (1, dir.child ("missing.wav")); // does not exist: nothing happens
    EXPECT_FALSE (p.getSlot (1).loading);
}

TEST_F (Slots, MonoFilePlaysOnBothChannels)
{
    GruskProcessor p;
    // A one-channel file; the loaded loop must still have two channels with identical content.
    const auto mono = writeClickLoop (dir.child ("mono.wav"), 1.0, 1);
    p.loadFile (2, mono);
    ASSERT_TRUE (waitForLoads (p));
    const auto loop = p.getSlot (2).loop;
    ASSERT_EQ (loop->path, mono.getFullPathName());
    ASSERT_EQ (loop->audio.getNumChannels(), 2);
    // Compares every 97th frame to keep the check short, and both channels must agree at each of
    // them.
    for (int i = 0; i < loop->numSamples(); i += 97)
        ASSERT_EQ (loop->audio.getSample (0, i), loop->audio.getSample (1, i));
}

TEST_F (Slots, InstallRemapsAnActivePatternAndBuildsOnAnEmptyOne)
{
    GruskProcessor p;
    const auto file = writeClickLoop (dir.child ("a.wav"), 2.0);

    // Active pattern: the rhythm stays, no undo entry.
    const auto before = p.copyLivePattern();
    // Installing into slot 0 while the pattern has active steps must keep every step's on flag in
    // all six lanes and all 32 steps.
    p.loadFile (0, file);
    ASSERT_TRUE (waitForLoads (p));
    auto after = p.copyLivePattern();
    for (int m = 0; m < 6; ++m)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (after.lanes[m].steps[i].on, before.lanes[m].steps[i].on);
    EXPECT_TRUE (!p.patterns().canUndo());

    // Empty pattern: a beat is built.
    p.clearBank (0);
    // Clearing the selected bank left an undo entry, so it is forgotten here and the depth below
    // counts only the built beat.
    p.patterns().forgetUndo();
    p.loadFile (1, writeClickLoop (dir.child ("b.wav"), 2.0, 2, 5));
    ASSERT_TRUE (waitForLoads (p));
    after = p.copyLivePattern();
    bool anyOn = false;
    for (const auto& ln : after.lanes)
        for (const auto& st : ln.steps)
            anyOn = anyOn || st.on;
    EXPECT_TRUE (anyOn);
    // Building a beat on an empty pattern pushes exactly one undo entry.
    EXPECT_EQ (p.patterns().undoDepth(), 1u);
}

// The slots on their own, with a listener that records what they ask for.
struct RecordingListener : LoopSlots::Listener
{
    // Slots reported by each callback, in call order.
    std::vector<int> installed, cleared, kits;
    void loopInstalled (int slot, const gk::LoopData&) override { installed.push_back (slot); }
    void slotCleared (int slot) override { cleared.push_back (slot); }
    void kitArrived (int loaded) override { kits.push_back (loaded); }
    // Returns the same sensitivity and band setting that fillEmptyWithStartLoops receives below,
    // so slicing stays consistent for every loop.
    float sensitivity() const override { return 0.6f; }
    bool splitBands() const override { return false; }
};

TEST_F (Slots, RetiredLoopsLiveUntilFreeAndOld)
{
    // One worker thread owned by the test, so LoopSlots runs without a processor.
    juce::ThreadPool pool (1);
    PublishedState published;
    RecordingListener listener;
    LoopSlots slots (pool, published, listener);
    // Gives slot 0 a start loop that the next load will retire.
    ASSERT_TRUE (slots.fillEmptyWithStartLoops (0.6f, false));
    // A weak pointer keeps nothing alive, so its expiry shows the moment the slots drop their last
    // reference.
    std::weak_ptr<const gk::LoopData> old = slots.info (0).loop;
    const auto* oldRaw = old.lock().get();

    // A voice still names the old loop.
    published.loopsInUse[0] = oldRaw;
    // Publishing the raw pointer in loopsInUse marks the old loop as still named by a voice while
    // slot 0 is replaced.
    slots.loadFile (0, writeClickLoop (dir.child ("a.wav"), 1.0));
    ASSERT_TRUE (pumpUntil ([&] { return !slots.info (0).loading; }));
    EXPECT_FALSE (old.expired());
    // The replaced loop is retired rather than freed.
    EXPECT_EQ (slots.numRetired(), 1u);

    // Sleeps 1100 ms so the retired loop is old enough to prune; pruning also requires that no
    // voice names it.
    juce::Thread::sleep (1100);
    slots.loadFile (1, writeClickLoop (dir.child ("b.wav"), 1.0, 2, 3)); // the next install prunes
    ASSERT_TRUE (pumpUntil ([&] { return !slots.info (1).loading; }));
    EXPECT_FALSE (old.expired()); // old enough, but still playing

    // Once no voice names the loop, the next install prunes it and its last shared reference goes.
    published.loopsInUse[0] = nullptr;
    slots.loadFile (2, writeClickLoop (dir.child ("c.wav"), 1.0, 2, 4));
    ASSERT_TRUE (pumpUntil ([&] { return !slots.info (2).loading; }));
    EXPECT_TRUE (old.expired());
    // Each install reached the listener exactly once, in load order.
    EXPECT_EQ (listener.installed, (std::vector<int>{ 0, 1, 2 }));
    // Removes pending jobs and waits up to 4000 ms for a running one before the locals are
    // destroyed.
    pool.removeAllJobs (true, 4000);
}

TEST_F (Slots, ResliceRebuildsStartLoopsAtOnce)
{
    GruskProcessor p;
    const auto before = p.getSlot (2).loop;
    // A new sens value changes how the start loops are sliced, so reslicing must produce a new
    // loop object for slot 2.
    p.setParameterPlain ("sens", 0.1f);
    p.reslice();
    const auto after = p.getSlot (2).loop;
    EXPECT_NE (after, before);
    EXPECT_EQ (after->path, "synth:2");
    // Start loops are rebuilt synchronously, so no loading state is left to wait for.
    EXPECT_FALSE (p.getSlot (2).loading);
}

TEST_F (Slots, DestroyingWhileDecodingReturnsAndDropsTheResult)
{
    // A long file, so the decode is still running when the processor is destroyed 50 ms later.
    const auto longFile = writeClickLoop (dir.child ("long.wav"), 120.0);
    auto p = std::make_unique<GruskProcessor>();
    p->loadFile (0, longFile);
    juce::Thread::sleep (50);
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    // Destruction must return within 4500 ms instead of waiting for the whole decode.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 4500.0);
    pumpFor (1000); // a late hand-over finds the token expired and does nothing
}

TEST_F (Slots, AVanishedFileIsNamedAndLoadsNothing)
{
    GruskProcessor p;
    for (int i = 1; i <= 3; ++i)
        writeClickLoop (dir.child ("Loop " + juce::String (i) + ".wav"), 0.5, 2, i);
    p.loadFile (2, dir.child ("Loop 1.wav"));
    ASSERT_TRUE (waitForLoads (p));
    const auto first = p.getSlot (2).loop;
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (p.getSlot (2).missing.isEmpty());

    // Deleting the middle file after the folder was listed leaves the next step pointing at a name
    // that no longer exists.
    dir.child ("Loop 2.wav").deleteFile();
    // uiVersion is read before the step so that the increase checked below proves the window was
    // notified.
    const int ui = p.published().uiVersion.load();
    p.stepFolder (2, +1);
    auto info = p.getSlot (2);
    EXPECT_EQ (info.missing, "Loop 2");
    EXPECT_FALSE (info.loading);
    EXPECT_EQ (info.index, 1);
    EXPECT_EQ (info.loop, first) << "the loop stays";
    EXPECT_EQ (info.name, "Loop 1");
    EXPECT_GT (p.published().uiVersion.load(), ui) << "the window hears of it";
    EXPECT_EQ (p.pendingJobs(), 0) << "nothing was asked of the loader";

    // The next file that is there loads and the mark goes.
    p.stepFolder (2, +1);
    // The missing mark clears as soon as a step reaches a file that exists, before that file's
    // decode completes.
    EXPECT_TRUE (p.getSlot (2).missing.isEmpty());
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.getSlot (2).name, "Loop 3");

    // Asking for a file that is gone marks it too; clearing the slot clears the mark.
    p.loadFile (2, dir.child ("gone.wav"));
    // missing holds the file name without its extension.
    EXPECT_EQ (p.getSlot (2).missing, "gone");
    p.clearSlot (2);
    EXPECT_TRUE (p.getSlot (2).missing.isEmpty());
}
