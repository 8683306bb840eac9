/*
 * Paints a rounded button with a die icon on the left and the translated component name after it;
 * the big flag swaps the fill and ink colours.
 */
#include "editor/widgets/DiceButton.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "sprak/Sprak.h"

DiceButton::DiceButton (const juce::String& name, bool shouldBeBig)
    : juce::Button (name)
    , big (shouldBeBig)
{
}

void DiceButton::setBig (bool shouldBeBig)
{
    if (big != shouldBeBig)
    {
        big = shouldBeBig;
        repaint();
    }
}

void DiceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto base = big ? GkColours::sodium : GkColours::raised;
    if (down)
        base = base.brighter (0.15f);
    else if (highlighted)
        base = base.brighter (0.07f);

    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (base);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (GkColours::sodium);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    // Die geometry comes from the height h: a button 24 px tall and 100 px wide gives h 23, inset
    // t 5.75 and column 20.7, so the die is 9.2 by 11.5 at (6.25, 6.25).
    const auto ink = big ? GkColours::ground : GkColours::sodium;
    const float width = (float) getWidth();
    const float h = (float) getHeight() - 1.0f;
    const float t = 0.25f * h;
    const float column = juce::jmin (width - 1.0f, 0.9f * h);
    const juce::Rectangle<float> die (t + 0.5f, t + 0.5f, juce::jmax (0.0f, column - 2.0f * t),
                                      juce::jmax (0.0f, h - 2.0f * t));

    g.setColour (ink);
    g.drawRoundedRectangle (die, 2.5f, 1.4f);
    const float dot = 0.16f * die.getWidth();
    // Three pips sit on the die's diagonal at 28, 50 and 72 percent, each 16 percent of the die's
    // width across.
    for (float f : { 0.28f, 0.5f, 0.72f })
    {
        const juce::Point<float> centre (die.getX() + f * die.getWidth(), die.getY() + f * die.getHeight());
        g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (centre));
    }

    const auto name = sprak::tr (getName());
    if (name.isEmpty())
        return;

    // The text starts right after the die column and stops 4 px short of the right edge.
    const float textX = 0.5f + column;
    g.setFont (GkFonts::regular (13.0f));
    g.drawText (name,
                juce::Rectangle<float> (textX, 0.0f, juce::jmax (0.0f, width - 4.0f - textX), (float) getHeight()),
                juce::Justification::centredLeft, true);
}
