/*
 * Builds the header's controls and ties them to the processor: BYGG BEAT and KORS start a beat
 * build, Ångra undoes through the context's undo routing, FILL is held while pressed, SPELA
 * switches the processor's own playback, and seven knobs attach to their parameters. The owner
 * calls tick periodically to keep Ångra's enabled state, SPELA's text and toggle, and the meter in
 * step with the processor. KÄNSLIGHET's re-slice is shared between the slider's callbacks and tick
 * through sensitivityRestTicks: -1 means nothing is pending, a positive value counts ticks down to
 * a re-slice.
 */
#include "editor/sections/HeaderSection.h"

#include "editor/look/DrawPanel.h"
#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/UndoRouting.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

namespace
{
constexpr int kSensitivityRestTicks = 9; // about 0.3 s at the content's 33 ms tick

// label and tooltip are UTF-8 byte strings. A null tooltip leaves the knob without one.
struct KnobSpec
{
    const char* id;
    const char* label;
    juce::Colour fill;
    const char* tooltip;
};
} // namespace

HeaderSection::HeaderSection (EditorContext& context)
    : Section (context, kPanel)
    , meter (&context.proc.published().outputPeakLinear)
{
    auto& proc = ctx.proc;

    // Both dice call the same builder and differ only in its flag.
    build.onClick = [&proc] { proc.buildBeat (false); };
    kors.onClick = [&proc] { proc.buildBeat (true); };
    kors.setTooltip (sprak::trU ("KORSKOPPLING: ett nytt beat där kicken kommer från en loop, hatten från en "
                                 "annan, tonen från en tredje ... Låsta spår står kvar."));
    undoButton.setButtonText (sprak::trU ("Ångra"));
    undoButton.onClick = [this] { ctx.undo.undo(); };

    fill.setTooltip (sprak::trU ("Håll inne: steg med villkoret FILL spelar, steg med 'ej fill' tystnar"));
    // This runs on every state change of the button, hover included, so holdFill always gets the
    // current down state and FILL plays only while it is pressed. The toggle state mirrors it so
    // the button draws as lit.
    fill.onStateChange = [this, &proc]
    {
        const bool down = fill.isDown();
        proc.performance().holdFill (down, PerformanceButtons::Source::window);
        fill.setToggleState (down, juce::dontSendNotification);
    };

    // The click flips the toggle before onClick runs, so onClick passes the new state on. The
    // initial state is set without notification, so building the header never calls setPlaySelf.
    play.setClickingTogglesState (true);
    play.setToggleState (proc.playingSelf(), juce::dontSendNotification);
    play.onClick = [this, &proc] { proc.setPlaySelf (play.getToggleState()); };

    // The order must match KnobIndex, because knobs are later reached by that enum
    // (knobs[kanslighet] is the fourth spec, KÄNSLIGHET).
    const KnobSpec specs[numKnobs]{
        { gk::pid::galen, "GALENSKAP", GkColours::sodium, nullptr },
        { gk::pid::tathet, "TÄTHET", GkColours::sodium, "Hur tätt BYGG BEAT gör beatet" },
        { gk::pid::svang, "SVÄNG", GkColours::sodium, nullptr },
        { gk::pid::sens, "KÄNSLIGHET", GkColours::cold, nullptr },
        { gk::pid::lim, "LIM", GkColours::sodium, "BUSS: kompressor och klippare som limmar ihop hela beatet" },
        { gk::pid::band, "BAND", GkColours::lightOrange, "BUSS: bandmaskin, mättnad, mer botten och mjukare topp" },
        { gk::pid::out, "UT", GkColours::sodium, nullptr },
    };
    for (int i = 0; i < numKnobs; ++i)
    {
        auto& k = knobs[(size_t) i];
        k.attach (proc.parameters, specs[i].id, juce::String::fromUTF8 (specs[i].label));
        k.getSlider().setColour (juce::Slider::rotarySliderFillColourId, specs[i].fill);
        if (specs[i].tooltip != nullptr)
            k.getSlider().setTooltip (sprak::trU (specs[i].tooltip));
        addAndMakeVisible (k);
    }
    auto& sensitivity = knobs[kanslighet].getSlider();
    // The drag's end re-slices at once. Setting -1 cancels any countdown, so tick does not
    // re-slice a second time.
    sensitivity.onDragEnd = [this]
    {
        sensitivityRestTicks = -1;
        ctx.proc.reslice();
    };
    sensitivity.onValueChange = [this] { sensitivityMoved(); };

    for (auto* c : std::initializer_list<juce::Component*>{ &build, &kors, &undoButton, &fill, &meter, &play })
        addAndMakeVisible (c);

    // Positions are in the same frame as kPanel and kTitle, not in the section's own coordinates.
    place (build, 188, 26, 150, 38);
    place (kors, 344, 28, 82, 34);
    place (undoButton, 434, 28, 64, 34);
    place (fill, 506, 28, 64, 34);
    // The knobs sit 60 px apart and are 60 px wide, so they touch edge to edge.
    const int knobX[numKnobs]{ 696, 756, 816, 876, 936, 996, 1056 };
    for (int i = 0; i < numKnobs; ++i)
        place (knobs[(size_t) i], knobX[i], 14, 60, 64);
    place (meter, 1126, 24, 12, 42);
    place (play, 1148, 28, 104, 34);
    // Running tick once here means Ångra, SPELA and the meter are right before the first timer
    // call.
    tick();
}

