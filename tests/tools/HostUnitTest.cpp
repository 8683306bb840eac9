// The host's own pieces, without a plugin: WAV writing, the timeline language, atom forging
// and reading, the command line.

#include "AtomSequence.h"
#include "Levels.h"
#include "Options.h"
#include "Timeline.h"
#include "UridMap.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "tests/support/TestPaths.h"

using namespace gkhost;

namespace
{
// Reads the whole file into memory; a file that cannot be opened yields an empty vector, which the
// size assertions that follow then catch.
std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Assembles a little-endian 32-bit value from the four bytes starting at `at`; there is no bounds
// check, so the caller must know that at + 3 is inside the vector.
uint32_t le32 (const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t) b[at] | (uint32_t) b[at + 1] << 8 | (uint32_t) b[at + 2] << 16 | (uint32_t) b[at + 3] << 24;
}

// The 16-bit form of le32; the result is unsigned, so callers reading signed samples cast it to
// int16_t themselves.
uint16_t le16 (const std::vector<uint8_t>& b, size_t at)
{
    return (uint16_t) (b[at] | b[at + 1] << 8);
}

// Finds a chunk in a RIFF file; returns its body offset and size.
bool findChunk (const std::vector<uint8_t>& b, const char* id, size_t& offset, uint32_t& size)
{
    // Starting at 12 skips the RIFF header ("RIFF", its size word, "WAVE"); the loop runs only
    // while a whole 8-byte chunk header still fits.
    for (size_t p = 12; p + 8 <= b.size();)
    {
        // The chunk's body size is the second word of its 8-byte header.
        const auto s = le32 (b, p + 4);

        if (std::memcmp (&b[p], id, 4) == 0)
        {
            offset = p + 8;
            size = s;
            return true;
        }

        // Steps over the header, the body and one pad byte when the body size is odd, because RIFF
        // chunks start on even offsets; for example, s = 5 advances p by 14.
        p += 8 + s + (s & 1);
    }

    // On failure, offset and size are left as the caller set them.
    return false;
}

// Sign-extends a 3-byte little-endian sample: if bit 23 is set, the value is negative and 2^24 is
// subtracted, so bytes 00 00 80 give 0x800000 - 0x1000000 = -8388608.
int32_t sample24 (const std::vector<uint8_t>& b, size_t at)
{
    int32_t v = (int32_t) ((uint32_t) b[at] | (uint32_t) b[at + 1] << 8 | (uint32_t) b[at + 2] << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
}
} // namespace

//==============================================================================
TEST (WavWriter, Pcm24HeaderAndSamplesAreExact)
{
    gk::test::TempDir dir;
    const auto path = dir.child ("a.wav").getFullPathName().toStdString();
    // The left channel covers silence, half scale and both full-scale values; the right channel
    // covers clipping, a single 24-bit step, NaN and infinity.
    const float left[] = { 0.0f, 0.5f, -0.5f, 1.0f, -1.0f };
    const float right[] = { 1.5f, -2.0f, 1.0f / 8388608.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity() };
    const float* chans[] = { left, right };

    WavWriter w;
    ASSERT_TRUE (w.open (path, 2, 44100, WavWriter::Format::pcm24));
    ASSERT_TRUE (w.write (chans, 2)); // written in two pieces: the header must count both
    const float* rest[] = { left + 2, right + 2 };
    ASSERT_TRUE (w.write (rest, 3));
    ASSERT_TRUE (w.close());
    // Frames are counted across both write calls: 2 + 3.
    EXPECT_EQ (w.framesWritten(), 5u);
    // The NaN and the infinity in the right channel are the two non-finite samples; they are
    // counted, and the write still succeeds.
    EXPECT_EQ (w.nonFiniteSamples(), 2u);

    const auto b = readBytes (path);
    ASSERT_GE (b.size(), 44u);
    EXPECT_EQ (std::memcmp (b.data(), "RIFF", 4), 0);
    EXPECT_EQ (std::memcmp (b.data() + 8, "WAVE", 4), 0);
    // The RIFF size word counts everything after the first 8 bytes.
    EXPECT_EQ (le32 (b, 4), b.size() - 8);

    size_t fmt = 0, data = 0;
    uint32_t fmtSize = 0, dataSize = 0;
    ASSERT_TRUE (findChunk (b, "fmt ", fmt, fmtSize));
    ASSERT_TRUE (findChunk (b, "data", data, dataSize));
    EXPECT_EQ (le16 (b, fmt), 1);     // PCM
    EXPECT_EQ (le16 (b, fmt + 2), 2); // channels
    EXPECT_EQ (le32 (b, fmt + 4), 44100u);
    // Byte rate = sample rate × block align = 44100 × (2 channels × 3 bytes).
    EXPECT_EQ (le32 (b, fmt + 8), 44100u * 6);
    EXPECT_EQ (le16 (b, fmt + 12), 6); // block align
    EXPECT_EQ (le16 (b, fmt + 14), 24);
    // 5 frames × 6 bytes per frame.
    EXPECT_EQ (dataSize, 5u * 6u);
    // The data chunk is the last thing in the file, so the file ends exactly where its body ends.
    EXPECT_EQ (b.size(), data + dataSize + 0u); // 30 bytes: even, no pad

    // Interleaved L,R pairs: 1.5 clips to 8388607, 0.5 becomes 0.5 × 2^23 = 4194304, -2.0 and -1.0
    // clip to -8388608, 1/8388608 becomes exactly 1, and NaN and infinity are written as 0.
    const int32_t expected[] = { 0, 8388607, 4194304, -8388608, -4194304, 1, 8388607, 0, -8388608, 0 };

    // 10 samples = 5 frames × 2 channels, each sample 3 bytes wide.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ (sample24 (b, data + i * 3), expected[i]) << "sample " << i;
}

