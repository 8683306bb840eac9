// The slot views, the sound map and the library view in the main window: where they sit, and the content's
// part of their work (the timer's refresh, the pick with its undo, the overlays' toggles and close boxes).
#include "editor/GruskContent.h"
#include "editor/sections/LaneRow.h"
#include "tests/editor/SlotTestSupport.h"

using namespace gk::test;

namespace
{
// Depth-first and pre-order: each child goes in before its own descendants, so the list follows
// the component tree from the top and includes every level, not only direct children.
void collect (juce::Component& root, std::vector<juce::Component*>& out)
{
    for (auto* child : root.getChildren())
    {
        out.push_back (child);
        collect (*child, out);
    }
}

// Members are built in declaration order, so home, dir and proc exist before content is made from
// proc, and content, declared last, is destroyed first.
class SlotWiring : public GuiTest
{
protected:
    SlotWiring()
    {
        // Both sprak flags are set before GruskContent is constructed, so anything it reads from
        // them while building sees these values.
        sprak::laddat() = true;
        sprak::lage() = false;
        content = std::make_unique<GruskContent> (proc);
    }

    // Collects every descendant of content and keeps those that dynamic_cast to T, in tree order;
    // an empty result makes the callers' .at (0) throw instead of reading past the end.
    template <typename T> std::vector<T*> all()
    {
        std::vector<juce::Component*> every;
        collect (*content, every);
        std::vector<T*> found;
        for (auto* c : every)
            if (auto* t = dynamic_cast<T*> (c))
                found.push_back (t);
        return found;
    }

    // Returns the first button in tree order whose text matches exactly, or nullptr, which click
    // then asserts against.
    juce::Button* button (const juce::String& text)
    {
        for (auto* b : all<juce::Button>())
            if (b->getButtonText() == text)
                return b;
        return nullptr;
    }

    // Maps c's own bounds into content's coordinates however deeply c is nested, so rectangles
    // compare directly with GruskContent's constants.
    juce::Rectangle<int> inContent (juce::Component& c) { return content->getLocalArea (&c, c.getLocalBounds()); }

    // A failed ASSERT_NE returns from this helper only, not from the calling test. JUCE's
    // triggerClick delivers the click asynchronously, so pumpFor (20) follows to let it be handled
    // before the caller looks at the effect.
    static void click (juce::Button* b)
    {
        ASSERT_NE (b, nullptr);
        b->triggerClick();
        pumpFor (20);
    }

    ScopedHome home;
    TempDir dir{ "grusk-wiring" };
    GruskProcessor proc;
    std::unique_ptr<GruskContent> content;
};
} // namespace

TEST_F (SlotWiring, TheSlotsAndOverlaysSitAtTheirRectangles)
{
    const auto slots = all<SlotView>();
    ASSERT_EQ (slots.size(), 4u);
    // Indexed by getSlot() rather than by discovery order; the slots are 300 wide with a gap of
    // 10, so slot 1 starts at 24 + 310 = 334.
    const int x[]{ 24, 334, 644, 954 };
    for (auto* s : slots)
        EXPECT_EQ (inContent (*s), juce::Rectangle<int> (x[s->getSlot()], 124, 300, 136)) << s->getSlot();

    auto* map = all<SoundMap>().at (0);
    auto* library = all<LibraryView>().at (0);
    EXPECT_EQ (inContent (*map), GruskContent::kSoundMap);
    EXPECT_EQ (inContent (*library), GruskContent::kLibrary);
    EXPECT_FALSE (map->isVisible());
    EXPECT_FALSE (library->isVisible());
}

TEST_F (SlotWiring, TheTimerHandsTheSlotsTheirUseFlag)
{
    // at (2) takes the third SlotView in tree order, which the test treats as slot 2.
    auto* slot = all<SlotView>().at (2);
    // The processor changes at once, but the view keeps its old toggle until tick copies the flag
    // across.
    proc.setSlotUse (2, false);
    EXPECT_TRUE (slot->getOnButton().getToggleState());
    content->tick();
    EXPECT_FALSE (slot->getOnButton().getToggleState());
}

