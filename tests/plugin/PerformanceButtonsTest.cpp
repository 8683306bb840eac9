/*
 * Tests PerformanceButtons and MidiControl. PerformanceButtons keeps separate held sets per Source
 * (window and MIDI). Each block, it writes forces for held buttons into per-effect sample channels
 * and keeps a released button forced until the next sixteenth line while playing. MidiControl
 * consumes a MIDI buffer, turning notes into MIDI-source holds and leaving one-shot build and
 * mod-wheel requests to be taken later. Forces supplies one channel per effect prefilled with -1,
 * so any sample a button writes is visible, and playingAt builds a 120 BPM block time at 48 kHz.
 */
#include "plugin/PerformanceButtons.h"
#include "plugin/MidiControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Source = PerformanceButtons::Source;

struct Forces
{
    std::array<std::vector<float>, gk::kNumEffects> channels;
    std::array<float*, gk::kNumEffects> pointers{};
    explicit Forces (int n)
    {
        for (size_t k = 0; k < channels.size(); ++k)
        {
            // -1 marks samples no button touched, so a test can see exactly where a force begins
            // and ends.
            channels[k].assign ((size_t) n, -1.0f);
            pointers[k] = channels[k].data();
        }
    }
};

BlockTime playingAt (double ppq, bool playing = true)
{
    BlockTime t;
    t.ppq = ppq;
    t.bpm = 120.0;
    // 120 BPM is 2 quarter notes per second; over 48000 samples that is 1/24000 quarter note per
    // sample.
    t.ppqPerSample = 120.0 / 60.0 / 48000.0;
    t.playing = playing;
    return t;
}
} // namespace

TEST (PerformanceButtons, WindowAndMidiHoldTheSameButtonsIndependently)
{
    PerformanceButtons b;
    b.hold (2, true, Source::window);
    b.hold (2, true, Source::midi);
    b.hold (2, false, Source::window);
    // A button stays lit while any source holds it: MIDI still holds button 2, so the mask is 1 <<
    // 2 = 4.
    EXPECT_EQ (b.litMask(), 1 << 2) << "MIDI still holds it";
    b.releaseAll (Source::midi);
    EXPECT_EQ (b.heldMask (Source::midi), 0);
    // An index outside the button range is ignored rather than setting any bit.
    b.hold (99, true, Source::window); // no such button
    EXPECT_EQ (b.heldMask (Source::window), 0);

    b.holdFill (true, Source::window);
    EXPECT_TRUE (b.fillHeld());
    b.releaseAll (Source::window); // the window going away lets go of FILL too
    EXPECT_FALSE (b.fillHeld());
}

TEST (PerformanceButtons, HeldButtonsForceTheirEffectsAndLatchToTheNextSixteenth)
{
    constexpr int n = 256;
    PerformanceButtons b;
    b.reset();
    const int stamma = 0, morker = 6;

    Forces f (n);
    // A step lock of 0.5 is preset at sample 10; the held button's 1.0 must win over it.
    f.channels[gk::fxStamma][10] = 0.5f; // a step lock weaker than the button
    b.hold (stamma, true, Source::window);
    b.hold (morker, true, Source::window);
    b.applyToForces (f.pointers.data(), n, playingAt (1.0));
    EXPECT_EQ (f.channels[gk::fxStamma][10], 1.0f);
    EXPECT_EQ (f.channels[gk::fxFilter][200], 0.08f) << "MÖRKER sets FILTER, whatever was there";

    // Released just before a sixteenth line: held on until that line.
    b.hold (stamma, false, Source::window);
    Forces g (n);
    // Released at ppq 1.245, the next sixteenth line is 1.25, which is 0.005 quarter notes later,
    // or about 0.005 × 24000 = 120 samples, well inside the 256-sample block.
    const auto time = playingAt (1.245);
    b.applyToForces (g.pointers.data(), n, time);
    const int lineSample = (int) std::ceil (time.samplesTo (1.25));
    ASSERT_LT (lineSample, n);
    EXPECT_EQ (g.channels[gk::fxStamma][(size_t) lineSample - 1], 1.0f);
    EXPECT_EQ (g.channels[gk::fxStamma][(size_t) lineSample], -1.0f);
    // The button leaves litMask at once, even though its force still runs on to the line.
    EXPECT_EQ (b.litMask() & (1 << stamma), 0);

    // Released while stopped: let go at once.
    b.hold (morker, false, Source::window);
    Forces h (n);
    // With the transport stopped there is no line to wait for, so nothing is forced from sample 0
    // and no button stays lit.
    b.applyToForces (h.pointers.data(), n, playingAt (1.1, false));
    EXPECT_EQ (h.channels[gk::fxFilter][0], -1.0f);
    EXPECT_EQ (b.litMask(), 0);
}

TEST (MidiControl, NotesAndControllersBecomeButtonsAndRequests)
{
    PerformanceButtons b;
    MidiControl m;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0); // FILL
    midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 100), 1); // button 6
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 2); // not ours
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 3);        // not ours
    // read returns true only when something waits for the message thread; holds alone do not
    // count.
    EXPECT_FALSE (m.read (midi, b)) << "nothing for the message thread yet";
    // The buffer is emptied entirely, including the events the plugin ignores.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_TRUE (b.fillHeld (Source::midi));
    EXPECT_EQ (b.heldMask (Source::midi), 1 << 6);
    // Only the two recognised notes are counted; note 60 and controller 7 are not.
    EXPECT_EQ (m.eventsReceived(), 2);

    // A note-on with velocity 0 is a note-off, so releasing the build note requests nothing.
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 0), 0); // a note-off builds nothing
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);     // mod wheel
    EXPECT_TRUE (m.read (midi, b));
    EXPECT_FALSE (m.takeBuildRequest());
    EXPECT_FLOAT_EQ (m.takeModWheel(), 1.0f);
    // A negative value means no pending mod-wheel value; reading consumes it, so a second read
    // returns a negative value.
    EXPECT_LT (m.takeModWheel(), 0.0f) << "taken once";

    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90), 5);
    EXPECT_TRUE (m.read (midi, b));
    EXPECT_TRUE (m.takeBuildRequest());
    EXPECT_FALSE (m.takeBuildRequest()) << "two presses in a block build once";

    // Controller 123 releases every MIDI hold, FILL included.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0); // all notes off
    m.read (midi, b);
    EXPECT_FALSE (b.fillHeld (Source::midi));
    EXPECT_EQ (b.heldMask (Source::midi), 0);
}
