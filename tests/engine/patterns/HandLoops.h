#pragma once

// Small analysed loops built by hand, so the beat tests do not depend on the audio analysis.

#include "engine/loops/LoopData.h"
#include "engine/patterns/Generate.h"

#include <array>
#include <vector>

namespace gk::test
{
// A loop with `perGroup` slices in each of the six groups (group g owns slices g·perGroup ..), and
// features that differ per slot `salt` so the slots' kicks score differently (higher salt, punchier).
inline LoopData handLoop (int salt, int perGroup = 2)
{
    LoopData loop;
    loop.name = "hand " + juce::String (salt);
    for (int g = 0; g < kNumGroups; ++g)
        for (int i = 0; i < perGroup; ++i)
        {
            Slice s;
            s.start = (int) loop.slices.size() * 1000;
            s.length = 900;
            s.group = g;
            s.low = 0.1f + 0.05f * (float) salt + 0.02f * (float) i + (g == 0 ? 0.4f : 0.0f);
            s.attack = 0.2f + 0.03f * (float) (salt + i);
            s.level = 0.5f + 0.01f * (float) i;
            s.high = 0.1f * (float) g;
            s.noise = 0.05f * (float) (g + i);
            s.tonal = g == 4 ? 0.8f : 0.1f;
            s.decay = g == 5 ? 0.6f : 0.05f;
            loop.byGroup[(size_t) g].push_back ((int) loop.slices.size());
            loop.slices.push_back (s);
        }
    return loop;
}

// A loop whose slices all landed in one group.
inline LoopData oneGroupLoop (int group, int count)
{
    LoopData loop;
    for (int i = 0; i < count; ++i)
    {
        Slice s;
        s.start = i * 1000;
        s.length = 900;
        s.group = group;
        s.attack = 0.1f * (float) (i + 1);
        s.tonal = 0.05f * (float) (count - i);
        s.decay = 0.1f * (float) i;
        loop.byGroup[(size_t) group].push_back (i);
        loop.slices.push_back (s);
    }
    return loop;
}

// Well-spread generator seeds: juce::Random's first draws from small neighbouring seeds are strongly
// correlated, which would hide whole branches of the draw tables.
inline juce::int64 seedFor (int i)
{
    return (juce::int64) (((juce::uint64) i + 1u) * 0x9E3779B97F4A7C15ull >> 8);
}

// Four hand loops in four used slots.
struct FourSlots
{
    FourSlots() = default;
    FourSlots (const FourSlots&) = delete; // `loops` points into `data`

    std::array<LoopData, 4> data{ handLoop (0), handLoop (1), handLoop (2), handLoop (3) };
    SlotLoops loops{ &data[0], &data[1], &data[2], &data[3] };
    SlotUse use{ true, true, true, true };
};
} // namespace gk::test
