/*
 * Builds the step inspector's controls and wires each one so that a user change goes through
 * edit(), which hands a lambda to proc.editLivePattern that writes into the selected step or its
 * lane. refresh() goes the other way: it copies the live pattern and pushes the values into the
 * controls while `updating` is true, and every callback returns early while that flag is set.
 * resized() lays the controls out in ten rows under a header. paint() draws the header text and
 * then a label beside each row, placed from the bounds of the control paired with it in rowLabels.
 */
#include "editor/sections/StepInspector.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "engine/effects/FxTable.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"

namespace
{
using sprak::tr;
using sprak::trTal;
using sprak::trU;

constexpr int kHeaderHeight = 22;
constexpr int kHeaderGap = 6;
constexpr int kRows = 10;
constexpr int kRowGap = 3;
constexpr int kLabelWidth = 90;
constexpr int kControlX = 96;
constexpr int kSplitGap = 8;

constexpr int kMaxRatchet = 4;
constexpr int kMaxSmear = 8;
constexpr float kLockAmountFloor = 0.05f;
constexpr float kLockAmountDefault = 0.8f;

const juce::Colour kEchoTrack{ GkColours::lightOrange };
} // namespace

Inspector::Inspector (GruskProcessor& processor)
    : proc (processor)
{
    // paint() fills the whole area with the panel colour, so nothing behind the component needs
    // painting.
    setOpaque (true);

    onButton.setButtonText (tr ("PÅ"));
    reverseButton.setButtonText (tr ("BAKLÄNGES"));
    // Both buttons flip their own state on a click, so onClick reads the new state from
    // getToggleState().
    for (auto* b : { &onButton, &reverseButton })
    {
        b->setClickingTogglesState (true);
        addAndMakeVisible (*b);
    }
    onButton.onClick = [this]
    {
        // `updating` is true only inside refresh(); the early return keeps a refresh from writing
        // the shown values back into the pattern.
        if (updating)
            return;
        const bool on = onButton.getToggleState();
        edit ([on] (gk::Step& st, gk::Lane&) { st.on = on; });
    };
    reverseButton.onClick = [this]
    {
        if (updating)
            return;
        const bool reverse = reverseButton.getToggleState();
        edit ([reverse] (gk::Step& st, gk::Lane&) { st.reverse = reverse; });
    };

    // Item IDs are the condition index plus one, because a ComboBox uses ID 0 for "nothing
    // selected"; refresh() adds the same one when it selects an item.
    for (int c = 0; c < gk::kNumConditions; ++c)
        conditionBox.addItem (trU (gk::condName[c]), c + 1);
    conditionBox.onChange = [this]
    {
        if (updating)
            return;
        const int id = conditionBox.getSelectedId();
        // jmax turns ID 0 (no selection) into condition 0 instead of -1.
        edit ([id] (gk::Step& st, gk::Lane&)
              { st.condition = gk::clamped (static_cast<gk::Condition> (juce::jmax (0, id - 1))); });
    };

    // The ratchet IDs are the hit counts themselves (1 to kMaxRatchet), so the selected ID is
    // stored directly, and jmax maps no selection to 1.
    ratchetBox.addItem (tr ("1 slag"), 1);
    for (int n = 2; n <= kMaxRatchet; ++n)
        ratchetBox.addItem (trTal (juce::String (n) + " slag"), n);
    ratchetBox.onChange = [this]
    {
        if (updating)
            return;
        const int id = ratchetBox.getSelectedId();
        edit ([id] (gk::Step& st, gk::Lane&) { st.ratchet = juce::jmax (1, id); });
    };

    // Smear IDs are likewise the step counts 1 to kMaxSmear, and jlimit keeps the stored value
    // inside that range.
    smearBox.addItem (tr ("ingen smet"), 1);
    for (int n = 2; n <= kMaxSmear; ++n)
        smearBox.addItem (trTal ("smet " + juce::String (n) + " steg"), n);
    smearBox.setTooltip (tr ("SMET: biten spelar vidare i loopen i så här många steg, i stället för att klippas vid "
                             "nästa slag. Bra på ton och textur."));
    smearBox.onChange = [this]
    {
        if (updating)
            return;
        const int id = smearBox.getSelectedId();
        edit ([id] (gk::Step& st, gk::Lane&) { st.smear = juce::jlimit (1, kMaxSmear, id); });
    };

    setUpFxLock (fxBox1, 0);
    setUpFxLock (fxBox2, 1);

    for (auto* b : { &conditionBox, &ratchetBox, &smearBox, &fxBox1, &fxBox2 })
        addAndMakeVisible (*b);

    // The first five sliders write into the step and the last four into the lane; pitch runs from
    // -24 to 24 in whole steps and offset stops at 0.9.
    setUpLinear (velocitySlider, 0.1, 1.0, 0.01, 52, GkColours::sodium);
    setUpLinear (pitchSlider, -24.0, 24.0, 1.0, 52, GkColours::sodium);
    setUpLinear (offsetSlider, 0.0, 0.9, 0.01, 52, GkColours::sodium);
    setUpLinear (fxAmount1, 0.0, 1.0, 0.01, 52, GkColours::cold);
    setUpLinear (fxAmount2, 0.0, 1.0, 0.01, 52, GkColours::cold);
    setUpLinear (sweepSlider, 0.0, 1.0, 0.01, 52, GkColours::cold);
    setUpLinear (filterSlider, 0.0, 1.0, 0.01, 40, GkColours::cold);
    setUpLinear (driveSlider, 0.0, 1.0, 0.01, 40, GkColours::sodium);
    setUpLinear (echoSlider, 0.0, 1.0, 0.01, 40, kEchoTrack);

    // A double-click, or a click with Alt held, returns the filter to 0.5, which filterText shows
    // as "av".
    filterSlider.setDoubleClickReturnValue (true, 0.5, juce::ModifierKeys::altModifier);
    filterSlider.textFromValueFunction = [] (double v) { return filterText (v); };
    filterSlider.valueFromTextFunction = [] (const juce::String& text) { return filterValue (text); };
    // The text box is rebuilt now so that it uses the new text function at once, not only after
    // the next value change.
    filterSlider.updateText();
    filterSlider.setTooltip (
        tr ("Spårets filter. Vänster = mörkare, höger = tunnare, mitten = av. Dubbelklick nollar."));
    driveSlider.setTooltip (tr ("Spårets drive: mättar bara det här spåret"));
    echoSlider.setTooltip (tr ("Hur mycket av spåret som skickas till ekot (ping-pong på 3/16)"));

    // The lane writers (sweep, filter, drive, echo) ignore the step, so they change every step of
    // the selected lane; pitch is rounded because the step stores a whole number.
    whenChanged (velocitySlider, [] (gk::Step& st, gk::Lane&, double v) { st.velocity = (float) v; });
    whenChanged (pitchSlider, [] (gk::Step& st, gk::Lane&, double v) { st.pitch = juce::roundToInt (v); });
    whenChanged (offsetSlider, [] (gk::Step& st, gk::Lane&, double v) { st.offset = (float) v; });
    whenChanged (fxAmount1, [] (gk::Step& st, gk::Lane&, double v) { st.fxAmount[0] = (float) v; });
    whenChanged (fxAmount2, [] (gk::Step& st, gk::Lane&, double v) { st.fxAmount[1] = (float) v; });
    whenChanged (sweepSlider, [] (gk::Step&, gk::Lane& ln, double v) { ln.sweep = (float) v; });
    whenChanged (filterSlider, [] (gk::Step&, gk::Lane& ln, double v) { ln.filter = (float) v; });
    whenChanged (driveSlider, [] (gk::Step&, gk::Lane& ln, double v) { ln.drive = (float) v; });
    whenChanged (echoSlider, [] (gk::Step&, gk::Lane& ln, double v) { ln.echo = (float) v; });

    // paint() reads each paired control's y and height, so the labels follow the layout; on a
    // split row the label sits beside the first control.
    rowLabels = { { "VILLKOR", &conditionBox },   { "RATCHET · SMET", &ratchetBox },  { "STYRKA", &velocitySlider },
                  { "TONHÖJD", &pitchSlider },    { "START I BITEN", &offsetSlider }, { "EFFEKTLÅS 1", &fxBox1 },
                  { "EFFEKTLÅS 2", &fxBox2 },     { "SPÅRET: SVEP", &sweepSlider },   { "FILTER", &filterSlider },
                  { "DRIVE · EKO", &driveSlider } };
}