TEST (WavWriter, FloatAndOddSizesStayReadable)
{
    gk::test::TempDir dir;
    const auto path = dir.child ("f.wav").getFullPathName().toStdString();
    const float mono[] = { 0.25f, -3.0f, 0.125f };
    const float* chans[] = { mono };

    WavWriter w;
    ASSERT_TRUE (w.open (path, 1, 48000, WavWriter::Format::float32));
    ASSERT_TRUE (w.write (chans, 3));
    ASSERT_TRUE (w.close());
    auto b = readBytes (path);
    size_t fmt = 0, data = 0, fact = 0;
    uint32_t fmtSize = 0, dataSize = 0, factSize = 0;
    ASSERT_TRUE (findChunk (b, "fmt ", fmt, fmtSize));
    // The float file carries a fact chunk whose body holds the frame count, checked as 3 below.
    ASSERT_TRUE (findChunk (b, "fact", fact, factSize));
    ASSERT_TRUE (findChunk (b, "data", data, dataSize));
    EXPECT_EQ (le16 (b, fmt), 3); // IEEE float
    EXPECT_EQ (le16 (b, fmt + 14), 32);
    EXPECT_EQ (le32 (b, fact), 3u);
    // 3 samples × 4 bytes; this is an ASSERT because the memcpy below reads exactly 12 bytes.
    ASSERT_EQ (dataSize, 12u);
    float back[3];
    // Copying the raw bytes into floats relies on the host's float byte order matching the file's
    // little-endian data.
    std::memcpy (back, &b[data], 12);
    EXPECT_EQ (back[0], 0.25f);
    EXPECT_EQ (back[1], -3.0f); // float keeps values beyond full scale
    EXPECT_EQ (back[2], 0.125f);

    // 16-bit mono with an odd frame count: the data chunk is padded, the sizes still add up.
    const auto path16 = dir.child ("s.wav").getFullPathName().toStdString();
    // The same writer is opened again after close, so open must start from fresh counts and a
    // fresh header.
    ASSERT_TRUE (w.open (path16, 1, 8000, WavWriter::Format::pcm16));
    ASSERT_TRUE (w.write (chans, 3));
    ASSERT_TRUE (w.close());
    b = readBytes (path16);
    ASSERT_TRUE (findChunk (b, "data", data, dataSize));
    // 3 samples × 2 bytes each.
    EXPECT_EQ (dataSize, 6u);
    EXPECT_EQ (le32 (b, 4), b.size() - 8);
    // 0.25 × 32768 = 8192, while -3.0 clips to the 16-bit minimum of -32768.
    EXPECT_EQ ((int16_t) le16 (b, data), 8192);
    EXPECT_EQ ((int16_t) le16 (b, data + 2), -32768);
}

TEST (WavWriter, RefusesWhatItCannotWrite)
{
    WavWriter w;
    EXPECT_FALSE (w.open ("/nonexistent-dir/x.wav", 2, 48000, WavWriter::Format::pcm24));
    // The error text names the path that could not be opened.
    EXPECT_NE (w.error().find ("/nonexistent-dir/x.wav"), std::string::npos);
    // Zero channels and a zero sample rate are both refused.
    EXPECT_FALSE (w.open ("/tmp/x.wav", 0, 48000, WavWriter::Format::pcm24));
    EXPECT_FALSE (w.open ("/tmp/x.wav", 2, 0, WavWriter::Format::pcm24));
    const float* none[] = { nullptr };
    // write returns false here; after the refused opens no file is open, and the only channel
    // pointer is null.
    EXPECT_FALSE (w.write (none, 1));
}

