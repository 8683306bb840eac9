#pragma once

#include "engine/effects/FxDsp.h"

#include <cstdint>

namespace gk
{
// The bus knobs of one block, raw parameter values ("gfilter", "greso", "gform", "genv", "gtejp",
// "lim", "band"). The defaults leave the bus transparent.
struct BusKnobs
{
    float gfilter = 1.0f; // GLUE filter cutoff 0..1, fully open (with "gform" 0 and "genv" 0) is off
    float greso = 0.1f;   // resonance 0..1
    float gform = 0.0f;   // shape 0..1: low-pass, band-pass, high-pass
    float genv = 0.0f;    // -1..1: hits open (+) or close (-) the filter
    float gtejp = 0.0f;   // warm asymmetric saturation after the filter 0..1
    float lim = 0.0f;     // GLUE compressor and clipper 0..1
    float band = 0.0f;    // TAPE 0..1
};

// The master bus after the WONKY effects: GLUE filter and saturation, GLUE compressor and
// clipper, then TAPE. Each stage leaves the signal untouched while its amount is near zero.
//
// Threading: prepare() on the message thread, process() on the audio thread; nothing allocates.
// The meters are plain floats of the audio thread: the processor reads them after process() and
// publishes them as atomics.
class MasterBus
{
public:
    // Stores the rate and resets every stage: the cutoff smoothing starts fully open, everything
    // else at zero, the filter's dither generator at 12345.
    void prepare (double sampleRate) noexcept;

    // Processes n samples in place. right may be null (mono: only the left channel is processed).
    // Knob values outside their ranges are clamped, NaN knobs read as their defaults, non-finite
    // input samples are treated as silence and samples beyond +-1e6 are clamped. Before prepare()
    // the audio is left untouched.
    void process (float* left, float* right, int n, const BusKnobs& knobs) noexcept;

    // Same as process() but with the C library's maths throughout; slower. It is the reference the
    // fast path is checked against.
    void processWithLibraryMath (float* left, float* right, int n, const BusKnobs& knobs) noexcept;

    float envelope() const noexcept { return env; }          // the bus input's envelope after the last block
    float gainReduction() const noexcept { return grMeter; } // dB, peak-held with a fall of x0.8 per block

    // The filter's first memory of a channel, for tests of the resonance bend.
    float bandMemory (int channel) const noexcept { return filter[channel & 1].ic1; }

private:
    template <class Maths> void run (float* left, float* right, int n, const BusKnobs& knobs) noexcept;
    template <class Maths, int numCh> void stages (float* left, float* right, int n, const BusKnobs& k) noexcept;

    // Working rows of one chunk of a block, a multiple of 8 samples (the coefficient grid).
    static constexpr int kChunk = 64;
    struct Scratch
    {
        float x[2 * kChunk], y[2 * kChunk], curve[2 * kChunk]; // both channels interleaved
        float dither[3 * kChunk];
        float bias[kChunk], drive[kChunk], norm[kChunk], zero[kChunk], wet[kChunk], cut[kChunk], bottom[kChunk];
        float lim[kChunk], det[kChunk], reduction[kChunk], makeUp[kChunk];
        bool satOn[kChunk], limOn[kChunk], tapeOn[kChunk];
    };

    double sampleRate = 0.0;
    Scratch scratch{};

    // Stage 1
    float cutoffS = 1.0f, resoS = 0.0f, shapeS = 0.0f, envAmtS = 0.0f, tapeS = 0.0f, mixS = 0.0f;
    float env = 0.0f;
    fxdsp::SvfState filter[2];
    fxdsp::SvfCoeffs coeffs{ 0.0f, 0.0f, 0.0f, 0.0f };
    float coeffP = -1.0f, coeffDamping = -1.0f; // what the coefficients were worked out for
    int coeffGridPhase = 0; // samples since prepare() modulo 8: the coefficient grid counts from the stream
    uint32_t noise = 12345u;
    float sat[2]{};

    // Stage 2 and 3
    float limS = 0.0f, bandS = 0.0f;
    float det = 0.0f, gr = 0.0f, grSlow = 0.0f;
    float low[2]{}, hf[2]{};

    float grMeter = 0.0f;

    // Values that follow from a smoothed amount, kept while the amount holds still.
    float satFor = -1.0f, satBias = 0.0f, satDrive = 1.0f, satNorm = 1.0f, satT0 = 0.0f;
    float tapeFor = -1.0f, tapeDrive = 1.0f, tapeCT = 0.0f, tapeBias = 0.0f, tapeT0 = 0.0f, tapeNorm = 1.0f;
};
} // namespace gk
