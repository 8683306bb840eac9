/*
 * Keeps two scenes of kValues atomic values each, plus a stored flag; store and set write the
 * values before the flag. mix interpolates linearly: with A stored at 0.2, B empty, the knob at
 * 0.6 and fade 0.5, it gives 0.2 + (0.6 − 0.2) × 0.5 = 0.4.
 */
#include "plugin/Scenes.h"

void Scenes::store (int scene, const std::array<float, gk::kNumEffects>& amounts, float chaos) noexcept
{
    if (!valid (scene))
        return;
    auto& v = values[(size_t) scene];
    for (size_t k = 0; k < amounts.size(); ++k)
        v[k].store (amounts[k]);
    v[kChaos].store (chaos);
    stored[(size_t) scene] = true;
}

void Scenes::clear (int scene) noexcept
{
    if (valid (scene))
        stored[(size_t) scene] = false;
}

void Scenes::set (int scene, const std::array<float, kValues>& newValues, bool isStoredNow) noexcept
{
    if (!valid (scene))
        return;
    for (size_t k = 0; k < newValues.size(); ++k)
        values[(size_t) scene][k].store (newValues[k]);
    stored[(size_t) scene] = isStoredNow;
}

bool Scenes::isStored (int scene) const noexcept
{
    return valid (scene) && stored[(size_t) scene].load (std::memory_order_relaxed);
}

float Scenes::value (int scene, int index) const noexcept
{
    // An invalid scene or index reads as 0.
    if (!valid (scene) || index < 0 || index >= kValues)
        return 0.0f;
    return values[(size_t) scene][(size_t) index].load (std::memory_order_relaxed);
}

float Scenes::mix (int index, float live, float fade) const noexcept
{
    const float a = isStored (sceneA) ? value (sceneA, index) : live;
    const float b = isStored (sceneB) ? value (sceneB, index) : live;
    return a + (b - a) * fade;
}
