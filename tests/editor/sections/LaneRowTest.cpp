/*
 * Tests LaneRow, one row of the step sequencer, inside a LaneBench that holds a row per lane, an
 * inspector and a popups object that records the menus and notices shown. Mouse and wheel events
 * go straight to the row's handlers, and menu choices go either through bench->popups.choose or
 * straight to chooseLength, chooseRate, chooseLane and chooseStep with numeric item IDs. Each test
 * edits the live pattern with setLive, calls refresh or refreshAll so rows re-read it, acts, then
 * compares live() and the undo depth. Step clicks, Euclid fills, rotations, lane rules and the
 * dice add undo entries; wheel and menu length and rate changes, mute, lock, gain and step-menu
 * edits add none.
 */
#include "editor/sections/LaneRow.h"

#include "Capture.h"
#include "editor/look/GkColours.h"
#include "engine/loops/Candidates.h"
#include "tests/editor/sections/SectionsTestSupport.h"
#include "tests/sprak/SprakTestSupport.h"
#include "tests/support/MessagePump.h"

using namespace gk::test;

namespace
{
constexpr int kKick = 0, kHat = 2;

class LaneRowTest : public SectionTest
{
protected:
    // Swedish is chosen before the bench is built so menu texts match the Swedish expectations,
    // and the pattern is emptied first so every test starts from default lanes.
    void SetUp() override
    {
        SectionTest::SetUp();
        sprak::test::swedish();
        setLive ([] (gk::Pattern& p) { p = gk::Pattern(); });
        bench = std::make_unique<LaneBench> (*proc);
        bench->select (kHat, 0); // nothing of the kick lane is selected
    }
    void TearDown() override
    {
        // The bench goes before the base teardown because its rows work on proc.
        bench.reset();
        SectionTest::TearDown();
    }

    LaneRow& row (int lane) { return *bench->rows[(size_t) lane]; }

    // Presses the centre of a column's cell with a left click plus any extra modifier flags.
    void click (int lane, int column, int modifierFlags = 0)
    {
        auto& r = row (lane);
        r.mouseDown (mouseAtPoint (r, r.getCellBounds (column).getCentre().toInt(), leftClick (modifierFlags)));
    }

    // Sends one wheel move at the component's centre; deltaX is sideways and deltaY up or down.
    void wheel (juce::Component& over, float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        over.mouseWheelMove (mouseAtPoint (over, over.getLocalBounds().getCentre(), {}), details);
    }

    // The first candidate slice for a lane with all four slots in use; tests expect it when the
    // lane has no on-step to copy a slice from.
    gk::Ref firstCandidate (int lane) const
    {
        return gk::candidates (proc->loopSlots().loops(), { true, true, true, true }, lane).front();
    }

    std::unique_ptr<LaneBench> bench;
};
} // namespace

TEST_F (LaneRowTest, ClicksTurnStepsOnAndOffAndToggleTheAccentEachUndoable)
{
    // Three on-steps use {1, 3} and one uses {2, 1}, so {1, 3} is the lane's most common slice.
    const gk::Ref common{ 1, 3 };
    setLive (
        [&] (gk::Pattern& p)
        {
            for (int s : { 0, 4, 8 })
            {
                p.lanes[kKick].steps[s].on = true;
                p.lanes[kKick].steps[s].ref = common;
            }
            p.lanes[kKick].steps[12].on = true;
            p.lanes[kKick].steps[12].ref = { 2, 1 };
            // An off step keeps stale contents that a fresh step must not inherit.
            auto& stale = p.lanes[kKick].steps[2];
            stale.pitch = 7;
            stale.reverse = true;
            stale.ratchet = 3;
            stale.fx[0] = 4;
            stale.smear = 5;
        });
    bench->refreshAll();

    // Holds the pattern text after each change; expectStep checks that a new text differs and
    // pushes it, so the undo loop can compare each step back.
    std::vector<juce::String> texts{ live().toString() };
    auto expectStep = [&] (bool on, float velocity)
    {
        const auto& st = live().lanes[kKick].steps[2];
        EXPECT_EQ (st.on, on);
        EXPECT_FLOAT_EQ (st.velocity, velocity);
        EXPECT_NE (live().toString(), texts.back()) << "the text form shows the change";
        texts.push_back (live().toString());
    };

    // The new step gets defaults instead of the stale values: pitch 0, not reversed, ratchet 1,
    // fx[0] -1, smear 1 and condition always.
    click (kKick, 2); // off: on, with the lane's most common slice
    {
        const auto& st = live().lanes[kKick].steps[2];
        EXPECT_EQ (st.ref, common);
        EXPECT_EQ (st.pitch, 0);
        EXPECT_FALSE (st.reverse);
        EXPECT_EQ (st.ratchet, 1);
        EXPECT_EQ (st.fx[0], -1);
        EXPECT_EQ (st.smear, 1);
        EXPECT_EQ (st.condition, gk::Condition::always);
    }
    // A fresh step plays at 0.85, and the click also selects it in the row and the inspector.
    expectStep (true, 0.85f);
    EXPECT_EQ (row (kKick).getSelectedStep(), 2);
    EXPECT_EQ (bench->inspector.getLane(), kKick);
    EXPECT_EQ (bench->inspector.getStep(), 2);

    click (kKick, 2); // the selected step: off
    expectStep (false, 0.85f);
    click (kKick, 2);
    expectStep (true, 0.85f);
    // From 0.85 the first shift-click gives 0.5; after that it alternates between 1.0 and 0.5.
    click (kKick, 2, juce::ModifierKeys::shiftModifier); // accent toggles 0.5 <-> 1.0
    expectStep (true, 0.5f);
    click (kKick, 2, juce::ModifierKeys::shiftModifier);
    expectStep (true, 1.0f);
    click (kKick, 2, juce::ModifierKeys::shiftModifier);
    expectStep (true, 0.5f);

    // A first click on another active step only selects it; alt turns one off at once.
    const auto beforeSelect = live().toString();
    const auto depth = proc->patterns().undoDepth();
    // Step 4 is on but not selected, so this click neither edits nor adds an undo entry, and no
    // text is pushed for it.
    click (kKick, 4);
    EXPECT_EQ (live().toString(), beforeSelect);
    EXPECT_EQ (proc->patterns().undoDepth(), depth) << "selecting leaves no undo entry";
    EXPECT_EQ (row (kKick).getSelectedStep(), 4);
    click (kKick, 8, juce::ModifierKeys::altModifier);
    EXPECT_FALSE (live().lanes[kKick].steps[8].on);
    texts.push_back (live().toString());

    // Ångra walks every change back.
    for (size_t i = texts.size() - 1; i > 0; --i)
    {
        ASSERT_TRUE (proc->patterns().canUndo()) << i;
        proc->undo();
        EXPECT_EQ (live().toString(), texts[i - 1]) << "undo step " << i;
    }
}

