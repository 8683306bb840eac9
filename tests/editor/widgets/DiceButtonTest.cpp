#include "editor/widgets/DiceButton.h"

#include "editor/look/GkColours.h"
#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
// Pixels right of the die's column, where only the name is painted, that stand out from the button's fill.
int nameInk (DiceButton& button)
{
    const auto image = render (button);
    const auto fill = button.isBig() ? GkColours::sodium : GkColours::raised;
    const juce::Rectangle<int> nameArea (30, 3, button.getWidth() - 34, button.getHeight() - 6);
    return countPixels (image, nameArea,
                        [fill] (juce::Colour c) { return std::abs (c.getRed() - fill.getRed()) > 60; });
}

class DiceButtonTest : public GuiTest
{
};
} // namespace

TEST_F (DiceButtonTest, PaintsItsNameNotItsText)
{
    for (bool big : { false, true })
    {
        DiceButton button ({}, big);
        button.setBounds (0, 0, 200, 30);

        button.setButtonText ("BYGG BEAT");
        EXPECT_EQ (nameInk (button), 0) << "big " << big;

        button.setName ("BYGG BEAT");
        EXPECT_GT (nameInk (button), 10) << "big " << big;

        button.setName ({});
        EXPECT_EQ (nameInk (button), 0) << "big " << big;
    }
}

TEST_F (DiceButtonTest, TinyButtonStillPaints)
{
    // Smaller than its die: the die's size never goes negative.
    DiceButton button ("SEED 1");
    button.setBounds (0, 0, 4, 3);
    const auto image = render (button);
    EXPECT_EQ (image.getWidth(), 4);
}
