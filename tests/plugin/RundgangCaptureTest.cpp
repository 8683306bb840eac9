/*
 * Tests RundgangCapture, which is armed by a click and then records exactly one bar of stereo
 * output, starting at the next bar line, and saves it as a 24-bit WAV. Each test feeds blocks with
 * a BlockTime from blockAt at 120 BPM and 48 kHz, and kBlock is 300 samples, so bar lines fall
 * inside blocks. A capture that has finished returns to idle once it is saved.
 */
#include "plugin/RundgangCapture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using State = RundgangCapture::State;
constexpr double kRate = 48000.0;
constexpr int kBlock = 300;

BlockTime blockAt (double ppq, bool playing = true)
{
    BlockTime t;
    t.ppq = ppq;
    t.bpm = 120.0;
    t.ppqPerSample = 120.0 / 60.0 / kRate;
    t.playing = playing;
    return t;
}
} // namespace

TEST (RundgangCapture, TheButtonArmsAndCancelsButLeavesAFinishedBar)
{
    RundgangCapture c;
    c.prepare (kRate);
    // click toggles between armed and idle and cancels a capture in progress, but leaves a
    // finished bar alone.
    c.click();
    EXPECT_EQ (c.state(), State::armed);
    c.click();
    EXPECT_EQ (c.state(), State::idle);
    c.setState (State::capturing);
    c.click();
    EXPECT_EQ (c.state(), State::idle);
    c.setState (State::finished);
    c.click();
    EXPECT_EQ (c.state(), State::finished);
}

TEST (RundgangCapture, RecordsExactlyTheNextBarFromItsLine)
{
    RundgangCapture c;
    c.prepare (kRate);
    c.click();

    // The output counts its own samples, so the recording shows where it started.
    std::vector<float> ramp (kBlock);
    // Starting at ppq 3.5 puts the bar line at ppq 4, 0.5 quarter notes ahead, which is 0.5 ×
    // 24000 = 12000 samples.
    double ppq = 3.5;
    long long sample = 0;
    int completed = 0;
    // 400 blocks are 120000 samples, more than the 12000 + 96000 needed to reach the end of the
    // bar.
    for (int b = 0; b < 400 && c.state() != State::finished; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            ramp[(size_t) i] = (float) (sample + i) * 1e-6f;
        // The first two blocks report a stopped transport while ppq still advances; the bar line
        // comes later, so capture still starts on it.
        if (c.capture (ramp.data(), ramp.data(), kBlock, blockAt (ppq, b >= 2), false))
            ++completed;
        ppq += 120.0 / 60.0 / kRate * kBlock;
        sample += kBlock;
    }
    ASSERT_EQ (c.state(), State::finished);
    // capture returns true only in the block that completes the bar.
    EXPECT_EQ (completed, 1);

    const gk::test::TempDir folder;
    const auto saved = c.save (folder.get());
    ASSERT_TRUE (saved.error.isEmpty());
    EXPECT_EQ (c.state(), State::idle);

    const auto wav = gk::test::readWav (saved.file);
    // Four beats at 0.5 s each give 2 s × 48000 = 96000 samples.
    ASSERT_EQ (wav.audio.getNumSamples(), 96000) << "four beats at 120 BPM";
    EXPECT_EQ (wav.bits, 24);
    // The bar line at ppq 4 is 12000 samples after the first block's start.
    EXPECT_NEAR (wav.audio.getSample (0, 0), 12000e-6f, 2e-7f);
    EXPECT_NEAR (wav.audio.getSample (1, 95999), (12000 + 95999) * 1e-6f, 2e-7f);
}

TEST (RundgangCapture, ABarSavedInTheSameSecondAsAnotherGetsItsOwnFile)
{
    const gk::test::TempDir folder;
    std::vector<juce::File> files;
    for (float level : { 0.25f, 0.5f, 0.75f })
    {
        RundgangCapture c;
        c.prepare (kRate);
        c.click();
        std::vector<float> flat (kBlock, level);
        // Starting exactly on ppq 4 begins the bar at once; the three captures run back to back
        // into one folder.
        double ppq = 4.0;
        for (int b = 0; b < 400 && c.state() != State::finished; ++b, ppq += 120.0 / 60.0 / kRate * kBlock)
            c.capture (flat.data(), flat.data(), kBlock, blockAt (ppq), false);
        files.push_back (c.save (folder.get()).file);
    }
    ASSERT_EQ (files.size(), 3u);
    EXPECT_NE (files[0], files[1]);
    EXPECT_NE (files[1], files[2]);
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto wav = gk::test::readWav (files[i]);
        ASSERT_EQ (wav.audio.getNumSamples(), 96000) << files[i].getFileName();
        // Each file must hold its own level (0.25, 0.5, 0.75), so no save overwrote another.
        EXPECT_NEAR (wav.audio.getSample (0, 1000), 0.25f * (float) (i + 1), 1e-6f) << files[i].getFileName();
    }
}
