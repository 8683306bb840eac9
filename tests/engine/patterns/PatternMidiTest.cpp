/*
 * Checks the offline MIDI export against the live player. The main test renders random patterns
 * through the test Rig and pairs the player's MIDI events into notes with playerNotes. It then
 * compares them lane by lane with patternNotes, given the same loops, tempo, sample rate and
 * groove seed. Further tests read back a written MIDI file to check its header, tracks, names and
 * note timing. Others check that empty input gives no notes and that notes end at the last bar
 * line.
 */
#include "engine/patterns/PatternMidi.h"

#include "tests/engine/player/PlayerRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace gk;
using namespace gk::test;

namespace
{
// A loop whose slices have the given lengths, so notes of different slices end at different times.
std::shared_ptr<LoopData> unevenLoop (const std::vector<int>& lengths, double rate, bool split)
{
    // The audio stays silent, with 64 spare samples after the last slice.
    auto loop = std::make_shared<LoopData>();
    int total = 0;
    for (int n : lengths)
        total += n;
    loop->audio.setSize (2, total + 64);
    loop->audio.clear();
    loop->sampleRate = rate;
    loop->split = split;
    if (split)
        for (auto& band : loop->bands)
        {
            band.setSize (2, total / 2); // shorter: a smear reads up to the band buffer's end
            band.clear();
        }
    // Slices lie back to back, so lengths { 300, 2000 } give starts 0 and 300. Groups cycle
    // through all kNumGroups, and bands cycle through 0 to 3 only when the loop is split.
    int at = 0;
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        Slice s;
        s.start = at;
        s.length = lengths[i];
        s.group = (int) i % kNumGroups;
        s.band = split ? (int) i % 4 : 0;
        // byGroup lists slice indices per group, in slice order.
        loop->byGroup[(size_t) s.group].push_back ((int) i);
        loop->slices.push_back (s);
        at += lengths[i];
    }
    return loop;
}

// A pattern that uses every field the player reads at rest, drawn from `seed`.
Pattern randomPattern (int seed)
{
    // The same seed always draws the same pattern: seed 0 gives Random (13) and seed 1 gives
    // Random (7932).
    juce::Random r (seed * 7919 + 13);
    Pattern p;
    for (int l = 0; l < kNumLanes; ++l)
    {
        auto& lane = p.lanes[l];
        // Most fields keep their default and take a random value only part of the time, e.g. a
        // length other than 16 one time in three.
        lane.length = r.nextInt (3) == 0 ? 1 + r.nextInt (32) : 16;
        lane.rate = r.nextInt (3) == 0 ? static_cast<Rate> (r.nextInt (kNumRates)) : Rate::sixteenth;
        lane.gain = r.nextInt (4) == 0 ? r.nextFloat() * 1.5f : 1.0f;
        lane.mute = r.nextInt (9) == 0;
        lane.sweep = r.nextInt (3) == 0 ? r.nextFloat() : 0.0f;
        lane.logic = r.nextInt (2) == 0 ? static_cast<Logic> (r.nextInt (kNumLogic)) : Logic::own;
        lane.pick = r.nextInt (3) == 0 ? static_cast<Pick> (r.nextInt (kNumPick)) : Pick::stepSlice;
        lane.call = r.nextInt (4) == 0 ? static_cast<Call> (r.nextInt (kNumCall)) : Call::always;
        lane.echoFill = r.nextBool();
        lane.accentPitch = r.nextInt (4) == 0 ? r.nextInt (25) - 12 : 0;
        lane.reverseOffAccent = r.nextBool();
        for (auto& s : lane.steps)
        {
            s.on = r.nextInt (3) != 0;
            s.ref = { r.nextInt (4), r.nextInt (12) - 1 }; // slot 3 is empty, slice -1 and 10 are out of reach
            // One velocity in five lies below 0.1.
            s.velocity = r.nextInt (5) == 0 ? r.nextFloat() * 0.1f : r.nextFloat();
            s.pitch = r.nextInt (4) == 0 ? r.nextInt (25) - 12 : 0;
            s.reverse = r.nextInt (5) == 0;
            s.condition = r.nextInt (2) == 0 ? static_cast<Condition> (r.nextInt (kNumConditions)) : Condition::always;
            s.ratchet = r.nextInt (4) == 0 ? 1 + r.nextInt (4) : 1;
            s.offset = r.nextInt (3) == 0 ? r.nextFloat() * 0.9f : 0.0f;
            s.smear = r.nextInt (6) == 0 ? 1 + r.nextInt (8) : 1;
        }
    }
    return p;
}