TEST (WavWriter, ConversionRoundsAndClips)
{
    struct Case
    {
        float in;
        int32_t pcm24;
        int16_t pcm16;
    };

    // Conversion rounds to the nearest step: 0.49 of a 24-bit step gives 0 and 0.51 gives 1. The
    // value -0.51/32768 is -0.51 × 256 = -130.56 24-bit steps, giving -131, but only -0.51 of a
    // 16-bit step, giving -1. Values beyond full scale clip, and non-finite input gives 0.
    const Case cases[] = {
        { 0.0f, 0, 0 },
        { 1.0f, 8388607, 32767 },
        { -1.0f, -8388608, -32768 },
        { 0.49f / 8388608.0f, 0, 0 },
        { 0.51f / 8388608.0f, 1, 0 },
        { -0.51f / 8388608.0f, -1, 0 },
        { -0.51f / 32768.0f, -131, -1 },
        { 100.0f, 8388607, 32767 },
        { -100.0f, -8388608, -32768 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
        { -std::numeric_limits<float>::infinity(), 0, 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (WavWriter::toPcm24 (c.in), c.pcm24) << c.in;
        EXPECT_EQ (WavWriter::toPcm16 (c.in), c.pcm16) << c.in;
    }
}

TEST (Levels, PeakRmsAndNonFinite)
{
    const float a[] = { 0.5f, -1.0f, 0.5f, -0.5f };
    const float b[] = { 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f };
    const float* chans[] = { a, b };
    Levels l (2);
    l.add (chans, 4);
    EXPECT_DOUBLE_EQ (l.peak (0), 1.0);
    // Squares of channel a are 0.25, 1, 0.25, 0.25, so the mean square is 1.75 / 4.
    EXPECT_DOUBLE_EQ (l.rms (0), std::sqrt ((0.25 * 3 + 1.0) / 4.0));
    // The NaN in channel 1 is counted as non-finite and kept out of the peak, which stays 0.
    EXPECT_EQ (l.nonFinite (1), 1u);
    EXPECT_DOUBLE_EQ (l.peak (1), 0.0);
    // A level of 0 converts to an infinite (negative) decibel value instead of failing.
    EXPECT_TRUE (std::isinf (Levels::toDb (0.0)));
    // 20 · log10(0.5) ≈ -6.0206 dB.
    EXPECT_NEAR (Levels::toDb (0.5), -6.0206, 1e-4);
}

//==============================================================================
TEST (Timeline, TimeForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        TimeSpec::Unit unit;
        double value;
        bool relative;
    };

    // A bare 0 is allowed and means frame 0. "ms" is stored in seconds, and "bar:beat" becomes
    // zero-based beats in four-beat bars, so "2:3.5" = 4 + 2.5 = 6.5. A leading "+" marks a
    // distance from the previous line.
    const Case cases[] = {
        { "0", true, TimeSpec::Unit::frames, 0, false },
        { "480f", true, TimeSpec::Unit::frames, 480, false },
        { "1.5s", true, TimeSpec::Unit::seconds, 1.5, false },
        { "250ms", true, TimeSpec::Unit::seconds, 0.25, false },
        { "6b", true, TimeSpec::Unit::beats, 6, false },
        { "0.5b", true, TimeSpec::Unit::beats, 0.5, false },
        { "1:1", true, TimeSpec::Unit::beats, 0, false },
        { "2:3.5", true, TimeSpec::Unit::beats, 6.5, false },
        { "+1b", true, TimeSpec::Unit::beats, 1, true },
        { "+10f", true, TimeSpec::Unit::frames, 10, true },
        { "", false, {}, 0, false },
        { "12", false, {}, 0, false },     // a bare number has no unit
        { "1.5f", false, {}, 0, false },   // frames are whole
        { "-1s", false, {}, 0, false },    // before the start
        { "0:1", false, {}, 0, false },    // bars count from 1
        { "1:0", false, {}, 0, false },    // beats count from 1
        { "1:5", false, {}, 0, false },    // a bar has four beats
        { "+2:1", false, {}, 0, false },   // a place is not a distance
        { "1e400s", false, {}, 0, false }, // not finite
        { "nans", false, {}, 0, false },
        { "2x", false, {}, 0, false },
        { "1:1:1", false, {}, 0, false },
    };

    for (const auto& c : cases)
    {
        // parseTime returns an empty optional for every refused form rather than a partial result.
        const auto t = parseTime (c.text);
        ASSERT_EQ (t.has_value(), c.ok) << c.text;

        if (!c.ok)
            continue;

        EXPECT_EQ (t->unit, c.unit) << c.text;
        EXPECT_DOUBLE_EQ (t->value, c.value) << c.text;
        EXPECT_EQ (t->relative, c.relative) << c.text;
    }

    // parsePosition accepts only musical positions and returns zero-based beats, so "9:1" = 8 bars
    // × 4 = 32; seconds are refused.
    EXPECT_DOUBLE_EQ (*parsePosition ("9:1"), 32.0);
    EXPECT_DOUBLE_EQ (*parsePosition ("3.5b"), 3.5);
    EXPECT_FALSE (parsePosition ("2s"));
}

TEST (Timeline, TempoMapFollowsChanges)
{
    // At 48000 frames per second and 120 bpm, one beat lasts 24000 frames, so beat 4 falls on
    // frame 96000.
    TempoMap m (48000.0, 120.0);
    EXPECT_DOUBLE_EQ (m.frameAt (4.0), 96000.0);
    // From frame 96000 the tempo is 60 bpm, so each later beat lasts 48000 frames.
    ASSERT_TRUE (m.addChange (96000.0, 60.0)); // beat 4
    EXPECT_DOUBLE_EQ (m.frameAt (5.0), 96000.0 + 48000.0);
    // 24000 frames after the change, at 48000 frames per beat, is half a beat past beat 4.
    EXPECT_DOUBLE_EQ (m.beatAt (96000.0 + 24000.0), 4.5);
    EXPECT_DOUBLE_EQ (m.beatAt (24000.0), 1.0);
    // A tempo change applies from its own frame onward, never to the frame before it.
    EXPECT_DOUBLE_EQ (m.bpmAt (95999.0), 120.0);
    EXPECT_DOUBLE_EQ (m.bpmAt (96000.0), 60.0);
    // This change lies before the existing change at 96000 and is refused.
    EXPECT_FALSE (m.addChange (1000.0, 90.0));

    // Converting beats to frames and back must return the same beat, including just before and
    // exactly on the tempo change.
    for (double beat : { 0.0, 1.0, 3.99, 4.0, 7.25 })
        EXPECT_NEAR (m.beatAt (m.frameAt (beat)), beat, 1e-9);
}

TEST (Timeline, ResolvesMusicalTimesThroughTempoChanges)
{
    TimelineBuilder b;
    // Written out of order on purpose: the tempo change moves everything after it.
    ASSERT_EQ (b.addLine ("3:1 note 36 100 1b", "t:1"), "");
    ASSERT_EQ (b.addLine ("2:1 tempo 60", "t:2"), "");
    // Measured from the tempo line at 2:1 (frame 96000), half a second later is frame 120000.
    ASSERT_EQ (b.addLine ("+0.5s cc 1 64 2", "t:3"), "");
    ASSERT_EQ (b.addLine ("1.5s stop", "t:4"), "");
    // The "+2b" counts from the 1.5 s line, and the text after '#' is dropped.
    ASSERT_EQ (b.addLine ("+2b locate 9:1 # comment", "t:5"), "");
    // A line holding only a comment adds no event and returns no error.
    ASSERT_EQ (b.addLine ("   # only a comment", "t:6"), "");
    ASSERT_EQ (b.addLine ("4:1 end", "t:7"), "");
    // build takes the sample rate and the starting tempo, resolves every time through the tempo
    // changes, and returns events sorted by frame.
    const auto r = b.build (48000.0, 120.0);
    ASSERT_EQ (r.error, "");

    // Bar 2 starts at 2 s (120 bpm); from there a beat lasts 1 s. "+" counts from the line above.
    std::vector<std::pair<int64_t, TimelineEvent::Kind>> got;

    for (const auto& e : r.events)
        got.emplace_back (e.frame, e.kind);

    using K = TimelineEvent::Kind;
    const std::vector<std::pair<int64_t, TimelineEvent::Kind>> expected = {
        { 72000, K::stop },    // 1.5 s
        { 96000, K::tempo },   // 2:1
        { 120000, K::midi },   // 0.5 s after the tempo line
        { 144000, K::locate }, // two beats after 1.5 s (beat 3): beat 5, one slow beat after 2:1
        { 288000, K::midi },   // 3:1: 2 s + 4 beats at 60 bpm
        { 336000, K::midi },   // the note's end, one beat later
        { 480000, K::end },    // 4:1: 10 s
    };
    EXPECT_EQ (got, expected);
    // The end line sets endFrame as well as adding an end event.
    ASSERT_TRUE (r.endFrame);
    EXPECT_EQ (*r.endFrame, 480000);
    // A cc on channel 2 gets status 0xB0 | (2 − 1).
    EXPECT_EQ (r.events[2].bytes, (std::vector<uint8_t>{ 0xb1, 1, 64 }));
    // A locate's target is kept as zero-based beats: 9:1 becomes 32.
    EXPECT_DOUBLE_EQ (r.events[3].value, 32.0);
    EXPECT_EQ (r.events[4].bytes, (std::vector<uint8_t>{ 0x90, 36, 100 }));
    // The note's end is sent as a note-off with velocity 0.
    EXPECT_EQ (r.events[5].bytes, (std::vector<uint8_t>{ 0x80, 36, 0 }));
}

TEST (Timeline, AtOneFrameTransportThenParamsThenNoteOffsThenOthers)
{
    TimelineBuilder b;
    // A 480-frame note produces its note-off at frame 480, the same frame as the other four lines.
    ASSERT_EQ (b.addLine ("0 note 40 90 480f", "t:1"), "");
    ASSERT_EQ (b.addLine ("480f on 40 80", "t:2"), "");
    ASSERT_EQ (b.addLine ("480f param lim 0.5", "t:3"), "");
    ASSERT_EQ (b.addLine ("480f midi 90 28 00", "t:4"), ""); // a note-on with velocity 0 is a note-off
    ASSERT_EQ (b.addLine ("480f play", "t:5"), "");
    const auto r = b.build (48000.0, 120.0);
    ASSERT_EQ (r.error, "");
    // Six events: the note-on at 0, plus five at frame 480 (the note's own note-off and the four
    // lines written for 480f).
    ASSERT_EQ (r.events.size(), 6u);
    EXPECT_EQ (r.events[0].frame, 0);
    using K = TimelineEvent::Kind;
    // At frame 480, play comes first, then the param, then both note-offs, and the new note-on
    // comes last, regardless of the order the lines were written.
    EXPECT_EQ (r.events[1].kind, K::play);
    EXPECT_EQ (r.events[2].kind, K::param);
    // A param's value is carried as text, not parsed as a number.
    EXPECT_EQ (r.events[2].text, "0.5");
    EXPECT_EQ (r.events[3].bytes, (std::vector<uint8_t>{ 0x80, 40, 0 }));
    EXPECT_EQ (r.events[4].bytes, (std::vector<uint8_t>{ 0x90, 0x28, 0 }));
    EXPECT_EQ (r.events[5].bytes, (std::vector<uint8_t>{ 0x90, 40, 80 }));
}

TEST (Timeline, MidiCommandsEncodeChannelsAndRanges)
{
    struct Case
    {
        const char* line;
        std::vector<uint8_t> bytes;
    };

    // Channels 1–16 go into the low nibble (16 gives 0x9f, 10 gives 0xb9), and off takes an
    // optional velocity. Bend takes a signed offset from 8192 and is sent as the low 7 bits, then
    // the high 7 bits, so 0 becomes 00 40 and -8192 becomes 00 00. A midi line sends raw hex
    // bytes, sysex included.
    const Case cases[] = {
        { "0 on 60 100", { 0x90, 60, 100 } },    { "0 on 60 100 16", { 0x9f, 60, 100 } },
        { "0 off 60", { 0x80, 60, 0 } },         { "0 off 60 64 3", { 0x82, 60, 64 } },
        { "0 cc 123 0 10", { 0xb9, 123, 0 } },   { "0 pc 5", { 0xc0, 5 } },
        { "0 bend 0", { 0xe0, 0x00, 0x40 } },    { "0 bend -8192 2", { 0xe1, 0x00, 0x00 } },
        { "0 bend 8191", { 0xe0, 0x7f, 0x7f } }, { "0 midi f0 7e 7f 09 01 f7", { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 } },
    };

    for (const auto& c : cases)
    {
        // A fresh builder for each case, so exactly one event is expected every time.
        TimelineBuilder b;
        ASSERT_EQ (b.addLine (c.line, "x"), "") << c.line;
        const auto r = b.build (48000.0, 120.0);
        ASSERT_EQ (r.events.size(), 1u) << c.line;
        EXPECT_EQ (r.events[0].bytes, c.bytes) << c.line;
    }
}

TEST (Timeline, BadLinesAreRefusedWithTheirPlace)
{
    const char* bad[] = {
        "note 36 100 1b",           // no time
        "1:1",                      // no command
        "1:1 jump",                 // unknown command
        "1:1 on 128 100",           // note out of range
        "1:1 on 60 -1",             // velocity out of range
        "1:1 on 60 100 0",          // channel 0
        "1:1 on 60 100 17",         // channel 17
        "1:1 note 60 100",          // no length
        "1:1 note 60 100 2:1",      // a place as a length
        "1:1 note 60 100 -1b",      // negative length
        "1:1 cc 1",                 // no value
        "1:1 bend 9000",            // out of range
        "1:1 midi 9g",              // not hex
        "1:1 midi 100",             // more than a byte
        "1:1 tempo 0",              // tempo out of range
        "1:1 tempo fast",           // not a number
        "+1b tempo 90",             // tempo changes need a place
        "1:1 locate 3s",            // locate takes a musical position
        "1:1 param lim",            // no value
        "1:1 stop now",             // extra argument
        "1:1 param \"open quote 1", // unterminated quote
    };

    for (const auto* line : bad)
    {
        TimelineBuilder b;
        // The second argument is the place that every error message begins with.
        const auto e = b.addLine (line, "script.txt:7");
        EXPECT_NE (e, "") << line;
        // rfind anchored at 0 checks that the error starts with the place followed by ": ".
        EXPECT_EQ (e.rfind ("script.txt:7: ", 0), 0u) << e;
    }
}

TEST (Timeline, AddTextNumbersLinesAndQuotesGroupWords)
{
    TimelineBuilder b;
    // addText splits on newlines and numbers lines from 1, counting blank lines. The quoted value
    // keeps its spaces and its colon as one word.
    EXPECT_EQ (b.addText ("0 param drift \"var 8:e takt\"\n\n1:2 stop\n", "s"), "");
    const auto r = b.build (48000.0, 120.0);
    ASSERT_EQ (r.events.size(), 2u);
    EXPECT_EQ (r.events[0].text, "var 8:e takt");
    // The stop is on the third line because the empty second line still counts.
    EXPECT_EQ (r.events[1].where, "s:3");

    TimelineBuilder c;
    // addText returns the first bad line's error, prefixed with the name and that line's number.
    EXPECT_EQ (c.addText ("0 stop\n0 bogus\n", "f"), "f:2: unknown command 'bogus'");
    // A '#' starts a comment even in the middle of a word, so "d#e f" leaves just "d"; quotes
    // group words.
    EXPECT_EQ (splitWords ("a \"b c\" d#e f"), (std::vector<std::string>{ "a", "b c", "d" }));
    // A pair of empty quotes gives an empty word rather than nothing.
    EXPECT_EQ (splitWords ("\"\" x"), (std::vector<std::string>{ "", "x" }));
}

//==============================================================================
TEST (UridMap, StableAcrossThreads)
{
    UridMap m;
    const auto a = m.map ("urn:a");
    // A real URI never maps to 0; 0 is what a null URI gets.
    EXPECT_NE (a, 0u);
    EXPECT_EQ (m.map ("urn:a"), a);
    EXPECT_STREQ (m.unmap (a), "urn:a");
    // Unmapping 0 or an id that was never handed out returns null.
    EXPECT_EQ (m.unmap (0), nullptr);
    EXPECT_EQ (m.unmap (99999), nullptr);
    EXPECT_EQ (m.map (nullptr), 0u);

    std::vector<std::thread> threads;
    // Each thread fills only its own vector, so the result vectors need no locking.
    std::vector<std::vector<LV2_URID>> ids (4);

    // Four threads map the same 500 URIs at once; whichever thread maps a URI first, every thread
    // must see the same id for it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int i = 0; i < 500; ++i)
                    ids[(size_t) t].push_back (m.map (("urn:x" + std::to_string (i)).c_str()));
            });

    for (auto& th : threads)
        th.join();

    for (int t = 1; t < 4; ++t)
        EXPECT_EQ (ids[(size_t) t], ids[0]);

    // Every id must unmap back to the exact string it came from.
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ (std::string (m.unmap (ids[0][(size_t) i])), "urn:x" + std::to_string (i));
}

