/*
 * Draws the language button as a rounded outline, lit when hovered, with SV in the left half and
 * EN in the right half, the current code in the active colour. The font is 0.72 of the height but
 * at most 11, so a 20-pixel button gets 11 and a 12-pixel one 8.64.
 */
#include "sprak/Knapp.h"

#include "editor/look/GkColours.h"
#include "sprak/Sprak.h"

namespace sprak
{
Knapp::Knapp()
    : juce::TextButton ("SV | EN")
    , aktiv (GkColours::sodium)
    , inaktiv (GkColours::muted)
    , kant (GkColours::line2)
{
    setTooltip ("Svenska / English");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Knapp::paintButton (juce::Graphics& g, bool highlighted, bool /*down*/)
{
    const auto yta = getLocalBounds().toFloat();
    g.setColour (highlighted ? aktiv.withAlpha (0.7f) : kant);
    g.drawRoundedRectangle (yta.reduced (0.5f), 3.0f, 1.0f);

    g.setFont (juce::Font (juce::jmin (0.72f * (float) getHeight(), 11.0f)));
    // Until a setting is loaded nothing is translated, so Swedish is what the user sees.
    const bool engelska = laddat() && lage();
    const auto vanster = getLocalBounds().withWidth (getWidth() / 2);
    const auto hoger = getLocalBounds().withLeft (getWidth() / 2);
    g.setColour (engelska ? inaktiv : aktiv);
    g.drawText ("SV", vanster, juce::Justification::centred, false);
    g.setColour (engelska ? aktiv : inaktiv);
    g.drawText ("EN", hoger, juce::Justification::centred, false);
}
} // namespace sprak
