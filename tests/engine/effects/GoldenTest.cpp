// Stored renders of the WONKY stage and the master bus with everything on, so a change meant to be
// only faster cannot change the sound unnoticed. The values were produced on Debian 12 x86-64 and
// checked by the analytic tests of the other files; after an intended change of the sound, run
// with GRUSK_PRINT_GOLDEN=1 to print fresh tables to paste in.
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"
#include "tests/engine/effects/GoldenTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double kSr = 48000.0;
constexpr int kLength = 2 * 48000;
constexpr int kEvery = 1009; // a prime, so the picks wander across blocks and grid positions

// A generator of our own, so the input is the same on every platform.
std::vector<float> noise (uint32_t seed)
{
    std::vector<float> v (kLength);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = ((float) (seed >> 8) / 16777216.0f - 0.5f) * 1.4f;
    }
    return v;
}

std::vector<float> picks (const std::vector<float>& L, const std::vector<float>& R)
{
    std::vector<float> out;
    for (int i = 0; i < kLength; i += kEvery)
    {
        out.push_back (L[(size_t) i]);
        out.push_back (R[(size_t) i]);
    }
    return out;
}

void compare (const char* name, const std::vector<float>& got, const std::vector<float>& stored)
{
    if (std::getenv ("GRUSK_PRINT_GOLDEN") != nullptr)
    {
        std::printf ("const std::vector<float> %s {", name);
        for (size_t i = 0; i < got.size(); ++i)
            std::printf ("%s%.9g,", i % 6 == 0 ? "\n    " : " ", (double) got[i]);
        std::printf ("\n};\n");
        return;
    }
    ASSERT_EQ (got.size(), stored.size()) << name;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], stored[i], 1e-5f) << name << " pick " << i;
}

} // namespace

TEST (Golden, ManglerWithEverythingAtHalfAndChaos)
{
    gk::Mangler mangler;
    mangler.prepare (kSr);
    mangler.setSeed (1);
    std::array<float, gk::kNumEffects> amounts;
    amounts.fill (0.5f);
    std::array<float, gk::kNumEffects> levels{};
    auto L = noise (11), R = noise (12);
    const double pps = 120.0 / 60.0 / kSr;
    for (int pos = 0; pos < kLength; pos += 256)
        mangler.process (L.data() + pos, R.data() + pos, std::min (256, kLength - pos), 0.3 + pos * pps, pps,
                         amounts.data(), 0.5f, levels, nullptr);
    compare ("kManglerGolden", picks (L, R), gk::test::golden::kManglerGolden);
}

TEST (Golden, MasterBusFullyOn)
{
    gk::MasterBus bus;
    bus.prepare (kSr);
    const gk::BusKnobs knobs{ 0.5f, 0.7f, 0.3f, 0.5f, 0.5f, 1.0f, 1.0f };
    auto L = noise (21), R = noise (22);
    for (int pos = 0; pos < kLength; pos += 256)
        bus.process (L.data() + pos, R.data() + pos, std::min (256, kLength - pos), knobs);
    compare ("kBusGolden", picks (L, R), gk::test::golden::kBusGolden);
}
