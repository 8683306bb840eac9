/*
 * Draws a strip of the GuldRecorder ring buffer with peak bars, a selection, bookmark markers and
 * a now line, plus buttons to bookmark, recall and drag the selection out as WAV or MIDI. The
 * strip always spans capacity frames starting at stripOrigin, the oldest frame rounded down to a
 * whole column. frameAt and xOfFrame convert between pixels and frames on that basis. A timer
 * calls tick, which polls writeCount and generation: in follow mode the selection trails the last
 * 32 bars, a press in the strip switches to manual selection, and a double-click goes back to
 * following. Bookmarks, recall, lane names, file reveal and the clock all come through replaceable
 * callbacks.
 */
#include "editor/sections/GuldTimeline.h"

#include "capture/GuldExport.h"
#include "editor/look/GkFonts.h"
#include "sprak/Sprak.h"

#include <algorithm>
#include <cmath>

namespace kv
{
namespace
{
    constexpr int kMargin = 10; // the strip's left and right edge
    constexpr int kButtonWidth = 90;
    constexpr int kButtonGap = 4;
    constexpr int kButtonTop = 8;
    constexpr int kTitleWidth = 52;
    constexpr float kBarHalfHeight = 0.45f; // of the strip's height, at a full-scale peak
    constexpr float kMarkerWidth = 10.0f, kMarkerHeight = 8.0f;