//==============================================================================
namespace
{
// Reads back what SequenceWriter wrote, as a plugin would, with lv2's own helpers.
struct Parsed
{
    // Each MIDI event's frame and raw bytes, in sequence order.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> midi;
    std::vector<std::pair<int64_t, std::map<LV2_URID, double>>> objects; // key -> number
};

Parsed parseInput (const AtomBuffer& buf, const AtomUrids& u)
{
    Parsed p;
    const auto* seq = buf.sequence();
    EXPECT_EQ (seq->atom.type, u.atomSequence);

    // The lv2 macro walks events by their sizes, each padded to 8 bytes, so a wrong size written
    // by SequenceWriter would misplace every later event.
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
    {
        if (ev->body.type == u.midiEvent)
        {
            // The MIDI bytes follow the event header directly, and body.size gives their count.
            const auto* d = reinterpret_cast<const uint8_t*> (ev + 1);
            p.midi.emplace_back (ev->time.frames, std::vector<uint8_t> (d, d + ev->body.size));
        }
        else if (ev->body.type == u.atomObject)
        {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            std::map<LV2_URID, double> values;
            // Key 0 holds the object's type; map never returns 0, so no property key can take that
            // slot.
            values[0] = obj->body.otype;

            LV2_ATOM_OBJECT_FOREACH (obj, prop)
            {
                double v = 0.0;

                // Numeric atoms are stored as doubles and URID atoms as their id number;
                // properties of any other type are skipped.
                if (atomNumber (&prop->value, u, v))
                    values[prop->key] = v;
                else if (prop->value.type == u.atomUrid)
                    values[prop->key] = reinterpret_cast<const LV2_Atom_URID*> (&prop->value)->body;
            }

            p.objects.emplace_back (ev->time.frames, values);
        }
    }

    return p;
}
} // namespace

