/*
 * Tests the step inspector panel, which shows one step of one lane and writes the controls'
 * changes back into the live pattern. Before each test the fixture switches to Swedish, resets the
 * live pattern to a default Pattern, builds an Inspector on the processor and shows the fifth step
 * of the HAT lane. show() sets the selection and then refreshes, and the refresh is what reads the
 * pattern into the controls. Tests then check the controls, the painted texts, the live pattern,
 * the published patternVersion and the undo stack. The step(), stepOf() and lane() helpers copy
 * the live pattern into a mutable member, so a returned reference stays valid only until the next
 * helper call overwrites that copy.
 */
#include "editor/sections/StepInspector.h"

#include "Capture.h"
#include "tests/editor/sections/SectionsTestSupport.h"
#include "tests/sprak/SprakTestSupport.h"
#include "tests/support/MessagePump.h"

using namespace gk::test;

namespace
{
// Lane 2, which the header test shows is painted as "HAT"; the fixture inspects its step index 4.
constexpr int kHat = 2;

class StepInspectorTest : public SectionTest
{
protected:
    void SetUp() override
    {
        SectionTest::SetUp();
        sprak::test::swedish();
        // Every expectation assumes a default pattern at the start, for example the "ingen smet"
        // smear text and a disabled first amount slider.
        setLive ([] (gk::Pattern& p) { p = gk::Pattern(); });
        // Built after swedish() so its texts are Swedish, because an Inspector's texts follow the
        // language active when it is built.
        inspector = std::make_unique<Inspector> (*proc);
        // LayoutFollowsTheRows checks exact bounds inside this 352 by 256 area.
        inspector->setBounds (0, 0, 352, 256);
        show (kHat, 4);
    }
    void TearDown() override
    {
        // The inspector was built on *proc, so it is destroyed before the base fixture's teardown
        // runs.
        inspector.reset();
        SectionTest::TearDown();
    }

    void show (int lane, int step)
    {
        inspector->setSelection (lane, step);
        inspector->refresh();
    }
    const gk::Step& step() const { return stepOf (kHat, 4); }
    // Overwrites cached on every call, so a reference from an earlier step(), stepOf() or lane()
    // call now points at the newer copy.
    const gk::Step& stepOf (int lane, int s) const
    {
        cached = live();
        return cached.lanes[lane].steps[s];
    }
    const gk::Lane& lane() const
    {
        cached = live();
        return cached.lanes[kHat];
    }

    // Collects every string the inspector paints, as the capture records it.
    juce::StringArray paintedTexts()
    {
        juce::StringArray out;
        for (const auto& t : gkdump::captureWindow (*inspector, *inspector).texts)
            out.add (t.text);
        return out;
    }

    std::unique_ptr<Inspector> inspector;
    mutable gk::Pattern cached;
};
} // namespace

TEST_F (StepInspectorTest, TheHeaderNamesTheLaneAndStepInBothLanguages)
{
    // The header counts steps from 1, so index 4 reads "steg 5".
    EXPECT_TRUE (paintedTexts().contains (juce::String::fromUTF8 ("HAT  ·  steg 5")))
        << paintedTexts().joinIntoString (" | ");
    sprak::test::english();
    Inspector inEnglish (*proc); // the window is built in the language it shows
    inEnglish.setBounds (0, 0, 352, 256);
    inEnglish.setSelection (kHat, 4);
    inEnglish.refresh();
    juce::StringArray english;
    for (const auto& t : gkdump::captureWindow (inEnglish, inEnglish).texts)
        english.add (t.text);
    EXPECT_TRUE (english.contains (juce::String::fromUTF8 ("HAT  ·  step 5"))) << english.joinIntoString (" | ");
    for (const auto& t : english)
        EXPECT_FALSE (hasSwedishLetters (t)) << t;
    // Switches back to Swedish, the language SetUp selects.
    sprak::test::swedish();
}

