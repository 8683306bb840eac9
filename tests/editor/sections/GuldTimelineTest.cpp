/*
 * Tests GuldTimeline against a real GuldRecorder at a low sample rate. The fixture prepares the
 * recorder at 120 BPM and wires the timeline's callbacks to local state: revealed files, a
 * settable millisecond clock, sixteen bookmark slots and the recalled indices. record() feeds
 * constant-level audio with one kick note per call. Tests write audio, call tick so the timeline
 * catches up with the recorder's write count, and then check layout, the selection in frames, the
 * mapping between frames and pixels, rendered pixels in palette colours, bookmark recall, file
 * export and the status texts in both languages.
 */
#include "editor/sections/GuldTimeline.h"

#include "capture/GuldExport.h"
#include "sprak/Sprak.h"
#include "tests/editor/PressSupport.h"
#include "tests/editor/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <juce_audio_basics/juce_audio_basics.h>

using namespace gk::test;
using kv::GuldRecorder;
using kv::GuldTimeline;

namespace
{
// A low rate keeps ten minutes small: 4096 Hz gives a ring of 2400 overview blocks.
constexpr double kRate = 4096.0;

// Colours that cannot be mistaken for one another in a rendered image.
const kv::GuldPalette kPalette{
    juce::Colour (0xff101010), juce::Colour (0xff202020), juce::Colour (0xffff0000), juce::Colour (0xff0000ff),
    juce::Colour (0xffffff00), juce::Colour (0xff00ff00), juce::Colour (0xff808080), juce::Colour (0xff00ffff),
};

// Compares packed ARGB values, so a match needs all four channels equal; a blended or antialiased
// pixel does not count.
bool same (juce::Colour a, juce::Colour b)
{
    return a.getARGB() == b.getARGB();
}

// Sets the language for the life of the object, as a loaded setting would.
struct ScopedLanguage
{
    // Saves both flags before overwriting them, and the destructor writes them back, so later
    // tests see the language as it was even if an expectation inside the scope fails.
    explicit ScopedLanguage (bool english)
        : wasLoaded (sprak::laddat())
        , wasEnglish (sprak::lage())
    {
        sprak::laddat() = true;
        sprak::lage() = english;
    }
    ~ScopedLanguage()
    {
        sprak::laddat() = wasLoaded;
        sprak::lage() = wasEnglish;
    }
    bool wasLoaded, wasEnglish;
};

class GuldTimelineTest : public GuiTest
{
protected:
    GuldTimelineTest()
    {
        // The recorder is prepared before the timeline is built. At 120 BPM a bar is 2 s, so the
        // followed 32 bars are 64 s.
        recorder.prepare (kRate);
        recorder.bpm.store (120.0);
        timeline = std::make_unique<GuldTimeline> (recorder, kPalette);
        timeline->setBounds (0, 0, 1256, 112);
        // The callbacks capture this, so each test reads revealed, clock, marks and recalled
        // directly; clock starts at 1000 and tests advance it by hand to age status messages.
        timeline->revealFile = [this] (const juce::File& f) { revealed.add (f); };
        timeline->milliseconds = [this] { return clock; };
        timeline->bookmarkCount = 16;
        timeline->bookmarkAt = [this] (int i) { return marks[(size_t) i]; };
        timeline->onRecall = [this] (int i) { recalled.push_back (i); };
    }

    // `seconds` of a constant level, with a kick note at the start.
    void record (double seconds, float level = 0.25f)
    {
        // Rounds seconds to whole frames: 60 s gives 245,760 frames.
        const auto frames = (int64_t) std::llround (seconds * kRate);
        // One second of samples, 4096 frames, is reused for both channels; writes go in chunks of
        // at most that size, with a shorter last chunk.
        std::vector<float> x (4096, level);
        // The note is written before the audio, so each record call adds one note at its start;
        // the MIDI test counts two notes from two calls.
        recorder.writeNote (36, 100);
        for (int64_t done = 0; done < frames;)
        {
            const int n = (int) std::min<int64_t> (4096, frames - done);
            recorder.write (x.data(), x.data(), n);
            done += n;
        }
    }

