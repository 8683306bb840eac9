#pragma once

#include "engine/effects/FxDsp.h"
#include "engine/effects/FxMaths.h"
#include "engine/effects/MasterBus.h"
#include "engine/effects/fast/BusState.h"

#include <algorithm>
#include <cmath>

// The fast master bus: one call of gk::MasterBus::process() works through its block chunk by chunk,
// and each chunk through the named stages in their order (one file each: fast/<Stage>Stage.cpp).
// Within a stage the recursive parts (smoothers, filter memories, detector) run sample by sample
// with both channels side by side in vector lanes, and everything in between runs two samples of
// both channels at a time. A mono block runs the left channel in both lanes and keeps the first.
// Internal to gk_effects.
namespace gk::fast
{
using namespace fxdsp;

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

// True when the smoother s += c (t - s) can no longer move, bit for bit: a whole chunk may skip it.
inline bool still (float s, float t, float c) noexcept
{
    return bitsOf (s + c * (t - s)) == bitsOf (s);
}

// One-pole coefficient for a time constant in seconds.
inline float onePole (float seconds, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (sampleRate * seconds));
}

template <int numCh> struct BusChunk
{
    const BusKnobs knobs; // clamped
    const float sampleRate;

    GlueFilterState& filter;
    GlueSaturationState& saturation;
    GlueCompressorState& compressor;
    TapeState& tape;
    BusRows& rows;

    // The block's constants.
    float filterGlide, envelopeAttack, envelopeRelease; // 15 ms, 1 ms, 140 ms
    float filterOn;                                     // 0 for a fully open low-pass without envelope
    float maxCornerHz;
    float saturationLowPass;                              // 12 kHz
    float amountGlide, reductionAttack, reductionRelease; // 20 ms, 6 ms, 150 ms
    float detection, slowGlide;                           // 4 ms, 600 ms
    float lowPass90;                                      // TAPE's 90 Hz

    // The chunk: samples [base, base + len) of the block; the vector passes run over whole pairs
    // (pairs) or groups of four (fours) of samples.
    int base = 0, len = 0, pairs = 0, fours = 0;
    float largestReductionDb = 0.0f; // of the block, for the meter
    bool detectorDone = false;       // the compressor's detector has run for this chunk

    BusChunk (const BusKnobs& k, float sr, GlueFilterState& f, GlueSaturationState& s, GlueCompressorState& c,
              TapeState& t, BusRows& r) noexcept
        : knobs (k)
        , sampleRate (sr)
        , filter (f)
        , saturation (s)
        , compressor (c)
        , tape (t)
        , rows (r)
    {
        filterGlide = onePole (0.015f, sr);
        envelopeAttack = onePole (0.001f, sr);
        envelopeRelease = onePole (0.14f, sr);
        filterOn = (k.gfilter > 0.995f && k.gform < 0.01f && std::abs (k.genv) < 0.005f) ? 0.0f : 1.0f;
        maxCornerHz = 0.46f * sr;
        saturationLowPass = 1.0f - std::exp (-75398.23f / sr);
        amountGlide = onePole (0.02f, sr);
        reductionAttack = onePole (0.006f, sr);
        reductionRelease = onePole (0.15f, sr);
        detection = onePole (0.004f, sr);
        slowGlide = onePole (0.6f, sr);
        lowPass90 = 1.0f - std::exp (-2.0f * kPi * 90.0f / sr);
    }

    // In, with NaN and infinities as silence: otherwise they would stay in the envelope and the
    // memories for good.
    void readInput (const float* left, const float* right, int from, int count) noexcept
    {
        base = from;
        len = count;
        detectorDone = false;
        pairs = (len + 1) & ~1;
        fours = (len + 3) & ~3;
        float* xs = rows.x;
        int i = 0;
#if defined(__SSE__)
        for (; i + 4 <= len; i += 4)
        {
            const Vec4 l = saneSample4 (load4 (left + base + i));
            const Vec4 r = numCh > 1 ? saneSample4 (load4 (right + base + i)) : l;
            store4 (xs + 2 * i, _mm_unpacklo_ps (l, r));
            store4 (xs + 2 * i + 4, _mm_unpackhi_ps (l, r));
        }
#endif
        for (; i < len; ++i)
        {
            xs[2 * i] = saneSample (left[base + i]);
            xs[2 * i + 1] = numCh > 1 ? saneSample (right[base + i]) : xs[2 * i];
        }
        std::fill (xs + 2 * len, xs + 2 * fours, 0.0f);
    }

    void writeOutput (float* left, float* right) const noexcept
    {
        const float* xs = rows.x;
        int i = 0;
#if defined(__SSE__)
        for (; i + 4 <= len; i += 4)
        {
            const Vec4 a = load4 (xs + 2 * i), b = load4 (xs + 2 * i + 4);
            store4 (left + base + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            if (numCh > 1)
                store4 (right + base + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }
#endif
        for (; i < len; ++i)
        {
            left[base + i] = xs[2 * i];
            if (numCh > 1)
                right[base + i] = xs[2 * i + 1];
        }
    }

    // The larger of the channels' magnitudes of sample i.
    float peakAt (int i) const noexcept
    {
        const float l = std::abs (rows.x[2 * i]);
        return numCh > 1 ? std::max (l, std::abs (rows.x[2 * i + 1])) : l;
    }

    // The stages, in their order.
    void glueFilter() noexcept;     // fast/GlueFilterStage.cpp
    void glueSaturation() noexcept; // fast/GlueSaturationStage.cpp
    void glueCompressor() noexcept; // fast/GlueCompressorStage.cpp
    void applyTape() noexcept;      // fast/TapeStage.cpp
};
} // namespace gk::fast