TEST_F (StepInspectorTest, EveryTextIsEnglishInEnglish)
{
    sprak::test::english();
    Inspector english (*proc);
    english.setBounds (0, 0, 352, 256);
    // Lane 1, step index 0, whose header is expected below as "SNARE  ·  step 1".
    english.setSelection (1, 0);
    english.refresh();
    for (auto* box :
         { &english.conditionBox, &english.ratchetBox, &english.smearBox, &english.fxBox1, &english.fxBox2 })
        for (int i = 0; i < box->getNumItems(); ++i)
            EXPECT_FALSE (hasSwedishLetters (box->getItemText (i))) << box->getItemText (i);
    EXPECT_EQ (english.conditionBox.getItemText (0), "always");
    EXPECT_EQ (english.ratchetBox.getItemText (0), "1 hit");
    EXPECT_EQ (english.ratchetBox.getItemText (2), "3 hits");
    EXPECT_EQ (english.smearBox.getItemText (0), "no smear");
    EXPECT_EQ (english.smearBox.getItemText (3), "smear 4 steps");
    EXPECT_EQ (english.fxBox1.getItemText (0), "no lock");
    EXPECT_EQ (english.fxBox1.getItemText (3), "CRUSH");
    EXPECT_EQ (english.onButton.getButtonText(), "ON");
    EXPECT_EQ (english.reverseButton.getButtonText(), "REVERSE");
    // 0.5 is the filter's middle, which reads as "off" (Swedish "av").
    EXPECT_EQ (english.filterSlider.getTextFromValue (0.5), "off");
    for (juce::SettableTooltipClient* tip : std::initializer_list<juce::SettableTooltipClient*>{
             &english.smearBox, &english.filterSlider, &english.driveSlider, &english.echoSlider })
    {
        EXPECT_FALSE (tip->getTooltip().isEmpty());
        EXPECT_FALSE (hasSwedishLetters (tip->getTooltip())) << tip->getTooltip();
    }
    juce::StringArray painted;
    for (const auto& t : gkdump::captureWindow (english, english).texts)
    {
        EXPECT_FALSE (hasSwedishLetters (t.text)) << t.text;
        painted.add (t.text);
    }
    for (const char* label : { "CONDITION", "RATCHET · SMEAR", "VELOCITY", "PITCH", "START IN SLICE", "FX LOCK 1",
                               "TRACK: SWEEP", "DRIVE · ECHO", "SNARE  ·  step 1" })
        EXPECT_TRUE (painted.contains (juce::String::fromUTF8 (label))) << label;
    sprak::test::swedish();
}

TEST_F (StepInspectorTest, RefreshShowsTheStepAndWritesNothing)
{
    setLive (
        [] (gk::Pattern& p)
        {
            auto& l = p.lanes[kHat];
            auto& st = l.steps[4];
            st.on = true;
            st.reverse = true;
            st.velocity = 0.8473f; // between the slider's steps: a refresh must not round it into the pattern
            st.pitch = -7;
            st.offset = 0.333f;
            st.condition = gk::Condition::chance25;
            st.ratchet = 3;
            st.smear = 6;
            st.fx[0] = 4;
            st.fxAmount[0] = 0.25f;
            st.fxAmount[1] = 0.7f;
            l.sweep = 0.123f;
            l.filter = 0.3f;
            l.drive = 0.9f;
            l.echo = 0.45f;
        });
    // A full snapshot of the pattern, so any write by a refresh shows up as a difference.
    const auto before = live();
    const int version = proc->published().patternVersion.load();
    show (kHat, 4);
    // A second refresh checks that showing the same step again also leaves the pattern and its
    // version alone.
    show (kHat, 4);
    EXPECT_EQ (live(), before);
    EXPECT_EQ (proc->published().patternVersion.load(), version);

    EXPECT_TRUE (inspector->onButton.getToggleState());
    EXPECT_TRUE (inspector->reverseButton.getToggleState());
    // The pattern's chance25 is shown as item id 10.
    EXPECT_EQ (inspector->conditionBox.getSelectedId(), 10);
    EXPECT_EQ (inspector->ratchetBox.getSelectedId(), 3);
    EXPECT_EQ (inspector->smearBox.getSelectedId(), 6);
    // Sliders show the value snapped to their interval: 0.8473 shows as 0.85, offset 0.333 as 0.33
    // and sweep 0.123 as 0.12. The EXPECT_EQ above shows that the pattern kept the exact values.
    EXPECT_NEAR (inspector->velocitySlider.getValue(), 0.85, 1e-9);
    EXPECT_EQ (inspector->pitchSlider.getValue(), -7.0);
    EXPECT_NEAR (inspector->offsetSlider.getValue(), 0.33, 1e-9);
    // Effect item ids are the effect index plus 2, with id 1 meaning no lock: fx[0] = 4 shows as
    // 6, and an unset second lock shows as 1.
    EXPECT_EQ (inspector->fxBox1.getSelectedId(), 6);
    EXPECT_EQ (inspector->fxBox2.getSelectedId(), 1);
    // An amount slider is enabled only while its lock is set, but a disabled slider still shows
    // the stored amount, here 0.7.
    EXPECT_TRUE (inspector->fxAmount1.isEnabled());
    EXPECT_FALSE (inspector->fxAmount2.isEnabled());
    EXPECT_NEAR (inspector->fxAmount2.getValue(), 0.7, 1e-6);
    EXPECT_NEAR (inspector->sweepSlider.getValue(), 0.12, 1e-9);
    EXPECT_EQ (inspector->filterSlider.getTextFromValue (inspector->filterSlider.getValue()), "LP 40");
    EXPECT_NEAR (inspector->echoSlider.getValue(), 0.45, 1e-6);

    // Showing another step of another lane writes nothing either.
    show (0, 31);
    EXPECT_EQ (live(), before);
    EXPECT_EQ (proc->published().patternVersion.load(), version);
}

