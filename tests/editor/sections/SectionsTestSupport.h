#pragma once

#include "editor/sections/LaneRow.h"
#include "editor/sections/StepInspector.h"
#include "editor/widgets/PopupPresenter.h"
#include "plugin/GruskProcessor.h"
#include "tests/editor/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <memory>
#include <vector>

namespace gk
{
// Failing pattern checks print the text form.
inline void PrintTo (const Pattern& pattern, std::ostream* os)
{
    *os << pattern.toString();
}
inline void PrintTo (const Lane& lane, std::ostream* os)
{
    Pattern p;
    p.lanes[0] = lane;
    *os << p.toString().upToFirstOccurrenceOf ("/", true, false);
}
} // namespace gk

namespace gk::test
{
// A processor with its four start loops and a private home, on the message thread.
class SectionTest : public GuiTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the live pattern without leaving an undo entry.
    void setLive (const std::function<void (gk::Pattern&)>& change);
    gk::Pattern live() const { return proc->copyLivePattern(); }

    // Runs blocks of 256 samples at 48 kHz, the host transport rolling at 120 BPM or standing still.
    void runAudio (int blocks, bool rolling);

    ScopedHome home;
    std::unique_ptr<GruskProcessor> proc;
    double ppq = 0.0;
    bool prepared = false;
};

// The menus and notices a component would show, caught instead of shown.
struct CaughtPopups
{
    juce::PopupMenu menu;
    juce::Component* target = nullptr;
    PopupPresenter::Chosen chosen;
    int menusShown = 0;
    juce::StringArray notices;

    void attach (PopupPresenter& presenter);
    // Chooses an item of the last menu as the user would; false when no menu was shown.
    bool choose (int itemId);
};

// One item of a menu, its submenus walked depth first.
struct MenuEntry
{
    juce::String path; // titles of the submenus above it, joined by " > "
    juce::String text;
    int id = 0;
    bool enabled = true;
    bool ticked = false;
    bool subMenu = false;
    bool header = false;
    bool separator = false;
};
std::vector<MenuEntry> flatten (const juce::PopupMenu& menu);
// The entry with an ID (the first, depth first); null when none.
const MenuEntry* findId (const std::vector<MenuEntry>& entries, int id);
const MenuEntry* findText (const std::vector<MenuEntry>& entries, const juce::String& text);

// A mouse event at a point of a component, as the component would receive it.
juce::MouseEvent mouseAtPoint (juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods,
                               int clicks = 1);
juce::ModifierKeys leftClick (int extraFlags = 0);

// Six lane rows and the inspector wired as the window wires them: a row that reports a step selects it
// in that row only and in the inspector.
struct LaneBench
{
    explicit LaneBench (GruskProcessor& processor);
    void select (int lane, int step);
    void refreshAll();

    juce::Component root;
    std::vector<std::unique_ptr<LaneRow>> rows;
    Inspector inspector;
    CaughtPopups popups;
};

bool hasSwedishLetters (const juce::String& text);
} // namespace gk::test
