#pragma once

#include "engine/effects/FxTable.h"

#include <array>
#include <atomic>
#include <cstddef>

// The two scenes A and B: each holds the twelve WONKY amounts and CHAOS as plain values. The
// crossfader glides between them; a scene that holds nothing follows the knobs as they stand.
// Written on the message thread, read by the audio thread word by word.
class Scenes
{
public:
    static constexpr int kValues = gk::kNumEffects + 1; // the twelve amounts, then CHAOS
    static constexpr int kChaos = gk::kNumEffects;
    enum Scene
    {
        sceneA = 0,
        sceneB = 1
    };

    void store (int scene, const std::array<float, gk::kNumEffects>& amounts, float chaos) noexcept;
    void clear (int scene) noexcept;
    void set (int scene, const std::array<float, kValues>& values, bool stored) noexcept; // a saved project's

    bool isStored (int scene) const noexcept;
    float value (int scene, int index) const noexcept;

    // One value of the mix at crossfader position `fade` (0 = A, 1 = B); `live` is the knob's value.
    float mix (int index, float live, float fade) const noexcept;

private:
    static bool valid (int scene) noexcept { return scene == sceneA || scene == sceneB; }

    std::array<std::array<std::atomic<float>, kValues>, 2> values{};
    std::array<std::atomic<bool>, 2> stored{};
};
