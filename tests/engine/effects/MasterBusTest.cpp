/*
 * Checks the master bus against behaviour worked out by hand. The cases cover exact pass-through
 * with every stage off, a bounded resonant filter, recovery from NaN and infinity, the GLUE
 * compressor and its clipper, meter ballistics, the BAND low boost and top cut, the even harmonic
 * of gtejp, the filter's fade-in and envelope sweep, output that does not depend on block size,
 * and processing without allocation. Each test gets a fresh bus from preparedBus() and feeds it
 * synthetic signals from SignalTools. It then compares the output or the meters (gainReduction,
 * envelope, bandMemory) with closed-form values, some of them computed by onePole() and
 * glueStatic().
 */
#include "engine/effects/MasterBus.h"
#include "tests/engine/effects/SignalTools.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

using namespace gk::test;

namespace
{
// Every bus here is prepared at this rate, and the analytic expectations (onePole, the filter
// corner, the 48-samples-per-millisecond windows) assume it as well.
constexpr double kSr = 48000.0;

// Runs whole buffers through a bus in blocks with fixed knobs.
void render (gk::MasterBus& bus, std::vector<float>& L, std::vector<float>* R, const gk::BusKnobs& k, int block = 256)
{
    // Steps through the buffer in whole blocks and hands the tail over as a shorter block. For
    // example, 48000 samples at 256 give 187 full blocks and a last one of 128. A null R runs the
    // bus in mono.
    const int n = (int) L.size();
    for (int pos = 0; pos < n; pos += block)
        bus.process (L.data() + pos, R != nullptr ? R->data() + pos : nullptr, std::min (block, n - pos), k);
}

gk::MasterBus preparedBus()
{
    // Each call builds and prepares a new bus, so no filter, envelope or meter state carries over
    // from one case to the next.
    gk::MasterBus bus;
    bus.prepare (kSr);
    return bus;
}

// One-pole low-pass y += c (x - y) at frequency f, as a complex gain.
std::complex<double> onePole (double c, double f)
{
    // z1 is one sample of delay at f. The recurrence y[n] = y[n-1] + c (x[n] - y[n-1]) then gives
    // H = c / (1 - (1 - c) z^-1), which is exactly 1 at f = 0.
    const std::complex<double> z1 = std::polar (1.0, -kTwoPi * f / kSr);
    return c / (1.0 - (1.0 - c) * z1);
}

// The static curve of the GLUE compressor at "lim" 1 for a steady level, then the clipper.
double glueStatic (double in)
{
    // The 1e-6 keeps the logarithm finite for silence, and the floor stops the level at -100 dB.
    // over is the level's distance above the -24 dB threshold.
    const double level = std::max (-100.0, 20.0 * std::log10 (std::abs (in) + 1e-6));
    const double over = level - (-24.0);
    const double slope = 1.0 - 1.0 / 4.0;
    double reduction = 0.0;
    // This is a 6 dB soft knee: nothing below -3 dB over, the full 3/4 slope above +3 dB, and a
    // quadratic in between that meets the slope. At over = 3 both give 0.75 x 3 = 2.25 dB.
    if (over > 3.0)
        reduction = slope * over;
    else if (over > -3.0)
        reduction = slope * (over + 3.0) * (over + 3.0) / 12.0;
    // Gives back 0.9 of the reduction plus 6 dB, so the net gain is 6 - 0.1 x reduction dB. At
    // -6.02 dBFS the reduction is 13.49 dB, which leaves +4.65 dB.
    const double made = 0.9 * reduction - reduction + 6.0;
    const double y = in * std::pow (10.0, made / 20.0);
    // The clipper is linear up to 0.6, then bends along a tanh with slope 1 at 0.6. It is
    // continuous in value and slope and only approaches 0.95.
    return std::abs (y) > 0.6 ? std::copysign (0.6 + 0.35 * std::tanh ((std::abs (y) - 0.6) / 0.35), y) : y;
}
} // namespace