TEST (AtomSequence, WritesMidiPositionAndPatchSet)
{
    UridMap map;
    AtomUrids u (map);
    // The buffer's capacity is in bytes.
    AtomBuffer buf (8336);
    SequenceWriter w (map, u);
    // begin resets the buffer to an empty sequence and must come before any add call.
    w.begin (buf);

    const uint8_t note[] = { 0x90, 36, 100 };
    Position pos;
    // The bar is floor(37.5 / 4) = 9, and the beat within it is 37.5 − 9 × 4 = 1.5, as checked
    // below.
    pos.beat = 37.5; // bar 9, beat 2.5 of four
    pos.bpm = 93.0;
    // A transport that is not playing is written as speed 0.
    pos.playing = false;
    // A frame beyond 2^32 shows whether the frame field is truncated to 32 bits; it is exactly
    // representable as a double when read back.
    pos.frame = 123456789012;
    const auto lim = map.map ("https://vindskafte.se/plugins/grusk:lim");

    ASSERT_TRUE (w.addPosition (0, pos));
    ASSERT_TRUE (w.addPatchSet (0, lim, 0.5f));
    // Event frames 0, 0, 17 are in non-decreasing order.
    ASSERT_TRUE (w.addMidi (17, note, 3));
    EXPECT_FALSE (w.overflowed());

    const auto p = parseInput (buf, u);
    ASSERT_EQ (p.midi.size(), 1u);
    EXPECT_EQ (p.midi[0].first, 17);
    EXPECT_EQ (p.midi[0].second, (std::vector<uint8_t>{ 0x90, 36, 100 }));
    // The position and the patch set both arrive as objects, in the order they were added.
    ASSERT_EQ (p.objects.size(), 2u);

    auto t = p.objects[0].second;
    EXPECT_EQ (t[0], u.timePosition);
    EXPECT_DOUBLE_EQ (t[u.timeBeat], 37.5);
    EXPECT_DOUBLE_EQ (t[u.timeBar], 9.0);
    EXPECT_DOUBLE_EQ (t[u.timeBarBeat], 1.5);
    EXPECT_DOUBLE_EQ (t[u.timeBeatsPerMinute], 93.0);
    EXPECT_DOUBLE_EQ (t[u.timeSpeed], 0.0);
    EXPECT_DOUBLE_EQ (t[u.timeFrame], 123456789012.0);
    // Four beats per bar and a beat unit of 4 are written even though Position sets neither here.
    EXPECT_DOUBLE_EQ (t[u.timeBeatsPerBar], 4.0);
    EXPECT_DOUBLE_EQ (t[u.timeBeatUnit], 4.0);

    auto s = p.objects[1].second;
    EXPECT_EQ (s[0], u.patchSet);
    // The property id is read back as a double and cast to a URID; it must match the mapped id.
    EXPECT_EQ ((LV2_URID) s[u.patchProperty], lim);
    EXPECT_DOUBLE_EQ (s[u.patchValue], 0.5);

    // begin() starts over.
    w.begin (buf);
    // After begin, the sequence size covers only the sequence body header, which means there are
    // no events.
    EXPECT_EQ (buf.sequence()->atom.size, sizeof (LV2_Atom_Sequence_Body));
}

