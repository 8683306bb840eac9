#pragma once

#include "capture/GuldRecorder.h"
#include "editor/widgets/DragOutButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace kv
{
// The timeline's colours by role; the owner builds it from its own palette.
struct GuldPalette
{
    juce::Colour background, outline, bars, selection, bookmarks, now, smallText, title;
};

// GULD on screen: the whole recording ring as a peak overview, the selection to export (by default the
// last 32 bars, following the recording until the user selects), bookmarks, the "now" line, and the
// buttons GULD (bookmark), ÅTERKALLA (recall), DRA UT WAV and DRA UT MIDI (drag out, or click to save).
//
// Generic: the owner names the product (files and folders carry the name), the lanes of the MIDI
// export and the bookmark functions. Message thread only; it reads the recorder the audio thread
// writes without a lock, through its counters, and polls it on its own 66 ms timer.
class GuldTimeline : public juce::Component, private juce::Timer
{
public:
    GuldTimeline (GuldRecorder& recorder, const GuldPalette& palette);
    ~GuldTimeline() override;

    //==============================================================================
    // Configuration, set by the owner after construction.
    juce::String name{ "KUGGVERKET" };                         // in file and folder names
    std::function<juce::String (int lane)> laneName;           // default "Spår " + (lane + 1)
    int laneCount = GuldRecorder::kLanes;                      // tracks of the MIDI export
    int bookmarkCount = 0;                                     // bookmarkAt is asked for 0 .. bookmarkCount - 1
    std::function<std::pair<uint64_t, bool> (int)> bookmarkAt; // (position as a write count, valid)
    std::function<void()> onBookmark;
    std::function<void (int)> onRecall;
    void setShowMidi (bool show);
    bool showsMidi() const noexcept { return showMidi; }

    // Platform hooks, replaced by tests: showing a saved file, and the millisecond clock of the message line.
    std::function<void (const juce::File&)> revealFile;
    std::function<juce::uint32()> milliseconds;

    //==============================================================================
    // State.
    uint64_t selectionStart() const noexcept { return selStart; }
    uint64_t selectionEnd() const noexcept { return selEnd; }
    bool isManual() const noexcept { return manual; }
    // The line under the title: a recent message, else the standing status.
    juce::String statusLine() const;
    // "2.0 s  ·  1.0 takter" in the current language; empty for an empty selection.
    juce::String lengthLabel() const;

    // Geometry (local coordinates).
    juce::Rectangle<int> stripBounds() const;
    uint64_t frameAt (float x) const;      // the recorded frame under x
    float xOfFrame (uint64_t frame) const; // clamped to the strip
    float nowX() const;                    // where the recording is now

    //==============================================================================
    // The buttons' actions.
    void setBookmark();
    void recallFromSelection();
    juce::File saveWav();  // no file when the selection holds nothing
    juce::File saveMidi(); // no file when the selection holds no note

    // The timer's work: follow the recording and repaint what moved.
    void tick();

    juce::TextButton& bookmarkButton() noexcept { return guldButton; }
    juce::TextButton& recallButton() noexcept { return recall; }
    DragOutButton& wavButton() noexcept { return dragWav; }
    DragOutButton& midiButton() noexcept { return dragMidi; }

    static constexpr int kTimerMs = 66;
    static constexpr juce::uint32 kMessageMs = 4000;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    // The overview bars alone (what a benchmark times).
    void paintOverview (juce::Graphics& g, juce::Rectangle<int> strip, uint64_t count) const;

private:
    void timerCallback() override { tick(); }
    void follow();
    void showMessage (const juce::String& text);
    bool messageShowing() const;
    void saved (const juce::File& file);
    uint64_t oldest (uint64_t count) const noexcept { return recorder.oldestFrame (count); }
    // The frame at the strip's left edge. Once the ring is full the strip scrolls in whole columns,
    // so between two steps only the moving edges need painting.
    uint64_t stripOrigin (uint64_t count) const noexcept;
    void repaintWhatMoved();
    juce::Rectangle<int> textRow() const;

    GuldRecorder& recorder;
    GuldPalette palette;
    bool showMidi = true;

    juce::TextButton guldButton, recall;
    DragOutButton dragWav, dragMidi;

    uint64_t selStart = 0, selEnd = 0;
    bool manual = false;
    bool pressInStrip = false;
    uint64_t anchor = 0;
    juce::String message;
    juce::uint32 messageTime = 0;

    // What the last tick saw, so it repaints only on a change.
    uint32_t seenGeneration = 0;
    uint64_t seenCount = 0;
    bool seenMessage = false;
    struct SeenView
    {
        uint64_t origin = 0;
        int nowX = -1, selectionX0 = -1, selectionX1 = -1;
        juce::String texts;
    } seenView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuldTimeline)
};
} // namespace kv
