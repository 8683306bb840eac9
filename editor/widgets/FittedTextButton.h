#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button whose text is squeezed to fit its width rather than cut short: for small buttons whose
// text is longer in one language than in the other. Background and colours come from the look and feel.
class FittedTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    static constexpr float kMinimumSqueeze = 0.5f;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FittedTextButton)
};