TEST (AtomSequence, OverflowIsReportedAndTheSequenceStaysValid)
{
    UridMap map;
    AtomUrids u (map);
    // 256 bytes fit only a few MIDI events: each takes an event header plus 3 bytes padded to 8.
    AtomBuffer buf (256);
    SequenceWriter w (map, u);
    w.begin (buf);
    const uint8_t note[] = { 0x90, 36, 100 };
    int written = 0;

    // Keeps adding until addMidi refuses the first event that does not fit.
    while (w.addMidi (0, note, 3))
        ++written;

    EXPECT_TRUE (w.overflowed());
    EXPECT_GT (written, 5);
    // Even after overflow, the sequence's claimed size never runs past the buffer.
    EXPECT_LE (sizeof (LV2_Atom) + buf.sequence()->atom.size, buf.capacity());
    // Every accepted event can still be read back, so the refused add left the sequence intact.
    EXPECT_GE (parseInput (buf, u).midi.size(), (size_t) written);
}

TEST (AtomSequence, ReadsOutputAndSurvivesLies)
{
    UridMap map;
    AtomUrids u (map);
    AtomBuffer buf (1024);
    std::vector<OutputEvent> events;

    // Handed over and left alone: nothing, no complaint.
    buf.prepareForOutput (u);
    // Before a plugin runs, the output buffer is marked as an atom Chunk filling all the space
    // after the atom header, which is how a host offers space to an output port.
    EXPECT_EQ (buf.sequence()->atom.type, u.atomChunk);
    EXPECT_EQ (buf.sequence()->atom.size, 1024u - sizeof (LV2_Atom));
    // A chunk the plugin never touched reads as success with no events.
    EXPECT_TRUE (readSequence (buf, u, events));
    EXPECT_TRUE (events.empty());

    // A plugin's well-formed output.
    SequenceWriter w (map, u);
    w.begin (buf);
    const uint8_t note[] = { 0x90, 37, 64 };
    const auto gain = map.map ("urn:gain");
    w.addMidi (5, note, 3);
    w.addPatchSet (9, gain, 0.25f);
    // readSequence clears nothing itself here; events was empty before this call, and it returns
    // true for well-formed output.
    ASSERT_TRUE (readSequence (buf, u, events));
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].kind, OutputEvent::Kind::midi);
    EXPECT_EQ (events[0].frame, 5u);
    EXPECT_EQ (events[0].bytes, (std::vector<uint8_t>{ 0x90, 37, 64 }));
    EXPECT_EQ (events[1].kind, OutputEvent::Kind::patchSet);
    EXPECT_EQ (events[1].frame, 9u);
    EXPECT_EQ (events[1].property, gain);
    EXPECT_DOUBLE_EQ (events[1].value, 0.25);

    // Sizes that point past the buffer are refused, not followed.
    auto* seq = buf.sequence();
    // A sequence size far beyond the 1024-byte capacity.
    seq->atom.size = 1u << 30;
    events.clear();
    // The whole sequence is refused, and no event is appended before the refusal.
    EXPECT_FALSE (readSequence (buf, u, events));
    EXPECT_TRUE (events.empty());

    w.begin (buf);
    w.addMidi (0, note, 3);
    // seq still points into the same buffer, so this is the first event that begin and addMidi
    // just wrote.
    auto* ev = lv2_atom_sequence_begin (&seq->body);
    ev->body.size = 5000; // an event larger than the sequence
    events.clear();
    EXPECT_FALSE (readSequence (buf, u, events));
    EXPECT_TRUE (events.empty());

    seq->atom.type = u.atomFloat;
    // A sequence atom of the wrong type is refused.
    EXPECT_FALSE (readSequence (buf, u, events));
}

