#pragma once

#include "sprak/Sprak.h"
#include "tests/editor/WidgetTestSupport.h"
#include "tests/plugin/PluginTestUtils.h"

#include <vector>

// Helpers for the tests of the slot views, the sound map and the library view: a processor in a private home, the
// language, mouse events at points, and the texts a component paints.
namespace gk::test
{
// Switches the interface language for one test and puts the process's choice back afterwards.
class LanguageScope
{
public:
    explicit LanguageScope (bool english);
    ~LanguageScope();

private:
    bool wasLoaded, wasEnglish;
};

// A mouse event at a point of a component, as the component would receive it.
juce::MouseEvent mouseAtPoint (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                               int clicks = 1);

juce::MouseWheelDetails wheelBy (float deltaY);

// Every text the component and its children paint, in painting order.
juce::StringArray paintedTexts (juce::Component& component);

// Whether any painted text contains `part`.
bool painted (const juce::StringArray& texts, const juce::String& part);

// The Swedish words these components paint, and whether a text still holds one of them (or å, ä, ö).
bool looksSwedish (const juce::String& text);

// The processor's output over `blocks` blocks of 512 samples with the host's transport stopped: its peak.
float peakWhileStopped (GruskProcessor& p, int blocks);

// A folder of `count` short click loops named "<stem> 1.wav" … "<stem> N.wav".
juce::File writeLoopFolder (const juce::File& folder, int count, const juce::String& stem = "Loop",
                            double seconds = 0.5);
} // namespace gk::test