// The cases run one after another on the same pattern. Each takes its own snapshot, moves one
// control and checks that only the intended field changed: other lanes and the lane's other steps
// stay equal, and no undo entry appears.
TEST_F (StepInspectorTest, EachControlWritesItsOwnField)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<bool (const gk::Step&, const gk::Lane&)> holds;
    };
    // Synchronous notification makes the control's listener write the pattern before act()
    // returns, so live() right afterwards already holds the change.
    auto value = [] (juce::Slider& s, double v) { s.setValue (v, juce::sendNotificationSync); };
    auto choose = [] (juce::ComboBox& b, int id) { b.setSelectedId (id, juce::sendNotificationSync); };
    // The "velocity floor" case sets 0.0 and expects 0.1 to be stored. The lane-level cases
    // (sweep, filter, drive, echo) check the Lane, not the Step.
    const std::vector<Case> cases{
        { "condition 1:4", [&] { choose (inspector->conditionBox, 4); },
          [] (const gk::Step& s, const gk::Lane&) { return s.condition == gk::Condition::firstOfFour; } },
        { "ratchet 4", [&] { choose (inspector->ratchetBox, 4); },
          [] (const gk::Step& s, const gk::Lane&) { return s.ratchet == 4; } },
        { "smear 4", [&] { choose (inspector->smearBox, 4); },
          [] (const gk::Step& s, const gk::Lane&) { return s.smear == 4; } },
        { "velocity", [&] { value (inspector->velocitySlider, 0.42); },
          [] (const gk::Step& s, const gk::Lane&) { return std::abs (s.velocity - 0.42f) < 1e-6f; } },
        { "velocity floor", [&] { value (inspector->velocitySlider, 0.0); },
          [] (const gk::Step& s, const gk::Lane&) { return std::abs (s.velocity - 0.1f) < 1e-6f; } },
        { "pitch", [&] { value (inspector->pitchSlider, -13.0); },
          [] (const gk::Step& s, const gk::Lane&) { return s.pitch == -13; } },
        { "offset", [&] { value (inspector->offsetSlider, 0.9); },
          [] (const gk::Step& s, const gk::Lane&) { return std::abs (s.offset - 0.9f) < 1e-6f; } },
        { "amount 2", [&] { value (inspector->fxAmount2, 0.31); },
          [] (const gk::Step& s, const gk::Lane&) { return std::abs (s.fxAmount[1] - 0.31f) < 1e-6f; } },
        { "sweep", [&] { value (inspector->sweepSlider, 0.6); },
          [] (const gk::Step&, const gk::Lane& l) { return std::abs (l.sweep - 0.6f) < 1e-6f; } },
        { "filter", [&] { value (inspector->filterSlider, 0.3); },
          [] (const gk::Step&, const gk::Lane& l) { return std::abs (l.filter - 0.3f) < 1e-6f; } },
        { "drive", [&] { value (inspector->driveSlider, 0.77); },
          [] (const gk::Step&, const gk::Lane& l) { return std::abs (l.drive - 0.77f) < 1e-6f; } },
        { "echo", [&] { value (inspector->echoSlider, 0.55); },
          [] (const gk::Step&, const gk::Lane& l) { return std::abs (l.echo - 0.55f) < 1e-6f; } },
    };
    for (const auto& c : cases)
    {
        const auto before = live();
        c.act();
        const auto after = live();
        // Step-level fields are read from step index 4 and lane-level fields from the lane itself.
        EXPECT_TRUE (c.holds (after.lanes[kHat].steps[4], after.lanes[kHat])) << c.what;
        // Nothing but that lane changed, and no undo entry.
        for (int l = 0; l < gk::kNumLanes; ++l)
        {
            if (l != kHat)
            {
                EXPECT_EQ (after.lanes[l], before.lanes[l]) << c.what;
            }
        }
        for (int s = 0; s < gk::kMaxSteps; ++s)
        {
            if (s != 4)
            {
                EXPECT_EQ (after.lanes[kHat].steps[s], before.lanes[kHat].steps[s]) << c.what;
            }
        }
        EXPECT_FALSE (proc->patterns().canUndo()) << c.what;
    }

    // triggerClick delivers the click asynchronously, so pumpFor lets the message loop run before
    // the pattern is read.
    inspector->onButton.triggerClick();
    inspector->reverseButton.triggerClick();
    pumpFor (30);
    EXPECT_TRUE (step().on);
    EXPECT_TRUE (step().reverse);
}

