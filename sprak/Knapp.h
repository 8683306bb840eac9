#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sprak
{
// The language button "SV | EN" with the tooltip "Svenska / English": paints both codes, the current
// one lit. The window that owns it installs the click: sprak::byt(), then, asynchronously and only
// while the window still exists, a new content panel built in the new language.
class Knapp : public juce::TextButton
{
public:
    Knapp();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour aktiv;   // the current language
    juce::Colour inaktiv; // the other one
    juce::Colour kant;    // the outline
};
} // namespace sprak