// Two seconds of independent noise per channel, in stereo and in mono, must come out exactly
// equal. A stage that is off may not even round the samples.
TEST (MasterBus, WithEverythingOffTheBusIsBitTransparent)
{
    gk::BusKnobs off; // "gfilter" 1, "gform" 0, "genv" 0, "gtejp" 0, "lim" 0, "band" 0
    gk::BusKnobs almost = off;
    // These three knobs sit just off their off positions. The bus must still pass the audio
    // through bit-exactly, which pins down where each stage switches on.
    almost.greso = 0.9f;  // resonance alone does not switch the filter on
    almost.genv = 0.004f; // an envelope amount within the dead band
    almost.gfilter = 0.996f;
    for (const auto& k : { off, almost })
        for (const bool mono : { false, true })
        {
            auto bus = preparedBus();
            const auto inL = noise (96000, 1, 0.99f), inR = noise (96000, 2, 0.99f);
            auto L = inL, R = inR;
            render (bus, L, mono ? nullptr : &R, k);
            EXPECT_EQ (L, inL);
            // In mono the right buffer is never handed to the bus, so this only tests something in
            // the stereo pass.
            EXPECT_EQ (R, inR);
            // The meter must read exactly zero, not a tiny leftover.
            EXPECT_EQ (bus.gainReduction(), 0.0f);
        }
}

TEST (MasterBus, ResonanceStaysBoundedWhateverTheInput)
{
    // Full resonance with the corner mid-range is where the filter state is most likely to grow.
    // Four hostile inputs are each run at three block sizes.
    gk::BusKnobs k;
    k.greso = 1.0f;
    k.gfilter = 0.5f;
    std::vector<std::vector<float>> inputs;
    inputs.push_back (noise (48000, 3, 10.0f));
    // 632 Hz is the corner 20 x 1000^0.5 that the filter-fade test's formula gives for gfilter
    // 0.5.
    inputs.push_back (sine (48000, 632.0, kSr, 50.0)); // at the corner
    std::vector<float> square (48000);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 300) % 2 == 0 ? 1.0e5f : -1.0e5f;
    inputs.push_back (square);
    std::vector<float> clicks (48000, 0.0f);
    // Single-sample clicks every 4000 samples ring the filter from rest twelve times.
    for (size_t i = 0; i < clicks.size(); i += 4000)
        clicks[i] = 1.0f;
    inputs.push_back (clicks);

    for (const auto& in : inputs)
        for (const int block : { 1, 8, 256 })
        {
            auto bus = preparedBus();
            auto L = in, R = in;
            for (size_t pos = 0; pos < in.size(); pos += (size_t) block)
            {
                bus.process (L.data() + pos, R.data() + pos, std::min (block, (int) (in.size() - pos)), k);
                // Checked after every block, so with one-sample blocks any momentary excursion of
                // either channel's memory above 2.5 fails at once.
                ASSERT_LE (std::abs (bus.bandMemory (0)), 2.5f);
                ASSERT_LE (std::abs (bus.bandMemory (1)), 2.5f);
            }
            for (float v : L)
                ASSERT_TRUE (std::isfinite (v));
        }
}

TEST (MasterBus, RecoversFromNaNAndInfinityAtOnce)
{
    gk::BusKnobs k;
    k.greso = 1.0f;
    k.gfilter = 0.4f;
    k.genv = 0.5f;
    k.gtejp = 0.5f;
    k.lim = 1.0f;
    k.band = 1.0f;
    auto bus = preparedBus();
    // One second of sine first, so every stage holds real state when the bad samples arrive.
    auto warm = sine (48000, 220.0, kSr, 0.5), warmR = warm;
    render (bus, warm, &warmR, k);

    auto bad = sine (256, 220.0, kSr, 0.5), badR = bad;
    // NaN and both infinities, spread over the two channels, all inside one 256-sample block.
    bad[10] = std::numeric_limits<float>::quiet_NaN();
    badR[20] = std::numeric_limits<float>::infinity();
    bad[30] = -std::numeric_limits<float>::infinity();
    bus.process (bad.data(), badR.data(), 256, k);
    for (size_t i = 0; i < bad.size(); ++i)
        ASSERT_TRUE (std::isfinite (bad[i]) && std::isfinite (badR[i])) << i;

    auto after = sine (256, 220.0, kSr, 0.5), afterR = after;
    bus.process (after.data(), afterR.data(), 256, k);
    // The very next block must already carry signal. A 0.5 sine has an RMS of about 0.354, so a
    // value above 0.1 means the state was not left muted.
    EXPECT_GT (rms (after.data(), 256), 0.1);
    EXPECT_TRUE (std::isfinite (bus.envelope()));
    EXPECT_TRUE (std::isfinite (bus.gainReduction()));
}

