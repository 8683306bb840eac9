#include "tests/editor/sections/SectionsTestSupport.h"

namespace gk::test
{
namespace
{
    // Headless, always: without a DISPLAY JUCE attaches to ":0.0", which may be another test's virtual X
    // server, and a headless window's mouse cursor would then be set on a window that server never made.
    [[maybe_unused]] const bool noDisplay = [] { return ::setenv ("DISPLAY", ":2719", 1) == 0; }();
} // namespace

void SectionTest::SetUp()
{
    proc = std::make_unique<GruskProcessor>();
    // A fixed seed gives every test the same random state.
    proc->seedRandom (7);
}

void SectionTest::TearDown()
{
    // The processor forgets any playhead a test left attached before it is destroyed.
    proc->setPlayHead (nullptr);
    proc.reset();
}

void SectionTest::setLive (const std::function<void (gk::Pattern&)>& change)
{
    proc->editLivePattern (false, change);
    // Dropping the undo history means the change made here cannot be undone by a test.
    proc->patterns().forgetUndo();
}

namespace
{
    // The playhead reads the position through a pointer, so advancing the fixture's ppq between
    // blocks moves what the processor sees. The pointer must be set before the head is attached.
    struct Head : juce::AudioPlayHead
    {
        double* ppq = nullptr;
        bool rolling = true;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (rolling);
            info.setPpqPosition (*ppq);
            return info;
        }
    };
} // namespace

void SectionTest::runAudio (int blocks, bool rolling)
{
    constexpr int n = 256;
    constexpr double rate = 48000.0;
    // The processor is prepared once per fixture; later calls run blocks without preparing again.
    if (!prepared)
    {
        proc->prepareToPlay (rate, n);
        prepared = true;
    }
    Head head;
    head.ppq = &ppq;
    head.rolling = rolling;
    // The head lives on this stack frame, which is why it is detached again before the function
    // returns.
    proc->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        midi.clear();
        proc->processBlock (buffer, midi);
        if (rolling)
            ppq += 120.0 / 60.0 / rate * n;
    }
    proc->setPlayHead (nullptr);
}

//==============================================================================
void CaughtPopups::attach (PopupPresenter& presenter)
{
    // Each shown menu replaces the one held before; only the last menu and its callback are kept,
    // while menusShown counts them all.
    presenter.showMenu = [this] (juce::PopupMenu m, juce::Component& t, PopupPresenter::Chosen c)
    {
        menu = std::move (m);
        target = &t;
        chosen = std::move (c);
        ++menusShown;
    };
    presenter.showNotice = [this] (const juce::String& title, const juce::String& text)
    { notices.add (title + ": " + text); };
}

bool CaughtPopups::choose (int itemId)
{
    if (!chosen)
        return false;
    // The callback is copied before it runs. If choosing opens another menu, showMenu reassigns
    // chosen, and that must not destroy the function still executing.
    auto c = chosen;
    c (itemId);
    return true;
}

namespace
{
    void walk (const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& out)
    {
        // The iterator is told not to descend; walk recurses itself so that it can record each
        // submenu's path.
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        {
            const auto& item = it.getItem();
            MenuEntry e;
            e.path = path;
            e.text = item.text;
            e.id = item.itemID;
            e.enabled = item.isEnabled;
            e.ticked = item.isTicked;
            e.subMenu = item.subMenu != nullptr;
            e.header = item.isSectionHeader;
            e.separator = item.isSeparator;
            out.push_back (e);
            if (item.subMenu != nullptr)
                walk (*item.subMenu, path.isEmpty() ? item.text : path + " > " + item.text, out);
        }
    }
} // namespace

std::vector<MenuEntry> flatten (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    walk (menu, {}, out);
    return out;
}

const MenuEntry* findId (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (!e.subMenu && !e.header && !e.separator && e.id == id)
            return &e;
    return nullptr;
}

const MenuEntry* findText (const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.text == text)
            return &e;
    return nullptr;
}

juce::MouseEvent mouseAtPoint (juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods,
                               int clicks)
{
    // The event's position also serves as its mouse-down position, and the component is both its
    // event and its originating component.
    const auto p = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, p, now, clicks, false);
}

juce::ModifierKeys leftClick (int extraFlags)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extraFlags);
}

//==============================================================================
LaneBench::LaneBench (GruskProcessor& processor)
    : inspector (processor)
{
    root.setSize (1280, 600);
    for (int i = 0; i < gk::kNumLanes; ++i)
    {
        auto row = std::make_unique<LaneRow> (processor, i);
        // Rows stack 43 pixels apart from y 34 (316 − 282). Lane 5 starts at 34 + 215 = 249 and
        // ends at 292.
        row->setBounds (26, 316 + 43 * i - 282, 836, 43);
        // A row's report goes through select, so the selection is cleared from every other row.
        row->onSelect = [this] (int lane, int step) { select (lane, step); };
        // All rows share one catcher, so popups.menu holds the last menu from whichever row showed
        // it.
        popups.attach (row->popups);
        root.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
    inspector.setBounds (902, 316 - 282, 352, 256);
    root.addAndMakeVisible (inspector);
    select (0, 0);
}

void LaneBench::select (int lane, int step)
{
    // Every row is cleared first, then only the chosen one is marked. The lane must index an
    // existing row, since it is not checked.
    for (auto& row : rows)
        row->setSelectedStep (-1);
    rows[(size_t) lane]->setSelectedStep (step);
    inspector.setSelection (lane, step);
    inspector.refresh();
}

void LaneBench::refreshAll()
{
    for (auto& row : rows)
        row->refresh();
    inspector.refresh();
}

bool hasSwedishLetters (const juce::String& text)
{
    // True when any of the six listed letters appears anywhere in the text.
    return text.containsAnyOf (juce::String::fromUTF8 ("åäöÅÄÖ"));
}
} // namespace gk::test
