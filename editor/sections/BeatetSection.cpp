/*
 * Builds the pattern-bank panel: one button per bank, the chain toggle, text box and bar-length
 * box, the MIDI drag button and one row per lane. Each control writes straight into the processor
 * (selectBank, setChainOn, setChain, setChainBars). refreshBank then copies the processor's
 * pattern memory back into the widgets without notifications, so nothing echoes back. tick polls
 * the published playing bank and chain position and repaints only when either changes.
 * paintOverChildren then draws an underline under the playing bank and under the chain letter
 * being played.
 */
#include "editor/sections/BeatetSection.h"

#include "editor/look/DrawPanel.h"
#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/PatternMidiExport.h"
#include "engine/patterns/Pattern.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"

namespace
{
// Offsets 'A' by the bank index, so bank 0 gives "A" and bank 2 gives "C"; there is no range
// check, and callers pass 0 to kBanks - 1.
juce::String bankLetter (int bank)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + bank));
}

// Panel coordinates shared by the constructor and paintOverChildren, so the playing-bank underline
// lines up with its button. Buttons are 28 px apart and 26 px wide, leaving a 2 px gap; bank 3
// starts at x = 102 + 84 = 186.
juce::Rectangle<int> bankRect (int bank)
{
    return { 102 + 28 * bank, 287, 26, 22 };
}

// Looks at each lane only up to min(lane.length, kMaxSteps), so steps past a lane's length don't
// count and the index stays inside the step array. It returns at the first step that is on.
bool hasActiveSteps (const gk::Pattern& p)
{
    for (const auto& lane : p.lanes)
        for (int s = 0; s < juce::jmin (lane.length, gk::kMaxSteps); ++s)
            if (lane.steps[s].on)
                return true;
    return false;
}

// Each value is both the ComboBox item ID and the bar count passed to setChainBars; all of them
// are at least 1, since an ID of 0 means nothing is selected.
constexpr int kChainBarChoices[]{ 1, 2, 4, 8 };
} // namespace

BeatetSection::BeatetSection (EditorContext& context)
    : Section (context, kPanel)
{
    auto& proc = ctx.proc;

    for (int i = 0; i < PatternMemory::kBanks; ++i)
    {
        auto& b = banks[(size_t) i];
        b = std::make_unique<SceneButton>();
        b->setButtonText (bankLetter (i));
        b->setTooltip (
            sprak::trU ("Mönster ") + bankLetter (i) +
            sprak::trU (". Klick: redigera det, det spelas från nästa takt. Högerklick: kopiera hit eller töm."));
        // refreshBank runs right after selectBank so the toggle state moves to the newly edited
        // bank. The lambda holds proc by reference, so the processor must outlive the section.
        b->onClick = [this, &proc, i]
        {
            proc.selectBank (i);
            refreshBank();
        };
        b->onRightClick = [this, i] { showBankMenu (i); };
        addAndMakeVisible (*b);
        // local converts the panel-space rectangle into this section's own coordinates.
        b->setBounds (local (bankRect (i)));
    }

    chainOn.setClickingTogglesState (true);
    chainOn.setTooltip (sprak::trU ("Spela kedjan: mönstren i rutan efter varandra, t.ex. AAAB eller ABAC"));
    chainOn.onClick = [this, &proc] { proc.setChainOn (chainOn.getToggleState()); };

    // Allows at most kMaxChain characters, and only the letters A-H in either case; the text goes
    // to the processor as typed.
    chainEditor.setInputRestrictions (PatternMemory::kMaxChain, "ABCDEFGHabcdefgh");
    chainEditor.setTextToShowWhenEmpty ("AABA", GkColours::muted);
    chainEditor.setFont (GkFonts::regular (12.0f));
    chainEditor.setJustification (juce::Justification::centredLeft);
    chainEditor.setColour (juce::TextEditor::backgroundColourId, GkColours::ground);
    chainEditor.setColour (juce::TextEditor::outlineColourId, GkColours::line);
    chainEditor.setColour (juce::TextEditor::textColourId, GkColours::sodium);
    chainEditor.setTooltip (sprak::trU ("Kedjan: upp till 16 bokstäver A-H"));
    // Every keystroke sends the whole text to the processor.
    chainEditor.onTextChange = [this, &proc] { proc.setChain (chainEditor.getText()); };
    // refreshBank leaves the editor alone while it has focus, so on focus loss this rewrites the
    // box with the chain the processor actually stored.
    chainEditor.onFocusLost = [this] { refreshBank(); };

    for (int bars : kChainBarChoices)
        chainBars.addItem (juce::String (bars) + sprak::trU (bars == 1 ? " takt" : " takter"), bars);
    chainBars.setTooltip (sprak::trU ("Hur länge varje mönster i kedjan spelar"));
    chainBars.onChange = [this, &proc]
    {
        // An ID of 0 means nothing is selected; the check keeps setChainBars from ever receiving
        // 0.
        if (const int id = chainBars.getSelectedId(); id > 0)
            proc.setChainBars (id);
    };

    midiDrag.setButtonText (sprak::trU ("DRA MIDI"));
    midiDrag.setTooltip (
        sprak::trU ("Dra till ett spår i DAW:en: mönstret du står i som MIDI, 4 takter. Klick visar filen."));
    // The MIDI file is written by patternmidi::save from the processor's current state when the
    // drag asks for it.
    midiDrag.getFile = [&proc] { return patternmidi::save (proc); };

    for (auto* c : std::initializer_list<juce::Component*>{ &chainOn, &chainEditor, &chainBars, &midiDrag })
        addAndMakeVisible (c);
    place (chainOn, 336, 287, 58, 22);
    place (chainEditor, 398, 287, 120, 22);
    place (chainBars, 522, 287, 80, 22);
    place (midiDrag, 608, 287, 74, 22);

    for (int i = 0; i < gk::kNumLanes; ++i)
    {
        auto& row = laneRows[(size_t) i];
        row = std::make_unique<LaneRow> (proc, i);
        addAndMakeVisible (*row);
        // Rows are stacked 43 px apart from y = 316, so lane 5 starts at 316 + 215 = 531.
        place (*row, 26, 316 + 43 * i, 836, 43);
    }
    // Brings the new widgets in line with the processor's stored state.
    refreshBank();
}

