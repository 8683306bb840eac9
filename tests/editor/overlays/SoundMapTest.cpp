/*
 * Drives a SoundMap overlay built on a real GruskProcessor and its GkLnF look through rebuild,
 * mouse events and painting, then checks the dot list, hover index, picked slice and painted texts
 * it reports. Dots appear only after rebuild, one per slice of each loaded loop, with positions
 * from dotFor and sizes from slice level. Each test first changes the processor by clearing,
 * disabling or installing loops, then calls rebuild, then sends events at points taken from
 * positionOf, so hits do not depend on layout arithmetic.
 */
#include "editor/overlays/SoundMap.h"

#include "editor/look/GkLnF.h"
#include "tests/editor/SlotTestSupport.h"

using namespace gk::test;

namespace
{
class SoundMapTest : public GuiTest
{
protected:
    SoundMapTest()
    {
        // A fixed size makes the pixel distances in the hover test mean the same on every run; the
        // look-and-feel is attached before anything paints and detached again in the destructor.
        map.setBounds (12, 282, 864, 300);
        map.setLookAndFeel (&lnf);
        map.setVisible (true);
    }
    ~SoundMapTest() override { map.setLookAndFeel (nullptr); }

    // Counts slices in all four slots and skips slots with no loop, so a slot that is switched off
    // but still loaded counts too; the first test compares this with the dot count.
    int slicesLoaded() const
    {
        int n = 0;
        for (int s = 0; s < 4; ++s)
            if (const auto loop = proc.getSlot (s).loop)
                n += (int) loop->slices.size();
        return n;
    }

    // The default modifiers make a plain left press; tests pass {} to get a move with no button
    // held.
    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return mouseAtPoint (map, p, mods);
    }

    ScopedHome home;
    TempDir dir{ "grusk-soundmap" };
    // Members are built in declaration order, so proc exists before map binds to it in its
    // initialiser.
    GruskProcessor proc;
    GkLnF lnf;
    SoundMap map{ proc };
};
} // namespace

TEST_F (SoundMapTest, OneDotPerLoadedSliceEvenFromSlotsLeftOutOfBuilding)
{
    EXPECT_TRUE (map.getDots().empty()) << "dots come only from rebuild";
    // Slot 2 is switched off but stays loaded, and slot 3 is emptied; the loop-index check below
    // shows slot 2 still gives dots while slot 3 gives none.
    proc.setSlotUse (2, false);
    proc.clearSlot (3);
    map.rebuild();
    ASSERT_GT (slicesLoaded(), 0);
    EXPECT_EQ ((int) map.getDots().size(), slicesLoaded());
    for (const auto& d : map.getDots())
    {
        EXPECT_LT (d.loop, 3);
        EXPECT_GE (d.x, 0.0f);
        EXPECT_LE (d.x, 1.0f);
        EXPECT_GE (d.y, 0.0f);
        EXPECT_LE (d.y, 1.0f);
        const auto& slice = proc.getSlot (d.loop).loop->slices[(size_t) d.slice];
        EXPECT_EQ (d.group, slice.group);
        // Size grows linearly with level: level 0 gives 4, 0.5 gives 7 and 1 gives 10.
        EXPECT_FLOAT_EQ (d.size, 4.0f + 6.0f * slice.level);
    }
}