Inspector::~Inspector() = default;

void Inspector::setUpLinear (juce::Slider& s, double min, double max, double interval, int textBoxWidth,
                             juce::Colour track)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 20);
    s.setRange (min, max, interval);
    s.setColour (juce::Slider::trackColourId, track);
    s.setColour (juce::Slider::backgroundColourId, GkColours::raised);
    s.setColour (juce::Slider::thumbColourId, GkColours::text);
    addAndMakeVisible (s);
}

// Item 1 means no lock and effect k gets ID k + 2, so the selected ID minus 2 gives -1 for no lock
// or the effect index; ID 3 gives effect 1, and ID 0 (no selection) gives -2, which jlimit turns
// into -1.
void Inspector::setUpFxLock (juce::ComboBox& box, int slot)
{
    box.addItem (tr ("inget lås"), 1);
    for (int k = 0; k < gk::kNumEffects; ++k)
        box.addItem (trU (gk::fxName (k)), k + 2);
    box.onChange = [this, &box, slot]
    {
        if (updating)
            return;
        const int effect = juce::jlimit (-1, gk::kNumEffects - 1, box.getSelectedId() - 2);
        edit (
            [effect, slot] (gk::Step& st, gk::Lane&)
            {
                st.fx[slot] = effect;
                // A lock set at no amount would do nothing audible.
                if (effect >= 0 && st.fxAmount[slot] < kLockAmountFloor)
                    st.fxAmount[slot] = kLockAmountDefault;
            });
        // The refresh also enables or disables the amount slider to match the lock.
        refresh(); // the amount slider follows the lock at once
    };
}

