#pragma once

#include "engine/effects/reference/Baklanges.h"
#include "engine/effects/reference/Dubb.h"
#include "engine/effects/reference/Filter.h"
#include "engine/effects/reference/Frys.h"
#include "engine/effects/reference/Gate.h"
#include "engine/effects/reference/Glitch.h"
#include "engine/effects/reference/Hacka.h"
#include "engine/effects/reference/Kross.h"
#include "engine/effects/reference/Scratch.h"
#include "engine/effects/reference/Stamma.h"
#include "engine/effects/reference/Tejp.h"
#include "engine/effects/reference/Tonhojd.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace gk
{
// The WONKY stage written the way it reads: one sample after another through the twelve effects in
// series, each a small unit of its own. It sounds as gk::Mangler does (within float rounding of the
// fast maths) and takes the same calls; gk::Mangler is the fast one the processor runs, this one is
// what the fast one is checked against. Allocates in prepare() only.
class ReferenceMangler
{
public:
    ReferenceMangler() { random.setSeedRandomly(); }

    void prepare (double sampleRate);
    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    // As gk::Mangler::process().
    void process (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts, float chaos,
                  std::array<float, kNumEffects>& levels, const float* const* forces) noexcept;

    float pitchRatio() const noexcept { return choices.pitchRatio; }
    float repeatDelay() const noexcept { return choices.hackaDelay; }
    bool grainActive() const noexcept { return choices.glitchActive; }
    float grainLength() const noexcept { return choices.glitchGrain; }
    float grainRate() const noexcept { return choices.glitchRate; }
    bool freezeActive() const noexcept { return choices.freezeActive; }
    float freezeLength() const noexcept { return choices.freezeLength; }

private:
    void reset() noexcept;
    void drawForSixteenth (int64_t sixteenth, float samplesPerBeat) noexcept;

    double sampleRate = 0.0;
    juce::Random random;

    // The musical clock: the sentinel makes the very first sample start a beat and a 1/16.
    static constexpr int64_t kNone = INT64_MIN;
    int64_t lastBeat = kNone, lastSixteenth = kNone;
    int64_t sinceBeat = 0, sinceSixteenth = 0, sinceBeatOfGrid = 0, streamSample = 0;

    // CHAOS: per effect, the nudge drawn for this beat and the offset gliding towards it; then the
    // amount each effect plays at, gliding over 3 ms.
    std::array<float, kNumEffects> chaosTarget{}, chaosOffset{}, smoothed{};
    reference::Choices choices;

    reference::Gate gate;
    reference::Filter filter;
    reference::Kross kross;
    reference::Hacka hacka;
    reference::Glitch glitch;
    reference::Tonhojd tonhojd;
    reference::Frys frys;
    reference::Stamma stamma;
    reference::Baklanges baklanges;
    reference::Tejp tejp;
    reference::Scratch scratch;
    reference::Dubb dubb;
};
} // namespace gk