TEST_F (SoundMapTest, PlacementByFeaturesWithAJitterOfItsOwnPerSlice)
{
    // No attack, a long decay and all energy in the low band push the dot into the corner near x
    // 0, y 1; the bounds leave room for up to 0.015 of jitter.
    gk::Slice ringing;
    ringing.attack = 0.0f;
    ringing.decay = 1.2f;
    ringing.low = 1.0f;
    ringing.high = 0.0f;
    for (int index = 0; index < 8; ++index)
    {
        const auto d = SoundMap::dotFor (0, index, ringing);
        EXPECT_GE (d.y, 0.985f) << "slow attack and a long decay sit at the bottom edge";
        EXPECT_LE (d.y, 1.0f);
        EXPECT_LE (d.x, 0.015f);
    }
    // Index 1 is one whose jitter points downward, so its y would pass 1 and is held at exactly
    // 1.0.
    EXPECT_FLOAT_EQ (SoundMap::dotFor (0, 1, ringing).y, 1.0f) << "a jitter down is clamped to the edge";

    // Slices that sound the same still land apart, and the same slice always lands in the same place.
    gk::Slice mid;
    mid.attack = 0.5f;
    mid.decay = 0.2f;
    mid.low = mid.high = 0.5f;
    // Indices 4 and 5 with identical features must differ, while a second call with index 4 must
    // give the same x, so the jitter is repeatable for a given loop and index.
    const auto a = SoundMap::dotFor (1, 4, mid);
    const auto b = SoundMap::dotFor (1, 5, mid);
    EXPECT_TRUE (a.x != b.x || a.y != b.y);
    EXPECT_EQ (a.x, SoundMap::dotFor (1, 4, mid).x);
    // Both axes expect a feature position of 0.375, and 0.0151 is just past the 0.015 jitter bound
    // seen above.
    EXPECT_NEAR (a.x, 0.5f * 0.75f, 0.0151f);
    EXPECT_NEAR (a.y, 0.25f + 0.125f, 0.0151f);
}

TEST_F (SoundMapTest, HoverNamesTheNearestDotWithinTwelvePixels)
{
    // One loop of two slices far apart on the map: a short bright one and a dark ringing one.
    for (int s = 0; s < 4; ++s)
        proc.clearSlot (s);
    // A hand-built loop: 4800 frames of silent stereo, a flat overview and two slices, the second
    // starting halfway at frame 2400.
    auto loop = std::make_shared<gk::LoopData>();
    loop->audio.setSize (2, 4800);
    loop->audio.clear();
    loop->overview.assign (gk::kOverviewPoints, 0.5f);
    gk::Slice bright, dark;
    bright.high = 1.0f;
    bright.attack = 1.0f;
    dark.low = 1.0f;
    dark.decay = 1.0f;
    dark.start = 2400;
    loop->slices = { bright, dark };
    proc.install (0, loop);
    map.rebuild();
    ASSERT_EQ (map.getDots().size(), 2u);

    // positionOf gives the dot's pixel centre in map coordinates, so 11.5 px up is inside the
    // hover radius and 12 px to the right is outside it, which puts the limit strictly below 12.
    const auto p = map.positionOf (map.getDots()[1]);
    map.mouseMove (at (p + juce::Point<float> (0.0f, -11.5f), {}));
    EXPECT_EQ (map.getHover(), 1);
    map.mouseMove (at (p + juce::Point<float> (12.0f, 0.0f), {}));
    EXPECT_EQ (map.getHover(), -1) << "12 px away is too far";
    map.mouseMove (at (map.positionOf (map.getDots()[0]), {}));
    EXPECT_EQ (map.getHover(), 0);
    map.mouseExit (at (p, {}));
    EXPECT_EQ (map.getHover(), -1);

    // A rebuild with fewer dots never leaves the hover past the end.
    map.mouseMove (at (p, {}));
    ASSERT_EQ (map.getHover(), 1);
    // Clearing the only loop leaves an empty dot list, so a kept hover of 1 would index past the
    // end; rebuild has to put it back to -1.
    proc.clearSlot (0);
    map.rebuild();
    EXPECT_EQ (map.getHover(), -1);
}

