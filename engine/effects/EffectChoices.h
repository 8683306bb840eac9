#pragma once

namespace gk
{
// The choices the WONKY stage draws at the start of every 1/16 (FRYS's at every beat); they hold
// until the next.
struct EffectChoices
{
    float hackaDelay = 0.0f; // samples back, 0: HACKA leaves the 1/16 alone
    bool glitchActive = false;
    float glitchGrain = 0.0f, glitchRate = 1.0f; // grain length in samples, playback rate
    float pitchRatio = 1.0f;                     // TONHÖJD, 1: no shift
    bool freezeActive = false;
    float freezeLength = 0.0f; // FRYS's loop in samples
};
} // namespace gk
