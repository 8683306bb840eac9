/*
 * Checks loop analysis end to end. findOnsets runs on synthetic clicks and sine steps.
 * measureSlice is compared with a slow double-precision rewrite of each feature, and classifySlice
 * runs on one-shots and hand-set features. finishLoop is expected to slice, classify, optionally
 * split into three filtered bands, rotate and normalise a loop. Audio comes from the Signals.h
 * helpers drawn onto silent buffers, and expectInvariants holds every finishLoop result to the
 * same layout rules. Expected positions are built from the 240-sample hop at 48 kHz, with onsets
 * reported half a hop (120 samples) before the frame they are found in.
 */
#include "engine/loops/LoopAnalysis.h"
#include "tests/engine/loops/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace gk::test;

namespace
{
constexpr double kSr = 48000.0;
constexpr int kHop = 240; // 5 ms at 48 kHz

// The product k·n is taken in 64 bits so long buffers cannot overflow. For n = 48000 this gives 0,
// 3000, …, 45000, the fallback layout the tests expect when too few onsets are found.
std::vector<int> evenSixteenths (int n)
{
    std::vector<int> v;
    for (int k = 0; k < 16; ++k)
        v.push_back ((int) ((int64_t) k * n / 16));
    return v;
}

// Pulls the slice starts out so a whole layout can be compared in one EXPECT_EQ.
std::vector<int> starts (const gk::LoopData& loop)
{
    std::vector<int> v;
    for (const auto& s : loop.slices)
        v.push_back (s.start);
    return v;
}

std::vector<int> groups (const gk::LoopData& loop)
{
    std::vector<int> v;
    for (const auto& s : loop.slices)
        v.push_back (s.group);
    return v;
}

// The features written out the slow, obvious way, in double precision, as a check on the fast code.
struct Features
{
    // Doubles, so the reference is computed at higher precision than the float features it is
    // compared with.
    double low, high, noise, attack, tonal, level, decay;
};

// Only the first w samples, at most 0.12 s, feed every feature except decay, which scans the whole
// length. mono averages channels 0 and 1, so the buffer needs two channels.
Features naiveFeatures (const juce::AudioBuffer<float>& b, int start, int length, double sr)
{
    const int w = std::min (length, (int) (0.12 * sr));
    auto mono = [&] (int i) { return (double) ((b.getSample (0, start + i) + b.getSample (1, start + i)) * 0.5f); };

    // These are one-pole smoothing coefficients c = exp(−2π·f/sr) for the 150 Hz and 5000 Hz
    // corners.
    const double cLo = std::exp (-kTwoPi * 150.0 / sr), cHi = std::exp (-kTwoPi * 5000.0 / sr);
    // h is the attack head: the first 25 ms, capped at the window.
    const int h = std::min (w, (int) (0.025 * sr));
    double lo = 0, hi = 0, a = 0, llo = 0, hhi = 0, a1 = 0, a2 = 0, prev = 0;
    int crossings = 0;
    for (int i = 0; i < w; ++i)
    {
        const double x = mono (i);
        // A crossing is any change of the x > 0 test, so the first positive sample already counts
        // against the initial prev of 0.
        if ((x > 0) != (prev > 0))
            ++crossings;
        prev = x;
        // (lo − x)·c + x equals c·lo + (1 − c)·x, a one-pole low-pass. x − hi is then what lies
        // above the 5 kHz corner.
        lo = (lo - x) * cLo + x;
        hi = (hi - x) * cHi + x;
        a += x * x;
        llo += lo * lo;
        hhi += (x - hi) * (x - hi);
        (i < h ? a1 : a2) += x * x;
    }
    auto c01 = [] (double v) { return std::clamp (v, 0.0, 1.0); };
    Features f{};
    // low is the energy share below 150 Hz and high is twice the share above 5 kHz. The 1e-9 keeps
    // silence at 0 instead of dividing by zero.
    f.low = c01 (llo / (a + 1e-9));
    f.high = c01 (2 * hhi / (a + 1e-9));
    // Zero crossings per second over 6000. For example, a 1 kHz sine crosses 2000 times a second,
    // giving 1/3.
    f.noise = c01 ((double) crossings / w * sr / 6000.0);
    // This is the head-to-tail mean-square ratio in dB, with 12 dB mapping to 1. The max(…, 1)
    // guards stop a window shorter than the head from dividing by zero.
    f.attack = c01 (10 * std::log10 ((a1 / std::max (h, 1) + 1e-9) / (a2 / std::max (w - h, 1) + 1e-9)) / 12);
    // Mean square in dB maps −50 dB to 0 and 0 dB to 1. For example, 0.125 is about −9.03 dB,
    // giving about 0.82.
    f.level = c01 ((10 * std::log10 (a / w + 1e-9) + 50) / 50);

    double best = 0.0;
    // Lags run from 1 ms up to the smaller of w/2 and sr/70, in steps of 2, with every other
    // sample summed. At 48 kHz that is lags 48, 50, …, 684. At 11025 Hz the first lag is the odd
    // 11.
    for (int tau = (int) (sr / 1000); tau < std::min (w / 2, (int) (sr / 70)); tau += 2)
    {
        double num = 0, ea = 0, eb = 0;
        for (int k = 0; k + tau < w; k += 2)
        {
            num += mono (k) * mono (k + tau);
            ea += mono (k) * mono (k);
            eb += mono (k + tau) * mono (k + tau);
        }
        // best starts at 0, so negative correlations never count. The 1e-12 turns silent windows
        // into 0 rather than NaN.
        best = std::max (best, num / std::sqrt (ea * eb + 1e-12));
    }
    f.tonal = c01 (best);

    // The decay window is 5 ms, at least 32 samples: 240 at 48 kHz. A slice shorter than one
    // window reports just that window's duration.
    const int d = std::max (32, (int) (0.005 * sr));
    if (length < d)
        f.decay = d / sr;
    else
    {
        // The energy of each whole window is summed, and a trailing part window is ignored.
        std::vector<double> e ((size_t) (length / d), 0.0);
        for (size_t k = 0; k < e.size(); ++k)
            for (int i = 0; i < d; ++i)
                e[k] += mono ((int) k * d + i) * mono ((int) k * d + i);
        const double peak = *std::max_element (e.begin(), e.end());
        int last = 0;
        for (int k = 0; k < (int) e.size(); ++k)
            if (e[(size_t) k] > 0.001 * peak)
                last = k;
        // Decay ends after the last window above one thousandth of the peak window. For example, a
        // 200 ms tone has its last loud window at k = 39, giving 40·240/48000 = 0.2 s. All-zero
        // energy leaves last at 0, i.e. one window.
        f.decay = (last + 1) * d / sr;
    }
    return f;
}

// Sums squares over every channel and sample in double, for comparing band energies.
double energy (const juce::AudioBuffer<float>& b)
{
    double e = 0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            e += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return e;
}

// Everything finishLoop promises about its result, whatever the audio.
void expectInvariants (const gk::LoopData& loop, const char* what)
{
    // Labels each failure with the case name. Checks use EXPECT so that every broken rule is
    // reported.
    SCOPED_TRACE (what);
    const int n = loop.numSamples();
    // ASSERT stops here because the overview check below reads channels 0 and 1.
    ASSERT_EQ (loop.audio.getNumChannels(), 2);
    for (const auto& b : loop.bands)
    {
        // Bands are full-length stereo only when split, and empty otherwise.
        EXPECT_EQ (b.getNumSamples(), loop.split ? n : 0);
        EXPECT_EQ (b.getNumChannels(), loop.split ? 2 : 0);
    }

    // Slices must be ordered by band, then by strictly rising start within a band. Starting
    // previousBand at 1 for split loops rejects any band-0 slice there.
    int previousBand = loop.split ? 1 : 0;
    int previousStart = -1;
    for (const auto& s : loop.slices)
    {
        EXPECT_GE (s.length, 64);
        EXPECT_GE (s.start, 0);
        EXPECT_LE (s.start + s.length, n);
        if (loop.split)
        {
            EXPECT_TRUE (s.band >= 1 && s.band <= 3);
        }
        else
        {
            EXPECT_EQ (s.band, 0);
        }
        EXPECT_GE (s.band, previousBand);
        if (s.band == previousBand)
        {
            EXPECT_GT (s.start, previousStart);
        }
        previousBand = s.band;
        previousStart = s.start;
        EXPECT_TRUE (s.group >= 0 && s.group < gk::kNumGroups);
        for (float f : { s.low, s.high, s.noise, s.attack, s.tonal, s.level })
        {
            EXPECT_TRUE (f >= 0.0f && f <= 1.0f) << f;
        }
        EXPECT_TRUE (std::isfinite (s.decay) && s.decay >= 0.0f);
        // A band-0 slice reads the full mix, and band b reads bands[b − 1].
        EXPECT_EQ (&loop.sourceFor (s), s.band == 0 ? &loop.audio : &loop.bands[(size_t) s.band - 1]);
    }

    // byGroup must equal a rebuild from the slices, with indices ascending within each group.
    std::array<std::vector<int>, gk::kNumGroups> expected;
    for (size_t i = 0; i < loop.slices.size(); ++i)
        expected[(size_t) loop.slices[i].group].push_back ((int) i);
    EXPECT_EQ (loop.byGroup, expected);

    // Column i is the largest absolute sample over both channels in [i·n/800, (i+1)·n/800).
    // Columns 0, 37, …, 777 are checked.
    ASSERT_EQ (loop.overview.size(), 800u);
    for (int i = 0; i < 800; i += 37)
    {
        // 64-bit products keep i·n from overflowing on long loops.
        const int from = (int) ((int64_t) i * n / 800), to = (int) ((int64_t) (i + 1) * n / 800);
        float peak = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = from; k < to; ++k)
                peak = std::max (peak, std::abs (loop.audio.getSample (ch, k)));
        EXPECT_EQ (loop.overview[(size_t) i], peak) << "column " << i;
    }
}