    // The selection that follows the recording: the last 32 bars of 4/4 (192 s at an unknown tempo).
    double followSeconds (double bpm)
    {
        // 32 bars × 4 beats × 60 s = 7680, so 120 bpm gives 64 s. A tempo of 40 or less, or a
        // non-finite one, falls back to 192 s, which is also the value 7680 gives at exactly 40
        // bpm.
        return bpm > 40.0 && std::isfinite (bpm) ? 7680.0 / bpm : 192.0;
    }
} // namespace

GuldTimeline::GuldTimeline (GuldRecorder& rec, const GuldPalette& colours)
    : recorder (rec)
    , palette (colours)
    , guldButton (sprak::tr ("GULD"))
    , recall (sprak::tr ("ÅTERKALLA"))
    , dragWav (sprak::tr ("DRA UT WAV"))
    , dragMidi (sprak::tr ("DRA UT MIDI"))
{
    // Default MIDI lane names number from 1, so lane 0 becomes "Spår 1".
    laneName = [] (int lane) { return sprak::trTal (juce::String::fromUTF8 ("Spår ") + juce::String (lane + 1)); };
    revealFile = [] (const juce::File& file) { file.revealToUser(); };
    // The clock used to time status messages; it is a callback so it can be replaced.
    milliseconds = [] { return juce::Time::getMillisecondCounter(); };

    guldButton.setTooltip (sprak::tr ("Sätt ett bokmärke här och nu. Mönstret sparas också."));
    recall.setTooltip (sprak::tr ("Spela vidare från bokmärket i markeringen."));
    dragWav.setTooltip (sprak::tr ("Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Vindskafte."));
    dragMidi.setTooltip (sprak::tr ("Dra ut markeringen som MIDI, ett spår per KNARR-spår."));

    guldButton.onClick = [this] { setBookmark(); };
    recall.onClick = [this] { recallFromSelection(); };
    dragWav.makeFile = [this] { return saveWav(); };
    dragMidi.makeFile = [this] { return saveMidi(); };
    dragWav.onSaved = [this] (const juce::File& f) { saved (f); };
    dragMidi.onSaved = [this] (const juce::File& f) { saved (f); };

    // dragWav and dragMidi are cast to TextButton so the braced list has one element type.
    for (auto* b : { &guldButton, &recall, static_cast<juce::TextButton*> (&dragWav),
                     static_cast<juce::TextButton*> (&dragMidi) })
        addAndMakeVisible (b);

    // Storing the current generation keeps the first tick from treating this recording as new;
    // follow sets the starting selection.
    seenGeneration = recorder.generation();
    follow();
    startTimer (kTimerMs);
}

GuldTimeline::~GuldTimeline()
{
    // Stops the timer first, so no tick runs while members are being destroyed.
    stopTimer();
}

void GuldTimeline::setShowMidi (bool show)
{
    showMidi = show;
    dragMidi.setVisible (show);
    // Lays the buttons out again, since hiding MIDI shifts the other three one slot to the right.
    resized();
    repaint();
}

//==============================================================================
juce::Rectangle<int> GuldTimeline::stripBounds() const
{
    // Buttons are height - 16 px tall, capped at 22 and never negative, and the strip starts 14 px
    // below them. Example: height 80 gives buttons of 22, top = 36 and a strip 80 - 6 - 36 = 38 px
    // tall.
    const int buttonHeight = std::max (0, std::min (22, getHeight() - 16));
    const int top = buttonHeight + 14;
    return { kMargin, top, std::max (0, getWidth() - 2 * kMargin), std::max (0, getHeight() - 6 - top) };
}

juce::Rectangle<int> GuldTimeline::textRow() const
{
    // The buttons are packed to the right; GULD is the leftmost of them.
    return { kMargin, kButtonTop, std::max (0, guldButton.getX() - 2 * kMargin), guldButton.getHeight() };
}

void GuldTimeline::resized()
{
    const int buttonHeight = std::max (0, std::min (22, getHeight() - 16));
    int right = getWidth() - kMargin;
    // Right to left, so the last button sits against the edge.
    for (auto* b : { static_cast<juce::Button*> (&dragMidi), static_cast<juce::Button*> (&dragWav),
                     static_cast<juce::Button*> (&recall), static_cast<juce::Button*> (&guldButton) })
    {
        if (b == &dragMidi && !showMidi)
            continue;
        // Example with width 500 and MIDI shown: MIDI at x = 400, WAV at 306, recall at 212 and
        // GULD at 118.
        b->setBounds (right - kButtonWidth, kButtonTop, kButtonWidth, buttonHeight);
        right -= kButtonWidth + kButtonGap;
    }
}

uint64_t GuldTimeline::frameAt (float x) const
{
    const auto strip = stripBounds();
    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    // With no strip width or an empty ring, every x maps to the newest frame.
    if (strip.getWidth() <= 0 || recorder.capacity == 0)
        return count;
    const double f = juce::jlimit (0.0, 1.0, ((double) x - strip.getX()) / strip.getWidth());
    // With a full-width fraction the answer is always count, even where the strip hasn't scrolled
    // to the newest column yet.
    if (f >= 1.0)
        return count; // the right end is now, also in the part of a column the strip has not scrolled by yet
    // Frames grow from stripOrigin by f × capacity and are then clamped to the oldest kept frame
    // and to count. With origin 1230 and capacity 1000, the strip's midpoint maps to 1730.
    return std::min (count,
                     std::max (oldest (count), stripOrigin (count) + (uint64_t) (f * (double) recorder.capacity)));
}

float GuldTimeline::xOfFrame (uint64_t frame) const
{
    const auto strip = stripBounds().toFloat();
    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    const uint64_t first = stripOrigin (count);
    // Frames at or before the origin sit on the left edge; the std::min below pins frames beyond
    // one capacity to the right edge.
    if (recorder.capacity == 0 || frame <= first)
        return strip.getX();
    const double f = std::min (1.0, (double) (frame - first) / (double) recorder.capacity);
    return strip.getX() + (float) (f * strip.getWidth());
}

uint64_t GuldTimeline::stripOrigin (uint64_t count) const noexcept
{
    // Rounds the oldest frame down to a multiple of frames per column, so the picture moves in
    // whole columns instead of sliding sub-pixel. With capacity 1000 and width 100, a column is 10
    // frames, and oldest = 1234 gives 1230.
    const uint64_t first = oldest (count);
    const int width = stripBounds().getWidth();
    if (first == 0 || width <= 0)
        return first;
    // At least one frame per column, so a ring smaller than the strip width doesn't divide into 0.
    const uint64_t framesPerColumn = std::max<uint64_t> (1, recorder.capacity / (uint64_t) width);
    return first / framesPerColumn * framesPerColumn;
}

float GuldTimeline::nowX() const
{
    // Until the ring is full the recording fills the strip from the left: "now" is where it has got to.
    return xOfFrame (recorder.writeCount.load (std::memory_order_acquire));
}

//==============================================================================
void GuldTimeline::follow()
{
    // selEnd is the newest frame and selStart lies one span back, but never before the oldest kept
    // frame. At 48 kHz and 120 bpm the span is 64 s, or 3,072,000 frames.
    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    const double span = recorder.sampleRate * followSeconds (recorder.bpm.load (std::memory_order_relaxed));
    selEnd = count;
    // A zero, negative or non-finite span becomes 0 frames, which collapses the selection to
    // count.
    const uint64_t spanFrames = span > 0.0 && std::isfinite (span) ? (uint64_t) span : 0;
    selStart = std::max (oldest (count), count > spanFrames ? count - spanFrames : 0);
}

void GuldTimeline::tick()
{
    // A new recording (the ring was emptied): positions of the old one mean nothing any more.
    if (const auto generation = recorder.generation(); generation != seenGeneration)
    {
        seenGeneration = generation;
        // Follow mode comes back and any drag in progress is dropped, since the old frame numbers
        // no longer point at audio in the ring.
        manual = false;
        pressInStrip = false;
        repaint();
    }
    if (!manual)
        follow();

    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    const bool showing = messageShowing();
    // Repaints only when new frames have been written.
    if (count != seenCount)
    {
        seenCount = count;
        repaintWhatMoved();
    }
    // Catches a message expiring, so the text row is redrawn once when it goes back to the status
    // line.
    if (showing != seenMessage)
    {
        seenMessage = showing;
        repaint (textRow());
    }
}

void GuldTimeline::repaintWhatMoved()
{
    const auto strip = stripBounds();
    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    // A snapshot of everything the strip shows that can move, compared with the last one to work
    // out the smallest region to repaint.
    const SeenView now{ stripOrigin (count), (int) nowX(), (int) xOfFrame (selStart), (int) xOfFrame (selEnd),
                        statusLine() + lengthLabel() };
    if (now.origin != seenView.origin)
        repaint (strip.expanded (2)); // scrolled by a column: everything moved
    else
    {
        // The overview grows at the now line; the selection moves at its two edges.
        const auto columnsBetween = [this, &strip] (int a, int b)
        {
            // Covers the span between an old and a new x, padded by 2 px on the left and 3 px on
            // the right so 1 px lines at either end are redrawn.
            if (a != b)
                repaint (juce::Rectangle<int>::leftTopRightBottom (std::min (a, b) - 2, strip.getY() - 2,
                                                                   std::max (a, b) + 3, strip.getBottom() + 2));
        };
        columnsBetween (seenView.nowX, now.nowX);
        columnsBetween (seenView.selectionX0, now.selectionX0);
        columnsBetween (seenView.selectionX1, now.selectionX1);
    }
    if (now.texts != seenView.texts)
        repaint (textRow());
    seenView = now;
}

void GuldTimeline::showMessage (const juce::String& text)
{
    message = text;
    messageTime = milliseconds();
    // seenMessage is set here so tick doesn't repaint a second time; it repaints again when
    // messageShowing turns false.
    seenMessage = true;
    repaint (textRow());
}

bool GuldTimeline::messageShowing() const
{
    return message.isNotEmpty() && milliseconds() - messageTime < kMessageMs;
}

juce::String GuldTimeline::statusLine() const
{
    if (messageShowing())
        return message;
    return sprak::trTal (juce::String::fromUTF8 ("alltid på · senaste ") + juce::String (recorder.minutes()) +
                         juce::String::fromUTF8 (" min · markera och dra ut"));
}

juce::String GuldTimeline::lengthLabel() const
{
    // Returns nothing for an empty or reversed selection, or a sample rate that isn't positive;
    // the negated > also catches NaN.
    if (selEnd <= selStart || !(recorder.sampleRate > 0.0))
        return {};
    const double seconds = (double) (selEnd - selStart) / recorder.sampleRate;
    // Bars = bpm × seconds / 240, from 4 beats of 60 s each; 8 s at 120 bpm gives 4.0.
    const double bars = recorder.bpm.load (std::memory_order_relaxed) * seconds / 240.0;
    return sprak::trTal (juce::String (seconds, 1) + juce::String::fromUTF8 (" s  ·  ") + juce::String (bars, 1) +
                         " takter");
}

//==============================================================================
void GuldTimeline::mouseDown (const juce::MouseEvent& e)
{
    // A press outside the strip, such as on the text row, leaves the selection alone, and the drag
    // that follows is ignored.
    pressInStrip = stripBounds().contains (e.getPosition());
    if (!pressInStrip)
        return;
    // Stops following and starts a new selection of zero length at the pressed frame.
    manual = true;
    anchor = frameAt (e.position.x);
    selStart = selEnd = anchor;
    repaint();
}

void GuldTimeline::mouseDrag (const juce::MouseEvent& e)
{
    if (!manual || !pressInStrip)
        return;
    const uint64_t g = frameAt (e.position.x);
    // Ordering the anchor and the current frame lets the drag run in either direction.
    selStart = std::min (anchor, g);
    selEnd = std::max (anchor, g);
    repaint();
}

void GuldTimeline::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only a double-click inside the strip goes back to follow mode.
    if (!stripBounds().contains (e.getPosition()))
        return;
    manual = false;
    pressInStrip = false;
    follow();
    repaint();
}

