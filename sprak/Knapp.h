#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sprak
{
// The language button "SV | EN": paints both codes, the current one lit. Its click is installed by
// the window that owns it (it calls sprak::byt() and rebuilds its content).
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
