#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <gtest/gtest.h>

namespace juce
{
// Failing colour checks print the colour as hexadecimal ARGB.
inline void PrintTo (const Colour& colour, std::ostream* os)
{
    *os << colour.toString();
}
} // namespace juce

namespace gk::test
{
// Paints a component and its children into a fresh transparent image of its size.
juce::Image render (juce::Component& component);

// A mouse event at the centre of a component, as the component would receive it.
juce::MouseEvent mouseAt (juce::Component& component, juce::ModifierKeys mods, int clicks = 1);

// The number of pixels in an area whose colour passes a test.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test);

// The pixel at a given angle (0 at twelve o'clock, clockwise) and radius around a centre.
juce::Colour pixelAtAngle (const juce::Image& image, juce::Point<float> centre, float radius, float angle);

// A processor with a few parameters and nothing else, to attach widgets to.
class TinyProcessor : public juce::AudioProcessor
{
public:
    TinyProcessor();

    juce::RangedAudioParameter& parameter (const juce::String& id);

    const juce::String getName() const override { return "Tiny"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

// Components need the GUI side of JUCE (desktop, mouse sources, fonts).
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace gk::test
