/*
 * Wraps a rotary slider with a painted label and value beneath it; attach swaps a
 * SliderParameterAttachment in and out, and the slider listener repaints the value text on every
 * change.
 */
#include "editor/widgets/Knob.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "sprak/Sprak.h"

Knob::Knob()
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The dial sweeps from 1.25 pi to 2.75 pi radians, a 270 degree arc, and stops at both ends.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    slider.addListener (this);
    addAndMakeVisible (slider);
}

Knob::~Knob()
{
    attachment.reset();
    slider.removeListener (this);
}

void Knob::detach()
{
    attachment.reset();
    // The attachment leaves its formatting and default behind; a knob without a parameter must not keep them.
    slider.textFromValueFunction = nullptr;
    slider.valueFromTextFunction = nullptr;
    slider.setDoubleClickReturnValue (false, 0.0);
}

void Knob::attach (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                   const juce::String& newLabel)
{
    label = newLabel;
    // detach runs after the label is set, so even a failed lookup leaves the new label and a knob
    // with no stale default.
    detach();

    if (auto* parameter = state.getParameter (parameterID))
    {
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);
        // The default is stored as 0..1, so it is converted to the slider's range; an alt-click
        // resets as well.
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
    }

    repaint();
}

juce::String Knob::getValueText()
{
    return slider.getTextFromValue (slider.getValue());
}

juce::Rectangle<int> Knob::getLabelBand() const
{
    return { 0, getHeight() - kLabelBandPx - kValueBandPx, getWidth(), kLabelBandPx };
}

juce::Rectangle<int> Knob::getValueBand() const
{
    return { 0, getHeight() - kValueBandPx, getWidth(), kValueBandPx };
}

void Knob::resized()
{
    // The dial takes what is left above the two bands, 26 px in all, and gets no height when the
    // knob is shorter.
    slider.setBounds (0, 0, getWidth(), juce::jmax (0, getHeight() - kLabelBandPx - kValueBandPx));
}

void Knob::paint (juce::Graphics& g)
{
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (9.5f));
    g.drawText (sprak::tr (label), getLabelBand(), juce::Justification::centred, true);

    g.setColour (GkColours::text);
    g.setFont (GkFonts::regular (11.0f));
    g.drawText (sprak::trTal (getValueText()), getValueBand(), juce::Justification::centred, true);
}

void Knob::sliderValueChanged (juce::Slider*)
{
    repaint();
}
