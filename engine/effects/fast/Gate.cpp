/*
 * Chops the signal with a rhythmic on/off gain that glides toward its target by `gateGlide` each
 * sample, carrying `state.gateGain` across chunks. A quiet chunk skips the pattern entirely once
 * the gain has settled.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::gate() noexcept
{
    float* L = rows.x[0];
    float* R = rows.x[1];
    // A peak of at most 0.01 means no sample passes the pattern's threshold, so every target is 1.
    if (chunkPeak[fxGate] <= 0.01f)
    {
        // The gain heads for 1; once it can move no further, it is a plain factor.
        const float g = state.gateGain;
        if (bitsOf (g + (1.0f - g) * gateGlide) == bitsOf (g))
        {
            if (g != 1.0f)
                for (int j = 0; j < len; ++j)
                {
                    L[j] *= g;
                    R[j] *= g;
                }
            return;
        }
    }
    const Row amount = row (fxGate);
    float gain = state.gateGain;
    for (int j = 0; j < len; ++j)
    {
        const float gateAmount = amount[j];
        float target = 1.0f;
        if (gateAmount > 0.01f)
        {
            const double position = positionAt (j);
            const bool fast = gateAmount > 0.75f;
            const int steps = fast ? 32 : 16;
            const int64_t step = floorToInt (position * (fast ? 8.0 : 4.0) + 1.0e-7) & (steps - 1); // steps is 16 or 32
            int openSteps = steps - (int) roundFast ((float) steps * gateAmount * 0.6f);
            openSteps = std::clamp (openSteps, 3, steps - 1);
            // For example, with an amount of 0.5 there are 16 steps and `openSteps` is 11. Step 1
            // gives 11, which is closed, and step 3 gives 33 & 15 = 1, which is open. A closed
            // step aims at a gain of 0.3, and any amount from about 0.714 up aims at 0.
            const bool open = ((step * openSteps) & (steps - 1)) < openSteps;
            target = open ? 1.0f : std::max (0.0f, 1.0f - 1.4f * gateAmount);
        }
        gain += (target - gain) * gateGlide;
        L[j] *= gain;
        R[j] *= gain;
    }
    state.gateGain = gain;
}

} // namespace gk::fast
