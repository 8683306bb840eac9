#include "engine/effects/MasterBus.h"

#include "engine/effects/fast/BusChunk.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace gk
{
namespace
{
    // A knob read from the host: NaN falls back to the default, everything else is clamped.
    float knob (float v, float lo, float hi, float fallback) noexcept
    {
        if (std::isnan (v))
            return fallback;
        return std::clamp (v, lo, hi);
    }
} // namespace

void MasterBus::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 44100.0;
    glueFilter = {};
    glueSaturation = {};
    glueCompressor = {};
    tape = {};
}

void MasterBus::process (float* left, float* right, int n, const BusKnobs& knobs) noexcept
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

    // The channel count is a template argument so the per-channel loops unroll.
    if (right != nullptr)
        run<2> (left, right, n, k);
    else
        run<1> (left, left, n, k);
}

template <int numCh> void MasterBus::run (float* left, float* right, int n, const BusKnobs& knobs) noexcept
{
    fast::BusChunk<numCh> chunk (knobs, (float) sampleRate, glueFilter, glueSaturation, glueCompressor, tape, rows);
    for (int from = 0; from < n; from += fast::kBusChunk)
    {
        chunk.readInput (left, right, from, std::min (fast::kBusChunk, n - from));
        chunk.glueFilter();
        chunk.glueSaturation();
        chunk.glueCompressor();
        chunk.applyTape();
        chunk.writeOutput (left, right);
    }
    glueFilter.gridPhase = (int) ((glueFilter.gridPhase + (int64_t) n) & 7);
    glueCompressor.meterDb = std::max (chunk.largestReductionDb, glueCompressor.meterDb * 0.8f);
}
} // namespace gk
