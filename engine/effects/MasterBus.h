#pragma once

#include "engine/effects/FxDsp.h"
#include "engine/effects/fast/BusState.h"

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
// This is the fast bus the processor runs, worked out chunk by chunk in named stages
// (engine/effects/fast/*Stage.cpp); gk::ReferenceMasterBus (engine/effects/reference/) is the same
// behaviour written one sample at a time, and the fast bus is checked against it.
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

    // The bus input's envelope after the last block.
    float envelope() const noexcept { return glueFilter.envelope; }
    // dB, peak-held with a fall of x0.8 per block.
    float gainReduction() const noexcept { return glueCompressor.meterDb; }

    // The filter's first memory of a channel, for tests of the resonance bend.
    float bandMemory (int channel) const noexcept { return glueFilter.memory[channel & 1].ic1; }

private:
    template <int numCh> void run (float* left, float* right, int n, const BusKnobs& knobs) noexcept;

    double sampleRate = 0.0;
    fast::GlueFilterState glueFilter;
    fast::GlueSaturationState glueSaturation;
    fast::GlueCompressorState glueCompressor;
    fast::TapeState tape;
    fast::BusRows rows{};
};
} // namespace gk
