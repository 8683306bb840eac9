/*
 * Places an AboutOverlay as a hidden child of a plain parent and checks that it stays hidden until
 * show, then fills the parent even after a resize, moves in front of siblings added later, hides
 * on a left or right click, and paints a translucent veil around a card centred on the parent.
 */
#include "editor/overlays/AboutOverlay.h"

#include "editor/look/GkColours.h"
#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
class AboutOverlayTest : public GuiTest
{
protected:
    AboutOverlayTest()
    {
        parent.setBounds (0, 0, 1280, 1312);
        // addChildComponent adds it without making it visible.
        parent.addChildComponent (about);
    }

    juce::Component parent;
    AboutOverlay about{ "GRUSK", "loop-kaos" };
};
} // namespace

TEST_F (AboutOverlayTest, StartsHiddenAndCoversItsParentWhenShown)
{
    EXPECT_FALSE (about.isVisible());
    about.show();
    EXPECT_TRUE (about.isVisible());
    EXPECT_EQ (about.getBounds(), parent.getLocalBounds());

    // Half the size; the bounds must follow without another show.
    parent.setSize (640, 656);
    EXPECT_EQ (about.getBounds(), parent.getLocalBounds());
}

TEST_F (AboutOverlayTest, ShowingBringsItInFrontOfLaterChildren)
{
    juce::Component later;
    parent.addAndMakeVisible (later);
    about.show();
    EXPECT_EQ (parent.getIndexOfChildComponent (&about), parent.getNumChildComponents() - 1);
}

TEST_F (AboutOverlayTest, AnyClickHidesIt)
{
    for (auto flag : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        // Shown again on each pass because the previous click hid it.
        about.show();
        about.mouseDown (mouseAt (about, juce::ModifierKeys (flag)));
        EXPECT_FALSE (about.isVisible());
    }
}

TEST_F (AboutOverlayTest, PaintsADarkenedWindowAndACentredCard)
{
    about.show();
    const auto image = render (about);
    const auto card = about.getCardBounds();
    EXPECT_EQ (card.getCentre(), parent.getLocalBounds().getCentre());
    EXPECT_EQ (card.getWidth(), AboutOverlay::kCardWidth);
    // (5, 5) lies outside the centred card and shows only the veil, with alpha about 0.9 * 255 =
    // 229.5.
    const auto veil = image.getPixelAt (5, 5);
    EXPECT_NEAR (veil.getAlpha(), 0.9 * 255, 1.0);
    EXPECT_NEAR (veil.getRed(), GkColours::ground.getRed(), 2);
    // A point 20 in from the card's left and 60 up from its bottom lies inside the card.
    EXPECT_EQ (image.getPixelAt (card.getX() + 20, card.getBottom() - 60), GkColours::panel);
}
