/*
 * Paints a dashed rounded outline, optionally filled, with the translated name at its top left;
 * only a filled frame takes mouse clicks.
 */
#include "editor/widgets/PlaceholderFrame.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "sprak/Sprak.h"

PlaceholderFrame::PlaceholderFrame (const juce::String& name, bool isFilled)
    : filled (isFilled)
{
    setName (name);
    // An unfilled frame lets clicks pass through to what lies beneath it.
    setInterceptsMouseClicks (filled, false);
}

void PlaceholderFrame::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    if (filled)
    {
        g.setColour (GkColours::panel);
        g.fillRoundedRectangle (r, 4.0f);
    }
    juce::Path outline;
    outline.addRoundedRectangle (r, 4.0f);
    juce::Path dashed;
    const float dashes[]{ 4.0f, 4.0f };
    // Four pixels drawn, four skipped, along the 1 px stroke of the outline.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (GkColours::line2);
    g.fillPath (dashed);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (10.0f));
    g.drawText (sprak::trTal (getName()), getLocalBounds().reduced (6), juce::Justification::topLeft, false);
}
