/*
 * Builds the LOOPAR panel: buttons for the library, a random kit, the dela split toggle and
 * fetching from TROMB, four slot views, and a status line. The status line shows either the text
 * the caller passes to setStatus every tick or, for kMessageTicks ticks after showMessage, a
 * message that overrides it. tick counts such a message down and then restores the latest status.
 * refreshSlots and tick are passed on to every slot view.
 */
#include "editor/sections/LooparSection.h"

#include "editor/look/DrawPanel.h"
#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

LooparSection::LooparSection (EditorContext& context)
    : Section (context, kPanel)
{
    auto& proc = ctx.proc;

    library.setTooltip (sprak::trU ("Ditt eget bibliotek: importera hela mappar, GRUSK sorterar allt i trummor, "
                                    "perc, bas, ton och textur"));
    // toggleLibrary is tested first, so an unset callback makes the click do nothing.
    library.onClick = [this]
    {
        if (ctx.toggleLibrary)
            ctx.toggleLibrary();
    };

    kit.setTooltip (sprak::trU ("Fyra loopar ur biblioteket som passar ihop i tempot du spelar i, och ett nytt "
                                "beat av dem"));
    kit.onClick = [this, &proc]
    {
        // A result of 0 from loadKit is taken as nothing loaded, and only then is the library
        // shown, if that callback is set.
        if (proc.loadKit() == 0 && ctx.showLibrary)
            ctx.showLibrary(); // nothing suitable: show where sounds come from
    };

    split.setButtonText (sprak::trU ("DELA FÖRST"));
    // The attachment keeps the toggle state and the dela parameter in step in both directions.
    split.setClickingTogglesState (true);
    split.setColour (juce::TextButton::buttonOnColourId, GkColours::coldDk);
    split.setTooltip (sprak::trU ("DELA FÖRST: varje loop delas i bas, mitt och diskant innan den hackas. Då får du "
                                  "en ren kick ur basen och en ren hat ur diskanten, även ur en hel låt."));
    if (auto* dela = proc.parameters.getParameter (gk::pid::dela))
        splitAttachment = std::make_unique<juce::ButtonParameterAttachment> (*dela, split);

    tromb.setButtonText (sprak::trU ("HÄMTA TROMB"));
    tromb.setTooltip (
        sprak::trU ("Tar de senaste 4 takterna som TROMB spelat (via SKORVA) och lägger dem på plats 4."));
    tromb.onClick = [this, &proc]
    {
        // Slot index 3 is the fourth slot; the result is counted as a warning when it starts with
        // "Hittar".
        const auto result = proc.fetchTromb (3);
        showMessage (sprak::trTal (result), result.startsWith ("Hittar"));
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &library, &kit, &split, &tromb })
        addAndMakeVisible (c);
    place (library, 104, 96, 96, 22);
    place (kit, 208, 96, 124, 22);
    place (split, 340, 96, 100, 22);
    place (tromb, 448, 96, 116, 22);

    // Views are 300 wide, so steps of 310 leave 10 px gaps.
    const int slotX[4]{ 24, 334, 644, 954 };
    for (int i = 0; i < 4; ++i)
    {
        auto& view = slotViews[(size_t) i];
        // refreshSlots and tick dereference every entry without a check, relying on all four being
        // created here.
        view = std::make_unique<SlotView> (proc, i);
        addAndMakeVisible (*view);
        place (*view, slotX[i], 124, 300, 136);
    }
}

void LooparSection::setStatus (const juce::String& text, bool warning)
{
    status = text;
    statusWarning = warning;
    // While a message is shown, the status is only remembered; tick puts it on screen when the
    // message runs out.
    if (messageTicksLeft > 0)
        return;
    // Repaints only on change, since the caller sets the status every tick.
    if (shownText != text || shownWarning != warning)
    {
        shownText = text;
        shownWarning = warning;
        repaint (local (kStatus));
    }
}

void LooparSection::showMessage (const juce::String& text, bool warning)
{
    // A second message restarts the full count instead of waiting for the first to end.
    messageTicksLeft = kMessageTicks;
    shownText = text;
    shownWarning = warning;
    repaint (local (kStatus));
}

void LooparSection::refreshSlots()
{
    for (auto& view : slotViews)
        view->refresh();
}

void LooparSection::tick()
{
    for (auto& view : slotViews)
        view->tick();
    // Counts down only while positive; at zero the remembered status and its warning flag replace
    // the message.
    if (messageTicksLeft > 0 && --messageTicksLeft == 0)
    {
        shownText = status;
        shownWarning = statusWarning;
        repaint (local (kStatus));
    }
}

void LooparSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), "LOOPAR",
               juce::String::fromUTF8 ("dra in filer eller hela mappar · scrolla för nästa fil · högerklick töm"));
    g.setColour (shownWarning ? GkColours::sodium : GkColours::muted);
    g.setFont (shownWarning ? GkFonts::bold (10.0f) : GkFonts::regular (10.0f));
    g.drawFittedText (shownText, local (kStatus), juce::Justification::centredLeft, 2, 1.0f);
}