//==============================================================================
void GuldTimeline::setBookmark()
{
    if (onBookmark)
        onBookmark();
    // Repaints the strip so a new marker appears without waiting for the timer.
    repaint (stripBounds().expanded (2));
}

void GuldTimeline::recallFromSelection()
{
    // Picks the latest valid bookmark inside the selection, or if none is inside, the latest valid
    // one overall. With bookmarks at 100, 500 and 900, a selection of 400-800 recalls 500 and a
    // selection of 950-1000 recalls 900.
    if (!bookmarkAt || !onRecall)
        return;
    int inside = -1, latest = -1;
    uint64_t insidePos = 0, latestPos = 0;
    for (int i = 0; i < bookmarkCount; ++i)
    {
        const auto [position, valid] = bookmarkAt (i);
        if (!valid)
            continue;
        if (position >= selStart && position <= selEnd && (inside < 0 || position > insidePos))
        {
            inside = i;
            insidePos = position;
        }
        if (latest < 0 || position > latestPos)
        {
            latest = i;
            latestPos = position;
        }
    }
    const int chosen = inside >= 0 ? inside : latest;
    // No valid bookmark means no recall and no message.
    if (chosen < 0)
        return;
    onRecall (chosen);
    showMessage (sprak::tr ("Återkallat bokmärke"));
}

