// The main window driven the way a producer meets it: controls found by what they show, clicked,
// typed into, and the processor asked what happened.
#include "editor/GruskContent.h"
#include "editor/sections/StepInspector.h"
#include "editor/widgets/Knob.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
// Everything below `root`, depth first.
void collect (juce::Component& root, std::vector<juce::Component*>& out)
{
    // Depth first, with each parent pushed before its children; the root is not included.
    for (auto* child : root.getChildren())
    {
        out.push_back (child);
        collect (*child, out);
    }
}

// What a component shows a user: a button's text, a knob's label, else its name.
juce::String shownAs (juce::Component& c)
{
    // Knob is checked first, so a knob is found by its label. A button with empty text falls back
    // to its name.
    if (auto* knob = dynamic_cast<Knob*> (&c))
        return knob->getLabel();
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText().isNotEmpty() ? button->getButtonText() : button->getName();
    return c.getName();
}

struct Content : ::testing::Test
{
    ScopedHome home;
    GruskProcessor proc;
    std::unique_ptr<GruskContent> content;

    void SetUp() override
    {
        sprak::laddat() = true;
        sprak::lage() = false; // Swedish
        content = std::make_unique<GruskContent> (proc);
    }

    void TearDown() override
    {
        content.reset();
        // Puts the language back to Swedish so the next test starts the same way.
        sprak::lage() = false;
    }

    std::vector<juce::Component*> all()
    {
        std::vector<juce::Component*> out;
        collect (*content, out);
        return out;
    }

    // Returns the first match in depth-first order, or nullptr when none matches. T narrows the
    // search to one kind of component.
    template <typename T = juce::Component> T* find (const juce::String& shown)
    {
        for (auto* c : all())
            if (auto* t = dynamic_cast<T*> (c); t != nullptr && shownAs (*c) == shown)
                return t;
        return nullptr;
    }

    juce::Rectangle<int> boundsInContent (juce::Component& c) { return content->getLocalArea (&c, c.getLocalBounds()); }

    // A click as the message loop delivers it.
    static void click (juce::Button* b)
    {
        // The click is delivered through the message loop, so pumping lets it arrive before the
        // test looks at the processor.
        b->triggerClick();
        pumpFor (20);
    }

    void ticks (int n)
    {
        // Calls the window's tick directly, one tick per loop, instead of waiting for its timer.
        for (int i = 0; i < n; ++i)
            content->tick();
    }
};

// Literals such as "Ångra" hold å, ä and ö, so they must be read as UTF-8.
juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}
} // namespace

TEST_F (Content, EveryElementOfTheLayoutTableHasItsRectangle)
{
    struct Entry
    {
        const char* shown;
        juce::Rectangle<int> rect;
    } table[]{
        { "BYGG BEAT", { 188, 26, 150, 38 } },
        { "KORS", { 344, 28, 82, 34 } },
        { "Ångra", { 434, 28, 64, 34 } },
        { "FILL", { 506, 28, 64, 34 } },
        { "GALENSKAP", { 696, 14, 60, 64 } },
        { "TÄTHET", { 756, 14, 60, 64 } },
        { "SVÄNG", { 816, 14, 60, 64 } },
        { "KÄNSLIGHET", { 876, 14, 60, 64 } },
        { "LIM", { 936, 14, 60, 64 } },
        { "BAND", { 996, 14, 60, 64 } },
        { "UT", { 1056, 14, 60, 64 } },
        { "SPELA", { 1148, 28, 104, 34 } },
        { "BIBLIOTEK", { 104, 96, 96, 22 } },
        { "SLUMPA KIT", { 208, 96, 124, 22 } },
        { "DELA FÖRST", { 340, 96, 100, 22 } },
        { "HÄMTA TROMB", { 448, 96, 116, 22 } },
        { "A", { 102, 287, 26, 22 } },
        { "H", { 298, 287, 26, 22 } },
        { "KEDJA", { 336, 287, 58, 22 } },
        { "LJUDKARTA", { 1160, 287, 96, 22 } },
        { "GROOVE", { 500, 599, 92, 22 } },
        { "RULLEN", { 39, 626, 66, 70 } },
        { "DNA", { 831, 626, 66, 70 } },
        { "SEED 1", { 932, 626, 180, 30 } },
        { "RUNDGÅNG", { 932, 662, 180, 30 } },
        { "DICE // POCKET", { 112, 743, 150, 22 } },
        { "LÅS GROOVET", { 270, 743, 116, 22 } },
        { "VIRVEL", { 30, 790, 54, 116 } },
        { "TRÖGHET", { 336, 790, 60, 116 } },
        { "SVANS", { 656, 790, 60, 116 } },
        { "FILTER", { 964, 790, 54, 116 } },
        { "TEJP", { 1196, 790, 54, 116 } },
        { "KNASIGT", { 112, 931, 100, 22 } },
        { "BUSS", { 220, 931, 84, 22 } },
        { "GATE", { 56, 962, 70, 81 } },
        { "TONHÖJD", { 691, 962, 70, 81 } },
        { "FRYS", { 56, 1065, 70, 81 } },
        { "DUBB", { 691, 1065, 70, 81 } },
        { "KAOS", { 809, 1002, 90, 110 } },
        { "SPARA A", { 922, 982, 161, 30 } },
        { "SPARA B", { 1091, 982, 161, 30 } },
        { "STAMMA", { 922, 1052, 78, 41 } },
        { "DUBB", { 691, 1065, 70, 81 } },
        { "MÖRKER", { 1090, 1099, 78, 41 } },
    };
    // Some names appear twice (a DUBB knob and a DUBB button, two FILTER knobs): one of them must sit there.
    for (const auto& e : table)
    {
        // `places` gathers every position of components with this name, for the failure message.
        juce::StringArray places;
        bool found = false;
        for (auto* c : all())
            if (shownAs (*c) == u8 (e.shown))
            {
                // A name passes if any component showing it sits at the rectangle.
                found = found || boundsInContent (*c) == e.rect;
                places.add (boundsInContent (*c).toString());
            }
        EXPECT_TRUE (found) << e.shown << " is at " << places.joinIntoString (" / ");
    }

    // Controls found by their kind.
    int comboBoxes = 0;
    // Combo boxes inside the inspector are left out; exactly three others must exist, each at one
    // of the three rectangles.
    for (auto* c : all())
        if (auto* box = dynamic_cast<juce::ComboBox*> (c);
            box != nullptr && c->findParentComponentOfClass<Inspector>() == nullptr)
        {
            const auto r = boundsInContent (*c);
            ++comboBoxes;
            EXPECT_TRUE (r == juce::Rectangle<int> (522, 287, 80, 22) ||
                         r == juce::Rectangle<int> (104, 599, 230, 22) || r == juce::Rectangle<int> (342, 599, 150, 22))
                << box->getText() << " at " << r.toString();
        }
    EXPECT_EQ (comboBoxes, 3);
}

