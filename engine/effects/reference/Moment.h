#pragma once

#include "engine/effects/EffectChoices.h"
#include "engine/effects/FxDsp.h"
#include "engine/effects/FxTable.h"

#include <algorithm>
#include <array>
#include <cstdint>

// The plain, sample-by-sample WONKY stage: what every effect sees of one sample.
namespace gk::reference
{
// One stereo sample on its way through the effects.
struct Frame
{
    float left = 0.0f, right = 0.0f;
};

using Choices = EffectChoices;

// Where one sample sits in the music, and the smoothed amounts of the effects at that sample.
struct Moment
{
    float sampleRate = 0.0f;
    double position = 0.0;        // quarter notes
    int64_t beat = 0;             // the beat index: floor of the position
    bool newBeat = false;         // this sample starts a beat
    float samplesPerBeat = 0.0f;  // at the current tempo
    float samplesIntoBeat = 0.0f; // from the position
    float fadeSamples = 0.0f;     // every window fades in and out over 3 ms
    int64_t sinceBeat = 0;        // samples since the beat index last changed
    int64_t sinceSixteenth = 0;   // samples since the 1/16 index last changed
    int64_t sinceBeatOfGrid = 0;  // counts from 1 on a beat of the 1/16 grid
    int64_t streamSample = 0;     // samples since prepare
    std::array<float, kNumEffects> amount{};
    Choices choices;

    float samplesPerSixteenth() const noexcept { return samplesPerBeat * 0.25f; }

    // The gain of a window `length` samples long at `t` samples in: 0 at its edges, rising to 1 over
    // the 3 ms fade.
    float window (float t, float length) const noexcept
    {
        return fxdsp::clampf (std::min (length - t, t) / fadeSamples, 0.0f, 1.0f);
    }
};
} // namespace gk::reference
