/*
 * Tests gk::start, which synthesises four start loops. render gives the raw audio of a kit, make
 * turns it into an analysed loop at a given sensitivity and split setting, and kitName names it.
 * The checks cover length, channel count, rate, name and path, identical output for the same
 * index, peak normalisation without any shift in time, kit 3's echoes wrapping to the start, the
 * slice groups the analysis assigns, and that sensitivity changes only the slicing. Helpers
 * compare buffers bit for bit, count slices per group, and measure the power at one frequency with
 * a Goertzel filter.
 */
#include "engine/patterns/StartKits.h"
#include "engine/loops/LoopAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Compares shape first, then each channel's raw bytes with memcmp. Only bit-identical audio
// passes.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) !=
            0)
            return false;
    return true;
}

// Counts slices per group, so every group value must lie in [0, kNumGroups).
std::array<int, gk::kNumGroups> histogram (const gk::LoopData& loop)
{
    std::array<int, gk::kNumGroups> h{};
    for (const auto& s : loop.slices)
        ++h[(size_t) s.group];
    return h;
}

// Goertzel recurrence s = x + 2cos(2πf/sr)·s1 − s2 over n samples with no window. The result is
// the squared magnitude at hz. It is only used to compare one window's power with another, so its
// absolute scale does not matter.
double goertzelPower (const float* x, int n, double hz, double sr)
{
    const double coeff = 2.0 * std::cos (kTwoPi * hz / sr);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i)
    {
        const double s = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}
} // namespace

TEST (StartKits, EveryKitIsTwoBarsAt48kHzWithItsNameAndPath)
{
    const char* names[] = { "START A  SUB/KICK", "START B  TR\xc3\x84KLICK", "START C  METALL", "START D  R\xc3\x96K" };
    for (int k = 0; k < 4; ++k)
    {
        for (bool split : { false, true })
        {
            const auto loop = gk::start::make (k, 0.6f, split);
            ASSERT_NE (loop, nullptr);
            EXPECT_EQ (loop->numSamples(), 182857);
            EXPECT_EQ (loop->audio.getNumChannels(), 2);
            EXPECT_EQ (loop->sampleRate, 48000.0);
            EXPECT_EQ (loop->name, juce::String (juce::CharPointer_UTF8 (names[k])));
            EXPECT_EQ (loop->path, "synth:" + juce::String (k));
            EXPECT_EQ (loop->split, split);
            EXPECT_FALSE (loop->slices.empty());
            EXPECT_EQ (loop->overview.size(), 800u);
        }
    }
    EXPECT_EQ (gk::start::make (2, 0.6f, false)->path, "synth:2");
    // An index outside 0..3 gives a null loop, an empty buffer and an empty name. It does not
    // clamp to a valid kit.
    for (int bad : { -1, 4, 1000 })
    {
        EXPECT_EQ (gk::start::make (bad, 0.6f, false), nullptr);
        EXPECT_EQ (gk::start::render (bad).getNumSamples(), 0);
        EXPECT_TRUE (gk::start::kitName (bad).isEmpty());
    }
}

TEST (StartKits, SameIndexSameLoop)
{
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (k);
        // Split is on, so the three band buffers are compared as well.
        const auto a = gk::start::make (k, 0.6f, true);
        const auto b = gk::start::make (k, 0.6f, true);
        EXPECT_TRUE (sameAudio (a->audio, b->audio));
        for (int band = 0; band < 3; ++band)
            EXPECT_TRUE (sameAudio (a->bands[(size_t) band], b->bands[(size_t) band]));
        ASSERT_EQ (a->slices.size(), b->slices.size());
        EXPECT_EQ (0, std::memcmp (a->slices.data(), b->slices.data(), sizeof (gk::Slice) * a->slices.size()));
        EXPECT_TRUE (sameAudio (gk::start::render (k), gk::start::render (k)));
    }
    // Kits 1 to 3 must each sound different from kit 0.
    for (int k = 1; k < 4; ++k)
        EXPECT_FALSE (sameAudio (gk::start::render (0), gk::start::render (k)));
}

