/*
 * Tests GuldRecorder: a ring of interleaved 16-bit stereo frames, a peak overview of one byte per
 * 1024 frames, and a separate ring of 65,536 note events. prepare sizes the rings from the sample
 * rate in whole 1024-frame blocks. It keeps the recording when the rate is unchanged, and empties
 * it with a new generation when the rate changes. write, writeFrame, writeNote and feed then
 * advance writeCount and eventCount. The tests trace the float-to-16-bit conversion, the wrapping
 * of both rings and where notes land within a fed block. They also check that the audio-thread
 * calls neither allocate nor free.
 */
#include "capture/GuldRecorder.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kv::GuldRecorder;

namespace
{
// 100 Hz gives a ring of 59,392 frames: small enough to wrap in a test.
constexpr double kTinyRate = 100.0;

// Builds note-ons on channel 1; each triple gives the sample offset, the note and the velocity.
juce::MidiBuffer notes (std::initializer_list<std::array<int, 3>> list) // {sample, note, velocity}
{
    juce::MidiBuffer m;
    for (const auto& n : list)
        m.addEvent (juce::MidiMessage::noteOn (1, n[1], (juce::uint8) n[2]), n[0]);
    return m;
}
} // namespace

TEST (GuldRecorder, TenMinutesInWholeBlocks)
{
    // Ten minutes are rounded down to whole 1024-frame blocks: 44,100 × 600 = 26,460,000 is 25,839
    // blocks plus 984 frames, so 26,459,136 frames are kept.
    EXPECT_EQ (GuldRecorder::framesFor (44100.0, 10), 26459136u);
    // 48,000 × 600 = 28,800,000 is exactly 28,125 blocks.
    EXPECT_EQ (GuldRecorder::framesFor (48000.0, 10), 28800000u);
    // 44,100 × 120 = 5,292,000 rounds down to 5,167 blocks, which is 5,291,008 frames.
    EXPECT_EQ (GuldRecorder::framesFor (44100.0, 2), 5291008u);
    // A zero or NaN rate gives an empty ring.
    EXPECT_EQ (GuldRecorder::framesFor (0.0, 10), 0u);
    EXPECT_EQ (GuldRecorder::framesFor (std::numeric_limits<double>::quiet_NaN(), 10), 0u);

    GuldRecorder rec;
    rec.prepare (44100.0);
    EXPECT_EQ (rec.capacity, 26459136u);
    // Two int16 slots per frame, left then right.
    EXPECT_EQ (rec.audio.size(), 2u * 26459136u);
    EXPECT_EQ (rec.overview.size(), 26459136u / 1024u);
    EXPECT_EQ (rec.events.size(), 65536u);
    EXPECT_EQ (rec.minutes(), 10);
}

TEST (GuldRecorder, FallsBackToTwoMinutes)
{
    GuldRecorder rec;
    // The second argument is a limit that ten minutes exceed and two minutes meet, so prepare
    // falls back to two minutes.
    rec.prepare (44100.0, 10000000); // ten minutes cannot be had
    EXPECT_EQ (rec.capacity, 5291008u);
    EXPECT_EQ (rec.minutes(), 2);

    // This limit is too low even for two minutes, so capacity is 0 and write and writeNote leave
    // both counters at zero.
    rec.prepare (22050.0, 1000); // nothing can be had: recording is a no-op
    EXPECT_EQ (rec.capacity, 0u);
    const float x = 0.5f;
    rec.write (&x, &x, 1);
    rec.writeNote (36, 100);
    EXPECT_EQ (rec.writeCount.load(), 0u);
}

