#pragma once

namespace gk
{
// The six sound groups a slice is classified into; lane i of a pattern plays group i.
enum Group
{
    kGroupKick = 0,
    kGroupVirvel = 1,
    kGroupHat = 2,
    kGroupPerc = 3,
    kGroupTon = 4,
    kGroupTextur = 5
};

constexpr int kNumGroups = 6;
} // namespace gk