//==============================================================================
namespace
{
// Puts a program name in front so the vector looks like argv, whose first entry parseOptions
// skips.
std::string parse (std::vector<const char*> args, Options& o)
{
    args.insert (args.begin(), "grusk-host");
    return parseOptions ((int) args.size(), args.data(), o);
}
} // namespace

TEST (Options, ReadsEveryKindOfValue)
{
    Options o;
    // Both "--name value" and "--name=value" are accepted, and a value may contain spaces and
    // colons.
    ASSERT_EQ (parse ({ "--rate",
                        "44100",
                        "--block=512",
                        "--bars",
                        "2",
                        "--bpm",
                        "93.5",
                        "--start",
                        "9:1",
                        "--stopped",
                        "--param",
                        "lim=0.5",
                        "--param",
                        "drift=var 8:e takt",
                        "--event",
                        "2:1 stop",
                        "--script",
                        "s.txt",
                        "--out",
                        "o.wav",
                        "--bits",
                        "32",
                        "--settle-ms",
                        "250",
                        "--block-sleep-us",
                        "100",
                        "--control",
                        "enabled=0",
                        "--position",
                        "change",
                        "--preroll",
                        "3",
                        "--instantiate-loop",
                        "5",
                        "-q" },
                      o),
               "");
    EXPECT_EQ (o.sampleRate, 44100.0);
    EXPECT_EQ (o.block, 512u);
    // bars is optional and set only when given.
    EXPECT_EQ (*o.bars, 2.0);
    EXPECT_EQ (o.bpm, 93.5);
    // "--start 9:1" is stored as zero-based beats: 8 bars × 4 = 32.
    EXPECT_EQ (o.startBeat, 32.0);
    EXPECT_TRUE (o.stopped);
    ASSERT_EQ (o.params.size(), 2u);
    EXPECT_EQ (o.params[1].first, "drift");
    EXPECT_EQ (o.params[1].second, "var 8:e takt");
    // "--event" and "--script" each add one timeline source, in command-line order; only the
    // script is marked isFile.
    ASSERT_EQ (o.timeline.size(), 2u);
    EXPECT_FALSE (o.timeline[0].isFile);
    EXPECT_TRUE (o.timeline[1].isFile);
    // "--bits 32" selects the float32 format.
    EXPECT_EQ (o.format, WavWriter::Format::float32);
    EXPECT_EQ (o.settleMs, 250.0);
    EXPECT_EQ (o.blockSleepUs, 100);
    EXPECT_EQ (o.controls["enabled"], 0.0f);
    // "--position change" turns off sending a position every block.
    EXPECT_FALSE (o.positionEveryBlock);
    EXPECT_EQ (o.preroll, 3);
    EXPECT_EQ (o.instantiateLoop, 5);
    EXPECT_TRUE (o.quiet);
    // The plugin URI keeps its default when no URI is given.
    EXPECT_EQ (o.uri, "https://vindskafte.se/plugins/grusk");
}

