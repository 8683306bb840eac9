/*
 * Compares the pattern MIDI export with the processor's live MIDI. With groove and friction knobs
 * zeroed and the pattern enriched with ratchets, conditions, logic, picks and odd rates, the file
 * from patternmidi::save must hold the notes, times and velocities the processor emits over four
 * bars. Both sides are compared in ticks at 960 per quarter note, lane by lane, with lane n on key
 * 36 + n in track n + 1 after the tempo track. A second test checks that an empty pattern writes
 * no file and that two saves in the same second get different names.
 */
#include "editor/sections/PatternMidiExport.h"
#include "plugin/ParameterIds.h"
#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

#include <map>

using namespace gk::test;

namespace
{
// Sample rate used for playback and for converting sample positions to ticks.
constexpr double kRate = 48000.0;

// Every groove and friction knob at rest (the construction values set friction going).
void grooveAtRest (GruskProcessor& p, int seed)
{
    namespace pid = gk::pid;
    // Zeroes every groove and friction knob, including those given non-zero construction values,
    // so the output follows the steps and nothing else.
    for (const char* id : { pid::svang,  pid::ratchet, pid::fyll,      pid::mutera, pid::accent,    pid::pump,
                            pid::dejavu, pid::rulle,   pid::dnamangd,  pid::drag1,  pid::drag2,     pid::drag3,
                            pid::drag4,  pid::drag5,   pid::troghet,   pid::jitter, pid::interlock, pid::dwell,
                            pid::turing, pid::svans,   pid::lasgroove, pid::drift,  pid::ettan,     pid::dna })
        ASSERT_TRUE (p.setParameterPlain (id, 0.0f)) << id;
    // A fixed seed is needed so that chance conditions and random picks can come out the same in
    // the file and in playback.
    ASSERT_TRUE (p.setParameterPlain (pid::seed, (float) seed));
}

// Some of everything the file must render as the player does: ratchets, conditions, logic, picks, rates.
void enrich (GruskProcessor& p)
{
    p.editLivePattern (true,
                       [] (gk::Pattern& pat)
                       {
                           // The snare gets a triple ratchet on step 4 and a first-of-two
                           // condition on step 12. The hat runs 12 sixteenth triplets with every
                           // other step on, a 50 % chance on every fourth step, and rising
                           // velocity, for example 0.3 + 0.05 × 4 = 0.5 on step 4.
                           auto& snare = pat.lanes[gk::kGroupVirvel];
                           snare.steps[4].ratchet = 3;
                           snare.steps[12].condition = gk::Condition::firstOfTwo;
                           auto& hat = pat.lanes[gk::kGroupHat];
                           hat.rate = gk::Rate::sixteenthTriplet;
                           hat.length = 12;
                           for (int i = 0; i < 12; ++i)
                           {
                               hat.steps[i].on = i % 2 == 0;
                               hat.steps[i].ref = { 0, 0 };
                               hat.steps[i].condition = i % 4 == 0 ? gk::Condition::chance50 : gk::Condition::always;
                               hat.steps[i].velocity = 0.3f + 0.05f * (float) i;
                           }
                           hat.pick = gk::Pick::randomInGroup;
                           // The remaining lanes get a logic mode, a pick mode and a length of 13,
                           // so lanes of different lengths drift against each other across the
                           // four bars.
                           pat.lanes[gk::kGroupPerc].logic = gk::Logic::echoOfKick;
                           pat.lanes[gk::kGroupTon].pick = gk::Pick::nextInGroup;
                           pat.lanes[gk::kGroupTextur].length = 13;
                       });
}

struct Note
{
    int key;
    double on, off;
    int velocity;
};

// Per key, in time order.
std::map<int, std::vector<Note>> notesOf (const juce::MidiMessageSequence& seq, double end)
{
    // A note-on opens a note that ends at end until a matching note-off closes it. A second
    // note-on on the same key before the note-off leaves the earlier note ending at end.
    std::map<int, std::vector<Note>> out;
    std::map<int, size_t> open;
    for (const auto* e : seq)
    {
        const auto& m = e->message;
        if (m.isNoteOn())
        {
            out[m.getNoteNumber()].push_back ({ m.getNoteNumber(), m.getTimeStamp(), end, m.getVelocity() });
            open[m.getNoteNumber()] = out[m.getNoteNumber()].size() - 1;
        }
        else if (m.isNoteOff() && open.count (m.getNoteNumber()) != 0)
        {
            out[m.getNoteNumber()][open[m.getNoteNumber()]].off = m.getTimeStamp();
            open.erase (m.getNoteNumber());
        }
    }
    return out;
}
} // namespace

