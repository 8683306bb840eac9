/*
 * Builds the LIVE panel: two scene buttons that store or clear a scene on the processor, a
 * crossfader bound to the xfade parameter, and a grid of performance buttons whose press state
 * goes to the processor's performance object as the window source. The constructor wires every
 * control to the processor. tick, called from outside on a timer, pulls the stored-scene flags,
 * the lit mask and the MIDI event counter back into the controls. paint draws the labels and the
 * MIDI dot, whose colour follows the flash counter that tick keeps. The destructor lets go of any
 * button still held from the window.
 */
#include "editor/sections/LiveSection.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

namespace
{
// Indexed by scene number 0 or 1 and appended to button texts and tooltips.
const char* const kSceneLetter[2]{ "A", "B" };
// Number of tick calls the MIDI dot stays lit after the event counter last changed.
constexpr int kMidiFlashTicks = 6;
} // namespace

LiveSection::LiveSection (EditorContext& context)
    : Section (context, kBounds)
{
    // proc is captured by reference in the button callbacks below, which live as long as the
    // member buttons, so the processor has to outlive this section.
    auto& proc = ctx.proc;
    using Source = PerformanceButtons::Source;

    for (int s = 0; s < 2; ++s)
    {
        auto& b = scenes[(size_t) s];
        // Only the initial text; tick replaces it with "SCEN" or "SPARA" plus the letter,
        // according to whether the scene is stored.
        b.setButtonText (sprak::trU ("SPARA ") + kSceneLetter[s]);
        b.setTooltip (sprak::trU ("Klick: spara de knasiga rattarna och KAOS som scen ") + kSceneLetter[s] +
                      sprak::trU (". Högerklick: töm. En tom scen följer rattarna som de står."));
        // s is captured by value so each button keeps its own scene index after the loop ends.
        b.onClick = [&proc, s] { proc.storeScene (s); };
        b.onRightClick = [&proc, s] { proc.clearScene (s); };
        addAndMakeVisible (b);
    }
    // Positions are design coordinates of the whole window; place shifts them by the section's own
    // position from kBounds.
    place (scenes[0], 922, 982, 161, 30);
    place (scenes[1], 1091, 982, 161, 30);

    crossfader.setSliderStyle (juce::Slider::LinearHorizontal);
    crossfader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    crossfader.setColour (juce::Slider::trackColourId, GkColours::sodium);
    crossfader.setColour (juce::Slider::thumbColourId, GkColours::cold);
    crossfader.setColour (juce::Slider::backgroundColourId, GkColours::ground);
    crossfader.setTooltip (sprak::trU ("Glider från scen A till scen B. MIDI CC1 (modhjulet) styr den också."));
    // Without the parameter the slider stays unattached and changes nothing.
    if (auto* p = proc.parameters.getParameter (gk::pid::xfade))
        crossfaderAttachment = std::make_unique<juce::SliderParameterAttachment> (*p, crossfader);
    addAndMakeVisible (crossfader);
    // paint reuses this rectangle to put the A and B letters on either side of the fader.
    place (crossfader, 938, 1018, 298, 26);

    for (int i = 0; i < PerformanceButtons::kButtons; ++i)
    {
        auto& b = buttons[(size_t) i];
        const auto& def = kPerfDefs[i];
        b.setButtonText (sprak::trU (def.name));
        b.setTooltip (sprak::trU ("Håll inne: ") + sprak::trU (def.hint) +
                      sprak::trU (". Släpper på nästa 16-del. MIDI-not ") +
                      juce::String (PerformanceButtons::kFirstNote + i) + ".");
        // Buttons whose effect is the filter get the cold on-colour; all others get sodium.
        b.setColour (juce::TextButton::buttonOnColourId,
                     def.effect == gk::fxFilter ? GkColours::coldDk : GkColours::sodiumDk);
        // onStateChange fires on press and on release, so hold receives true and then false as
        // isDown changes; b is a member element, so the captured reference lives as long as the
        // callback.
        b.onStateChange = [&b, &proc, i] { proc.performance().hold (i, b.isDown(), Source::window); };
        addAndMakeVisible (b);
        // Four per row: button 5 lands in column 1, row 1, at x = 922 + 84 = 1006, y = 1052 + 47 =
        // 1099.
        place (b, 922 + 84 * (i % 4), 1052 + 47 * (i / 4), 78, 41);
    }

    // Starting from the current count keeps events received before this section existed from
    // flashing the dot on the first tick.
    midiSeen = proc.published().midiEventsReceived.load();
    // Brings scene texts and lit states in line with the processor at once, not only after the
    // first timer tick.
    tick();
}

