/*
 * Checks that GkColours::group gives each of the groups 0 to 5 a fixed colour and clamps indices
 * outside that range to the nearest end, so -3 takes group 0's colour and 9 takes group 5's.
 */
#include "editor/look/GkColours.h"

#include <gtest/gtest.h>

TEST (GkColours, GroupColoursClampToTheSixGroups)
{
    struct Case
    {
        int group;
        juce::uint32 argb;
    };
    const Case cases[] = {
        { -3, 0xFFFF8A1F }, // below the range: KICK
        { 0, 0xFFFF8A1F },  { 1, 0xFFB9B6AE }, { 2, 0xFF4FD1E0 }, { 3, 0xFFC96A16 },
        { 4, 0xFFFFB066 },  { 5, 0xFF2EA7B5 }, { 9, 0xFF2EA7B5 }, // above the range: TEXTUR
    };
    for (const auto& c : cases)
        EXPECT_EQ (GkColours::group (c.group).getARGB(), c.argb) << "group " << c.group;
}
