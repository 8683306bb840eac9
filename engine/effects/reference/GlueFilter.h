#pragma once

#include "engine/effects/FxDsp.h"
#include "engine/effects/MasterBus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gk::reference
{
// The GLUE filter: a multimode state-variable filter ("gfilter" cutoff, "greso", "gform" from
// low-pass over band-pass to high-pass) whose corner can follow the envelope of the bus input
// ("genv"). A fully open low-pass without envelope is no filter at all: it fades out, and in again
// over 15 ms when turned on.
struct GlueFilter
{
    float cutoff = 1.0f, resonance = 0.0f, shape = 0.0f, envelopeAmount = 0.0f, mix = 0.0f; // smoothed
    float envelope = 0.0f;
    fxdsp::SvfCoeffs coeffs{ 0.0f, 0.0f, 0.0f, 0.0f }; // worked out on every 8th sample of the stream
    fxdsp::SvfState memory[2];
    uint32_t noise = 12345u; // the dither's generator

    float smoothing = 0.0f, attack = 0.0f, release = 0.0f, sampleRate = 0.0f;

    void prepare (float sr) noexcept
    {
        *this = GlueFilter{};
        sampleRate = sr;
        smoothing = 1.0f - std::exp (-1.0f / (sr * 0.015f));
        attack = 1.0f - std::exp (-1.0f / (sr * 0.001f));
        release = 1.0f - std::exp (-1.0f / (sr * 0.14f));
    }

    static bool isOn (const BusKnobs& k) noexcept
    {
        return !(k.gfilter > 0.995f && k.gform < 0.01f && std::abs (k.genv) < 0.005f);
    }

    // A whisper of noise, about -100 dB, keeps the resonance out of denormals.
    float dither() noexcept
    {
        noise = noise * 1664525u + 1013904223u;
        return ((float) (noise >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f;
    }

    void workOutCoefficients() noexcept
    {
        const float moved = envelopeAmount * std::min (1.0f, 1.6f * envelope);
        const float p = fxdsp::clampf (cutoff + 0.6f * moved, 0.0f, 1.0f);
        const float damping = resonance < 0.0f ? 2.0f : (resonance > 1.0f ? 0.004999995f : 2.0f - 1.995f * resonance);
        const float cornerHz = 20.0f * std::pow (1000.0f, p);
        const float w = cornerHz < 16.0f ? 16.0f * fxdsp::kPi : fxdsp::kPi * std::min (cornerHz, 0.46f * sampleRate);
        coeffs.set (std::tan (w / sampleRate), damping);
    }

    float filtered (float x, fxdsp::SvfState& s) noexcept
    {
        const float in = x + dither();
        const float e = in - s.ic2;
        const float bp = coeffs.a1 * s.ic1 + coeffs.a2 * e;
        const float lp = s.ic2 + coeffs.a2 * s.ic1 + coeffs.a3 * e;
        float ic1 = 2.0f * bp - s.ic1;
        if (std::abs (ic1) > 1.5f) // bent back, so the resonance stays bounded
            ic1 = std::copysign (1.5f + std::tanh (std::abs (ic1) - 1.5f), ic1);
        const float ic2 = 2.0f * lp - s.ic2;
        // A memory blown up by absurd input restarts from silence at once.
        s = std::isfinite (ic1) && std::isfinite (ic2) ? fxdsp::SvfState{ ic1, ic2 } : fxdsp::SvfState{};

        const float low = lp, band = bp * std::max (coeffs.k, 0.35f), high = in - coeffs.k * bp - lp;
        float shaped;
        if (shape < 0.0f)
            shaped = low;
        else if (shape > 1.0f)
            shaped = high;
        else if (shape < 0.5f)
            shaped = low + 2.0f * shape * (band - low);
        else
            shaped = band + (2.0f * shape - 1.0f) * (high - band);
        return x + mix * (shaped - x);
    }

    void process (float* x, int channels, int64_t streamSample, const BusKnobs& k) noexcept
    {
        cutoff += smoothing * (k.gfilter - cutoff);
        resonance += smoothing * (k.greso - resonance);
        shape += smoothing * (k.gform - shape);
        envelopeAmount += smoothing * (k.genv - envelopeAmount);
        mix += smoothing * ((isOn (k) ? 1.0f : 0.0f) - mix);

        const float peak = channels > 1 ? std::max (std::abs (x[0]), std::abs (x[1])) : std::abs (x[0]);
        envelope += (peak - envelope) * (envelope < peak ? attack : release);

        if (!(mix > 0.0005f))
            return;
        if (streamSample % 8 == 0)
            workOutCoefficients();
        for (int c = 0; c < channels; ++c)
            x[c] = filtered (x[c], memory[c]);
    }
};
} // namespace gk::reference