TEST (GuldRecorder, SameRateKeepsTheRecordingNewRateStartsEmpty)
{
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    std::vector<float> x (5000, 0.25f);
    rec.write (x.data(), x.data(), 5000);
    rec.writeNote (37, 90);
    // Preparing again at the same rate keeps the frames, the events and the counters.
    rec.prepare (kTinyRate);
    EXPECT_EQ (rec.writeCount.load(), 5000u);
    EXPECT_EQ (rec.eventCount.load(), 1u);
    // 0.25 × 32,767 = 8,191.75 rounds to 8,192 at the last written frame.
    EXPECT_EQ (rec.audio[2 * 4999], (int16_t) 8192);

    // A new rate resizes and clears the rings: the counters reset and old samples read as zero.
    rec.prepare (kTinyRate * 2);
    EXPECT_EQ (rec.writeCount.load(), 0u);
    EXPECT_EQ (rec.eventCount.load(), 0u);
    EXPECT_EQ (rec.audio[2 * 4999], 0);
    EXPECT_EQ (rec.sampleRate, kTinyRate * 2);
}

TEST (GuldRecorder, GenerationChangesExactlyWhenTheRingIsEmptied)
{
    GuldRecorder rec;
    // Even a recorder that was never prepared has a generation, and the first prepare changes it.
    const auto fresh = rec.generation();
    rec.prepare (kTinyRate);
    const auto first = rec.generation();
    EXPECT_NE (first, fresh);
    rec.prepare (kTinyRate);
    EXPECT_EQ (rec.generation(), first) << "same rate: same recording";
    rec.prepare (kTinyRate * 2);
    EXPECT_NE (rec.generation(), first);
}

TEST (GuldRecorder, FramesAreClampedAndRoundedTo16Bits)
{
    struct Case
    {
        float in;
        int16_t out;
    };
    // Samples are clamped to ±1 before scaling by 32,767, so the stored range is symmetric and
    // −32,768 never appears. NaN stores 0 and +∞ clamps to 32,767.
    const Case cases[] = { { 0.0f, 0 },
                           { 1.0f, 32767 },
                           { -1.0f, -32767 },
                           { 1.7f, 32767 },
                           { -3.0f, -32767 },
                           { 0.5f, 16384 }, // 16383.5 rounds to even
                           { 1.0f / 32767.0f, 1 },
                           { 0.4f / 32767.0f, 0 },
                           { std::numeric_limits<float>::quiet_NaN(), 0 },
                           { std::numeric_limits<float>::infinity(), 32767 } };
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    for (const auto& c : cases)
    {
        const auto at = rec.writeCount.load();
        // The right channel gets the negated input, so each case also checks the negative side; a
        // negated NaN is still NaN and stores 0.
        const float minus = -c.in;
        rec.write (&c.in, &minus, 1);
        EXPECT_EQ (rec.audio[2 * at], c.out) << c.in;
        EXPECT_EQ (rec.audio[2 * at + 1], std::isnan (c.in) ? 0 : (int16_t) -c.out) << c.in;
    }
}

TEST (GuldRecorder, BlocksConvertExactlyAsSingleFrames)
{
    // Frames written in blocks of any size store exactly what lrint of the clamped sample gives,
    // including ties, the clamp edges, NaN and infinities.
    std::vector<float> l, r;
    juce::Random random (5);
    const float specials[] = { 0.5f,
                               -0.5f,
                               1.5f / 32767.0f,
                               2.5f / 32767.0f,
                               -2.5f / 32767.0f,
                               1.0f,
                               -1.0f,
                               1.0001f,
                               -7.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               1.0e-40f,
                               0.0f,
                               -0.0f };
    for (int i = 0; i < 5000; ++i)
    {
        // Every seventh left sample and every fifth right sample comes from the specials; the rest
        // span −1.2..1.2, so clamping is frequent.
        l.push_back (i % 7 == 0 ? specials[(size_t) i % std::size (specials)] : 2.4f * random.nextFloat() - 1.2f);
        r.push_back (i % 5 == 0 ? specials[(size_t) (i / 5) % std::size (specials)] : 2.4f * random.nextFloat() - 1.2f);
    }
    // The reference conversion: NaN becomes 0, then the value is clamped to ±1, scaled by 32,767
    // and rounded with lrint.
    auto expected = [] (float v)
    {
        const float c = std::isnan (v) ? 0.0f : std::min (1.0f, std::max (-1.0f, v));
        return (int16_t) std::lrint (c * 32767.0f);
    };

    // Block sizes below, at and across the 1024-frame overview boundary, plus a single write of
    // all 5000 frames, must all store identical values.
    for (int block : { 1, 3, 4, 7, 64, 1023, 1024, 5000 })
    {
        GuldRecorder rec;
        rec.prepare (kTinyRate);
        for (int done = 0; done < (int) l.size(); done += block)
            rec.write (l.data() + done, r.data() + done, std::min (block, (int) l.size() - done));
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (rec.audio[2 * i], expected (l[i])) << "block " << block << " frame " << i;
            ASSERT_EQ (rec.audio[2 * i + 1], expected (r[i])) << "block " << block << " frame " << i;
        }
        EXPECT_EQ (rec.overview[0], 255) << block; // every block of 1024 holds a full-scale sample
    }
}