// What DRA MIDI drags out is what the plugin sends over the same four bars at the same tempo.
TEST (PatternMidiExport, FileEqualsThePluginsMidiOverFourBars)
{
    const ScopedHome home;
    for (const double bpm : { 120.0, 103.0 })
    {
        GruskProcessor p;
        ASSERT_TRUE (waitForLoads (p));
        grooveAtRest (p, 77);
        enrich (p);
        TestPlayHead head;
        head.bpm = bpm;
        p.setPlayHead (&head);
        p.prepareToPlay (kRate, 256);

        // The plugin's output over four bars, in ticks at 960 per quarter note.
        const double ticksPerSample = 960.0 * bpm / 60.0 / kRate;
        // Four bars are 16 quarter notes, so at 120 bpm that is 8 s, or 384000 samples.
        const auto fourBars = (int64_t) std::llround (16.0 * 60.0 / bpm * kRate);
        juce::MidiMessageSequence sent;
        // One extra block covers the remainder of fourBars / 256, and events at or past fourBars
        // are dropped below.
        runBlocks (p, head, (int) (fourBars / 256 + 1), 256, kRate,
                   [&] (int block, const juce::AudioBuffer<float>&, const juce::MidiBuffer& midi)
                   {
                       for (const auto meta : midi)
                       {
                           const int64_t sample = (int64_t) block * 256 + meta.samplePosition;
                           auto m = meta.getMessage();
                           // Timestamps are rounded to whole ticks to match the integer ticks of a
                           // MIDI file.
                           m.setTimeStamp ((double) std::llround ((double) sample * ticksPerSample));
                           if (sample < fourBars && (m.isNoteOn() || m.isNoteOff()))
                               sent.addEvent (m);
                       }
                   });
        // End of the four bars in ticks, 16 × 960 = 15360, used as the off time of notes still
        // open.
        const double end = 16.0 * 960.0;
        const auto played = notesOf (sent, end);

        const auto file = patternmidi::save (p);
        ASSERT_TRUE (file.existsAsFile()) << bpm;
        EXPECT_EQ (file.getParentDirectory(), patternmidi::folder());
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        ASSERT_TRUE (midi.readFrom (in));
        ASSERT_EQ (midi.getNumTracks(), 7);
        for (const auto* e : *midi.getTrack (0))
        {
            if (e->message.isTempoMetaEvent())
            {
                // Every tempo event in the first track must match the tempo of the play head.
                EXPECT_NEAR (e->message.getTempoSecondsPerQuarterNote(), 60.0 / bpm, 1e-6);
            }
        }

        size_t compared = 0;
        for (int lane = 0; lane < gk::kNumLanes; ++lane)
        {
            const int key = 36 + lane;
            // The file's notes for lane n on key 36 + n, read from track n + 1.
            const auto inFile = notesOf (*midi.getTrack (lane + 1), end)[key];
            const auto want = played.count (key) != 0 ? played.at (key) : std::vector<Note>();
            ASSERT_EQ (inFile.size(), want.size()) << "lane " << lane << " at " << bpm;
            for (size_t i = 0; i < want.size(); ++i)
            {
                EXPECT_EQ (inFile[i].on, want[i].on) << "lane " << lane << " note " << i;
                // Note-offs may differ by one tick, while note-ons and velocities must match
                // exactly.
                EXPECT_NEAR (inFile[i].off, want[i].off, 1.0) << "lane " << lane << " note " << i;
                EXPECT_EQ (inFile[i].velocity, want[i].velocity) << "lane " << lane << " note " << i;
            }
            compared += want.size();
        }
        // At least 41 notes must be compared, so the test cannot pass with both sides nearly
        // silent.
        EXPECT_GT (compared, 40u);
        // The play head is a local, so the processor is detached from it before it goes out of
        // scope.
        p.setPlayHead (nullptr);
    }
}

TEST (PatternMidiExport, AnEmptyPatternGivesNoFile)
{
    const ScopedHome home;
    GruskProcessor p;
    ASSERT_TRUE (waitForLoads (p));
    p.prepareToPlay (kRate, 256);
    p.editLivePattern (true,
                       [] (gk::Pattern& pat)
                       {
                           for (auto& lane : pat.lanes)
                               for (auto& s : lane.steps)
                                   s.on = false;
                       });
    // An all-off pattern makes save return a default File and leaves no files in the export
    // folder.
    EXPECT_EQ (patternmidi::save (p), juce::File());
    EXPECT_FALSE (patternmidi::folder().exists() &&
                  patternmidi::folder().getNumberOfChildFiles (juce::File::findFiles) > 0);

    // Two files in the same second get two names.
    p.undo();
    const auto a = patternmidi::save (p), b = patternmidi::save (p);
    ASSERT_TRUE (a.existsAsFile());
    ASSERT_TRUE (b.existsAsFile());
    // The two names differ although both saves fall within the same second.
    EXPECT_NE (a, b);
    EXPECT_TRUE (a.getFileName().startsWith ("GRUSK MIDI A ")) << a.getFileName();
}