juce::File GuldTimeline::saveWav()
{
    return saveGuldWav (recorder, selStart, selEnd, name);
}

juce::File GuldTimeline::saveMidi()
{
    return saveGuldMidi (recorder, selStart, selEnd, name, laneCount, laneName);
}

void GuldTimeline::saved (const juce::File& file)
{
    // Shows the saved file's name, then reveals it if a reveal callback is set.
    showMessage (sprak::tr ("Sparad: ") + file.getFileName());
    if (revealFile)
        revealFile (file);
    repaint();
}

//==============================================================================
void GuldTimeline::paintOverview (juce::Graphics& g, juce::Rectangle<int> strip, uint64_t count) const
{
    // Draws one 1 px bar per column from the per-block peak bytes in recorder.overview, which wrap
    // around like the audio ring.
    const uint64_t capacity = recorder.capacity;
    const int width = strip.getWidth();
    if (capacity == 0 || width <= 0 || recorder.overview.empty())
        return;

    // The number of overview bytes in the ring, one per kBlock frames.
    const uint64_t blocks = capacity / GuldRecorder::kBlock;
    const uint64_t first = stripOrigin (count);
    // Blocks whose byte belongs to this lap: wholly at or after the oldest frame, and complete.
    const uint64_t firstBlock = (oldest (count) + GuldRecorder::kBlock - 1) / GuldRecorder::kBlock;
    const uint64_t endBlock = count / GuldRecorder::kBlock;
    const uint8_t* bytes = recorder.overview.data();
    const int centre = strip.getCentreY();
    const float scale = kBarHalfHeight * (float) strip.getHeight() / 255.0f;

    // Whole-pixel bars: the renderer fills integer rectangles without edge antialiasing, which keeps
    // a full-width overview cheap.
    juce::RectangleList<int> bars;
    bars.ensureStorageAllocated (width);
    for (int col = 0; col < width; ++col)
    {
        // The blocks that start inside this column.
        const uint64_t from = first + capacity * (uint64_t) col / (uint64_t) width;
        const uint64_t to = first + capacity * (uint64_t) (col + 1) / (uint64_t) width;
        // Blocks that start inside the column are ceil(from/kBlock) up to ceil(to/kBlock), cut
        // down to the blocks of this lap.
        const uint64_t b0 = std::max (firstBlock, (from + GuldRecorder::kBlock - 1) / GuldRecorder::kBlock);
        const uint64_t b1 = std::min (endBlock, (to + GuldRecorder::kBlock - 1) / GuldRecorder::kBlock);
        if (b0 >= b1)
            continue;
        uint8_t peak = 0;
        // The byte index wraps at blocks, because block b is stored at b % blocks.
        for (uint64_t b = b0, index = b0 % blocks; b < b1; ++b)
        {
            peak = std::max (peak, bytes[index]);
            if (++index == blocks)
                index = 0;
        }
        // A peak of 255 gives a half height of 0.45 × strip height, so 18 px on a 40 px strip; a
        // peak that rounds to 0 px draws no bar.
        const int half = (int) std::lround (scale * (float) peak);
        if (half > 0)
            bars.addWithoutMerging ({ strip.getX() + col, centre - half, 1, 2 * half });
    }
    g.setColour (palette.bars);
    g.fillRectList (bars);
}

