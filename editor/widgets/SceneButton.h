#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>

// A text button with a second action on the right mouse button. A right-button press calls onRightClick and
// nothing else: the button is not pressed and does not click, whatever the mouse does until it is released.
class SceneButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool rightPressHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneButton)
};
