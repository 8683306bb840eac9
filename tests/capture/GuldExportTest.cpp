/*
 * Tests the export of a GuldRecorder's rings. Covered are the file and folder names under the
 * music folder, WAV selections checked frame by frame against the 16-bit ring, and how a selection
 * is clamped to what the ring still holds. Also covered are names that never collide and MIDI
 * files built from the event ring. Most tests run under a ScopedHome, so saves land in a temporary
 * home. Each fills a recorder through prepare, write and writeNote, exports a half-open frame
 * range [start, end), and reads the result back with readWav or juce::MidiFile. A failed export
 * must return false or an empty juce::File and leave no file behind.
 */
#include "capture/GuldExport.h"
#include "tests/support/TestPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;
using gk::test::readWav;
using gk::test::ScopedHome;
using gk::test::Wav;

namespace
{
// Lane names indexed 0..5; the MIDI test expects each lane's track to carry exactly these names.
const char* const kLaneNames[] = { "KICK", "VIRVEL", "HAT", "PERC", "TON", "TEXTUR" };
juce::String laneName (int lane)
{
    // Any index outside 0..5 gets an empty name, so the lookup never reads past the array.
    return lane >= 0 && lane < 6 ? kLaneNames[lane] : "";
}

// A recorder at `rate` that has recorded `frames` frames of a pseudo-random signal.
void record (GuldRecorder& rec, double rate, uint64_t frames)
{
    rec.prepare (rate);
    // The fixed seed 99 makes the signal the same on every run.
    juce::Random random (99);
    std::vector<float> l (4096), r (4096);
    for (uint64_t done = 0; done < frames;)
    {
        // The last block is short: 100,000 frames are 24 blocks of 4096 plus 1,696 frames.
        const int n = (int) std::min<uint64_t> (4096, frames - done);
        for (int i = 0; i < n; ++i)
        {
            // The left channel spans −1.1..1.1, so some samples must come back clamped to ±32,767.
            l[(size_t) i] = random.nextFloat() * 2.2f - 1.1f; // a little beyond full scale
            r[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        }
        rec.write (l.data(), r.data(), n);
        done += (uint64_t) n;
    }
}

// Every exported frame maps back to exactly the 16-bit value in the ring.
void expectRing (const GuldRecorder& rec, const Wav& w, uint64_t first, uint64_t length)
{
    ASSERT_EQ (w.audio.getNumChannels(), 2);
    // The exported length must equal the clamped selection exactly.
    ASSERT_EQ ((uint64_t) w.audio.getNumSamples(), length);
    int bad = 0;
    // Stops after five mismatches to keep the failure output short.
    for (uint64_t i = 0; i < length && bad < 5; ++i)
    {
        // Frame f sits at ring slot f % capacity, with its two channels interleaved at 2·slot and
        // 2·slot + 1.
        const auto index = (size_t) ((first + i) % rec.capacity);
        // A 24-bit sample scaled by 32,767 and rounded must give back the stored 16-bit value, so
        // 16-bit data survives export unchanged.
        for (int ch = 0; ch < 2; ++ch)
            if ((int16_t) std::lrint (w.audio.getSample (ch, (int) i) * 32767.0f) != rec.audio[2 * index + (size_t) ch])
            {
                ADD_FAILURE() << "frame " << first + i << " channel " << ch;
                ++bad;
            }
    }
}
} // namespace

TEST (GuldExport, FilesLiveInTheMusicFolder)
{
    const ScopedHome home;
    // juce::Time counts months from zero, so month 0 yields "-01-" in the expected name; the stamp
    // reads year-month-day hour.minute.second.
    const juce::Time when (2024, 0, 2, 3, 4, 5);
    EXPECT_EQ (guldFolder ("GRUSK"), home.music().getChildFile ("Vindskafte/GRUSK GULD"));
    EXPECT_EQ (guldFile ("GRUSK", ".wav", when),
               home.music().getChildFile ("Vindskafte/GRUSK GULD/GRUSK GULD 2024-01-02 03.04.05.wav"));
    EXPECT_EQ (guldFile ("GRUSK", ".mid", when).getFileName(), "GRUSK GULD 2024-01-02 03.04.05.mid");
}

TEST (GuldExport, WavOfASelectionIsBitExactToTheRing)
{
    const ScopedHome home;
    GuldRecorder rec;
    record (rec, 8000.0, 100000);
    const auto file = home.get().getChildFile ("out/sel.wav");

    // The range is half-open: frames 1234..98764, 97,531 frames. The ring does not wrap at this
    // rate, so ring slots equal frame numbers.
    ASSERT_TRUE (writeGuldWav (rec, 1234, 98765, file));
    const auto w = readWav (file);
    EXPECT_EQ (w.rate, 8000.0);
    // The file is written as 24-bit even though the ring holds 16-bit samples.
    EXPECT_EQ (w.bits, 24);
    expectRing (rec, w, 1234, 98765 - 1234);
}

TEST (GuldExport, SelectionsAreClampedToWhatTheRingHolds)
{
    const ScopedHome home;
    GuldRecorder rec;
    record (rec, 100.0, 100000); // ring of 59,392 frames: frames 40,608.. are left
    const auto oldest = rec.oldestFrame (rec.writeCount.load());
    ASSERT_EQ (oldest, 100000u - 59392u);
    const auto file = home.get().getChildFile ("clamped.wav");

    // The start 1000 is raised to 40,608 and the end 200,000 is lowered to the write count
    // 100,000, giving the whole ring of 59,392 frames.
    ASSERT_TRUE (writeGuldWav (rec, 1000, 200000, file)); // older than the ring and past the end
    expectRing (rec, readWav (file), oldest, 59392);

    // Only frames 40,608..49,999 survive, which is 9,392 frames.
    ASSERT_TRUE (writeGuldWav (rec, 30000, 50000, file)); // partly overwritten
    expectRing (rec, readWav (file), oldest, 50000 - oldest);

    // The modification time is compared after the failed calls, to show that none of them touched
    // the file.
    const auto before = file.getLastModificationTime();
    EXPECT_FALSE (writeGuldWav (rec, 0, 40000, file)) << "fully overwritten";
    EXPECT_FALSE (writeGuldWav (rec, 50000, 50000, file)) << "empty";
    EXPECT_FALSE (writeGuldWav (rec, 60000, 50000, file)) << "reversed";
    // Frame 100,000 is the next frame to be written, so nothing from it on exists yet.
    EXPECT_FALSE (writeGuldWav (rec, 100000, 100500, file)) << "not recorded yet";
    EXPECT_EQ (file.getLastModificationTime(), before);

    GuldRecorder unprepared;
    // A recorder that was never prepared has no ring to export.
    EXPECT_FALSE (writeGuldWav (unprepared, 0, 10, file));
}

TEST (GuldExport, SavesNeverReplaceAFileAndNeverShareAName)
{
    const ScopedHome home;
    GuldRecorder rec;
    record (rec, 8000.0, 20000);
    // The user's own files under the names of this second and the next two.
    const auto now = juce::Time::getCurrentTime();
    // The plain name is taken whichever of the three seconds the save reads from the clock, so a
    // numbered name is forced.
    juce::Array<juce::File> mine;
    for (int s = 0; s < 3; ++s)
    {
        const auto file = guldFile ("GRUSK", ".wav", now + juce::RelativeTime::seconds (s));
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("mine");
        mine.add (file);
    }

    // The first save takes " (2)" of its second. The second save takes either " (3)" of the same
    // second or " (2)" of the next, hence the two allowed endings.
    const auto first = saveGuldWav (rec, 0, 20000, "GRUSK");
    const auto second = saveGuldWav (rec, 0, 10000, "GRUSK");
    ASSERT_TRUE (first.existsAsFile());
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (first, second);
    for (const auto& f : { first, second })
    {
        EXPECT_EQ (f.getParentDirectory(), guldFolder ("GRUSK"));
        EXPECT_TRUE (f.getFileName().startsWith ("GRUSK GULD ")) << f.getFileName();
        EXPECT_TRUE (f.getFileName().endsWith (" (2).wav") || f.getFileName().endsWith (" (3).wav")) << f.getFileName();
    }
    EXPECT_EQ (readWav (first).audio.getNumSamples(), 20000);
    EXPECT_EQ (readWav (second).audio.getNumSamples(), 10000);
    for (const auto& f : mine)
        EXPECT_EQ (f.loadFileAsString(), "mine");

    // An empty range such as 5..5 returns an empty juce::File.
    EXPECT_EQ (saveGuldWav (rec, 5, 5, "GRUSK"), juce::File());
    // Three user files plus two saves: the failed save left no reserved file behind.
    EXPECT_EQ (guldFolder ("GRUSK").getNumberOfChildFiles (juce::File::findFiles), 5) << "an empty save leaves nothing";
}

TEST (GuldExport, FreshNamesCountUpFromTheWantedOne)
{
    const gk::test::TempDir dir;
    const auto folder = dir.child ("new/folder");
    // The folder does not exist yet. Each call makes the folder and creates the chosen file, so
    // the next call finds that name taken and counts up: plain, then (2), then (3).
    const auto a = reserveFreshFile (folder, "GRUSK GULD x", ".mid");
    const auto b = reserveFreshFile (folder, "GRUSK GULD x", ".mid");
    const auto c = reserveFreshFile (folder, "GRUSK GULD x", ".mid");
    EXPECT_EQ (a, folder.getChildFile ("GRUSK GULD x.mid"));
    EXPECT_EQ (b, folder.getChildFile ("GRUSK GULD x (2).mid"));
    EXPECT_EQ (c, folder.getChildFile ("GRUSK GULD x (3).mid"));
    EXPECT_TRUE (a.existsAsFile() && b.existsAsFile() && c.existsAsFile()) << "reserved as it is chosen";

    // A folder that cannot be made (a file is in its place) gives no file.
    const auto blocker = dir.child ("plain");
    // A plain file stands where the parent directory would have to be made.
    blocker.replaceWithText ("x");
    EXPECT_EQ (reserveFreshFile (blocker.getChildFile ("sub"), "a", ".wav"), juce::File());
}

TEST (GuldExport, MidiHasATempoTrackAndOneNamedTrackPerLane)
{
    const ScopedHome home;
    GuldRecorder rec;
    rec.prepare (48000.0);
    // At 120 BPM a quarter note is 0.5 s, or 24,000 frames at 48 kHz; with 960 ticks per quarter
    // that is 960 / 24,000 = 0.04 ticks per frame.
    rec.bpm.store (120.0); // 0.04 ticks per frame: 24,000 frames are one quarter
    std::vector<float> silence (6000, 0.0f);
    // Writes silence in chunks of at most 6000 frames until writeCount reaches exactly the wanted
    // frame, so the next writeNote is stamped at that frame.
    auto advanceTo = [&] (uint64_t frame)
    {
        while (rec.writeCount.load() < frame)
            rec.write (silence.data(), silence.data(),
                       (int) std::min<uint64_t> (silence.size(), frame - rec.writeCount.load()));
    };
    advanceTo (12000);
    // Frame 12,000 lies before the selection start 24,000 and must not appear.
    rec.writeNote (36, 100); // before the selection
    advanceTo (24000);
    rec.writeNote (36, 100); // tick 0
    rec.writeNote (38, 70);  // tick 0, lane 2
    advanceTo (36000);
    // (36,000 − 24,000) × 0.04 = 480 ticks.
    rec.writeNote (41, 127); // tick 480
    advanceTo (48000);
    rec.writeNote (36, 1); // tick 960
    advanceTo (72000);
    // The end frame 72,000 is excluded, as it is for WAV selections.
    rec.writeNote (37, 90); // at the selection's end: left out
    advanceTo (80000);

    const auto file = home.get().getChildFile ("take.mid");
    ASSERT_TRUE (writeGuldMidi (rec, 24000, 72000, 6, laneName, file));

    // Format 1, seven tracks, 960 ticks per quarter note.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    // The header is 14 bytes: "MThd", a 4-byte length, then format, track count and division as
    // big-endian 16-bit values at offsets 8, 10 and 12.
    ASSERT_GT (bytes.getSize(), 14u);
    EXPECT_EQ (std::string ((const char*) b, 4), "MThd");
    EXPECT_EQ ((b[8] << 8) | b[9], 1);
    // One tempo track plus one track per lane: 1 + 6 = 7.
    EXPECT_EQ ((b[10] << 8) | b[11], 7);
    EXPECT_EQ ((b[12] << 8) | b[13], 960);

    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    ASSERT_EQ (midi.getNumTracks(), 7);

    // Track 0 holds only the tempo (0.5 s per quarter, which is 120 BPM) and a 4/4 meter at tick
    // 0, never a note.
    const auto* tempo = midi.getTrack (0);
    bool sawTempo = false, sawMeter = false;
    for (const auto* e : *tempo)
    {
        if (e->message.isTempoMetaEvent())
        {
            sawTempo = true;
            EXPECT_EQ (e->message.getTimeStamp(), 0.0);
            EXPECT_NEAR (e->message.getTempoSecondsPerQuarterNote(), 0.5, 1e-9);
        }
        if (e->message.isTimeSignatureMetaEvent())
        {
            int num = 0, den = 0;
            e->message.getTimeSignatureInfo (num, den);
            sawMeter = num == 4 && den == 4 && e->message.getTimeStamp() == 0.0;
        }
        EXPECT_FALSE (e->message.isNoteOn());
    }
    EXPECT_TRUE (sawTempo);
    EXPECT_TRUE (sawMeter);

    struct Note
    {
        int lane;
        double tick;
        int note, velocity;
    };
    // The expected order follows the track loop: lane by lane, then by tick within a lane. Notes
    // 36, 38 and 41 land in lanes 0, 2 and 5.
    const Note expected[] = { { 0, 0, 36, 100 }, { 0, 960, 36, 1 }, { 2, 0, 38, 70 }, { 5, 480, 41, 127 } };
    std::vector<Note> found;
    for (int lane = 0; lane < 6; ++lane)
    {
        auto* track = midi.getTrack (lane + 1);
        juce::String name;
        for (const auto* e : *track)
        {
            const auto& m = e->message;
            if (m.isTrackNameEvent())
                name = m.getTextFromTextMetaEvent();
            if (m.isNoteOn())
            {
                found.push_back ({ lane, m.getTimeStamp(), m.getNoteNumber(), m.getVelocity() });
                // MIDI channels count from 1, so lane n plays on channel n + 1.
                EXPECT_EQ (m.getChannel(), lane + 1);
                ASSERT_NE (e->noteOffObject, nullptr);
                // Each note-on is paired with a velocity-0 note-off exactly 216 ticks later.
                EXPECT_EQ (e->noteOffObject->message.getTimeStamp() - m.getTimeStamp(), 216.0);
                EXPECT_EQ (e->noteOffObject->message.getVelocity(), 0);
            }
        }
        EXPECT_EQ (name, kLaneNames[lane]);
    }
    ASSERT_EQ (found.size(), std::size (expected));
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_EQ (found[i].lane, expected[i].lane) << i;
        EXPECT_EQ (found[i].tick, expected[i].tick) << i;
        EXPECT_EQ (found[i].note, expected[i].note) << i;
        EXPECT_EQ (found[i].velocity, expected[i].velocity) << i;
    }
}

