// The lane rows, the inspector, the ring and the weave inside the window: lane selection, the
// timer's refreshes and ticks.
#include "editor/GruskContent.h"
#include "editor/sections/LaneRow.h"
#include "editor/sections/RingView.h"
#include "editor/sections/StepInspector.h"
#include "editor/sections/WeaveView.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"
#include "tests/editor/sections/SectionsTestSupport.h"

using namespace gk::test;

namespace
{
// Collects every descendant of type T, depth first with a parent before its children. The root
// itself is never included.
template <typename T> std::vector<T*> allOf (juce::Component& root)
{
    std::vector<T*> out;
    // Held in a std::function so the lambda can call itself for each child.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* t = dynamic_cast<T*> (child))
                out.push_back (t);
            walk (*child);
        }
    };
    walk (root);
    return out;
}

class ContentLanes : public SectionTest
{
protected:
    void SetUp() override
    {
        SectionTest::SetUp();
        // The language flags are set before GruskContent is built, so every test starts from the
        // same Swedish window.
        sprak::laddat() = true;
        sprak::lage() = false;
        content = std::make_unique<GruskContent> (*proc);
        rows = allOf<LaneRow> (*content);
        auto inspectors = allOf<Inspector> (*content);
        auto rings = allOf<RingView> (*content);
        // ASSERT inside SetUp stops the test before the pointers below could be taken from an
        // empty vector.
        ASSERT_EQ (inspectors.size(), 1u);
        ASSERT_EQ (rings.size(), 1u);
        inspector = inspectors.front();
        ring = rings.front();
    }
    void TearDown() override
    {
        content.reset();
        SectionTest::TearDown();
    }

    // Bounds of `c` in the content's coordinates, the frame the layout rectangles are given in.
    juce::Rectangle<int> inContent (juce::Component& c) { return content->getLocalArea (&c, c.getLocalBounds()); }

    std::unique_ptr<GruskContent> content;
    std::vector<LaneRow*> rows;
    Inspector* inspector = nullptr;
    RingView* ring = nullptr;
};
} // namespace

TEST_F (ContentLanes, ThePartsSitAtTheirRectangles)
{
    ASSERT_EQ (rows.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rows[(size_t) i]->getLane(), i);
        // Rows stack 43 pixels apart from y 316, so lane 2 sits at y 402 and lane 5 at y 531.
        EXPECT_EQ (inContent (*rows[(size_t) i]), juce::Rectangle<int> (26, 316 + 43 * i, 836, 43));
    }
    EXPECT_EQ (inContent (*inspector), juce::Rectangle<int> (902, 316, 352, 256));
    EXPECT_EQ (inContent (*ring), juce::Rectangle<int> (1132, 602, 116, 116));
    const auto weaves = allOf<WeaveView> (*content);
    ASSERT_EQ (weaves.size(), 1u);
    EXPECT_EQ (inContent (*weaves.front()), juce::Rectangle<int> (734, 776, 212, 130));
}

TEST_F (ContentLanes, SelectingAStepShowsItInTheInspectorOnly)
{
    // A fresh window shows KICK step 1.
    EXPECT_EQ (rows[0]->getSelectedStep(), 0);
    EXPECT_EQ (inspector->getLane(), 0);
    EXPECT_EQ (inspector->getStep(), 0);

    auto& hat = *rows[2];
    // Clicks the centre of cell 4 in lane 2's row.
    hat.mouseDown (mouseAtPoint (hat, hat.getCellBounds (4).getCentre().toInt(), leftClick()));
    EXPECT_EQ (inspector->getLane(), 2);
    EXPECT_EQ (inspector->getStep(), 4);
    // Only the clicked row keeps a selection; every other row reports -1.
    for (auto* row : rows)
        EXPECT_EQ (row->getSelectedStep(), row == &hat ? 4 : -1) << row->getLane();

    // The condition box edits that step; the next tick refreshes what shows the pattern.
    inspector->conditionBox.setSelectedId (4, juce::sendNotificationSync);
    // Condition id 4 selects firstOfFour, and the edit lands in the live pattern at once.
    EXPECT_EQ (live().lanes[2].steps[4].condition, gk::Condition::firstOfFour);
    // Rows and ring only take the new pattern on a tick.
    content->tick();
    for (auto* row : rows)
        EXPECT_EQ (row->getSnapshot(), live());
    EXPECT_EQ (ring->getPattern(), live());
}

TEST_F (ContentLanes, AnEditElsewhereReachesRowsInspectorAndRing)
{
    // A first tick settles the window, so the later tick is the one that must carry the edits.
    content->tick();
    // Both edits come from outside the window: a Euclid fill on lane 2 and a direct velocity
    // change.
    proc->applyEuclid (2, 5, 0, 0);
    setLive ([] (gk::Pattern& p) { p.lanes[0].steps[0].velocity = 0.42f; });
    content->tick();
    for (auto* row : rows)
        EXPECT_EQ (row->getSnapshot(), live());
    EXPECT_EQ (ring->getPattern(), live());
    EXPECT_NEAR (inspector->velocitySlider.getValue(), 0.42, 1e-6);
}

TEST_F (ContentLanes, TheTimerMovesPlayheadsWhilePlaying)
{
    // Thirty blocks with the transport playing move each lane's published step, and the tick
    // copies it into rows and ring.
    runAudio (30, true);
    content->tick();
    for (auto* row : rows)
        EXPECT_EQ (row->getPlayhead(), proc->published().lanes[(size_t) row->getLane()].currentStep.load());
    for (int l = 0; l < 6; ++l)
        EXPECT_EQ (ring->playheadOf (l), proc->published().lanes[(size_t) l].currentStep.load());

    // After blocks with the transport stopped, every row and the ring show no playhead (-1).
    runAudio (2, false);
    content->tick();
    for (auto* row : rows)
        EXPECT_EQ (row->getPlayhead(), -1);
    for (int l = 0; l < 6; ++l)
        EXPECT_EQ (ring->playheadOf (l), -1);
}
