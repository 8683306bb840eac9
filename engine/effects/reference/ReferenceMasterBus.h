#pragma once

#include "engine/effects/MasterBus.h"
#include "engine/effects/reference/GlueCompressor.h"
#include "engine/effects/reference/GlueFilter.h"
#include "engine/effects/reference/GlueSaturation.h"
#include "engine/effects/reference/Tape.h"

#include <cstdint>

namespace gk
{
// The master bus written the way it reads: one sample after another through the GLUE filter, GLUE's
// warm saturation, the GLUE compressor and clipper, and TAPE. It sounds as gk::MasterBus does
// (within float rounding of the fast maths) and takes the same calls; gk::MasterBus is the fast one
// the processor runs, this one is what the fast one is checked against.
class ReferenceMasterBus
{
public:
    void prepare (double sampleRate) noexcept;

    // As gk::MasterBus::process().
    void process (float* left, float* right, int n, const BusKnobs& knobs) noexcept;

    float envelope() const noexcept { return filter.envelope; }
    float gainReduction() const noexcept { return reductionMeter; }
    float bandMemory (int channel) const noexcept { return filter.memory[channel & 1].ic1; }

private:
    double sampleRate = 0.0;
    int64_t streamSample = 0; // the filter's coefficient grid counts from here
    reference::GlueFilter filter;
    reference::GlueSaturation saturation;
    reference::GlueCompressor compressor;
    reference::Tape tape;
    float reductionMeter = 0.0f;
};
} // namespace gk
