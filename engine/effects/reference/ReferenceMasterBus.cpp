#include "engine/effects/reference/ReferenceMasterBus.h"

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
        return std::isnan (v) ? fallback : std::clamp (v, lo, hi);
    }
} // namespace

void ReferenceMasterBus::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 44100.0;
    const auto sr = (float) sampleRate;
    filter.prepare (sr);
    saturation.prepare (sr);
    compressor.prepare (sr);
    tape.prepare (sr);
    streamSample = 0;
    reductionMeter = 0.0f;
}

void ReferenceMasterBus::process (float* left, float* right, int n, const BusKnobs& knobs) noexcept
{
    if (left == nullptr || n <= 0 || sampleRate <= 0.0)
        return;
    const juce::ScopedNoDenormals noDenormals;

    BusKnobs k;
    k.gfilter = knob (knobs.gfilter, 0.0f, 1.0f, 1.0f);
    k.greso = knob (knobs.greso, 0.0f, 1.0f, 0.1f);
    k.gform = knob (knobs.gform, 0.0f, 1.0f, 0.0f);
    k.genv = knob (knobs.genv, -1.0f, 1.0f, 0.0f);
    k.gtejp = knob (knobs.gtejp, 0.0f, 1.0f, 0.0f);
    k.lim = knob (knobs.lim, 0.0f, 1.0f, 0.0f);
    k.band = knob (knobs.band, 0.0f, 1.0f, 0.0f);

    // A mono block runs the left channel alone and leaves the right channel's memories as they were.
    const int channels = right != nullptr ? 2 : 1;
    compressor.largestReductionDb = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // NaN and infinities count as silence: they would otherwise stay in the memories for good.
        float x[2]{ fxdsp::saneSample (left[i]), right != nullptr ? fxdsp::saneSample (right[i]) : 0.0f };
        filter.process (x, channels, streamSample++, k);
        saturation.process (x, channels, k);
        compressor.process (x, channels, k);
        tape.process (x, channels, k);
        left[i] = x[0];
        if (right != nullptr)
            right[i] = x[1];
    }
    reductionMeter = std::max (compressor.largestReductionDb, reductionMeter * 0.8f);
}
} // namespace gk
