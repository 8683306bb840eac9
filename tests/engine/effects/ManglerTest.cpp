/*
 * Checks the Mangler effect by effect by driving it through ManglerRig at a steady tempo and
 * comparing its output with what each effect's grid should produce. Most tests feed a ramp, so
 * that sourceOf turns each output sample back into the input position it was read from; the
 * expected positions are then traced from beats, sixteenths, cells or steps. Where a test needs
 * the state of one grid unit, it processes exactly one unit per block and reads getters such as
 * repeatDelay or grainActive right after that block. Forces supplies the per-sample force
 * channels, with -1 meaning no force. The remaining tests check invariances: mono against stereo,
 * the host's block size, no allocation while processing, and finite output after bad input.
 */
#include "tests/engine/effects/ManglerRig.h"
#include "tests/engine/effects/SignalTools.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

using gk::test::ManglerRig;
using namespace gk::test;

namespace
{
// Matches the rig's default rate, so the constants below hold only for rigs at kSr and the default
// 120 BPM.
constexpr double kSr = 48000.0;
// 48000 x 60 / 120 = 24000.
constexpr int kBeat = 24000; // samples per beat at 120 BPM and 48 kHz
// 6000 samples, the unit that Hacka, Glitch and Tonhojd switch on.
constexpr int kSixteenth = kBeat / 4;
// Position checks stay at least this far from every cut, so crossfades never enter a comparison.
constexpr int kFade = 144; // 3 ms windows at 48 kHz
// Small enough to keep long ramps moderate: sample 960000 becomes 9.6.
constexpr float kSlope = 1.0e-5f;

// A ramp makes a read position visible: every output sample divided by the slope tells which
// input sample (or fraction) it came from.
std::vector<float> ramp (int n)
{
    // Example: ramp (3) is { 0, 1e-5, 2e-5 }.
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) i * kSlope;
    return x;
}

// Example: an output value of 0.24 gives 24000, meaning input sample 24000; a fractional result
// means an interpolated read.
double sourceOf (const std::vector<float>& out, int j)
{
    return out[(size_t) j] / kSlope;
}

// Twelve force channels for blocks of up to 512 samples, all "no force" until set.
struct Forces
{
    // One channel per effect, 512 samples each, so these pointers are only good for blocks of at
    // most 512 samples.
    std::vector<std::vector<float>> data =
        std::vector<std::vector<float>> (gk::kNumEffects, std::vector<float> (512, -1.0f));
    // Filled once by the constructor; set only fills values without resizing, so the pointers stay
    // valid.
    const float* ptrs[gk::kNumEffects];

    Forces()
    {
        for (int k = 0; k < gk::kNumEffects; ++k)
            ptrs[k] = data[(size_t) k].data();
    }
    // Fills the whole channel, so every sample of every block sees the same force.
    void set (int effect, float value)
    {
        std::fill (data[(size_t) effect].begin(), data[(size_t) effect].end(), value);
    }
};

// Renders a whole stereo signal through a rig in 512-sample blocks with the given forces.
void renderWithForces (ManglerRig& rig, std::vector<float>& L, std::vector<float>& R, const Forces& f)
{
    // Blocks of 512 match the length of each force channel.
    const int n = (int) L.size();
    for (int pos = 0; pos < n; pos += 512)
        rig.block (L.data() + pos, R.data() + pos, std::min (512, n - pos), f.ptrs);
}

// Magnitude of the trapezoidal state-variable filter at f for a corner fc and damping k.
double svfMagnitude (bool highPass, double f, double fc, double k, double sr)
{
    // Ratio of the prewarped frequencies; at f = fc it is 1, so the gain reduces to 1 / k.
    const double om = std::tan (M_PI * f / sr) / std::tan (M_PI * fc / sr);
    const double den = std::sqrt ((1.0 - om * om) * (1.0 - om * om) + (k * om) * (k * om));
    // Example: high-pass with k = 0.575 at its corner gives 1 / 0.575 = 1.739, about +4.8 dB.
    return highPass ? om * om / den : 1.0 / den;
}

// Linear gain of the filter at freq, for a knob and an optional force.
double measureFilterGain (float knob, float force, double freq)
{
    ManglerRig rig;
    rig.amounts[gk::fxFilter] = knob;
    Forces forces;
    // A negative force leaves the channel at -1, which means no force.
    if (force >= 0.0f)
        forces.set (gk::fxFilter, force);
    // Half a second of a sine with amplitude 0.1, the same on both channels.
    auto L = sine (24000, freq, kSr, 0.1), R = L;
    renderWithForces (rig, L, R, forces);
    // Only the second quarter second is measured, after the filter and its amount have settled;
    // dividing by 0.1 gives the gain.
    return sineAmplitude (L.data() + 12000, 12000, freq, kSr) / 0.1;
}
} // namespace

// With the FILTER at its middle, everything else at 0, no chaos and no forces, output must equal
// input bit for bit, both in stereo and with a null right channel.
TEST (Mangler, AtRestTheOutputIsTheInput)
{
    for (const bool mono : { false, true })
    {
        ManglerRig rig (kSr, 7);
        const int n = 3 * 48000;
        const auto inL = noise (n, 1, 0.9f), inR = noise (n, 2, 0.9f);
        auto L = inL, R = inR;
        Forces forces; // cleared to -1, as the player leaves them without locks
        for (int pos = 0; pos < n; pos += 512)
            rig.block (L.data() + pos, mono ? nullptr : R.data() + pos, std::min (512, n - pos), forces.ptrs);

        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (L[(size_t) i], inL[(size_t) i]) << "sample " << i << (mono ? " mono" : " stereo");
            // In mono the right buffer is never handed to the Mangler, so it is not checked.
            if (!mono)
            {
                ASSERT_EQ (R[(size_t) i], inR[(size_t) i]) << "sample " << i;
            }
        }
        // levels reports each effect's amount after processing, so at rest only the FILTER shows
        // its middle value.
        for (int k = 0; k < gk::kNumEffects; ++k)
            EXPECT_EQ (rig.levels[(size_t) k], k == gk::fxFilter ? 0.5f : 0.0f) << gk::fxName (k);
    }
}

