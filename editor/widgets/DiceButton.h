#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button drawn as a die followed by its component name (not its button text), so the owner relabels it with
// setName; the name is Swedish and translated when painted. The big variant is filled with the accent colour.
class DiceButton : public juce::Button
{
public:
    explicit DiceButton (const juce::String& name = {}, bool big = false);

    void setBig (bool shouldBeBig);
    bool isBig() const noexcept { return big; }

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool big = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiceButton)
};