TEST_F (LaneRowTest, ANewStepTakesTheMostCommonSliceOrTheFirstCandidate)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, gk::Ref>> onSteps;
        bool expectFirstCandidate;
        gk::Ref expected;
    };
    // Each case lists hat steps to turn on with their slice; the click on step 14, empty in every
    // case, must copy the expected slice. In the tie case {2, 0} and {1, 5} both appear twice, and
    // {2, 0} appears first.
    const std::vector<Case> cases{
        { "every step plays slice 3 of loop 1",
          { { 0, { 0, 2 } }, { 6, { 0, 2 } }, { 9, { 0, 2 } } },
          false,
          { 0, 2 } },
        { "the most frequent wins", { { 0, { 1, 1 } }, { 5, { 3, 4 } }, { 9, { 3, 4 } } }, false, { 3, 4 } },
        { "the earliest of equally frequent",
          { { 1, { 2, 0 } }, { 3, { 1, 5 } }, { 5, { 1, 5 } }, { 7, { 2, 0 } } },
          false,
          { 2, 0 } },
        { "steps past the length count too", { { 20, { 3, 1 } } }, false, { 3, 1 } },
        { "an empty lane", {}, true, {} },
    };
    for (const auto& c : cases)
    {
        setLive (
            [&] (gk::Pattern& p)
            {
                p = gk::Pattern();
                for (const auto& [s, ref] : c.onSteps)
                {
                    p.lanes[kHat].steps[s].on = true;
                    p.lanes[kHat].steps[s].ref = ref;
                }
            });
        bench->refreshAll();
        click (kHat, 14);
        const auto& st = live().lanes[kHat].steps[14];
        EXPECT_TRUE (st.on) << c.what;
        EXPECT_FLOAT_EQ (st.velocity, 0.85f) << c.what;
        // With no on-step the slice comes from the first candidate for the hat lane.
        EXPECT_EQ (st.ref, c.expectFirstCandidate ? firstCandidate (kHat) : c.expected) << c.what;
    }
}

TEST_F (LaneRowTest, AClickPastTheEndExtendsTheLaneAndLeavesTheStep)
{
    setLive (
        [] (gk::Pattern& p)
        {
            p.lanes[3].length = 17; // some lane is longer than 16: every row shows 32 columns
            p.lanes[kKick].steps[20].pitch = 5;
        });
    bench->refreshAll();
    for (auto& r : bench->rows)
        EXPECT_EQ (r->getDisplaySteps(), 32);

    const auto before = live().lanes[kKick].steps[20];
    // Column 20 lies past the kick's length of 16: the click makes the length 21 (column + 1) and
    // leaves step 20 unchanged, off and still at pitch 5; one undo restores 16.
    click (kKick, 20);
    EXPECT_EQ (live().lanes[kKick].length, 21);
    EXPECT_EQ (live().lanes[kKick].steps[20], before);
    proc->undo();
    EXPECT_EQ (live().lanes[kKick].length, 16);
}

TEST_F (LaneRowTest, AShiftClickOnAStepThatNeverHadASliceGivesItOne)
{
    setLive (
        [] (gk::Pattern& p)
        {
            p.lanes[kKick].steps[0].on = true;
            p.lanes[kKick].steps[0].ref = { 1, 2 };
        });
    bench->refreshAll();
    // Step 6 has never been on; a shift-click turns it on with the lane's slice {1, 2} at accent
    // velocity 0.5.
    click (kKick, 6, juce::ModifierKeys::shiftModifier);
    const auto& st = live().lanes[kKick].steps[6];
    EXPECT_TRUE (st.on);
    EXPECT_EQ (st.ref, (gk::Ref{ 1, 2 })) << "an accent that plays nothing would be a silent lit step";
    EXPECT_FLOAT_EQ (st.velocity, 0.5f);
}

