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

    // A 3 ms window edge: x samples from the nearer edge over a ramp of d samples, 0..1. Skips the
    // division when it could only give 1.
    inline float windowGain (float x, float d) noexcept
    {
        return x >= d ? 1.0f : clampf (x / d, 0.0f, 1.0f);
    }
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
    st = State{};
    st.smoothed[fxFilter] = 0.5f; // the FILTER's neutral point

    // DUBB's feedback band (200 Hz .. 2.8 kHz) depends on the rate only.
    if (sampleRate > 0.0)
    {
        const float sr = (float) sampleRate;
        st.dubbHighCoeffs.set (prewarp (std::min (200.0f, 0.45f * sr), sr), kDubbDamping);
        st.dubbLowCoeffs.set (prewarp (std::min (2800.0f, 0.45f * sr), sr), kDubbDamping);
    }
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
        levels = st.smoothed;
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
    for (int k = 0; k < kNumEffects; ++k)
        amount[k] = amounts != nullptr ? clamp01 (amounts[k]) : (k == fxFilter ? 0.5f : 0.0f);

    // Only channels that force something somewhere in this block are looked at per sample; the
    // player hands over all twelve, mostly holding -1.
    const float* force[kNumEffects]{};
    bool anyForce = false;
    if (forces != nullptr)
    {
        for (int k = 0; k < kNumEffects; ++k)
        {
            const float* f = forces[k];
            if (f == nullptr)
                continue;
            bool used = false;
            for (int i = 0; i < n; ++i)
                used |= f[i] >= 0.0f;
            if (used)
            {
                force[k] = f;
                anyForce = true;
            }
        }
    }

    const Vec4 vChaos = splat4 (bChaos), vAmt = splat4 (bAmt), vZero = splat4 (0.0f), vOne = splat4 (1.0f);
    static_assert (kNumEffects % 4 == 0);

    State cur = st;

    // Whether the amounts can still move: a force in the block, a CHAOS nudge on its way, or a
    // smoother not yet at rest (bit for bit). Asked again whenever a beat brings new nudges.
    auto canMove = [&]
    {
        if (anyForce)
            return true;
        for (int k = 0; k < kNumEffects; ++k)
        {
            const float off = cur.chaosOffset[(size_t) k];
            if (bitsOf (off + (cur.chaosTarget[(size_t) k] - off) * bChaos) != bitsOf (off))
                return true;
            const float target = std::max (0.0f, std::min (amount[k] + off, 1.0f));
            const float sm = cur.smoothed[(size_t) k];
            if (bitsOf (sm + (target - sm) * bAmt) != bitsOf (sm))
                return true;
        }
        return false;
    };
    bool amountsMove = canMove();
    // The eight four-second rings are written once every sample, so they move in step: one shared
    // write index here, handed back to each ring after the block.
    struct StepRing
    {
        float* l;
        float* r;
    };
    auto stepRing = [this] (int r) { return StepRing{ rings[(size_t) r].channel (0), rings[(size_t) r].channel (1) }; };
    const StepRing hackaRing = stepRing (ringHacka), glitchRing = stepRing (ringGlitch),
                   tonRing = stepRing (ringTonhojd), frysRing = stepRing (ringFrys), stammaRing = stepRing (ringStamma),
                   bakRing = stepRing (ringBaklanges), tejpRing = stepRing (ringTejp),
                   scratchRing = stepRing (ringScratch);
    const int stepSize = rings[ringHacka].getSize();
    int at = rings[ringHacka].getWriteIndex(); // where this sample goes
    int next = 0;                              // the write index after this sample
    auto put = [&at] (const StepRing& ring, float l, float r)
    {
        ring.l[at] = l;
        ring.r[at] = r;
    };
    const auto stepSizeD = (double) stepSize, stepMaxDelay = (double) (stepSize - 3);
    double newest = 0.0; // index of this sample once written, as the reads want it
    auto get = [&newest, stepSize, stepSizeD, stepMaxDelay] (const StepRing& ring, double delay, float& l, float& r)
    { FxRing::readFrom (ring.l, ring.r, stepSize, stepSizeD, stepMaxDelay, newest, delay, l, r); };
    FxRing& dubbRing = rings[ringDubb];

    for (int i = 0; i < n; ++i)
    {
        // Where we are: the beat, and samples into it.
        const double E = ppq + (double) i * ppqPerSample;
        const int64_t beat = floorToInt (E + 1.0e-7);
        const auto beatE = (double) beat;
        // Samples into the beat, measured from the same line as the beat index, so a position a
        // hair before the line (rounding) counts as the new beat's start and not as the old one's end.
        const float G = (float) std::max (0.0, E - beatE) * F;

        // CHAOS, once per beat: one nudge per effect of at most +-0.9 x chaos.
        bool newBeat = false;
        if (beat != cur.lastBeat)
        {
            cur.lastBeat = beat;
            cur.sinceBeat = 0;
            newBeat = true;
            for (int k = 0; k < kNumEffects; ++k)
            {
                if (0.7f * chaos > random.nextFloat())
                    cur.chaosTarget[(size_t) k] = (2.0f * random.nextFloat() - 1.0f) * chaos * 0.9f;
                else
                    cur.chaosTarget[(size_t) k] = 0.0f;
            }
            amountsMove = canMove();
        }
        else
        {
            ++cur.sinceBeat;
        }

        // Amounts, four effects at a time (all twelve at rest: nothing to do).
        if (amountsMove)
        {
            float a[kNumEffects];
            for (int k = 0; k < kNumEffects; k += 4)
            {
                Vec4 off = load4 (cur.chaosOffset.data() + k);
                off += (load4 (cur.chaosTarget.data() + k) - off) * vChaos;
                store4 (cur.chaosOffset.data() + k, off);
                store4 (a + k, max4 (vZero, min4 (load4 (amount + k) + off, vOne)));
            }
            if (anyForce)
            {
                for (int k = 0; k < kNumEffects; ++k)
                {
                    if (force[k] == nullptr)
                        continue;
                    const float f = force[k][i];
                    if (f >= 0.0f)
                    {
                        const float fc = f < 1.0f ? f : 1.0f;
                        a[k] = (k == fxFilter) ? fc : std::max (a[k], fc);
                    }
                }
            }
            for (int k = 0; k < kNumEffects; k += 4)
            {
                const Vec4 sm = load4 (cur.smoothed.data() + k);
                store4 (cur.smoothed.data() + k, sm + (load4 (a + k) - sm) * vAmt);
            }
        }
        const float A0 = cur.smoothed[0], A1 = cur.smoothed[1], A2 = cur.smoothed[2], A3 = cur.smoothed[3],
                    A4 = cur.smoothed[4], A5 = cur.smoothed[5], A6 = cur.smoothed[6], A7 = cur.smoothed[7],
                    A8 = cur.smoothed[8], A9 = cur.smoothed[9], A10 = cur.smoothed[10], A11 = cur.smoothed[11];

        next = at + 1 < stepSize ? at + 1 : 0;
        newest = (double) (next - 1);

        // In: NaN and infinities count as silence.
        float L = saneSample (left[i]);
        float R = right != nullptr ? saneSample (right[i]) : L;

        // GATE: J open steps spread evenly over a bar of 16 (or 32) steps.
        {
            float target = 1.0f;
            if (A0 > 0.01f)
            {
                const bool fast = A0 > 0.75f;
                const int K = fast ? 32 : 16;
                const int64_t s = floorToInt (E * (fast ? 8.0 : 4.0) + 1.0e-7) & (K - 1); // K is 16 or 32
                int J = K - (int) roundFast ((float) K * A0 * 0.6f);
                J = std::clamp (J, 3, K - 1);
                const bool open = ((s * J) & (K - 1)) < J;
                target = open ? 1.0f : std::max (0.0f, 1.0f - 1.4f * A0);
            }
            cur.gateGain += (target - cur.gateGain) * bGate;
            L *= cur.gateGain;
            R *= cur.gateGain;
        }

        // FILTER: below the middle a resonant low-pass, above it a high-pass.
        {
            const float b = A1 - 0.5f;
            if ((i & 15) == 0 && A1 != cur.filterFor) // the same amount gives the same coefficients
            {
                cur.filterFor = A1;
                const float p = 2.0f * std::abs (b);
                const float fc = b > 0.0f ? 20.0f * std::pow (250.0f, p) : 20000.0f * std::pow (0.0075f, p);
                const float q = 0.45f * p + 0.3f;
                const float k = q < 0.0f ? 2.0f : (q > 1.0f ? 0.1f : 2.0f - 1.9f * q);
                cur.filterCoeffs.set (prewarp (fc, sr), k);
            }
            const Vec4 x{ L, R, 0.0f, 0.0f };
            const SvfOut4 o = svfTick4 (cur.filterCoeffs, cur.filter, x);
            if (std::abs (b) > 0.02f)
            {
                if (b > 0.0f)
                {
                    const Vec4 y = highPassOf4 (cur.filterCoeffs, x, o);
                    L = y[0];
                    R = y[1];
                }
                else
                {
                    L = o.lp[0];
                    R = o.lp[1];
                }
            }
        }

        // KROSS: sample-and-hold plus a coarser grid.
        if (A2 > 0.01f)
        {
            const int hold = (int) roundFast (28.0f * A2 * A2);
            if (hold < cur.krossCounter + 1)
            {
                cur.krossCounter = 0;
                cur.krossHeld = Vec4{ L, R, 0.0f, 0.0f };
            }
            else
            {
                ++cur.krossCounter;
            }
            if (A2 != cur.krossFor) // the grid only moves while the amount does
            {
                cur.krossFor = A2;
                cur.krossSteps = Maths::exp2 (15.0f - 12.0f * A2);
            }
            const float S = cur.krossSteps;
            const Vec4 q = roundFast4 (S * cur.krossHeld) / S;
            L = q[0];
            R = q[1];
        }

        // The 1/16 grid and its draws.
        const int64_t s16 = floorToInt (4.0 * E + 1.0e-7);
        if (s16 == cur.last16)
        {
            ++cur.since16;
            ++cur.sinceBeatGrid;
        }
        else
        {
            cur.last16 = s16;
            cur.since16 = 0;

            cur.hackaDelay = 0.0f;
            if (random.nextFloat() < 0.85f * A3)
                cur.hackaDelay = (float) (random.nextInt (15) + 1) * N;

            cur.glitchActive = random.nextFloat() < 0.75f * A4;
            cur.glitchGrain = N / grains[(size_t) random.nextInt (A4 > 0.6f ? 4 : 2)];
            cur.glitchRate = rates[(size_t) random.nextInt (A4 > 0.4f ? 4 : 2)];

            cur.tonRatio = 1.0f;
            if (random.nextFloat() < 0.8f * A5)
                cur.tonRatio = ratios[(size_t) random.nextInt (A5 > 0.6f ? 6 : 2)];

            if ((s16 & 3) == 0) // a beat
            {
                cur.frysActive = random.nextFloat() < 0.6f * A6;
                cur.frysLength = (random.nextBool() ? 1.0f / 32.0f : 1.0f / 64.0f) * F;
                cur.sinceBeatGrid = 1;
            }
            else
            {
                ++cur.sinceBeatGrid;
            }
        }
        const float t16 = (float) cur.since16;
        const float v = windowGain (std::min (N - t16, t16), D);

        // HACKA: a 1/16 from 1..15 sixteenths ago replaces the signal.
        put (hackaRing, L, R);
        if (A3 > 0.01f && cur.hackaDelay > 0.0f)
        {
            float l, r;
            get (hackaRing, cur.hackaDelay, l, r);
            L = l * v;
            R = r * v;
        }

        // GLITCH: the first grain of the 1/16 repeats at the chosen rate.
        put (glitchRing, L, R);
        if (A4 > 0.01f && cur.glitchActive && cur.glitchGrain > 8.0f)
        {
            const float Q = cur.glitchGrain;
            float P = wrapf (std::abs (cur.glitchRate) * t16, Q);
            if (cur.glitchRate < 0.0f)
                P = Q - P;
            float fade = std::min (Q - P, P);
            if (glitchFadeDiv > 1.0f)
                fade /= glitchFadeDiv;
            const float g = v * clampf (fade, 0.0f, 1.0f);
            const float d = std::max (t16 - P, 0.0f);
            float l, r;
            get (glitchRing, d, l, r);
            L = l * g;
            R = r * g;
        }

        // TONHÖJD: a two-tap pitch shifter over a 45 ms window, faded in and out by its mix.
        put (tonRing, L, R);
        {
            const float target = (A5 > 0.01f && cur.tonRatio != 1.0f) ? 1.0f : 0.0f;
            cur.tonMix += (target - cur.tonMix) * 0.004f;
            if (cur.tonRatio != 1.0f)
                cur.tonCurrentRatio = cur.tonRatio;
            if (cur.tonMix > 0.001f)
            {
                float ph = cur.tonPhase + (1.0f - cur.tonCurrentRatio) / W;
                ph -= floorFast (ph);
                cur.tonPhase = ph;
                float ph2 = ph + 0.5f;
                ph2 -= floorFast (ph2);
                const Vec4 weights = Maths::sinPi4 (Vec4{ ph, ph2, 0.0f, 0.0f });
                const float w1 = weights[0], w2 = weights[1];
                const float d1 = ph * W, d2 = ph2 * W;
                float l1, r1, l2, r2;
                get (tonRing, d1, l1, r1);
                get (tonRing, d2, l2, r2);
                const float sL = 0.75f * (l1 * w1 + l2 * w2);
                const float sR = 0.75f * (r1 * w1 + r2 * w2);
                L += cur.tonMix * (sL - L);
                R += cur.tonMix * (sR - R);
            }
        }

        // FRYS: the first S samples after the beat repeat as a buzz.
        put (frysRing, L, R);
        if (A6 > 0.01f && cur.frysActive && cur.frysLength > 8.0f)
        {
            const float q = (float) cur.sinceBeatGrid;
            const float pos = wrapf (q, cur.frysLength);
            const float u = wrapf (q, F);
            const float fade = windowGain (std::min (F - u, u), D);
            const float d = std::max (q - pos, 0.0f);
            const float mix = std::min (1.0f, 2.0f * A6);
            float l, r;
            get (frysRing, d, l, r);
            L += mix * (l * fade - L);
            R += mix * (r * fade - R);
        }

        // STAMMA: the first cell of the beat repeats.
        put (stammaRing, L, R);
        if (A7 > 0.02f)
        {
            const float C = A7 < 0.4f ? F * 0.5f : (A7 < 0.75f ? F * 0.25f : F * 0.125f);
            const float u = wrapf (G, C);
            const float fade = windowGain (std::min (C - u, u), D);
            const float d = (float) cur.sinceBeat - u;
            const float mix = std::min (1.0f, 3.0f * A7);
            float l, r;
            get (stammaRing, d, l, r);
            L += mix * (l * fade - L);
            R += mix * (r * fade - R);
        }

        // BAKLÄNGES: on a fixed pattern of cells, the cell before plays backwards.
        put (bakRing, L, R);
        if (A8 > 0.01f)
        {
            const int cellsPerBeat = A8 < 0.4f ? 4 : (A8 < 0.75f ? 2 : 1);
            const double ce = E * (double) cellsPerBeat;
            const auto cf = (double) floorToInt (ce + 1.0e-7);
            const auto hash = (uint32_t) ((int64_t) cf & 15) * 2654435761u;
            const float h = (float) (hash >> 22) / 1024.0f;
            if (std::min (1.2f * A8, 0.95f) > h)
            {
                const float len = F / (float) cellsPerBeat;
                const float t = (float) std::max (0.0, ce - cf) * len;
                const float fade = windowGain (std::min (len - t, t), D);
                float l, r;
                get (bakRing, 2.0f * t, l, r);
                L = l * fade;
                R = r * fade;
            }
        }

        // TEJP: over each cell the tape slows down.
        put (tejpRing, L, R);
        {
            const bool twoBeats = A9 > 0.66f;
            const float len = twoBeats ? 2.0f * F : F;
            float u = G;
            if (twoBeats)
            {
                const double half = E * 0.5;
                u = (float) std::max (0.0, half - (double) floorToInt (half + 0.5e-7)) * len;
            }
            if (u < cur.tejpLastPos)
                cur.tejpHead = 0.0;
            cur.tejpLastPos = u;
            cur.tejpHead += A9 != 0.0f ? 1.0 - (double) (0.92f * A9 * (u / len)) : 1.0;
            if (A9 > 0.01f)
            {
                const float fade = windowGain (std::min (len - u, u), D);
                const double d = std::max ((double) u - cur.tejpHead, 0.0);
                const float mix = std::min (1.0f, 4.0f * A9);
                float l, r;
                get (tejpRing, d, l, r);
                L += mix * (l * fade - L);
                R += mix * (r * fade - R);
            }
        }

        // SCRATCH: twice per beat the record slows, stops and runs backwards.
        put (scratchRing, L, R);
        {
            if (newBeat)
                cur.scratchHead = 0.0;
            if (A10 != 0.0f)
                cur.scratchHead += 1.0 - (double) (1.7f * A10 * (1.0f - Maths::cosTwoPi (2.0f * G / F)));
            else
                cur.scratchHead += 1.0;
            if (A10 > 0.01f)
            {
                const float fade = windowGain (std::min (F - G, G), D);
                const double d = std::max ((double) G - cur.scratchHead, 0.0);
                const float mix = std::min (1.0f, 4.0f * A10);
                float l, r;
                get (scratchRing, d, l, r);
                L += mix * (l * fade - L);
                R += mix * (r * fade - R);
            }
        }

        // DUBB: 3/16 ping-pong with band-passed feedback; the taps ring out after the knob closes.
        // Once the ring and its filters hold nothing but zeros and nothing is sent, all of this
        // would only add zeros: just keep the ring turning.
        if (cur.dubbAsleep && A11 == 0.0f)
        {
            dubbRing.write (0.0f, 0.0f);
            L += 0.0f;
            R += 0.0f;
        }
        else
        {
            cur.dubbAsleep = false;
            float tapL, tapR;
            dubbRing.read (dubbDelay, tapL, tapR);
            const Vec4 tap{ tapL, tapR, 0.0f, 0.0f };
            const Vec4 band =
                svfTick4 (cur.dubbLowCoeffs, cur.dubbLow,
                          highPassOf4 (cur.dubbHighCoeffs, tap, svfTick4 (cur.dubbHighCoeffs, cur.dubbHigh, tap)))
                    .lp;
            const float feedback = 0.42f * A11 + 0.45f;
            // Ping-pong: each side sends with the other side's filtered tap.
            const Vec4 send =
                Maths::tanh4 (Vec4{ A11 * L + feedback * band[1], A11 * R + feedback * band[0], 0.0f, 0.0f });
            const float sendL = send[0], sendR = send[1];
            dubbRing.write (sendL, sendR);
            L += 0.8f * tapL;
            R += 0.8f * tapR;
            // Asleep: a whole ring of positive zeros behind us and filters at rest.
            cur.dubbQuiet = (bitsOf (sendL) | bitsOf (sendR)) == 0 ? cur.dubbQuiet + 1 : 0;
            if (cur.dubbQuiet >= dubbRing.getSize())
            {
                const IVec4 held = (IVec4) cur.dubbHigh.ic1 | (IVec4) cur.dubbHigh.ic2 | (IVec4) cur.dubbLow.ic1 |
                                   (IVec4) cur.dubbLow.ic2;
                cur.dubbAsleep = (held[0] | held[1] | held[2] | held[3]) == 0;
            }
        }

        left[i] = L;
        if (right != nullptr)
            right[i] = R;
        at = next;
    }

    // A resonance pushed to infinity by absurd input starts again from silence.
    auto heal = [] (SvfState4& f)
    {
        const IVec4 fine = isFinite4 (f.ic1) & isFinite4 (f.ic2);
        f.ic1 = select4 (fine, f.ic1, splat4 (0.0f));
        f.ic2 = select4 (fine, f.ic2, splat4 (0.0f));
    };
    heal (cur.filter);
    heal (cur.dubbHigh);
    heal (cur.dubbLow);

    for (int r = 0; r < numRings; ++r)
        if (r != ringDubb)
            rings[(size_t) r].setWriteIndex (at);
    st = cur;
    levels = cur.smoothed;
}

} // namespace gk