TEST (GuldRecorder, MonoOutputRecordsOnBothSides)
{
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    const float x[3] = { 0.1f, -0.2f, 0.3f };
    // A null right pointer records the left channel on both sides.
    rec.write (x, nullptr, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (rec.audio[2 * i], rec.audio[2 * i + 1]);
    EXPECT_EQ (rec.audio[2], (int16_t) std::lrint (-0.2f * 32767.0f));
}

TEST (GuldRecorder, OverviewHoldsOnePeakBytePer1024Frames)
{
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    const auto blocks = rec.capacity / 1024;
    std::vector<float> l (1024, 0.0f), r (1024, 0.0f);
    l[500] = 0.5f;
    rec.write (l.data(), r.data(), 1024);
    // The peak 0.5 × 255 = 127.5 is truncated to 127.
    EXPECT_EQ (rec.overview[0], 127); // 0.5 * 255 truncated
    r[10] = -1.0f;
    // After these 1000 frames, block 1 holds 1000 of its 1024 frames; its byte is written only
    // when the block completes.
    rec.write (l.data(), r.data(), 1000);
    EXPECT_EQ (rec.overview[1], 0) << "not written before the block is full";
    rec.write (l.data(), r.data(), 24);
    // The peak is taken as an absolute value, so −1.0 gives 255.
    EXPECT_EQ (rec.overview[1], 255);

    // Around the ring: block 0 is written again after `blocks` blocks.
    std::vector<float> quiet (1024, 0.1f);
    // The ring has 58 blocks (59,392 / 1024). In all 2 + 57 = 59 blocks are written, so the last
    // one reuses slot 0 and gets 0.1 × 255 = 25.5 → 25, while slot 1 keeps 255.
    for (uint64_t b = 2; b <= blocks; ++b)
        rec.write (quiet.data(), quiet.data(), 1024);
    EXPECT_EQ (rec.overview[0], 25);
    EXPECT_EQ (rec.overview[1], 255);
}

TEST (GuldRecorder, RingWrapsAtCapacity)
{
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    const auto cap = rec.capacity;
    ASSERT_EQ (cap, 59392u);
    std::vector<float> block (1000);
    // 61 blocks of 1000 frames, 61,000 frames in all, wrap the 59,392-frame ring once.
    for (uint64_t done = 0; done < cap + 1500; done += block.size())
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = (float) ((done + i) % 30000) / 32767.0f;
        rec.write (block.data(), block.data(), (int) block.size());
    }
    const auto count = rec.writeCount.load();
    EXPECT_EQ (count, 60000u + 1000u);
    // Checks the newest frame, the oldest kept (61,000 − 59,392 = 1,608), frame 59,392 in slot 0
    // and frame 60,000 in slot 608.
    for (uint64_t f : { count - 1, count - cap, cap, (uint64_t) 60000 })
        EXPECT_EQ (rec.audio[2 * (f % cap)], (int16_t) (f % 30000)) << f;
    EXPECT_EQ (rec.oldestFrame (count), count - cap);
}

