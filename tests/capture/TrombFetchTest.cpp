/*
 * Tests fetchTromb. It looks for TROMB channels in a ring file, takes the last whole bars of the
 * first active channel and saves them as a 24-bit WAV. When no channel is active it falls back to
 * TROMB's export files. TrombStandIn plays a ramp into the ring with a chosen frame count and
 * last-write stamp, so each test can check the status text, the file name and every fetched frame.
 * All calls use the fixed clock kNow, so activity depends only on the stamps. The tests also check
 * how the ring file is created and how foreign headers are reset.
 */
#include "capture/TrombFetch.h"
#include "tests/capture/TrombStandIn.h"
#include "tests/support/TestPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace gk::test;
using namespace kv;

namespace
{
const juce::String kNothing =
    juce::CharPointer_UTF8 ("Hittar ingen TROMB. Starta TROMB och l\xc3\xa5t den spela en stund.");
const juce::String kTooShort = juce::CharPointer_UTF8 ("TROMB spelar men har inte hunnit en hel takt \xc3\xa4n");
// A fixed clock in milliseconds; every stamp is set relative to it.
constexpr juce::int64 kNow = 1'700'000'000'000;

TrombResult fetchAt (double bpm)
{
    // The last argument names the saved file; juce::Time counts months from zero.
    return fetchTromb (bpm, kNow, juce::Time (2024, 4, 6, 7, 8, 9)); // 6 May 2024, 07:08:09
}

// The fetched file holds frames first..first+n-1 of the ramp TROMB played.
void expectRamp (const Wav& w, int64_t first, int64_t n)
{
    ASSERT_EQ (w.audio.getNumChannels(), 2);
    ASSERT_EQ (w.audio.getNumSamples(), n);
    int bad = 0;
    // Compares against TrombStandIn::ramp with a tolerance of 1e-6, stopping after five
    // mismatches.
    for (int64_t i = 0; i < n && bad < 5; ++i)
        for (int side = 0; side < 2; ++side)
            if (std::abs (w.audio.getSample (side, (int) i) - TrombStandIn::ramp (first + i, side)) > 1.0e-6f)
            {
                ADD_FAILURE() << "frame " << i << " side " << side;
                ++bad;
            }
}
} // namespace

TEST (TrombFetch, BarLengthFollowsTheClampedTempo)
{
    struct Case
    {
        double bpm;
        int64_t frames;
    };
    // One bar is four beats at 48 kHz, 4 × 60 / bpm × 48,000, with the tempo clamped to 60..200.
    // So 260 counts as 200 (57,600) and 40 as 60 (192,000); 133 gives 86,616.5…, stored as 86,617.
    const Case cases[] = { { 120, 96000 }, { 200, 57600 }, { 260, 57600 }, { 60, 192000 },
                           { 40, 192000 }, { 90, 128000 }, { 133, 86617 } };
    for (const auto& c : cases)
        EXPECT_EQ (trombBarFrames (c.bpm), c.frames) << c.bpm;
}

TEST (TrombFetch, FourBarsFromTenSecondsAt120)
{
    const ScopedHome home;
    TrombStandIn tromb;
    // 480,000 frames are ten seconds at 48 kHz; the stamp is 100 ms old, so the channel counts as
    // active.
    tromb.play (0, 480000, kNow - 100, TrombStandIn::ramp);

    const auto r = fetchAt (120.0);
    EXPECT_EQ (r.status, "TROMB kanal 1: 4 takter");
    EXPECT_EQ (r.file, home.music().getChildFile ("Vindskafte/GRUSK TROMB/TROMB 2024-05-06 07.08.09.wav"));
    const auto w = readWav (r.file);
    EXPECT_EQ (w.rate, 48000.0);
    EXPECT_EQ (w.bits, 24);
    // Four bars at 120 BPM are 384,000 frames, the last ones played: frames 96,000..479,999.
    expectRamp (w, 480000 - 384000, 384000);
}

TEST (TrombFetch, SlowTempoCountsAsSixtyAndReadsAcrossTheRingEnd)
{
    const ScopedHome home;
    TrombStandIn tromb;
    // At 40 BPM one bar is 192,000 frames and four bars are 768,000, so the read starts at frame
    // 232,000 and continues from frame 960,000 at slot 0.
    tromb.play (0, 1000000, kNow - 5, TrombStandIn::ramp); // the ring wrapped at 960,000

    const auto r = fetchAt (40.0);
    EXPECT_EQ (r.status, "TROMB kanal 1: 4 takter");
    expectRamp (readWav (r.file), 1000000 - 768000, 768000);
}

TEST (TrombFetch, FewerBarsWhenLessWasPlayed)
{
    struct Case
    {
        int64_t frames;
        const char* status;
        int64_t length;
    };
    // Only 4, 2 or 1 bars are taken: 383,999 frames is one short of four bars, so two are taken,
    // never three.
    const Case cases[] = {
        { 384000, "TROMB kanal 1: 4 takter", 384000 }, { 383999, "TROMB kanal 1: 2 takter", 192000 },
        { 192000, "TROMB kanal 1: 2 takter", 192000 }, { 191999, "TROMB kanal 1: 1 takt", 96000 },
        { 96000, "TROMB kanal 1: 1 takt", 96000 },
    };
    for (const auto& c : cases)
    {
        const ScopedHome home;
        TrombStandIn tromb;
        tromb.play (0, c.frames, kNow - 1000, TrombStandIn::ramp);
        const auto r = fetchAt (120.0);
        EXPECT_EQ (r.status, c.status) << c.frames;
        expectRamp (readWav (r.file), c.frames - c.length, c.length);
    }
}

