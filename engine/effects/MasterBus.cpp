#include "engine/effects/MasterBus.h"

#include "engine/effects/FxMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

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

    float* ch[2]{ left, right };
    const int numCh = right != nullptr ? 2 : 1;

    // A NaN or infinity from upstream would otherwise stay in the envelope and the memories for good.
    for (int c = 0; c < numCh; ++c)
        for (int i = 0; i < n; ++i)
            ch[c][i] = saneSample (ch[c][i]);

    glue<Maths> (ch, numCh, n, k);
    compress<Maths> (ch, numCh, n, k.lim);
    tape<Maths> (ch, numCh, n, k.band);
}

template <class Maths> void MasterBus::glue (float* const* ch, int numCh, int n, const BusKnobs& k) noexcept
{
    const float sr = (float) sampleRate;
    const float c15 = onePole (0.015f, sr), cAtt = onePole (0.001f, sr), cRel = onePole (0.14f, sr);
    const float cSat = 1.0f - std::exp (-75398.23f / sr); // 12 kHz
    // A fully open low-pass without envelope is no filter at all.
    const float on = (k.gfilter > 0.995f && k.gform < 0.01f && std::abs (k.genv) < 0.005f) ? 0.0f : 1.0f;
    const float maxF = 0.46f * sr;

    for (int i = 0; i < n; ++i)
    {
        cutoffS += c15 * (k.gfilter - cutoffS);
        resoS += c15 * (k.greso - resoS);
        shapeS += c15 * (k.gform - shapeS);
        envAmtS += c15 * (k.genv - envAmtS);
        tapeS += c15 * (k.gtejp - tapeS);
        mixS += c15 * (on - mixS);

        float peak = std::abs (ch[0][i]);
        if (numCh > 1)
            peak = std::max (peak, std::abs (ch[1][i]));
        env += (peak - env) * (env < peak ? cAtt : cRel);

        if (mixS > 0.0005f)
        {
            if ((i & 7) == 0)
            {
                const float m = envAmtS * std::min (1.0f, 1.6f * env);
                const float p = clampf (cutoffS + 0.6f * m, 0.0f, 1.0f);
                const float f = 20.0f * std::pow (1000.0f, p);
                const float w = f < 16.0f ? 16.0f * kPi : kPi * std::min (f, maxF);
                const float g = std::tan (w / sr);
                const float damping = resoS < 0.0f ? 2.0f : (resoS > 1.0f ? 0.004999995f : 2.0f - 1.995f * resoS);
                coeffs.set (g, damping);
            }

            for (int c = 0; c < numCh; ++c)
            {
                // A whisper of noise keeps the resonance out of denormals.
                noise = noise * 1664525u + 1013904223u;
                const float d = ((float) (noise >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f;
                float& x = ch[c][i];
                SvfState& s = filter[c];
                const float xin = x + d;
                const float e = xin - s.ic2;
                const float bp = coeffs.a1 * s.ic1 + coeffs.a2 * e;
                const float lp = s.ic2 + coeffs.a2 * s.ic1 + coeffs.a3 * e;
                float n1 = 2.0f * bp - s.ic1;
                // Bend the resonance back so it stays bounded. This sits inside the feedback loop, where
                // a near self-oscillating filter would magnify any approximation: always the library's tanh.
                if (std::abs (n1) > 1.5f)
                    n1 = std::copysign (1.5f + std::tanh (std::abs (n1) - 1.5f), n1);
                const float n2 = 2.0f * lp - s.ic2;
                if (std::isfinite (n1) && std::isfinite (n2))
                {
                    s.ic1 = n1;
                    s.ic2 = n2;
                }
                else
                {
                    s.ic1 = s.ic2 = 0.0f;
                }

                const float lowOut = lp;
                const float bandOut = bp * std::max (coeffs.k, 0.35f);
                const float highOut = xin - coeffs.k * bp - lp;
                float shaped;
                if (shapeS < 0.0f)
                    shaped = lowOut;
                else if (shapeS > 1.0f)
                    shaped = highOut;
                else if (shapeS < 0.5f)
                    shaped = lowOut + 2.0f * shapeS * (bandOut - lowOut);
                else
                    shaped = bandOut + (2.0f * shapeS - 1.0f) * (highOut - bandOut);
                x += mixS * (shaped - x);
            }
        }

        if (tapeS > 0.001f)
        {
            if (tapeS != satFor)
            {
                satFor = tapeS;
                satBias = 0.18f * tapeS;
                satDrive = 1.0f + 7.0f * tapeS;
                satNorm = 1.0f / std::pow (satDrive, 0.62f);
                satT0 = std::tanh (satBias);
            }
            const float mix = std::min (1.0f, 1.4f * tapeS);
            for (int c = 0; c < numCh; ++c)
            {
                float& x = ch[c][i];
                const float y = (Maths::tanh (satBias + satDrive * x) - satT0) * satNorm;
                sat[c] += cSat * (y - sat[c]);
                x += mix * (sat[c] - x);
            }
        }
    }
}

template <class Maths> void MasterBus::compress (float* const* ch, int numCh, int n, float lim) noexcept
{
    const float sr = (float) sampleRate;
    const float cSm = onePole (0.02f, sr), cA = onePole (0.006f, sr), cR = onePole (0.15f, sr);
    const float cDet = onePole (0.004f, sr), cSlow = onePole (0.6f, sr);
    float maxGr = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        limS += cSm * (lim - limS);
        if (limS > 0.001f)
        {
            float peak = std::abs (ch[0][i]);
            if (numCh > 1)
                peak = std::max (peak, std::abs (ch[1][i]));
            det += cDet * (peak - det);
            const float level = std::max (-100.0f, 20.0f * Maths::log10 (det + 0.000001f));

            const float threshold = -4.0f - 20.0f * limS;
            const float ratio = 2.0f + 2.0f * limS;
            const float slope = 1.0f - 1.0f / ratio;
            const float over = level - threshold;
            float reduction = 0.0f;
            if (over > 3.0f)
                reduction = slope * over;
            else if (over > -3.0f)
                reduction = slope * (over + 3.0f) * (over + 3.0f) / 12.0f; // 6 dB soft knee

            gr += (reduction - gr) * (gr < reduction ? cA : cR);
            maxGr = std::max (maxGr, gr);
            grSlow += cSlow * (gr - grSlow);

            // Automatic make-up: most of the long-term reduction plus up to 6 dB.
            const float m = 0.9f * grSlow - gr + 6.0f * limS;
            const float gain = m > -100.0f ? Maths::dbToGain (m) : 0.0f;
            const float mix = std::min (1.0f, 3.0f * limS);
            for (int c = 0; c < numCh; ++c)
            {
                float y = ch[c][i] * gain;
                const float a = std::abs (y);
                const float clipped = a > 0.6f ? std::copysign (0.6f + 0.35f * Maths::tanh ((a - 0.6f) / 0.35f), y) : y;
                y += mix * (clipped - y);
                ch[c][i] = y;
            }
        }
        else
        {
            det = gr = grSlow = 0.0f;
        }
    }

    grMeter = std::max (maxGr, grMeter * 0.8f);
}

template <class Maths> void MasterBus::tape (float* const* ch, int numCh, int n, float band) noexcept
{
    const float sr = (float) sampleRate;
    const float cSm = onePole (0.02f, sr);
    const float c90 = 1.0f - std::exp (-2.0f * kPi * 90.0f / sr);

    for (int i = 0; i < n; ++i)
    {
        bandS += cSm * (band - bandS);
        if (bandS > 0.001f)
        {
            if (bandS != tapeFor)
            {
                tapeFor = bandS;
                tapeDrive = 1.0f + 4.0f * bandS;
                const float cutoff = 18000.0f - 10000.0f * bandS;
                tapeCT = 1.0f - std::exp (-2.0f * kPi * cutoff / sr);
                tapeBias = 0.08f * bandS;
                tapeT0 = std::tanh (tapeBias);
                tapeNorm = std::pow (tapeDrive, 0.7f);
            }
            const float bottom = 0.35f * bandS;
            const float mix = std::min (1.0f, 1.5f * bandS);
            for (int c = 0; c < numCh; ++c)
            {
                float& x = ch[c][i];
                low[c] += c90 * (x - low[c]);
                const float x2 = x + bottom * low[c]; // more bottom
                const float y = Maths::tanh (tapeBias + tapeDrive * x2);
                hf[c] += tapeCT * ((y - tapeT0) / tapeNorm - hf[c]); // softer top
                x = x2 + mix * (hf[c] - x2);
            }
        }
        else
        {
            low[0] = low[1] = hf[0] = hf[1] = 0.0f;
        }
    }
}
} // namespace gk