TEST_F (SoundMapTest, AClickPicksAndAuditionsAnAltClickOnlyAuditions)
{
    // Uses the loops the processor already holds, so the dot count depends on them.
    map.rebuild();
    std::vector<std::pair<int, int>> picks;
    map.onPick = [&] (int loop, int slice) { picks.emplace_back (loop, slice); };
    ASSERT_LT (peakWhileStopped (proc, 4), 1.0e-6f) << "stopped and nothing auditioned: silence";

    // Picks the middle dot and maps its centre back through dotAt, because another dot may lie
    // nearer that point; the expected pick is whichever dot dotAt reports.
    const auto& dot = map.getDots()[map.getDots().size() / 2];
    const auto where = map.positionOf (dot);
    const int hit = map.dotAt (where);
    const auto target = std::make_pair (map.getDots()[(size_t) hit].loop, map.getDots()[(size_t) hit].slice);

    const auto before = proc.copyLivePattern();
    // Alt with the left button only auditions: onPick is not called, getPicked stays at (-1, -1)
    // and the live pattern stays equal to the copy taken before.
    map.mouseDown (
        at (where, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    EXPECT_TRUE (picks.empty());
    EXPECT_EQ (map.getPicked(), std::make_pair (-1, -1));
    EXPECT_EQ (proc.copyLivePattern(), before);
    EXPECT_GT (peakWhileStopped (proc, 20), 0.01f) << "the slice sounds while the transport stands";

    // The same point without alt both picks, calling onPick once with the found loop and slice,
    // and auditions.
    map.mouseDown (at (where));
    ASSERT_EQ (picks.size(), 1u);
    EXPECT_EQ (picks[0], target);
    EXPECT_EQ (map.getPicked(), target);
    EXPECT_GT (peakWhileStopped (proc, 20), 0.01f);

    // Away from every dot a click does nothing.
    map.mouseDown (at ({ 2.0f, 150.0f }));
    EXPECT_EQ (picks.size(), 1u);
}

TEST_F (SoundMapTest, TheCloseBoxClosesAndPicksNothing)
{
    int closes = 0, picks = 0;
    map.onClose = [&] { ++closes; };
    map.onPick = [&] (int, int) { ++picks; };
    map.rebuild();
    // A press 20 px in from the right edge and 15 px down lands on the close box; onClose fires
    // once and onPick never, even though dots were built.
    map.mouseDown (at ({ (float) map.getWidth() - 20.0f, 15.0f }));
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (picks, 0);
}

TEST_F (SoundMapTest, HoverLabelTranslatesOnlyTheProgramsWords)
{
    // Loads a real two-second file into slot 0 and waits for the background load, so the rebuild
    // sees its slices.
    const auto bas = writeClickLoop (dir.child ("BAS.wav"), 2.0);
    proc.loadFile (0, bas);
    ASSERT_TRUE (waitForLoads (proc));
    LanguageScope english (true);
    map.rebuild();
    map.setTitle ("KICK step 1");
    int first = -1;
    // Finds the first dot of slot 0, which belongs to the file just loaded.
    for (size_t i = 0; i < map.getDots().size() && first < 0; ++i)
        if (map.getDots()[i].loop == 0)
            first = (int) i;
    ASSERT_GE (first, 0);
    map.mouseMove (at (map.positionOf (map.getDots()[(size_t) first]), {}));
    ASSERT_GE (map.getHover(), 0);
    const auto texts = paintedTexts (map);
    bool label = false;
    for (const auto& t : texts)
        if (t.contains (" slice ") && t.endsWith ("BAS"))
            label = true;
    EXPECT_TRUE (label) << texts.joinIntoString ("|");
    for (const auto& t : texts)
        EXPECT_FALSE (looksSwedish (t)) << t;
    EXPECT_TRUE (painted (texts, "SOUND MAP"));
}

TEST_F (SoundMapTest, WithoutLoopsItSaysHowDotsAppear)
{
    for (int s = 0; s < 4; ++s)
        proc.clearSlot (s);
    map.rebuild();
    EXPECT_TRUE (map.getDots().empty());
    // No LanguageScope is set in this test, so the empty-map hint is checked in its Swedish form.
    EXPECT_TRUE (painted (paintedTexts (map), juce::String::fromUTF8 ("Ladda in loopar så dyker bitarna upp här")));
}
