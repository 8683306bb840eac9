/*
 * Turns a decoded loop into classified slices. finishLoop conditions the audio in a fixed order:
 * stereo, non-finite samples zeroed, peak-normalised, optionally rotated. It then optionally
 * splits the audio through one crossover per channel into three band buffers. For each pass it
 * cuts slices between consecutive findOnsets positions, measures them and labels them with
 * classifySlice. Last it indexes the slices by group and fills the overview. One Scratch serves
 * every slice of a finishLoop call, so measure and measureTonal resize its vectors instead of
 * allocating anew.
 */
#include "engine/loops/LoopAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gk
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586476925286766559;

    // Rates outside this range are not audio we can say anything about (and would overflow the
    // window arithmetic); real files sit far inside it.
    constexpr double kMinSampleRate = 1.0;
    constexpr double kMaxSampleRate = 10.0e6;

    // A non-finite sensitivity falls back to 0.6; anything else is clamped, so 1.5 acts as 1 and
    // -2 as 0.
    float usableSensitivity (float sensitivity) noexcept
    {
        if (!std::isfinite (sensitivity))
            return 0.6f;
        return std::clamp (sensitivity, 0.0f, 1.0f);
    }

    float clamp01 (double v) noexcept
    {
        return (float) std::clamp (v, 0.0, 1.0);
    }

    // Working memory reused from slice to slice so one analysis allocates only a handful of times.
    struct Scratch
    {
        std::vector<float> mono;
        std::vector<float> even, odd;
        std::vector<double> evenSq, oddSq; // prefix sums of squares, one longer than their arrays
        std::vector<double> energies;
    };

    // Eight independent partial sums so the compiler can keep them in vector registers.
    double dot (const float* a, const float* b, int n) noexcept
    {
        // Partial sums stay in float and are combined in double. The tail loop covers n not
        // divisible by eight: n = 21 runs two blocks of eight, then five single products.
        float acc[8] = {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
                acc[j] += a[i + j] * b[i + j];

        double sum = ((double) acc[0] + acc[1]) + ((double) acc[2] + acc[3]) + ((double) acc[4] + acc[5]) +
                     ((double) acc[6] + acc[7]);
        for (; i < n; ++i)
            sum += (double) a[i] * b[i];
        return sum;
    }

    // Strongest normalised autocorrelation over every second lag from 1 ms to 1/70 s, summed over
    // every second sample, which keeps the one quadratic part of the analysis affordable. The even
    // and odd samples are split into two arrays so each lag is one contiguous dot product.
    float measureTonal (const float* x, int w, double sampleRate, Scratch& scratch)
    {
        // At 48 kHz lags run from 48 (1000 Hz) to 685 (about 70 Hz), never past half the window. A
        // window of 97 samples or fewer leaves no lag and reads tonal 0.
        const int tauFirst = std::max (1, (int) (sampleRate / 1000.0));
        const int tauEnd = std::min (w / 2, (int) (sampleRate / 70.0));
        if (tauFirst >= tauEnd)
            return 0.0f;

        const int numEven = (w + 1) / 2;
        const int numOdd = w / 2;
        scratch.even.resize ((size_t) numEven);
        scratch.odd.resize ((size_t) numOdd);
        // Prefix sums one longer than their arrays give the energy of any run [a, b) as Sq[b] −
        // Sq[a].
        scratch.evenSq.resize ((size_t) numEven + 1);
        scratch.oddSq.resize ((size_t) numOdd + 1);

        for (int m = 0; m < numEven; ++m)
            scratch.even[(size_t) m] = x[2 * m];
        for (int m = 0; m < numOdd; ++m)
            scratch.odd[(size_t) m] = x[2 * m + 1];

        scratch.evenSq[0] = 0.0;
        for (int m = 0; m < numEven; ++m)
            scratch.evenSq[(size_t) m + 1] = scratch.evenSq[(size_t) m] + (double) x[2 * m] * x[2 * m];
        scratch.oddSq[0] = 0.0;
        for (int m = 0; m < numOdd; ++m)
            scratch.oddSq[(size_t) m + 1] = scratch.oddSq[(size_t) m] + (double) x[2 * m + 1] * x[2 * m + 1];

        double best = 0.0;
        // tau steps by two from tauFirst, so every lag has tauFirst's parity and evenLag stays the
        // same for the whole loop; at 48 kHz every lag is even.
        for (int tau = tauFirst; tau < tauEnd; tau += 2)
        {
            // k = 2m runs while k + tau < w; x[k + tau] sits in the even or the odd array.
            const int count = (w + 1 - tau) / 2;
            // count = (w + 1 − tau) / 2 counts the even k with k + tau < w: w = 10, tau = 3 gives
            // k = 0, 2, 4, 6. x[2m + tau] is even[m + tau/2] for even tau and odd[m + (tau − 1)/2]
            // for odd tau, and integer division makes both offsets tau / 2.
            const int offset = tau / 2;
            const bool evenLag = (tau % 2) == 0;
            const float* other = (evenLag ? scratch.even.data() : scratch.odd.data()) + offset;
            const std::vector<double>& otherSq = evenLag ? scratch.evenSq : scratch.oddSq;

            const double num = dot (scratch.even.data(), other, count);
            const double ea = scratch.evenSq[(size_t) count];
            const double eb = otherSq[(size_t) (offset + count)] - otherSq[(size_t) offset];
            // ea and eb are the energies of the two runs correlated, so r lies in −1..1. The 1e-12
            // keeps silence from dividing by zero, and negative r never beats the starting 0.
            const double r = num / std::sqrt (ea * eb + 1e-12);
            best = std::max (best, r);
        }
        return clamp01 (best);
    }

    Slice measure (const juce::AudioBuffer<float>& buffer, int start, int length, int band, double sampleRate,
                   Scratch& scratch)
    {
        Slice s;
        s.start = start;
        s.length = length;
        s.band = band;

        // Every feature but decay uses at most the first 120 ms: 5760 samples at 48 kHz.
        const int w = std::min (length, (int) (0.12 * sampleRate));
        if (w < 32 || buffer.getNumChannels() < 1)
            return s; // too short to say anything: quiet, every feature 0

        const float* left = buffer.getReadPointer (0, start);
        const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, start) : left;

        scratch.mono.resize ((size_t) w);
        float* x = scratch.mono.data();
        for (int i = 0; i < w; ++i)
            x[i] = (left[i] + right[i]) * 0.5f;

        // One-pole coefficients: lo = c·lo + (1 − c)·v low-passes at 150 Hz, and v minus the 5 kHz
        // low-pass hi5 keeps what lies above 5 kHz. h marks the first 25 ms (1200 samples at 48
        // kHz) as the head for attack.
        const double cLow = std::exp (-kTwoPi * 150.0 / sampleRate);
        const double cHigh = std::exp (-kTwoPi * 5000.0 / sampleRate);
        const int h = std::min (w, (int) (0.025 * sampleRate));

        double lo = 0.0, hi5 = 0.0;
        double a1 = 0.0, a2 = 0.0, lowSum = 0.0, highSum = 0.0;
        int crossings = 0;
        bool previousPositive = false; // the sample before the window counts as 0
        for (int i = 0; i < w; ++i)
        {
            const double v = x[i];
            const bool positive = x[i] > 0.0f;
            // Counts changes between positive and non-positive samples; a positive first sample
            // counts as one crossing.
            crossings += positive != previousPositive ? 1 : 0;
            previousPositive = positive;

            lo = (lo - v) * cLow + v;
            hi5 = (hi5 - v) * cHigh + v;
            const double v2 = v * v;
            if (i < h)
                a1 += v2;
            else
                a2 += v2;
            lowSum += lo * lo;
            highSum += (v - hi5) * (v - hi5);
        }
        const double a = a1 + a2;

        // low and high are shares of the window energy; 1e-9 keeps a silent window at 0.
        s.low = clamp01 (lowSum / (a + 1e-9));
        s.high = clamp01 (2.0 * highSum / (a + 1e-9));
        // 3000 sign changes per second read 0.5; 6000 or more read 1.
        s.noise = clamp01 ((double) crossings / w * sampleRate / 6000.0);
        // The head's mean power over the rest's, in dB, with 12 dB mapping to 1: a head 6 dB
        // hotter reads 0.5, a quieter head reads 0. When w ≤ h, a2 is 0 and any non-silent window
        // reads 1.
        s.attack =
            clamp01 (10.0 * std::log10 ((a1 / std::max (h, 1) + 1e-9) / (a2 / std::max (w - h, 1) + 1e-9)) / 12.0);
        // Mean power from −50 dB (0) to 0 dB (1), linear in dB: −20 dB reads 0.6.
        s.level = clamp01 ((10.0 * std::log10 (a / w + 1e-9) + 50.0) / 50.0);
        s.tonal = measureTonal (x, w, sampleRate, scratch);

        // Decay looks at the whole slice, not only the window: tails longer than 120 ms count.
        const int d = std::max (32, (int) (0.005 * sampleRate));
        // Decay uses 5 ms windows of at least 32 samples (240 at 48 kHz) over the whole slice. A
        // slice shorter than one window reports one window's length.
        if (length < d)
        {
            s.decay = (float) (d / sampleRate);
        }
        else
        {
            const int windows = length / d;
            scratch.energies.resize ((size_t) windows);
            double peak = 0.0;
            for (int k = 0; k < windows; ++k)
            {
                double e = 0.0;
                const int from = k * d;
                for (int i = from; i < from + d; ++i)
                {
                    const double v = (left[i] + right[i]) * 0.5f;
                    e += v * v;
                }
                scratch.energies[(size_t) k] = e;
                peak = std::max (peak, e);
            }
            int last = 0;
            // Scans back for the last window above 0.1 % of peak energy (−30 dB). If energy first
            // stays below at window 40, last is 39 and decay = 40 · 240 / 48000 = 0.2 s. An
            // all-silent slice keeps last = 0 and reports one window.
            for (int k = windows - 1; k >= 0; --k)
            {
                if (scratch.energies[(size_t) k] > 0.001 * peak)
                {
                    last = k;
                    break;
                }
            }
            s.decay = (float) ((last + 1) * (double) d / sampleRate);
        }
        return s;
    }

    // A second-order section run exactly like juce::dsp::IIR::Filter (transposed direct form II), so
    // the bands match what JUCE's filter would produce, without its per-sample indirection.
    struct Section
    {
        enum class Mode
        {
            filter,
            pass,
            mute
        };

        Mode mode = Mode::pass;
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s0 = 0.0f, s1 = 0.0f;

        static Section design (bool lowPass, double sampleRate, double frequency)
        {
            Section sec;
            // A corner at or above Nyquist: the low-pass keeps everything, the high-pass nothing.
            if (frequency >= 0.5 * sampleRate)
            {
                sec.mode = lowPass ? Mode::pass : Mode::mute;
                return sec;
            }
            constexpr float q = 0.70710678118654752440f;
            using Coeffs = juce::dsp::IIR::Coefficients<float>;
            const auto c = lowPass ? Coeffs::makeLowPass (sampleRate, (float) frequency, q)
                                   : Coeffs::makeHighPass (sampleRate, (float) frequency, q);
            // JUCE keeps the coefficients normalised by a0 in the order b0, b1, b2, a1, a2, which
            // is how they are read here.
            const float* raw = c->getRawCoefficients();
            sec.mode = Mode::filter;
            sec.b0 = raw[0];
            sec.b1 = raw[1];
            sec.b2 = raw[2];
            sec.a1 = raw[3];
            sec.a2 = raw[4];
            return sec;
        }

        float process (float x) noexcept
        {
            if (mode != Mode::filter)
                return mode == Mode::pass ? x : 0.0f;
            // s0 and s1 carry state between calls, so one Section must see one continuous stream.
            const float out = (b0 * x) + s0;
            s0 = (b1 * x) - (a1 * out) + s1;
            s1 = (b2 * x) - (a2 * out);
            return out;
        }
    };

    // The eight sections of one channel: low = LP150·LP150, m = HP150·HP150, mid = LP5500·LP5500
    // of m, high = HP5500·HP5500 of m.
    struct Crossover
    {
        Section low1, low2, hp1, hp2, mid1, mid2, high1, high2;

        // Each second section copies the first's coefficients and zero state. This relies on
        // members being built in declaration order, so low1 exists before low2 copies it.
        // Reordering the members would copy sections not yet built.
        explicit Crossover (double sr)
            : low1 (Section::design (true, sr, 150.0))
            , low2 (low1)
            , hp1 (Section::design (false, sr, 150.0))
            , hp2 (hp1)
            , mid1 (Section::design (true, sr, 5500.0))
            , mid2 (mid1)
            , high1 (Section::design (false, sr, 5500.0))
            , high2 (high1)
        {
        }

        // low lies below 150 Hz, mid between 150 and 5500 Hz, high above 5500 Hz; both mid and
        // high are carved from the 150 Hz high-pass.
        void process (float x, float& low, float& mid, float& high) noexcept
        {
            low = low2.process (low1.process (x));
            const float m = hp2.process (hp1.process (x));
            mid = mid2.process (mid1.process (m));
            high = high2.process (high1.process (m));
        }
    };

    void splitBands (LoopData& loop)
    {
        // Needs the two channels makeStereo guarantees; each band buffer becomes 2 × n and is
        // fully overwritten below.
        const int n = loop.audio.getNumSamples();
        for (auto& b : loop.bands)
            b.setSize (2, n);

        // Fresh filters per channel; both channels run in the same loop only so that their
        // independent filter chains overlap in the processor.
        Crossover left (loop.sampleRate), right (loop.sampleRate);
        const float* inL = loop.audio.getReadPointer (0);
        const float* inR = loop.audio.getReadPointer (1);
        float* lowL = loop.bands[0].getWritePointer (0);
        float* lowR = loop.bands[0].getWritePointer (1);
        float* midL = loop.bands[1].getWritePointer (0);
        float* midR = loop.bands[1].getWritePointer (1);
        float* highL = loop.bands[2].getWritePointer (0);
        float* highR = loop.bands[2].getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            left.process (inL[i], lowL[i], midL[i], highL[i]);
            right.process (inR[i], lowR[i], midR[i], highR[i]);
        }
    }

    void makeStereo (juce::AudioBuffer<float>& audio)
    {
        const int n = audio.getNumSamples();
        // A mono channel is copied into a second one. setSize keeps existing content, so more than
        // two channels are cut to the first two.
        if (audio.getNumChannels() == 1)
        {
            audio.setSize (2, n, true);
            audio.copyFrom (1, 0, audio, 0, 0, n);
        }
        else if (audio.getNumChannels() > 2)
        {
            audio.setSize (2, n, true);
        }
    }

    void silenceNonFinite (juce::AudioBuffer<float>& audio)
    {
        const int n = audio.getNumSamples();
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const float* r = audio.getReadPointer (ch);
            // A write pointer is taken only for a channel holding a non-finite sample; all-finite
            // channels are only read.
            int first = 0;
            while (first < n && std::isfinite (r[first]))
                ++first;
            if (first == n)
                continue;
            float* w = audio.getWritePointer (ch);
            for (int i = first; i < n; ++i)
                if (!std::isfinite (w[i]))
                    w[i] = 0.0f;
        }
    }

    void normalise (juce::AudioBuffer<float>& audio)
    {
        // A cleared buffer, or a peak at or below 0.0001 (−80 dB), is left alone so near-silence
        // is not blown up. Otherwise the peak across channels becomes 0.89, about −1 dB.
        if (audio.hasBeenCleared())
            return;
        const int n = audio.getNumSamples();
        float peak = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peak = std::max (peak, audio.getMagnitude (ch, 0, n));
        if (peak <= 0.0001)
            return;
        // In double: for an absurdly hot file the float gain would fall into the denormal range.
        const double gain = 0.89 / peak;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            float* w = audio.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                w[i] = (float) (w[i] * gain);
        }
    }

    // Rotate the loop so it starts on its strongest low-frequency rise, but only when that rise is
    // late enough to be more than a pick-up and early enough to be the loop's start.
    void alignToLowHit (juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const int n = audio.getNumSamples();
        // Searches the first quarter of the loop, but at least 50 ms: a 2 s loop at 48 kHz is
        // searched over 24000 samples.
        const int searchLength = std::min (n, std::max ((int) (0.05 * sampleRate), n / 4));
        const double c = std::exp (-kTwoPi * 150.0 / sampleRate);
        const float* left = audio.getReadPointer (0);
        const float* right = audio.getReadPointer (1);

        double lp = 0.0, env = 0.0, bestRise = 0.0;
        int pos = 0;
        for (int i = 0; i < searchLength; ++i)
        {
            const double x = (left[i] + right[i]) * 0.5f;
            lp = (lp - x) * c + x;
            const double previous = env;
            // env holds the 150 Hz low-pass's peak and sags by 0.9995 per sample, so only samples
            // that lift it above the held value count as a rise.
            env = std::max (previous * 0.9995, std::abs (lp));
            const double rise = env - previous;
            if (rise > bestRise)
            {
                bestRise = rise;
                pos = i;
            }
        }

        // Rotates only when the strongest rise is at least 30 ms in (1440 samples at 48 kHz) and
        // in the first half. Samples before pos wrap to the end, so the length is unchanged.
        if (pos >= (int) (0.03 * sampleRate) && pos < n / 2)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            {
                float* w = audio.getWritePointer (ch);
                std::rotate (w, w + pos, w + n);
            }
    }

    void computeOverview (LoopData& loop)
    {
        const int64_t n = loop.audio.getNumSamples();
        loop.overview.assign ((size_t) kOverviewPoints, 0.0f);
        for (int i = 0; i < kOverviewPoints; ++i)
        {
            // 64-bit: column × length overflows int for loops longer than about 45 s at 48 kHz.
            const int from = (int) (i * n / kOverviewPoints);
            // Columns [i·n/P, (i+1)·n/P) tile the loop exactly; with fewer samples than columns,
            // some are empty and read 0.
            const int to = (int) ((i + 1) * n / kOverviewPoints);
            float peak = 0.0f;
            if (to > from)
                for (int ch = 0; ch < loop.audio.getNumChannels(); ++ch)
                    peak = std::max (peak, loop.audio.getMagnitude (ch, from, to - from));
            loop.overview[(size_t) i] = peak;
        }
    }
} // namespace

