/*
 * Tests RingView by rendering patterns where every step is on and counting pixels. It checks where
 * the dots of each ring sit, that playheads appear only while audio plays, and how faintly a muted
 * lane is drawn. Before each test the fixture builds a seeded processor through SectionTest and a
 * 116-pixel-square ring on top of it. The playhead tests drive the processor with runAudio, then
 * tick the ring so it picks up the step positions the processor published.
 */
#include "editor/sections/RingView.h"

#include "editor/look/GkColours.h"
#include "tests/editor/sections/SectionsTestSupport.h"

using namespace gk::test;

namespace
{
class RingViewTest : public SectionTest
{
protected:
    void SetUp() override
    {
        SectionTest::SetUp();
        // The ring is made after SectionTest::SetUp because it is built from the processor that
        // call creates.
        ring = std::make_unique<RingView> (*proc);
        ring->setBounds (0, 0, 116, 116);
    }
    void TearDown() override
    {
        // The ring goes first, while the processor it was built from still exists.
        ring.reset();
        SectionTest::TearDown();
    }

    // The pixels of a small box around a dot's centre that are close to a colour.
    int near (const juce::Image& image, juce::Point<float> centre, juce::Colour colour, int radius = 1)
    {
        const auto c = centre.toInt();
        return countPixels (image, { c.x - radius, c.y - radius, 2 * radius + 1, 2 * radius + 1 },
                            [colour] (juce::Colour p)
                            {
                                // A pixel counts when its channel differences add up to less than
                                // 40. A pixel off by 15 in each channel sums to 45 and does not
                                // count. Radius 1 checks a 3 by 3 box; radius 0 checks the single
                                // centre pixel.
                                return std::abs (p.getRed() - colour.getRed()) +
                                           std::abs (p.getGreen() - colour.getGreen()) +
                                           std::abs (p.getBlue() - colour.getBlue()) <
                                       40;
                            });
    }

    // Only lanes 5 and 0 get new lengths; the other lanes keep the length a default Pattern gives
    // them.
    static gk::Pattern allOn (int lengthOfLane5, int lengthOfLane0)
    {
        gk::Pattern p;
        for (auto& l : p.lanes)
            for (auto& st : l.steps)
                st.on = true;
        p.lanes[5].length = lengthOfLane5;
        p.lanes[0].length = lengthOfLane0;
        return p;
    }

    std::unique_ptr<RingView> ring;
};
} // namespace

TEST_F (RingViewTest, OneDotPerStepOnEachRing)
{
    ring->setPattern (allOn (32, 1));
    const auto image = render (*ring);
    const auto textur = GkColours::group (5), kick = GkColours::group (0);

    // 32 dots on the outer ring and nothing half-way between them.
    for (int s = 0; s < 32; ++s)
    {
        EXPECT_GT (near (image, ring->dotCentre (5, s), textur), 0) << s;
        // This is the angle half-way between dots s and s+1, measured clockwise from the top
        // around the centre (58, 58) of the 116-pixel ring. For s = 0 it is π/32, just right of
        // the top.
        const float between = ((float) s + 0.5f) * juce::MathConstants<float>::twoPi / 32.0f;
        const juce::Point<float> gap (58.0f + ring->ringRadius (5) * std::sin (between),
                                      58.0f - ring->ringRadius (5) * std::cos (between));
        EXPECT_EQ (near (image, gap, textur, 0), 0) << s;
    }
    // One dot, at the top, on the inner ring.
    EXPECT_NEAR (ring->dotCentre (0, 0).x, 58.0f, 1e-4f);
    // Screen y grows downward, so a y below 58 puts step 0 above the centre.
    EXPECT_LT (ring->dotCentre (0, 0).y, 58.0f);
    EXPECT_GT (near (image, ring->dotCentre (0, 0), kick), 0);
    // Angles are in radians and all lie away from 0, where the single dot of a length-1 lane sits.
    for (float angle : { 0.5f, 1.5f, 3.14f, 4.7f })
    {
        const juce::Point<float> elsewhere (58.0f + ring->ringRadius (0) * std::sin (angle),
                                            58.0f - ring->ringRadius (0) * std::cos (angle));
        EXPECT_EQ (near (image, elsewhere, kick, 0), 0) << angle;
    }
}

TEST_F (RingViewTest, PlayheadsOnlyWhilePlaying)
{
    ring->setPattern (allOn (16, 16));
    auto whiteDots = [&]
    {
        return countPixels (render (*ring), ring->getLocalBounds(),
                            [] (juce::Colour c)
                            { return c.getRed() > 250 && c.getGreen() > 250 && c.getBlue() > 250; });
    };

    // Thirty rolling blocks move the transport far enough for each lane to have a current step.
    runAudio (30, true);
    ring->tick();
    EXPECT_GT (whiteDots(), 6 * 10) << "six playheads on steps that are on";
    for (int l = 0; l < gk::kNumLanes; ++l)
        EXPECT_EQ (ring->playheadOf (l), proc->published().lanes[(size_t) l].currentStep.load());

    // Two blocks with the transport stopped are enough for every playhead to read -1.
    runAudio (2, false);
    ring->tick();
    EXPECT_EQ (whiteDots(), 0);
    for (int l = 0; l < gk::kNumLanes; ++l)
        EXPECT_EQ (ring->playheadOf (l), -1);

    // SPELA plays while the host stands still.
    proc->setPlaySelf (true);
    runAudio (10, false);
    ring->tick();
    EXPECT_GT (whiteDots(), 0);
    proc->setPlaySelf (false);
}

TEST_F (RingViewTest, AMutedLaneIsDrawnAtThirtyPercent)
{
    auto p = allOn (16, 16);
    ring->setPattern (p);
    const auto open = render (*ring);
    p.lanes[3].mute = true;
    ring->setPattern (p);
    const auto muted = render (*ring);

    const auto centre = ring->dotCentre (3, 4).toInt();
    const auto before = open.getPixelAt (centre.x, centre.y), after = muted.getPixelAt (centre.x, centre.y);
    // The test takes this as the ring's backdrop colour when it measures a dot's share of a pixel.
    const auto background = GkColours::raised.darker (0.2f);
    const auto colour = GkColours::group (3);
    // The dot's share of the pixel falls to 30 %.
    const float full =
        (float) (before.getRed() - background.getRed()) / (float) (colour.getRed() - background.getRed());
    const float faint =
        (float) (after.getRed() - background.getRed()) / (float) (colour.getRed() - background.getRed());
    EXPECT_NEAR (full, 1.0f, 0.05f);
    EXPECT_NEAR (faint, 0.3f, 0.05f);
}