void HeaderSection::sensitivityMoved()
{
    // During a drag every value change is ignored. For example, fifty changes in one drag give a
    // single re-slice from onDragEnd.
    if (knobs[kanslighet].getSlider().isMouseButtonDown())
        return; // the drag's end re-slices
    // Each further change restarts the count, so the re-slice comes nine ticks after the last
    // change, not after the first.
    sensitivityRestTicks = kSensitivityRestTicks;
}

void HeaderSection::tick()
{
    auto& proc = ctx.proc;
    undoButton.setEnabled (ctx.undo.canUndo());

    // A playing host takes priority over the window's own toggle.
    const auto playText = proc.published().hostPlaying.load() ? "DAW SPELAR"
                          : play.getToggleState()             ? "STOPP"
                                                              : "SPELA";
    // The text is set only when it differs, which avoids a repaint on every tick.
    if (const auto text = sprak::trU (playText); play.getButtonText() != text)
        play.setButtonText (text);
    // This follows play changes made elsewhere. There is no notification, so onClick does not echo
    // the change back to the processor.
    if (play.getToggleState() != proc.playingSelf())
        play.setToggleState (proc.playingSelf(), juce::dontSendNotification);

    meter.repaint();

    // Only a positive count is decremented; -1 stays idle. Starting from 9, the ninth tick reaches
    // 0, re-slices and disarms the countdown.
    if (sensitivityRestTicks > 0 && --sensitivityRestTicks == 0)
    {
        sensitivityRestTicks = -1;
        proc.reslice();
    }
}

void HeaderSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), {}, {});

    const auto title = local (kTitle);
    g.setColour (GkColours::sodium);
    auto big = GkFonts::bold (40.0f);
    big.setHorizontalScale (0.8f);
    g.setFont (big);
    // The big title takes the top 36 px of kTitle, and the subtitle starts below it.
    g.drawText (sprak::trU ("GRUSK"), title.withHeight (36), juce::Justification::centredLeft, false);
    g.setFont (GkFonts::regular (9.5f));
    g.drawText (sprak::trU ("LOOP-KAOS · KUGGVERKET"), title.withTrimmedTop (36), juce::Justification::topLeft, false);
}

void HeaderSection::mouseDown (const juce::MouseEvent& e)
{
    // The title acts as a link only when the owner has set showAbout.
    if (local (kTitle).contains (e.getPosition()) && ctx.showAbout)
        ctx.showAbout();
}

void HeaderSection::mouseMove (const juce::MouseEvent& e)
{
    // The hand cursor marks the title as clickable.
    setMouseCursor (local (kTitle).contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                              : juce::MouseCursor::NormalCursor);
}
