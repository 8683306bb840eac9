/*
 * Drives HostTransport with made-up host positions at 48 kHz and checks what each follow call
 * reports: the host's position and tempo, its own clock when the host repeats a position or sends
 * nothing, a start on bar one while the host is stopped, and bar-line detection. The transport
 * keeps state between calls, so the order of calls within each test matters.
 */
#include "plugin/HostTransport.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 0.02 quarter notes at 120 BPM

using Position = std::optional<juce::AudioPlayHead::PositionInfo>;

Position hostAt (double ppq, double bpm = 120.0, bool playing = true)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition (ppq);
    info.setBpm (bpm);
    info.setIsPlaying (playing);
    return info;
}

struct Transport : ::testing::Test
{
    HostTransport t;
    // Every test starts from a transport prepared at the same rate, which sets how far one block
    // moves the clock.
    void SetUp() override { t.prepare (kRate); }
};
} // namespace

TEST_F (Transport, FollowsTheHostsPositionAndTempo)
{
    const auto a = t.follow (hostAt (10.0, 90.0), kBlock, false);
    EXPECT_TRUE (a.playing);
    EXPECT_TRUE (a.hostPlaying);
    EXPECT_DOUBLE_EQ (a.ppq, 10.0);
    EXPECT_DOUBLE_EQ (a.bpm, 90.0);
    // At 90 BPM that is 1.5 quarters a second, spread over 48000 samples.
    EXPECT_DOUBLE_EQ (a.ppqPerSample, 90.0 / 60.0 / kRate);

    EXPECT_DOUBLE_EQ (t.follow (hostAt (1.0, 1000.0), kBlock, false).bpm, 300.0) << "tempo held to 30..300";
    EXPECT_DOUBLE_EQ (t.follow (hostAt (1.0, 5.0), kBlock, false).bpm, 30.0);

    // A host that reports only seconds.
    juce::AudioPlayHead::PositionInfo seconds;
    seconds.setTimeInSeconds (3.0);
    seconds.setBpm (120.0);
    seconds.setIsPlaying (true);
    // With no PPQ given, 3 seconds at 120 BPM (2 quarters a second) gives 6 quarters.
    EXPECT_DOUBLE_EQ (t.follow (seconds, kBlock, false).ppq, 6.0);
}

TEST_F (Transport, ARepeatedPositionIsFollowedByTheOwnClock)
{
    t.follow (hostAt (4.0), kBlock, false);
    const auto second = t.follow (hostAt (4.0), kBlock, false); // the host did not advance
    // Each block the host stands still adds 480 samples at 2 quarters a second: 0.02 quarters.
    EXPECT_NEAR (second.ppq, 4.02, 1e-12);
    EXPECT_NEAR (t.follow (hostAt (4.0), kBlock, false).ppq, 4.04, 1e-12);
}

TEST_F (Transport, BetweenReportsTheHostCarriesOnAsLastReported)
{
    t.follow (hostAt (8.0, 100.0), kBlock, false);
    const auto quiet = t.follow (std::nullopt, kBlock, false);
    EXPECT_TRUE (quiet.playing);
    EXPECT_TRUE (quiet.hostPositioned);
    EXPECT_DOUBLE_EQ (quiet.bpm, 100.0);
    // With no report at all, the last tempo carries the clock on: 100 / 60 / 48000 × 480, about
    // 0.0167 quarters past 8.
    EXPECT_NEAR (quiet.ppq, 8.0 + 100.0 / 60.0 / kRate * kBlock, 1e-12);
}

TEST_F (Transport, TheOwnClockStartsOnBarOneWhileTheHostIsStopped)
{
    const auto never = t.follow (std::nullopt, kBlock, false);
    EXPECT_FALSE (never.playing);
    EXPECT_FALSE (never.hostPositioned);
    EXPECT_DOUBLE_EQ (never.bpm, HostTransport::kDefaultBpm);

    t.follow (hostAt (37.0, 120.0, false), kBlock, false); // stopped somewhere
    // The last argument asks for playback with the host stopped; the clock then starts from 0
    // instead of the host's 37.
    const auto first = t.follow (hostAt (37.0, 120.0, false), kBlock, true);
    EXPECT_TRUE (first.playing);
    EXPECT_FALSE (first.hostPlaying);
    EXPECT_DOUBLE_EQ (first.ppq, 0.0);
    EXPECT_NEAR (t.follow (hostAt (37.0, 120.0, false), kBlock, true).ppq, 0.02, 1e-12);

    t.follow (hostAt (37.0, 120.0, false), kBlock, false); // SPELA off
    EXPECT_DOUBLE_EQ (t.follow (hostAt (37.0, 120.0, false), kBlock, true).ppq, 0.0) << "starts on bar 1 again";
}

TEST_F (Transport, BarLines)
{
    struct Case
    {
        double ppq;
        bool atBar;
    } cases[]{ { 3.99, true }, { 4.0, true }, { 4.01, false }, { 7.98, false }, { 7.985, true }, { 0.0, true } };
    for (const auto& c : cases)
        EXPECT_EQ (t.follow (hostAt (c.ppq), kBlock, false).atBarLine, c.atBar) << c.ppq;
}