// The player's notes, paired per lane; a note still sounding at the end ends there.
std::vector<PatternNote> playerNotes (const Rig& rig, int64_t end)
{
    std::vector<PatternNote> notes;
    // Maps a lane to the index of its note that still waits for a note-off.
    std::map<int, size_t> sounding;
    for (const auto& e : rig.midi)
    {
        // The note number gives the lane, counted from kPatternMidiFirstNote.
        const int lane = e.note - kPatternMidiFirstNote;
        if (e.status == 0x90)
        {
            // The off time stays `end` until a note-off on the same lane arrives.
            notes.push_back ({ lane, e.sample, end, e.velocity });
            sounding[lane] = notes.size() - 1;
        }
        else if (e.status == 0x80 && sounding.count (lane) != 0)
        {
            notes[sounding[lane]].offSample = e.sample;
            sounding.erase (lane);
        }
    }
    // Stable, so notes that start on one sample keep the order the player sent them in.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const PatternNote& a, const PatternNote& b) { return a.onSample < b.onSample; });
    return notes;
}

// Keeps the notes of one lane, in their order.
std::vector<PatternNote> ofLane (const std::vector<PatternNote>& notes, int lane)
{
    std::vector<PatternNote> out;
    for (const auto& n : notes)
        if (n.lane == lane)
            out.push_back (n);
    return out;
}

// One render setting: tempo, sample rate, block size in samples and groove seed.
struct PlaySetup
{
    double bpm, rate;
    int block, seed;
};
} // namespace

// The whole point of DRA MIDI: its notes are the notes the plugin sends over the same four bars.
TEST (PatternMidi, NotesEqualThePlayersMidiOverFourBars)
{
    // Includes a fractional tempo and a 1000-sample block. Each setup runs 12 random patterns, 48
    // renders in all.
    const PlaySetup setups[] = {
        { 120.0, 48000.0, 256, 1 }, { 97.0, 44100.0, 512, 5 }, { 174.0, 48000.0, 64, 42 }, { 133.3, 96000.0, 1000, 7 }
    };
    int compared = 0;
    for (const auto& setup : setups)
        for (int seed = 0; seed < 12; ++seed)
        {
            // Slot 0 holds a click loop, slot 1 an unsplit uneven loop at 44.1 kHz and slot 2 a
            // split one at 48 kHz. Slot 3 is never set, so steps naming it find no loop.
            Rig rig (4096, setup.rate);
            rig.bpm = setup.bpm;
            rig.groove.seed = setup.seed;
            rig.setLoop (0, makeClickLoop (0, 2, 4800));
            rig.setLoop (1, unevenLoop ({ 300, 2000, 4800, 9000, 20000, 700, 130, 12000, 3100, 5000 }, 44100.0, false));
            rig.setLoop (2, unevenLoop ({ 9000, 200, 4000, 15000, 2500, 6000, 800, 1200 }, 48000.0, true));
            rig.pattern = randomPattern (seed);
            rig.renderBars (4.0, setup.block);

            // The export gets the same tempo, sample rate, groove seed and loops as the rig; bars
            // keeps its default.
            PatternMidiSettings set;
            set.bpm = setup.bpm;
            set.sampleRate = setup.rate;
            set.seed = setup.seed;
            set.loops = rig.loops;
            const auto expected = patternNotes (rig.pattern, set);
            // rig.rendered is the end of the render in samples, so notes still sounding there are
            // closed at that point.
            const auto played = playerNotes (rig, rig.rendered);

            const auto where = testing::Message() << "bpm " << setup.bpm << " rate " << setup.rate << " seed " << seed;
            ASSERT_EQ (expected.size(), played.size()) << where;
            // A render with no notes would pass the size check with nothing compared, so it fails
            // here.
            ASSERT_FALSE (played.empty()) << where;
            // Lane by lane: at one sample the player sends in queue order, which need not be lane order.
            for (int lane = 0; lane < kNumLanes; ++lane)
            {
                const auto want = ofLane (expected, lane), got = ofLane (played, lane);
                ASSERT_EQ (want.size(), got.size()) << where << " lane " << lane;
                for (size_t i = 0; i < got.size(); ++i)
                {
                    // One sample either way: the player rounds block-relative offsets of an accumulated position.
                    EXPECT_LE (std::abs (want[i].onSample - got[i].onSample), 1)
                        << where << " lane " << lane << " note " << i;
                    EXPECT_LE (std::abs (want[i].offSample - got[i].offSample), 1)
                        << where << " lane " << lane << " note " << i;
                    // Velocity is compared with no tolerance.
                    EXPECT_EQ (want[i].velocity, got[i].velocity) << where << " lane " << lane << " note " << i;
                }
            }
            compared += (int) played.size();
        }
    // Over 48 renders, more than 2000 compared notes shows the random patterns produce real work
    // for both sides.
    EXPECT_GT (compared, 2000);
}