TEST_F (StepInspectorTest, SmearShowsNoSmearAndTakesAStepCount)
{
    // This is the Swedish text that the English test expects as "no smear".
    EXPECT_EQ (inspector->smearBox.getText(), "ingen smet");
    inspector->smearBox.setSelectedId (4, juce::sendNotificationSync);
    // The selected id is stored as the smear count: id 4 gives smear 4, just as a stored smear of
    // 6 showed as id 6 in the refresh test.
    EXPECT_EQ (step().smear, 4);
    EXPECT_EQ (inspector->smearBox.getItemText (3), "smet 4 steg");
}

TEST_F (StepInspectorTest, AnEffectLockBringsItsAmountAndItsSlider)
{
    EXPECT_FALSE (inspector->fxAmount1.isEnabled());
    // Item id 2 + 4 selects effect index 4. On this step with no amount set, the lock brings in
    // amount 0.8 and enables the slider.
    inspector->fxBox1.setSelectedId (2 + 4, juce::sendNotificationSync); // GLITCH
    EXPECT_EQ (step().fx[0], 4);
    EXPECT_FLOAT_EQ (step().fxAmount[0], 0.8f);
    EXPECT_TRUE (inspector->fxAmount1.isEnabled());
    EXPECT_NEAR (inspector->fxAmount1.getValue(), 0.8, 1e-6);

    inspector->fxAmount1.setValue (0.3, juce::sendNotificationSync);
    // Because an amount of 0.3 was set beforehand, switching to effect 7 keeps 0.3 instead of
    // bringing in 0.8.
    inspector->fxBox1.setSelectedId (2 + 7, juce::sendNotificationSync); // STAMMA keeps an amount already set
    EXPECT_EQ (step().fx[0], 7);
    EXPECT_FLOAT_EQ (step().fxAmount[0], 0.3f);

    // Id 1 stores -1 in the lock but keeps the amount.
    inspector->fxBox1.setSelectedId (1, juce::sendNotificationSync); // "inget lås"
    EXPECT_EQ (step().fx[0], -1);
    EXPECT_FLOAT_EQ (step().fxAmount[0], 0.3f) << "the amount stays for the next lock";
    EXPECT_FALSE (inspector->fxAmount1.isEnabled());

    // Id 13 is effect index 11 (13 - 2), and the second lock takes the 0.8 amount in the same way
    // as the first.
    inspector->fxBox2.setSelectedId (13, juce::sendNotificationSync); // DUBB in the second lock
    EXPECT_EQ (step().fx[1], 11);
    EXPECT_FLOAT_EQ (step().fxAmount[1], 0.8f);
    EXPECT_TRUE (inspector->fxAmount2.isEnabled());
}

