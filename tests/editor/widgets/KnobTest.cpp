/*
 * Tests a knob that binds its inner slider to a processor parameter, chosen by id, and shows a
 * label and the value text. The fixture gives the knob a look-and-feel and fixed bounds. Its
 * helpers send double-clicks and alt-clicks straight to the slider and count inked pixels in a
 * rendered band. Tests attach to known and unknown ids, then check the reset to default, the value
 * text, drawing while unattached, and that reattaching moves or drops the binding.
 */
#include "editor/widgets/Knob.h"

#include "editor/look/GkLnF.h"
#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
class KnobTest : public GuiTest
{
protected:
    KnobTest()
    {
        knob.setLookAndFeel (&lnf);
        knob.setBounds (0, 0, 80, 106);
    }
    ~KnobTest() override { knob.setLookAndFeel (nullptr); }

    void doubleClick() { knob.getSlider().mouseDoubleClick (mouseAt (knob.getSlider(), {}, 2)); }

    void altClick()
    {
        auto& slider = knob.getSlider();
        // Alt is held together with the left button, and the slider receives a down followed by an
        // up.
        const juce::ModifierKeys alt (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (mouseAt (slider, alt));
        slider.mouseUp (mouseAt (slider, alt));
    }

    // Pixels of a band that carry anything at all: the knob paints nothing but text there.
    static int inkIn (const juce::Image& image, juce::Rectangle<int> band)
    {
        // Any pixel with nonzero alpha counts as ink.
        return countPixels (image, band, [] (juce::Colour c) { return c.getAlpha() > 0; });
    }

    GkLnF lnf;
    TinyProcessor proc;
    Knob knob;
};
} // namespace

TEST_F (KnobTest, ResetsToDefaultOnDoubleClickOrAltClick)
{
    struct Case
    {
        const char* id;
        float setTo; // normalised, away from the default
        bool useAltClick;
    };
    // Each case first pushes its parameter more than 0.05 from the default (checked by ASSERT_GT),
    // so a reset that did nothing would fail the EXPECT_NEAR below.
    const Case cases[] = {
        { "level", 0.9f, false }, { "level", 0.9f, true },
        { "pan", 0.1f, false },   { "cutoff", 0.95f, false }, // skewed range: the default is converted through the skew
        { "mode", 1.0f, true },                               // a choice: the default index
    };

    for (const auto& c : cases)
    {
        auto& parameter = proc.parameter (c.id);
        // The same knob is reattached on each case, so each case also exercises moving between
        // parameters.
        knob.attach (proc.state, c.id, "X");
        parameter.setValueNotifyingHost (c.setTo);
        ASSERT_GT (std::abs (parameter.getValue() - parameter.getDefaultValue()), 0.05f) << c.id;

        c.useAltClick ? altClick() : doubleClick();

        EXPECT_NEAR (parameter.getValue(), parameter.getDefaultValue(), 1.0e-5f) << c.id;
    }
}

TEST_F (KnobTest, ShowsTheParametersOwnValueText)
{
    knob.attach (proc.state, "level", "NIVA");
    EXPECT_TRUE (knob.isAttached());
    // The text comes from the parameter's own formatting, and a host-side change reaches it with
    // no action on the knob.
    EXPECT_EQ (knob.getValueText(), "25 %");

    // A change made elsewhere (host, preset) reaches the knob.
    proc.parameter ("level").setValueNotifyingHost (0.5f);
    EXPECT_EQ (knob.getValueText(), "50 %");
}

TEST_F (KnobTest, UnknownIdDrawsLabelAndValueAndIgnoresDoubleClicks)
{
    // An unknown id leaves the knob unattached but still drawn: both the label band and the value
    // band get more than 10 inked pixels, and neither reset gesture moves the slider off 3.0.
    knob.attach (proc.state, "finnsinte", "NIVA");
    EXPECT_FALSE (knob.isAttached());
    EXPECT_EQ (knob.getLabel(), "NIVA");

    const auto image = render (knob);
    EXPECT_GT (inkIn (image, knob.getLabelBand()), 10);
    EXPECT_GT (inkIn (image, knob.getValueBand()), 10);
    EXPECT_TRUE (knob.getValueText().isNotEmpty());

    auto& slider = knob.getSlider();
    slider.setValue (3.0, juce::sendNotificationSync);
    doubleClick();
    EXPECT_EQ (slider.getValue(), 3.0);
    altClick();
    EXPECT_EQ (slider.getValue(), 3.0);
}

// Reattaching to an unknown id must drop the earlier binding. Afterwards the slider no longer
// writes to level, no longer resets to level's default, and no longer formats with its percent
// text.
TEST_F (KnobTest, ReattachingToAnUnknownIdReleasesTheOldParameter)
{
    auto& level = proc.parameter ("level");
    knob.attach (proc.state, "level", "NIVA");
    knob.attach (proc.state, "finnsinte", "NIVA");
    EXPECT_FALSE (knob.isAttached());

    level.setValueNotifyingHost (0.8f);
    auto& slider = knob.getSlider();
    slider.setValue (0.1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (level.getValue(), 0.8f); // the slider no longer drives the parameter

    doubleClick();
    EXPECT_NEAR (slider.getValue(), 0.1, 1.0e-6);      // and no longer resets to its default
    EXPECT_FALSE (knob.getValueText().contains ("%")); // nor formats with its text function
}

TEST_F (KnobTest, ReattachingMovesToTheNewParameter)
{
    knob.attach (proc.state, "level", "NIVA");
    knob.attach (proc.state, "pan", "PANORERING");
    EXPECT_EQ (knob.getLabel(), "PANORERING");

    auto& slider = knob.getSlider();
    slider.setValue (0.5, juce::sendNotificationSync);
    // The slider value 0.5 lands on pan as normalised 0.75, while level stays at 0.25, so only the
    // newly attached parameter follows the slider.
    EXPECT_FLOAT_EQ (proc.parameter ("pan").getValue(), 0.75f);
    EXPECT_FLOAT_EQ (proc.parameter ("level").getValue(), 0.25f);
}