TEST_F (LaneRowTest, WithoutAnySliceAClickOnlySelects)
{
    // With every slot cleared there is no slice to give, so plain and shift clicks only select,
    // leaving the pattern equal and the undo stack empty.
    for (int s = 0; s < 4; ++s)
        proc->clearSlot (s);
    setLive ([] (gk::Pattern& p) { p = gk::Pattern(); });
    bench->refreshAll();
    const auto before = live();
    click (kKick, 3);
    click (kKick, 3, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (live(), before);
    EXPECT_FALSE (proc->patterns().canUndo());
    EXPECT_EQ (row (kKick).getSelectedStep(), 3);
    EXPECT_EQ (bench->inspector.getStep(), 3);
}

TEST_F (LaneRowTest, TheWheelChangesLengthAndRateButNeverSideways)
{
    auto& kick = row (kKick);
    // Five upward notches of 0.1 add one step each: 16 becomes 21, with no undo entry.
    for (int i = 0; i < 5; ++i)
        wheel (kick.getLengthButton(), 0.0f, 0.1f);
    EXPECT_EQ (live().lanes[kKick].length, 21);
    EXPECT_FALSE (proc->patterns().canUndo());
    bench->refreshAll();
    // The kick is now longer than 16, so every row switches to 32 columns after the refresh.
    for (auto& r : bench->rows)
        EXPECT_EQ (r->getDisplaySteps(), 32) << r->getLane();
    EXPECT_EQ (kick.getLengthButton().getButtonText(), "21");

    // Sideways scrolling (a trackpad, a tilt wheel) changes nothing anywhere on the row.
    const auto before = live();
    // Pure sideways deltas on each control and on the row itself must change nothing.
    for (auto* over : std::initializer_list<juce::Component*>{ &kick.getLengthButton(), &kick.getRateButton(),
                                                               &kick.getGainKnob(), &kick })
    {
        wheel (*over, 1.0f, 0.0f);
        wheel (*over, -1.0f, 0.0f);
    }
    EXPECT_EQ (live(), before);

    // Down and up at the ends; the rate cycles.
    setLive ([] (gk::Pattern& p) { p.lanes[kKick].length = 1; });
    wheel (kick.getLengthButton(), 0.0f, -0.1f);
    EXPECT_EQ (live().lanes[kKick].length, 1);
    setLive ([] (gk::Pattern& p) { p.lanes[kKick].length = 32; });
    wheel (kick.getLengthButton(), 0.0f, 0.1f);
    EXPECT_EQ (live().lanes[kKick].length, 32);
    // The rate wraps: down from the first rate gives takt, the last, and up from takt gives the
    // first again.
    wheel (kick.getRateButton(), 0.0f, -0.1f);
    EXPECT_EQ (live().lanes[kKick].rate, gk::Rate::takt);
    wheel (kick.getRateButton(), 0.0f, 0.1f);
    EXPECT_EQ (live().lanes[kKick].rate, gk::Rate::sixteenth);
    EXPECT_EQ (kick.getRateButton().getButtonText(), "1/16");

    // Elsewhere the wheel does nothing.
    const auto kept = live();
    wheel (kick, 0.0f, 0.1f);
    EXPECT_EQ (live(), kept);
}

TEST_F (LaneRowTest, RefreshShowsTheLaneOnItsButtons)
{
    struct Case
    {
        int length;
        gk::Rate rate;
        bool lengthLit, rateLit;
        const char* rateText;
    };
    // Each case gives a length, a rate, the expected lit states and the rate label. Mute is set to
    // the length flag and lock to the rate flag, so the toggle checks pair the length button with
    // mute and the rate button with lock.
    for (const auto& c :
         { Case{ 16, gk::Rate::sixteenth, false, false, "1/16" }, Case{ 16, gk::Rate::eighth, false, false, "1/8" },
           Case{ 16, gk::Rate::sixteenthTriplet, false, true, "1/16T" },
           Case{ 16, gk::Rate::thirtySecond, false, false, "1/32" }, Case{ 16, gk::Rate::takt, false, true, "TAKT" },
           Case{ 13, gk::Rate::sixteenth, true, false, "1/16" },
           Case{ 13, gk::Rate::thirtySecond, true, true, "1/32" } })
    {
        setLive (
            [&] (gk::Pattern& p)
            {
                p.lanes[kHat].length = c.length;
                p.lanes[kHat].rate = c.rate;
                p.lanes[kHat].mute = c.lengthLit;
                p.lanes[kHat].lock = c.rateLit;
                p.lanes[kHat].gain = 0.42f;
            });
        auto& hat = row (kHat);
        hat.refresh();
        EXPECT_EQ (hat.getLengthButton().getButtonText(), juce::String (c.length));
        EXPECT_EQ (hat.getRateButton().getButtonText(), c.rateText);
        EXPECT_EQ (hat.getLengthButton().getToggleState(), c.lengthLit) << c.length << " " << c.rateText;
        EXPECT_EQ (hat.getRateButton().getToggleState(), c.rateLit) << c.length << " " << c.rateText;
        EXPECT_EQ (hat.getMuteButton().getToggleState(), c.lengthLit);
        EXPECT_EQ (hat.getLockButton().getToggleState(), c.rateLit);
        EXPECT_NEAR (hat.getGainKnob().getValue(), 0.42, 1e-6);
    }
    EXPECT_FALSE (proc->patterns().canUndo()) << "refreshing writes nothing";
}

TEST_F (LaneRowTest, MuteLockAndGainEditTheLaneWithoutUndo)
{
    auto& hat = row (kHat);
    const int version = proc->published().patternVersion.load();
    hat.getMuteButton().triggerClick();
    hat.getLockButton().triggerClick();
    // triggerClick delivers its click asynchronously, so the message loop is pumped before reading
    // the pattern.
    pumpFor (30);
    EXPECT_TRUE (live().lanes[kHat].mute);
    EXPECT_TRUE (live().lanes[kHat].lock);
    hat.getGainKnob().setValue (1.2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (live().lanes[kHat].gain, 1.2f);
    // The version counter rises, so the edits are published even though none is undoable.
    EXPECT_GT (proc->published().patternVersion.load(), version);
    EXPECT_FALSE (proc->patterns().canUndo());

    // 3.0 is held at 1.5, the top of the knob's range.
    hat.getGainKnob().setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (live().lanes[kHat].gain, 1.5f) << "the knob's range is the lane's";
}

TEST_F (LaneRowTest, TheLaneDiceRandomisesOnlyItsLaneWithOneUndoEntry)
{
    auto& hat = row (kHat);
    const auto before = live();
    hat.getDiceButton().triggerClick();
    pumpFor (30);
    EXPECT_EQ (proc->patterns().undoDepth(), 1u);
    const auto after = live();
    // Every lane but the hat must be unchanged, and the randomisation adds one undo entry.
    for (int l = 0; l < gk::kNumLanes; ++l)
    {
        if (l != kHat)
        {
            EXPECT_EQ (after.lanes[l], before.lanes[l]) << l;
        }
    }
    EXPECT_NE (after.lanes[kHat], before.lanes[kHat]);
}

TEST_F (LaneRowTest, LengthAndRateMenus)
{
    auto& hat = row (kHat);
    // Length 20 sits in the longer-lengths submenu, so that submenu is ticked.
    setLive ([] (gk::Pattern& p) { p.lanes[kHat].length = 20; });
    hat.refresh();
    hat.getLengthButton().triggerClick();
    pumpFor (30);
    ASSERT_EQ (bench->popups.menusShown, 1);
    EXPECT_EQ (bench->popups.target, &hat.getLengthButton());

    const auto items = flatten (bench->popups.menu);
    ASSERT_NE (findText (items, juce::String::fromUTF8 ("Längre (upp till 32)")), nullptr);
    EXPECT_TRUE (findText (items, juce::String::fromUTF8 ("Längre (upp till 32)"))->ticked);
    std::vector<int> ids;
    for (const auto& e : items)
        if (!e.subMenu)
            ids.push_back (e.id);
    // Item IDs are the lengths themselves: the submenu offers 32, 28, 24, 20, 19 and 17, followed
    // by 16 down to 1.
    std::vector<int> expected{ 32, 28, 24, 20, 19, 17 };
    for (int n = 16; n >= 1; --n)
        expected.push_back (n);
    EXPECT_EQ (ids, expected);
    EXPECT_EQ (findId (items, 20)->text, "20 steg");
    EXPECT_TRUE (findId (items, 20)->ticked);
    EXPECT_FALSE (findId (items, 16)->ticked);

    bench->popups.choose (7);
    EXPECT_EQ (live().lanes[kHat].length, 7);
    EXPECT_EQ (hat.getLengthButton().getButtonText(), "7");

    hat.getRateButton().triggerClick();
    pumpFor (30);
    const auto rates = flatten (bench->popups.menu);
    // Eight rates with ID index + 1; the default rate, index 0, is ticked.
    ASSERT_EQ (rates.size(), 8u);
    for (int r = 0; r < gk::kNumRates; ++r)
    {
        EXPECT_EQ (rates[(size_t) r].id, r + 1);
        EXPECT_EQ (rates[(size_t) r].text, juce::String::fromUTF8 (gk::rateName[r]));
        EXPECT_EQ (rates[(size_t) r].ticked, r == 0);
    }
    // ID 3 is index 2, sixteenthTriplet.
    bench->popups.choose (3);
    EXPECT_EQ (live().lanes[kHat].rate, gk::Rate::sixteenthTriplet);
    EXPECT_FALSE (proc->patterns().canUndo()) << "length and rate changes are not undone";

    // Out-of-menu IDs and a dismissed menu change nothing.
    const auto kept = live();
    // Lengths accept only 1..32 and rates only 1..8, so these IDs and rate 9 leave the pattern as
    // it was.
    for (int id : { 0, 33, -1, 1000 })
    {
        hat.chooseLength (id);
        hat.chooseRate (id);
    }
    hat.chooseRate (9);
    EXPECT_EQ (live(), kept);
}

TEST_F (LaneRowTest, TheLaneMenuOffersWhatTheLaneCanDo)
{
    setLive (
        [] (gk::Pattern& p)
        {
            // Three hits within the 16 steps; step 20 lies past the length and is not counted.
            for (int s : { 0, 5, 10 })
                p.lanes[kHat].steps[s].on = true;
            p.lanes[kHat].steps[20].on = true; // past the length: not counted
        });
    bench->refreshAll();
    auto& hat = row (kHat);
    // A left click at (40, 20) is taken to fall outside the step cells; it opens the lane menu
    // with the row as its target.
    hat.mouseDown (mouseAtPoint (hat, { 40, 20 }, leftClick()));
    ASSERT_EQ (bench->popups.menusShown, 1);
    EXPECT_EQ (bench->popups.target, &hat);
    const auto items = flatten (bench->popups.menu);

    int euclidItems = 0;
    for (const auto& e : items)
        if (e.path == "Fyll jämnt med slag")
            ++euclidItems;
    // Sixteen Euclid items with ID 200 + hits; 203 is ticked because the lane has three counted
    // hits. The item for 6 hits has nothing after its separator.
    EXPECT_EQ (euclidItems, 16);
    ASSERT_NE (findId (items, 204), nullptr);
    EXPECT_EQ (findId (items, 204)->text, juce::String::fromUTF8 ("4 av 16 · fyra på golvet"));
    EXPECT_EQ (findId (items, 216)->text, "16 av 16 · alla");
    EXPECT_EQ (findId (items, 201)->text, "1 av 16 · ett slag");
    EXPECT_EQ (findId (items, 206)->text, juce::String::fromUTF8 ("6 av 16 · "));
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ (findId (items, 200 + k)->ticked, k == 3) << k;
    // Length items have ID 100 + length.
    EXPECT_TRUE (findId (items, 113)->text == "13 steg");
    EXPECT_NE (findText (items, "Logik mot kicken"), nullptr);
    EXPECT_EQ (findId (items, 400)->text, juce::String::fromUTF8 ("EGEN  –  spelar sina egna steg"));
    EXPECT_TRUE (findId (items, 400)->ticked);
    // Accent pitch IDs are 824 + semitones: 812 is -12, 824 is off and ticked by default, 836 is
    // +12.
    EXPECT_EQ (findId (items, 836)->text, "+12 halvtoner");
    EXPECT_EQ (findId (items, 824)->text, "av");
    EXPECT_TRUE (findId (items, 824)->ticked);
    EXPECT_EQ (findId (items, 812)->text, "-12 halvtoner");
    // Reset, 950, is disabled while no rule is set; the menu ends with a separator and then clear,
    // ID 1.
    EXPECT_FALSE (findId (items, 950)->enabled) << "nothing to reset";
    EXPECT_TRUE (items.back().id == 1 && items[items.size() - 2].separator);

    // The kick has no logic against itself; a lane with a rule can reset it.
    setLive ([] (gk::Pattern& p) { p.lanes[kKick].reverseOffAccent = true; });
    row (kKick).refresh();
    // The kick's menu has no logic submenu and no item 400; setting reverseOffAccent enables reset
    // and ticks 900.
    const auto kick = flatten (row (kKick).laneMenu());
    EXPECT_EQ (findText (kick, "Logik mot kicken"), nullptr);
    EXPECT_EQ (findId (kick, 400), nullptr);
    EXPECT_TRUE (findId (kick, 950)->enabled);
    EXPECT_TRUE (findId (kick, 900)->ticked);

    // The Euclid names follow the lane's length.
    setLive ([] (gk::Pattern& p) { p.lanes[kHat].length = 8; });
    hat.refresh();
    const auto eight = flatten (hat.laneMenu());
    // At length 8 item 203 gets an 8-step name and 209 is missing, since hits cannot exceed the
    // length.
    EXPECT_EQ (findId (eight, 203)->text, "3 av 8 · tresillo");
    EXPECT_EQ (findId (eight, 209), nullptr);
}

TEST_F (LaneRowTest, EuclidRotationAndClearingAreOneUndoEntryEach)
{
    auto& hat = row (kHat);
    const auto empty = live();

    // 204 gives four hits on steps 0, 4, 8 and 12, using the first candidate slice because the
    // lane was empty.
    hat.chooseLane (204);
    const auto four = live().lanes[kHat];
    for (int s = 0; s < gk::kMaxSteps; ++s)
        EXPECT_EQ (four.steps[s].on, s < 16 && s % 4 == 0) << s;
    EXPECT_EQ (four.steps[4].ref, firstCandidate (kHat));
    EXPECT_EQ (proc->patterns().undoDepth(), 1u);

    // 302 moves the hits one step later (step 1 on, step 0 off) and 301 moves them back; each adds
    // its own entry.
    hat.chooseLane (302);
    EXPECT_TRUE (live().lanes[kHat].steps[1].on);
    EXPECT_FALSE (live().lanes[kHat].steps[0].on);
    EXPECT_EQ (proc->patterns().undoDepth(), 2u) << "the rotation pushes its own entry, once";
    hat.chooseLane (301);
    EXPECT_EQ (live().lanes[kHat], four);

    // ID 1 turns every step off but keeps each step's slice.
    hat.chooseLane (1);
    for (const auto& st : live().lanes[kHat].steps)
        EXPECT_FALSE (st.on);
    EXPECT_EQ (live().lanes[kHat].steps[4].ref, four.steps[4].ref) << "clearing keeps the contents";

    // Four undos walk back clear, 301, 302 and 204 to the empty pattern.
    proc->undo();
    EXPECT_EQ (live().lanes[kHat], four) << "Ångra brings the cleared steps back";
    proc->undo();
    proc->undo();
    proc->undo();
    EXPECT_EQ (live(), empty);
}

TEST_F (LaneRowTest, GrooveRulesAndLengthsFromTheLaneMenu)
{
    auto& hat = row (kHat);
    struct Case
    {
        int id;
        std::function<bool (const gk::Lane&)> holds;
        const char* what;
    };
    // Each ID sets one rule and adds one undo entry: 113 is length 13, 829 and 817 are accent
    // pitch +5 and -7, and the second 700 turns echo fill off again.
    const std::vector<Case> cases{
        { 113, [] (const gk::Lane& l) { return l.length == 13; }, "length 13" },
        { 402, [] (const gk::Lane& l) { return l.logic == gk::Logic::orKick; }, "logic" },
        { 502, [] (const gk::Lane& l) { return l.pick == gk::Pick::randomInGroup; }, "pick" },
        { 601, [] (const gk::Lane& l) { return l.call == gk::Call::question; }, "call" },
        { 700, [] (const gk::Lane& l) { return l.echoFill; }, "echo fill on" },
        { 829, [] (const gk::Lane& l) { return l.accentPitch == 5; }, "accent pitch +5" },
        { 817, [] (const gk::Lane& l) { return l.accentPitch == -7; }, "accent pitch -7" },
        { 900, [] (const gk::Lane& l) { return l.reverseOffAccent; }, "reverse off accent" },
        { 700, [] (const gk::Lane& l) { return !l.echoFill; }, "echo fill off again" },
    };
    size_t depth = 0;
    for (const auto& c : cases)
    {
        hat.chooseLane (c.id);
        EXPECT_TRUE (c.holds (live().lanes[kHat])) << c.what;
        EXPECT_EQ (proc->patterns().undoDepth(), ++depth) << c.what;
    }

    setLive (
        [] (gk::Pattern& p)
        {
            auto& l = p.lanes[kHat];
            l.sweep = 0.4f;
            l.filter = 0.2f;
            l.drive = 0.3f;
            l.echo = 0.6f;
            l.gain = 0.7f;
            l.mute = true;
        });
    // Reset puts every rule back and returns filter to 0.5, sweep and echo to 0, while gain, mute
    // and the length 13 stay.
    hat.chooseLane (950);
    const auto l = live().lanes[kHat];
    EXPECT_EQ (l.logic, gk::Logic::own);
    EXPECT_EQ (l.pick, gk::Pick::stepSlice);
    EXPECT_EQ (l.call, gk::Call::always);
    EXPECT_EQ (l.accentPitch, 0);
    EXPECT_FALSE (l.reverseOffAccent);
    EXPECT_FLOAT_EQ (l.filter, 0.5f);
    EXPECT_FLOAT_EQ (l.sweep, 0.0f);
    EXPECT_FLOAT_EQ (l.echo, 0.0f);
    EXPECT_FLOAT_EQ (l.gain, 0.7f);
    EXPECT_TRUE (l.mute);
    EXPECT_EQ (l.length, 13);

    // The kick takes no logic; unknown IDs do nothing.
    const auto kept = live();
    // 403 on the kick is ignored, and each listed ID lies outside a used range, such as 233 past
    // 216 or 303 past 302, so nothing changes.
    row (kKick).chooseLane (403);
    for (int id : { 0, 2, 99, 233, 303, 406, 503, 603, 701, 901, 951, 5000 })
        hat.chooseLane (id);
    EXPECT_EQ (live(), kept);
}

TEST_F (LaneRowTest, EuclidFromTheLoopFitsTheSlicesOrSaysWhyNot)
{
    // Every Euclidean rhythm of 16 steps is found again from its own mask.
    for (int k = 1; k <= 16; ++k)
        for (int r = 0; r < 16; ++r)
        {
            // Builds the mask of k hits rotated by r: bit p is set when (k × (p + r)) mod 16 < k,
            // so k = 4, r = 0 gives bits 0, 4, 8 and 12, which is 0x1111.
            int mask = 0;
            for (int p = 0; p < 16; ++p)
                if ((k * (p + r)) % 16 < k)
                    mask |= 1 << p;
            // Only hits must match k; the rotation may differ from r when rotations give the same
            // mask, such as r 0 and 4 at k = 4.
            const auto fit = LaneRow::fitEuclid (mask);
            int fitted = 0;
            for (int p = 0; p < 16; ++p)
                if ((fit.hits * (p + fit.rotation)) % 16 < fit.hits)
                    fitted |= 1 << p;
            EXPECT_EQ (fitted, mask) << k << " " << r;
            EXPECT_EQ (fit.hits, k);
        }
    EXPECT_EQ (LaneRow::fitEuclid (0x1111).hits, 4);
    EXPECT_EQ (LaneRow::fitEuclid (0x1111).rotation, 0);

    auto& kick = row (kKick);
    setLive ([] (gk::Pattern& p) { p.lanes[kKick].length = 11; });
    // 300 fits a Euclid pattern to the loops' kick slices: length 11 becomes 16, at least one step
    // is on, one entry is added and no notice is shown.
    kick.chooseLane (300);
    EXPECT_EQ (live().lanes[kKick].length, 16);
    const auto fitted = live();
    EXPECT_GT (std::count_if (std::begin (fitted.lanes[kKick].steps), std::end (fitted.lanes[kKick].steps),
                              [] (const gk::Step& s) { return s.on; }),
               0);
    EXPECT_EQ (proc->patterns().undoDepth(), 1u);
    EXPECT_TRUE (bench->popups.notices.isEmpty());

    // No loop takes part: a notice, and the lane stays.
    for (int s = 0; s < 4; ++s)
        proc->setSlotUse (s, false);
    const auto kept = live();
    kick.chooseLane (300);
    EXPECT_EQ (live(), kept);
    EXPECT_EQ (proc->patterns().undoDepth(), 1u);
    ASSERT_EQ (bench->popups.notices.size(), 1);
    EXPECT_EQ (bench->popups.notices[0],
               juce::String::fromUTF8 ("GRUSK: Ingen av looparna har några bitar i KICK. Ladda en loop som har det, "
                                       "eller välj antal slag själv."));
}

TEST_F (LaneRowTest, TheStepMenuEditsOneStep)
{
    setLive (
        [] (gk::Pattern& p)
        {
            auto& st = p.lanes[kHat].steps[3];
            st.on = true;
            st.ref = { 0, 1 };
            st.velocity = 1.0f;
        });
    bench->refreshAll();
    auto& hat = row (kHat);
    // A right-button press on cell 3 opens the step menu for that step.
    hat.mouseDown (mouseAtPoint (hat, hat.getCellBounds (3).getCentre().toInt(),
                                 juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_EQ (bench->popups.menusShown, 1);
    const auto items = flatten (bench->popups.menu);
    // Step items: 1 turns the step off, 3 toggles the accent (ticked at velocity 1.0), and 100 +
    // pitch sets the pitch, with 100 ticked at pitch 0.
    EXPECT_EQ (findId (items, 1)->text, "Av");
    EXPECT_TRUE (findId (items, 3)->ticked);
    EXPECT_EQ (findId (items, 112)->text, "+12 halvtoner");
    EXPECT_EQ (findId (items, 100)->text, "0 (original)");
    EXPECT_TRUE (findId (items, 100)->ticked);
    EXPECT_EQ (findId (items, 98)->text, "-2 halvtoner");

    // "Byt bit": a submenu per loaded loop with this group's slices, the others one level down.
    const auto loops = proc->loopSlots().loops();
    int sliceItems = 0;
    for (int s = 0; s < 4; ++s)
    {
        ASSERT_NE (loops[(size_t) s], nullptr);
        const auto& byHat = loops[(size_t) s]->byGroup[kHat];
        const auto title = "Byt bit > Loop " + juce::String (s + 1) + juce::String::fromUTF8 ("  ·  ") +
                           sprak::tr (loops[(size_t) s]->name);
        for (int slice : byHat)
        {
            // Slice items have ID (slot + 1) × 1000 + slice under a submenu per loop; only the
            // step's own {0, 1} is ticked.
            const auto* e = findId (items, (s + 1) * 1000 + slice);
            ASSERT_NE (e, nullptr);
            EXPECT_EQ (e->path, title);
            EXPECT_EQ (e->text, "Bit " + juce::String (slice + 1));
            EXPECT_EQ (e->ticked, s == 0 && slice == 1);
            ++sliceItems;
        }
    }
    EXPECT_GT (sliceItems, 0);
    bool others = false;
    for (const auto& e : items)
        others = others || e.path.contains (juce::String::fromUTF8 ("Från andra grupper > KICK"));
    EXPECT_TRUE (others);

    // 105 sets pitch +5; 3 takes velocity from 1.0 to 0.6 and back to 1.0; 2 reverses; 3002 picks
    // slot 2, slice 2; 1 turns the step off. None of these can be undone.
    bench->popups.choose (105);
    EXPECT_EQ (live().lanes[kHat].steps[3].pitch, 5);
    bench->popups.choose (3);
    EXPECT_FLOAT_EQ (live().lanes[kHat].steps[3].velocity, 0.6f);
    bench->popups.choose (3);
    EXPECT_FLOAT_EQ (live().lanes[kHat].steps[3].velocity, 1.0f);
    bench->popups.choose (2);
    EXPECT_TRUE (live().lanes[kHat].steps[3].reverse);
    bench->popups.choose (3002);
    EXPECT_EQ (live().lanes[kHat].steps[3].ref, (gk::Ref{ 2, 2 }));
    bench->popups.choose (1);
    EXPECT_FALSE (live().lanes[kHat].steps[3].on);
    EXPECT_FALSE (proc->patterns().canUndo()) << "step menu edits are not undone";

    // A step without a slice that a menu turns on gets slice 0; unknown IDs do nothing.
    hat.chooseStep (9, 88);
    EXPECT_TRUE (live().lanes[kHat].steps[9].on);
    EXPECT_EQ (live().lanes[kHat].steps[9].pitch, -12);
    EXPECT_EQ (live().lanes[kHat].steps[9].ref.slice, 0);
    const auto kept = live();
    // These IDs match no item, and steps -1 and 32 are out of range, so the pattern stays equal.
    for (int id : { 0, 4, 79, 113, 999, 5000 })
        hat.chooseStep (9, id);
    hat.chooseStep (-1, 1);
    hat.chooseStep (32, 1);
    EXPECT_EQ (live(), kept);
}

TEST_F (LaneRowTest, EveryMenuTextIsEnglishInEnglish)
{
    // English is set for the menus, and Swedish is set again at the end so later tests start in
    // it.
    sprak::test::english();
    setLive (
        [] (gk::Pattern& p)
        {
            // Echo of kick and echo fill in every lane, plus step 2 on, bring the texts that
            // depend on them into the menus.
            for (auto& l : p.lanes)
            {
                l.logic = gk::Logic::echoOfKick;
                l.echoFill = true;
                l.steps[2].on = true;
            }
        });
    bench->refreshAll();

    for (auto& r : bench->rows)
        for (int length : { 16, 8, 12, 9, 7, 5, 4, 32 })
        {
            setLive ([&] (gk::Pattern& p) { p.lanes[r->getLane()].length = length; });
            r->refresh();
            for (const auto& menu : { r->lengthMenu(), r->rateMenu(), r->laneMenu(), r->stepMenu (2) })
                for (const auto& e : flatten (menu))
                {
                    EXPECT_FALSE (hasSwedishLetters (e.text)) << e.path << " > " << e.text;
                    EXPECT_FALSE (hasSwedishLetters (e.path)) << e.path;
                }
        }

    auto& hat = row (kHat);
    setLive ([] (gk::Pattern& p) { p.lanes[kHat].length = 16; });
    hat.refresh();
    const auto lane = flatten (hat.laneMenu());
    EXPECT_EQ (findId (lane, 204)->text, "4 of 16 · four on the floor");
    EXPECT_EQ (findId (lane, 216)->text, "16 of 16 · all");
    EXPECT_EQ (findId (lane, 201)->text, "1 of 16 · one hit");
    EXPECT_EQ (findId (lane, 116)->text, "16 steps");
    EXPECT_EQ (findId (lane, 1)->text, "Clear the track");
    EXPECT_EQ (findId (lane, 824)->text, "off");
    EXPECT_EQ (findId (lane, 829)->text, "+5 semitones");
    EXPECT_EQ (findId (lane, 405)->text, "ECHO OF KICK  –  one step after every kick");
    const auto length = flatten (hat.lengthMenu());
    EXPECT_NE (findText (length, "Longer (up to 32)"), nullptr);
    EXPECT_EQ (findId (length, 17)->text, "17 steps");
    const auto rate = flatten (hat.rateMenu());
    EXPECT_EQ (findId (rate, 8)->text, "BAR");
    EXPECT_EQ (findId (rate, 6)->text, "5-tuplet");
    const auto step = flatten (hat.stepMenu (2));
    EXPECT_EQ (findId (step, 1)->text, "Off");
    EXPECT_EQ (findId (step, 2)->text, "Reverse");
    EXPECT_EQ (findId (step, 107)->text, "+7 semitones");
    bool changeSlice = false;
    for (const auto& e : step)
        changeSlice = changeSlice || e.path.startsWith ("Change slice > Loop 1");
    EXPECT_TRUE (changeSlice);

    // With every slot out of use the notice for row 1 names SNARE in English.
    for (int s = 0; s < 4; ++s)
        proc->setSlotUse (s, false);
    row (1).chooseLane (300);
    ASSERT_EQ (bench->popups.notices.size(), 1);
    EXPECT_EQ (bench->popups.notices[0], "GRUSK: None of the loops has any slices in SNARE. Load a loop that has "
                                         "it, or choose the number of hits yourself.");
    sprak::test::swedish();
}

TEST_F (LaneRowTest, PaintedTextsAreEnglishInEnglish)
{
    sprak::test::english();
    setLive (
        [] (gk::Pattern& p)
        {
            // Steps 0, 3, 6, 9, 12 and 15 get cycling conditions and pitches from -7 to 8, so
            // cells show many labels.
            for (auto& l : p.lanes)
                for (int s = 0; s < 16; s += 3)
                {
                    l.steps[s].on = true;
                    l.steps[s].ref = { 1, 2 };
                    l.steps[s].condition = static_cast<gk::Condition> (s % gk::kNumConditions);
                    l.steps[s].pitch = s - 7;
                }
            p.lanes[4].steps[4].on = true;
            p.lanes[4].steps[4].condition = gk::Condition::notFill;
            p.lanes[1].pick = gk::Pick::nextInGroup;
            p.lanes[1].call = gk::Call::answer;
            p.lanes[1].echoFill = true;
            p.lanes[2].logic = gk::Logic::andKick;
            p.lanes[3].rate = gk::Rate::quintuplet;
            p.lanes[4].rate = gk::Rate::takt;
        });
    LaneBench english (*proc); // the window is built in the language it shows
    // Collects every text the window paints with its box; none may carry Swedish letters or be cut
    // short with "...".
    const auto capture = gkdump::captureWindow (english.root, english.root);
    juce::StringArray seen;
    for (const auto& t : capture.texts)
    {
        EXPECT_FALSE (hasSwedishLetters (t.text)) << t.text;
        EXPECT_FALSE (t.text.contains ("...")) << t.text << " is cut short";
        seen.add (t.text);
    }
    for (const char* expected : { "SNARE", "TEXTURE", "PTR · ANSWER · GAP", "AND", "not fill", "first", "LOCK",
                                  "5-tuplet", "BAR", "ON", "no lock" })
        EXPECT_TRUE (seen.contains (juce::String::fromUTF8 (expected)))
            << expected << " in " << seen.joinIntoString (" | ");
    sprak::test::swedish();
}

TEST_F (LaneRowTest, ThePlayheadShowsOnlyWhilePlayingAndTheFlashDecays)
{
    auto& kick = row (kKick);
    // Runs the audio while playing so the kick lane publishes a current step.
    runAudio (40, true);
    const int step = proc->published().lanes[kKick].currentStep.load();
    ASSERT_GE (step, 0);
    // The first tick takes the playhead and sets the flash to 1.0; the next tick lowers it to 0.8.
    kick.tick();
    EXPECT_EQ (kick.getPlayhead(), step);
    EXPECT_FLOAT_EQ (kick.getFlash(), 1.0f);
    kick.tick();
    EXPECT_FLOAT_EQ (kick.getFlash(), 0.8f);

    // The outline in text colour sits on the playhead's column only.
    auto outlined = [&] (int column)
    {
        const auto image = render (kick);
        const auto cell = kick.getCellBounds (column).toNearestInt();
        return countPixels (image, { cell.getX(), cell.getY(), cell.getWidth(), 2 },
                            [] (juce::Colour c) { return c.getBrightness() > 0.7f && c.getSaturation() < 0.2f; });
    };
    // A column five steps away, wrapped within 16, must show no outline.
    const int other = (step + 5) % 16;
    EXPECT_GT (outlined (step), 3);
    EXPECT_EQ (outlined (other), 0);

    // After the transport stops, one tick clears the playhead to -1 and the outline disappears.
    runAudio (2, false);
    kick.tick();
    EXPECT_EQ (kick.getPlayhead(), -1);
    EXPECT_EQ (outlined (step), 0);
}

TEST_F (LaneRowTest, CellsShowTheStep)
{
    setLive (
        [] (gk::Pattern& p)
        {
            auto& l = p.lanes[kHat];
            // Velocity 1.0 against 0.1: the full step's red channel stays within 8 of the group
            // colour, the faint one farther away.
            l.steps[0].on = true;
            l.steps[0].velocity = 1.0f;
            l.steps[1].on = true;
            l.steps[1].velocity = 0.1f;
            l.length = 12;
        });
    bench->refreshAll();
    auto& hat = row (kHat);
    hat.setSelectedStep (5);
    const auto image = render (hat);
    // Samples each cell's centre column at y 10.
    auto at = [&] (int column) { return image.getPixelAt ((int) hat.getCellBounds (column).getCentreX(), 10); };
    const auto hatColour = GkColours::group (kHat);
    EXPECT_LT (std::abs (at (0).getRed() - hatColour.getRed()), 8) << "a full-velocity step is nearly opaque";
    EXPECT_GT (std::abs (at (1).getRed() - hatColour.getRed()), 8);
    // Empty column 2 is raised, column 4 is raised brighter by 0.07, and column 13, past the
    // length of 12, shows the panel colour.
    EXPECT_EQ (at (2), GkColours::raised);
    EXPECT_EQ (at (4), GkColours::raised.brighter (0.07f)) << "every fourth column is lighter";
    EXPECT_EQ (at (13), GkColours::panel) << "past the length only an outline";
    const auto cell5 = hat.getCellBounds (5).toNearestInt();
    // The selected step 5 has at least ten sodium pixels within 2 px around its cell.
    EXPECT_GT (countPixels (image, cell5.expanded (2), [] (juce::Colour c) { return c == GkColours::sodium; }), 10)
        << "the selected step is outlined";
}

TEST_F (LaneRowTest, CellTextsStayInsideTheirCellsAtThirtyTwoColumns)
{
    setLive (
        [] (gk::Pattern& p)
        {
            // Lane 3's length of 17 forces 32 columns; hat steps 2, 3 and 9 each show a slice, a
            // pitch of -12 and a 50 % condition.
            p.lanes[3].length = 17;
            for (int s : { 2, 3, 9 })
            {
                auto& st = p.lanes[kHat].steps[s];
                st.on = true;
                st.ref = { 3, 20 };
                st.pitch = -12;
                st.condition = gk::Condition::chance50;
            }
        });
    bench->refreshAll();
    auto& hat = row (kHat);
    ASSERT_EQ (hat.getDisplaySteps(), 32);
    int inCells = 0;
    for (const auto& t : gkdump::captureWindow (hat, hat).texts)
    {
        // Skips texts outside the grid, such as button labels.
        if (!hat.getGridArea().toFloat().contains (t.box.getCentre()))
            continue;
        // The column comes from the text's centre: (centre x - grid x) × 32 / grid width.
        const int column = (int) ((t.box.getCentreX() - (float) hat.getGridArea().getX()) * 32.0f /
                                  (float) hat.getGridArea().getWidth());
        const auto cell = hat.getCellBounds (column);
        // Each text box may pass its cell by at most 1 px on any side.
        EXPECT_GE (t.box.getX(), cell.getX() - 1.0f) << t.text;
        EXPECT_LE (t.box.getRight(), cell.getRight() + 1.0f) << t.text;
        EXPECT_GE (t.box.getY(), cell.getY() - 1.0f) << t.text;
        EXPECT_LE (t.box.getBottom(), cell.getBottom() + 1.0f) << t.text;
        ++inCells;
    }
    EXPECT_EQ (inCells, 9) << "slice, pitch and condition in each of three cells";
}
