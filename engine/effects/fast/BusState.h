#pragma once

#include "engine/effects/FxDsp.h"

#include <cstdint>

// The state and the working rows of the fast master bus (gk::MasterBus), stage by stage. Internal to
// gk_effects.
namespace gk::fast
{
// Stage 1: the GLUE filter ("gfilter", "greso", "gform", "genv").
struct GlueFilterState
{
    float cutoff = 1.0f, resonance = 0.0f, shape = 0.0f, envelopeAmount = 0.0f; // smoothed knobs
    float mix = 0.0f;                                                           // smoothed on/off
    float envelope = 0.0f;                                                      // of the bus input
    fxdsp::SvfState memory[2];
    fxdsp::SvfCoeffs coeffs{ 0.0f, 0.0f, 0.0f, 0.0f };
    float coeffsCutoff = -1.0f, coeffsDamping = -1.0f; // what the coefficients were worked out for
    int gridPhase = 0;       // samples since prepare() modulo 8: the coefficients' grid counts from the stream
    uint32_t noise = 12345u; // the dither's generator
};

// Stage 1: GLUE's warm saturation after the filter ("gtejp").
struct GlueSaturationState
{
    float amount = 0.0f; // smoothed
    float lowPassed[2]{};
    // Values that follow from the amount, kept while it holds still.
    float valuesFor = -1.0f, bias = 0.0f, drive = 1.0f, norm = 1.0f, atRest = 0.0f;
};

// Stage 2: the GLUE compressor and clipper ("lim").
struct GlueCompressorState
{
    float amount = 0.0f; // smoothed
    float detector = 0.0f, reductionDb = 0.0f, slowReductionDb = 0.0f;
    float meterDb = 0.0f; // the gain-reduction meter, peak-held with a fall of x0.8 per block
};

// Stage 3: TAPE ("band").
struct TapeState
{
    float amount = 0.0f; // smoothed
    float lows[2]{}, top[2]{};
    // Values that follow from the amount, kept while it holds still.
    float valuesFor = -1.0f, drive = 1.0f, topLowPass = 0.0f, bias = 0.0f, atRest = 0.0f, norm = 1.0f;
};

// A block goes through in chunks of this many samples.
constexpr int kBusChunk = 64;

// Working rows of one chunk. The signal rows hold both channels interleaved (left, right, ...).
struct BusRows
{
    float x[2 * kBusChunk], y[2 * kBusChunk], curve[2 * kBusChunk];
    float dither[3 * kBusChunk];

    // Per sample, while an amount moves.
    bool saturationOn[kBusChunk];
    float saturationBias[kBusChunk], saturationDrive[kBusChunk], saturationNorm[kBusChunk];
    float saturationAtRest[kBusChunk], saturationWet[kBusChunk];

    bool compressorOn[kBusChunk];
    float compressorAmount[kBusChunk], detector[kBusChunk], reductionDb[kBusChunk], makeUpDb[kBusChunk];
    float gain[kBusChunk], clipMix[kBusChunk];

    bool tapeOn[kBusChunk];
    float tapeBias[kBusChunk], tapeDrive[kBusChunk], tapeNorm[kBusChunk], tapeAtRest[kBusChunk];
    float tapeTopLowPass[kBusChunk], tapeBottom[kBusChunk], tapeWet[kBusChunk];
};
} // namespace gk::fast
