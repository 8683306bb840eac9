#include "engine/effects/MasterBus.h"

#include "engine/effects/FxMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gk
{
using namespace fxdsp;

namespace
{
    // A knob read from the host: NaN falls back to the default, everything else is clamped.
    float knob (float v, float lo, float hi, float fallback) noexcept
    {
        if (std::isnan (v))
            return fallback;
        return std::clamp (v, lo, hi);
    }

    // True when the smoother s += c (t - s) can no longer move, bit for bit: a whole chunk may skip it.
    bool still (float s, float t, float c) noexcept
    {
        return bitsOf (s + c * (t - s)) == bitsOf (s);
    }

    // One-pole coefficient for a time constant in seconds.
    float onePole (float seconds, float sr) noexcept
    {
        return 1.0f - std::exp (-1.0f / (sr * seconds));
    }
} // namespace

void MasterBus::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 44100.0;

    cutoffS = 1.0f; // fully open
    resoS = shapeS = envAmtS = tapeS = mixS = 0.0f;
    env = 0.0f;
    filter[0] = filter[1] = {};
    coeffs = { 0.0f, 0.0f, 0.0f, 0.0f };
    coeffP = coeffDamping = -1.0f; // nothing worked out yet
    coeffGridPhase = 0;
    noise = 12345u;
    sat[0] = sat[1] = 0.0f;

    limS = bandS = 0.0f;
    det = gr = grSlow = 0.0f;
    low[0] = low[1] = hf[0] = hf[1] = 0.0f;
    grMeter = 0.0f;

    satFor = tapeFor = -1.0f;
}

void MasterBus::process (float* left, float* right, int n, const BusKnobs& knobs) noexcept
{
    run<FastMaths> (left, right, n, knobs);
}

void MasterBus::processWithLibraryMath (float* left, float* right, int n, const BusKnobs& knobs) noexcept
{
    run<LibraryMaths> (left, right, n, knobs);
}

template <class Maths> void MasterBus::run (float* left, float* right, int n, const BusKnobs& knobs) noexcept
{
    if (left == nullptr || n <= 0 || sampleRate <= 0.0)
        return;

    // Decaying echoes and filter tails must never crawl through denormals, whoever calls us.
    const juce::ScopedNoDenormals noDenormals;

    BusKnobs k;
    k.gfilter = knob (knobs.gfilter, 0.0f, 1.0f, 1.0f);
    k.greso = knob (knobs.greso, 0.0f, 1.0f, 0.1f);
    k.gform = knob (knobs.gform, 0.0f, 1.0f, 0.0f);
    k.genv = knob (knobs.genv, -1.0f, 1.0f, 0.0f);
    k.gtejp = knob (knobs.gtejp, 0.0f, 1.0f, 0.0f);
    k.lim = knob (knobs.lim, 0.0f, 1.0f, 0.0f);
    k.band = knob (knobs.band, 0.0f, 1.0f, 0.0f);

    const int numCh = right != nullptr ? 2 : 1;

    // The channel count is a template argument so the per-channel loops unroll.
    if (numCh == 2)
        stages<Maths, 2> (left, right, n, k);
    else
        stages<Maths, 1> (left, left, n, k);
}

namespace
{
    // Both channels of sample i from an interleaved row, in lanes 0 and 1 (2 and 3 zero).
    inline Vec4 pairAt (const float* row, int i) noexcept
    {
#if defined(__SSE__)
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (row + 2 * i));
#else
        return Vec4{ row[2 * i], row[2 * i + 1], 0.0f, 0.0f };
#endif
    }

    inline void storePair (float* row, int i, Vec4 v) noexcept
    {
#if defined(__SSE__)
        _mm_storel_pi (reinterpret_cast<__m64*> (row + 2 * i), v);
#else
        row[2 * i] = v[0];
        row[2 * i + 1] = v[1];
#endif
    }

    // A per-sample value for samples i and i + 1 of an interleaved row.
    inline Vec4 twice (const float* v, int i) noexcept
    {
        return Vec4{ v[i], v[i], v[i + 1], v[i + 1] };
    }

    typedef uint32_t UVec4 __attribute__ ((vector_size (16)));
} // namespace

