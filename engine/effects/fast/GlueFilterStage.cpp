#include "engine/effects/fast/BusChunk.h"

namespace gk::fast
{
namespace
{
    float ditherOf (uint32_t draw) noexcept
    {
        return ((float) (draw >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f;
    }

    typedef uint32_t UVec4 __attribute__ ((vector_size (16)));
} // namespace

// Smoothers, envelope, coefficients and the state-variable filter for both channels side by side.
template <int numCh> void BusChunk<numCh>::glueFilter() noexcept
{
    const BusKnobs k = knobs;
    const float glide = filterGlide, attack = envelopeAttack, release = envelopeRelease, on = filterOn;
    const float maxHz = maxCornerHz, sr = sampleRate;
    float cutoff = filter.cutoff, resonance = filter.resonance, shape = filter.shape;
    float envelopeAmount = filter.envelopeAmount, mix = filter.mix, envelope = filter.envelope;
    Vec4 ic1{ filter.memory[0].ic1, filter.memory[1].ic1, 0.0f, 0.0f };
    Vec4 ic2{ filter.memory[0].ic2, filter.memory[1].ic2, 0.0f, 0.0f };
    SvfCoeffs cf = filter.coeffs;
    float bandK = std::max (cf.k, 0.35f);
    float coeffsCutoff = filter.coeffsCutoff, coeffsDamping = filter.coeffsDamping;
    uint32_t noise = filter.noise;
    const int gridPhase = filter.gridPhase;
    float* const xs = rows.x;
    const Vec4 zero4 = splat4 (0.0f);

    // Smoothers that have come to rest stay put for the whole chunk.
    const bool moves = !still (cutoff, k.gfilter, glide) || !still (resonance, k.greso, glide) ||
                       !still (shape, k.gform, glide) || !still (envelopeAmount, k.genv, glide) ||
                       !still (mix, on, glide);

    // While the filter runs throughout the chunk, its whisper of noise is drawn ahead, four draws at
    // a time: the generator jumped four steps at once gives the same numbers.
    const bool ditherAhead = !moves && mix > 0.0005f;
    if (ditherAhead)
    {
        const int draws = numCh * len;
        float* dd = rows.dither;
        auto scale = [] (UVec4 v)
        { return (__builtin_convertvector((IVec4) (v >> 9), Vec4) * (1.0f / 8388608.0f) - 1.0f) * 0.00001f; };
        UVec4 state{};
        uint32_t s = noise;
        for (int q = 0; q < 4; ++q)
        {
            s = s * 1664525u + 1013904223u;
            state[q] = s;
        }
        // Four steps of x -> a x + c are x -> a^4 x + c (a^3 + a^2 + a + 1).
        const uint32_t a1 = 1664525u, c1 = 1013904223u;
        const uint32_t a4 = a1 * a1 * a1 * a1, c4 = c1 * (a1 * a1 * a1 + a1 * a1 + a1 + 1u);
        float* out = numCh > 1 ? dd : rows.dither + 2 * kBusChunk; // mono: one draw per sample
        int q = 0;
        for (; q + 4 <= draws; q += 4)
        {
            store4 (out + q, scale (state));
            noise = state[3];
            state = state * a4 + c4;
        }
        for (; q < draws; ++q)
        {
            noise = noise * 1664525u + 1013904223u;
            out[q] = ditherOf (noise);
        }
        if (numCh == 1)
            for (int i = 0; i < len; ++i)
            {
                dd[2 * i] = out[i];
                dd[2 * i + 1] = 0.0f;
            }
    }

    for (int i = 0; i < len; ++i)
    {
        if (moves)
        {
            cutoff += glide * (k.gfilter - cutoff);
            resonance += glide * (k.greso - resonance);
            shape += glide * (k.gform - shape);
            envelopeAmount += glide * (k.genv - envelopeAmount);
            mix += glide * (on - mix);
        }

        float peak = std::abs (xs[2 * i]);
        if (numCh > 1)
            peak = std::max (peak, std::abs (xs[2 * i + 1]));
        envelope += (peak - envelope) * (envelope < peak ? attack : release);

        if (!(mix > 0.0005f))
            continue;
        if (((gridPhase + base + i) & 7) == 0)
        {
            const float moved = envelopeAmount * std::min (1.0f, 1.6f * envelope);
            const float p = clampf (cutoff + 0.6f * moved, 0.0f, 1.0f);
            const float damping =
                resonance < 0.0f ? 2.0f : (resonance > 1.0f ? 0.004999995f : 2.0f - 1.995f * resonance);
            if (p != coeffsCutoff || damping != coeffsDamping) // the same corner gives the same coefficients
            {
                coeffsCutoff = p;
                coeffsDamping = damping;
                const float cornerHz = 20.0f * std::pow (1000.0f, p);
                const float w = cornerHz < 16.0f ? 16.0f * kPi : kPi * std::min (cornerHz, maxHz);
                cf.set (std::tan (w / sr), damping);
                bandK = std::max (cf.k, 0.35f);
            }
        }

        // A whisper of noise keeps the resonance out of denormals; left draws first.
        Vec4 d;
        if (ditherAhead)
        {
            d = pairAt (rows.dither, i);
        }
        else
        {
            float draw[2]{};
            for (int c = 0; c < numCh; ++c)
            {
                noise = noise * 1664525u + 1013904223u;
                draw[c] = ditherOf (noise);
            }
            d = Vec4{ draw[0], draw[1], 0.0f, 0.0f };
        }
        const Vec4 x = pairAt (xs, i);
        const Vec4 xin = x + d;
        const Vec4 e = xin - ic2;
        const Vec4 bp = cf.a1 * ic1 + cf.a2 * e;
        const Vec4 lp = ic2 + cf.a2 * ic1 + cf.a3 * e;
        Vec4 n1 = 2.0f * bp - ic1;
        // Bend the resonance back so it stays bounded. This sits inside the feedback loop, where a
        // near self-oscillating filter would magnify any approximation: always the library's tanh.
        const IVec4 bend = abs4 (n1) > 1.5f;
        if ((bend[0] | bend[1]) != 0)
            for (int c = 0; c < numCh; ++c)
                if (bend[c] != 0)
                    n1[c] = std::copysign (1.5f + std::tanh (std::abs (n1[c]) - 1.5f), n1[c]);
        const Vec4 n2 = 2.0f * lp - ic2;
        // A memory blown up by absurd input restarts from silence at once.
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

    filter.cutoff = cutoff;
    filter.resonance = resonance;
    filter.shape = shape;
    filter.envelopeAmount = envelopeAmount;
    filter.mix = mix;
    filter.envelope = envelope;
    filter.coeffs = cf;
    filter.coeffsCutoff = coeffsCutoff;
    filter.coeffsDamping = coeffsDamping;
    filter.noise = noise;
    // A mono block leaves the right channel's memories as they were.
    for (int c = 0; c < numCh; ++c)
        filter.memory[c] = { ic1[c], ic2[c] };
}

template void BusChunk<1>::glueFilter() noexcept;
template void BusChunk<2>::glueFilter() noexcept;
} // namespace gk::fast
