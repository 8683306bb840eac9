/*
 * Tests a button that splits presses by mouse button: a left press calls onClick, while a right
 * press calls onRightClick instead and never shows as pressed. The fixture counts both callbacks.
 * Its press helper sends a down, an optional drag and a release with no buttons held straight to
 * the component, and it records isDown right after the down.
 */
#include "editor/widgets/SceneButton.h"

#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
class SceneButtonTest : public GuiTest
{
protected:
    SceneButtonTest()
    {
        button.setBounds (0, 0, 60, 24);
        button.setVisible (true);
        button.onClick = [this] { ++clicks; };
        button.onRightClick = [this] { ++rightClicks; };
    }

    // Without a window the mouse is never over the button, so a drag would take a left press off it.
    void press (juce::ModifierKeys::Flags buttonFlag, bool drag)
    {
        const juce::ModifierKeys held (buttonFlag);
        button.mouseDown (mouseAt (button, held));
        // isDown is read before any drag, because a drag would already take a left press off the
        // button.
        pressedDuringPress = button.isDown();
        if (drag)
            button.mouseDrag (mouseAt (button, held));
        // The release carries no modifiers, as a real mouse-up does once the button is let go.
        button.mouseUp (mouseAt (button, {}));
    }

    SceneButton button{ "A" };
    int clicks = 0;
    int rightClicks = 0;
    bool pressedDuringPress = false;
};
} // namespace

TEST_F (SceneButtonTest, LeftPressClicks)
{
    press (juce::ModifierKeys::leftButtonModifier, false);
    EXPECT_TRUE (pressedDuringPress);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 0);
}

TEST_F (SceneButtonTest, RightPressCallsOnRightClickAndDoesNotClick)
{
    // Both trigger modes are checked, so a right press must not fire onClick on mouse-down either.
    for (bool onMouseDown : { false, true })
    {
        clicks = rightClicks = 0;
        button.setTriggeredOnMouseDown (onMouseDown);
        press (juce::ModifierKeys::rightButtonModifier, true);
        EXPECT_FALSE (pressedDuringPress);
        EXPECT_FALSE (button.isDown());
        EXPECT_EQ (rightClicks, 1);
        EXPECT_EQ (clicks, 0) << "triggered on mouse-down " << onMouseDown;
    }
}

TEST_F (SceneButtonTest, RightPressWithoutHandlerDoesNothing)
{
    // Without a handler, a right press must still not fall through to onClick.
    button.onRightClick = nullptr;
    press (juce::ModifierKeys::rightButtonModifier, true);
    EXPECT_EQ (clicks, 0);
}
