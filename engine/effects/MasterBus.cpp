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

    // The channel count is a template argument so the per-channel loops unroll and their state
    // stays in registers.
    if (numCh == 2)
    {
        glue<Maths, 2> (ch, n, k);
        compress<Maths, 2> (ch, n, k.lim);
        tape<Maths, 2> (ch, n, k.band);
    }
    else
    {
        glue<Maths, 1> (ch, n, k);
        compress<Maths, 1> (ch, n, k.lim);
        tape<Maths, 1> (ch, n, k.band);
    }
}

template <class Maths, int numCh> void MasterBus::glue (float* const* ch, int n, const BusKnobs& k) noexcept
{
    const float sr = (float) sampleRate;
    const float c15 = onePole (0.015f, sr), cAtt = onePole (0.001f, sr), cRel = onePole (0.14f, sr);
    const float cSat = 1.0f - std::exp (-75398.23f / sr); // 12 kHz
    // A fully open low-pass without envelope is no filter at all.
    const float on = (k.gfilter > 0.995f && k.gform < 0.01f && std::abs (k.genv) < 0.005f) ? 0.0f : 1.0f;
    const float maxF = 0.46f * sr;

    // Working copies: kept in registers rather than reloaded after every store to the audio.
    float cutoff = cutoffS, reso = resoS, shape = shapeS, envAmt = envAmtS, tapeAmt = tapeS, mix = mixS;
    float en = env;
    SvfState f[2]{ filter[0], filter[1] };
    SvfCoeffs cf = coeffs;
    uint32_t nz = noise;
    float sa[2]{ sat[0], sat[1] };
    float bias = satBias, drive = satDrive, norm = satNorm, t0 = satT0, biasFor = satFor;
    float* const left = ch[0];
    float* const right = ch[numCh > 1 ? 1 : 0];

    for (int i = 0; i < n; ++i)
    {
        cutoff += c15 * (k.gfilter - cutoff);
        reso += c15 * (k.greso - reso);
        shape += c15 * (k.gform - shape);
        envAmt += c15 * (k.genv - envAmt);
        tapeAmt += c15 * (k.gtejp - tapeAmt);
        mix += c15 * (on - mix);

        float peak = std::abs (left[i]);
        if (numCh > 1)
            peak = std::max (peak, std::abs (right[i]));
        en += (peak - en) * (en < peak ? cAtt : cRel);

        if (mix > 0.0005f)
        {
            if ((i & 7) == 0)
            {
                const float m = envAmt * std::min (1.0f, 1.6f * en);
                const float p = clampf (cutoff + 0.6f * m, 0.0f, 1.0f);
                const float fc = 20.0f * std::pow (1000.0f, p);
                const float w = fc < 16.0f ? 16.0f * kPi : kPi * std::min (fc, maxF);
                const float g = std::tan (w / sr);
                const float damping = reso < 0.0f ? 2.0f : (reso > 1.0f ? 0.004999995f : 2.0f - 1.995f * reso);
                cf.set (g, damping);
            }

            for (int c = 0; c < numCh; ++c)
            {
                // A whisper of noise keeps the resonance out of denormals.
                nz = nz * 1664525u + 1013904223u;
                const float d = ((float) (nz >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f;
                float* const io = c == 0 ? left : right;
                const float x = io[i];
                SvfState& s = f[c];
                const float xin = x + d;
                const float e = xin - s.ic2;
                const float bp = cf.a1 * s.ic1 + cf.a2 * e;
                const float lp = s.ic2 + cf.a2 * s.ic1 + cf.a3 * e;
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
                const float bandOut = bp * std::max (cf.k, 0.35f);
                const float highOut = xin - cf.k * bp - lp;
                float shaped;
                if (shape < 0.0f)
                    shaped = lowOut;
                else if (shape > 1.0f)
                    shaped = highOut;
                else if (shape < 0.5f)
                    shaped = lowOut + 2.0f * shape * (bandOut - lowOut);
                else
                    shaped = bandOut + (2.0f * shape - 1.0f) * (highOut - bandOut);
                io[i] = x + mix * (shaped - x);
            }
        }

        if (tapeAmt > 0.001f)
        {
            if (tapeAmt != biasFor) // only while the amount moves
            {
                biasFor = tapeAmt;
                bias = 0.18f * tapeAmt;
                drive = 1.0f + 7.0f * tapeAmt;
                norm = 1.0f / std::pow (drive, 0.62f);
                t0 = std::tanh (bias);
            }
            const float wet = std::min (1.0f, 1.4f * tapeAmt);
            for (int c = 0; c < numCh; ++c)
            {
                float* const io = c == 0 ? left : right;
                const float x = io[i];
                const float y = (Maths::tanh (bias + drive * x) - t0) * norm;
                sa[c] += cSat * (y - sa[c]);
                io[i] = x + wet * (sa[c] - x);
            }
        }
    }

    cutoffS = cutoff;
    resoS = reso;
    shapeS = shape;
    envAmtS = envAmt;
    tapeS = tapeAmt;
    mixS = mix;
    env = en;
    filter[0] = f[0];
    filter[1] = f[1];
    coeffs = cf;
    noise = nz;
    sat[0] = sa[0];
    sat[1] = sa[1];
    satBias = bias;
    satDrive = drive;
    satNorm = norm;
    satT0 = t0;
    satFor = biasFor;
}

template <class Maths, int numCh> void MasterBus::compress (float* const* ch, int n, float lim) noexcept
{
    const float sr = (float) sampleRate;
    const float cSm = onePole (0.02f, sr), cA = onePole (0.006f, sr), cR = onePole (0.15f, sr);
    const float cDet = onePole (0.004f, sr), cSlow = onePole (0.6f, sr);
    float maxGr = 0.0f;

    float amt = limS, dt = det, g = gr, slow = grSlow;
    float* const left = ch[0];
    float* const right = ch[numCh > 1 ? 1 : 0];

    for (int i = 0; i < n; ++i)
    {
        amt += cSm * (lim - amt);
        if (amt > 0.001f)
        {
            float peak = std::abs (left[i]);
            if (numCh > 1)
                peak = std::max (peak, std::abs (right[i]));
            dt += cDet * (peak - dt);
            const float level = std::max (-100.0f, 20.0f * Maths::log10 (dt + 0.000001f));

            const float threshold = -4.0f - 20.0f * amt;
            const float ratio = 2.0f + 2.0f * amt;
            const float slope = 1.0f - 1.0f / ratio;
            const float over = level - threshold;
            float reduction = 0.0f;
            if (over > 3.0f)
                reduction = slope * over;
            else if (over > -3.0f)
                reduction = slope * (over + 3.0f) * (over + 3.0f) / 12.0f; // 6 dB soft knee

            g += (reduction - g) * (g < reduction ? cA : cR);
            maxGr = std::max (maxGr, g);
            slow += cSlow * (g - slow);

            // Automatic make-up: most of the long-term reduction plus up to 6 dB.
            const float m = 0.9f * slow - g + 6.0f * amt;
            const float gain = m > -100.0f ? Maths::dbToGain (m) : 0.0f;
            const float wet = std::min (1.0f, 3.0f * amt);
            for (int c = 0; c < numCh; ++c)
            {
                float* const io = c == 0 ? left : right;
                const float y = io[i] * gain;
                const float a = std::abs (y);
                // The clipper bends what is left above 0.6 towards 0.95.
                const float clipped = a > 0.6f ? std::copysign (0.6f + 0.35f * Maths::tanh ((a - 0.6f) / 0.35f), y) : y;
                io[i] = y + wet * (clipped - y);
            }
        }
        else
        {
            dt = g = slow = 0.0f;
        }
    }

    limS = amt;
    det = dt;
    gr = g;
    grSlow = slow;
    grMeter = std::max (maxGr, grMeter * 0.8f);
}

template <class Maths, int numCh> void MasterBus::tape (float* const* ch, int n, float band) noexcept
{
    const float sr = (float) sampleRate;
    const float cSm = onePole (0.02f, sr);
    const float c90 = 1.0f - std::exp (-2.0f * kPi * 90.0f / sr);

    float amt = bandS;
    float lo[2]{ low[0], low[1] }, top[2]{ hf[0], hf[1] };
    float drive = tapeDrive, cT = tapeCT, bias = tapeBias, t0 = tapeT0, norm = tapeNorm, driveFor = tapeFor;
    float* const left = ch[0];
    float* const right = ch[numCh > 1 ? 1 : 0];

    for (int i = 0; i < n; ++i)
    {
        amt += cSm * (band - amt);
        if (amt > 0.001f)
        {
            if (amt != driveFor) // only while the amount moves
            {
                driveFor = amt;
                drive = 1.0f + 4.0f * amt;
                const float cutoff = 18000.0f - 10000.0f * amt;
                cT = 1.0f - std::exp (-2.0f * kPi * cutoff / sr);
                bias = 0.08f * amt;
                t0 = std::tanh (bias);
                norm = std::pow (drive, 0.7f);
            }
            const float bottom = 0.35f * amt;
            const float wet = std::min (1.0f, 1.5f * amt);
            for (int c = 0; c < numCh; ++c)
            {
                float* const io = c == 0 ? left : right;
                const float x = io[i];
                lo[c] += c90 * (x - lo[c]);
                const float x2 = x + bottom * lo[c]; // more bottom
                const float y = Maths::tanh (bias + drive * x2);
                top[c] += cT * ((y - t0) / norm - top[c]); // softer top
                io[i] = x2 + wet * (top[c] - x2);
            }
        }
        else
        {
            lo[0] = lo[1] = top[0] = top[1] = 0.0f;
        }
    }

    bandS = amt;
    low[0] = lo[0];
    low[1] = lo[1];
    hf[0] = top[0];
    hf[1] = top[1];
    tapeDrive = drive;
    tapeCT = cT;
    tapeBias = bias;
    tapeT0 = t0;
    tapeNorm = norm;
    tapeFor = driveFor;
}
} // namespace gk
