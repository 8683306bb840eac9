/*
 * Tests the weave view, which on each tick() compares the published per-lane counters with the
 * values it last saw. When a lane gets a new hit, its last drag is pushed into that lane's history
 * ring. Hits, dwells, moves and bursts set flashes that read 0.86 on the tick that sees them and
 * are multiplied by 0.86 on each later tick. The fixture owns a PublishedState and changes it
 * directly. Rendered pixels are then searched for lane-coloured marks on a time axis from 54 to
 * 178 pixels, and the last test feeds that axis from a real processor.
 */
#include "editor/sections/WeaveView.h"

#include "Capture.h"
#include "editor/look/GkColours.h"
#include "plugin/PublishedState.h"
#include "tests/editor/sections/SectionsTestSupport.h"
#include "tests/sprak/SprakTestSupport.h"

using namespace gk::test;

namespace
{
class WeaveViewTest : public GuiTest
{
protected:
    // rowCentre and the time axis positions assume this 212 by 130 size.
    WeaveViewTest() { weave.setBounds (0, 0, 212, 130); }

    // The drag is published in whole microseconds: 12 ms becomes 12000.
    void hit (int lane, float dragMs, int times = 1)
    {
        auto& l = published.lanes[(size_t) lane];
        l.hits += times;
        l.lastDragMicroseconds = juce::roundToInt (dragMs * 1000.0f);
    }

    // Six rows share the height minus 18, starting at y 16. Lane 1's centre is 16 + 1.5 × 112 / 6
    // = 44.
    float rowCentre (int lane) const { return 16.0f + ((float) lane + 0.5f) * (130.0f - 18.0f) / 6.0f; }

    // The mean x of the pixels in a lane's row (between the names and the tags) close to the lane's colour.
    float markX (const juce::Image& image, int lane, int* count = nullptr)
    {
        const auto colour = GkColours::group (lane);
        const int y = (int) rowCentre (lane);
        double sum = 0.0;
        int n = 0;
        // Looks 5 pixels above and below the row centre, from x 52 to 189. A pixel counts when its
        // summed channel difference from the lane colour is under 60.
        for (int yy = y - 5; yy <= y + 5; ++yy)
            for (int x = 52; x < 190; ++x)
            {
                const auto p = image.getPixelAt (x, yy);
                if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) +
                        std::abs (p.getBlue() - colour.getBlue()) <
                    60)
                {
                    sum += x + 0.5;
                    ++n;
                }
            }
        if (count != nullptr)
            *count = n;
        return n > 0 ? (float) (sum / n) : -1.0f;
    }

    PublishedState published;
    WeaveView weave{ published };
};
} // namespace

TEST_F (WeaveViewTest, CountersAreComparedNotDifferenced)
{
    // dragMs(lane, 0) is the newest history entry, and a lane's hit flash reads 0.86 on the tick
    // that sees the new hit.
    hit (2, 12.0f);
    weave.tick();
    EXPECT_FLOAT_EQ (weave.dragMs (2, 0), 12.0f);
    EXPECT_FLOAT_EQ (weave.hitFlashOf (2), 0.86f);

    hit (2, 30.0f, 2); // two hits within one tick: one entry
    weave.tick();
    EXPECT_FLOAT_EQ (weave.dragMs (2, 0), 30.0f);
    EXPECT_FLOAT_EQ (weave.dragMs (2, 1), 12.0f);
    EXPECT_FLOAT_EQ (weave.dragMs (2, 2), 0.0f);

    weave.tick();
    EXPECT_NEAR (weave.hitFlashOf (2), 0.86f * 0.86f, 1e-6f);
    EXPECT_FLOAT_EQ (weave.dragMs (2, 0), 30.0f) << "no hit, no entry";

    // A counter is compared, not differenced, so three dwells at once give one flash of 0.86, just
    // like a single move.
    published.lanes[4].dwells = 3;
    published.lanes[4].moves = 1;
    weave.tick();
    EXPECT_FLOAT_EQ (weave.dwellFlashOf (4), 0.86f);
    EXPECT_FLOAT_EQ (weave.moveFlashOf (4), 0.86f);
    EXPECT_FLOAT_EQ (weave.burstFlashOf (4), 0.0f);
    published.lanes[4].postBursts = 2;
    weave.tick();
    EXPECT_FLOAT_EQ (weave.burstFlashOf (4), 0.86f);
    EXPECT_NEAR (weave.dwellFlashOf (4), 0.86f * 0.86f, 1e-6f);

    // duckPermille 500 gives a duck peak of 0.5. Once the source drops to 0, the duck peak decays
    // by 0.75 per tick (0.5 → 0.375) and the envelope peak by 0.8 per tick (0.4 → 0.32).
    published.lanes[1].duckPermille = 500;
    published.glueEnvelope = 0.4f;
    weave.tick();
    EXPECT_FLOAT_EQ (weave.duckPeakOf (1), 0.5f);
    EXPECT_FLOAT_EQ (weave.envelopePeak(), 0.4f);
    published.lanes[1].duckPermille = 0;
    published.glueEnvelope = 0.0f;
    weave.tick();
    EXPECT_FLOAT_EQ (weave.duckPeakOf (1), 0.375f);
    EXPECT_FLOAT_EQ (weave.envelopePeak(), 0.32f);
}