TEST (MasterBus, LimFollowsItsStaticCurve)
{
    gk::BusKnobs k;
    k.lim = 1.0f; // threshold -24 dB, ratio 4:1, 6 dB make-up, full clip mix
    // Steady DC levels from well below the threshold, through the knee, to full scale. -6.0206 dB
    // is amplitude 0.5.
    for (const double db : { -40.0, -30.0, -26.0, -24.0, -22.0, -12.0, -6.0206, 0.0 })
    {
        const double in = std::pow (10.0, db / 20.0);
        auto bus = preparedBus();
        std::vector<float> L ((size_t) (10 * kSr), (float) in), R = L;
        render (bus, L, &R, k);
        // The slow make-up average settles to within about 0.01 dB in float.
        EXPECT_NEAR (toDb (L.back() / glueStatic (in)), 0.0, 0.02) << db << " dBFS";
        // Identical channels must give identical output.
        EXPECT_EQ (L.back(), R.back());
    }
    // -6 dBFS: 13.5 dB of reduction, 4.65 dB back, then bent by the clipper to about 0.817.
    EXPECT_NEAR (glueStatic (0.5), 0.817, 0.001);
}

TEST (MasterBus, LimBendsPeaksAboveSixTenths)
{
    gk::BusKnobs k;
    k.lim = 1.0f;
    auto bus = preparedBus();
    // Amplitude 0.5, so its peaks sit 6 dB below full scale.
    const auto in = sine (5 * 48000, 1000.0, kSr, 0.5); // -6 dBFS
    auto L = in, R = in;
    render (bus, L, &R, k);

    // The gain in the last second, from samples the clipper leaves alone.
    const size_t from = L.size() - 48000;
    double gain = 0.0;
    int count = 0;
    // Samples with |in| > 0.1 avoid dividing near zero crossings. Outputs below 0.5 sit under the
    // clipper's 0.6 knee. The average is therefore the compressor's gain alone.
    for (size_t i = from; i < L.size(); ++i)
        if (std::abs (in[i]) > 0.1f && std::abs (L[i]) < 0.5f)
        {
            gain += L[i] / in[i];
            ++count;
        }
    gain /= count;
    EXPECT_GT (gain, 1.2); // compressed, then made up
    float peak = 0.0f;
    // Every sample of the last second must equal that one steady gain followed by the glueStatic
    // clipper within 0.01, so the gain does not move within a cycle.
    for (size_t i = from; i < L.size(); ++i)
    {
        peak = std::max (peak, std::abs (L[i]));
        const double y = in[i] * gain;
        const double bent =
            std::abs (y) > 0.6 ? std::copysign (0.6 + 0.35 * std::tanh ((std::abs (y) - 0.6) / 0.35), y) : y;
        ASSERT_NEAR (L[i], bent, 0.01) << i;
    }
    // The peaks must have been bent above 0.6 yet stay under the clipper's 0.95 ceiling.
    EXPECT_GT (peak, 0.6f);
    EXPECT_LT (peak, 0.95f);
    EXPECT_GT (bus.gainReduction(), 5.0f);
}

TEST (MasterBus, GainReductionMeterHoldsAndFalls)
{
    gk::BusKnobs k;
    k.lim = 1.0f;
    auto bus = preparedBus();
    std::vector<float> L ((size_t) (10 * kSr), 0.5f), R = L;
    render (bus, L, &R, k);
    // The meter shows the reduction without the make-up. At 0.5 the level is -6.02 dB, 17.98 dB
    // over, and 3/4 of that is about 13.49 dB.
    const double expected = 0.75 * (20.0 * std::log10 (0.5 + 1e-6) + 24.0);
    EXPECT_NEAR (bus.gainReduction(), expected, 0.01);
    // Turned off, the compressor lets go within ~150 ms; from then on the meter falls by a fifth per block.
    k.lim = 0.0f;
    std::vector<float> quiet (256, 0.0f), quietR = quiet;
    // Sixty silent blocks are 15360 samples (320 ms), well past the release.
    for (int b = 0; b < 60; ++b)
        bus.process (quiet.data(), quietR.data(), 256, k);
    const float before = bus.gainReduction();
    EXPECT_GT (before, 0.0f);
    bus.process (quiet.data(), quietR.data(), 256, k);
    EXPECT_FLOAT_EQ (bus.gainReduction(), before * 0.8f);
    // Two hundred more blocks leave about 13.49 x 0.8^200, far below 0.01.
    for (int b = 0; b < 200; ++b)
        bus.process (quiet.data(), quietR.data(), 256, k);
    EXPECT_LT (bus.gainReduction(), 0.01f);
}

