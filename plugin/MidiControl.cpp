/*
 * Reads one block's MIDI on the audio thread and turns notes into FILL or button holds or a build
 * request, and the mod wheel and the all-off controllers into state. It counts each message it
 * acts on and then empties the buffer. Work for the message thread is left in atomics and flagged
 * by the return value.
 */
#include "plugin/MidiControl.h"

bool MidiControl::read (juce::MidiBuffer& midi, PerformanceButtons& buttons) noexcept
{
    using Source = PerformanceButtons::Source;
    bool wake = false;
    for (const auto meta : midi)
    {
        // Messages shorter than two bytes carry no note or controller number, so they are skipped.
        if (meta.numBytes < 2)
            continue;
        // Masking off the low nibble drops the channel, so every channel controls alike.
        const auto status = (juce::uint8) (meta.data[0] & 0xF0);
        const int d1 = meta.data[1] & 0x7F;
        const int d2 = meta.numBytes > 2 ? (meta.data[2] & 0x7F) : 0;

        const bool noteOn = status == 0x90 && d2 > 0;
        // A note-on with velocity 0 counts as a note-off.
        const bool noteOff = status == 0x80 || (status == 0x90 && d2 == 0);
        if (noteOn || noteOff)
        {
            if (d1 == PerformanceButtons::kFillNote)
                buttons.holdFill (noteOn, Source::midi);
            else if (d1 >= PerformanceButtons::kFirstNote &&
                     d1 < PerformanceButtons::kFirstNote + PerformanceButtons::kButtons)
                buttons.hold (d1 - PerformanceButtons::kFirstNote, noteOn, Source::midi);
            else if (d1 == kBuildNote)
            {
                if (noteOn)
                {
                    // Only the build note's note-on raises the request; its note-off is still
                    // counted but does nothing else.
                    buildRequested = true;
                    wake = true;
                }
            }
            else
                continue;
            // Notes outside the mapped ones took the continue above, so received counts only the
            // notes acted on.
            ++received;
        }
        else if (status == 0xB0 && (d1 == 123 || d1 == 120)) // all notes off, all sound off
        {
            buttons.releaseAll (Source::midi);
            ++received;
        }
        else if (status == 0xB0 && d1 == 1)
        {
            // A value of 64 gives about 0.504; a newer move overwrites one not yet taken, so only
            // the latest survives.
            modWheel = (float) d2 / 127.0f;
            wake = true;
            ++received;
        }
    }
    // Every message goes, handled or not, so nothing after this sees any of them.
    midi.clear();
    return wake;
}