TEST (StartKits, AnalysedNormalisedButNotRotated)
{
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (k);
        const auto raw = gk::start::render (k);
        const auto loop = gk::start::make (k, 0.6f, false);
        // The peak is the largest magnitude over both channels across all kFrames samples.
        const float peak =
            std::max (raw.getMagnitude (0, 0, gk::start::kFrames), raw.getMagnitude (1, 0, gk::start::kFrames));
        ASSERT_GT (peak, 0.1f);
        // make scales the loudest sample of either channel to 0.89. For example, a peak of 0.5
        // gives a gain of 1.78. Matching sample i to sample i also shows that the loop was not
        // shifted in time.
        const double gain = 0.89 / peak;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < gk::start::kFrames; i += 7)
                ASSERT_NEAR (loop->audio.getSample (ch, i), raw.getSample (ch, i) * gain, 1e-6) << ch << ", " << i;
    }
}

TEST (StartKits, KitThreesEchoesWrapToTheStart)
{
    // The second stab sits on frame 125714; its fourth echo is due at 194282, 11425 frames past the
    // end, so it must sound from frame 11425 on, before the first stab (frame 17142) begins.
    // The smoke bed is mixed in at 1 : 0.9 between the channels, so left - right / 0.9 removes it
    // and leaves the even echoes (all left, 0.3 right) standing out.
    const auto audio = gk::start::render (3);
    std::vector<float> side ((size_t) gk::start::kFrames);
    // Per the comment above, subtracting right / 0.9 cancels the smoke bed, which is mixed in at 1
    // : 0.9, and keeps the echo content.
    for (int i = 0; i < gk::start::kFrames; ++i)
        side[(size_t) i] = audio.getSample (0, i) - audio.getSample (1, i) / 0.9f;
    const double notes[] = { 174.61, 207.65, 261.63, 311.13 };
    // Sums Goertzel power at the four frequencies over 2400 samples (50 ms at 48 kHz), starting at
    // frame from.
    auto chordPower = [&] (int from)
    {
        double p = 0;
        for (double hz : notes)
            p += goertzelPower (side.data() + from, 2400, hz, 48000.0);
        return p;
    };
    // The echo window starts 5 ms after frame 11425. The reference window covers frames 8785 to
    // 11185, ending 5 ms before it.
    const double echo = chordPower (11425 + 240);
    const double before = chordPower (11425 - 2400 - 240);
    // The wrapped echo must be over a hundred times stronger than the quiet stretch just before
    // it.
    EXPECT_GT (echo, 100.0 * before);
}

TEST (StartKits, KitsGiveTheGroupsTheirSoundsSuggest)
{
    // What the analysis makes of each kit at the default sensitivity: the kick kit is kicks, the
    // click kit snare-like clicks, the metal kit hats. The smoke kit's rumbling bed is read as
    // low, kick-like slices unless split into bands.
    struct Case
    {
        int kit;
        bool split;
        std::array<int, gk::kNumGroups> groups; // KICK VIRVEL HAT PERC TON TEXTUR
        int dominant;
    };
    // Counts follow the group order KICK, VIRVEL, HAT, PERC, TON, TEXTUR, and dominant is the
    // index of the largest count.
    const Case cases[] = {
        { 0, false, { 35, 0, 0, 0, 4, 0 }, gk::kGroupKick }, { 1, false, { 0, 10, 1, 0, 0, 0 }, gk::kGroupVirvel },
        { 2, false, { 0, 0, 23, 0, 0, 0 }, gk::kGroupHat },  { 3, false, { 46, 0, 0, 0, 2, 0 }, gk::kGroupKick },
        { 0, true, { 9, 0, 8, 18, 38, 0 }, gk::kGroupTon },  { 1, true, { 0, 10, 3, 0, 0, 0 }, gk::kGroupVirvel },
        { 2, true, { 0, 10, 28, 0, 0, 0 }, gk::kGroupHat },  { 3, true, { 13, 20, 7, 10, 49, 0 }, gk::kGroupTon },
    };
    for (const auto& c : cases)
    {
        const auto loop = gk::start::make (c.kit, 0.6f, c.split);
        const auto h = histogram (*loop);
        EXPECT_EQ (h, c.groups) << "kit " << c.kit << (c.split ? " split" : "");
        // max_element returns the first largest count. Subtracting begin turns that iterator into
        // a group index.
        EXPECT_EQ (std::max_element (h.begin(), h.end()) - h.begin(), c.dominant);
    }
}

TEST (StartKits, SensitivityChangesOnlyTheSlicing)
{
    // Sensitivity 0 versus 1 must give the same audio, with more slices at 1.
    const auto dull = gk::start::make (0, 0.0f, false);
    const auto keen = gk::start::make (0, 1.0f, false);
    EXPECT_TRUE (sameAudio (dull->audio, keen->audio));
    EXPECT_LT (dull->slices.size(), keen->slices.size());
}