// Places the helper's click at each listed position on a silent buffer of the given length.
juce::AudioBuffer<float> clicks (int samples, std::initializer_list<int> at)
{
    auto b = silence (samples);
    for (int p : at)
        click (b, p);
    return b;
}
} // namespace

// ---- onsets ----------------------------------------------------------------------------------

TEST (FindOnsets, ClicksComeBackHalfAHopBeforeTheirFrame)
{
    struct Case
    {
        const char* what;
        double sr;
        int samples;
        std::vector<int> clicks;
        std::vector<int> expected;
        // Clicks not listed here get amplitude 0.8.
        std::vector<std::pair<int, double>> amplitudes{}; // clicks that are not 0.8
    };
    // Case 2: the click at 2 hops is too close to the start, and the one at 11 hops is only 9
    // hops, 45 ms, after it, so both go. 110 is 50 ms after 100 and stays, while 209 is 45 ms
    // after 200 and goes. The −55 dB click at 300 is under the floor, and the −45 dB click at 400
    // is over it. Case 3: 13 and 24 sit three and four hops after kept onsets, far enough for the
    // 3-frame gap yet dropped.
    const Case cases[] = {
        { "48 kHz: frame starts, a frame's last sample; too close to the start or the previous onset",
          kSr,
          96000,
          { 800, 24000, 36001, 36001 + 5 * kHop, 60000, 84239 },
          // 800 is frame 3: its position 600 is within four hops of 0. 36001 + 5 hops is inside the
          // 50 ms gap. 84239 is the last sample of frame 350.
          { 0, 100 * kHop - 120, 150 * kHop - 120, 250 * kHop - 120, 350 * kHop - 120 } },
        { "48 kHz: the 50 ms gap counts from the last onset, even one too early to keep; -50 dB is the floor",
          kSr,
          120000,
          { 2 * kHop, 11 * kHop, 100 * kHop, 110 * kHop, 200 * kHop, 209 * kHop, 300 * kHop, 400 * kHop },
          { 0, 100 * kHop - 120, 110 * kHop - 120, 200 * kHop - 120, 400 * kHop - 120 },
          { { 300 * kHop, 0.0275 }, { 400 * kHop, 0.087 } } },
        { "4 kHz: hop 64 and a 3-frame gap, so the four-hop rule decides",
          4000.0,
          4000,
          { 10 * 64, 13 * 64, 20 * 64, 24 * 64, 29 * 64 },
          { 0, 10 * 64 - 32, 20 * 64 - 32, 29 * 64 - 32 } },
    };
    for (const auto& c : cases)
    {
        auto b = silence (c.samples);
        for (int p : c.clicks)
        {
            double amplitude = 0.8;
            for (auto [at, a] : c.amplitudes)
                if (at == p)
                    amplitude = a;
            click (b, p, amplitude); // 0.0275 is about -55 dB over a frame, 0.087 about -45 dB
        }
        // Sensitivity is 0.6, and the cap of 256 is far above the number of clicks. Position 0
        // leads every expected list.
        EXPECT_EQ (gk::findOnsets (b, c.sr, 0.6f, 256), c.expected) << c.what;
    }
}

