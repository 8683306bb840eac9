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

    // TEJP's and SCRATCH's heads move by 1 - (double) (c x amount x something of at most 2) per
    // sample, c below 2. Below this amount the product stays under half a step of the doubles
    // just below 1, so every step is exactly 1, as at rest.
    constexpr float kHeadAtSpeed = 1.0e-17f;

    // A 3 ms window edge: x samples from the nearer edge over a ramp of d samples, 0..1. Skips the
    // division when it could only give 1.
    inline float windowGain (float x, float d) noexcept
    {
        return x >= d ? 1.0f : clampf (x / d, 0.0f, 1.0f);
    }

    // windowGain() lane by lane.
    inline Vec4 windowGain4 (Vec4 x, Vec4 d) noexcept
    {
        const IVec4 inside = x >= d;
        if ((inside[0] & inside[1] & inside[2] & inside[3]) != 0)
            return splat4 (1.0f);
        return select4 (inside, splat4 (1.0f), clampf4 (x / d, splat4 (0.0f), splat4 (1.0f)));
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

// One call of process(): the block's constants, and the work on one chunk after another.
template <class Maths> struct Mangler::Pass
{
    Mangler& m;
    State& cur;
    Scratch& w;

    double ppq, pps;
    float sr, D, bAmt, bChaos, bGate, F, N, glitchFadeDiv, W, dubbDelay, chaos;
    float amount[kNumEffects];
    const float* force[kNumEffects]{};
    bool anyForce = false;
    bool amountsMove = false;

    // The eight four-second rings are written once every sample, so they move in step: one shared
    // write index, handed back to each ring after the block.
    float* ringL[numRings]{};
    float* ringR[numRings]{};
    int size = 0;
    double sizeD = 0.0, maxDelay = 0.0;
    int at = 0; // where the chunk's first sample goes

    // The chunk.
    int base = 0, len = 0, numSeg = 0;
    bool tapsReady = false;
    bool positionsReady = false; // w.g holds the chunk's positions in the beat
    bool tonIdle = false;        // TONHÖJD's shifter stays off and its mix can only fall
    enum DubbMode
    {
        dubbSilent, // asleep and nothing sent
        dubbAhead,  // every tap of the chunk was written before it
        dubbInChunk // so fast a tempo that echoes land inside the chunk
    } dubbMode = dubbSilent;
    bool varies = false;   // the amounts move: w.amt holds them sample by sample
    float hi[kNumEffects]; // the largest amount of the chunk
    Vec4 hiV[kNumEffects / 4];

    Pass (Mangler& mangler, State& state, double position, double step, const float* amounts, float chaosIn,
          const float* const* forces, int n)
        : m (mangler)
        , cur (state)
        , w (mangler.scratch)
        , ppq (position)
        , pps (step)
    {
        sr = (float) m.sampleRate;
        D = 0.003f * sr; // every window fades over 3 ms
        bAmt = 1.0f - std::exp (-1.0f / D);
        bChaos = 1.0f - std::exp (-1.0f / (0.03f * sr));
        bGate = 1.0f - std::exp (-1.0f / (0.0015f * sr));
        F = (float) (1.0 / pps); // samples per beat
        N = F * 0.25f;           // samples per 1/16
        glitchFadeDiv = 0.0007f * sr;
        W = 0.045f * sr;              // TONHÖJD window
        dubbDelay = 0.75f * F - 1.0f; // read before this sample is written: the echo lands on 3/16
        chaos = clamp01 (chaosIn);

        for (int k = 0; k < kNumEffects; ++k)
            amount[k] = amounts != nullptr ? clamp01 (amounts[k]) : (k == fxFilter ? 0.5f : 0.0f);

        // Only channels that force something somewhere in this block are looked at per sample; the
        // player hands over all twelve, mostly holding -1.
        if (forces != nullptr)
        {
            for (int k = 0; k < kNumEffects; ++k)
            {
                const float* f = forces[k];
                if (f != nullptr && anyAtLeastZero (f, n))
                {
                    force[k] = f;
                    anyForce = true;
                }
            }
        }

        for (int r = 0; r < numRings; ++r)
        {
            ringL[r] = m.rings[(size_t) r].channel (0);
            ringR[r] = m.rings[(size_t) r].channel (1);
        }
        size = m.rings[ringHacka].getSize();
        sizeD = (double) size;
        maxDelay = (double) (size - 3);
        at = m.rings[ringHacka].getWriteIndex();
        amountsMove = canMove();
    }

    static bool anyAtLeastZero (const float* f, int n) noexcept
    {
        // The largest value that is a number: max4 (m, v) keeps m where v is NaN.
        const Vec4 none = splat4 (-1.0f);
        Vec4 m0 = none, m1 = none, m2 = none, m3 = none;
        int i = 0;
        for (; i + 16 <= n; i += 16)
        {
            m0 = max4 (m0, load4 (f + i));
            m1 = max4 (m1, load4 (f + i + 4));
            m2 = max4 (m2, load4 (f + i + 8));
            m3 = max4 (m3, load4 (f + i + 12));
        }
        for (; i + 4 <= n; i += 4)
            m0 = max4 (m0, load4 (f + i));
        bool used = anyOf ((m0 >= 0.0f) | (m1 >= 0.0f) | (m2 >= 0.0f) | (m3 >= 0.0f));
        for (; i < n; ++i)
            used |= f[i] >= 0.0f;
        return used;
    }

    // Whether the amounts can still move: a force in the block, a CHAOS nudge on its way, or a
    // smoother not yet at rest (bit for bit). Asked again whenever a beat brings new nudges.
    bool canMove() const noexcept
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
    }

    //==============================================================================
    // Grid, draws and amounts.

    bool changedAt (int j, int64_t beat, int64_t s16) const noexcept
    {
        const double E = ppq + (double) (base + j) * pps;
        return floorToInt (E + 1.0e-7) != beat || floorToInt (4.0 * E + 1.0e-7) != s16;
    }

    // The amounts of samples [from, to).
    void amounts (int from, int to) noexcept
    {
        static_assert (kNumEffects == 12);
        if (!amountsMove)
        {
            if (varies)
            {
                const Vec4 s0 = load4 (cur.smoothed.data()), s1 = load4 (cur.smoothed.data() + 4),
                           s2 = load4 (cur.smoothed.data() + 8);
                for (int j = from; j < to; ++j)
                {
                    store4 (w.amt[j], s0);
                    store4 (w.amt[j] + 4, s1);
                    store4 (w.amt[j] + 8, s2);
                }
            }
            return;
        }
        if (!varies)
        {
            // Until now they held still.
            for (int q = 0; q < 3; ++q)
                hiV[q] = load4 (cur.smoothed.data() + 4 * q);
            for (int j = 0; j < from; ++j)
                for (int q = 0; q < 3; ++q)
                    store4 (w.amt[j] + 4 * q, hiV[q]);
            varies = true;
        }
        const Vec4 vChaos = splat4 (bChaos), vAmt = splat4 (bAmt), vZero = splat4 (0.0f), vOne = splat4 (1.0f);
        Vec4 off[3], target[3], amt[3], sm[3];
        for (int q = 0; q < 3; ++q)
        {
            off[q] = load4 (cur.chaosOffset.data() + 4 * q);
            target[q] = load4 (cur.chaosTarget.data() + 4 * q);
            amt[q] = load4 (amount + 4 * q);
            sm[q] = load4 (cur.smoothed.data() + 4 * q);
        }
        for (int j = from; j < to; ++j)
        {
            Vec4 av[3];
            for (int q = 0; q < 3; ++q)
            {
                off[q] += (target[q] - off[q]) * vChaos;
                av[q] = max4 (vZero, min4 (amt[q] + off[q], vOne));
            }
            if (anyForce)
            {
                // FILTER follows a force itself, the others take the larger of force and amount.
                const int i = base + j;
                auto f = [&] (int k) { return force[k] != nullptr ? force[k][i] : -1.0f; };
                for (int q = 0; q < 3; ++q)
                {
                    const Vec4 fv{ f (4 * q), f (4 * q + 1), f (4 * q + 2), f (4 * q + 3) };
                    const Vec4 fc = select4 (fv < 1.0f, fv, vOne);
                    Vec4 forced = max4 (av[q], fc);
                    if (q == fxFilter / 4)
                        forced = select4 (IVec4{ fxFilter % 4 == 0 ? -1 : 0, fxFilter % 4 == 1 ? -1 : 0,
                                                 fxFilter % 4 == 2 ? -1 : 0, fxFilter % 4 == 3 ? -1 : 0 },
                                          fc, forced);
                    av[q] = select4 (fv >= 0.0f, forced, av[q]);
                }
            }
            for (int q = 0; q < 3; ++q)
            {
                sm[q] = sm[q] + (av[q] - sm[q]) * vAmt;
                store4 (w.amt[j] + 4 * q, sm[q]);
                hiV[q] = max4 (hiV[q], sm[q]);
            }
        }
        for (int q = 0; q < 3; ++q)
        {
            store4 (cur.chaosOffset.data() + 4 * q, off[q]);
            store4 (cur.smoothed.data() + 4 * q, sm[q]);
        }
    }

    void control() noexcept
    {
        numSeg = 0;
        varies = false;
        for (int j = 0; j < len;)
        {
            const double E = ppq + (double) (base + j) * pps;
            const int64_t beat = floorToInt (E + 1.0e-7);
            Segment& s = w.seg[numSeg++];
            s.from = j;
            s.newBeat = false;

            // CHAOS, once per beat: one nudge per effect of at most +-0.9 x chaos.
            if (beat != cur.lastBeat)
            {
                cur.lastBeat = beat;
                cur.sinceBeat = 0;
                s.newBeat = true;
                for (int k = 0; k < kNumEffects; ++k)
                {
                    if (0.7f * chaos > m.random.nextFloat())
                        cur.chaosTarget[(size_t) k] = (2.0f * m.random.nextFloat() - 1.0f) * chaos * 0.9f;
                    else
                        cur.chaosTarget[(size_t) k] = 0.0f;
                }
                amountsMove = canMove();
            }
            else
            {
                ++cur.sinceBeat;
            }

            amounts (j, j + 1);

            // The 1/16 grid and its draws.
            const int64_t s16 = floorToInt (4.0 * E + 1.0e-7);
            if (s16 == cur.last16)
            {
                ++cur.since16;
                ++cur.sinceBeatGrid;
            }
            else
            {
                const float A3 = cur.smoothed[3], A4 = cur.smoothed[4], A5 = cur.smoothed[5], A6 = cur.smoothed[6];
                juce::Random& random = m.random;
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
            s.beatE = (double) beat;
            s.since16 = cur.since16;
            s.sinceBeat = cur.sinceBeat;
            s.sinceBeatGrid = cur.sinceBeatGrid;
            s.hackaDelay = cur.hackaDelay;
            s.glitchActive = cur.glitchActive;
            s.glitchGrain = cur.glitchGrain;
            s.glitchRate = cur.glitchRate;
            s.tonRatio = cur.tonRatio;
            s.frysActive = cur.frysActive;
            s.frysLength = cur.frysLength;

            // Up to the next new beat or 1/16 nothing but the counters moves. Both grids only ever
            // step forward along a block, so the first sample where either has moved is found by
            // halving.
            int lowEnd = j + 1, highEnd = len;
            while (lowEnd < highEnd)
            {
                const int mid = (lowEnd + highEnd) / 2;
                if (changedAt (mid, beat, s16))
                    highEnd = mid;
                else
                    lowEnd = mid + 1;
            }
            const int end = lowEnd;
            amounts (j + 1, end);
            const int64_t more = end - j - 1;
            cur.sinceBeat += more;
            cur.since16 += more;
            cur.sinceBeatGrid += more;
            s.to = end;
            j = end;
        }

        for (int k = 0; k < kNumEffects; ++k)
            hi[k] = varies ? hiV[k / 4][k % 4] : cur.smoothed[(size_t) k];
    }

    // The chunk's amounts of one effect, sample by sample.
    struct Row
    {
        const float* p;
        int stride;
        float operator[] (int j) const noexcept { return p[j * stride]; }
    };

    Row row (int k) const noexcept
    {
        return varies ? Row{ &w.amt[0][k], kNumEffects } : Row{ &cur.smoothed[(size_t) k], 0 };
    }

    // Samples into the beat of sample j of segment s, measured from the same line as the beat
    // index, so a position a hair before the line (rounding) counts as the new beat's start and not
    // as the old one's end.
    float intoBeat (const Segment& s, int j) const noexcept
    {
        const double E = ppq + (double) (base + j) * pps;
        return (float) std::max (0.0, E - s.beatE) * F;
    }

    // intoBeat() of every sample of the chunk in w.g, for the first effect that needs them all.
    void beatPositions() noexcept
    {
        if (positionsReady)
            return;
        positionsReady = true;
        for (int g = 0; g < numSeg; ++g)
            for (int j = w.seg[g].from; j < w.seg[g].to; ++j)
                w.g[j] = intoBeat (w.seg[g], j);
    }

    //==============================================================================
    // Ring helpers.

    struct Tap
    {
        int at;        // where this sample goes
        double newest; // its index once written, as the reads want it
    };

    Tap tapAt (int j) const noexcept { return { w.ringAt[j], w.ringNewest[j] }; }

    // Works out the ring positions of the chunk's samples, for the first effect that reads back.
    void taps() noexcept
    {
        if (tapsReady)
            return;
        tapsReady = true;
        for (int j = 0; j < len; ++j)
        {
            int a = at + j;
            if (a >= size)
                a -= size;
            const int next = a + 1 < size ? a + 1 : 0;
            w.ringAt[j] = a;
            w.ringNewest[j] = (double) (next - 1);
        }
    }

    void put (int r, const Tap& t, float l, float rr) const noexcept
    {
        ringL[r][t.at] = l;
        ringR[r][t.at] = rr;
    }

    void get (int r, const Tap& t, double delay, float& l, float& rr) const noexcept
    {
        FxRing::readFrom (ringL[r], ringR[r], size, sizeD, maxDelay, t.newest, delay, l, rr);
    }

    // Records samples j .. j + 3 (those inside the chunk) in ring r, each just before it reads back
    // where `on` (at delayOf (lane)); lanes that read nothing give 0.
    template <class DelayOf>
    void putAndRead4 (int r, int j, IVec4 on, DelayOf delayOf, Vec4& lOut, Vec4& rOut) const noexcept
    {
        float l0 = 0.0f, l1 = 0.0f, l2 = 0.0f, l3 = 0.0f, r0 = 0.0f, r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
        auto one = [&] (int k, float& lk, float& rk)
        {
            if (j + k >= len)
                return;
            const Tap t = tapAt (j + k);
            put (r, t, w.x[0][j + k], w.x[1][j + k]);
            if (on[k] != 0)
                get (r, t, delayOf (k), lk, rk);
        };
        one (0, l0, r0);
        one (1, l1, r1);
        one (2, l2, r2);
        one (3, l3, r3);
        lOut = Vec4{ l0, l1, l2, l3 };
        rOut = Vec4{ r0, r1, r2, r3 };
    }

    // The amounts of samples j .. j + 3.
    static Vec4 four (const Row& a, int j) noexcept { return Vec4{ a[j], a[j + 1], a[j + 2], a[j + 3] }; }

    // The chunk's input of an effect that reads nothing back in this chunk.
    void record (int r) const noexcept { FxRing::writeInto (ringL[r], ringR[r], size, at, w.x[0], w.x[1], len); }

    static bool whole (double x) noexcept { return x >= 0.0 && x < 4.0e15 && x == std::floor (x); }

    // x + 1 + 1 + ... (count times) as the sample loop adds it.
    static double addOnes (double x, int count) noexcept
    {
        if (whole (x))
            return x + (double) count; // every step exact
        for (int c = 0; c < count; ++c)
            x += 1.0;
        return x;
    }

    //==============================================================================
    // The effects, each over the whole chunk.

    void gate() noexcept
    {
        float* L = w.x[0];
        float* R = w.x[1];
        if (hi[0] <= 0.01f)
        {
            // The gain heads for 1; once it can move no further, it is a plain factor.
            const float g = cur.gateGain;
            if (bitsOf (g + (1.0f - g) * bGate) == bitsOf (g))
            {
                if (g != 1.0f)
                    for (int j = 0; j < len; ++j)
                    {
                        L[j] *= g;
                        R[j] *= g;
                    }
                return;
            }
        }
        const Row a = row (fxGate);
        float gain = cur.gateGain;
        for (int j = 0; j < len; ++j)
        {
            const float A0 = a[j];
            float target = 1.0f;
            if (A0 > 0.01f)
            {
                const double E = ppq + (double) (base + j) * pps;
                const bool fast = A0 > 0.75f;
                const int K = fast ? 32 : 16;
                const int64_t s = floorToInt (E * (fast ? 8.0 : 4.0) + 1.0e-7) & (K - 1); // K is 16 or 32
                int J = K - (int) roundFast ((float) K * A0 * 0.6f);
                J = std::clamp (J, 3, K - 1);
                const bool open = ((s * J) & (K - 1)) < J;
                target = open ? 1.0f : std::max (0.0f, 1.0f - 1.4f * A0);
            }
            gain += (target - gain) * bGate;
            L[j] *= gain;
            R[j] *= gain;
        }
        cur.gateGain = gain;
    }

    void filterCoeffsFor (float A1) noexcept
    {
        if (A1 == cur.filterFor) // the same amount gives the same coefficients
            return;
        cur.filterFor = A1;
        const float b = A1 - 0.5f;
        const float p = 2.0f * std::abs (b);
        const float fc = b > 0.0f ? 20.0f * std::pow (250.0f, p) : 20000.0f * std::pow (0.0075f, p);
        const float q = 0.45f * p + 0.3f;
        const float k = q < 0.0f ? 2.0f : (q > 1.0f ? 0.1f : 2.0f - 1.9f * q);
        cur.filterCoeffs.set (prewarp (fc, sr), k);
    }

    // Work that depends on nothing of the chunk's signal, done inside FILTER's loop so that its
    // chains of dependent operations overlap those of the FILTER: DUBB's feedback band (when every
    // tap lies before the chunk) and TONHÖJD's fading mix.
    struct Side
    {
        bool band = false, fade = false;
        bool tapsRead = false; // DUBB's taps are in tapL and tapR already
        const float* rl = nullptr;
        const float* rr = nullptr;
        int ringSize = 0, wi = 0;
        float delay = 0.0f;
        SvfCoeffs hc, lc;
        SvfState4 hs, ls;
        float* tapL = nullptr;
        float* tapR = nullptr;
        float* bandL = nullptr;
        float* bandR = nullptr;
        float mix = 0.0f;

        void operator() (int j) noexcept
        {
            if (band)
            {
                float tl, tr;
                if (tapsRead)
                {
                    tl = tapL[j];
                    tr = tapR[j];
                }
                else
                {
                    FxRing::readAt (rl, rr, ringSize, wi, delay, tl, tr);
                    wi = wi + 1 < ringSize ? wi + 1 : 0;
                    tapL[j] = tl;
                    tapR[j] = tr;
                }
                const Vec4 tap{ tl, tr, 0.0f, 0.0f };
                const Vec4 b = svfTick4 (lc, ls, highPassOf4 (hc, tap, svfTick4 (hc, hs, tap))).lp;
                bandL[j] = b[0];
                bandR[j] = b[1];
            }
            if (fade)
                mix -= mix * 0.004f; // as mix += (0 - mix) x 0.004 for a mix of 0 or more
        }
    };

    Side side() noexcept
    {
        Side sd;
        if (dubbMode == dubbAhead)
        {
            FxRing& ring = m.rings[ringDubb];
            sd.band = true;
            sd.rl = ring.channel (0);
            sd.rr = ring.channel (1);
            sd.ringSize = ring.getSize();
            sd.wi = ring.getWriteIndex();
            sd.delay = dubbDelay;
            sd.hc = cur.dubbHighCoeffs;
            sd.lc = cur.dubbLowCoeffs;
            sd.hs = cur.dubbHigh;
            sd.ls = cur.dubbLow;
            sd.tapL = w.tap[0];
            sd.tapR = w.tap[1];
            sd.bandL = w.band[0];
            sd.bandR = w.band[1];
            // The delay holds for the block: the taps come from consecutive samples.
            const int last = (sd.wi + len - 1) % sd.ringSize;
            sd.tapsRead = FxRing::readRun (sd.rl, sd.rr, sd.ringSize, (double) sd.ringSize, (double) (sd.ringSize - 3),
                                           (double) (sd.wi - 1), (double) (last - 1), len, dubbDelay, sd.tapL, sd.tapR);
        }
        sd.mix = cur.tonMix;
        // Fading only while the mix still moves: a tiny mix can stick where its step flushes to zero.
        sd.fade = tonIdle && bitsOf (sd.mix - sd.mix * 0.004f) != bitsOf (sd.mix);
        return sd;
    }

    void filter() noexcept
    {
        Side sd = side();
        if (sd.band || sd.fade)
            filterWith<true> (sd);
        else
            filterWith<false> (sd);
        if (sd.band)
        {
            cur.dubbHigh = sd.hs;
            cur.dubbLow = sd.ls;
        }
        if (sd.fade)
            cur.tonMix = sd.mix;
    }

    // FILTER's coefficients are worked out on every 16th sample of the stream; the samples of the
    // chunk before its first such sample keep the coefficients of the last one.
    int filterGridOffset() const noexcept { return (int) ((cur.samplesDone + base) & 15); }

    template <bool withSide>
    void filterRun (const SvfCoeffs c, float b, SvfState4& s, Side& sd, int from, int to) noexcept
    {
        float* L = w.x[0];
        float* R = w.x[1];
        if (!(std::abs (b) > 0.02f))
        {
            // The signal passes; the states keep running.
            for (int j = from; j < to; ++j)
            {
                svfTick4 (c, s, Vec4{ L[j], R[j], 0.0f, 0.0f });
                if constexpr (withSide)
                    sd (j);
            }
        }
        else if (b > 0.0f)
        {
            for (int j = from; j < to; ++j)
            {
                const Vec4 x{ L[j], R[j], 0.0f, 0.0f };
                const Vec4 y = highPassOf4 (c, x, svfTick4 (c, s, x));
                L[j] = y[0];
                R[j] = y[1];
                if constexpr (withSide)
                    sd (j);
            }
        }
        else
        {
            for (int j = from; j < to; ++j)
            {
                const SvfOut4 o = svfTick4 (c, s, Vec4{ L[j], R[j], 0.0f, 0.0f });
                L[j] = o.lp[0];
                R[j] = o.lp[1];
                if constexpr (withSide)
                    sd (j);
            }
        }
    }

    template <bool withSide> void filterWith (Side& sd) noexcept
    {
        float* L = w.x[0];
        float* R = w.x[1];
        SvfState4 s = cur.filter;
        const int offset = filterGridOffset();
        const int firstGrid = std::min (len, offset == 0 ? 0 : 16 - offset);
        if (!varies)
        {
            // One amount for the chunk: the carried coefficients up to the first grid sample, then
            // those of this amount.
            const float A1 = cur.smoothed[fxFilter];
            const float b = A1 - 0.5f;
            filterRun<withSide> (cur.filterCoeffs, b, s, sd, 0, firstGrid);
            if (firstGrid < len)
            {
                filterCoeffsFor (A1);
                filterRun<withSide> (cur.filterCoeffs, b, s, sd, firstGrid, len);
            }
            cur.filter = s;
            return;
        }
        // The coefficients of every grid sample first (library calls), then the filter in a loop
        // free of calls. Set 0 holds the carried coefficients when the chunk starts off the grid.
        const Row a = row (fxFilter);
        SvfCoeffs* sets = w.filterSets;
        sets[0] = cur.filterCoeffs;
        for (int j = firstGrid; j < len; j += 16)
        {
            filterCoeffsFor (a[j]);
            sets[(offset + j) >> 4] = cur.filterCoeffs;
        }
        for (int j = 0; j < len; ++j)
        {
            const float A1 = a[j];
            const float b = A1 - 0.5f;
            const SvfCoeffs& c = sets[(offset + j) >> 4];
            const Vec4 x{ L[j], R[j], 0.0f, 0.0f };
            const SvfOut4 o = svfTick4 (c, s, x);
            if (std::abs (b) > 0.02f)
            {
                if (b > 0.0f)
                {
                    const Vec4 y = highPassOf4 (c, x, o);
                    L[j] = y[0];
                    R[j] = y[1];
                }
                else
                {
                    L[j] = o.lp[0];
                    R[j] = o.lp[1];
                }
            }
            if constexpr (withSide)
                sd (j);
        }
        cur.filter = s;
    }

    void kross() noexcept
    {
        if (!(hi[fxKross] > 0.01f))
            return;
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxKross);

        // The grid follows the amount alone: its steps first, in a loop of their own (the library
        // call would otherwise make the sample loop keep its values in memory).
        float* steps = w.count;
        float at = cur.krossFor, step = cur.krossSteps;
        for (int j = 0; j < len; ++j)
        {
            const float A2 = a[j];
            if (A2 > 0.01f && A2 != at) // the grid only moves while the amount does
            {
                at = A2;
                step = Maths::exp2 (15.0f - 12.0f * A2);
            }
            steps[j] = step;
        }
        cur.krossFor = at;
        cur.krossSteps = step;

        int counter = cur.krossCounter;
        Vec4 held = cur.krossHeld;
        for (int j = 0; j < len; ++j)
        {
            const float A2 = a[j];
            if (!(A2 > 0.01f))
                continue;
            const int hold = (int) roundFast (28.0f * A2 * A2);
            if (hold < counter + 1)
            {
                counter = 0;
                held = Vec4{ L[j], R[j], 0.0f, 0.0f };
            }
            else
            {
                ++counter;
            }
            const float S = steps[j];
            const Vec4 q = roundFast4 (S * held) / S;
            L[j] = q[0];
            R[j] = q[1];
        }
        cur.krossCounter = counter;
        cur.krossHeld = held;
    }

    // The 1/16 window of a sample t samples into its 1/16.
    float window16 (float t16) const noexcept { return windowGain (std::min (N - t16, t16), D); }

    // Whether effect fx can reach its threshold in this chunk and some segment asks it to read its ring.
    template <typename Pred> bool anySegment (int fx, Pred pred) const noexcept
    {
        if (!(hi[fx] > 0.01f))
            return false;
        for (int g = 0; g < numSeg; ++g)
            if (pred (w.seg[g]))
                return true;
        return false;
    }

    void hacka() noexcept
    {
        const bool reads = anySegment (fxHacka, [] (const Segment& s) { return s.hackaDelay > 0.0f; });
        if (!reads)
        {
            record (ringHacka);
            return;
        }
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxHacka);
        taps();

        // With the delay well inside the ring, no read reaches what this chunk writes after the
        // sample reading: record first, then read each 1/16 as a run of consecutive samples.
        bool ahead = true;
        for (int g = 0; g < numSeg; ++g)
            ahead &= w.seg[g].hackaDelay < (float) (size - kChunk - 8);
        if (!ahead)
        {
            for (int g = 0; g < numSeg; ++g)
            {
                const Segment& s = w.seg[g];
                for (int j = s.from; j < s.to; ++j)
                {
                    const Tap t = tapAt (j);
                    put (ringHacka, t, L[j], R[j]);
                    if (a[j] > 0.01f && s.hackaDelay > 0.0f)
                    {
                        const float v = window16 ((float) (s.since16 + (j - s.from)));
                        float l, r;
                        get (ringHacka, t, s.hackaDelay, l, r);
                        L[j] = l * v;
                        R[j] = r * v;
                    }
                }
            }
            return;
        }

        record (ringHacka);
        float* backL = w.back[0];
        float* backR = w.back[1];
        for (int g = 0; g < numSeg; ++g)
        {
            const Segment& s = w.seg[g];
            if (!(s.hackaDelay > 0.0f))
                continue;
            const int count = s.to - s.from;
            if (!FxRing::readRun (ringL[ringHacka], ringR[ringHacka], size, sizeD, maxDelay, w.ringNewest[s.from],
                                  w.ringNewest[s.to - 1], count, s.hackaDelay, backL + s.from, backR + s.from))
            {
                for (int j = s.from; j < s.to; ++j)
                    get (ringHacka, tapAt (j), s.hackaDelay, backL[j], backR[j]);
            }
            for (int j = s.from; j < s.to; ++j)
            {
                if (a[j] > 0.01f)
                {
                    const float v = window16 ((float) (s.since16 + (j - s.from)));
                    L[j] = backL[j] * v;
                    R[j] = backR[j] * v;
                }
            }
        }
    }

    void glitch() noexcept
    {
        const bool reads =
            anySegment (fxGlitch, [] (const Segment& s) { return s.glitchActive && s.glitchGrain > 8.0f; });
        if (!reads)
        {
            record (ringGlitch);
            return;
        }
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxGlitch);
        taps();
        for (int g = 0; g < numSeg; ++g)
        {
            const Segment& s = w.seg[g];
            for (int j = s.from; j < s.to; ++j)
            {
                const Tap t = tapAt (j);
                put (ringGlitch, t, L[j], R[j]);
                if (a[j] > 0.01f && s.glitchActive && s.glitchGrain > 8.0f)
                {
                    const float t16 = (float) (s.since16 + (j - s.from));
                    const float v = window16 (t16);
                    const float Q = s.glitchGrain;
                    float P = wrapf (std::abs (s.glitchRate) * t16, Q);
                    if (s.glitchRate < 0.0f)
                        P = Q - P;
                    float fade = std::min (Q - P, P);
                    if (glitchFadeDiv > 1.0f)
                        fade /= glitchFadeDiv;
                    const float gain = v * clampf (fade, 0.0f, 1.0f);
                    const float d = std::max (t16 - P, 0.0f);
                    float l, r;
                    get (ringGlitch, t, d, l, r);
                    L[j] = l * gain;
                    R[j] = r * gain;
                }
            }
        }
    }

    void tonhojd() noexcept
    {
        if (tonIdle)
        {
            // The mix can only fall (FILTER's loop has let it fade) and the shifter stays off.
            record (ringTonhojd);
            for (int g = 0; g < numSeg; ++g)
                if (w.seg[g].tonRatio != 1.0f)
                    cur.tonCurrentRatio = w.seg[g].tonRatio;
            return;
        }
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxTonhojd);
        taps();

        // The mix and the phases, sample by sample.
        float* mixes = w.mix;
        float* ph1 = w.phase[0];
        float* ph2 = w.phase[1];
        float mix = cur.tonMix, ratio = cur.tonCurrentRatio, phase = cur.tonPhase;
        for (int g = 0; g < numSeg; ++g)
        {
            const Segment& s = w.seg[g];
            if (s.tonRatio != 1.0f)
                ratio = s.tonRatio;
            const float step = (1.0f - ratio) / W;
            for (int j = s.from; j < s.to; ++j)
            {
                const float target = (a[j] > 0.01f && s.tonRatio != 1.0f) ? 1.0f : 0.0f;
                mix += (target - mix) * 0.004f;
                mixes[j] = mix;
                float p1 = 0.0f, p2 = 0.0f;
                if (mix > 0.001f)
                {
                    p1 = phase + step;
                    p1 -= floorFast (p1);
                    phase = p1;
                    p2 = p1 + 0.5f;
                    p2 -= floorFast (p2);
                }
                ph1[j] = p1;
                ph2[j] = p2;
            }
        }
        cur.tonMix = mix;
        cur.tonCurrentRatio = ratio;
        cur.tonPhase = phase;

        // The two taps, weighted, two samples at a time.
        for (int j = 0; j < len; j += 2)
        {
            const Vec4 weights = Maths::sinPi4 (Vec4{ ph1[j], ph2[j], ph1[j + 1], ph2[j + 1] });
            for (int k = 0; k < 2 && j + k < len; ++k)
            {
                const int i = j + k;
                const Tap t = tapAt (i);
                put (ringTonhojd, t, L[i], R[i]);
                const float m = mixes[i];
                if (!(m > 0.001f))
                    continue;
                const float w1 = weights[2 * k], w2 = weights[2 * k + 1];
                const float d1 = ph1[i] * W, d2 = ph2[i] * W;
                float l1, r1, l2, r2;
                get (ringTonhojd, t, d1, l1, r1);
                get (ringTonhojd, t, d2, l2, r2);
                const float sL = 0.75f * (l1 * w1 + l2 * w2);
                const float sR = 0.75f * (r1 * w1 + r2 * w2);
                L[i] += m * (sL - L[i]);
                R[i] += m * (sR - R[i]);
            }
        }
    }

    void frys() noexcept
    {
        const bool reads = anySegment (fxFrys, [] (const Segment& s) { return s.frysActive && s.frysLength > 8.0f; });
        if (!reads)
        {
            record (ringFrys);
            return;
        }
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxFrys);
        taps();
        for (int g = 0; g < numSeg; ++g)
        {
            const Segment& s = w.seg[g];
            for (int j = s.from; j < s.to; ++j)
            {
                const Tap t = tapAt (j);
                put (ringFrys, t, L[j], R[j]);
                const float A6 = a[j];
                if (A6 > 0.01f && s.frysActive && s.frysLength > 8.0f)
                {
                    const float q = (float) (s.sinceBeatGrid + (j - s.from));
                    const float pos = wrapf (q, s.frysLength);
                    const float u = wrapf (q, F);
                    const float fade = windowGain (std::min (F - u, u), D);
                    const float d = std::max (q - pos, 0.0f);
                    const float mix = std::min (1.0f, 2.0f * A6);
                    float l, r;
                    get (ringFrys, t, d, l, r);
                    L[j] += mix * (l * fade - L[j]);
                    R[j] += mix * (r * fade - R[j]);
                }
            }
        }
    }

    void stamma() noexcept
    {
        if (!(hi[fxStamma] > 0.02f))
        {
            record (ringStamma);
            return;
        }
        beatPositions();
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxStamma);
        taps();
        float* sinceBeat = w.count;
        for (int g = 0; g < numSeg; ++g)
            for (int j = w.seg[g].from; j < w.seg[g].to; ++j)
                sinceBeat[j] = (float) (w.seg[g].sinceBeat + (j - w.seg[g].from));
        const Vec4 half = splat4 (F * 0.5f), quarter = splat4 (F * 0.25f), eighth = splat4 (F * 0.125f);
        const Vec4 vD = splat4 (D), one = splat4 (1.0f);
        for (int j = 0; j < len; j += 4)
        {
            const Vec4 A7 = four (a, j);
            const IVec4 on = A7 > 0.02f;
            if (!anyOf (on))
            {
                for (int k = 0; k < 4 && j + k < len; ++k)
                    put (ringStamma, tapAt (j + k), L[j + k], R[j + k]);
                continue;
            }
            const Vec4 C = select4 (A7 < 0.4f, half, select4 (A7 < 0.75f, quarter, eighth));
            const Vec4 u = wrapf4 (load4 (w.g + j), C);
            const Vec4 fade = windowGain4 (min4 (C - u, u), vD);
            const Vec4 d = load4 (sinceBeat + j) - u;
            const Vec4 mix = min4 (one, 3.0f * A7);
            Vec4 l, r;
            putAndRead4 (
                ringStamma, j, on, [&] (int k) { return (double) d[k]; }, l, r);
            const Vec4 x = load4 (L + j), y = load4 (R + j);
            store4 (L + j, select4 (on, x + mix * (l * fade - x), x));
            store4 (R + j, select4 (on, y + mix * (r * fade - y), y));
        }
    }

    void baklanges() noexcept
    {
        if (!(hi[fxBaklanges] > 0.01f))
        {
            record (ringBaklanges);
            return;
        }
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxBaklanges);
        const float quarterBeat = F / 4.0f, halfBeat = F / 2.0f; // the cells' lengths
        taps();
        for (int j = 0; j < len; ++j)
        {
            const Tap t = tapAt (j);
            put (ringBaklanges, t, L[j], R[j]);
            const float A8 = a[j];
            if (A8 > 0.01f)
            {
                const double E = ppq + (double) (base + j) * pps;
                const int cellsPerBeat = A8 < 0.4f ? 4 : (A8 < 0.75f ? 2 : 1);
                const double ce = E * (double) cellsPerBeat;
                const auto cf = (double) floorToInt (ce + 1.0e-7);
                const auto hash = (uint32_t) ((int64_t) cf & 15) * 2654435761u;
                const float h = (float) (hash >> 22) / 1024.0f;
                if (std::min (1.2f * A8, 0.95f) > h)
                {
                    const float cellLen = cellsPerBeat == 4 ? quarterBeat : (cellsPerBeat == 2 ? halfBeat : F);
                    const float tc = (float) std::max (0.0, ce - cf) * cellLen;
                    const float fade = windowGain (std::min (cellLen - tc, tc), D);
                    float l, r;
                    get (ringBaklanges, t, 2.0f * tc, l, r);
                    L[j] = l * fade;
                    R[j] = r * fade;
                }
            }
        }
    }

    void tejp() noexcept
    {
        if (hi[fxTejp] < kHeadAtSpeed)
        {
            // At rest the tape runs at speed: the head counts samples from the start of the beat.
            record (ringTejp);
            double head = cur.tejpHead;
            float last = cur.tejpLastPos;
            for (int g = 0; g < numSeg; ++g)
            {
                const Segment& s = w.seg[g];
                if (intoBeat (s, s.from) < last) // within a segment the position only grows
                    head = 0.0;
                head = addOnes (head, s.to - s.from);
                last = intoBeat (s, s.to - 1);
            }
            cur.tejpHead = head;
            cur.tejpLastPos = last;
            return;
        }
        beatPositions();
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxTejp);
        if (!(hi[fxTejp] > 0.01f))
        {
            // Nothing read back: only the head moves (the amount being small, a cell is one beat).
            record (ringTejp);
            double head = cur.tejpHead;
            float last = cur.tejpLastPos;
            for (int j = 0; j < len; ++j)
            {
                const float A9 = a[j];
                const float u = w.g[j];
                if (u < last)
                    head = 0.0;
                last = u;
                head += A9 < kHeadAtSpeed ? 1.0 : 1.0 - (double) (0.92f * A9 * (u / F));
            }
            cur.tejpHead = head;
            cur.tejpLastPos = last;
            return;
        }
        taps();

        // Where the tape is in its cell and how far back the head has fallen, sample by sample.
        float* pos = w.count;
        double* delay = w.delay;
        double head = cur.tejpHead;
        float last = cur.tejpLastPos;
        for (int j = 0; j < len; ++j)
        {
            const float A9 = a[j];
            const bool twoBeats = A9 > 0.66f;
            const float cellLen = twoBeats ? 2.0f * F : F;
            float u = w.g[j];
            if (twoBeats)
            {
                const double E = ppq + (double) (base + j) * pps;
                const double half = E * 0.5;
                u = (float) std::max (0.0, half - (double) floorToInt (half + 0.5e-7)) * cellLen;
            }
            if (u < last)
                head = 0.0;
            last = u;
            head += A9 != 0.0f ? 1.0 - (double) (0.92f * A9 * (u / cellLen)) : 1.0;
            pos[j] = u;
            delay[j] = std::max ((double) u - head, 0.0);
        }
        cur.tejpHead = head;
        cur.tejpLastPos = last;

        const Vec4 vF = splat4 (F), vF2 = splat4 (2.0f * F), vD = splat4 (D), one = splat4 (1.0f);
        for (int j = 0; j < len; j += 4)
        {
            const Vec4 A9 = four (a, j);
            const IVec4 on = A9 > 0.01f;
            if (!anyOf (on))
            {
                for (int k = 0; k < 4 && j + k < len; ++k)
                    put (ringTejp, tapAt (j + k), L[j + k], R[j + k]);
                continue;
            }
            const Vec4 cellLen = select4 (A9 > 0.66f, vF2, vF);
            const Vec4 u = load4 (pos + j);
            const Vec4 fade = windowGain4 (min4 (cellLen - u, u), vD);
            const Vec4 mix = min4 (one, 4.0f * A9);
            Vec4 l, r;
            putAndRead4 (
                ringTejp, j, on, [&] (int k) { return delay[j + k]; }, l, r);
            const Vec4 x = load4 (L + j), y = load4 (R + j);
            store4 (L + j, select4 (on, x + mix * (l * fade - x), x));
            store4 (R + j, select4 (on, y + mix * (r * fade - y), y));
        }
    }

    void scratchEffect() noexcept
    {
        if (hi[fxScratch] < kHeadAtSpeed)
        {
            // At rest the record runs at speed: the head counts samples from the start of the beat.
            record (ringScratch);
            double head = cur.scratchHead;
            for (int g = 0; g < numSeg; ++g)
            {
                const Segment& s = w.seg[g];
                if (s.newBeat)
                    head = 0.0;
                head = addOnes (head, s.to - s.from);
            }
            cur.scratchHead = head;
            return;
        }
        beatPositions();
        float* L = w.x[0];
        float* R = w.x[1];
        const Row a = row (fxScratch);
        if (!(hi[fxScratch] > 0.01f))
        {
            // Nothing read back: only the head moves.
            record (ringScratch);
            double head = cur.scratchHead;
            for (int g = 0; g < numSeg; ++g)
            {
                const Segment& s = w.seg[g];
                if (s.newBeat)
                    head = 0.0;
                for (int j = s.from; j < s.to; ++j)
                {
                    const float A10 = a[j];
                    head += A10 < kHeadAtSpeed
                                ? 1.0
                                : 1.0 - (double) (1.7f * A10 * (1.0f - Maths::cosTwoPi (2.0f * w.g[j] / F)));
                }
            }
            cur.scratchHead = head;
            return;
        }
        taps();

        // How far back the head has fallen, sample by sample.
        double* delay = w.delay;
        double head = cur.scratchHead;
        for (int g = 0; g < numSeg; ++g)
        {
            const Segment& s = w.seg[g];
            if (s.newBeat)
                head = 0.0;
            for (int j = s.from; j < s.to; ++j)
            {
                const float A10 = a[j];
                const float G = w.g[j];
                head +=
                    A10 < kHeadAtSpeed ? 1.0 : 1.0 - (double) (1.7f * A10 * (1.0f - Maths::cosTwoPi (2.0f * G / F)));
                delay[j] = std::max ((double) G - head, 0.0);
            }
        }
        cur.scratchHead = head;

        const Vec4 vF = splat4 (F), vD = splat4 (D), one = splat4 (1.0f);
        for (int j = 0; j < len; j += 4)
        {
            const Vec4 A10 = four (a, j);
            const IVec4 on = A10 > 0.01f;
            if (!anyOf (on))
            {
                for (int k = 0; k < 4 && j + k < len; ++k)
                    put (ringScratch, tapAt (j + k), L[j + k], R[j + k]);
                continue;
            }
            const Vec4 G = load4 (w.g + j);
            const Vec4 fade = windowGain4 (min4 (vF - G, G), vD);
            const Vec4 mix = min4 (one, 4.0f * A10);
            Vec4 l, r;
            putAndRead4 (
                ringScratch, j, on, [&] (int k) { return delay[j + k]; }, l, r);
            const Vec4 x = load4 (L + j), y = load4 (R + j);
            store4 (L + j, select4 (on, x + mix * (l * fade - x), x));
            store4 (R + j, select4 (on, y + mix * (r * fade - y), y));
        }
    }

    // DUBB: 3/16 ping-pong with band-passed feedback; the taps ring out after the knob closes.
    void dubb() noexcept
    {
        float* L = w.x[0];
        float* R = w.x[1];
        FxRing& ring = m.rings[ringDubb];
        if (dubbMode == dubbSilent)
        {
            // Nothing to echo and nothing sent: the taps would add zeros.
            ring.writeSilence (len);
            for (int j = 0; j < len; ++j)
            {
                L[j] += 0.0f;
                R[j] += 0.0f;
            }
            return;
        }
        if (dubbMode == dubbInChunk)
        {
            dubbSampleBySample();
            return;
        }

        // Every tap of the chunk was written before the chunk, so FILTER's loop has worked out the
        // feedback band already; the sends go several at a time. (While asleep the ring and the
        // filters hold nothing but zeros, and with nothing sent, sleeping or not gives the same
        // samples.)
        cur.dubbAsleep = false;
        const int ringSize = ring.getSize();
        const SvfState4 hs = cur.dubbHigh, ls = cur.dubbLow;
        const float* tapL = w.tap[0];
        const float* tapR = w.tap[1];
        const float* bandL = w.band[0];
        const float* bandR = w.band[1];

        // Ping-pong: each side sends with the other side's filtered tap; two samples per vector.
        const Row a = row (fxDubb);
        float* sendL = w.send[0];
        float* sendR = w.send[1];
        for (int j = 0; j < len; j += 2)
        {
            const int j1 = j + 1 < len ? j + 1 : j;
            const float a0 = a[j], a1 = a[j1];
            const float f0 = 0.42f * a0 + 0.45f, f1 = 0.42f * a1 + 0.45f;
            const Vec4 send = Maths::tanh4 (Vec4{ a0 * L[j] + f0 * bandR[j], a0 * R[j] + f0 * bandL[j],
                                                  a1 * L[j1] + f1 * bandR[j1], a1 * R[j1] + f1 * bandL[j1] });
            sendL[j] = send[0];
            sendR[j] = send[1];
            sendL[j1] = send[2];
            sendR[j1] = send[3];
        }
        ring.writeBlock (sendL, sendR, len);
        int64_t quiet = cur.dubbQuiet;
        for (int j = 0; j < len; ++j)
        {
            L[j] += 0.8f * tapL[j];
            R[j] += 0.8f * tapR[j];
            quiet = (bitsOf (sendL[j]) | bitsOf (sendR[j])) == 0 ? quiet + 1 : 0;
        }
        cur.dubbQuiet = quiet;
        // Asleep: a whole ring of positive zeros behind us and filters at rest.
        if (quiet >= ringSize)
        {
            const IVec4 held = (IVec4) hs.ic1 | (IVec4) hs.ic2 | (IVec4) ls.ic1 | (IVec4) ls.ic2;
            cur.dubbAsleep = (held[0] | held[1] | held[2] | held[3]) == 0;
        }
    }

    // DUBB at tempi so fast that the echo lands inside the chunk.
    void dubbSampleBySample() noexcept
    {
        float* L = w.x[0];
        float* R = w.x[1];
        FxRing& dubbRing = m.rings[ringDubb];
        const Row a = row (fxDubb);
        for (int j = 0; j < len; ++j)
        {
            const float A11 = a[j];
            if (cur.dubbAsleep && A11 == 0.0f)
            {
                dubbRing.write (0.0f, 0.0f);
                L[j] += 0.0f;
                R[j] += 0.0f;
                continue;
            }
            cur.dubbAsleep = false;
            float tapL, tapR;
            dubbRing.read (dubbDelay, tapL, tapR);
            const Vec4 tap{ tapL, tapR, 0.0f, 0.0f };
            const Vec4 band =
                svfTick4 (cur.dubbLowCoeffs, cur.dubbLow,
                          highPassOf4 (cur.dubbHighCoeffs, tap, svfTick4 (cur.dubbHighCoeffs, cur.dubbHigh, tap)))
                    .lp;
            const float feedback = 0.42f * A11 + 0.45f;
            const Vec4 send =
                Maths::tanh4 (Vec4{ A11 * L[j] + feedback * band[1], A11 * R[j] + feedback * band[0], 0.0f, 0.0f });
            const float sendL = send[0], sendR = send[1];
            dubbRing.write (sendL, sendR);
            L[j] += 0.8f * tapL;
            R[j] += 0.8f * tapR;
            cur.dubbQuiet = (bitsOf (sendL) | bitsOf (sendR)) == 0 ? cur.dubbQuiet + 1 : 0;
            if (cur.dubbQuiet >= dubbRing.getSize())
            {
                const IVec4 held = (IVec4) cur.dubbHigh.ic1 | (IVec4) cur.dubbHigh.ic2 | (IVec4) cur.dubbLow.ic1 |
                                   (IVec4) cur.dubbLow.ic2;
                cur.dubbAsleep = (held[0] | held[1] | held[2] | held[3]) == 0;
            }
        }
    }

    void chunk (float* left, float* right, int from, int count) noexcept
    {
        base = from;
        len = count;
        // In: NaN and infinities count as silence.
        saneSamples (left + base, w.x[0], len);
        if (right != nullptr)
            saneSamples (right + base, w.x[1], len);
        else
            std::copy (w.x[0], w.x[0] + len, w.x[1]);

        tapsReady = false;
        positionsReady = false;
        control();

        bool wanted = false; // TONHÖJD's mix heads for 1 somewhere in the chunk
        if (hi[fxTonhojd] > 0.01f)
            for (int g = 0; g < numSeg; ++g)
                wanted |= w.seg[g].tonRatio != 1.0f;
        tonIdle = !wanted && !(cur.tonMix > 0.001f);

        if (cur.dubbAsleep && hi[fxDubb] == 0.0f)
            dubbMode = dubbSilent;
        else
        {
            const double reach =
                dubbDelay > 0.0f ? std::min ((double) dubbDelay, (double) (m.rings[ringDubb].getSize() - 3)) : 0.0;
            dubbMode = reach >= (double) len ? dubbAhead : dubbInChunk;
        }

        gate();
        filter();
        kross();
        hacka();
        glitch();
        tonhojd();
        frys();
        stamma();
        baklanges();
        tejp();
        scratchEffect();
        dubb();

        std::copy (w.x[0], w.x[0] + len, left + base);
        if (right != nullptr)
            std::copy (w.x[1], w.x[1] + len, right + base);
        at += len;
        if (at >= size)
            at -= size;
    }
};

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

    // The state is worked on in a local copy, so the compiler can keep it away from the audio's
    // memory.
    State cur = st;
    Pass<Maths> pass (*this, cur, ppq, ppqPerSample, amounts, chaos, forces, n);
    for (int from = 0; from < n; from += kChunk)
        pass.chunk (left, right, from, std::min (kChunk, n - from));

    // A resonance pushed to infinity by absurd input starts again from silence.
    auto heal = [] (SvfState4& f)
    {
        const IVec4 fine = isFinite4 (f.ic1) & isFinite4 (f.ic2);
        f.ic1 = select4 (fine, f.ic1, splat4 (0.0f));
        f.ic2 = select4 (fine, f.ic2, splat4 (0.0f));
    };
    cur.samplesDone += n;
    heal (cur.filter);
    heal (cur.dubbHigh);
    heal (cur.dubbLow);

    for (int r = 0; r < numRings; ++r)
        if (r != ringDubb)
            rings[(size_t) r].setWriteIndex (pass.at);
    st = cur;
    levels = cur.smoothed;
}

} // namespace gk