TEST (PatternMidi, FileHoldsATempoTrackAndOneNamedTrackPerLane)
{
    // Lane 0 plays quarter notes from slice 0 of the click loop. Lane 2 plays one ratcheted hit on
    // step 2 at half velocity. Only loop slot 0 is filled.
    auto loop = makeClickLoop (0, 2, 4800);
    Pattern p;
    for (int i : { 0, 4, 8, 12 })
        p.lanes[0].steps[i] = { true, { 0, 0 }, 1.0f };
    p.lanes[2].steps[2] = { true, { 0, 4 }, 0.5f };
    p.lanes[2].steps[2].ratchet = 2;

    PatternMidiSettings set;
    set.bpm = 90.0;
    set.loops = { loop.get(), nullptr, nullptr, nullptr };
    const auto midi = patternMidiFile (p, set);

    juce::MemoryOutputStream out;
    ASSERT_TRUE (midi.writeTo (out, 1));
    const auto* b = static_cast<const uint8_t*> (out.getData());
    // Standard MIDI header: bytes 8–9 hold the format, 10–11 the track count and 12–13 the ticks
    // per quarter. The 7 tracks are one tempo track and one track per lane.
    EXPECT_EQ (std::string ((const char*) b, 4), "MThd");
    EXPECT_EQ ((b[8] << 8) | b[9], 1);
    EXPECT_EQ ((b[10] << 8) | b[11], 7);
    EXPECT_EQ ((b[12] << 8) | b[13], 960);

    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile read;
    ASSERT_TRUE (read.readFrom (in));
    ASSERT_EQ (read.getNumTracks(), 7);
    // Four bars of four quarters at 960 ticks each end at tick 15360.
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ (read.getTrack (t)->getEndTime(), 4 * 4 * 960.0) << "every track lasts four bars: " << t;

    bool tempoSeen = false;
    for (const auto* e : *read.getTrack (0))
        if (e->message.isTempoMetaEvent())
        {
            tempoSeen = true;
            // 90 BPM is 60/90 ≈ 0.667 seconds per quarter.
            EXPECT_NEAR (e->message.getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1e-6);
        }
    EXPECT_TRUE (tempoSeen);

    struct Note
    {
        int track, key;
        double on, off;
        int velocity;
    };
    std::vector<Note> notes;
    for (int t = 1; t < 7; ++t)
    {
        juce::String name;
        auto track = *read.getTrack (t);
        // Links each note-on to its note-off so that noteOffObject is set.
        track.updateMatchedPairs();
        for (const auto* e : track)
        {
            if (e->message.isTrackNameEvent())
                name = e->message.getTextFromTextMetaEvent();
            if (e->message.isNoteOn())
            {
                EXPECT_EQ (e->message.getChannel(), 1);
                ASSERT_NE (e->noteOffObject, nullptr);
                notes.push_back ({ t, e->message.getNoteNumber(), e->message.getTimeStamp(),
                                   e->noteOffObject->message.getTimeStamp(), e->message.getVelocity() });
            }
        }
        // Track t carries lane t − 1 and is named after group t − 1.
        EXPECT_EQ (name, groupName[t - 1]);
    }

    // 4800 samples at 48 kHz and 90 BPM are 144 ticks; the 120 ms cap would be 172.8.
    std::vector<Note> expected;
    for (int bar = 0; bar < 4; ++bar)
    {
        for (int beat = 0; beat < 4; ++beat)
            expected.push_back ({ 1, 36, bar * 3840.0 + beat * 960.0, bar * 3840.0 + beat * 960.0 + 144.0, 127 });
        // The ratchet: two hits in the sixteenth, the second at 3/4 of the velocity, each cut at the spacing.
        const double at = bar * 3840.0 + 480.0;
        expected.push_back ({ 3, 38, at, at + 120.0, 64 });
        expected.push_back ({ 3, 38, at + 120.0, at + 240.0, 48 });
    }
    // Ordered like the read-back notes: track by track, then by time.
    std::sort (expected.begin(), expected.end(),
               [] (const Note& a, const Note& b) { return std::tie (a.track, a.on) < std::tie (b.track, b.on); });
    ASSERT_EQ (notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (notes[i].track, expected[i].track) << i;
        EXPECT_EQ (notes[i].key, expected[i].key) << i;
        // Tick times must match exactly.
        EXPECT_EQ (notes[i].on, expected[i].on) << i;
        EXPECT_EQ (notes[i].off, expected[i].off) << i;
        EXPECT_EQ (notes[i].velocity, expected[i].velocity) << i;
    }
}