// `write` is moved into the slider's callback, and the lambda handed to edit() captures it by
// reference.
void Inspector::whenChanged (juce::Slider& s, std::function<void (gk::Step&, gk::Lane&, double)> write)
{
    s.onValueChange = [this, &s, write = std::move (write)]
    {
        if (updating)
            return;
        const double v = s.getValue();
        edit ([&write, v] (gk::Step& st, gk::Lane& ln) { write (st, ln, v); });
    };
}

//==============================================================================
void Inspector::setSelection (int newLane, int newStep)
{
    // An out-of-range index becomes the nearest valid lane or step, so later indexing into the
    // pattern stays in bounds.
    lane = juce::jlimit (0, gk::kNumLanes - 1, newLane);
    step = juce::jlimit (0, gk::kMaxSteps - 1, newStep);
    // Only the header strip repaints here; the controls change when the caller runs refresh().
    repaint (0, 0, getWidth(), kHeaderHeight);
}

void Inspector::edit (const std::function<void (gk::Step&, gk::Lane&)>& change)
{
    // The indices are copied at call time, so the change lands on the step that was selected when
    // edit() ran.
    const int l = lane, s = step;
    proc.editLivePattern (false,
                          [l, s, &change] (gk::Pattern& p)
                          {
                              auto& ln = p.lanes[l];
                              change (ln.steps[s], ln);
                          });
}

void Inspector::refresh()
{
    // The controls are filled from one copy, so they all show the same state of the pattern.
    const auto pattern = proc.copyLivePattern();
    const auto& ln = pattern.lanes[lane];
    const auto& st = ln.steps[step];

    // The setter restores `updating` when refresh() returns, whichever way it leaves.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    const auto quiet = juce::dontSendNotification;
    onButton.setToggleState (st.on, quiet);
    reverseButton.setToggleState (st.reverse, quiet);
    conditionBox.setSelectedId (gk::indexOf (gk::clamped (st.condition)) + 1, quiet);
    ratchetBox.setSelectedId (st.ratchet, quiet);
    // Clamping lets a stored smear outside 1 to kMaxSmear still select an item.
    smearBox.setSelectedId (juce::jlimit (1, kMaxSmear, st.smear), quiet);
    velocitySlider.setValue (st.velocity, quiet);
    pitchSlider.setValue (st.pitch, quiet);
    offsetSlider.setValue (st.offset, quiet);
    juce::ComboBox* locks[]{ &fxBox1, &fxBox2 };
    juce::Slider* amounts[]{ &fxAmount1, &fxAmount2 };
    for (int k = 0; k < 2; ++k)
    {
        // fx -1 (no lock) becomes ID 1, and effect k becomes k + 2, mirroring setUpFxLock.
        locks[k]->setSelectedId (st.fx[k] + 2, quiet);
        amounts[k]->setValue (st.fxAmount[k], quiet);
        // An amount has no effect without a lock, so its slider is disabled.
        amounts[k]->setEnabled (st.fx[k] >= 0);
    }
    sweepSlider.setValue (ln.sweep, quiet);
    filterSlider.setValue (ln.filter, quiet);
    driveSlider.setValue (ln.drive, quiet);
    echoSlider.setValue (ln.echo, quiet);
    repaint();
}

