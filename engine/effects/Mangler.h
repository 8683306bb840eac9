#pragma once

#include "engine/effects/FxDsp.h"
#include "engine/effects/FxRing.h"
#include "engine/effects/FxTable.h"
#include "engine/effects/fast/ManglerState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace gk
{
// The WONKY stage: twelve beat-synchronous effects in series (GATE, FILTER, KROSS, HACKA, GLITCH,
// TONHÖJD, FRYS, STAMMA, BAKLÄNGES, TEJP, SCRATCH, DUBB) that mangle the player's output before
// the master bus. Every grid follows the musical position passed to process(), so the effects
// lock to the host's bars, or to the free-running position while the host is stopped.
//
// This is the fast stage the processor runs, worked out chunk by chunk with one file per effect
// (engine/effects/fast/); gk::ReferenceMangler (engine/effects/reference/) is the same behaviour
// written one sample at a time, and the fast stage is checked against it.
//
// Threading: prepare() on the message thread (it allocates the rings); process() on the audio
// thread, never allocating, locking or waiting.
class Mangler
{
public:
    static constexpr std::array<float, 4> grains{ 4.0f, 8.0f, 16.0f, 32.0f };               // GLITCH: a 1/16 divided by
    static constexpr std::array<float, 4> rates{ 1.0f, 2.0f, 0.5f, -1.0f };                 // GLITCH playback rates
    static constexpr std::array<float, 6> ratios{ 0.5f, 2.0f, 0.75f, 1.5f, 0.25f, 0.667f }; // TONHÖJD

    Mangler(); // seeds the generator randomly

    // Stores the rate, sizes the rings (4 s, DUBB 3 s) and resets every effect. Allocates.
    void prepare (double sampleRate);

    // Makes the random choices repeatable (CHAOS nudges and the per-1/16 and per-beat draws).
    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    // Processes n samples in place.
    //  left, right   the two channels; right may be null (mono: the right input is taken from the
    //                left and only the left is written)
    //  ppq           position in quarter notes of the first sample; ppqPerSample its advance per sample
    //  amounts       the twelve effect amounts 0..1 in effect order (null: every effect at rest)
    //  chaos         CHAOS 0..1
    //  levels        receives the twelve smoothed amounts of the last sample
    //  forces        twelve channels of n values (null, or a null channel: no force); a value below
    //                0 means no force, FILTER follows a force itself, the others take the larger of
    //                force and amount
    // Non-finite input samples are treated as silence and samples beyond +-1e6 are clamped. Before
    // prepare() the audio is left untouched. A position or tempo no host could send (NaN, a step of
    // 0 or less) is replaced by bar 1 at 128 BPM; the step is kept within 1e-7 .. 1/16 quarter note.
    void process (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts, float chaos,
                  std::array<float, kNumEffects>& levels, const float* const* forces) noexcept;

    // Choices of the current 1/16 and beat, for displays and tests.
    float pitchRatio() const noexcept { return state.choices.pitchRatio; }
    float repeatDelay() const noexcept { return state.choices.hackaDelay; }
    bool grainActive() const noexcept { return state.choices.glitchActive; }
    float grainLength() const noexcept { return state.choices.glitchGrain; }
    float grainRate() const noexcept { return state.choices.glitchRate; }
    bool freezeActive() const noexcept { return state.choices.freezeActive; }
    float freezeLength() const noexcept { return state.choices.freezeLength; }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    void reset() noexcept;

    double sampleRate = 0.0;
    juce::Random random;
    std::array<FxRing, fast::numRings> rings;
    fast::ManglerState state;
    fast::ChunkRows rows{};
};
} // namespace gk