void GuldTimeline::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette.background);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (palette.outline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    const auto row = textRow();
    g.setColour (palette.title);
    g.setFont (GkFonts::bold (14.0f));
    g.drawText (sprak::tr ("GULD"), row.withWidth (kTitleWidth), juce::Justification::centredLeft, false);

    const auto label = lengthLabel();
    g.setFont (GkFonts::regular (11.0f));
    // Room for the length label plus an 8 px gap is taken off the status text's right side so the
    // two don't overlap.
    const int labelWidth = label.isEmpty() ? 0 : g.getCurrentFont().getStringWidth (label) + 8;
    g.setColour (palette.smallText);
    g.drawText (statusLine(), row.withTrimmedLeft (kTitleWidth).withTrimmedRight (labelWidth),
                juce::Justification::centredLeft, true);
    if (label.isNotEmpty())
    {
        g.setColour (palette.selection);
        g.drawText (label, row, juce::Justification::centredRight, false);
    }

    const auto strip = stripBounds();
    const auto stripF = strip.toFloat();
    g.setColour (palette.background.darker (0.45f));
    g.fillRect (strip);

    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    if (selEnd > selStart)
    {
        const float x0 = xOfFrame (selStart), x1 = xOfFrame (selEnd);
        g.setColour (palette.selection.withAlpha (0.18f));
        // A translucent fill at least 1 px wide, with a solid 1 px line at each edge.
        g.fillRect (juce::Rectangle<float> (x0, stripF.getY(), std::max (1.0f, x1 - x0), stripF.getHeight()));
        g.setColour (palette.selection);
        g.fillRect (juce::Rectangle<float> (x0, stripF.getY(), 1.0f, stripF.getHeight()));
        // The right edge never moves left of x0, so a one-pixel selection still has its line
        // inside.
        g.fillRect (juce::Rectangle<float> (std::max (x0, x1 - 1.0f), stripF.getY(), 1.0f, stripF.getHeight()));
    }

    paintOverview (g, strip, count);

    if (bookmarkAt)
    {
        const uint64_t first = oldest (count);
        g.setColour (palette.bookmarks);
        for (int i = 0; i < bookmarkCount; ++i)
        {
            const auto [position, valid] = bookmarkAt (i);
            // Skips invalid bookmarks, bookmarks older than the oldest kept frame and any that lie
            // past count.
            if (!valid || position < first || position > count)
                continue;
            // Flooring to a whole pixel keeps the 1 px marker line sharp.
            const float x = std::floor (xOfFrame (position));
            juce::Path marker;
            marker.addTriangle (x - kMarkerWidth * 0.5f, stripF.getY(), x + kMarkerWidth * 0.5f, stripF.getY(),
                                x + 0.5f, stripF.getY() + kMarkerHeight);
            g.fillPath (marker);
            g.fillRect (juce::Rectangle<float> (x, stripF.getY(), 1.0f, stripF.getHeight()));
        }
    }

    g.setColour (palette.now);
    // Clamped to the last pixel column, so the now line stays visible when it reaches the right
    // edge.
    const float now = std::min (std::floor (nowX()), stripF.getRight() - 1.0f);
    g.fillRect (juce::Rectangle<float> (now, stripF.getY(), 1.0f, stripF.getHeight()));
}
} // namespace kv