TEST (MasterBus, BandAddsTheLowsAndCutsTheTop)
{
    gk::BusKnobs k;
    k.band = 1.0f; // drive 5, top cut 8 kHz, 35 % of the sub-90 Hz content added
    // One-pole coefficients from the exponential mapping, for corners at 90 Hz and at 8 kHz.
    const double c90 = 1.0 - std::exp (-kTwoPi * 90.0 / kSr);
    const double cT = 1.0 - std::exp (-kTwoPi * 8000.0 / kSr);
    // Small-signal gain of the biased tanh stage, normalised by drive^0.7.
    const double t0 = std::tanh (0.08);
    // tanh' = 1 - tanh^2. At bias 0.08 with drive 5 this gives 5 x 0.9936 / 5^0.7, about 1.61 or
    // +4.1 dB.
    const double small = 5.0 * (1.0 - t0 * t0) / std::pow (5.0, 0.7);
    // The input plus 35 % of its sub-90 Hz part, through the 8 kHz one-pole, times that
    // small-signal gain.
    auto expected = [&] (double f) { return small * std::abs ((1.0 + 0.35 * onePole (c90, f)) * onePole (cT, f)); };

    for (const double f : { 40.0, 90.0, 1000.0, 8000.0, 16000.0 })
    {
        auto bus = preparedBus();
        // An amplitude of 0.001 keeps the tanh stage in its small-signal range.
        auto L = sine (48000, f, kSr, 0.001), R = L;
        render (bus, L, &R, k);
        // Measured over the second half-second, after the low-passes have settled.
        const double got = sineAmplitude (L.data() + 24000, 24000, f, kSr) / 0.001;
        EXPECT_NEAR (toDb (got), toDb (expected (f)), 0.05) << f << " Hz";
    }
    // The lows gain about 2.5 dB on the mids.
    EXPECT_NEAR (toDb (expected (40.0) / expected (1000.0)), 2.5, 0.3);
}

TEST (MasterBus, GtejpAddsAnEvenHarmonic)
{
    gk::BusKnobs k;
    k.gtejp = 1.0f;
    auto bus = preparedBus();
    // The small amplitude keeps the second-order Taylor expansion below accurate.
    const double a = 0.02, f = 1000.0;
    auto L = sine (48000, f, kSr, a), R = L;
    render (bus, L, &R, k);
    // tanh(b + u) ~ tanh b + sech^2 b (u - tanh b u^2): the square gives the second harmonic.
    const double bias = 0.18, drive = 8.0, norm = 1.0 / std::pow (drive, 0.62);
    const double sech2 = 1.0 - std::tanh (bias) * std::tanh (bias);
    // With u = drive a sin wt, u^2 = (drive a)^2 (1 - cos 2wt) / 2. The second harmonic is
    // therefore sech^2 b tanh b (drive a)^2 / 2, normalised by drive^0.62.
    const double h2 = sech2 * std::tanh (bias) * drive * drive * a * a / 2.0 * norm;
    // The coefficient of the one-pole low-pass the prediction applies to the second harmonic at 2
    // kHz.
    const double cSat = 1.0 - std::exp (-75398.23 / kSr);
    const double got2 = sineAmplitude (L.data() + 24000, 24000, 2 * f, kSr);
    EXPECT_NEAR (toDb (got2), toDb (h2 * std::abs (onePole (cSat, 2 * f))), 0.5);
    const double got1 = sineAmplitude (L.data() + 24000, 24000, f, kSr);
    // Harmonic over fundamental is tanh b x drive x a / 2 = 0.178 x 8 x 0.02 / 2, about 0.0143 or
    // -36.9 dB.
    EXPECT_NEAR (toDb (got2 / got1), -36.9, 0.5);
}

