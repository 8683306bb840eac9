#include "engine/effects/Mangler.h"

#include "engine/effects/FxMaths.h"

#include <algorithm>
#include <cmath>

namespace gk
{
using namespace fxdsp;

namespace
{
    // TPT coefficients for a corner frequency, with the frequency kept inside 16 Hz .. 0.45 sr.
    float prewarp (float fc, float sr) noexcept
    {
        float w;
        if (fc < 16.0f)
            w = 16.0f * kPi;
        else if (fc > 0.45f * sr)
            w = kPi * 0.45f * sr;
        else
            w = kPi * fc;
        return std::tan (w / sr);
    }

    constexpr float kDubbDamping = 1.81f;
} // namespace

Mangler::Mangler()
{
    random.setSeedRandomly();
    reset();
}

void Mangler::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 44100.0;
    const int fourSeconds = (int) (4.0 * sampleRate) + 4;
    for (int r = 0; r < numRings; ++r)
        rings[(size_t) r].setSize (r == ringDubb ? (int) (3.0 * sampleRate) + 4 : fourSeconds);
    reset();
}

void Mangler::reset() noexcept
{
    chaosOffset.fill (0.0f);
    chaosTarget.fill (0.0f);
    smoothed.fill (0.0f);
    smoothed[fxFilter] = 0.5f; // the FILTER's neutral point

    lastBeat = last16 = kNoIndex;
    sinceBeat = since16 = sinceBeatGrid = 0;

    hackaDelay = 0.0f;
    glitchActive = false;
    glitchGrain = 0.0f;
    glitchRate = 1.0f;
    tonRatio = 1.0f;
    frysActive = false;
    frysLength = 0.0f;

    gateGain = 1.0f; // an idle GATE lets everything through from the first sample

    filterCoeffs = {};
    filterState[0] = filterState[1] = {};

    krossCounter = 0;
    krossHeld[0] = krossHeld[1] = 0.0f;

    tonMix = 0.0f;
    tonCurrentRatio = 1.0f;
    tonPhase = 0.0f;

    tejpHead = 0.0;
    tejpLastPos = 0.0f;
    scratchHead = 0.0;

    // DUBB's feedback band (200 Hz .. 2.8 kHz) depends on the rate only.
    if (sampleRate > 0.0)
    {
        const float sr = (float) sampleRate;
        dubbHighCoeffs.set (prewarp (std::min (200.0f, 0.45f * sr), sr), kDubbDamping);
        dubbLowCoeffs.set (prewarp (std::min (2800.0f, 0.45f * sr), sr), kDubbDamping);
    }
    for (int c = 0; c < 2; ++c)
        dubbHigh[c] = dubbLow[c] = {};
}

void Mangler::process (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts,
                       float chaos, std::array<float, kNumEffects>& levels, const float* const* forces) noexcept
{
    run<FastMaths> (left, right, n, ppq, ppqPerSample, amounts, chaos, levels, forces);
}

void Mangler::processWithLibraryMath (float* left, float* right, int n, double ppq, double ppqPerSample,
                                      const float* amounts, float chaos, std::array<float, kNumEffects>& levels,
                                      const float* const* forces) noexcept
{
    run<LibraryMaths> (left, right, n, ppq, ppqPerSample, amounts, chaos, levels, forces);
}

