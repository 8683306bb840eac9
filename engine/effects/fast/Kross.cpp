#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::kross() noexcept
{
    if (!(chunkPeak[fxKross] > 0.01f))
        return;
    float* L = rows.x[0];
    float* R = rows.x[1];
    const Row amount = row (fxKross);

    // The grid follows the amount alone: its steps first, in a loop of their own (the library
    // call would otherwise make the sample loop keep its values in memory).
    float* steps = rows.count;
    float stepsFor = state.krossStepsAmount, step = state.krossSteps;
    for (int j = 0; j < len; ++j)
    {
        const float krossAmount = amount[j];
        if (krossAmount > 0.01f && krossAmount != stepsFor) // the grid only moves while the amount does
        {
            stepsFor = krossAmount;
            step = FastMaths::exp2 (15.0f - 12.0f * krossAmount);
        }
        steps[j] = step;
    }
    state.krossStepsAmount = stepsFor;
    state.krossSteps = step;

    int counter = state.krossCounter;
    Vec4 held = state.krossHeld;
    for (int j = 0; j < len; ++j)
    {
        const float krossAmount = amount[j];
        if (!(krossAmount > 0.01f))
            continue;
        const int hold = (int) roundFast (28.0f * krossAmount * krossAmount);
        if (hold < counter + 1)
        {
            counter = 0;
            held = Vec4{ L[j], R[j], 0.0f, 0.0f };
        }
        else
        {
            ++counter;
        }
        const float S = steps[j];
        const Vec4 q = roundFast4 (S * held) / S;
        L[j] = q[0];
        R[j] = q[1];
    }
    state.krossCounter = counter;
    state.krossHeld = held;
}

} // namespace gk::fast