TEST (FindOnsets, SensitivityMapsToTheRiseThreshold)
{
    // A 1 kHz sine fits exactly five periods into a 5 ms frame, so every frame of a steady stretch
    // has the same energy and a step up in amplitude rises by exactly the chosen number of dB.
    auto withSteps = [] (double riseDb)
    {
        // The buffer is 2 s long, which is 400 frames.
        auto b = silence ((int) kSr * 2);
        const double base = 0.05, loud = base * std::pow (10.0, riseDb / 20.0);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const int frame = i / kHop;
            // Frames 40–43, 80–83, 120–123, 160–163 and 200–203 are loud, giving five rises at
            // frames 40, 80, …, 200.
            const bool up = frame >= 40 && frame < 204 && frame % 40 < 4;
            addSample (b, i, (up ? loud : base) * std::sin (kTwoPi * 1000.0 * i / kSr));
        }
        return b;
    };
    const std::vector<int> stepPositions{
        0, 40 * kHop - 120, 80 * kHop - 120, 120 * kHop - 120, 160 * kHop - 120, 200 * kHop - 120
    };

    struct Case
    {
        float sens;
        double riseDb;
        bool found;
    };
    // The cases bracket a threshold consistent with 12 − 10·sensitivity dB: 12 at 0, 9.5 at 0.25,
    // 6 at 0.6 and 2 at 1. A miss leaves only the start, and the sixteen even slices are expected
    // then.
    const Case cases[] = {
        { 0.0f, 11.5, false }, { 0.0f, 12.5, true }, { 1.0f, 1.5, false },  { 1.0f, 2.5, true },
        { 0.6f, 5.5, false },  { 0.6f, 6.5, true },  { 0.25f, 9.0, false }, { 0.25f, 10.0, true },
        { -3.0f, 12.5, true }, { 7.0f, 1.5, false }, // out of range: clamped to 0 and 1
    };
    for (const auto& c : cases)
    {
        const auto b = withSteps (c.riseDb);
        EXPECT_EQ (gk::findOnsets (b, kSr, c.sens, 256), c.found ? stepPositions : evenSixteenths (b.getNumSamples()))
            << "sens " << c.sens << ", rise " << c.riseDb << " dB";
    }
    // A sensitivity that is not a number counts as the default 0.6.
    EXPECT_EQ (gk::findOnsets (withSteps (6.5), kSr, std::numeric_limits<float>::quiet_NaN(), 256), stepPositions);
}

TEST (FindOnsets, TooManyOnsetsKeepTheStrongest)
{
    // Forty clicks 15 frames apart, loud and soft in turn.
    auto b = silence ((int) (kSr * 3.5));
    // Clicks sit 15 hops apart from hop 10, alternating 0.8 and 0.1. loud and soft record the
    // expected positions, half a hop before each click.
    std::vector<int> loud, soft;
    for (int k = 0; k < 40; ++k)
    {
        const int at = (10 + 15 * k) * kHop;
        click (b, at, k % 2 == 0 ? 0.8 : 0.1);
        (k % 2 == 0 ? loud : soft).push_back (at - 120);
    }

    // A cap of 21 keeps position 0 plus the twenty loud clicks, so the start counts against the
    // cap.
    std::vector<int> loudOnly{ 0 };
    loudOnly.insert (loudOnly.end(), loud.begin(), loud.end());
    EXPECT_EQ (gk::findOnsets (b, kSr, 0.6f, 21), loudOnly);

    // Forty found, forty allowed: the weakest goes (equal rises: the latest of them).
    const auto all = gk::findOnsets (b, kSr, 0.6f, 40);
    ASSERT_EQ (all.size(), 40u);
    EXPECT_EQ (all.back(), loud.back());
    EXPECT_EQ (std::count (all.begin(), all.end(), soft.back()), 0);

    EXPECT_EQ (gk::findOnsets (b, kSr, 0.6f, 41).size(), 41u);
    // Even caps of 1 and 0 keep position 0.
    EXPECT_EQ (gk::findOnsets (b, kSr, 0.6f, 1), std::vector<int> ({ 0 }));
    EXPECT_EQ (gk::findOnsets (b, kSr, 0.6f, 0), std::vector<int> ({ 0 }));
}

// ---- slicing ---------------------------------------------------------------------------------