    // The total number of frames ever written; it keeps growing past the ring's capacity, which is
    // why count() - capacity is the oldest frame once the ring is full.
    uint64_t count() const { return recorder.writeCount.load(); }
    uint64_t seconds (double s) const { return (uint64_t) std::llround (s * kRate); }
    juce::Rectangle<int> strip() const { return timeline->stripBounds(); }

    ScopedHome home;
    GuldRecorder recorder;
    std::unique_ptr<GuldTimeline> timeline;
    // Value-initialised, so every slot starts at frame 0 and marked invalid.
    std::array<std::pair<uint64_t, bool>, 16> marks{};
    std::vector<int> recalled;
    juce::Array<juce::File> revealed;
    juce::uint32 clock = 1000;
};
} // namespace

TEST_F (GuldTimelineTest, ButtonsSitAgainstTheRightEdgeAboveTheStrip)
{
    // The buttons are 90 px wide with 4 px gaps, and the last one ends at 1246, 10 px in from the
    // 1256 px width; the strip has the same 10 px side margins (10 + 1236 = 1246) and runs from y
    // 36 to 106.
    EXPECT_EQ (timeline->bookmarkButton().getBounds(), juce::Rectangle<int> (874, 8, 90, 22));
    EXPECT_EQ (timeline->recallButton().getBounds(), juce::Rectangle<int> (968, 8, 90, 22));
    EXPECT_EQ (timeline->wavButton().getBounds(), juce::Rectangle<int> (1062, 8, 90, 22));
    EXPECT_EQ (timeline->midiButton().getBounds(), juce::Rectangle<int> (1156, 8, 90, 22));
    EXPECT_EQ (strip(), juce::Rectangle<int> (10, 36, 1236, 70));

    // Hiding MIDI moves each remaining button one slot, 94 px, to the right.
    timeline->setShowMidi (false);
    EXPECT_FALSE (timeline->midiButton().isVisible());
    EXPECT_EQ (timeline->wavButton().getBounds(), juce::Rectangle<int> (1156, 8, 90, 22));
    EXPECT_EQ (timeline->bookmarkButton().getBounds(), juce::Rectangle<int> (968, 8, 90, 22));
}

TEST_F (GuldTimelineTest, TheTextsStayLeftOfTheButtons)
{
    // Thirty seconds and a tick are needed before the length label has any text to draw.
    record (30);
    timeline->tick();
    ASSERT_TRUE (timeline->lengthLabel().isNotEmpty());
    const auto image = render (*timeline);
    // The label is drawn in the selection colour, right-aligned in the text row.
    const juce::Rectangle<int> row (0, 8, timeline->bookmarkButton().getX(), 22);
    const auto inRow = countPixels (image, row, [] (juce::Colour c) { return same (c, kPalette.selection); });
    const auto underButtons = countPixels (image, { timeline->bookmarkButton().getX(), 8, 400, 22 },
                                           [] (juce::Colour c) { return same (c, kPalette.selection); });
    EXPECT_GT (inRow, 20);
    EXPECT_EQ (underButtons, 0);
}

TEST_F (GuldTimelineTest, TheSelectionFollowsTheLast32Bars)
{
    struct Case
    {
        double recorded, bpm, expectedSeconds;
    };
    // 120 BPM: 64 s; 30 BPM and below 40: 192 s; less recorded than that: all of it.
    for (const auto c : { Case{ 100, 120, 64 }, Case{ 20, 120, 20 }, Case{ 300, 30, 192 }, Case{ 300, 150, 51.2 } })
    {
        // Each case begins from an empty recorder at kRate, so frames from the previous case
        // cannot lengthen the selection.
        recorder.prepare (kRate * 2); // start empty
        recorder.prepare (kRate);
        recorder.bpm.store (c.bpm);
        record (c.recorded);
        timeline->tick();
        EXPECT_FALSE (timeline->isManual());
        EXPECT_EQ (timeline->selectionEnd(), count());
        // The expected length is the smaller of what was recorded and 32 bars of 4 beats, that is
        // 7680 / bpm seconds: 150 BPM gives 51.2 s, while 30 BPM is held at 40, giving 192 s.
        EXPECT_NEAR ((double) (timeline->selectionEnd() - timeline->selectionStart()) / kRate, c.expectedSeconds, 1e-3)
            << c.recorded << " s at " << c.bpm;
    }
    // Past the ring's length the selection still ends now.
    record (700);
    timeline->tick();
    EXPECT_EQ (timeline->selectionEnd(), count());
}