LiveSection::~LiveSection()
{
    // A button held while the window closes (or the language switches) is let go.
    ctx.proc.performance().releaseAll (PerformanceButtons::Source::window);
}

void LiveSection::tick()
{
    auto& proc = ctx.proc;
    for (int s = 0; s < 2; ++s)
    {
        auto& b = scenes[(size_t) s];
        const bool stored = proc.scenes().isStored (s);
        // dontSendNotification keeps this display refresh from being reported as a user change.
        b.setToggleState (stored, juce::dontSendNotification);
        const auto text = sprak::trU (stored ? "SCEN " : "SPARA ") + kSceneLetter[s];
        // Setting the text only when it differs avoids repainting the button on every tick.
        if (b.getButtonText() != text)
            b.setButtonText (text);
    }

    // Bit i of the mask lights button i; a mask of 0b101 lights buttons 0 and 2.
    const int lit = proc.performance().litMask();
    for (int i = 0; i < PerformanceButtons::kButtons; ++i)
        buttons[(size_t) i].setToggleState ((lit & (1 << i)) != 0, juce::dontSendNotification);

    const int events = proc.published().midiEventsReceived.load();
    // The same square paint fills the dot into, so only that square is repainted.
    const auto dot = juce::Rectangle<int> (kArea.getRight() - 52, kArea.getY() + 3, 8, 8);
    // Any change counts, not just an increase.
    if (events != midiSeen)
    {
        midiSeen = events;
        // Restarting the count on every change keeps the dot lit while events keep coming; without
        // new events the count falls by one per tick, and the dot is repainted dim only when it
        // reaches zero.
        midiFlash = kMidiFlashTicks;
        repaint (local (dot));
    }
    else if (midiFlash > 0 && --midiFlash == 0)
        repaint (local (dot));
}

void LiveSection::paint (juce::Graphics& g)
{
    const auto area = local (kArea);
    g.setColour (GkColours::line);
    // A one-pixel rule 9 px left of the area, inside the extra width kBounds reaches to the left.
    g.fillRect (area.getX() - 9, area.getY(), 1, area.getHeight());

    g.setColour (GkColours::text);
    g.setFont (GkFonts::regular (11.0f));
    g.drawText (sprak::trU ("LIVE"), area.getX(), area.getY(), 100, 14, juce::Justification::topLeft, false);

    // Lit while midiFlash is above zero, muted and half transparent otherwise.
    g.setColour (midiFlash > 0 ? GkColours::cold : GkColours::muted.withAlpha (0.5f));
    g.fillEllipse ((float) area.getRight() - 52.0f, (float) area.getY() + 3.0f, 8.0f, 8.0f);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (9.5f));
    // Right-justified just left of the dot, so the two never overlap.
    g.drawText (sprak::trU ("MIDI IN"), area.getRight() - 156, area.getY(), 100, 14, juce::Justification::topRight,
                false);

    // The crossfader's design rectangle again, so the A and B letters sit just outside its ends.
    const auto fader = local (938, 1018, 298, 26);
    g.setFont (GkFonts::regular (10.0f));
    g.drawText ("A", fader.getX() - 14, fader.getY(), 12, fader.getHeight(), juce::Justification::centredRight, false);
    g.drawText ("B", fader.getRight() + 2, fader.getY(), 12, fader.getHeight(), juce::Justification::centredLeft,
                false);

    g.setFont (GkFonts::regular (9.5f));
    // Drawn in the bottom 24 px of the area, on at most two lines.
    g.drawFittedText (sprak::trU ("håll inne · släpper på 16-delen · MIDI: 48 FILL · 49–56 knapparna · 57 BYGG BEAT · "
                                  "CC1 crossfadern"),
                      area.withTrimmedTop (area.getHeight() - 24), juce::Justification::centredLeft, 2, 1.0f);
}