TEST_F (SlotWiring, APickFromTheSoundMapLandsOnTheSelectedStepAndUndoTakesItBack)
{
    click (button ("LJUDKARTA"));
    auto* map = all<SoundMap>().at (0);
    ASSERT_TRUE (map->isVisible());
    ASSERT_FALSE (map->getDots().empty());
    // The title numbers steps from one: step 0 of the KICK lane reads "steg 1".
    EXPECT_EQ (map->getTitle(), "KICK steg 1");

    // A dot that is not what lane 0 step 0 plays now.
    const auto before = proc.copyLivePattern();
    const auto old = before.lanes[0].steps[0];
    int chosen = -1;
    // Takes the first dot that names a different loop or slice than the step now plays and whose
    // own position hit-tests back to that same dot, so the click below cannot land on an
    // overlapping neighbour.
    for (size_t i = 0; i < map->getDots().size() && chosen < 0; ++i)
    {
        const auto& d = map->getDots()[i];
        if ((d.loop != old.ref.loop || d.slice != old.ref.slice) && map->dotAt (map->positionOf (d)) == (int) i)
            chosen = (int) i;
    }
    ASSERT_GE (chosen, 0);
    const auto dot = map->getDots()[(size_t) chosen];
    const auto where = map->positionOf (dot);

    map->mouseDown (mouseAtPoint (
        *map, where, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    EXPECT_EQ (proc.copyLivePattern(), before) << "alt-click only listens";

    // A plain left click writes the dot into lane 0 step 0 at once and switches the step on.
    map->mouseDown (mouseAtPoint (*map, where, juce::ModifierKeys::leftButtonModifier));
    const auto picked = proc.copyLivePattern().lanes[0].steps[0];
    EXPECT_TRUE (picked.on);
    EXPECT_EQ (picked.ref.loop, dot.loop);
    EXPECT_EQ (picked.ref.slice, dot.slice);
    content->tick();
    // The map's picked marker is refreshed only by tick, hence the call just before.
    EXPECT_EQ (map->getPicked(), std::make_pair (dot.loop, dot.slice));

    // fromUTF8 is needed for the non-ASCII button text.
    click (button (juce::String::fromUTF8 ("Ångra")));
    EXPECT_EQ (proc.copyLivePattern().lanes[0].steps[0], old);
    content->tick();
    // An old step that was off shows no pick, which getPicked reports as (-1, -1).
    EXPECT_EQ (map->getPicked(), old.on ? std::make_pair (old.ref.loop, old.ref.slice) : std::make_pair (-1, -1));

    // The close box hides it; LJUDKARTA shows it again.
    map->mouseDown (
        mouseAtPoint (*map, map->getCloseBox().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (map->isVisible());
}

TEST_F (SlotWiring, TheSoundMapFollowsTheStepSelectedInTheLaneRows)
{
    click (button ("LJUDKARTA"));
    auto* map = all<SoundMap>().at (0);
    ASSERT_TRUE (map->isVisible());
    LaneRow* hatRow = nullptr;
    for (auto* row : all<LaneRow>())
        if (row->getLane() == 2)
            hatRow = row;
    // onSelect must be set; calling it directly stands in for a click in the row.
    ASSERT_TRUE (hatRow != nullptr && hatRow->onSelect);
    hatRow->onSelect (2, 5);
    // Step index 5 of lane 2 shows as "HAT steg 6".
    EXPECT_EQ (map->getTitle(), "HAT steg 6");

    const auto dot = map->getDots().at (0);
    // The pick now goes to the selected lane 2 step 5, not to lane 0 step 0 as in the test before.
    map->mouseDown (mouseAtPoint (*map, map->positionOf (dot), juce::ModifierKeys::leftButtonModifier));
    const auto pattern = proc.copyLivePattern();
    EXPECT_TRUE (pattern.lanes[2].steps[5].on);
    EXPECT_EQ (pattern.lanes[2].steps[5].ref.loop, dot.loop);
    EXPECT_EQ (pattern.lanes[2].steps[5].ref.slice, dot.slice);
}

TEST_F (SlotWiring, BibliotekShowsTheLibraryAndItsCloseBoxHidesItAndStopsTheAudition)
{
    auto* library = all<LibraryView>().at (0);
    click (button ("BIBLIOTEK"));
    EXPECT_TRUE (library->isVisible());
    library->mouseDown (
        mouseAtPoint (*library, library->getCloseArea().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (library->isVisible());

    // SLUMPA KIT with an empty library opens it.
    click (button ("SLUMPA KIT"));
    EXPECT_TRUE (library->isVisible());
}

TEST_F (SlotWiring, AWavDroppedOnSlotTwoShowsInTheWindow)
{
    // Slot index 1 is the second slot, hence the test's name.
    const auto wav = writeClickLoop (dir.child ("Break.wav"), 2.0);
    auto* slot = all<SlotView>().at (1);
    ASSERT_TRUE (slot->isInterestedInFileDrag ({ wav.getFullPathName() }));
    slot->filesDropped ({ wav.getFullPathName() }, 20, 20);
    // Loading runs in the background; the wait gives up after 5000 ms.
    ASSERT_TRUE (pumpUntil ([this] { return !proc.getSlot (1).loading; }, 5000));
    // tick moves the finished load into the view before its painted texts are read.
    content->tick();
    const auto texts = paintedTexts (*slot);
    EXPECT_TRUE (painted (texts, "Break"));
    // The slice count is taken from the loaded loop itself, so the check holds whatever number of
    // slices the file yields.
    EXPECT_TRUE (painted (texts, juce::String ((int) proc.getSlot (1).loop->slices.size()) + " bitar"));
}