// Every setter here uses dontSendNotification, so the onClick and onChange lambdas don't fire and
// write the same values back to the processor.
void BeatetSection::refreshBank()
{
    auto& patterns = ctx.proc.patterns();
    const int edited = patterns.editedBank();
    for (int i = 0; i < PatternMemory::kBanks; ++i)
    {
        auto& b = *banks[(size_t) i];
        b.setToggleState (i == edited, juce::dontSendNotification);
        // An empty bank looks dim.
        b.setColour (juce::TextButton::textColourOffId, hasActiveSteps (patterns.bank (i))
                                                            ? GkColours::text
                                                            : GkColours::muted.withAlpha ((juce::uint8) 0x8C));
    }
    chainOn.setToggleState (patterns.chainOn(), juce::dontSendNotification);
    // Skipped while the user is typing, so a half-typed chain isn't overwritten; it is also
    // skipped when the text already matches, so the caret stays where it is.
    if (!chainEditor.hasKeyboardFocus (true) && chainEditor.getText() != patterns.chain())
        chainEditor.setText (patterns.chain(), juce::dontSendNotification);
    chainBars.setSelectedId (patterns.chainBars(), juce::dontSendNotification);
    // Repaints so the marks drawn in paintOverChildren follow the new state.
    repaint();
}

void BeatetSection::showBankMenu (int bank)
{
    auto& proc = ctx.proc;
    const int edited = proc.patterns().editedBank();
    juce::PopupMenu menu;
    // The copy item is greyed out when the right-clicked bank is the edited one, since it would
    // copy a bank onto itself.
    menu.addItem (1, sprak::trU ("Kopiera ") + bankLetter (edited) + sprak::trU (" hit"), bank != edited);
    menu.addItem (2, sprak::trU ("Töm"));
    // The menu is asynchronous, so the section may be deleted before a choice arrives; the
    // SafePointer then reads as null.
    juce::Component::SafePointer<BeatetSection> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (banks[(size_t) bank].get()),
                        [self, bank] (int chosen)
                        {
                            // A dismissed menu gives 0, which matches neither branch but still
                            // refreshes.
                            if (self == nullptr)
                                return;
                            if (chosen == 1)
                                self->ctx.proc.copyBankTo (bank);
                            else if (chosen == 2)
                                self->ctx.proc.clearBank (bank);
                            self->refreshBank();
                        });
}

// Reads two values the processor publishes as atomics and repaints only when one of them differs
// from what was last drawn. With the header's start values of -1 and -2, a published position of
// -1 still counts as a change on the first tick.
void BeatetSection::tick()
{
    const auto& published = ctx.proc.published();
    const int playing = published.playingBank.load();
    const int chainPosition = published.chainPosition.load();
    if (playing != shownPlayingBank || chainPosition != shownChainPosition)
    {
        shownPlayingBank = playing;
        shownChainPosition = chainPosition;
        repaint();
    }
    // Each lane row keeps and updates its own playhead and flashes.
    for (auto& row : laneRows)
        row->tick();
}

void BeatetSection::refreshLanes()
{
    for (auto& row : laneRows)
        row->refresh();
}

void BeatetSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), "BEATET", {});
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (9.5f));
    g.drawFittedText (sprak::trU ("klick väljer, igen slår av · alt av/på · shift accent · högerklick: bit"),
                      local (kHint), juce::Justification::centredRight, 2, 1.0f);
}

// Drawn over the children so the bank buttons and the chain box don't cover the marks.
void BeatetSection::paintOverChildren (juce::Graphics& g)
{
    g.setColour (GkColours::cold);
    // Only an index inside 0 to kBanks - 1 gets an underline, so -1 draws nothing.
    if (shownPlayingBank >= 0 && shownPlayingBank < PatternMemory::kBanks)
    {
        const auto b = local (bankRect (shownPlayingBank));
        // A 2.5 px bar inset 3 px on each side and 1 px below the button; for a 26 px button it is
        // 20 px wide.
        g.fillRoundedRectangle ((float) b.getX() + 3.0f, (float) b.getBottom() + 1.0f, (float) b.getWidth() - 6.0f,
                                2.5f, 1.0f);
    }

    if (shownChainPosition >= 0 && chainOn.getToggleState())
    {
        // getTextBounds gives the glyph area of one character relative to the editor; a position
        // past the end of the text gives an empty area, and no mark is drawn.
        const auto chars = chainEditor.getTextBounds ({ shownChainPosition, shownChainPosition + 1 });
        const auto box = chainEditor.getBounds();
        if (!chars.isEmpty())
        {
            const auto r = chars.getBounds() + box.getPosition();
            // A 2 px line as wide as that letter, 5 px above the bottom of the chain box.
            g.fillRect ((float) r.getX(), (float) box.getBottom() - 5.0f, (float) r.getWidth(), 2.0f);
        }
    }
}