TEST_F (Content, TypingIntoTheChainBoxSetsTheChain)
{
    juce::TextEditor* chain = nullptr;
    // The chain editor is told apart from other text editors only by its rectangle.
    for (auto* c : all())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
            if (boundsInContent (*editor) == juce::Rectangle<int> (398, 287, 120, 22)) // not the library's search
                chain = editor;
    ASSERT_NE (chain, nullptr);
    // Expected: "ab x hc" becomes "ABHC", with letters uppercased and the space and x dropped.
    chain->insertTextAtCaret ("ab x hc");
    pumpFor (20);
    EXPECT_EQ (proc.getChain(), "ABHC");
    // Twenty more letters go after the caret, and the chain must stop at sixteen.
    chain->insertTextAtCaret ("abcdefghabcdefghabcd");
    pumpFor (20);
    EXPECT_EQ (proc.getChain().length(), 16) << "at most sixteen letters";
}

TEST_F (Content, UndoTakesBackTheLastActionOnly)
{
    auto* undo = find<juce::Button> (u8 ("Ångra"));
    auto* build = find<juce::Button> ("BYGG BEAT");
    auto* pocket = find<juce::Button> ("DICE // POCKET");
    auto* groove = find<juce::Button> ("GROOVE");
    ASSERT_TRUE (undo != nullptr && build != nullptr && pocket != nullptr && groove != nullptr);
    auto drag1 = [this] { return proc.parameters.getRawParameterValue ("drag1")->load(); };
    auto swing = [this] { return proc.parameters.getRawParameterValue ("svang")->load(); };
    // A fixed seed makes the dice results repeatable.
    proc.seedRandom (5);

    // A tick first, so the undo button's enabled state is the window's view of a fresh processor.
    ticks (1);
    EXPECT_FALSE (undo->isEnabled()) << "a fresh instance has nothing to undo";

    // DICE // POCKET, then BYGG BEAT: one click takes back only BYGG BEAT.
    click (pocket);
    const auto afterPocket = proc.copyLivePattern();
    const float dragAfterPocket = drag1();
    click (build);
    // The enabled check follows a tick, after both actions.
    ticks (1);
    ASSERT_TRUE (undo->isEnabled());
    click (undo);
    EXPECT_EQ (proc.copyLivePattern(), afterPocket);
    EXPECT_EQ (drag1(), dragAfterPocket);

    // DICE // POCKET alone: one click takes back knobs and pattern together.
    const auto beforePocket = proc.copyLivePattern();
    const float dragBefore = drag1();
    // Right after DICE // POCKET, one undo must restore both the pattern and the drag1 value.
    click (pocket);
    click (undo);
    EXPECT_EQ (proc.copyLivePattern(), beforePocket);
    EXPECT_EQ (drag1(), dragBefore);

    // A knob dice: only the knobs.
    const auto pattern = proc.copyLivePattern();
    const float swingBefore = swing();
    // The GROOVE dice moves knobs only, so undo must restore swing and leave the pattern as it
    // was.
    click (groove);
    click (undo);
    EXPECT_EQ (swing(), swingBefore);
    EXPECT_EQ (proc.copyLivePattern(), pattern);
}