TEST (PatternMidi, NothingToPlayGivesNoNotes)
{
    auto loop = makeClickLoop (0, 2, 4800);
    // Every step of every lane is on and names loop slot 1, slice 0.
    Pattern full;
    for (auto& lane : full.lanes)
        for (auto& s : lane.steps)
            s = { true, { 1, 0 }, 1.0f };

    PatternMidiSettings set;
    set.loops = { loop.get(), nullptr, nullptr, nullptr };
    EXPECT_TRUE (patternNotes (Pattern(), set).empty()) << "empty pattern";
    EXPECT_TRUE (patternNotes (full, set).empty()) << "every step names the empty slot 2";
    // Filling slot 1 gives every step a slice to play.
    set.loops[1] = loop.get();
    EXPECT_FALSE (patternNotes (full, set).empty());
    // Zero bars give no notes, even for a playable pattern.
    set.bars = 0;
    EXPECT_TRUE (patternNotes (full, set).empty());
}

TEST (PatternMidi, NotesEndAtTheLastBarLine)
{
    // A 32nd on the last step with a long slice: its note would run past the clip.
    auto loop = makeClickLoop (0, 2, 24000);
    Pattern p;
    // 32 steps of a 32nd span one bar, so step 31 is the last 32nd of each bar and fires once per
    // bar, 4 times in all.
    p.lanes[0].rate = Rate::thirtySecond;
    p.lanes[0].length = 32;
    p.lanes[0].steps[31] = { true, { 0, 0 }, 1.0f };
    PatternMidiSettings set;
    set.loops = { loop.get(), nullptr, nullptr, nullptr };
    const auto notes = patternNotes (p, set);
    ASSERT_EQ (notes.size(), 4u);
    // A quarter here is 24000 samples, so four bars end at sample 384000.
    const int64_t end = 4 * 4 * 24000;
    EXPECT_EQ (notes.back().onSample, end - 3000); // a 32nd is 3000 samples; the note would last 5760 (120 ms)
    EXPECT_EQ (notes.back().offSample, end);
}
