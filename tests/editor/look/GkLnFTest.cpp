/*
 * Renders a Knob through GkLnF and samples single pixels at kArcRadius to see where the filled
 * value arc starts and stops. Bipolar parameters must fill from twelve o'clock towards the value,
 * unipolar ones from the start of the sweep, and a disabled knob uses the muted colour; a last
 * test checks that a toggled TextButton switches to its on colour. Angles follow pixelAtAngle,
 * with 2 pi at twelve o'clock and sweep samples 0.35 inside 1.25 pi and 2.75 pi.
 */
#include "editor/look/GkLnF.h"
#include "editor/look/GkColours.h"
#include "editor/widgets/Knob.h"
#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The dial of an 80 x 106 knob: an 80 x 80 slider, reduced by 2 on each side, track of width 0.09 * 76.
constexpr float kDialSide = 76.0f;
constexpr float kLineWidth = 0.09f * kDialSide;
// With a side of 76 the line is 6.84 wide and the radius (76 - 13.68) / 2 = 31.16.
constexpr float kArcRadius = (kDialSide - 2.0f * kLineWidth) * 0.5f;
// The centre of the 80 x 80 slider area at the top of the knob.
const juce::Point<float> kCentre{ 40.0f, 40.0f };

class GkLnFTest : public GuiTest
{
protected:
    // Renders a knob on a parameter set to a normalised value, its value arc in cold.
    juce::Image renderKnob (const juce::String& id, float normalised)
    {
        // The value is set before attach, so the attachment starts the slider at it.
        proc.parameter (id).setValueNotifyingHost (normalised);
        knob.setLookAndFeel (&lnf);
        knob.setBounds (0, 0, 80, 106);
        knob.attach (proc.state, id, "X");
        // The fill colour is forced to cold so the checks can compare against it exactly.
        knob.getSlider().setColour (juce::Slider::rotarySliderFillColourId, GkColours::cold);
        auto image = render (knob);
        // The knob drops its pointer to lnf before the image is returned.
        knob.setLookAndFeel (nullptr);
        return image;
    }

    GkLnF lnf;
    TinyProcessor proc;
    Knob knob;
};
} // namespace

TEST_F (GkLnFTest, BipolarValueStartsAtTopCentre)
{
    // Three quarters of -1 ... 1 is 0.5: the arc runs from twelve o'clock to 2.375 pi.
    const auto image = renderKnob ("pan", 0.75f);
    const float top = 2.0f * pi;

    // top + 1.0 is about 7.28, still short of the value at 2.375 pi, about 7.46.
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, top + 0.35f), GkColours::cold);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, top + 1.0f), GkColours::cold);
    // Left of twelve o'clock the bipolar arc has not started, so the track colour shows.
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, top - 0.35f), GkColours::line);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, 1.25f * pi + 0.35f), GkColours::line);
    // Past the current value only the track shows.
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, 2.75f * pi - 0.35f), GkColours::line);
}

TEST_F (GkLnFTest, BipolarValueBelowZeroRunsLeftFromTopCentre)
{
    // 0.25 of -1 ... 1 is -0.5, at 1.25 pi + 0.25 * 1.5 pi = 1.625 pi, so the arc runs from there
    // up to twelve o'clock and top - 0.35 lies inside it.
    const auto image = renderKnob ("pan", 0.25f);
    const float top = 2.0f * pi;

    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, top - 0.35f), GkColours::cold);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, top + 0.35f), GkColours::line);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, 1.25f * pi + 0.35f), GkColours::line);
}

TEST_F (GkLnFTest, UnipolarValueStartsAtTheStartOfTheSweep)
{
    const auto image = renderKnob ("level", 0.75f);
    const float top = 2.0f * pi;

    // Unipolar: the arc starts at the sweep start 1.25 pi and reaches 2.375 pi, taking in top -
    // 0.35 on the way.
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, 1.25f * pi + 0.35f), GkColours::cold);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, top - 0.35f), GkColours::cold);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, 2.75f * pi - 0.35f), GkColours::line);
}

TEST_F (GkLnFTest, DisabledKnobShowsItsValueMuted)
{
    // Disabled before rendering, so the paint sees the disabled state.
    knob.setEnabled (false);
    const auto image = renderKnob ("level", 0.75f);
    EXPECT_EQ (pixelAtAngle (image, kCentre, kArcRadius, 1.25f * pi + 0.35f), GkColours::muted);
}

TEST_F (GkLnFTest, ToggledButtonFillsWithItsOnColour)
{
    juce::TextButton button;
    button.setLookAndFeel (&lnf);
    button.setBounds (0, 0, 100, 30);
    button.setColour (juce::TextButton::buttonColourId, GkColours::raised);
    button.setColour (juce::TextButton::buttonOnColourId, GkColours::coldDk);

    // (50, 15) is the centre of the 100 x 30 button; dontSendNotification below changes the state
    // without calling listeners.
    EXPECT_EQ (render (button).getPixelAt (50, 15), GkColours::raised);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (render (button).getPixelAt (50, 15), GkColours::coldDk);
    button.setLookAndFeel (nullptr);
}
