#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look and feel: buttons, combo boxes, menus and rotary knobs in the palette. It holds no data of its
// own; the owner fills its colour table and must keep it alive for as long as any component uses it.
class GkLnF : public juce::LookAndFeel_V4
{
public:
    GkLnF() = default;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    juce::Font getPopupMenuFont() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GkLnF)
};