// A knob within 0.01 of the middle must leave the signal exactly unchanged, not merely close.
TEST (Mangler, FilterNearItsMiddlePassesUntouched)
{
    for (const float knob : { 0.49f, 0.5f, 0.51f })
    {
        ManglerRig rig;
        rig.amounts[gk::fxFilter] = knob;
        const auto in = noise (48000, 3, 0.8f);
        auto L = in, R = in;
        rig.render (L, &R, 256);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (L[i], in[i]) << "knob " << knob << " sample " << i;
    }
}

// One expected filter setting: the knob, an optional force, and the corner and damping that
// svfMagnitude should reproduce.
struct FilterCase
{
    const char* what;
    float knob;
    float force; // below 0: none
    bool highPass;
    double fc, damping;
};

class ManglerFilterResponse : public ::testing::TestWithParam<FilterCase>
{
};

// Compares the measured gain with the analytic one at five frequencies from two octaves below the
// corner to two above, within 0.1 dB.
TEST_P (ManglerFilterResponse, MatchesTheStateVariableFilter)
{
    const auto& c = GetParam();
    for (const double ratio : { 0.25, 0.5, 1.0, 2.0, 4.0 })
    {
        const double f = c.fc * ratio;
        // With the listed corners the highest frequency is 5 kHz x 4 = 20 kHz, which is still
        // measured.
        if (f > 20000.0)
            continue;
        const double expectDb = toDb (svfMagnitude (c.highPass, f, c.fc, c.damping, kSr));
        const double gotDb = toDb (measureFilterGain (c.knob, c.force, f));
        EXPECT_NEAR (gotDb, expectDb, 0.1) << c.what << " at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Mangler, ManglerFilterResponse,
    ::testing::Values (FilterCase{ "knob 0: low-pass 150 Hz, most resonance", 0.0f, -1.0f, false, 150.0, 0.575 },
                       FilterCase{ "knob 0.25: low-pass 1.73 kHz", 0.25f, -1.0f, false, 1732.0508, 1.0025 },
                       FilterCase{ "knob 1: high-pass 5 kHz", 1.0f, -1.0f, true, 5000.0, 0.575 },
                       FilterCase{ "force 0.08, knob 1", 1.0f, 0.08f, false, 20000.0 * std::pow (0.0075, 0.84),
                                   2.0 - 1.9 * (0.45 * 0.84 + 0.3) },
                       FilterCase{ "force 0.08, knob 0.5", 0.5f, 0.08f, false, 20000.0 * std::pow (0.0075, 0.84),
                                   2.0 - 1.9 * (0.45 * 0.84 + 0.3) }));

TEST (Mangler, FilterExtremesCutWhereExpected)
{
    // Fully dark: a two-pole low-pass at 150 Hz with resonance is about 10 dB down one octave
    // above its corner and more than 20 dB down two octaves above.
    EXPECT_NEAR (toDb (measureFilterGain (0.0f, -1.0f, 300.0)), -10.1, 0.3);
    // 600 Hz is two octaves above 150 Hz.
    EXPECT_LT (toDb (measureFilterGain (0.0f, -1.0f, 600.0)), -20.0);
    // Fully thin: the 5 kHz corner peaks (+4.8 dB), the lows are gone.
    EXPECT_NEAR (toDb (measureFilterGain (1.0f, -1.0f, 5000.0)), 4.8, 0.3);
    // 1250 Hz is two octaves below 5 kHz.
    EXPECT_LT (toDb (measureFilterGain (1.0f, -1.0f, 1250.0)), -20.0);
    // MÖRKER's force of 0.08 puts the corner near 330 Hz: a two-pole low-pass with its peak there.
    EXPECT_GT (measureFilterGain (1.0f, 0.08f, 328.0), 1.3);
    // 1312 Hz is two octaves above the 328 Hz corner.
    EXPECT_LT (toDb (measureFilterGain (1.0f, 0.08f, 1312.0)), -20.0);
}

TEST (Mangler, FilterForceIgnoresTheKnob)
{
    const auto in = noise (48000, 4, 0.5f);
    std::vector<float> reference;
    for (const float knob : { 0.0f, 0.5f, 1.0f })
    {
        // The same seed in every pass, so the only thing that changes is the knob.
        ManglerRig rig (kSr, 3);
        rig.amounts[gk::fxFilter] = knob;
        Forces forces;
        forces.set (gk::fxFilter, 0.08f);
        auto L = in, R = in;
        renderWithForces (rig, L, R, forces);
        EXPECT_NEAR (rig.levels[gk::fxFilter], 0.08f, 1e-6f);
        // The first pass becomes the reference for the other two.
        if (reference.empty())
            reference = L;
        else
            EXPECT_EQ (L, reference) << "knob " << knob;
    }
}

// For every effect but the FILTER, a force combines with the knob as their maximum. Knob 0.6 with
// force 0.3 must equal knob 0.6 alone, and knob 0.2 with force 0.7 must equal knob 0.7 alone.
TEST (Mangler, OtherForcesTakeTheLargerOfForceAndKnob)
{
    const auto in = noise (24000, 5, 0.5f);
    auto run = [&in] (int effect, float knob, float force)
    {
        // A fixed seed per run, so random choices line up between the compared renders.
        ManglerRig rig (kSr, 9);
        rig.amounts[(size_t) effect] = knob;
        Forces forces;
        if (force >= 0.0f)
            forces.set (effect, force);
        auto L = in, R = in;
        renderWithForces (rig, L, R, forces);
        return L;
    };
    for (int k = 0; k < gk::kNumEffects; ++k)
    {
        // The FILTER's force replaces its knob, which FilterForceIgnoresTheKnob checks.
        if (k == gk::fxFilter)
            continue;
        EXPECT_EQ (run (k, 0.6f, 0.3f), run (k, 0.6f, -1.0f)) << gk::fxName (k) << ": knob above force";
        EXPECT_EQ (run (k, 0.2f, 0.7f), run (k, 0.7f, -1.0f)) << gk::fxName (k) << ": force above knob";
    }
}

// steps is the number of steps per bar, open is how many of them pass, and closedGain is the level
// of the others.
struct GateCase
{
    float amount;
    int steps, open;
    float closedGain;
};

class ManglerGate : public ::testing::TestWithParam<GateCase>
{
};

// Feeds a constant 1.0 and reads the middle of each step of the bar that starts at quarter note 4.
TEST_P (ManglerGate, OpensEvenlySpreadStepsOfTheBar)
{
    const auto& c = GetParam();
    ManglerRig rig;
    rig.startPpq = 0.37; // a free-running position, not on a bar line
    rig.amounts[gk::fxGate] = c.amount;
    const int n = 12 * kBeat;
    std::vector<float> L ((size_t) n, 1.0f), R = L;
    // Blocks of 100 samples, so block edges fall away from step boundaries.
    rig.render (L, &R, 100);

    int opened = 0;
    for (int s = 0; s < c.steps; ++s)
    {
        // The middle of step s of the bar that starts at quarter note 4.
        const double ppq = 4.0 + (s + 0.5) * 4.0 / c.steps;
        // Example: (4.125 - 0.37) x 24000 = 90120.
        const auto j = (size_t) std::lround ((ppq - rig.startPpq) / rig.ppqPerSample());
        // Step s is open when s x open mod steps is below open. Every listed open count is odd and
        // every step count a power of two, so s x open mod steps visits each residue once and
        // exactly open steps pass. Example with 16 and 11: s = 1 gives 11 (closed), s = 2 gives 6
        // (open).
        const bool open = (s * c.open) % c.steps < c.open;
        opened += open ? 1 : 0;
        // Example: amount 0.5 leaves closed steps at 0.3 of the input.
        EXPECT_NEAR (L[j], open ? 1.0f : c.closedGain, 2e-3f) << "step " << s;
        EXPECT_EQ (L[j], R[j]);
    }
    EXPECT_EQ (opened, c.open);
}

// Higher amounts open fewer steps and close them deeper, down to silence from 0.8 on, where the
// bar has 32 steps.
INSTANTIATE_TEST_SUITE_P (Mangler, ManglerGate,
                          ::testing::Values (GateCase{ 0.5f, 16, 11, 0.3f }, GateCase{ 0.3f, 16, 13, 0.58f },
                                             GateCase{ 0.7f, 16, 9, 0.02f }, GateCase{ 0.8f, 32, 17, 0.0f },
                                             GateCase{ 1.0f, 32, 13, 0.0f }));

// At full amount each channel holds one captured sample for 29 samples and rounds it to the
// nearest multiple of 1/8.
TEST (Mangler, KrossHoldsTwentyNineSamplesOnAnEighthGrid)
{
    ManglerRig rig;
    rig.amounts[gk::fxKross] = 1.0f;
    const int n = 48000;
    const auto inL = noise (n, 6, 0.9f), inR = noise (n, 7, 0.9f);
    auto L = inL, R = inR;
    rig.render (L, &R, 256);

    int p0 = 4800; // after 100 ms the amount has settled; find a capture
    // Moves forward to the first sample where either channel changes, which is the start of a
    // hold.
    while (L[(size_t) p0] == L[(size_t) p0 - 1] && R[(size_t) p0] == R[(size_t) p0 - 1])
        ++p0;
    // Example: 0.3 becomes round (2.4) / 8 = 0.25.
    auto quantised = [] (float x) { return std::round (8.0f * x) / 8.0f; };
    // Skips captures whose 8x value lies within 1e-4 of a half, where rounding could go either
    // way.
    auto onEdge = [] (float x) { return std::abs (std::abs (8.0f * x - std::trunc (8.0f * x)) - 0.5f) < 1e-4f; };
    for (int j = p0; j < n; ++j)
    {
        // The capture each output sample holds. Example: j = p0 + 30 gives c = p0 + 29.
        const int c = p0 + 29 * ((j - p0) / 29);
        if (!onEdge (inL[(size_t) c]))
        {
            ASSERT_NEAR (L[(size_t) j], quantised (inL[(size_t) c]), 1e-4f) << "sample " << j;
        }
        if (!onEdge (inR[(size_t) c]))
        {
            ASSERT_NEAR (R[(size_t) j], quantised (inR[(size_t) c]), 1e-4f) << "sample " << j;
        }
    }
}

TEST (Mangler, TonhojdShiftsASineByTheDrawnRatio)
{
    // 444.4 Hz puts the two taps, half a 45 ms window apart, in phase: a clean shifted tone.
    const double f = 48000.0 / 2160.0 * 20.0;
    // Seed 11 is what yields all three ratios checked at the end.
    ManglerRig rig (kSr, 11);
    rig.amounts[gk::fxTonhojd] = 1.0f;
    const int count = 64;
    // One sixteenth per block, so pitchRatio read after a block is the ratio of that sixteenth.
    auto L = sine (count * kSixteenth, f, kSr, 0.5), R = L;

    // Every ratio the Mangler can choose, plus 1 for unshifted sixteenths.
    std::set<float> candidates{ 1.0f };
    for (float r : gk::Mangler::ratios)
        candidates.insert (r);
    std::map<float, int> seen;
    for (int q = 0; q < count; ++q)
    {
        float* l = L.data() + q * kSixteenth;
        rig.block (l, R.data() + q * kSixteenth, kSixteenth);
        const float ratio = rig.mangler.pitchRatio();
        if (q == 0)
            continue;
        ++seen[ratio];
        // Past the 250-sample glide of the mix.
        const float* seg = l + 1500;
        // The power at the chosen ratio must be more than ten times the power at any other
        // candidate frequency.
        const double want = windowedPower (seg, 4096, f * ratio, kSr);
        for (float other : candidates)
            if (other != ratio)
            {
                EXPECT_GT (want, 10.0 * windowedPower (seg, 4096, f * other, kSr))
                    << "sixteenth " << q << ": ratio " << ratio << " against " << other;
            }
    }
    EXPECT_GT (seen[2.0f], 0);
    EXPECT_GT (seen[0.5f], 0);
    EXPECT_GT (seen[1.0f], 0);
}

TEST (Mangler, TonhojdOctaveUpDoublesTheMeasuredFrequency)
{
    const double f = 48000.0 / 2160.0 * 20.0;
    ManglerRig rig (kSr, 11);
    rig.amounts[gk::fxTonhojd] = 1.0f;
    auto L = sine (64 * kSixteenth, f, kSr, 0.5), R = L;
    int checked = 0;
    for (int q = 0; q < 64; ++q)
    {
        float* l = L.data() + q * kSixteenth;
        rig.block (l, R.data() + q * kSixteenth, kSixteenth);
        // Only sixteenths shifted an octave up are measured.
        if (q == 0 || rig.mangler.pitchRatio() != 2.0f)
            continue;
        // Zero crossings over 4000 samples: a 888.9 Hz tone crosses about 148 times.
        int crossings = 0;
        // Counts sign changes across samples 1500 to 5499, which are 3999 sample intervals.
        for (int i = 1501; i < 5500; ++i)
            crossings += (l[i - 1] < 0.0f) != (l[i] < 0.0f) ? 1 : 0;
        // Two crossings per cycle. Example: 148 crossings are 74 cycles in 0.0833 s, about 888 Hz.
        const double measured = crossings / 2.0 / (3999.0 / kSr);
        EXPECT_NEAR (measured, 2.0 * f, 2.0 * f * 0.03) << "sixteenth " << q;
        ++checked;
    }
    EXPECT_GT (checked, 0);
}

// A single 0.1 impulse at sample 4800 is fed, with repeats every 18000 samples.
TEST (Mangler, DubbRepeatsEveryThreeSixteenthsAlternatingChannels)
{
    ManglerRig rig;
    rig.amounts[gk::fxDubb] = 1.0f;
    const int n = 140000, t0 = 4800;
    const int echo = 3 * kSixteenth; // 18000 samples
    std::vector<float> L ((size_t) n, 0.0f), R = L;
    L[(size_t) t0] = 0.1f;
    rig.render (L, &R, 256);

    // The dry impulse must pass unchanged, with silence up to the first repeat.
    EXPECT_EQ (L[(size_t) t0], 0.1f);
    for (int j = t0 + 1; j < t0 + echo; ++j)
        ASSERT_EQ (L[(size_t) j], 0.0f) << j;
    // The right channel stays silent until the second repeat.
    for (int j = 0; j < t0 + 2 * echo; ++j)
        ASSERT_EQ (R[(size_t) j], 0.0f) << j;
    // The first repeat is the send itself, unfiltered.
    EXPECT_NEAR (L[(size_t) (t0 + echo)], 0.8f * std::tanh (0.1f), 1e-5f);

    // Odd repeats land on the left and even ones on the right; the opposite channel must be over
    // 1000 times quieter.
    for (int k = 1; k <= 6; ++k)
    {
        const int onset = t0 + k * echo;
        const auto& on = (k % 2 == 1) ? L : R;
        const auto& off = (k % 2 == 1) ? R : L;
        // Keeps the last window inside the buffer.
        const int len = std::min (echo, n - onset);
        const double eOn = rms (on.data() + onset, len), eOff = rms (off.data() + onset, len);
        EXPECT_GT (eOn, 1000.0 * eOff) << "repeat " << k;
        double before = 0.0;
        for (int j = onset - 200; j < onset; ++j)
            before = std::max (before, (double) std::abs (on[(size_t) j]));
        // A repeat must start on its exact sample: the onset must be over 1000 times the peak of
        // the 200 samples before it.
        EXPECT_GT (std::abs (on[(size_t) onset]), 1000.0 * before) << "repeat " << k << " starts late";
        if (k > 2)
        {
            // From the third repeat on, each must be quieter than the one two echoes earlier on
            // the same channel.
            EXPECT_LT (eOn, rms ((k % 2 == 1 ? L : R).data() + onset - 2 * echo, len)) << "repeat " << k << " grows";
        }
    }
}

TEST (Mangler, ChaosNudgesSeventyPercentOfBeats)
{
    // 240 BPM at 8 kHz: 2000 samples a beat, long enough for a nudge to settle within its beat.
    ManglerRig rig (8000.0, 21);
    rig.bpm = 240.0;
    rig.chaos = 1.0f;
    const int beats = 1000, beatLen = 2000;
    std::vector<float> L ((size_t) beatLen), R ((size_t) beatLen);
    std::array<int, gk::kNumEffects> moved{};
    for (int b = 0; b < beats; ++b)
    {
        // Silent input, since only the reported levels are counted.
        std::fill (L.begin(), L.end(), 0.0f);
        std::fill (R.begin(), R.end(), 0.0f);
        rig.block (L.data(), R.data(), beatLen);
        for (int k = 0; k < gk::kNumEffects; ++k)
        {
            const float rest = k == gk::fxFilter ? 0.5f : 0.0f;
            // A level counts as moved when it is more than 1e-3 away from its resting value.
            moved[(size_t) k] += std::abs (rig.levels[(size_t) k] - rest) > 1e-3f ? 1 : 0;
        }
    }
    // Every effect is nudged on 70 % of beats, up or down by up to 0.9. The FILTER rests in the
    // middle and shows both; the others rest at 0 and show only the upward half.
    EXPECT_NEAR (moved[gk::fxFilter] / (double) beats, 0.70, 0.05);
    int others = 0;
    for (int k = 0; k < gk::kNumEffects; ++k)
    {
        if (k == gk::fxFilter)
            continue;
        others += moved[(size_t) k];
        EXPECT_NEAR (moved[(size_t) k] / (double) beats, 0.35, 0.06) << gk::fxName (k);
    }
    // Pooled over the eleven effects other than the FILTER, the tolerance is tighter.
    EXPECT_NEAR (others / (11.0 * beats), 0.35, 0.02);
}

// From the second bar on, about 85 % of sixteenths must read from 1 to 15 whole sixteenths
// earlier.
TEST (Mangler, HackaReplacesSixteenthsWithEarlierOnes)
{
    ManglerRig rig (kSr, 5);
    rig.amounts[gk::fxHacka] = 1.0f;
    const int count = 120;
    const auto in = ramp (count * kSixteenth);
    auto L = in, R = in;
    int chopped = 0, total = 0;
    for (int q = 0; q < count; ++q)
    {
        rig.block (L.data() + q * kSixteenth, R.data() + q * kSixteenth, kSixteenth);
        // The delay used for the sixteenth just processed.
        const float delay = rig.mangler.repeatDelay();
        if (q < 16)
            continue;
        ++total;
        if (delay > 0.0f)
        {
            ++chopped;
            const float sixteenths = delay / kSixteenth;
            EXPECT_EQ (sixteenths, std::round (sixteenths));
            EXPECT_GE (sixteenths, 1.0f);
            EXPECT_LE (sixteenths, 15.0f);
        }
        // The start, middle and end of each sixteenth, kept clear of the fades.
        for (const int t : { kFade, 3000, kSixteenth - kFade })
        {
            const int j = q * kSixteenth + t;
            // Example: a delay of 12000 makes sample j read input sample j - 12000.
            EXPECT_NEAR (sourceOf (L, j), j - delay, 0.1) << "sixteenth " << q;
            EXPECT_EQ (L[(size_t) j], R[(size_t) j]);
        }
    }
    EXPECT_NEAR (chopped / (double) total, 0.85, 0.08);
}

// About three quarters of sixteenths must loop their own first grain, at one of four lengths and
// four rates.
TEST (Mangler, GlitchRepeatsTheFirstGrainAtItsRate)
{
    ManglerRig rig (kSr, 8);
    rig.amounts[gk::fxGlitch] = 1.0f;
    const int count = 160;
    const auto in = ramp (count * kSixteenth);
    auto L = in, R = in;
    int active = 0;
    std::set<float> grains, rates;
    for (int q = 0; q < count; ++q)
    {
        const int start = q * kSixteenth;
        rig.block (L.data() + start, R.data() + start, kSixteenth);
        if (q < 2)
            continue;
        const bool on = rig.mangler.grainActive();
        // Q is the grain length in samples, and rate its playback rate, negative for reverse.
        const float Q = rig.mangler.grainLength(), rate = rig.mangler.grainRate();
        active += on ? 1 : 0;
        // Stored as grains per sixteenth: 4 means a grain of 1500 samples.
        grains.insert (kSixteenth / Q);
        rates.insert (rate);
        for (int t = kFade; t < kSixteenth - kFade; t += 37)
        {
            const int j = start + t;
            if (!on)
            {
                ASSERT_EQ (L[(size_t) j], in[(size_t) j]);
                continue;
            }
            // Offset within the grain. Example: Q = 1500, rate 2 and t = 1000 give 2000 mod 1500 =
            // 500; with rate -1, P becomes Q minus the forward offset.
            float P = std::fmod (std::abs (rate) * t, Q);
            if (rate < 0.0f)
                P = Q - P;
            // 0.0007 x 48000 = 33.6 samples.
            if (std::min (Q - P, P) < 0.0007f * 48000.0f)
                continue; // inside the grain's own fade
            // Offset P of the first grain, or the live signal while that part is still ahead.
            EXPECT_NEAR (sourceOf (L, j), start + std::min (P, (float) t), 0.1)
                << "sixteenth " << q << " t " << t << " grain " << Q << " rate " << rate;
        }
    }
    EXPECT_NEAR (active / (count - 2.0), 0.75, 0.08);
    EXPECT_EQ (grains, (std::set<float>{ 4.0f, 8.0f, 16.0f, 32.0f }));
    EXPECT_EQ (rates, (std::set<float>{ -1.0f, 0.5f, 1.0f, 2.0f }));
}

// On about 60 % of beats, the beat's first 375 or 750 samples must loop for the whole beat.
TEST (Mangler, FrysRepeatsTheStartOfTheBeatAsABuzz)
{
    ManglerRig rig (kSr, 12);
    rig.amounts[gk::fxFrys] = 1.0f;
    const int beats = 60;
    const auto in = ramp (beats * kBeat);
    auto L = in, R = in;
    int frozen = 0;
    std::set<float> lengths;
    for (int b = 0; b < beats; ++b)
    {
        const int start = b * kBeat;
        rig.block (L.data() + start, R.data() + start, kBeat);
        if (b == 0)
            continue;
        const bool on = rig.mangler.freezeActive();
        const float S = rig.mangler.freezeLength();
        lengths.insert (S);
        frozen += on ? 1 : 0;
        for (int t = kFade + 1; t < kBeat - kFade; t += 97)
        {
            const int j = start + t;
            // The beat's grid counter starts at 1 on the beat's first sample.
            const double expect = on ? start - 1 + std::fmod ((double) t + 1.0, (double) S) : (double) j;
            ASSERT_NEAR (sourceOf (L, j), expect, 0.1) << "beat " << b << " t " << t << " loop " << S;
        }
    }
    EXPECT_EQ (lengths, (std::set<float>{ kBeat / 64.0f, kBeat / 32.0f }));
    // Measured over the 59 beats after the first.
    EXPECT_NEAR (frozen / (beats - 1.0), 0.6, 0.13);
}

// cell is the repeated cell in samples, and mix the weight of the repeat against the live signal.
struct StammaCase
{
    float amount;
    int cell;
    double mix;
};

class ManglerStamma : public ::testing::TestWithParam<StammaCase>
{
};

TEST_P (ManglerStamma, RepeatsTheFirstCellOfEveryBeat)
{
    const auto& c = GetParam();
    ManglerRig rig;
    rig.amounts[gk::fxStamma] = c.amount;
    const int beats = 6;
    const auto in = ramp (beats * kBeat);
    auto L = in, R = in;
    rig.render (L, &R, 512);
    for (int b = 1; b < beats; ++b)
    {
        const int start = b * kBeat;
        for (int t = 0; t < kBeat; t += 101)
        {
            // Offset within the current cell; samples near either edge of a cell are skipped
            // because of fades.
            const int u = t % c.cell;
            if (u < kFade || u > c.cell - kFade)
                continue;
            const int j = start + t;
            // A ramp turns a blend of two reads into the same blend of their positions. Example:
            // mix 0.6, cell 12000 and t = 13000 give start + 0.4 x 13000 + 0.6 x 1000 = start +
            // 5800.
            const double expect = (1.0 - c.mix) * j + c.mix * (start + u);
            ASSERT_NEAR (sourceOf (L, j), expect, 0.1) << "beat " << b << " t " << t;
        }
    }
}

// Larger amounts give shorter cells: 3000, 6000 and 12000 samples. Only the smallest amount mixes
// in live signal.
INSTANTIATE_TEST_SUITE_P (Mangler, ManglerStamma,
                          ::testing::Values (StammaCase{ 1.0f, kBeat / 8, 1.0 }, StammaCase{ 0.5f, kBeat / 4, 1.0 },
                                             StammaCase{ 0.2f, kBeat / 2, 0.6 }));

struct BaklangesCase
{
    float amount;
    int cellsPerBeat;
    // A cell plays backwards when its index modulo 16 is in this set.
    std::set<int> reversed; // cell index modulo 16
};

class ManglerBaklanges : public ::testing::TestWithParam<BaklangesCase>
{
};

TEST_P (ManglerBaklanges, PlaysTheCellBeforeBackwardsOnAFixedPattern)
{
    const auto& c = GetParam();
    ManglerRig rig;
    rig.amounts[gk::fxBaklanges] = c.amount;
    const int beats = 18;
    const auto in = ramp (beats * kBeat);
    auto L = in, R = in;
    rig.render (L, &R, 512);
    const int len = kBeat / c.cellsPerBeat;
    // Starts from the second beat.
    for (int cell = c.cellsPerBeat; cell < beats * c.cellsPerBeat; ++cell)
    {
        const int start = cell * len;
        const bool back = c.reversed.count (cell % 16) > 0;
        for (int t = kFade + 6; t < len - kFade; t += 89)
        {
            const int j = start + t;
            // A reversed cell reads the cell before it from its end: at offset t it reads start -
            // t.
            ASSERT_NEAR (sourceOf (L, j), back ? start - t : j, 0.1) << "cell " << cell << " t " << t;
        }
    }
}

// Amount 1 reverses every whole beat; smaller amounts give shorter cells and fewer reversals in
// the 16-cell pattern.
INSTANTIATE_TEST_SUITE_P (
    Mangler, ManglerBaklanges,
    ::testing::Values (BaklangesCase{ 1.0f, 1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
                       BaklangesCase{ 0.5f, 2, { 0, 2, 4, 5, 7, 9, 10, 12, 13, 15 } },
                       BaklangesCase{ 0.2f, 4, { 0, 2, 5, 10, 13 } }));

TEST (Mangler, TejpSlowsTheTapeOverEachCell)
{
    struct Case
    {
        float amount;
        int len;
        double slowdown;
    };
    // Amount 1 slows by up to 0.92 over two-beat cells, and amount 0.5 by up to 0.46 over one-beat
    // cells.
    for (const Case c : { Case{ 1.0f, 2 * kBeat, 0.92 }, Case{ 0.5f, kBeat, 0.46 } })
    {
        ManglerRig rig;
        rig.amounts[gk::fxTejp] = c.amount;
        const int n = 8 * kBeat;
        const auto in = ramp (n);
        auto L = in, R = in;
        rig.render (L, &R, 512);
        // Skips the first two beats and checks each whole cell after them.
        for (int start = 2 * kBeat; start + c.len <= n; start += c.len)
        {
            for (const double frac : { 0.25, 0.5, 0.75, 0.9 })
            {
                const int u = (int) (frac * c.len);
                // The head has travelled the sum of its speeds 1 - slowdown x u / len since the cell began.
                const double head = (u + 1.0) - c.slowdown * u * (u + 1.0) / (2.0 * c.len);
                EXPECT_NEAR (sourceOf (L, start + u), start + head, 0.3) << "amount " << c.amount << " at " << frac;
                // Central difference over 20 samples, compared with the speed at the midpoint u +
                // 0.5.
                const double speed = (sourceOf (L, start + u + 10) - sourceOf (L, start + u - 10)) / 20.0;
                EXPECT_NEAR (speed, 1.0 - c.slowdown * (u + 0.5) / c.len, 0.01);
            }
        }
    }
}

TEST (Mangler, ScratchRunsBackwardsTwicePerBeat)
{
    ManglerRig rig;
    rig.amounts[gk::fxScratch] = 1.0f;
    const int n = 6 * kBeat;
    const auto in = ramp (n);
    auto L = in, R = in;
    rig.render (L, &R, 512);
    // Speed is 1 at the beat's start and falls to 1 - 3.4 = -2.4 where the cosine term reaches -1.
    // The term has a period of half a beat, so this happens twice per beat.
    auto speedAt = [] (double G) { return 1.0 - 1.7 * (1.0 - std::cos (4.0 * M_PI * G / kBeat)); };
    for (int b = 2; b < 6; ++b)
    {
        const int start = b * kBeat;
        // Sums the speed of every sample from 0 to the target, as the head moves one speed per
        // sample.
        double head = 0.0;
        int G = 0;
        for (const double frac : { 0.1, 0.25, 0.5, 0.75 })
        {
            const int target = (int) (frac * kBeat);
            for (; G <= target; ++G)
                head += speedAt (G);
            EXPECT_NEAR (sourceOf (L, start + target), start + head, 0.3) << "beat " << b << " at " << frac;
            const double speed = (sourceOf (L, start + target + 10) - sourceOf (L, start + target - 10)) / 20.0;
            EXPECT_NEAR (speed, speedAt (target + 0.5), 0.01);
        }
        // A quarter into the beat the record runs backwards at 2.4 times speed.
        EXPECT_NEAR (speedAt (kBeat / 4), -2.4, 1e-9);
    }
}

// Two rigs with the same seed and settings: a null right channel must give the stereo rig's left,
// and identical stereo inputs must come out identical.
TEST (Mangler, MonoProcessesTheLeftAsBothChannels)
{
    const auto in = noise (4 * kBeat, 13, 0.7f);
    auto setUp = [] (ManglerRig& rig)
    {
        rig.amounts.fill (0.6f);
        rig.amounts[gk::fxFilter] = 0.3f;
        rig.chaos = 0.5f;
    };
    ManglerRig stereo (kSr, 17), mono (kSr, 17);
    setUp (stereo);
    setUp (mono);
    auto L = in, R = in, M = in;
    stereo.render (L, &R, 256);
    mono.render (M, nullptr, 256);
    EXPECT_EQ (M, L);
    EXPECT_EQ (L, R);
}

TEST (Mangler, TheHostsBlockSizeDoesNotMoveTheGrid)
{
    const int n = 8 * kBeat;
    const auto in = ramp (n);
    auto setUp = [] (ManglerRig& rig)
    {
        rig.startPpq = 2.61;
        // Ten effects at 0.6, with the FILTER left at its middle, starting off the grid at quarter
        // note 2.61.
        for (int k : { gk::fxGate, gk::fxHacka, gk::fxGlitch, gk::fxTonhojd, gk::fxFrys, gk::fxStamma, gk::fxBaklanges,
                       gk::fxTejp, gk::fxScratch, gk::fxDubb })
            rig.amounts[(size_t) k] = 0.6f;
    };
    ManglerRig steady (kSr, 23), ragged (kSr, 23);
    setUp (steady);
    setUp (ragged);
    auto A = in, B = in, AR = in, BR = in;
    steady.render (A, &AR, 256);
    const int sizes[]{ 1, 17, 333, 64, 1000, 5, 4096, 250 };
    // Cycles through ragged sizes, from a single sample to 4096, until the signal is used up.
    for (int pos = 0, s = 0; pos < n; ++s)
    {
        const int len = std::min (sizes[s % 8], n - pos);
        ragged.block (B.data() + pos, BR.data() + pos, len);
        pos += len;
    }
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (A[(size_t) i], B[(size_t) i], 1e-5f) << "sample " << i;
}

// Renders the same input and programme in blocks of the given sizes (cycled) and returns both channels.
static std::vector<float> renderInBlocks (ManglerRig& rig, const std::vector<float>& inL, const std::vector<float>& inR,
                                          const std::vector<int>& sizes)
{
    // Returns the left channel followed by the right, 2n samples in all.
    auto L = inL, R = inR;
    const int n = (int) L.size();
    for (int pos = 0, s = 0; pos < n; ++s)
    {
        const int len = std::min (sizes[(size_t) s % sizes.size()], n - pos);
        rig.block (L.data() + pos, R.data() + pos, len);
        pos += len;
    }
    // Appending the right channel lets one comparison cover both channels.
    L.insert (L.end(), R.begin(), R.end());
    return L;
}

class ManglerBlockSize : public ::testing::TestWithParam<int>
{
};

// CHAOS moves every amount on most beats, FILTER's included, so every grid and every amount-driven
// choice of the effect is exercised while the host's block size changes underneath.
TEST_P (ManglerBlockSize, OutputDoesNotDependOnTheHostsBlockSize)
{
    const int effect = GetParam();
    const int n = 5 * kBeat;
    const auto inL = noise (n, 51, 0.7f), inR = noise (n, 52, 0.7f);
    auto renderWith = [&] (const std::vector<int>& sizes)
    {
        // A fresh rig with the same seed for each layout, so every render makes the same random
        // choices.
        ManglerRig rig (kSr, 29);
        // 137 BPM gives a non-integer beat of about 21021.9 samples, so grid edges fall between
        // samples.
        rig.bpm = 137.0;
        rig.startPpq = 0.71;
        rig.chaos = 1.0f;
        // The FILTER is set off its middle so that it actually filters.
        rig.amounts[(size_t) effect] = effect == gk::fxFilter ? 0.3f : 0.5f;
        return renderInBlocks (rig, inL, inR, sizes);
    };
    // Single-sample blocks serve as the reference.
    const auto reference = renderWith ({ 1 });
    const std::vector<std::vector<int>> layouts{ { 64 }, { 256 }, { 1000 }, { 7, 333, 1, 64, 1000, 17, 4096, 250 } };
    for (const auto& sizes : layouts)
    {
        const auto out = renderWith (sizes);
        // Indices below n are the left channel, the rest the right.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], reference[i], 1e-6f)
                << gk::fxName (effect) << ", blocks of " << sizes[0] << (sizes.size() > 1 ? " and others" : "") << ", "
                << (i < (size_t) n ? "left" : "right") << " sample " << i % (size_t) n;
    }
}

// One instance per effect, named by fxId.
INSTANTIATE_TEST_SUITE_P (Mangler, ManglerBlockSize, ::testing::Range (0, gk::kNumEffects),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return std::string (gk::fxId (info.param)); });

TEST (Mangler, ProcessingNeverAllocates)
{
    // Everything on and chaos full, with a STAMMA force, so that the force path runs too.
    ManglerRig rig (kSr, 2);
    rig.amounts.fill (0.7f);
    rig.chaos = 1.0f;
    Forces forces;
    forces.set (gk::fxStamma, 1.0f);
    auto L = noise (256, 1, 0.5f), R = L;
    // Built after the rig, buffers and forces exist, so that setup happens before it.
    gk::test::AllocCounter counter;
    // The same buffer is processed again in place 400 times, about 2.1 s, followed by one mono
    // block.
    for (int b = 0; b < 400; ++b)
        rig.block (L.data(), R.data(), 256, forces.ptrs);
    rig.block (L.data(), nullptr, 256, forces.ptrs);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

TEST (Mangler, BadInputHasADefinedOutcome)
{
    {
        // Without prepare, process must leave the input as it is and report the FILTER at its
        // middle.
        gk::Mangler unprepared;
        std::array<float, gk::kNumEffects> amounts{}, levels{};
        std::vector<float> L (64, 0.25f);
        unprepared.process (L.data(), nullptr, 64, 0.0, 1e-4, amounts.data(), 0.0f, levels, nullptr);
        EXPECT_EQ (L, std::vector<float> (64, 0.25f));
        EXPECT_EQ (levels[gk::fxFilter], 0.5f);
    }
    ManglerRig rig;
    rig.amounts.fill (0.8f);
    rig.chaos = 1.0f;
    auto L = noise (4096, 3, 1.0f), R = L;
    // NaN, infinity and a near-maximum value go into the signal itself.
    L[100] = std::numeric_limits<float>::quiet_NaN();
    R[200] = std::numeric_limits<float>::infinity();
    L[300] = 3.0e38f;
    rig.block (L.data(), R.data(), 4096);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<float, gk::kNumEffects> wild;
    wild.fill (nan);
    // Amounts are NaN apart from one above 1 and one below 0, and chaos is NaN too.
    wild[3] = 7.0f;
    wild[4] = -3.0f;
    std::array<float, gk::kNumEffects> levels{};
    // Twenty pairings of position and rate, including zero, negative, NaN, huge and tiny values.
    for (const double ppq : { 0.0, -7.3, nan * 1.0, 1.0e300 })
        for (const double pps : { 0.0, -1.0, nan * 1.0, 1.0, 1.0e-12 })
            rig.mangler.process (L.data(), R.data(), 4096, ppq, pps, wild.data(), nan, levels, nullptr);
    // A zero-length block with null amounts, and then a null left channel.
    rig.mangler.process (L.data(), R.data(), 0, 0.0, 1e-4, nullptr, 0.0f, levels, nullptr);
    rig.mangler.process (nullptr, R.data(), 16, 0.0, 1e-4, nullptr, 0.0f, levels, nullptr);

    // After all that, a clean second of noise must come out finite, with every reported level
    // within 0 to 1.
    auto clean = noise (48000, 4, 0.5f), cleanR = clean;
    rig.render (clean, &cleanR, 512);
    for (size_t i = 0; i < clean.size(); ++i)
        ASSERT_TRUE (std::isfinite (clean[i]) && std::isfinite (cleanR[i])) << i;
    for (float v : rig.levels)
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
}
