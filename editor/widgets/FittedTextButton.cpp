/*
 * Draws the look and feel's button background, then the text, squeezed down to half its width at
 * most instead of being cut.
 */
#include "editor/widgets/FittedTextButton.h"

void FittedTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const bool on = getToggleState();
    lf.drawButtonBackground (g, *this, findColour (on ? buttonOnColourId : buttonColourId), highlighted, down);

    g.setFont (lf.getTextButtonFont (*this, getHeight()));
    // A disabled button draws its text at half alpha.
    g.setColour (findColour (on ? textColourOnId : textColourOffId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (3, 2), juce::Justification::centred, 1,
                      kMinimumSqueeze);
}