TEST (TrombFetch, LessThanABarWritesNothing)
{
    // Fewer than 96,000 frames, no frames, or a negative count in the header all count as less
    // than a bar.
    for (int64_t frames : { (int64_t) 95999, (int64_t) 0, (int64_t) -5 })
    {
        const ScopedHome home;
        TrombStandIn tromb;
        tromb.play (0, std::max<int64_t> (0, frames), kNow - 10, TrombStandIn::ramp);
        tromb.header (0, skorva::kMagic, 1, frames, kNow - 10);
        TrombStandIn::writeExport (1); // not used while TROMB plays

        const auto r = fetchAt (120.0);
        EXPECT_EQ (r.status, kTooShort) << frames;
        EXPECT_EQ (r.file, juce::File());
        // Nothing is written to the output folder.
        EXPECT_EQ (trombFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST (TrombFetch, FirstActiveChannelWins)
{
    const ScopedHome home;
    TrombStandIn tromb;
    // A stamp exactly 3000 ms old counts as inactive and one 2999 ms old as active. The status
    // numbers channels from 1, so index 1 is "kanal 2".
    tromb.play (0, 480000, kNow - 3000, TrombStandIn::ramp); // three seconds old: inactive
    tromb.play (1, 480000, kNow - 2999, TrombStandIn::ramp);
    tromb.play (2, 480000, kNow - 10, TrombStandIn::ramp);
    EXPECT_EQ (fetchAt (120.0).status, "TROMB kanal 2: 4 takter");

    // Making channel 1 3001 ms old leaves channel 2 as the first active one.
    tromb.play (1, 480000, kNow - 3001, TrombStandIn::ramp);
    EXPECT_EQ (fetchAt (120.0).status, "TROMB kanal 3: 4 takter");

    // Never written, or stamped far in the future: not playing.
    tromb.play (2, 480000, 0, TrombStandIn::ramp);
    // A stamp 60 s in the future counts as inactive, as does a lastWrite of 0.
    tromb.play (3, 480000, kNow + 60000, TrombStandIn::ramp);
    EXPECT_EQ (fetchAt (120.0).status, kNothing);
}

TEST (TrombFetch, FallsBackToTheFirstExportFile)
{
    const ScopedHome home;
    {
        TrombStandIn tromb;
        tromb.play (0, 480000, kNow - 5000, TrombStandIn::ramp);
    }
    // Of the exports for channels 3 and 2, the lowest channel is chosen, not the most recently
    // written file, and its path is returned as the file.
    TrombStandIn::writeExport (3);
    const auto two = TrombStandIn::writeExport (2);
    const auto r = fetchAt (120.0);
    EXPECT_EQ (r.status, "Senaste TROMB-filen (kanal 2)");
    EXPECT_EQ (r.file, two);

    // Without a ring file the export files are still searched.
    skorva::ringFile().deleteFile(); // no ring at all: the exports still count
    TrombStandIn::writeExport (4);
    two.deleteFile();
    EXPECT_EQ (fetchAt (120.0).status, "Senaste TROMB-filen (kanal 3)");
    EXPECT_FALSE (skorva::ringFile().exists()) << "a missing ring is not created";
}

TEST (TrombFetch, NothingAtAll)
{
    const ScopedHome home;
    const auto r = fetchAt (120.0);
    EXPECT_EQ (r.status, kNothing);
    EXPECT_EQ (r.file, juce::File());
    EXPECT_TRUE (trombFolder().isDirectory()) << "the output folder is made at once";
    // The ring lives under .config/Vindskafte/Skorva in the home folder.
    EXPECT_EQ (skorva::ringFile(), home.get().getChildFile (".config/Vindskafte/Skorva/skorva.ring"));
}

TEST (TrombFetch, WrongSizeRingIsRecreatedWithFreshHeaders)
{
    const ScopedHome home;
    skorva::folder().createDirectory();
    skorva::ringFile().replaceWithText ("left over from something else");

    EXPECT_EQ (fetchAt (120.0).status, kNothing);
    // The ring is recreated at 30,720,256 bytes with four fresh headers.
    EXPECT_EQ (skorva::ringFile().getSize(), 30720256);
    for (int c = 0; c < 4; ++c)
    {
        const auto h = TrombStandIn::readHeader (c);
        EXPECT_EQ (h.magic, 0x534B5256u) << c;
        EXPECT_EQ (h.version, 1) << c;
        EXPECT_EQ (h.frames, 0) << c;
        EXPECT_EQ (h.lastWrite, 0) << c;
    }
}

TEST (TrombFetch, BadHeadersAreResetGoodOnesKept)
{
    const ScopedHome home;
    TrombStandIn tromb;
    tromb.play (0, 1234, kNow - 60000, TrombStandIn::ramp);
    // Channel 2 has a foreign magic and version, so it is reset rather than read. Channel 0's
    // valid header is kept, although it is a minute old.
    tromb.header (2, 0xDEADBEEF, 7, 555, kNow - 10); // would look active but is not TROMB's

    EXPECT_EQ (fetchAt (120.0).status, kNothing);
    const auto good = TrombStandIn::readHeader (0);
    EXPECT_EQ (good.frames, 1234);
    EXPECT_EQ (good.lastWrite, kNow - 60000);
    const auto reset = TrombStandIn::readHeader (2);
    EXPECT_EQ (reset.magic, 0x534B5256u);
    EXPECT_EQ (reset.version, 1);
    EXPECT_EQ (reset.frames, 0);
    EXPECT_EQ (reset.lastWrite, 0);
}
