/*
 * Tests a meter that reads a shared atomic peak gain and paints a bar in a 12 x 100 box. The
 * fixture converts a dB level to gain, stores it in the atomic, renders the meter and samples its
 * middle column. Tests check that silence and levels at or below -48 dB paint only the empty
 * colour, that -24 dB fills the lower half with the cold colour, and that levels above -1 dB
 * switch to the accent colour. They also check how the static fillFraction maps NaN, negative,
 * infinite and oversized gains.
 */
#include "editor/widgets/Meter.h"

#include "editor/look/GkColours.h"
#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
class MeterTest : public GuiTest
{
protected:
    // Renders a 12 x 100 meter showing a level in dB (or silence when db is null).
    juce::Image renderAt (std::optional<float> db)
    {
        // Silence is stored as gain 0; decibelsToGain with a -1000 floor turns -24 dB into about
        // 0.063.
        peak.store (db ? juce::Decibels::decibelsToGain (*db, -1000.0f) : 0.0f);
        meter.setBounds (0, 0, 12, 100);
        return render (meter);
    }

    // The middle column, away from the rounded corners, from the top (0) to the bottom (99).
    static juce::Colour at (const juce::Image& image, int y) { return image.getPixelAt (6, y); }

    std::atomic<float> peak{ 0.0f };
    Meter meter{ &peak };
};
} // namespace

TEST_F (MeterTest, EmptyForSilenceAndAtOrBelowTheFloor)
{
    for (auto db : { std::optional<float>{}, std::optional<float> (-48.0f), std::optional<float> (-60.0f) })
    {
        const auto image = renderAt (db);
        for (int y = 0; y < 100; ++y)
            ASSERT_EQ (at (image, y), GkColours::raised) << "y " << y << (db ? " at dB " + std::to_string (*db) : "");
    }
}

TEST_F (MeterTest, FullAccentBarAtZeroDb)
{
    const auto image = renderAt (0.0f);
    for (int y : { 1, 50, 98 })
        EXPECT_EQ (at (image, y), GkColours::sodium) << "y " << y;
}

TEST_F (MeterTest, HalfColdBarAtMinus24Db)
{
    // With -48 dB empty and 0 dB full, -24 dB fills half the height: the edge lies near y = 50, so
    // y = 48 is empty and y = 52 is filled.
    const auto image = renderAt (-24.0f);
    EXPECT_EQ (at (image, 25), GkColours::raised);
    EXPECT_EQ (at (image, 48), GkColours::raised);
    EXPECT_EQ (at (image, 52), GkColours::cold);
    EXPECT_EQ (at (image, 98), GkColours::cold);
}

TEST_F (MeterTest, TurnsToTheAccentAboveMinusOneDb)
{
    // The colour switches at -1 dB: -0.5 dB paints the accent at the bottom, while -1.5 dB stays
    // cold.
    EXPECT_EQ (at (renderAt (-0.5f), 98), GkColours::sodium);
    EXPECT_EQ (at (renderAt (-1.5f), 98), GkColours::cold);
}

TEST (MeterFill, UnreadableLevelsShowSilenceOrFull)
{
    EXPECT_EQ (Meter::fillFraction (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (Meter::fillFraction (-0.5f), 0.0f);
    EXPECT_EQ (Meter::fillFraction (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (Meter::fillFraction (4.0f), 1.0f); // clipping output stays a full bar
}

TEST_F (MeterTest, WithoutAPeakShowsSilence)
{
    // A meter built with a null peak pointer still paints, showing silence.
    Meter orphan (nullptr);
    orphan.setBounds (0, 0, 12, 100);
    const auto image = render (orphan);
    EXPECT_EQ (image.getPixelAt (6, 98), GkColours::raised);
}