TEST (FinishLoop, SliceLayoutEdgeCases)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        bool split;
        std::vector<int> starts;
        std::vector<int> groups; // empty: not checked
    };
    // A silent unsplit loop falls back to sixteen slices, and each is expected to be a HAT.
    const std::vector<int> sixteenHats (16, gk::kGroupHat);
    auto threeClicks = clicks (48000, { 12000, 30000 });
    auto hits = clicks (48000, { 12000, 24000, 36000 });
    // 900 samples is under four hops. Two clicks give too few onsets and fall back to sixteen even
    // slices, while three clicks slice at their onsets. 1000 samples split sixteen ways gives 62
    // or 63 samples per slice, below the 64 minimum.
    const Case cases[] = {
        { "three hops or fewer: one slice", clicks (900, { 400 }), false, { 0 }, {} },
        { "two onsets: sixteen even slices", std::move (threeClicks), false, evenSixteenths (48000), {} },
        { "three onsets: sliced at them", std::move (hits), false, { 0, 12000 - 120, 24000 - 120, 36000 - 120 }, {} },
        { "silent, unsplit: sixteen silent hats", silence (48000), false, evenSixteenths (48000), sixteenHats },
        { "silent, split: nothing survives the quiet rule", silence (48000), true, {}, {} },
        { "sixteen slices shorter than 64 samples are dropped", silence (1000), false, {}, {} },
    };
    for (const auto& c : cases)
    {
        // The arguments are sensitivity 0.6, the split flag from the case, and no alignment.
        const auto loop = gk::finishLoop (loopOf (c.audio), 0.6f, c.split, false);
        ASSERT_NE (loop, nullptr) << c.what;
        EXPECT_EQ (starts (*loop), c.starts) << c.what;
        if (!c.groups.empty())
        {
            EXPECT_EQ (groups (*loop), c.groups) << c.what;
        }
        EXPECT_EQ (loop->split, c.split);
        expectInvariants (*loop, c.what);
        if (!loop->slices.empty())
        {
            // The last slice must reach exactly to the end of the loop.
            EXPECT_EQ (loop->slices.back().start + loop->slices.back().length, loop->numSamples()) << c.what;
        }
    }

    // A silent slice: every feature 0 except one decay window, and the HAT bonus wins.
    const auto silent = gk::finishLoop (loopOf (silence (48000)), 0.6f, false, false);
    // Slice 3 of the sixteen runs from 9000 to 12000. All its windows are zero, so decay is one
    // 240-sample window: 0.005 s.
    const auto& s = silent->slices[3];
    EXPECT_EQ (s.length, 3000);
    EXPECT_EQ (s.low + s.high + s.noise + s.attack + s.tonal + s.level, 0.0f);
    EXPECT_FLOAT_EQ (s.decay, 0.005f);
}

TEST (FinishLoop, EveryBandRespectsItsSliceCap)
{
    // 300 hits 75 ms apart, each loud in all three bands.
    juce::Random r (3);
    // 300 hits 3600 samples (15 hops) apart over 23 s give more onsets than any cap.
    auto b = silence ((int) (kSr * 23));
    for (int k = 0; k < 300; ++k)
    {
        const int at = (int) (k * 0.075 * kSr);
        kick (b, at, kSr, 0.03);
        hat (b, at, kSr, r, 0.03);
        snare (b, at, kSr, r, 0.03);
    }
    const auto unsplit = gk::finishLoop (loopOf (b), 0.6f, false, false);
    // An unsplit loop is cut off at 256 slices.
    EXPECT_EQ (unsplit->slices.size(), 256u);
    expectInvariants (*unsplit, "unsplit");

    const auto split = gk::finishLoop (loopOf (b), 0.6f, true, false);
    int perBand[4]{};
    for (const auto& s : split->slices)
        ++perBand[s.band];
    // A split loop never uses band 0. The caps are 96 low, 128 mid and 96 top.
    EXPECT_EQ (perBand[0], 0);
    EXPECT_EQ (perBand[1], 96);
    EXPECT_EQ (perBand[2], 128);
    EXPECT_EQ (perBand[3], 96);
    expectInvariants (*split, "split");
}