template <class Maths, int numCh>
void MasterBus::stages (float* left, float* right, int n, const BusKnobs& knobs) noexcept
{
    // The block goes through in chunks. Within a chunk each stage is split into passes: the
    // recursive parts (smoothers, filter memories, detector) run sample by sample with both
    // channels side by side in vector lanes, everything in between runs two samples of both
    // channels at a time. The rows hold the channels interleaved. Per sample and channel the
    // arithmetic is exactly that of running the stages one sample after another. A mono block runs
    // the left channel in both lanes and keeps only the first.
    const BusKnobs k = knobs;
    const float sr = (float) sampleRate;

    const float c15 = onePole (0.015f, sr), cAtt = onePole (0.001f, sr), cRel = onePole (0.14f, sr);
    const float cSat = 1.0f - std::exp (-75398.23f / sr); // 12 kHz
    // A fully open low-pass without envelope is no filter at all.
    const float on = (k.gfilter > 0.995f && k.gform < 0.01f && std::abs (k.genv) < 0.005f) ? 0.0f : 1.0f;
    const float maxF = 0.46f * sr;
    const float cSm = onePole (0.02f, sr), cA = onePole (0.006f, sr), cR = onePole (0.15f, sr);
    const float cDet = onePole (0.004f, sr), cSlow = onePole (0.6f, sr);
    const float c90 = 1.0f - std::exp (-2.0f * kPi * 90.0f / sr);
    float maxGr = 0.0f;

    // Working copies of the state.
    float cutoff = cutoffS, reso = resoS, shape = shapeS, envAmt = envAmtS, tapeAmt = tapeS, mix = mixS;
    float en = env;
    Vec4 ic1{ filter[0].ic1, filter[1].ic1, 0.0f, 0.0f }, ic2{ filter[0].ic2, filter[1].ic2, 0.0f, 0.0f };
    SvfCoeffs cf = coeffs;
    float bandK = std::max (cf.k, 0.35f);
    uint32_t nz = noise;
    Vec4 sa{ sat[0], sat[1], 0.0f, 0.0f };
    float satB = satBias, satD = satDrive, satN = satNorm, satZ = satT0, satAt = satFor;
    float limAmt = limS, dt = det, g = gr, slow = grSlow;
    float bandAmt = bandS;
    Vec4 lo{ low[0], low[1], 0.0f, 0.0f }, top{ hf[0], hf[1], 0.0f, 0.0f };
    float tD = tapeDrive, tC = tapeCT, tB = tapeBias, tZ = tapeT0, tN = tapeNorm, tAt = tapeFor;

    const int gridPhase = coeffGridPhase;

    Scratch& w = scratch;
    float* const xs = w.x; // interleaved: left, right, left, right, ...
    float* const ys = w.y;
    float* const cs = w.curve;
    const Vec4 zero4 = splat4 (0.0f);

    for (int base = 0; base < n; base += kChunk)
    {
        const int len = std::min (kChunk, n - base);
        const int plen = (len + 1) & ~1; // the vector passes run over whole pairs of samples
        const int vlen = (len + 3) & ~3; // or whole groups of four
        // In, with NaN and infinities as silence: otherwise they would stay in the envelope and the
        // memories for good.
        int in = 0;
#if defined(__SSE__)
        for (; in + 4 <= len; in += 4)
        {
            const Vec4 l = saneSample4 (load4 (left + base + in));
            const Vec4 r = numCh > 1 ? saneSample4 (load4 (right + base + in)) : l;
            store4 (xs + 2 * in, _mm_unpacklo_ps (l, r));
            store4 (xs + 2 * in + 4, _mm_unpackhi_ps (l, r));
        }
#endif
        for (; in < len; ++in)
        {
            xs[2 * in] = saneSample (left[base + in]);
            xs[2 * in + 1] = numCh > 1 ? saneSample (right[base + in]) : xs[2 * in];
        }
        std::fill (xs + 2 * len, xs + 2 * vlen, 0.0f);

        // Smoothers that have come to rest stay put for the whole chunk.
        const bool glueMoves = !still (cutoff, k.gfilter, c15) || !still (reso, k.greso, c15) ||
                               !still (shape, k.gform, c15) || !still (envAmt, k.genv, c15) ||
                               !still (tapeAmt, k.gtejp, c15) || !still (mix, on, c15);
        const bool limMoves = !still (limAmt, k.lim, cSm);
        const bool bandMoves = !still (bandAmt, k.band, cSm);

        // While GLUE's amounts hold, so do the saturation's values: no rows needed.
        const bool satSteady = !glueMoves;
        const bool satSteadyOn = tapeAmt > 0.001f;
        if (satSteady && satSteadyOn && tapeAmt != satAt)
        {
            satAt = tapeAmt;
            satB = 0.18f * tapeAmt;
            satD = 1.0f + 7.0f * tapeAmt;
            satN = 1.0f / std::pow (satD, 0.62f);
            satZ = std::tanh (satB);
        }
        const float satWet = std::min (1.0f, 1.4f * tapeAmt);

        // While the filter runs throughout the chunk, its whisper of noise is drawn ahead, four
        // draws at a time: the generator jumped four steps at once gives the same numbers.
        const bool ditherAhead = satSteady && mix > 0.0005f;
        if (ditherAhead)
        {
            const int draws = numCh * len;
            float* dd = w.dither;
            auto scale = [] (UVec4 v)
            { return (__builtin_convertvector((IVec4) (v >> 9), Vec4) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f; };
            UVec4 state{};
            uint32_t s = nz;
            for (int q = 0; q < 4; ++q)
            {
                s = s * 1664525u + 1013904223u;
                state[q] = s;
            }
            // Four steps of x -> a x + c are x -> a^4 x + c (a^3 + a^2 + a + 1).
            const uint32_t a1 = 1664525u, c1 = 1013904223u;
            const uint32_t a4 = a1 * a1 * a1 * a1, c4 = c1 * (a1 * a1 * a1 + a1 * a1 + a1 + 1u);
            float* out = numCh > 1 ? dd : w.dither + 2 * kChunk; // mono: one draw per sample
            int q = 0;
            for (; q + 4 <= draws; q += 4)
            {
                store4 (out + q, scale (state));
                nz = state[3];
                state = state * a4 + c4;
            }
            for (; q < draws; ++q)
            {
                nz = nz * 1664525u + 1013904223u;
                out[q] = ((float) (nz >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f;
            }
            if (numCh == 1)
                for (int i = 0; i < len; ++i)
                {
                    dd[2 * i] = out[i];
                    dd[2 * i + 1] = 0.0f;
                }
        }

        // Stage 1 sample by sample: smoothers, envelope, coefficients and the state-variable
        // filter for both channels side by side.
        bool anySat = satSteady && satSteadyOn;
        for (int i = 0; i < len; ++i)
        {
            if (glueMoves)
            {
                cutoff += c15 * (k.gfilter - cutoff);
                reso += c15 * (k.greso - reso);
                shape += c15 * (k.gform - shape);
                envAmt += c15 * (k.genv - envAmt);
                tapeAmt += c15 * (k.gtejp - tapeAmt);
                mix += c15 * (on - mix);
            }

            float peak = std::abs (xs[2 * i]);
            if (numCh > 1)
                peak = std::max (peak, std::abs (xs[2 * i + 1]));
            en += (peak - en) * (en < peak ? cAtt : cRel);

            if (mix > 0.0005f)
            {
                if (((gridPhase + base + i) & 7) == 0)
                {
                    const float m = envAmt * std::min (1.0f, 1.6f * en);
                    const float p = clampf (cutoff + 0.6f * m, 0.0f, 1.0f);
                    const float damping = reso < 0.0f ? 2.0f : (reso > 1.0f ? 0.004999995f : 2.0f - 1.995f * reso);
                    if (p != coeffP || damping != coeffDamping) // the same cutoff gives the same coefficients
                    {
                        coeffP = p;
                        coeffDamping = damping;
                        const float fc = 20.0f * std::pow (1000.0f, p);
                        const float wc = fc < 16.0f ? 16.0f * kPi : kPi * std::min (fc, maxF);
                        cf.set (std::tan (wc / sr), damping);
                        bandK = std::max (cf.k, 0.35f);
                    }
                }

                // A whisper of noise keeps the resonance out of denormals; left draws first.
                Vec4 d;
                if (ditherAhead)
                {
                    d = pairAt (w.dither, i);
                }
                else
                {
                    float draw[2]{};
                    for (int c = 0; c < numCh; ++c)
                    {
                        nz = nz * 1664525u + 1013904223u;
                        draw[c] = ((float) (nz >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f;
                    }
                    d = Vec4{ draw[0], draw[1], 0.0f, 0.0f };
                }
                const Vec4 x = pairAt (xs, i);
                const Vec4 xin = x + d;
                const Vec4 e = xin - ic2;
                const Vec4 bp = cf.a1 * ic1 + cf.a2 * e;
                const Vec4 lp = ic2 + cf.a2 * ic1 + cf.a3 * e;
                Vec4 n1 = 2.0f * bp - ic1;
                // Bend the resonance back so it stays bounded. This sits inside the feedback
                // loop, where a near self-oscillating filter would magnify any approximation:
                // always the library's tanh.
                const IVec4 bend = abs4 (n1) > 1.5f;
                if ((bend[0] | bend[1]) != 0)
                    for (int c = 0; c < numCh; ++c)
                        if (bend[c] != 0)
                            n1[c] = std::copysign (1.5f + std::tanh (std::abs (n1[c]) - 1.5f), n1[c]);
                const Vec4 n2 = 2.0f * lp - ic2;
                const IVec4 fine = isFinite4 (n1) & isFinite4 (n2);
                ic1 = select4 (fine, n1, zero4);
                ic2 = select4 (fine, n2, zero4);

                Vec4 shaped;
                if (shape < 0.0f)
                    shaped = lp;
                else if (shape > 1.0f)
                    shaped = xin - cf.k * bp - lp;
                else if (shape < 0.5f)
                {
                    const Vec4 bandOut = bp * bandK;
                    shaped = lp + 2.0f * shape * (bandOut - lp);
                }
                else
                {
                    const Vec4 bandOut = bp * bandK;
                    const Vec4 highOut = xin - cf.k * bp - lp;
                    shaped = bandOut + (2.0f * shape - 1.0f) * (highOut - bandOut);
                }
                storePair (xs, i, x + mix * (shaped - x));
            }

            if (!satSteady)
            {
                w.satOn[i] = tapeAmt > 0.001f;
                if (w.satOn[i])
                {
                    anySat = true;
                    if (tapeAmt != satAt) // only while the amount moves
                    {
                        satAt = tapeAmt;
                        satB = 0.18f * tapeAmt;
                        satD = 1.0f + 7.0f * tapeAmt;
                        satN = 1.0f / std::pow (satD, 0.62f);
                        satZ = std::tanh (satB);
                    }
                    w.bias[i] = satB;
                    w.drive[i] = satD;
                    w.norm[i] = satN;
                    w.zero[i] = satZ;
                    w.wet[i] = std::min (1.0f, 1.4f * tapeAmt);
                }
                // (Rows of samples that stay dry keep older values; the vector pass works them out
                // and nothing uses the result.)
            }
        }

        // The warm saturation's curve, two samples of both channels at a time.
        if (anySat)
        {
            if (satSteady)
            {
                const Vec4 bias = splat4 (satB), drive = splat4 (satD), z = splat4 (satZ), norm = splat4 (satN);
                for (int f = 0; f < 2 * plen; f += 4)
                    store4 (ys + f, (Maths::tanh4 (bias + drive * load4 (xs + f)) - z) * norm);
            }
            else
            {
                for (int i = 0; i < plen; i += 2)
                {
                    const Vec4 curve = Maths::tanh4 (twice (w.bias, i) + twice (w.drive, i) * load4 (xs + 2 * i));
                    store4 (ys + 2 * i, (curve - twice (w.zero, i)) * twice (w.norm, i));
                }
            }
        }

        // Sample by sample: the saturation's 12 kHz memory, then the compressor's detector (which,
        // with the compressor off and its amount at rest, only holds zeros).
        const bool limOff = !limMoves && !(limAmt > 0.001f);
        if (limOff)
        {
            dt = g = slow = 0.0f;
            if (anySat)
                for (int i = 0; i < len; ++i)
                {
                    if (satSteady || w.satOn[i])
                    {
                        const float wet = satSteady ? satWet : w.wet[i];
                        const Vec4 x = pairAt (xs, i);
                        sa += cSat * (pairAt (ys, i) - sa);
                        storePair (xs, i, x + wet * (sa - x));
                    }
                }
        }
        // With the compressor on and its amount at rest, no rows of its amount are needed.
        const bool limSteady = !limMoves && !limOff;
        bool anyLim = limSteady;
        if (limSteady)
            for (int i = 0; i < len; ++i)
            {
                if (satSteady ? satSteadyOn : w.satOn[i])
                {
                    const float wet = satSteady ? satWet : w.wet[i];
                    const Vec4 x = pairAt (xs, i);
                    sa += cSat * (pairAt (ys, i) - sa);
                    storePair (xs, i, x + wet * (sa - x));
                }
                float peak = std::abs (xs[2 * i]);
                if (numCh > 1)
                    peak = std::max (peak, std::abs (xs[2 * i + 1]));
                dt += cDet * (peak - dt);
                w.det[i] = dt;
            }
        for (int i = 0; i < (limOff || limSteady ? 0 : len); ++i)
        {
            if (satSteady ? satSteadyOn : w.satOn[i])
            {
                const float wet = satSteady ? satWet : w.wet[i];
                const Vec4 x = pairAt (xs, i);
                sa += cSat * (pairAt (ys, i) - sa);
                storePair (xs, i, x + wet * (sa - x));
            }

            if (limMoves)
                limAmt += cSm * (k.lim - limAmt);
            w.lim[i] = limAmt;
            w.limOn[i] = limAmt > 0.001f;
            if (w.limOn[i])
            {
                anyLim = true;
                float peak = std::abs (xs[2 * i]);
                if (numCh > 1)
                    peak = std::max (peak, std::abs (xs[2 * i + 1]));
                dt += cDet * (peak - dt);
            }
            else
            {
                dt = 0.0f;
            }
            w.det[i] = dt;
        }

        // Stage 2's level and static curve, four samples at a time.
        if (anyLim)
            for (int i = 0; i < vlen; i += 4)
            {
                const Vec4 amt = limSteady ? splat4 (limAmt) : load4 (w.lim + i);
                const Vec4 level = max4 (splat4 (-100.0f), 20.0f * Maths::log10_4 (load4 (w.det + i) + 0.000001f));
                const Vec4 threshold = -4.0f - 20.0f * amt;
                const Vec4 ratio = 2.0f + 2.0f * amt;
                const Vec4 slope = 1.0f - 1.0f / ratio;
                const Vec4 over = level - threshold;
                const Vec4 knee = slope * (over + 3.0f) * (over + 3.0f) / 12.0f; // 6 dB soft knee
                store4 (w.reduction + i,
                        select4 (over > 3.0f, slope * over, select4 (over > -3.0f, knee, splat4 (0.0f))));
            }

        // TAPE's values hold while its amount does.
        const bool tapeSteady = !bandMoves;
        const bool tapeSteadyOn = bandAmt > 0.001f;
        if (tapeSteady && tapeSteadyOn && bandAmt != tAt)
        {
            tAt = bandAmt;
            tD = 1.0f + 4.0f * bandAmt;
            const float cutoffHz = 18000.0f - 10000.0f * bandAmt;
            tC = 1.0f - std::exp (-2.0f * kPi * cutoffHz / sr);
            tB = 0.08f * bandAmt;
            tZ = std::tanh (tB);
            tN = std::pow (tD, 0.7f);
        }

        // Sample by sample: gain reduction with its slow average, and TAPE's amount.
        bool anyTape = tapeSteady && tapeSteadyOn;
        // TAPE's amount and values of sample i, while the amount moves.
        auto tapeAt = [&] (int i)
        {
            if (bandMoves)
                bandAmt += cSm * (k.band - bandAmt);
            w.tapeOn[i] = bandAmt > 0.001f;
            if (w.tapeOn[i])
            {
                anyTape = true;
                if (bandAmt != tAt) // only while the amount moves
                {
                    tAt = bandAmt;
                    tD = 1.0f + 4.0f * bandAmt;
                    const float cutoffHz = 18000.0f - 10000.0f * bandAmt;
                    tC = 1.0f - std::exp (-2.0f * kPi * cutoffHz / sr);
                    tB = 0.08f * bandAmt;
                    tZ = std::tanh (tB);
                    tN = std::pow (tD, 0.7f);
                }
                w.bias[i] = tB;
                w.drive[i] = tD;
                w.norm[i] = tN;
                w.zero[i] = tZ;
                w.cut[i] = tC;
                w.bottom[i] = 0.35f * bandAmt;
                w.wet[i] = std::min (1.0f, 1.5f * bandAmt);
            }
        };

        if (limSteady)
        {
            const float makeUpTop = 6.0f * limAmt;
            for (int i = 0; i < len; ++i)
            {
                const float reduction = w.reduction[i];
                g += (reduction - g) * (g < reduction ? cA : cR);
                maxGr = std::max (maxGr, g);
                slow += cSlow * (g - slow);
                w.makeUp[i] = 0.9f * slow - g + makeUpTop;
                if (!tapeSteady)
                    tapeAt (i);
            }
        }
        for (int i = 0; i < (limOff || limSteady ? 0 : len); ++i)
        {
            if (w.limOn[i])
            {
                const float reduction = w.reduction[i];
                g += (reduction - g) * (g < reduction ? cA : cR);
                maxGr = std::max (maxGr, g);
                slow += cSlow * (g - slow);
                // Automatic make-up: most of the long-term reduction plus up to 6 dB.
                w.makeUp[i] = 0.9f * slow - g + 6.0f * w.lim[i];
            }
            else
            {
                g = slow = 0.0f;
                w.makeUp[i] = 0.0f;
            }

            if (!tapeSteady)
                tapeAt (i);
        }
        if (limOff && !tapeSteady)
            for (int i = 0; i < len; ++i)
                tapeAt (i);

        // Stage 2's gain and clipper: the gains four samples at a time, then two samples of both
        // channels at a time.
        if (anyLim)
        {
            float* gains = w.reduction; // (no longer needed)
            float* wets = w.det;
            for (int i = 0; i < vlen; i += 4)
            {
                const Vec4 m = load4 (w.makeUp + i);
                store4 (gains + i, select4 (m > -100.0f, Maths::dbToGain4 (m), splat4 (0.0f)));
                store4 (wets + i, min4 (splat4 (1.0f), 3.0f * (limSteady ? splat4 (limAmt) : load4 (w.lim + i))));
            }
            for (int i = 0; i < plen; i += 2)
            {
                const IVec4 active = limSteady ? IVec4{ -1, -1, -1, -1 } : (IVec4) (twice (w.lim, i) > 0.001f);
                const Vec4 gain = twice (gains, i);
                const Vec4 wet = twice (wets, i);
                const Vec4 x = load4 (xs + 2 * i);
                const Vec4 y = x * gain;
                const Vec4 a = abs4 (y);
                // The clipper bends what is left above 0.6 towards 0.95.
                const IVec4 high = a > 0.6f;
                Vec4 clipped = y;
                if (high[0] | high[1] | high[2] | high[3])
                    clipped = select4 (high, copysign4 (0.6f + 0.35f * Maths::tanh4 ((a - 0.6f) / 0.35f), y), y);
                store4 (xs + 2 * i, select4 (active, y + wet * (clipped - y), x));
            }
        }

        // Stage 3, TAPE: the 90 Hz memory, the curve two samples of both channels at a time, the
        // softer top.
        if (anyTape)
        {
            const float steadyBottom = 0.35f * bandAmt, steadyWet = std::min (1.0f, 1.5f * bandAmt);
            for (int i = 0; i < len; ++i)
            {
                if (tapeSteady || w.tapeOn[i])
                {
                    const float bottom = tapeSteady ? steadyBottom : w.bottom[i];
                    const Vec4 x = pairAt (xs, i);
                    lo += c90 * (x - lo);
                    storePair (ys, i, x + bottom * lo); // more bottom
                }
                else
                {
                    lo = zero4;
                }
            }
            if (len < plen)
                storePair (ys, len, zero4);
            if (tapeSteady)
            {
                const Vec4 bias = splat4 (tB), drive = splat4 (tD), z = splat4 (tZ), norm = splat4 (tN);
                for (int f = 0; f < 2 * plen; f += 4)
                    store4 (cs + f, (Maths::tanh4 (bias + drive * load4 (ys + f)) - z) / norm);
            }
            else
            {
                for (int i = 0; i < plen; i += 2)
                {
                    const Vec4 curve = Maths::tanh4 (twice (w.bias, i) + twice (w.drive, i) * load4 (ys + 2 * i));
                    store4 (cs + 2 * i, (curve - twice (w.zero, i)) / twice (w.norm, i));
                }
            }
            for (int i = 0; i < len; ++i)
            {
                if (tapeSteady || w.tapeOn[i])
                {
                    const float cut = tapeSteady ? tC : w.cut[i];
                    const float wet = tapeSteady ? steadyWet : w.wet[i];
                    top += cut * (pairAt (cs, i) - top);
                    const Vec4 x2 = pairAt (ys, i);
                    storePair (xs, i, x2 + wet * (top - x2));
                }
                else
                {
                    top = zero4;
                }
            }
        }
        else
        {
            lo = top = zero4;
        }

        int out = 0;
#if defined(__SSE__)
        for (; out + 4 <= len; out += 4)
        {
            const Vec4 a = load4 (xs + 2 * out), b = load4 (xs + 2 * out + 4);
            store4 (left + base + out, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            if (numCh > 1)
                store4 (right + base + out, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }
#endif
        for (; out < len; ++out)
        {
            left[base + out] = xs[2 * out];
            if (numCh > 1)
                right[base + out] = xs[2 * out + 1];
        }
    }

    // Back to the members; a mono block leaves the right channel's memories as they were.
    cutoffS = cutoff;
    resoS = reso;
    shapeS = shape;
    envAmtS = envAmt;
    tapeS = tapeAmt;
    mixS = mix;
    env = en;
    coeffs = cf;
    coeffGridPhase = (int) ((gridPhase + (int64_t) n) & 7);
    noise = nz;
    satBias = satB;
    satDrive = satD;
    satNorm = satN;
    satT0 = satZ;
    satFor = satAt;
    limS = limAmt;
    det = dt;
    gr = g;
    grSlow = slow;
    grMeter = std::max (maxGr, grMeter * 0.8f);
    bandS = bandAmt;
    tapeDrive = tD;
    tapeCT = tC;
    tapeBias = tB;
    tapeT0 = tZ;
    tapeNorm = tN;
    tapeFor = tAt;
    for (int c = 0; c < numCh; ++c)
    {
        filter[c] = { ic1[c], ic2[c] };
        sat[c] = sa[c];
        low[c] = lo[c];
        hf[c] = top[c];
    }
}
} // namespace gk
