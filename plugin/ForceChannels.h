#pragma once

#include "engine/effects/FxTable.h"

#include <array>
#include <vector>

// One channel per WONKY effect that step locks and performance buttons write into during a block
// (-1 where nothing forces the effect) and the effects read.
class ForceChannels
{
public:
    // Message thread: sizes every channel (zeroed) when the capacity changed or nothing is sized yet.
    void prepare (int capacity)
    {
        if (capacity == preparedCapacity && !channels[0].empty())
            return;
        for (size_t k = 0; k < channels.size(); ++k)
        {
            channels[k].assign ((size_t) capacity, 0.0f);
            pointers[k] = channels[k].data();
        }
        preparedCapacity = capacity;
    }

    bool isPrepared() const noexcept { return !channels[0].empty(); }
    float* const* all() noexcept { return pointers.data(); }
    const float* channel (int effect) const noexcept { return pointers[(size_t) effect]; }

private:
    std::array<std::vector<float>, gk::kNumEffects> channels;
    std::array<float*, gk::kNumEffects> pointers{};
    int preparedCapacity = 0;
};
