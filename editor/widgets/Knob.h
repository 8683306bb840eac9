#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A labelled rotary control: the dial on top, below it a label band and a value band. Attached to a parameter of
// any AudioProcessorValueTreeState; a double-click or an alt-click sets the parameter back to its default.
// The label (Swedish) and the value text are translated when painted.
// The owner sets the fill colour (Slider::rotarySliderFillColourId) and any tooltip on the slider.
class Knob : public juce::Component, private juce::Slider::Listener
{
public:
    static constexpr int kLabelBandPx = 12;
    static constexpr int kValueBandPx = 14;

    Knob();
    ~Knob() override;

    // Replaces any previous attachment. An unknown ID leaves the knob unattached: it still shows its label and
    // value, and double-clicks do nothing.
    void attach (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& label);

    juce::Slider& getSlider() noexcept { return slider; }
    const juce::Slider& getSlider() const noexcept { return slider; }
    const juce::String& getLabel() const noexcept { return label; }
    bool isAttached() const noexcept { return attachment != nullptr; }

    // The value as the parameter formats it (the slider's own formatting when unattached).
    juce::String getValueText();

    juce::Rectangle<int> getLabelBand() const;
    juce::Rectangle<int> getValueBand() const;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void detach();

    juce::Slider slider;
    juce::String label;
    std::unique_ptr<juce::SliderParameterAttachment> attachment; // after the slider: released first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