TEST (MasterBus, FilterFadesInOverFifteenMilliseconds)
{
    // A closed low-pass removes a 10 kHz tone almost entirely, so what is left shows 1 - mix.
    gk::BusKnobs k;
    // gfilter 0 puts the corner at 20 x 1000^0 = 20 Hz, so almost none of a 10 kHz tone gets
    // through the filtered path.
    k.gfilter = 0.0f;
    auto bus = preparedBus();
    auto L = sine (9600, 10000.0, kSr, 0.5), R = L;
    render (bus, L, &R, k);
    // Amplitude over a one-millisecond window (48 samples, ten whole cycles of 10 kHz) centred on
    // the given time.
    auto left = [&L] (double ms) { return sineAmplitude (L.data() + (int) (ms * 48) - 24, 48, 10000.0, kSr) / 0.5; };
    // A mix fading in with a 15 ms time constant leaves e^-1, e^-2 and e^-4 of the tone at 15, 30
    // and 60 ms.
    EXPECT_NEAR (left (15.0), std::exp (-1.0), 0.03);
    EXPECT_NEAR (left (30.0), std::exp (-2.0), 0.02);
    EXPECT_NEAR (left (60.0), std::exp (-4.0), 0.01);

    // From the default 1.0 to 0.9: no jump at the change, the 10 kHz low-pass settles within ~100 ms.
    k.gfilter = 0.9f;
    auto bus2 = preparedBus();
    // 18 kHz lies above the new corner of 20 x 1000^0.9, about 10 kHz. The 14400 samples last 300
    // ms.
    auto M = sine (14400, 18000.0, kSr, 0.5), MR = M;
    const auto in = M;
    render (bus2, M, &MR, k);
    EXPECT_NEAR (M[0], in[0], 1e-3f);
    auto amp = [&M] (double ms) { return sineAmplitude (M.data() + (int) (ms * 48) - 24, 48, 18000.0, kSr) / 0.5; };
    // Taken at 250 ms as the settled level.
    const double settled = amp (250.0);
    EXPECT_GT (amp (1.0), 0.9);
    EXPECT_GT (amp (15.0), settled + 0.1);
    EXPECT_LT (amp (15.0), 0.6);
    EXPECT_NEAR (amp (120.0), settled, 0.02);
    // The settled filter: a 10 kHz corner with damping 2 - 1.995 x 0.1.
    const double om = std::tan (M_PI * 18000.0 / kSr) / std::tan (M_PI * 20.0 * std::pow (1000.0, 0.9) / kSr);
    const double kk = 2.0 - 1.995 * 0.1;
    EXPECT_NEAR (settled, 1.0 / std::sqrt ((1 - om * om) * (1 - om * om) + kk * kk * om * om), 0.01);
}

TEST (MasterBus, EnvelopeOpensOrClosesTheFilterOnHits)
{
    // 3 kHz bursts at 0.8: the envelope moves the corner by 0.6 of the cutoff range.
    struct Case
    {
        float gfilter, genv;
        bool passes;
    };
    // gfilter 0.2 puts the corner near 80 Hz, and 0.9 puts it near 10 kHz. Shifted by 0.6 they
    // become 0.8 (5 kHz, which passes 3 kHz) and 0.3 (about 160 Hz, which blocks it).
    for (const Case c :
         { Case{ 0.2f, 0.0f, false }, Case{ 0.2f, 1.0f, true }, Case{ 0.9f, 0.0f, true }, Case{ 0.9f, -1.0f, false } })
    {
        gk::BusKnobs k;
        k.gfilter = c.gfilter;
        k.genv = c.genv;
        // Resonance off, so no peak at the corner blurs the pass and block thresholds.
        k.greso = 0.0f;
        auto bus = preparedBus();
        auto L = sine (24000, 3000.0, kSr, 0.8), R = L;
        render (bus, L, &R, k);
        // Only the second half counts, after the envelope has risen.
        const double gain = sineAmplitude (L.data() + 12000, 12000, 3000.0, kSr) / 0.8;
        if (c.passes)
            EXPECT_GT (gain, 0.6) << c.gfilter << " " << c.genv;
        else
            EXPECT_LT (gain, 0.05) << c.gfilter << " " << c.genv;
    }
}

