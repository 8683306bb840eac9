#pragma once

#include "capture/GuldRecorder.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace kv
{
// Where GULD saves: "<music folder>/Vindskafte/<name> GULD".
juce::File guldFolder (const juce::String& name);

// "<name> GULD <yyyy-mm-dd HH.MM.SS><extension>" in guldFolder (name). The folder is not created here.
juce::File guldFile (const juce::String& name, const juce::String& extension,
                     juce::Time when = juce::Time::getCurrentTime());

// A name for a new export that no file has: "<stem><extension>" in `folder`, else "<stem> (2)<extension>",
// "<stem> (3)<extension>" ... The name is reserved by creating the file empty, atomically, so two exports
// in the same second (even from two instances) never share a name and no file the user has is replaced.
// The folder is created. No file when the folder cannot be made or no name is free.
juce::File reserveFreshFile (const juce::File& folder, const juce::String& stem, const juce::String& extension);

// The part of a selection [selStart, selEnd) that the ring still holds, as it is now.
struct FrameRange
{
    uint64_t start = 0, end = 0;
    bool isEmpty() const noexcept { return start >= end; }
    uint64_t length() const noexcept { return isEmpty() ? 0 : end - start; }
};
FrameRange exportRange (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd) noexcept;

// The selection as a 24-bit stereo WAV at the recording's rate, replacing `file` (its folder is
// created). False, and `file` untouched, when the selection holds nothing or the write fails.
bool writeGuldWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::File& file);

// The notes of the selection as a format-1 MIDI file at 960 ticks per quarter: a tempo track, then one
// track per lane named laneName (lane), notes on channel lane % 16 + 1, timed at the current tempo.
// False, and `file` untouched, when the selection holds no note or the write fails.
bool writeGuldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, int laneCount,
                    const std::function<juce::String (int)>& laneName, const juce::File& file);

// The timeline's "DRA UT WAV" / "DRA UT MIDI": write to a fresh file named after guldFile (with a
// suffix when that name is taken) and return it, or no file (and nothing left behind).
juce::File saveGuldWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name);
juce::File saveGuldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                         int laneCount, const std::function<juce::String (int)>& laneName);
} // namespace kv