// historyIndex(pos, back) returns the slot that is back + 1 before pos, wrapping inside the ring.
// With pos 0 and back 0 it gives kHistory - 1, which is the slot written last.
TEST_F (WeaveViewTest, TheHistoryWrapsInsideEachLanesRing)
{
    for (int pos = 0; pos < WeaveView::kHistory; ++pos)
        for (int back = 0; back < WeaveView::kHistory; ++back)
        {
            const int i = WeaveView::historyIndex (pos, back);
            EXPECT_GE (i, 0);
            EXPECT_LT (i, WeaveView::kHistory);
            EXPECT_EQ ((i + 1 + back) % WeaveView::kHistory, pos);
        }

    // The kick fills its ring with late hits; the snare has one hit on the grid. None of the kick's
    // marks may show up in the snare's row.
    for (int i = 0; i < WeaveView::kHistory; ++i)
    {
        hit (0, 80.0f);
        weave.tick();
    }
    // The snare's one hit is at 0 ms, so all its older entries must still read 0.
    hit (1, 0.0f);
    weave.tick();
    for (int back = 1; back < WeaveView::kHistory; ++back)
        EXPECT_FLOAT_EQ (weave.dragMs (1, back), 0.0f) << back;

    const auto image = render (weave);
    int count = 0;
    const auto snare = GkColours::group (1);
    const int y = (int) rowCentre (1);
    // The search area covers x 100 to 177, which is about 30 ms and later on the axis, over 9 rows
    // around the snare's centre. It uses a looser colour threshold of 120, so that even faint kick
    // colour would be caught.
    count = countPixels (image, { 100, y - 4, 212 - 34 - 100, 9 },
                         [snare] (juce::Colour p)
                         {
                             return std::abs (p.getRed() - snare.getRed()) +
                                        std::abs (p.getGreen() - snare.getGreen()) +
                                        std::abs (p.getBlue() - snare.getBlue()) <
                                    120;
                         });
    EXPECT_EQ (count, 0) << "no snare mark away from 0 ms";
}

TEST_F (WeaveViewTest, MarksSitOnTheTimeAxis)
{
    // 0 to 80 ms maps linearly onto x 54 to 178 (124 = 212 - 88), and values outside that range
    // are held at the ends.
    EXPECT_FLOAT_EQ (weave.xForMs (0.0f), 54.0f);
    EXPECT_FLOAT_EQ (weave.xForMs (80.0f), 54.0f + 124.0f);
    EXPECT_FLOAT_EQ (weave.xForMs (200.0f), 54.0f + 124.0f);
    EXPECT_FLOAT_EQ (weave.xForMs (-5.0f), 54.0f);

    for (int i = 0; i < 8; ++i)
    {
        hit (1, 45.0f);
        hit (3, 95.0f);
        weave.tick();
    }
    const auto image = render (weave);
    // 45 ms lands at 54 + 45 / 80 × 124 = 123.75.
    EXPECT_NEAR (markX (image, 1), 54.0f + 45.0f / 80.0f * 124.0f, 2.0f);
    EXPECT_NEAR (markX (image, 3), 54.0f + 124.0f, 2.0f) << "80 ms and more at the right end";
    EXPECT_NEAR (markX (image, 4), 54.0f, 2.0f) << "a lane that never sounded stays at 0 ms";
}

