/*
 * Paints one titled section of the window: a filled rounded panel with a one-pixel outline, then
 * the translated title and hint in one shared strip along its top. The title is left-aligned and
 * the hint right-aligned, each in its own colour and size.
 */
#include "editor/look/DrawPanel.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "sprak/Sprak.h"

void drawPanel (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& title, const juce::String& hint)
{
    constexpr float corner = 6.0f;
    g.setColour (GkColours::panel);
    g.fillRoundedRectangle (r.toFloat(), corner);
    g.setColour (GkColours::line);
    g.drawRoundedRectangle (r.toFloat().reduced (0.5f), corner, 1.0f);

    // The strip is inset 12 px at the sides and 8 px from the top, and is at most 16 px tall. A 30
    // px-high panel gets a 14 px strip (30 − 16), a 200 px one gets 16 px.
    const juce::Rectangle<int> strip (r.getX() + 12, r.getY() + 8, r.getWidth() - 24,
                                      juce::jmin (r.getHeight() - 16, 16));

    if (title.isNotEmpty())
    {
        g.setColour (GkColours::text);
        g.setFont (GkFonts::regular (13.0f));
        g.drawText (sprak::tr (title), strip, juce::Justification::centredLeft, true);
    }

    if (hint.isNotEmpty())
    {
        g.setColour (GkColours::muted);
        g.setFont (GkFonts::regular (10.0f));
        g.drawText (sprak::tr (hint), strip, juce::Justification::centredRight, true);
    }
}