TEST_F (Content, WithoutAudioBlocksTheStatusLineWarns)
{
    // No warning after 15 ticks without audio blocks; it must appear by tick 17.
    ticks (15);
    EXPECT_FALSE (content->statusText().contains ("ANROPAR"));
    ticks (2);
    EXPECT_TRUE (content->statusText().contains ("DAW:EN ANROPAR INTE PLUGINET")) << content->statusText();
}

TEST_F (Content, TrombsAnswerStaysReadableForAboutFourSeconds)
{
    auto* tromb = find<juce::Button> (u8 ("HÄMTA TROMB"));
    ASSERT_NE (tromb, nullptr);
    auto& loopar = *dynamic_cast<LooparSection*> (tromb->getParentComponent());
    ticks (1);
    click (tromb); // no TROMB plays here
    // With no TROMB present, the section shows a "not found" answer instead of the status line.
    const auto answer = loopar.shownStatus();
    EXPECT_TRUE (answer.startsWith ("Hittar ingen TROMB")) << answer;
    ticks (100); // more than three seconds of ticks composing the status meanwhile
    EXPECT_EQ (loopar.shownStatus(), answer);
    // Meanwhile the window's own status line reads BYGGE.
    EXPECT_TRUE (content->statusText().startsWith ("BYGGE"));
    ticks (30);
    // After 130 ticks in total, the section mirrors the status line again.
    EXPECT_EQ (loopar.shownStatus(), content->statusText()) << "the status is back after about four seconds";
}

TEST_F (Content, SensitivityReslicesOnceWhenItRests)
{
    Knob* sens = nullptr;
    for (auto* c : all())
        if (auto* k = dynamic_cast<Knob*> (c); k != nullptr && k->getLabel() == u8 ("KÄNSLIGHET"))
            sens = k;
    ASSERT_NE (sens, nullptr);
    // The loop pointer of slot 0 changing is how a re-slice is detected.
    const auto* before = proc.getSlot (0).loop.get();
    // Five quick value changes in a row, as a drag would send them.
    for (double v : { 0.3, 0.35, 0.4, 0.45, 0.5 })
        sens->getSlider().setValue (v, juce::sendNotificationSync);
    ticks (2);
    EXPECT_EQ (proc.getSlot (0).loop.get(), before) << "not on every value change";
    const int uiBefore = proc.published().uiVersion.load();
    // Ten more ticks with the knob resting are enough for the re-slice, and the uiVersion bump
    // shows it was published.
    ticks (10);
    EXPECT_NE (proc.getSlot (0).loop.get(), before) << "re-sliced once it rested";
    const auto* after = proc.getSlot (0).loop.get();
    ticks (20);
    EXPECT_EQ (proc.getSlot (0).loop.get(), after) << "and only once";
    EXPECT_GT (proc.published().uiVersion.load(), uiBefore);
}

TEST_F (Content, HeldButtonsAreLetGoWhenTheWindowCloses)
{
    auto* stamma = find<juce::Button> ("STAMMA");
    auto* fill = find<juce::Button> ("FILL");
    ASSERT_TRUE (stamma != nullptr && fill != nullptr);
    // Pressing STAMMA shows as 1 in the window's held mask, and FILL shows through fillHeld.
    stamma->setState (juce::Button::buttonDown);
    fill->setState (juce::Button::buttonDown);
    EXPECT_EQ (proc.performance().heldMask (PerformanceButtons::Source::window), 1);
    EXPECT_TRUE (proc.performance().fillHeld());
    // Destroying the content must release both presses.
    content.reset();
    EXPECT_EQ (proc.performance().heldMask (PerformanceButtons::Source::window), 0);
    EXPECT_FALSE (proc.performance().fillHeld());
}

TEST_F (Content, TextsTheTimerSetsAreInTheLanguage)
{
    // The content is rebuilt under English, and oversattAllt translates what was built.
    content.reset();
    sprak::lage() = true; // English
    content = std::make_unique<GruskContent> (proc);
    sprak::oversattAllt (*content);
    // Two ticks let the timer write its texts, which must then be English too.
    ticks (2);
    EXPECT_NE (find ("PLAY"), nullptr) << "SPELA";
    EXPECT_EQ (find ("SPELA"), nullptr);
    EXPECT_NE (find ("FEEDBACK LOOP"), nullptr) << "RUNDGÅNG";
    EXPECT_TRUE (content->statusText().contains ("STOPPED")) << content->statusText();
}