//==============================================================================
juce::String Inspector::filterText (double value)
{
    // The value is a distance from the middle scaled to ±100: 0.5 gives 0 ("av"), 0.25 gives -50
    // ("LP 50") and 0.9 gives 80 ("HP 80").
    const int amount = juce::roundToInt ((value - 0.5) * 200.0);
    if (amount == 0)
        return tr ("av");
    return (amount < 0 ? "LP " : "HP ") + juce::String (std::abs (amount));
}

double Inspector::filterValue (const juce::String& text)
{
    // Inverse of filterText: "LP 50" gives 0.5 - 0.25 = 0.25, "hp 20" gives 0.7, and an amount
    // over 100 is capped at 100, so "LP 150" gives 0.
    const auto t = text.trim().toUpperCase();
    const double amount = juce::jlimit (0.0, 100.0, t.retainCharacters ("0123456789.").getDoubleValue());
    if (t.startsWith ("LP"))
        return 0.5 - amount / 200.0;
    if (t.startsWith ("HP"))
        return 0.5 + amount / 200.0;
    // A bare number is read as the raw 0 to 1 value, so "0.3" gives 0.3.
    if (t.containsAnyOf ("0123456789"))
        return juce::jlimit (0.0, 1.0, t.getDoubleValue());
    return 0.5; // "av", "off"
}

//==============================================================================
void Inspector::resized()
{
    const int w = getWidth(), h = getHeight();
    // The header buttons sit at the right edge: BAKLÄNGES is 96 px wide, with PÅ 44 px wide and 6
    // px to its left.
    reverseButton.setBounds (w - 96, 0, 96, kHeaderHeight);
    onButton.setBounds (reverseButton.getX() - 6 - 44, 0, 44, kHeaderHeight);

    // 28 is the header plus its gap; the rest, less 27, is shared by the ten rows with a floor of
    // 20 px, so h = 355 gives 30 px rows.
    const int r = juce::jmax ((h - 28 - 27) / kRows, 20);
    const int controlWidth = w - kControlX;
    // On split rows the first control takes half the width less 4 px; with w = 400 that is 148 px,
    // and the second control starts 8 px after it.
    const int left = juce::jmin (controlWidth, controlWidth / 2 - 4);
    auto rowBounds = [&] (int row)
    {
        // Row y starts below the header and gap and steps by the row height plus kRowGap; each
        // control is inset 1 px at top and bottom.
        const int y = kHeaderHeight + kHeaderGap + row * (r + kRowGap);
        return juce::Rectangle<int> (kControlX, y + 1, controlWidth, r - 2);
    };
    auto split = [&] (int row, juce::Component& first, juce::Component& second)
    {
        const auto b = rowBounds (row);
        first.setBounds (b.withWidth (left));
        second.setBounds (b.withTrimmedLeft (left + kSplitGap));
    };

    conditionBox.setBounds (rowBounds (0));
    split (1, ratchetBox, smearBox);
    velocitySlider.setBounds (rowBounds (2));
    pitchSlider.setBounds (rowBounds (3));
    offsetSlider.setBounds (rowBounds (4));
    split (5, fxBox1, fxAmount1);
    split (6, fxBox2, fxAmount2);
    sweepSlider.setBounds (rowBounds (7));
    filterSlider.setBounds (rowBounds (8));
    split (9, driveSlider, echoSlider);
}

void Inspector::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::panel);

    g.setColour (GkColours::group (lane));
    g.setFont (GkFonts::regular (14.0f));
    // The header text is cut off before the PÅ button, and jmax keeps its width from going
    // negative on a narrow inspector.
    g.drawText (trU (gk::groupName[lane]) + tr ("  ·  steg ") + juce::String (step + 1),
                juce::Rectangle<int> (0, 0, juce::jmax (0, onButton.getX() - 4), kHeaderHeight),
                juce::Justification::centredLeft, true);

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (9.5f));
    for (const auto& [label, component] : rowLabels)
        g.drawText (trU (label), juce::Rectangle<int> (0, component->getY(), kLabelWidth, component->getHeight()),
                    juce::Justification::centredLeft, true);
}