template <class Maths>
void Mangler::run (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts, float chaos,
                   std::array<float, kNumEffects>& levels, const float* const* forces) noexcept
{
    if (left == nullptr || n <= 0 || sampleRate <= 0.0)
    {
        levels = smoothed;
        return;
    }

    // A position that cannot be a host's is replaced by something safe: bar 1, 128 BPM.
    if (!std::isfinite (ppq) || std::abs (ppq) > 1.0e12)
        ppq = 0.0;
    if (!std::isfinite (ppqPerSample) || ppqPerSample <= 0.0)
        ppqPerSample = 128.0 / 60.0 / sampleRate;
    ppqPerSample = std::clamp (ppqPerSample, 1.0e-7, 1.0 / 16.0);

    // Decaying echoes and filter tails must never crawl through denormals, whoever calls us.
    const juce::ScopedNoDenormals noDenormals;

    const float sr = (float) sampleRate;
    const float D = 0.003f * sr; // every window fades over 3 ms
    const float bAmt = 1.0f - std::exp (-1.0f / D);
    const float bChaos = 1.0f - std::exp (-1.0f / (0.03f * sr));
    const float bGate = 1.0f - std::exp (-1.0f / (0.0015f * sr));
    const float F = (float) (1.0 / ppqPerSample); // samples per beat
    const float N = F * 0.25f;                    // samples per 1/16
    const float glitchFadeDiv = 0.0007f * sr;
    const float W = 0.045f * sr;              // TONHÖJD window
    const float dubbDelay = 0.75f * F - 1.0f; // read before this sample is written: the echo lands on 3/16
    chaos = clamp01 (chaos);

    float amount[kNumEffects];
    const float* force[kNumEffects];
    for (int k = 0; k < kNumEffects; ++k)
    {
        amount[k] = amounts != nullptr ? clamp01 (amounts[k]) : (k == fxFilter ? 0.5f : 0.0f);
        force[k] = forces != nullptr ? forces[k] : nullptr;
    }

    FxRing& hackaRing = rings[ringHacka];
    FxRing& glitchRing = rings[ringGlitch];
    FxRing& tonRing = rings[ringTonhojd];
    FxRing& frysRing = rings[ringFrys];
    FxRing& stammaRing = rings[ringStamma];
    FxRing& bakRing = rings[ringBaklanges];
    FxRing& tejpRing = rings[ringTejp];
    FxRing& scratchRing = rings[ringScratch];
    FxRing& dubbRing = rings[ringDubb];

    for (int i = 0; i < n; ++i)
    {
        // 1. Position.
        const double E = ppq + (double) i * ppqPerSample;
        const double beatE = std::floor (E + 1.0e-7);
        const auto beat = (int64_t) beatE;
        // Samples into the beat, measured from the same line as the beat index, so a position a
        // hair before the line (rounding) counts as the new beat's start and not as the old one's end.
        const float G = (float) std::max (0.0, E - beatE) * F;

        // 2. CHAOS, once per beat: one nudge per effect of at most +-0.9 x chaos.
        bool newBeat = false;
        if (beat != lastBeat)
        {
            lastBeat = beat;
            sinceBeat = 0;
            newBeat = true;
            for (int k = 0; k < kNumEffects; ++k)
            {
                if (0.7f * chaos > random.nextFloat())
                    chaosTarget[(size_t) k] = (2.0f * random.nextFloat() - 1.0f) * chaos * 0.9f;
                else
                    chaosTarget[(size_t) k] = 0.0f;
            }
        }
        else
        {
            ++sinceBeat;
        }

        // 3. Amounts.
        for (int k = 0; k < kNumEffects; ++k)
        {
            float& off = chaosOffset[(size_t) k];
            off += (chaosTarget[(size_t) k] - off) * bChaos;
            float a = clamp01 (amount[k] + off);
            if (force[k] != nullptr)
            {
                const float f = force[k][i];
                if (f >= 0.0f)
                {
                    const float fc = f < 1.0f ? f : 1.0f;
                    a = (k == fxFilter) ? fc : std::max (a, fc);
                }
            }
            smoothed[(size_t) k] += (a - smoothed[(size_t) k]) * bAmt;
        }
        const float A0 = smoothed[0], A1 = smoothed[1], A2 = smoothed[2], A3 = smoothed[3], A4 = smoothed[4],
                    A5 = smoothed[5], A6 = smoothed[6], A7 = smoothed[7], A8 = smoothed[8], A9 = smoothed[9],
                    A10 = smoothed[10], A11 = smoothed[11];

        // 4. Input.
        float L = saneSample (left[i]);
        float R = right != nullptr ? saneSample (right[i]) : L;

        // 5. GATE: J open steps spread evenly over a bar of 16 (or 32) steps.
        {
            float target = 1.0f;
            if (A0 > 0.01f)
            {
                const bool fast = A0 > 0.75f;
                const int K = fast ? 32 : 16;
                const int64_t s = floorMod ((int64_t) std::floor (E * (fast ? 8.0 : 4.0) + 1.0e-7), K);
                int J = K - (int) std::lround ((float) K * A0 * 0.6f);
                J = std::clamp (J, 3, K - 1);
                const bool open = (s * J) % K < J;
                target = open ? 1.0f : std::max (0.0f, 1.0f - 1.4f * A0);
            }
            gateGain += (target - gateGain) * bGate;
            L *= gateGain;
            R *= gateGain;
        }

        // 6. FILTER: below the middle a resonant low-pass, above it a high-pass.
        {
            const float b = A1 - 0.5f;
            if ((i & 15) == 0)
            {
                const float p = 2.0f * std::abs (b);
                const float fc = b > 0.0f ? 20.0f * std::pow (250.0f, p) : 20000.0f * std::pow (0.0075f, p);
                const float q = 0.45f * p + 0.3f;
                const float k = q < 0.0f ? 2.0f : (q > 1.0f ? 0.1f : 2.0f - 1.9f * q);
                filterCoeffs.set (prewarp (fc, sr), k);
            }
            const SvfOut oL = svfTick (filterCoeffs, filterState[0], L);
            const SvfOut oR = svfTick (filterCoeffs, filterState[1], R);
            if (std::abs (b) > 0.02f)
            {
                if (b > 0.0f)
                {
                    L = highPassOf (filterCoeffs, L, oL);
                    R = highPassOf (filterCoeffs, R, oR);
                }
                else
                {
                    L = oL.lp;
                    R = oR.lp;
                }
            }
        }

        // 7. KROSS: sample-and-hold plus a coarser grid.
        if (A2 > 0.01f)
        {
            const int hold = (int) std::lround (28.0f * A2 * A2);
            if (hold < krossCounter + 1)
            {
                krossCounter = 0;
                krossHeld[0] = L;
                krossHeld[1] = R;
            }
            else
            {
                ++krossCounter;
            }
            const float S = Maths::exp2 (15.0f - 12.0f * A2);
            L = std::round (S * krossHeld[0]) / S;
            R = std::round (S * krossHeld[1]) / S;
        }

        // 8. The 1/16 grid and its draws.
        const int64_t s16 = (int64_t) std::floor (4.0 * E + 1.0e-7);
        if (s16 == last16)
        {
            ++since16;
            ++sinceBeatGrid;
        }
        else
        {
            last16 = s16;
            since16 = 0;

            hackaDelay = 0.0f;
            if (random.nextFloat() < 0.85f * A3)
                hackaDelay = (float) (random.nextInt (15) + 1) * N;

            glitchActive = random.nextFloat() < 0.75f * A4;
            glitchGrain = N / grains[(size_t) random.nextInt (A4 > 0.6f ? 4 : 2)];
            glitchRate = rates[(size_t) random.nextInt (A4 > 0.4f ? 4 : 2)];

            tonRatio = 1.0f;
            if (random.nextFloat() < 0.8f * A5)
                tonRatio = ratios[(size_t) random.nextInt (A5 > 0.6f ? 6 : 2)];

            if (floorMod (s16, 4) == 0)
            {
                frysActive = random.nextFloat() < 0.6f * A6;
                frysLength = (random.nextBool() ? 1.0f / 32.0f : 1.0f / 64.0f) * F;
                sinceBeatGrid = 1;
            }
            else
            {
                ++sinceBeatGrid;
            }
        }
        const float t16 = (float) since16;
        const float v = clampf (std::min (N - t16, t16) / D, 0.0f, 1.0f);

        // 9. HACKA: a 1/16 from 1..15 sixteenths ago replaces the signal.
        hackaRing.write (L, R);
        if (A3 > 0.01f && hackaDelay > 0.0f)
        {
            L = hackaRing.read (0, hackaDelay) * v;
            R = hackaRing.read (1, hackaDelay) * v;
        }

        // 10. GLITCH: the first grain of the 1/16 repeats at the chosen rate.
        glitchRing.write (L, R);
        if (A4 > 0.01f && glitchActive && glitchGrain > 8.0f)
        {
            const float Q = glitchGrain;
            float P = wrapf (std::abs (glitchRate) * t16, Q);
            if (glitchRate < 0.0f)
                P = Q - P;
            float fade = std::min (Q - P, P);
            if (glitchFadeDiv > 1.0f)
                fade /= glitchFadeDiv;
            const float g = v * clampf (fade, 0.0f, 1.0f);
            const float d = std::max (t16 - P, 0.0f);
            L = glitchRing.read (0, d) * g;
            R = glitchRing.read (1, d) * g;
        }

        // 11. TONHÖJD: a two-tap pitch shifter over a 45 ms window, faded in and out by its mix.
        tonRing.write (L, R);
        {
            const float target = (A5 > 0.01f && tonRatio != 1.0f) ? 1.0f : 0.0f;
            tonMix += (target - tonMix) * 0.004f;
            if (tonRatio != 1.0f)
                tonCurrentRatio = tonRatio;
            if (tonMix > 0.001f)
            {
                float ph = tonPhase + (1.0f - tonCurrentRatio) / W;
                ph -= std::floor (ph);
                tonPhase = ph;
                float ph2 = ph + 0.5f;
                ph2 -= std::floor (ph2);
                const float w1 = Maths::sinPi (ph), w2 = Maths::sinPi (ph2);
                const float d1 = ph * W, d2 = ph2 * W;
                const float sL = 0.75f * (tonRing.read (0, d1) * w1 + tonRing.read (0, d2) * w2);
                const float sR = 0.75f * (tonRing.read (1, d1) * w1 + tonRing.read (1, d2) * w2);
                L += tonMix * (sL - L);
                R += tonMix * (sR - R);
            }
        }

        // 12. FRYS: the first S samples after the beat repeat as a buzz.
        frysRing.write (L, R);
        if (A6 > 0.01f && frysActive && frysLength > 8.0f)
        {
            const float q = (float) sinceBeatGrid;
            const float pos = wrapf (q, frysLength);
            const float u = wrapf (q, F);
            const float fade = clampf (std::min (F - u, u) / D, 0.0f, 1.0f);
            const float d = std::max (q - pos, 0.0f);
            const float mix = std::min (1.0f, 2.0f * A6);
            L += mix * (frysRing.read (0, d) * fade - L);
            R += mix * (frysRing.read (1, d) * fade - R);
        }

        // 13. STAMMA: the first cell of the beat repeats.
        stammaRing.write (L, R);
        if (A7 > 0.02f)
        {
            const float C = A7 < 0.4f ? F * 0.5f : (A7 < 0.75f ? F * 0.25f : F * 0.125f);
            const float u = wrapf (G, C);
            const float fade = clampf (std::min (C - u, u) / D, 0.0f, 1.0f);
            const float d = (float) sinceBeat - u;
            const float mix = std::min (1.0f, 3.0f * A7);
            L += mix * (stammaRing.read (0, d) * fade - L);
            R += mix * (stammaRing.read (1, d) * fade - R);
        }

        // 14. BAKLÄNGES: on a fixed pattern of cells, the cell before plays backwards.
        bakRing.write (L, R);
        if (A8 > 0.01f)
        {
            const int cellsPerBeat = A8 < 0.4f ? 4 : (A8 < 0.75f ? 2 : 1);
            const double ce = E * (double) cellsPerBeat;
            const double cf = std::floor (ce + 1.0e-7);
            const auto hash = (uint32_t) floorMod ((int64_t) cf, 16) * 2654435761u;
            const float h = (float) (hash >> 22) / 1024.0f;
            if (std::min (1.2f * A8, 0.95f) > h)
            {
                const float len = F / (float) cellsPerBeat;
                const float t = (float) std::max (0.0, ce - cf) * len;
                const float fade = clampf (std::min (len - t, t) / D, 0.0f, 1.0f);
                L = bakRing.read (0, 2.0f * t) * fade;
                R = bakRing.read (1, 2.0f * t) * fade;
            }
        }

        // 15. TEJP: over each cell the tape slows down.
        tejpRing.write (L, R);
        {
            const bool twoBeats = A9 > 0.66f;
            const float len = twoBeats ? 2.0f * F : F;
            float u = G;
            if (twoBeats)
            {
                const double half = E * 0.5;
                u = (float) std::max (0.0, half - std::floor (half + 0.5e-7)) * len;
            }
            if (u < tejpLastPos)
                tejpHead = 0.0;
            tejpLastPos = u;
            tejpHead += 1.0 - (double) (0.92f * A9 * (u / len));
            if (A9 > 0.01f)
            {
                const float fade = clampf (std::min (len - u, u) / D, 0.0f, 1.0f);
                const double d = std::max ((double) u - tejpHead, 0.0);
                const float mix = std::min (1.0f, 4.0f * A9);
                L += mix * (tejpRing.read (0, d) * fade - L);
                R += mix * (tejpRing.read (1, d) * fade - R);
            }
        }

        // 16. SCRATCH: twice per beat the record slows, stops and runs backwards.
        scratchRing.write (L, R);
        {
            if (newBeat)
                scratchHead = 0.0;
            if (A10 != 0.0f)
                scratchHead += 1.0 - (double) (1.7f * A10 * (1.0f - Maths::cosTwoPi (2.0f * G / F)));
            else
                scratchHead += 1.0;
            if (A10 > 0.01f)
            {
                const float fade = clampf (std::min (F - G, G) / D, 0.0f, 1.0f);
                const double d = std::max ((double) G - scratchHead, 0.0);
                const float mix = std::min (1.0f, 4.0f * A10);
                L += mix * (scratchRing.read (0, d) * fade - L);
                R += mix * (scratchRing.read (1, d) * fade - R);
            }
        }

        // 17. DUBB: 3/16 ping-pong with band-passed feedback; the taps ring out after the knob closes.
        {
            const float tapL = dubbRing.read (0, dubbDelay);
            const float tapR = dubbRing.read (1, dubbDelay);
            float fL = highPassOf (dubbHighCoeffs, tapL, svfTick (dubbHighCoeffs, dubbHigh[0], tapL));
            float fR = highPassOf (dubbHighCoeffs, tapR, svfTick (dubbHighCoeffs, dubbHigh[1], tapR));
            fL = svfTick (dubbLowCoeffs, dubbLow[0], fL).lp;
            fR = svfTick (dubbLowCoeffs, dubbLow[1], fR).lp;
            const float feedback = 0.42f * A11 + 0.45f;
            dubbRing.write (Maths::tanh (A11 * L + feedback * fR), Maths::tanh (A11 * R + feedback * fL));
            L += 0.8f * tapL;
            R += 0.8f * tapR;
        }

        // 18. Out.
        left[i] = L;
        if (right != nullptr)
            right[i] = R;
    }

    // A resonance pushed to infinity by absurd input starts again from silence.
    for (auto* s : { &filterState[0], &filterState[1], &dubbHigh[0], &dubbHigh[1], &dubbLow[0], &dubbLow[1] })
        if (!std::isfinite (s->ic1) || !std::isfinite (s->ic2))
            *s = {};

    levels = smoothed;
}

} // namespace gk