TEST_F (GuldTimelineTest, DraggingSelectsAndADoubleClickFollowsAgain)
{
    record (60);
    timeline->tick();
    const float y = (float) strip().getCentreY();
    // Two seconds of the ten-minute ring in strip pixels.
    const float twoSeconds = 2.0f * (float) kRate / (float) recorder.capacity * (float) strip().getWidth();
    const float x0 = 100.0f;

    // The press at the right end starts a manual selection that is empty until the drag.
    Gesture g{ *timeline, { x0 + twoSeconds, y } };
    g.down();
    EXPECT_TRUE (timeline->isManual());
    EXPECT_EQ (timeline->selectionStart(), timeline->selectionEnd());
    g.dragTo ({ x0, y }); // leftwards: the anchor becomes the end
    EXPECT_EQ (timeline->selectionStart(), timeline->frameAt (x0));
    EXPECT_EQ (timeline->selectionEnd(), timeline->frameAt (x0 + twoSeconds));
    // Two seconds at 120 BPM is one bar; the label is read in Swedish first, then read again for
    // the same selection inside the English scope.
    EXPECT_EQ (timeline->lengthLabel(), juce::String::fromUTF8 ("2.0 s  ·  1.0 takter"));
    {
        const ScopedLanguage english (true);
        EXPECT_EQ (timeline->lengthLabel(), juce::String::fromUTF8 ("2.0 s  ·  1.0 bars"));
    }

    // The manual selection stays where it is while the recording goes on.
    const auto start = timeline->selectionStart();
    record (5);
    timeline->tick();
    EXPECT_EQ (timeline->selectionStart(), start);

    // A double click returns to following, so the selection end jumps back to the current write
    // count.
    timeline->mouseDoubleClick (pressEvent (*timeline, { x0, y }, { x0, y }, {}, 2));
    EXPECT_FALSE (timeline->isManual());
    EXPECT_EQ (timeline->selectionEnd(), count());

    // A press outside the strip selects nothing.
    Gesture outside{ *timeline, { 20.0f, 20.0f } };
    outside.down();
    outside.dragTo ({ 400.0f, 20.0f });
    EXPECT_FALSE (timeline->isManual());
}

TEST_F (GuldTimelineTest, FramesUnderTheMouseAreClampedToTheRecording)
{
    record (60);
    const auto s = strip();
    // x 0 is left of the strip and clamps to frame 0; past the right edge only 60 of the 600 s
    // exist, so it clamps to the write count.
    EXPECT_EQ (timeline->frameAt (0.0f), 0u);
    EXPECT_EQ (timeline->frameAt ((float) s.getRight() + 50.0f), count()) << "nothing is recorded there yet";
    // Five percent across the strip is five percent of the ring, 122,880 frames, within one frame.
    EXPECT_NEAR ((double) timeline->frameAt (s.getX() + 0.05f * s.getWidth()), 0.05 * recorder.capacity, 1.0);

    record (700); // full: the strip shows the last ten minutes
    // Once the ring is full the left edge maps to count() - capacity and the right edge to
    // count().
    const auto oldest = count() - recorder.capacity;
    EXPECT_EQ (timeline->frameAt ((float) s.getX()), oldest);
    EXPECT_EQ (timeline->frameAt ((float) s.getRight()), count());
}