TEST (Options, RefusesBadArguments)
{
    // Besides out-of-range and malformed values, this list includes "--bars" with "--seconds" and
    // "--load-state" with "--load-state-blob", which may not be combined, and options given with
    // no value or a value they do not take.
    const std::vector<std::vector<const char*>> bad = {
        { "--rate", "0" },
        { "--rate", "48k" },
        { "--block", "0" },
        { "--block", "70000" },
        { "--bars", "-1" },
        { "--bars", "2", "--seconds", "1" },
        { "--bpm", "0" },
        { "--start", "0:1" },
        { "--param", "lim" },
        { "--param", "=1" },
        { "--bits", "8" },
        { "--position", "sometimes" },
        { "--atom-size", "100" },
        { "--control", "enabled" },
        { "--instantiate-loop", "0" },
        { "--frobnicate" },
        { "stray" },
        { "--out" },
        { "--info=yes" },
        { "--load-state", "a", "--load-state-blob", "b" },
    };

    for (const auto& args : bad)
    {
        Options o;
        // Each refusal must come with a non-empty message; args[0] labels the failing case.
        EXPECT_NE (parse (args, o), "") << args[0];
    }

    // An unknown option does not swallow the next one.
    Options o;
    // The message names the unknown option, and "--info" is still read as an option of its own.
    EXPECT_NE (parse ({ "--frobnicate", "--info" }, o).find ("--frobnicate"), std::string::npos);
}
