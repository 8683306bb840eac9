#include "editor/widgets/SceneButton.h"

void SceneButton::mouseDown (const juce::MouseEvent& e)
{
    rightPressHeld = e.mods.isRightButtonDown();
    if (rightPressHeld)
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    juce::TextButton::mouseDown (e);
}

// The base class would turn a drag into a pressed state and the release into a click.
void SceneButton::mouseDrag (const juce::MouseEvent& e)
{
    if (!rightPressHeld)
        juce::TextButton::mouseDrag (e);
}

void SceneButton::mouseUp (const juce::MouseEvent& e)
{
    if (std::exchange (rightPressHeld, false))
        return;
    juce::TextButton::mouseUp (e);
}