// The fault this guards: a "now" line drawn at the right end while the first ten minutes still fill
// the strip from the left points at a moment that has not been recorded.
TEST_F (GuldTimelineTest, TheNowLineIsWhereTheRecordingIs)
{
    const auto s = strip();
    // Collects every strip column whose pixel two rows above the strip's bottom is in the now
    // colour.
    auto nowColumns = [&]
    {
        const auto image = render (*timeline);
        std::vector<int> columns;
        for (int x = s.getX(); x < s.getRight(); ++x)
            if (same (image.getPixelAt (x, s.getBottom() - 2), kPalette.now))
                columns.push_back (x);
        return columns;
    };

    record (60); // a tenth of the ring
    timeline->tick();
    // 60 s is a tenth of the ring: 10 + 0.1 × 1236 = 133.6, so column 133, and exactly one column
    // may show the line.
    const int expected = (int) std::floor (s.getX() + 0.1 * s.getWidth());
    EXPECT_NEAR (timeline->nowX(), s.getX() + 0.1f * s.getWidth(), 0.5f);
    EXPECT_EQ (nowColumns(), std::vector<int> ({ expected }));

    record (600); // the ring is full: now is the right end
    timeline->tick();
    // With 660 s recorded the ring is full, and the line sits in the last column, 1245.
    EXPECT_EQ (nowColumns(), std::vector<int> ({ s.getRight() - 1 }));
}

// A full ring scrolls in whole columns: between two steps the picture stands still, so the timer
// repaints only the moving edges and not the whole strip on every tick.
TEST_F (GuldTimelineTest, AFullRingScrollsInWholeColumns)
{
    // 610 s fills the ring, then 20 s of alternating half-second levels gives bars that would show
    // any shift.
    record (610);
    for (int i = 0; i < 40; ++i)
        record (0.5, i % 2 == 0 ? 0.1f : 0.6f); // a pattern that shows any shift
    const auto s = strip();
    // Integer division: 2,457,600 / 1236 = 1988 frames per column, with 432 frames left over.
    const uint64_t framesPerColumn = recorder.capacity / (uint64_t) s.getWidth();
    const auto bars = [&]
    {
        // Paints only the overview for an explicit write count into an image the size of the area
        // up to the strip's bottom-right corner, so two calls can be compared pixel by pixel.
        juce::Image image (juce::Image::ARGB, s.getRight(), s.getBottom(), true);
        juce::Graphics g (image);
        timeline->paintOverview (g, s, count());
        return image;
    };
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Step to the start of a column, then stay inside it.
    const uint64_t intoColumn = recorder.oldestFrame (count()) % framesPerColumn;
    // Two temporary vectors serve as the left and right channels of the same length.
    recorder.write (std::vector<float> (framesPerColumn - intoColumn, 0.3f).data(),
                    std::vector<float> (framesPerColumn - intoColumn, 0.3f).data(),
                    (int) (framesPerColumn - intoColumn));
    // A frame 100 s back, well inside the ring, serves as a fixed reference whose x is tracked.
    const uint64_t marked = count() - seconds (100);
    const float markedX = timeline->xOfFrame (marked);
    const auto before = bars();
    // Half a column, 994 frames, stays within the column: the reference keeps its x and the bars
    // stay pixel-identical.
    record ((double) (framesPerColumn / 2) / kRate, 0.0f);
    EXPECT_FLOAT_EQ (timeline->xOfFrame (marked), markedX);
    EXPECT_TRUE (sameImage (bars(), before));

    // A further whole column crosses a column boundary, so the reference moves exactly one pixel
    // left and the picture changes.
    record ((double) framesPerColumn / kRate, 0.0f); // into the next column: one pixel to the left
    EXPECT_NEAR (timeline->xOfFrame (marked), markedX - 1.0f, 0.01f);
    EXPECT_FALSE (sameImage (bars(), before));
}

TEST_F (GuldTimelineTest, OverviewShowsThePeaksOfWhatIsStillRecorded)
{
    // 0–30 s is silence and 30–60 s is level 0.5; nothing after 60 s is recorded.
    record (30, 0.0f);
    record (30, 0.5f);
    timeline->tick();
    const auto s = strip();
    const auto image = render (*timeline);
    auto barHeight = [&] (double atSeconds)
    {
        // Maps seconds to a column over the 600 s span: 45 s gives 10 + 0.075 × 1236 = 102.7,
        // column 102.
        const int x = (int) (s.getX() + atSeconds / 600.0 * s.getWidth());
        int red = 0;
        for (int y = s.getY(); y < s.getBottom(); ++y)
            red += same (image.getPixelAt (x, y), kPalette.bars) ? 1 : 0;
        return red;
    };
    EXPECT_EQ (barHeight (15.0), 0) << "silence";
    // Half scale: 0.45 * 70 * 127 / 255 = 15.7 px each way.
    EXPECT_NEAR (barHeight (45.0), 31, 2);
    EXPECT_EQ (barHeight (120.0), 0) << "not recorded yet";
}