TEST (FinishLoop, TooShortOrUnusableInputGivesNothing)
{
    // A null loop gives null. 255 samples is too short while 256 is accepted, and a zero-length or
    // zero-channel buffer gives null too.
    EXPECT_EQ (gk::finishLoop (nullptr, 0.6f, false, true), nullptr);
    EXPECT_EQ (gk::finishLoop (loopOf (clicks (255, { 10 })), 0.6f, false, true), nullptr);
    EXPECT_EQ (gk::finishLoop (loopOf (silence (0)), 0.6f, true, true), nullptr);
    EXPECT_EQ (gk::finishLoop (loopOf (silence (1000, 0)), 0.6f, false, true), nullptr);
    // A sample rate that is zero, negative, NaN or infinite also gives null.
    for (double sr :
         { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_EQ (gk::finishLoop (loopOf (clicks (4800, { 10 }), sr), 0.6f, true, true), nullptr) << sr;

    const auto shortest = gk::finishLoop (loopOf (clicks (256, { 10 })), 0.6f, false, true);
    ASSERT_NE (shortest, nullptr);
    EXPECT_EQ (shortest->slices.size(), 1u);
    EXPECT_EQ (shortest->slices[0].length, 256);
}

TEST (FinishLoop, MonoAudioIsMadeStereoAndStaleResultsAreReplaced)
{
    // The mono buffer is copied into both channels of stereo, so the two runs should see the same
    // signal.
    auto mono = silence (48000, 1);
    juce::Random r (1);
    for (int k = 0; k < 8; ++k)
        hat (mono, k * 6000, kSr, r);
    auto stereo = silence (48000);
    stereo.copyFrom (0, 0, mono, 0, 0, 48000);
    stereo.copyFrom (1, 0, mono, 0, 0, 48000);

    auto stale = loopOf (mono);
    // The stale slices, byGroup entries and band buffer must all be replaced. expectInvariants
    // would fail on any leftover.
    stale->slices.resize (5);
    stale->byGroup[3] = { 0, 1, 2, 3, 4 };
    stale->bands[0].setSize (2, 10);
    const auto fromMono = gk::finishLoop (stale, 0.6f, false, false);
    const auto fromStereo = gk::finishLoop (loopOf (stereo), 0.6f, false, false);
    expectInvariants (*fromMono, "mono");
    EXPECT_EQ (starts (*fromMono), starts (*fromStereo));
    EXPECT_EQ (groups (*fromMono), groups (*fromStereo));
    EXPECT_EQ (fromMono->slices.size(), 8u);
}

// ---- classification --------------------------------------------------------------------------

TEST (Classification, OneShotsLandInTheGroupAProducerWouldName)
{
    juce::Random r (5);
    struct Case
    {
        const char* what;
        double seconds;
        std::function<void (juce::AudioBuffer<float>&)> draw;
        int group;
    };
    const Case cases[] = {
        { "pitched-down sine thump", 0.35, [&] (auto& b) { kick (b, 0, kSr); }, gk::kGroupKick },
        { "short bright noise burst", 0.05, [&] (auto& b) { hat (b, 0, kSr, r); }, gk::kGroupHat },
        { "noise over a 190 Hz body", 0.25, [&] (auto& b) { snare (b, 0, kSr, r); }, gk::kGroupVirvel },
        { "sustained 440 Hz sine", 0.6, [&] (auto& b) { tone (b, 0, kSr); }, gk::kGroupTon },
        { "long dark noise wash", 1.5, [&] (auto& b) { wash (b, 0, kSr, r); }, gk::kGroupTextur },
    };
    for (const auto& c : cases)
    {
        auto b = silence ((int) (c.seconds * kSr));
        c.draw (b);
        // Each one-shot is measured whole, as band 0, before classification.
        const auto s = gk::measureSlice (b, 0, b.getNumSamples(), 0, kSr);
        EXPECT_EQ (gk::classifySlice (s, kSr), c.group) << c.what;
    }
}

TEST (Classification, ALoopOfDrumsIsSlicedIntoItsHits)
{
    // Kick, hat, snare, hat on every quarter second, four times over.
    juce::Random r (3);
    // Hits fall every 12000 samples (50 hops), so the expected start is 120 samples earlier,
    // clamped to 0 for the first.
    auto b = silence ((int) (4 * kSr));
    std::vector<int> expectedStarts, expectedGroups;
    for (int k = 0; k < 16; ++k)
    {
        const int at = (int) (k * 0.25 * kSr);
        if (k % 4 == 0)
            kick (b, at, kSr, 0.24);
        else if (k % 4 == 2)
            snare (b, at, kSr, r, 0.24);
        else
            hat (b, at, kSr, r);
        expectedStarts.push_back (std::max (0, at - kHop / 2));
        expectedGroups.push_back (k % 4 == 0 ? gk::kGroupKick : k % 4 == 2 ? gk::kGroupVirvel : gk::kGroupHat);
    }
    const auto loop = gk::finishLoop (loopOf (b), 0.6f, false, false);
    EXPECT_EQ (starts (*loop), expectedStarts);
    EXPECT_EQ (groups (*loop), expectedGroups);
    expectInvariants (*loop, "drums");

    // Split: the low band holds kicks (and the snare's body), the top band only hats.
    const auto split = gk::finishLoop (loopOf (b), 0.6f, true, false);
    expectInvariants (*split, "drums split");
    // Only a count of at least four low-band kicks is required, since the snare's low body may
    // also land in band 1.
    int lowKicks = 0;
    for (const auto& s : split->slices)
    {
        if (s.band == 1 && s.group == gk::kGroupKick)
            ++lowKicks;
        if (s.band == 3)
        {
            EXPECT_EQ (s.group, gk::kGroupHat);
        }
    }
    EXPECT_GE (lowKicks, 4);
}

TEST (Classification, BandRules)
{
    // Only the fields named here are set. level and the rest keep their defaults.
    auto slice = [] (int band, float attack, float tonal, float decay, float low, float high, float noise)
    {
        gk::Slice s;
        s.band = band;
        s.length = 96000;
        s.attack = attack;
        s.tonal = tonal;
        s.decay = decay;
        s.low = low;
        s.high = high;
        s.noise = noise;
        return s;
    };
    struct Case
    {
        const char* what;
        gk::Slice s;
        int group;
    };
    // The boundaries tested: low-band attack 0.36 is sharp and 0.35 is not, and tonal 0.41 gives
    // TON while 0.4 gives TEXTUR. Top-band decay 0.4 s is short and 0.41 s long. Decay 0.1 s gets
    // the HAT bonus and 0.13 s does not.
    const Case cases[] = {
        { "low band, sharp", slice (1, 0.36f, 0.9f, 1.0f, 0, 0, 0), gk::kGroupKick },
        { "low band, attack at the edge is not sharp", slice (1, 0.35f, 0.41f, 0.1f, 1, 0, 0), gk::kGroupTon },
        { "low band, soft and tonal", slice (1, 0.1f, 0.41f, 0.1f, 1, 0, 0), gk::kGroupTon },
        { "low band, soft and noisy", slice (1, 0.1f, 0.4f, 0.1f, 1, 0, 1), gk::kGroupTextur },
        { "top band, long", slice (3, 1, 0, 0.41f, 0, 1, 1), gk::kGroupTextur },
        { "top band, 0.4 s is still short", slice (3, 1, 0, 0.4f, 0, 1, 1), gk::kGroupHat },
        { "top band, short even when dark", slice (3, 1, 0, 0.05f, 1, 0, 0), gk::kGroupHat },
        { "full range kick", slice (0, 0.8f, 0.2f, 0.1f, 0.9f, 0, 0.05f), gk::kGroupKick },
        { "mid band kick becomes PERC", slice (2, 0.8f, 0.2f, 0.1f, 0.9f, 0, 0.05f), gk::kGroupPerc },
        { "full range hat", slice (0, 1, 0.1f, 0.03f, 0, 0.9f, 1), gk::kGroupHat },
        { "mid band hat stays HAT", slice (2, 1, 0.1f, 0.03f, 0, 0.9f, 1), gk::kGroupHat },
        { "long, soft and flat: TEXTUR", slice (0, 0, 0.1f, 1.0f, 0.3f, 0.2f, 0.3f), gk::kGroupTextur },
        { "silent", slice (0, 0, 0, 0.005f, 0, 0, 0), gk::kGroupHat },
        { "short enough for the HAT bonus", slice (0, 0.5f, 0, 0.1f, 0, 0.26f, 0.3f), gk::kGroupHat },
        { "the same, too long for it", slice (0, 0.5f, 0, 0.13f, 0, 0.26f, 0.3f), gk::kGroupVirvel },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (gk::classifySlice (c.s, kSr), c.group) << c.what;
    }
}

// ---- features --------------------------------------------------------------------------------

TEST (Features, MatchTheirDefinitions)
{
    struct Case
    {
        const char* what;
        double sr;
        int length;
        std::function<void (juce::AudioBuffer<float>&, double)> draw;
    };
    juce::Random r (11);
    // The cases cover four sample rates: 44.1 kHz, odd lags at 11025 Hz, windows longer than the
    // slice, and a slice shorter than one 240-sample decay window.
    const Case cases[] = {
        { "kick at 48 kHz", 48000, 16000, [] (auto& b, double sr) { kick (b, 0, sr); } },
        { "snare at 44.1 kHz", 44100, 9000, [&] (auto& b, double sr) { snare (b, 100, sr, r); } },
        { "tone at 11025 Hz (odd first lag)", 11025, 4000, [] (auto& b, double sr) { tone (b, 0, sr, 220.0); } },
        { "hat, shorter than the window", 48000, 1800, [&] (auto& b, double sr) { hat (b, 0, sr, r); } },
        { "wash at 96 kHz", 96000, 30000, [&] (auto& b, double sr) { wash (b, 0, sr, r, 0.5); } },
        { "shorter than one decay window", 48000, 200, [] (auto& b, double sr) { tone (b, 0, sr, 3000.0); } },
    };
    for (const auto& c : cases)
    {
        // The 500 spare samples let the slice start at 300, inside the drawn sound, so start
        // offsets are exercised.
        auto b = silence (c.length + 500);
        c.draw (b, c.sr);
        const int start = 300;
        const auto s = gk::measureSlice (b, start, c.length, 2, c.sr);
        const auto f = naiveFeatures (b, start, c.length, c.sr);
        SCOPED_TRACE (c.what);
        EXPECT_EQ (s.start, start);
        EXPECT_EQ (s.length, c.length);
        EXPECT_EQ (s.band, 2);
        EXPECT_NEAR (s.low, f.low, 1e-4);
        EXPECT_NEAR (s.high, f.high, 1e-4);
        // Noise and decay come from counts and window indices, so they get the tight 1e-6
        // tolerance. The others allow float-versus-double rounding.
        EXPECT_NEAR (s.noise, f.noise, 1e-6);
        EXPECT_NEAR (s.attack, f.attack, 1e-4);
        EXPECT_NEAR (s.tonal, f.tonal, 1e-4);
        EXPECT_NEAR (s.level, f.level, 1e-4);
        EXPECT_NEAR (s.decay, f.decay, 1e-6);
    }
}

TEST (Features, KnownValuesOfSimpleSignals)
{
    // A steady 1 kHz sine at amplitude 0.5: 2000 crossings a second, mean square 0.125, no attack,
    // perfectly periodic. 200 ms of it followed by silence decays after forty 5 ms windows.
    auto b = silence (24000);
    // Here 0.125 is the mean square of a sine of amplitude 0.5, i.e. 0.5²/2.
    tone (b, 0, kSr, 1000.0, 0.2, 0.5);
    const auto s = gk::measureSlice (b, 0, 24000, 0, kSr);
    EXPECT_NEAR (s.noise, 2000.0 / 6000.0, 0.01);
    EXPECT_NEAR (s.level, (10 * std::log10 (0.125) + 50) / 50, 0.005);
    EXPECT_NEAR (s.tonal, 1.0, 0.01);
    EXPECT_EQ (s.attack, 0.0f);
    EXPECT_NEAR (s.decay, 0.2, 1e-6);
    EXPECT_LT (s.low, 0.05);
    EXPECT_LT (s.high, 0.12);

    // 50 Hz: almost all of it below the 150 Hz corner.
    auto deep = silence (9600);
    tone (deep, 0, kSr, 50.0, 0.2, 0.5);
    EXPECT_NEAR (gk::measureSlice (deep, 0, 9600, 0, kSr).low, 0.9, 0.05);

    // Pulse trains: a period of 684 samples is the longest lag looked at, 686 is past it.
    for (auto [period, tonal] : { std::pair{ 684, 1.0f }, std::pair{ 686, 0.0f }, std::pair{ 48, 1.0f } })
    {
        // 5760 samples is exactly the 0.12 s window. The periods 48 and 684 are the first and last
        // lags searched.
        auto pulses = silence (5760);
        for (int i = 0; i < 5760; i += period)
            click (pulses, i, 0.5);
        EXPECT_FLOAT_EQ (gk::measureSlice (pulses, 0, 5760, 0, kSr).tonal, tonal) << period;
    }

    // A tiny window says nothing.
    const auto tiny = gk::measureSlice (b, 0, 100, 0, 200.0);
    EXPECT_EQ (tiny.level + tiny.tonal + tiny.noise + tiny.decay, 0.0f);

    // Out-of-range requests are clipped to the buffer.
    const auto clipped = gk::measureSlice (b, 23000, 5000, 0, kSr);
    EXPECT_EQ (clipped.start, 23000);
    EXPECT_EQ (clipped.length, 1000);
}

// ---- alignment -------------------------------------------------------------------------------

TEST (FinishLoop, AlignRotatesOnlyToAStrongLowRiseBetween30msAndHalfTheLoop)
{
    // Cosine-phase 60 Hz thumps: the low-passed envelope rises fastest on their first sample (when
    // nothing before them still rings).
    auto thump = [] (juce::AudioBuffer<float>& b, int at, double amplitude)
    {
        // Only channel 0 gets the full thump. Channel 1 gets half, so a swapped channel would
        // show.
        for (int i = 0; at + i < b.getNumSamples() && i < 4800; ++i)
        {
            const double t = i / kSr;
            const double v = amplitude * std::cos (kTwoPi * 60.0 * t) * std::exp (-t / 0.05);
            b.addSample (0, at + i, (float) v);
            b.addSample (1, at + i, (float) (0.5 * v));
        }
    };
    // The rotation that turns `original` into `aligned`, among 0 and the range given; -1 if none.
    auto rotationOf = [] (const gk::LoopData& aligned, const gk::LoopData& original, int from, int to)
    {
        // Aligned sample i must equal original sample (i + r) mod n on both channels, i.e. the
        // loop rotated left by r so the hit lands at 0. Rotation 0 is tried first, then from to
        // to.
        const int n = original.numSamples();
        auto matches = [&] (int r)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (aligned.audio.getSample (ch, i) != original.audio.getSample (ch, (i + r) % n))
                        return false;
            return true;
        };
        if (matches (0))
            return 0;
        for (int r = from; r <= to; ++r)
            if (matches (r))
                return r;
        return -1;
    };
    struct Case
    {
        const char* what;
        int samples;
        std::vector<std::pair<int, double>> thumps;
        int rotation;  // 0: none
        int tolerance; // the rotation may land this many samples after the hit
    };
    // A rotation is expected only for a hit from 30 ms (1440 samples) inclusive up to half the
    // loop exclusive. The strongest low rise wins over an earlier weak one.
    const Case cases[] = {
        { "hit at 10 ms: a pick-up, left alone", 48000, { { 480, 0.8 } }, 0, 0 },
        { "hit at 40 ms", 48000, { { 1920, 0.8 } }, 1920, 0 },
        { "exactly 30 ms", 48000, { { 1440, 0.8 } }, 1440, 0 },
        { "just before 30 ms", 48000, { { 1439, 0.8 } }, 0, 0 },
        // The weak hit's envelope is still decaying when the strong one comes, so the steepest
        // rise comes a few samples into the strong hit.
        { "weak hit at 35 ms, strong at 100 ms", 48000, { { 1680, 0.2 }, { 4800, 0.8 } }, 4800, 16 },
        { "strong hit at 10 ms, weak at 100 ms", 48000, { { 480, 0.8 }, { 4800, 0.2 } }, 0, 0 },
        { "short loop, hit just before half", 3000, { { 1460, 0.8 } }, 1460, 0 },
        { "short loop, hit at half", 3000, { { 1500, 0.8 } }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        auto b = silence (c.samples);
        for (auto [at, amplitude] : c.thumps)
            thump (b, at, amplitude);
        // The end marker makes every rotation distinct even where the audio is silent.
        b.setSample (0, c.samples - 1, 0.001f); // marks the end so rotation is visible everywhere

        // Both runs pass through finishLoop, so they get the same processing and differ only in
        // the align flag.
        const auto original = gk::finishLoop (loopOf (b), 0.6f, false, false);
        const auto aligned = gk::finishLoop (loopOf (b), 0.6f, false, true);
        // The search covers 1400 up to 5000 samples, or up to the last sample of a shorter loop,
        // which spans every expected rotation.
        const int found = rotationOf (*aligned, *original, 1400, std::min (5000, c.samples - 1));
        if (c.rotation == 0)
        {
            EXPECT_EQ (found, 0) << c.what;
        }
        else
        {
            EXPECT_TRUE (found >= c.rotation && found <= c.rotation + c.tolerance)
                << c.what << ": rotated by " << found;
        }
    }
}

// ---- bands -----------------------------------------------------------------------------------

TEST (FinishLoop, BandsAreJucesButterworthCascades)
{
    juce::Random r (8);
    auto b = silence (24000);
    kick (b, 100, kSr);
    snare (b, 6000, kSr, r);
    hat (b, 12000, kSr, r);
    for (int i = 0; i < 24000; ++i)
        b.addSample (1, i, (float) (0.1 * std::sin (kTwoPi * 7000.0 * i / kSr))); // the channels differ
    const auto loop = gk::finishLoop (loopOf (b), 0.6f, true, false);

    juce::ScopedNoDenormals noDenormals; // as in the analysis
    using Coeffs = juce::dsp::IIR::Coefficients<float>;
    // q is 1/√2. Two such second-order stages in cascade make each band edge.
    const float q = 0.70710678f;
    for (int ch = 0; ch < 2; ++ch)
    {
        // Fresh filters per channel, so no state carries from channel 0 into channel 1.
        juce::dsp::IIR::Filter<float> lp[2], hp[2], mlp[2], mhp[2];
        for (int k = 0; k < 2; ++k)
        {
            lp[k].coefficients = Coeffs::makeLowPass (kSr, 150.0f, q);
            hp[k].coefficients = Coeffs::makeHighPass (kSr, 150.0f, q);
            mlp[k].coefficients = Coeffs::makeLowPass (kSr, 5500.0f, q);
            mhp[k].coefficients = Coeffs::makeHighPass (kSr, 5500.0f, q);
        }
        for (int i = 0; i < 24000; ++i)
        {
            const float x = loop->audio.getSample (ch, i);
            // The reference chain: low is LP150 twice; mid and high both start from HP150 twice,
            // followed by LP5500 twice or HP5500 twice. ASSERT_EQ demands the same float
            // operations in the same order.
            const float m = hp[1].processSample (hp[0].processSample (x));
            ASSERT_EQ (loop->bands[0].getSample (ch, i), lp[1].processSample (lp[0].processSample (x))) << i;
            ASSERT_EQ (loop->bands[1].getSample (ch, i), mlp[1].processSample (mlp[0].processSample (m))) << i;
            ASSERT_EQ (loop->bands[2].getSample (ch, i), mhp[1].processSample (mhp[0].processSample (m))) << i;
        }
    }
}

TEST (FinishLoop, EachBandHoldsItsPartOfTheSpectrum)
{
    struct Case
    {
        double hz;
        int band; // 0 low, 1 mid, 2 high
    };
    // Tones at 50, 1000 and 12000 Hz each lie well inside one band.
    for (const auto& c : { Case{ 50.0, 0 }, Case{ 1000.0, 1 }, Case{ 12000.0, 2 } })
    {
        auto b = silence (48000);
        tone (b, 0, kSr, c.hz, 1.0, 0.5);
        const auto loop = gk::finishLoop (loopOf (b), 0.6f, true, false);
        const double total = energy (loop->audio);
        // The tone's own band must hold over 80% of the loop's energy, and each other band under
        // 5%.
        EXPECT_GT (energy (loop->bands[(size_t) c.band]), 0.8 * total) << c.hz;
        for (int other = 0; other < 3; ++other)
            if (other != c.band)
            {
                EXPECT_LT (energy (loop->bands[(size_t) other]), 0.05 * total) << c.hz << " Hz in band " << other;
            }
    }
}

TEST (FinishLoop, LowSampleRatesSplitWithoutBlowingUp)
{
    // At 8 kHz the 5.5 kHz corner lies above Nyquist: everything above 150 Hz is mid, the top is empty.
    juce::Random r (2);
    // Here 8 kHz puts Nyquist at 4 kHz, below the 5.5 kHz corner.
    auto b = silence (16000);
    for (int k = 0; k < 8; ++k)
        snare (b, k * 2000, 8000.0, r, 0.2);
    const auto loop = gk::finishLoop (loopOf (b, 8000.0), 0.6f, true, false);
    ASSERT_NE (loop, nullptr);
    expectInvariants (*loop, "8 kHz");
    // The top band must come out exactly silent, and no slice may be placed in band 3.
    EXPECT_EQ (loop->bands[2].getMagnitude (0, 16000), 0.0f);
    EXPECT_GT (energy (loop->bands[1]), 0.3 * energy (loop->audio));
    for (const auto& band : loop->bands)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 16000; ++i)
            {
                ASSERT_TRUE (std::isfinite (band.getSample (ch, i)));
            }
    for (const auto& s : loop->slices)
    {
        EXPECT_NE (s.band, 3);
    }
}

// ---- level and overview ----------------------------------------------------------------------

TEST (FinishLoop, NormalisesToTheSamePeakAndDrawsALongOverview)
{
    // 60 s: column × length no longer fits in 32 bits.
    const int n = (int) (60 * kSr);
    // 60 s gives n = 2,880,000. At 800 columns the products reach about 2.3·10⁹, past the signed
    // 32-bit range.
    auto b = silence (n);
    b.setSample (0, n - 1, -0.25f);
    b.setSample (1, n / 2, 0.125f);
    b.setSample (1, 0, 0.0625f);
    const auto loop = gk::finishLoop (loopOf (b), 0.6f, false, false);
    ASSERT_EQ (loop->overview.size(), 800u);
    // The peak of 0.25 becomes 0.89, a gain of 3.56. The same gain takes 0.125 to 0.445 and 0.0625
    // to 0.2225. Column 400 starts at n/2, where the 0.125 sample sits.
    EXPECT_FLOAT_EQ (loop->overview[799], 0.89f);
    EXPECT_FLOAT_EQ (loop->overview[400], 0.445f);
    EXPECT_FLOAT_EQ (loop->overview[0], 0.2225f);
    EXPECT_FLOAT_EQ (loop->audio.getSample (0, n - 1), -0.89f);
    for (int i = 1; i < 799; ++i)
        if (i != 400)
        {
            ASSERT_EQ (loop->overview[(size_t) i], 0.0f) << i;
        }

    // A whisper below the threshold is left as it is.
    auto quiet = silence (4800);
    // A lone 0.0001 sample must come back unchanged, with no gain applied.
    quiet.setSample (0, 10, 0.0001f);
    EXPECT_EQ (gk::finishLoop (loopOf (quiet), 0.6f, false, false)->audio.getSample (0, 10), 0.0001f);
}

TEST (FinishLoop, NonFiniteSamplesAreTreatedAsSilence)
{
    juce::Random r (4);
    auto clean = silence (48000);
    for (int k = 0; k < 8; ++k)
    {
        kick (clean, k * 6000, kSr, 0.05);
        hat (clean, k * 6000 + 3000, kSr, r);
    }
    // dirty copies clean, then takes NaN, +∞ or −∞ at 60 spread positions where clean is zeroed.
    // Both should then analyse identically.
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int k = 0; k < 60; ++k)
    {
        const int i = 700 * k + 13, ch = k % 2;
        dirty.setSample (ch, i, bad[k % 3]);
        clean.setSample (ch, i, 0.0f);
    }

    for (bool split : { false, true })
    {
        const auto a = gk::finishLoop (loopOf (clean), 0.6f, split, true);
        const auto d = gk::finishLoop (loopOf (dirty), 0.6f, split, true);
        SCOPED_TRACE (split ? "split" : "unsplit");
        expectInvariants (*d, "dirty");
        ASSERT_EQ (d->slices.size(), a->slices.size());
        // More than eight slices are required, so the comparison covers more than a trivial
        // layout.
        EXPECT_GT (d->slices.size(), 8u);
        for (size_t i = 0; i < a->slices.size(); ++i)
        {
            const auto &x = a->slices[i], &y = d->slices[i];
            EXPECT_TRUE (x.start == y.start && x.length == y.length && x.group == y.group && x.low == y.low &&
                         x.high == y.high && x.noise == y.noise && x.attack == y.attack && x.tonal == y.tonal &&
                         x.level == y.level && x.decay == y.decay)
                << "slice " << i;
        }
        EXPECT_EQ (d->overview, a->overview);
    }

    // Nothing but NaN is a silent loop.
    auto allNaN = silence (48000);
    // Every sample on both channels is NaN. It must analyse like silence: sixteen HATs and an
    // all-zero buffer afterwards.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (allNaN.getWritePointer (ch), std::numeric_limits<float>::quiet_NaN(), 48000);
    const auto nan = gk::finishLoop (loopOf (allNaN), 0.6f, false, true);
    EXPECT_EQ (groups (*nan), std::vector<int> (16, gk::kGroupHat));
    EXPECT_EQ (nan->audio.getMagnitude (0, 48000), 0.0f);
}

TEST (FinishLoop, SameInputSameResult)
{
    juce::Random r (6);
    auto b = silence (96000);
    for (int k = 0; k < 16; ++k)
        (k % 2 ? snare (b, k * 6000, kSr, r, 0.1) : kick (b, k * 6000, kSr, 0.1));
    for (bool split : { false, true })
    {
        const auto a = gk::finishLoop (loopOf (b), 0.6f, split, true);
        const auto c = gk::finishLoop (loopOf (b), 0.6f, split, true);
        ASSERT_EQ (a->slices.size(), c->slices.size());
        // The slice arrays are compared byte for byte, so the two runs must give identical
        // results, not just close ones.
        EXPECT_EQ (0, std::memcmp (a->slices.data(), c->slices.data(), a->slices.size() * sizeof (gk::Slice)));
        EXPECT_EQ (a->overview, c->overview);
    }
}