// Below 0.5 the filter reads as low-pass and above it as high-pass, scaled to 0 to 100 at each
// end. For example, 0.3 gives (0.5 - 0.3) / 0.5 × 100 = LP 40, and 0.75 gives HP 50. At 0.502 the
// HP value would be 0.4, which rounds to nothing, so the text is still "av".
TEST_F (StepInspectorTest, FilterTexts)
{
    struct Case
    {
        double value;
        const char* text;
    };
    for (const auto& c : { Case{ 0.5, "av" }, Case{ 0.3, "LP 40" }, Case{ 1.0, "HP 100" }, Case{ 0.0, "LP 100" },
                           Case{ 0.502, "av" }, Case{ 0.51, "HP 2" }, Case{ 0.75, "HP 50" } })
    {
        EXPECT_EQ (Inspector::filterText (c.value), c.text) << c.value;
        EXPECT_EQ (inspector->filterSlider.getTextFromValue (c.value), c.text) << c.value;
    }
    // Parsing works in the other direction: it ignores case ("hp 100"), accepts both "av" and
    // "off" as 0.5, takes a bare number as the raw value and limits "LP 400" to 0.0.
    for (const auto& c : { Case{ 0.3, "LP 40" }, Case{ 1.0, "hp 100" }, Case{ 0.5, "av" }, Case{ 0.5, "off" },
                           Case{ 0.25, "0.25" }, Case{ 0.0, "LP 400" } })
        EXPECT_NEAR (Inspector::filterValue (c.text), c.value, 1e-9) << c.text;

    // A double-click (or alt-click) sets the lane's filter back to the middle.
    EXPECT_TRUE (inspector->filterSlider.isDoubleClickReturnEnabled());
    // 0.5 is the middle that reads "av".
    EXPECT_EQ (inspector->filterSlider.getDoubleClickReturnValue(), 0.5);
}

// The on and reverse buttons sit at the right end of the 22-pixel header. Rows start every 23
// pixels from y 28, so row 5 puts its control at 28 + 115 + 1 = 144 and row 9 at 236. Half-width
// controls are 124 wide, at x 96 and x 228, with an 8-pixel gap between them.
TEST_F (StepInspectorTest, LayoutFollowsTheRows)
{
    EXPECT_EQ (inspector->reverseButton.getBounds(), juce::Rectangle<int> (256, 0, 96, 22));
    EXPECT_EQ (inspector->onButton.getBounds(), juce::Rectangle<int> (206, 0, 44, 22));
    // Rows of 20 pixels, 3 apart, from y 28; controls one pixel lower and two shorter.
    EXPECT_EQ (inspector->conditionBox.getBounds(), juce::Rectangle<int> (96, 29, 256, 18));
    EXPECT_EQ (inspector->ratchetBox.getBounds(), juce::Rectangle<int> (96, 52, 124, 18));
    EXPECT_EQ (inspector->smearBox.getBounds(), juce::Rectangle<int> (228, 52, 124, 18));
    EXPECT_EQ (inspector->velocitySlider.getBounds().getY(), 75);
    EXPECT_EQ (inspector->fxAmount1.getBounds(), juce::Rectangle<int> (228, 144, 124, 18));
    EXPECT_EQ (inspector->echoSlider.getBounds(), juce::Rectangle<int> (228, 236, 124, 18));
    EXPECT_LE (inspector->echoSlider.getBottom(), 256);
}