TEST_F (GuldTimelineTest, BookmarksInTheRingAreMarked)
{
    record (120);
    // Slot 3 is valid at 60 s and slot 4 invalid at 90 s; only the valid one may draw a mark.
    marks[3] = { seconds (60), true };
    marks[4] = { seconds (90), false }; // not valid
    timeline->tick();
    const auto s = strip();
    const auto image = render (*timeline);
    auto marked = [&] (double atSeconds)
    {
        // A mark must cover pixels 2 px inside both the top and the bottom of the strip, so it
        // spans the strip's height.
        const int x = (int) std::floor (s.getX() + atSeconds / 600.0 * s.getWidth());
        return same (image.getPixelAt (x, s.getY() + 2), kPalette.bookmarks) &&
               same (image.getPixelAt (x, s.getBottom() - 2), kPalette.bookmarks);
    };
    EXPECT_TRUE (marked (60.0));
    EXPECT_FALSE (marked (90.0));
}

TEST_F (GuldTimelineTest, RecallChoosesTheLatestBookmarkInTheSelectionElseTheLatest)
{
    record (200);
    timeline->tick(); // following: the last 64 s, 136..200
    struct Case
    {
        std::vector<std::pair<int, double>> valid; // index, seconds
        int expected;
    };
    // The second case has 150, 190 and 160 inside 136..200, and the latest, 190, is slot 1, while
    // 30 lies outside. In the third none lies inside and the latest overall, 100, is slot 6. In
    // the fourth 199 is inside and 135 just outside, so slot 9 wins.
    const Case cases[] = {
        { {}, -1 },
        { { { 0, 150 }, { 1, 190 }, { 2, 160 }, { 3, 30 } }, 1 },
        { { { 5, 10 }, { 6, 100 }, { 7, 40 } }, 6 }, // none inside: the latest overall
        { { { 9, 199 }, { 10, 135 } }, 9 },
    };
    for (const auto& c : cases)
    {
        // Every slot is reset before each case, so marks from earlier cases cannot be chosen.
        marks.fill ({ 0, false });
        for (auto [i, at] : c.valid)
            marks[(size_t) i] = { seconds (at), true };
        // The invalid mark at 195 lies inside the window and is later than most valid ones, yet
        // must not be recalled.
        marks[15] = { seconds (195), false }; // an invalid one is never chosen
        recalled.clear();
        timeline->recallFromSelection();
        if (c.expected < 0)
        {
            EXPECT_TRUE (recalled.empty());
            continue;
        }
        ASSERT_EQ (recalled.size(), 1u);
        EXPECT_EQ (recalled[0], c.expected);
        // After a recall the status line shows the recall message, here in Swedish.
        EXPECT_EQ (timeline->statusLine(), juce::String::fromUTF8 ("Återkallat bokmärke"));
    }
}

TEST_F (GuldTimelineTest, AClickOnWavSavesItAndSaysSoForFourSeconds)
{
    record (20);
    timeline->tick();
    // The standing line is kept to check that it returns once the save message expires.
    const auto standing = timeline->statusLine();
    EXPECT_EQ (standing, juce::String::fromUTF8 ("alltid på · senaste 10 min · markera och dra ut"));

    auto& wav = timeline->wavButton();
    // A press and a release 2 px apart count as a click on the WAV button: the file is saved and
    // handed to revealFile once.
    Gesture g{ wav, { 40.0f, 11.0f } };
    g.down();
    g.upAt ({ 42.0f, 11.0f });

    ASSERT_EQ (revealed.size(), 1);
    const auto file = revealed[0];
    EXPECT_EQ (file.getParentDirectory(), kv::guldFolder ("KUGGVERKET"));
    const auto w = readWav (file);
    // 24-bit stereo with all 20 s, 81,920 frames, since 20 s is less than the 64 s of 32 bars.
    EXPECT_EQ (w.bits, 24);
    EXPECT_EQ (w.audio.getNumChannels(), 2);
    EXPECT_EQ (w.audio.getNumSamples(), (int) seconds (20));
    EXPECT_EQ (timeline->statusLine(), "Sparad: " + file.getFileName());

    // The message is set at clock 1000 and still shows at 4999; at 5000 the standing line is back,
    // so it lasts 4000 ms.
    clock += 3999;
    EXPECT_EQ (timeline->statusLine(), "Sparad: " + file.getFileName());
    clock += 1;
    EXPECT_EQ (timeline->statusLine(), standing);
}

