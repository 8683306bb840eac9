/*
 * Paints the about card centred over a mostly opaque veil of the window background, and hides the
 * overlay on any mouse press. The card is 680×520 unless the component is smaller, in which case
 * it shrinks to fit. Inside a 40 by 36 px inset, the title, subtitle, credit and story lines are
 * stacked downward in fixed-height bands taken from the top. The close hint takes the bottom band
 * of what remains. Title and subtitle are drawn as passed; the fixed texts are translated when
 * painted.
 */
#include "editor/overlays/AboutOverlay.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "sprak/Sprak.h"

namespace
{
// Swedish texts of the card, translated when painted.
const char* const kCredit = "ett trumverk av Vindskafte";
const char* const kStory[] = {
    "Fyra loopar in, sex spår ut.",
    "Varje loop hackas i bitar som sorteras i KICK, VIRVEL, HAT, PERC, TON och TEXTUR.",
    "BYGG BEAT gör ett nytt beat av bitarna, GROOVE och FRIKTION får det att svänga.",
    "Allt du hör kommer från dina egna ljud.",
};
const char* const kCloseHint = "Klicka för att stänga";
} // namespace

AboutOverlay::AboutOverlay (const juce::String& titleToShow, const juce::String& subtitleToShow)
    : title (titleToShow)
    , subtitle (subtitleToShow)
{
}

juce::Rectangle<int> AboutOverlay::getCardBounds() const
{
    const auto bounds = getLocalBounds();
    // Each side is clamped separately: a 500×900 component gets a 500×520 card.
    return bounds.withSizeKeepingCentre (juce::jmin (kCardWidth, bounds.getWidth()),
                                         juce::jmin (kCardHeight, bounds.getHeight()));
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::ground.withAlpha (0.9f));

    const auto card = getCardBounds();
    g.setColour (GkColours::panel);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);
    g.setColour (GkColours::sodium);
    g.drawRoundedRectangle (card.toFloat().reduced (0.65f), 8.0f, 1.3f);

    // Every band below is cut from this area in turn, so the order of the removeFromTop calls is
    // the order on screen.
    auto area = card.reduced (40, 36);

    g.setColour (GkColours::sodium);
    g.setFont (GkFonts::bold (46.0f));
    g.drawText (title, area.removeFromTop (60), juce::Justification::centred, true);

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (15.0f));
    g.drawText (subtitle, area.removeFromTop (24), juce::Justification::centred, true);

    g.setColour (GkColours::text);
    g.setFont (GkFonts::regular (13.0f));
    g.drawText (sprak::trU (kCredit), area.removeFromTop (22), juce::Justification::centred, true);

    area.removeFromTop (28);
    g.setFont (GkFonts::regular (13.0f));
    // Each story line gets a 40 px band and may wrap onto two lines; drawFittedText squeezes the
    // text if it still does not fit.
    for (const char* line : kStory)
        g.drawFittedText (sprak::trU (line), area.removeFromTop (40), juce::Justification::centred, 2);

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (11.0f));
    // Taken from the bottom of what the story lines left, so the hint stays at the card's foot.
    g.drawText (sprak::trU (kCloseHint), area.removeFromBottom (18), juce::Justification::centred, true);
}

void AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    // Any button pressed anywhere on the overlay closes it, not only on the card.
    hide();
}