std::vector<int> findOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity,
                             int maxOnsets)
{
    // cap is at least 1, and every early {0} already fits it.
    const int cap = std::max (1, maxOnsets);
    const int length = buffer.getNumSamples();
    if (length <= 0 || !std::isfinite (sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return { 0 };

    // 5 ms frames of at least 64 samples (240 at 48 kHz); frames rounds down, so a trailing
    // partial frame is never examined.
    const int e = std::max (64, (int) (0.005 * sampleRate));
    const int frames = length / e;
    if (frames <= 3)
        return { 0 };

    std::vector<double> level ((size_t) frames);
    for (int f = 0; f < frames; ++f)
    {
        double sum = 0.0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* p = buffer.getReadPointer (ch, f * e);
            for (int i = 0; i < e; ++i)
                sum += (double) p[i] * p[i];
        }
        level[(size_t) f] = 10.0 * std::log10 (sum / e + 1e-9);
    }

    // Sensitivity 0 needs a 12 dB rise, 1 needs 2 dB, and the 0.6 fallback needs 6 dB.
    const double threshold = 12.0 - 10.0 * usableSensitivity (sensitivity);
    // Onsets at least 50 ms apart, counted in frames: 10 at 48 kHz. Starting last at −gap lets
    // frame 2 qualify.
    const int gap = std::max (1, (int) (0.05 * sampleRate / e));

    struct Onset
    {
        int frame;
        double rise;
    };
    std::vector<Onset> onsets;
    int last = -gap;
    for (int f = 2; f < frames; ++f)
    {
        // The rise is taken over the quieter of the two previous frames, so a hit spread over two
        // frames still counts; frames at or below −50 dB never start an onset.
        const double rise = level[(size_t) f] - std::min (level[(size_t) f - 2], level[(size_t) f - 1]);
        if (rise > threshold && level[(size_t) f] > -50.0 && f - last >= gap)
        {
            onsets.push_back ({ f, rise });
            last = f;
        }
    }

    if ((int) onsets.size() >= cap)
    {
        // Keep the strongest; equal rises keep their time order so the result is deterministic.
        std::stable_sort (onsets.begin(), onsets.end(),
                          [] (const Onset& a, const Onset& b) { return a.rise > b.rise; });
        // cap − 1 because position 0 is added in front: with cap 96 and 120 found, the 95
        // strongest plus 0 make 96. The survivors are then put back in time order.
        onsets.resize ((size_t) (cap - 1));
        std::sort (onsets.begin(), onsets.end(), [] (const Onset& a, const Onset& b) { return a.frame < b.frame; });
    }

    std::vector<int> positions{ 0 };
    for (const auto& o : onsets)
    {
        // Each position is half a frame before its onset frame. A position within four frames of
        // the last kept one is dropped, which also drops onsets in frames 2 to 4, too close to 0.
        const int p = std::max (0, o.frame * e - e / 2);
        if (p - positions.back() > 4 * e)
            positions.push_back (p);
    }

    // With 0 and at most two more positions, the buffer is cut into sixteen even parts: 96000
    // samples give a cut every 6000. The 64-bit product keeps k · length from overflowing.
    if (positions.size() <= 3)
    {
        positions.clear();
        for (int k = 0; k < 16; ++k)
            positions.push_back ((int) ((int64_t) k * length / 16));
    }

    // Only the sixteen-part fallback can exceed cap here: with cap 8, the first eight parts
    // remain.
    if ((int) positions.size() > cap)
        positions.resize ((size_t) cap);
    return positions;
}

Slice measureSlice (const juce::AudioBuffer<float>& buffer, int start, int length, int band, double sampleRate)
{
    const int n = buffer.getNumSamples();
    // start is clamped into 0..n and length to what remains, so a range past the end shrinks,
    // possibly to 0, which measure reports as too short.
    start = std::clamp (start, 0, n);
    length = std::clamp (length, 0, n - start);
    if (!std::isfinite (sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
    {
        Slice s;
        s.start = start;
        s.length = length;
        s.band = band;
        return s;
    }
    Scratch scratch;
    return measure (buffer, start, length, band, sampleRate, scratch);
}

int classifySlice (const Slice& s, double sampleRate) noexcept
{
    // Band 1, the low split band: a sharp head is KICK, a pitched body TON, anything else TEXTUR.
    if (s.band == 1)
    {
        if (s.attack > 0.35f)
            return kGroupKick;
        if (s.tonal > 0.4f)
            return kGroupTon;
        return kGroupTextur;
    }
    // Band 3, the high split band, only tells a tail over 0.4 s (TEXTUR) from HAT.
    if (s.band == 3)
        return s.decay > 0.4f ? kGroupTextur : kGroupHat;

    const double low = s.low, high = s.high, noise = s.noise, attack = s.attack, tonal = s.tonal;
    // u is the decay capped at the slice's own duration; without a positive rate the raw decay is
    // used.
    const double u = sampleRate > 0.0 ? std::min ((double) s.decay, s.length / sampleRate) : (double) s.decay;

    const double kick = 2.2 * low + 0.6 * attack - 1.5 * high - 0.6 * noise;
    const double virvel =
        0.5 * attack + 0.9 * noise + 0.6 * (1.0 - 3.0 * std::abs (high - 0.2)) - 0.8 * low + (u > 0.08 ? 0.2 : -0.2);
    const double hat = 2.6 * high + 0.6 * noise - 2.0 * low + (u < 0.12 ? 0.4 : 0.0);
    const double perc = 0.3 * attack + 0.6 - std::abs (low - 0.3) - std::abs (high - 0.2);
    const double ton = 2.0 * tonal - 1.2 * noise - 0.4 * attack + (u > 0.15 ? 0.3 : 0.0);
    const double textur = (u > 0.5 ? 0.8 : 0.0) - 1.2 * attack + 0.3 * noise;

    // KICK starts as best, and a challenger replaces it only with a strictly higher score, so ties
    // keep the earlier group. Example: low 0.8, attack 0.5, high 0.05, noise 0.1 gives kick = 1.76
    // + 0.3 − 0.075 − 0.06 = 1.925.
    int best = kGroupKick;
    double bestScore = kick;
    const std::pair<int, double> challengers[] = {
        { kGroupVirvel, virvel }, { kGroupHat, hat }, { kGroupPerc, perc }, { kGroupTon, ton }
    };
    for (const auto& [group, score] : challengers)
    {
        if (score > bestScore)
        {
            best = group;
            bestScore = score;
        }
    }
    // TEXTUR must strictly beat the winner, and it gets its 0.8 bonus only when u exceeds 0.5 s.
    if (textur > bestScore)
        return kGroupTextur;
    // The mid split band never yields KICK, so a kick-like mid slice becomes PERC; TEXTUR was
    // checked first and can still win.
    if (s.band == 2 && best == kGroupKick)
        return kGroupPerc;
    return best;
}

std::shared_ptr<const LoopData> finishLoop (std::shared_ptr<LoopData> loop, float sensitivity, bool split, bool align)
{
    if (loop == nullptr)
        return {};
    auto& audio = loop->audio;
    const int n = audio.getNumSamples();
    const double sr = loop->sampleRate;
    if (n < kMinLoopSamples || audio.getNumChannels() < 1 || !std::isfinite (sr) || sr < kMinSampleRate ||
        sr > kMaxSampleRate)
        return {};

    // Decaying filter tails and fades would otherwise crawl through denormals.
    juce::ScopedNoDenormals noDenormals;

    // Order matters. Stereo comes first so channel 1 exists for alignment and splitting.
    // Non-finite samples are zeroed before normalise so they cannot set the peak. Normalising
    // before slicing applies the −50 dB onset floor and kQuietLevel to a loop peaking at 0.89.
    // Rotating before splitting makes the bands match the rotated audio.
    makeStereo (audio);
    silenceNonFinite (audio);
    normalise (audio);
    if (align)
        alignToLowHit (audio, sr);

    // Cleared so analysing the same LoopData again replaces its slices and group lists instead of
    // extending them.
    loop->slices.clear();
    for (auto& g : loop->byGroup)
        g.clear();

    loop->split = split;
    if (split)
        splitBands (*loop);
    else
        for (auto& b : loop->bands)
            b.setSize (0, 0);

    struct Pass
    {
        const juce::AudioBuffer<float>* buffer;
        int band;
        int maxOnsets;
    };
    // classifySlice keys on these band numbers: 1 low, 2 mid, 3 high, 0 unsplit full range.
    const Pass splitPasses[] = { { &loop->bands[0], 1, kMaxOnsetsLow },
                                 { &loop->bands[1], 2, kMaxOnsetsMid },
                                 { &loop->bands[2], 3, kMaxOnsetsHigh } };
    const Pass fullPass[] = { { &audio, 0, kMaxOnsetsUnsplit } };
    const Pass* passBegin = split ? splitPasses : fullPass;
    const Pass* passEnd = split ? splitPasses + 3 : fullPass + 1;

    Scratch scratch;
    for (const Pass* p = passBegin; p != passEnd; ++p)
    {
        const Pass& pass = *p;
        const auto onsets = findOnsets (*pass.buffer, sr, sensitivity, pass.maxOnsets);
        for (size_t k = 0; k < onsets.size(); ++k)
        {
            const int start = onsets[k];
            // A slice runs to the next onset or to the buffer's end; band buffers have the same n
            // samples as the audio.
            const int end = k + 1 < onsets.size() ? onsets[k + 1] : n;
            const int length = end - start;
            if (length < kMinSliceSamples)
                continue;
            Slice s = measure (*pass.buffer, start, length, pass.band, sr, scratch);
            const bool quiet = s.level < kQuietLevel;
            // Quiet slices are dropped only from band passes; the full-range pass keeps them, so
            // quiet stretches still get slices.
            if (pass.band != 0 && quiet)
                continue;
            s.group = classifySlice (s, sr);
            loop->slices.push_back (s);
        }
    }

    // Each group list holds slice indices in slice order: pass by pass, then by position.
    for (size_t i = 0; i < loop->slices.size(); ++i)
        loop->byGroup[(size_t) loop->slices[i].group].push_back ((int) i);

    computeOverview (*loop);
    return loop;
}
} // namespace gk