TEST_F (WeaveViewTest, TheDuckBandAppearsOnlyWhenDucked)
{
    // x 118 to 130 is about 41 to 49 ms. The test counts pixels bluer than the ground by more than
    // 8.
    auto bandPixels = [&]
    {
        const auto image = render (weave);
        // Between the 40 and 50 ms grid lines, above the marks.
        const int y = (int) rowCentre (2) - 7;
        return countPixels (image, { 118, y, 12, 3 },
                            [] (juce::Colour c) { return c.getBlue() > GkColours::ground.getBlue() + 8; });
    };
    weave.tick();
    EXPECT_EQ (bandPixels(), 0);
    published.lanes[2].duckPermille = 900;
    weave.tick();
    EXPECT_GT (bandPixels(), 30);
    // At 10 permille the source is below what shows a band, and after 30 ticks of 0.75 decay the
    // 0.9 peak is far below it too.
    published.lanes[2].duckPermille = 10;
    for (int i = 0; i < 30; ++i)
        weave.tick();
    EXPECT_EQ (bandPixels(), 0);
}

// The view takes no mouse clicks, neither for itself nor for its children.
TEST_F (WeaveViewTest, ItsTitleIsTranslatedAndItIgnoresTheMouse)
{
    bool self = true, children = true;
    weave.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    sprak::test::english();
    juce::StringArray texts;
    for (const auto& t : gkdump::captureWindow (weave, weave).texts)
        texts.add (t.text);
    EXPECT_TRUE (texts.contains ("THE WEAVE")) << texts.joinIntoString (" | ");
    sprak::test::swedish();
}

// The processor's own drag, as the friction publishes it, lands where the axis says.
class WeaveOnProcessorTest : public SectionTest
{
};

// Drives a real processor and checks that the drag the audio publishes for the snare lands at the
// x the axis gives for it.
TEST_F (WeaveOnProcessorTest, ANewSnareMarkSitsAtItsDrag)
{
    // With these parameters at 0 and drag1 at 45, the snare's published drag is expected to be
    // exactly 45000 µs.
    for (const char* id : { "troghet", "jitter", "interlock", "dwell", "turing", "svans", "svang", "ratchet", "fyll",
                            "mutera", "accent", "pump", "rulle", "dna", "drift" })
        proc->setParameterPlain (id, 0.0f);
    proc->setParameterPlain ("drag1", 45.0f);
    setLive (
        [] (gk::Pattern& p)
        {
            // The snare (lane 1) sounds on every second step of the first 16.
            for (int s = 0; s < 16; s += 2)
            {
                p.lanes[1].steps[s].on = true;
                p.lanes[1].steps[s].ref = { 0, 0 };
            }
        });
    WeaveView weave (proc->published());
    weave.setBounds (0, 0, 212, 130);
    // Each round runs audio and then ticks the view, so the view sees the counters advance the way
    // it would while live.
    for (int i = 0; i < 20; ++i)
    {
        runAudio (6, true);
        weave.tick();
    }
    ASSERT_GT (proc->published().lanes[1].hits.load(), 0);
    EXPECT_EQ (proc->published().lanes[1].lastDragMicroseconds.load(), 45000);
    EXPECT_FLOAT_EQ (weave.dragMs (1, 0), 45.0f);

    const auto image = render (weave);
    const auto colour = GkColours::group (1);
    // This is the centre of lane 1, the same value rowCentre(1) gives, which is 44.
    const float rowY = 16.0f + 1.5f * (130.0f - 18.0f) / 6.0f;
    double sum = 0.0;
    int n = 0;
    for (int y = (int) rowY - 6; y <= (int) rowY + 6; ++y)
        for (int x = 52; x < 212 - 34; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) +
                    std::abs (p.getBlue() - colour.getBlue()) <
                60)
            {
                sum += x + 0.5;
                ++n;
            }
        }
    ASSERT_GT (n, 0);
    // The expected x is 54 + 45 / 80 × 124 = 123.75, within 2 pixels.
    EXPECT_NEAR (sum / n, 54.0 + 45.0 / 80.0 * (212.0 - 88.0), 2.0);
}
