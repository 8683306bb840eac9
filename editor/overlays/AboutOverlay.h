#pragma once

#include "editor/overlays/Overlay.h"

// The about card over a darkened window: title, subtitle, a few lines about the program and a hint that a click
// closes it. Any mouse press hides it. The owner passes title and subtitle ready to show.
class AboutOverlay : public Overlay
{
public:
    AboutOverlay (const juce::String& title, const juce::String& subtitle);

    static constexpr int kCardWidth = 680;
    static constexpr int kCardHeight = 520;

    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::String title, subtitle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