TEST (GuldRecorder, FeedStoresNotesBetweenTheFramesAtTheirSample)
{
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    std::vector<float> l (256, 0.2f), r (256, -0.2f);
    rec.write (l.data(), r.data(), 100); // the block starts at frame 100

    // Sample 10 holds notes 41 and 60, but only 41 is stored; the expected table maps notes 36..41
    // to lanes 0..5. Sample 300 lies past the 256-frame block, and its note is stored at the
    // block's end, frame 356.
    auto midi = notes ({ { 0, 36, 100 }, { 10, 41, 1 }, { 10, 60, 90 }, { 100, 38, 127 }, { 300, 39, 64 } });
    midi.addEvent (juce::MidiMessage::noteOn (1, 37, (juce::uint8) 0), 20);   // velocity 0: a note-off
    midi.addEvent (juce::MidiMessage::noteOff (1, 40, (juce::uint8) 64), 30); // not a hit
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 40);       // not a note
    // feed writes all 256 frames: 100 + 256 = 356.
    rec.feed (l.data(), r.data(), 256, midi);

    EXPECT_EQ (rec.writeCount.load(), 356u);
    ASSERT_EQ (rec.eventCount.load(), 4u);
    const struct
    {
        int64_t position;
        int lane, note, velocity;
    } expected[] = { { 100, 0, 36, 100 }, { 110, 5, 41, 1 }, { 200, 2, 38, 127 }, { 356, 3, 39, 64 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto& e = rec.events[(size_t) i];
        EXPECT_EQ (e.position, expected[i].position) << i;
        EXPECT_EQ (e.lane, expected[i].lane) << i;
        EXPECT_EQ (e.note, expected[i].note) << i;
        EXPECT_EQ (e.velocity, expected[i].velocity) << i;
        // Every stored event has length 1.
        EXPECT_EQ (e.length, 1) << i;
    }
    EXPECT_EQ (rec.audio[2 * 355 + 1], (int16_t) std::lrint (-0.2f * 32767.0f));
}

TEST (GuldRecorder, RecordsOnlyWhatItIsFed)
{
    // The processor publishes the tempo every block but feeds frames only while playing: a stopped
    // transport leaves the recording where it was.
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    std::vector<float> x (64, 0.3f);
    rec.feed (x.data(), x.data(), 64, {});
    const auto before = rec.writeCount.load();
    for (int block = 0; block < 100; ++block)
        rec.bpm.store (90.0 + block);
    EXPECT_EQ (rec.writeCount.load(), before);
    EXPECT_EQ (rec.eventCount.load(), 0u);
    // The slot after the last fed frame is still zero.
    EXPECT_EQ (rec.audio[2 * before], 0);
}

TEST (GuldRecorder, EventRingWrapsAt65536)
{
    GuldRecorder rec;
    rec.prepare (kTinyRate);
    const float x = 0.0f;
    for (int i = 0; i < 70000; ++i)
    {
        rec.writeNote (36 + i % 6, 100);
        rec.write (&x, &x, 1);
    }
    EXPECT_EQ (rec.eventCount.load(), 70000u);
    // Event n goes to slot n % 65,536. Slot 0 now holds event 65,536, while slot 4,464 still holds
    // its first event, the oldest that survives.
    EXPECT_EQ (rec.events[69999 % 65536].position, 69999);
    EXPECT_EQ (rec.events[0].position, 65536);
    EXPECT_EQ (rec.events[4464].position, 4464);
}

TEST (GuldRecorder, AudioThreadCallsNeitherAllocateNorFree)
{
    GuldRecorder rec;
    rec.prepare (48000.0);
    std::vector<float> l (512, 0.7f), r (512, -0.7f);
    juce::MidiBuffer midi = notes ({ { 3, 36, 100 }, { 200, 40, 50 } });
    uint8_t sysex[300] = {};
    // A 300-byte sysex sits in the buffer that every feed call receives.
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, sizeof sysex), 100);

    // Counts allocations and frees from here until the checks.
    gk::test::AllocCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        rec.bpm.store (120.0);
        rec.feed (l.data(), r.data(), 512, midi);
        rec.feed (l.data(), nullptr, 512, midi);
        rec.write (l.data(), r.data(), 512);
        rec.writeFrame (0.1f, 0.2f);
        rec.writeNote (38, 64);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    // Each block writes 512 × 3 frames (two feeds and one write) plus one writeFrame: 200 × 1537 =
    // 307,400.
    EXPECT_EQ (rec.writeCount.load(), 200u * (512 * 3 + 1));
}