TEST (MasterBus, EnvelopeMeterFollowsThePeak)
{
    auto bus = preparedBus();
    gk::BusKnobs k;
    k.gfilter = 0.5f; // the envelope runs whether or not anything uses it
    // Expects 0.5, the left channel's magnitude, not the right's 0.25 or a mix of the two.
    std::vector<float> L (4800, 0.5f), R (4800, -0.25f);
    render (bus, L, &R, k);
    EXPECT_NEAR (bus.envelope(), 0.5f, 1e-4f);
    std::vector<float> quiet ((size_t) (0.14 * kSr), 0.0f), quietR = quiet;
    render (bus, quiet, &quietR, k);
    // 140 ms of silence must bring it to 0.5 / e, a release time constant of 140 ms.
    EXPECT_NEAR (bus.envelope(), 0.5 * std::exp (-1.0), 2e-3);
}

TEST (MasterBus, OutputDoesNotDependOnTheHostsBlockSize)
{
    // Every stage on, the envelope moving the filter's corner on every hit.
    const gk::BusKnobs k{ 0.3f, 0.8f, 0.35f, 1.0f, 0.5f, 1.0f, 1.0f };
    const int n = 48000;
    auto inL = noise (n, 61, 0.6f), inR = noise (n, 62, 0.6f);
    // Hits every 6000 samples, each a 300-sample ramp, up on the left and down on the right, so
    // the envelope keeps moving the corner.
    for (int i = 0; i < n; i += 6000) // hits
        for (int j = 0; j < 300 && i + j < n; ++j)
        {
            inL[(size_t) (i + j)] += 0.9f * (1.0f - j / 300.0f);
            inR[(size_t) (i + j)] -= 0.8f * (1.0f - j / 300.0f);
        }
    // Cycles through the list of block sizes. The right channel is appended after the left so one
    // comparison covers both, and i % n gives back the sample index.
    auto renderWith = [&] (const std::vector<int>& sizes)
    {
        auto bus = preparedBus();
        auto L = inL, R = inR;
        for (int pos = 0, s = 0; pos < n; ++s)
        {
            const int len = std::min (sizes[(size_t) s % sizes.size()], n - pos);
            bus.process (L.data() + pos, R.data() + pos, len, k);
            pos += len;
        }
        L.insert (L.end(), R.begin(), R.end());
        return L;
    };
    // One-sample blocks are the reference. Every other split, including a ragged repeating list,
    // must match it bit-exactly.
    const auto reference = renderWith ({ 1 });
    for (const auto& sizes : std::vector<std::vector<int>>{ { 64 }, { 256 }, { 1000 }, { 7, 333, 1, 64, 1000, 17 } })
    {
        const auto out = renderWith (sizes);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], reference[i]) << "blocks of " << sizes[0] << ", sample " << i % (size_t) n;
    }
}

TEST (MasterBus, ProcessingNeverAllocates)
{
    gk::BusKnobs k{ 0.4f, 0.8f, 0.6f, 0.5f, 0.7f, 1.0f, 1.0f };
    auto bus = preparedBus();
    auto L = noise (256, 1, 0.8f), R = L;
    gk::test::AllocCounter counter;
    // The same buffer is processed again and again, so each block's output is the next block's
    // input, 400 blocks in all.
    for (int b = 0; b < 400; ++b)
        bus.process (L.data(), R.data(), 256, k);
    // A last mono call covers the path without a right channel.
    bus.process (L.data(), nullptr, 256, k);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

TEST (MasterBus, BadKnobsAndCallsHaveADefinedOutcome)
{
    gk::MasterBus unprepared;
    std::vector<float> L (64, 0.25f);
    // A bus that was never prepared must leave the audio as it was.
    unprepared.process (L.data(), nullptr, 64, gk::BusKnobs{});
    EXPECT_EQ (L, std::vector<float> (64, 0.25f));

    auto bus = preparedBus();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and values far outside each knob's range.
    gk::BusKnobs wild{ nan, 5.0f, -2.0f, 9.0f, nan, 3.0f, -1.0f };
    auto M = noise (4096, 9, 0.9f), MR = M;
    render (bus, M, &MR, wild);
    for (size_t i = 0; i < M.size(); ++i)
        ASSERT_TRUE (std::isfinite (M[i]) && std::isfinite (MR[i]));
    // A zero-length block and a null left pointer must simply return; reaching the end of the test
    // is the check.
    bus.process (M.data(), MR.data(), 0, wild);
    bus.process (nullptr, MR.data(), 16, wild);
}
