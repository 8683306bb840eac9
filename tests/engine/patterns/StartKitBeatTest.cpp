#include "engine/patterns/StartKits.h"
#include "tests/engine/patterns/BeatRules.h"
#include "tests/engine/patterns/HandLoops.h"

#include <gtest/gtest.h>

using namespace gk::test;

// The beat a fresh instance would build from its four start loops, for one generator state.
TEST (Generate, StoredBeatForTheStartKits)
{
    std::array<gk::LoopPtr, 4> kits;
    gk::SlotLoops loops{};
    for (int i = 0; i < 4; ++i)
    {
        kits[(size_t) i] = gk::start::make (i, 0.6f, false);
        ASSERT_NE (kits[(size_t) i], nullptr);
        loops[(size_t) i] = kits[(size_t) i].get();
    }
    const gk::SlotUse use{ true, true, true, true };
    juce::Random r (gk::test::seedFor (2024));
    const auto p = gk::generate (loops, use, r, 0.35f, 0.5f, false);
    expectBuiltByRules (p, loops, use, 0.35f, 0.5f);
    expectMatchesFixture (p, "startkits-seed2024.txt");
}