TEST_F (GuldTimelineTest, DraggingMidiHandsOutAFileWithATrackPerLane)
{
    timeline->name = "GRUSK";
    timeline->laneName = [] (int lane) { return juce::String ("lane ") + juce::String (lane); };
    // Two calls write two kick notes into the recording.
    record (10);
    record (10);
    timeline->tick();
    juce::File handed;
    // Replacing startExternalDrag captures the offered URL as a local file instead of starting a
    // system drag; returning true reports that the drag began.
    timeline->midiButton().startExternalDrag = [&] (const juce::String& item, juce::Component&, std::function<void()>)
    {
        handed = juce::URL (item).getLocalFile();
        return true;
    };
    Gesture g{ timeline->midiButton(), { 40.0f, 11.0f } };
    g.down();
    // Dragging 29 px down from the press starts the external drag.
    g.dragTo ({ 40.0f, 40.0f });
    ASSERT_TRUE (handed.existsAsFile());
    EXPECT_EQ (handed.getParentDirectory(), kv::guldFolder ("GRUSK"));
    EXPECT_TRUE (handed.hasFileExtension (".mid"));

    juce::FileInputStream in (handed);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // The file must hold seven tracks, and track 1 must carry the two note-ons written by record.
    ASSERT_EQ (midi.getNumTracks(), 7);
    int notes = 0;
    for (const auto* e : *midi.getTrack (1))
        notes += e->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (notes, 2);
    EXPECT_TRUE (revealed.isEmpty()) << "a drag does not open the file manager";
}

TEST_F (GuldTimelineTest, ANewRecordingEndsAManualSelection)
{
    record (60);
    Gesture g{ *timeline, { 50.0f, 60.0f } };
    g.down();
    g.dragTo ({ 80.0f, 60.0f });
    ASSERT_TRUE (timeline->isManual());
    // Preparing at another rate starts a new recording, so the next tick drops the manual
    // selection and both ends fall to 0 with nothing written.
    recorder.prepare (kRate * 2);
    timeline->tick();
    EXPECT_FALSE (timeline->isManual());
    EXPECT_EQ (timeline->selectionEnd(), 0u);
    EXPECT_EQ (timeline->selectionStart(), 0u);
}

TEST_F (GuldTimelineTest, TwoMinuteRingSaysSo)
{
    // The ring is sized by framesFor for two minutes at this rate, and the status line reports 2
    // min instead of 10.
    recorder.prepare (kRate * 3, GuldRecorder::framesFor (kRate * 3, 2)); // ten minutes not to be had
    EXPECT_EQ (timeline->statusLine(), juce::String::fromUTF8 ("alltid på · senaste 2 min · markera och dra ut"));
}

TEST_F (GuldTimelineTest, EnglishTextsComeFromTheWordList)
{
    const ScopedLanguage english (true);
    // A timeline built inside the scope takes its button texts, tooltip and status in English when
    // it is constructed.
    GuldTimeline t (recorder, kPalette);
    EXPECT_EQ (t.bookmarkButton().getButtonText(), "GOLD");
    EXPECT_EQ (t.recallButton().getButtonText(), "RECALL");
    EXPECT_EQ (t.wavButton().getButtonText(), "DRAG OUT WAV");
    EXPECT_EQ (t.midiButton().getButtonText(), "DRAG OUT MIDI");
    EXPECT_EQ (t.recallButton().getTooltip(), "Play on from the bookmark in the selection.");
    EXPECT_EQ (t.statusLine(), juce::String::fromUTF8 ("always on · last 10 min · select and drag out"));
}