TEST (GuldExport, MidiWithoutNotesWritesNothing)
{
    const ScopedHome home;
    GuldRecorder rec;
    rec.prepare (48000.0);
    std::vector<float> x (48000, 0.0f);
    // The only note is stamped at frame 0, before any audio is written.
    rec.writeNote (36, 100);
    rec.write (x.data(), x.data(), 48000);
    const auto file = home.get().getChildFile ("none.mid");
    // A selection from frame 1 excludes that note; with no notes the export fails and creates no
    // file.
    EXPECT_FALSE (writeGuldMidi (rec, 1, 48000, 6, laneName, file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (saveGuldMidi (rec, 1, 48000, "GRUSK", 6, laneName), juce::File());
    // A selection that includes frame 0 makes saveGuldMidi produce a file.
    EXPECT_NE (saveGuldMidi (rec, 0, 48000, "GRUSK", 6, laneName), juce::File());
}

TEST (GuldExport, OnlyTheNewest65536EventsCount)
{
    const ScopedHome home;
    GuldRecorder rec;
    rec.prepare (48000.0);
    const float x = 0.0f;
    // Note i is stamped at frame i, so 70,000 notes cover frames 0..69,999.
    for (int i = 0; i < 70000; ++i)
    {
        rec.writeNote (36, 100);
        rec.write (&x, &x, 1);
    }
    // Events at positions 0..4463 were overwritten; their slots now hold later positions.
    const auto file = home.get().getChildFile ("old.mid");
    // 70,000 − 65,536 = 4,464 events were overwritten. Their slots now hold positions from 65,536
    // up, all outside 0..4463, so nothing is exported.
    EXPECT_FALSE (writeGuldMidi (rec, 0, 4464, 6, laneName, file));
    // Ending at 4,465 takes in frame 4,464, the oldest surviving note: exactly one note-on on lane
    // 0's track.
    ASSERT_TRUE (writeGuldMidi (rec, 0, 4465, 6, laneName, file));
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    int ons = 0;
    for (const auto* e : *midi.getTrack (1))
        ons += e->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (ons, 1);
}
