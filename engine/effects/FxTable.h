#pragma once

namespace gk
{
// The twelve WONKY effects in their fixed order: this index is shared by the parameters,
// the step effect locks, the force channels and the published levels.
constexpr int kNumEffects = 12;

enum FxIndex
{
    fxGate = 0,
    fxFilter,
    fxKross,
    fxHacka,
    fxGlitch,
    fxTonhojd,
    fxFrys,
    fxStamma,
    fxBaklanges,
    fxTejp,
    fxScratch,
    fxDubb
};

const char* fxName (int index) noexcept; // display name, "" when out of range
const char* fxId (int index) noexcept;   // parameter ID, "" when out of range
const char* fxHint (int index) noexcept; // hint under the knob, "" when out of range
} // namespace gk
