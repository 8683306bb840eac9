/*
 * The editor's fixed colour constants, plus a lookup that maps each of the six sound groups to one
 * of them.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named palette.
namespace GkColours
{
inline const juce::Colour ground{ 0xFF121314 };
inline const juce::Colour panel{ 0xFF1A1C1E };
inline const juce::Colour raised{ 0xFF232527 };
inline const juce::Colour line{ 0xFF2C2F32 };
inline const juce::Colour line2{ 0xFF34383B };
inline const juce::Colour text{ 0xFFD9D6CF };
inline const juce::Colour muted{ 0xFF8B8E91 };
inline const juce::Colour sodium{ 0xFFFF8A1F };
inline const juce::Colour sodiumDk{ 0xFFC96A16 };
inline const juce::Colour cold{ 0xFF4FD1E0 };
inline const juce::Colour coldDk{ 0xFF2EA7B5 };
inline const juce::Colour concrete{ 0xFFB9B6AE };
inline const juce::Colour lightOrange{ 0xFFFFB066 };
inline const juce::Colour violet{ 0xFFB58CF0 };

// The colour of sound group g (clamped to 0..5).
inline juce::Colour group (int g)
{
    // clang-format off
    switch (juce::jlimit (0, 5, g))
    {
        // Out-of-range groups are clamped first. Example: -3 becomes 0 and gets sodium, while 9
        // becomes 5 and falls to the default, coldDk.
        case 0: return sodium;
        case 1: return concrete;
        case 2: return cold;
        case 3: return sodiumDk;
        case 4: return lightOrange;
        default: return coldDk;
    }
    // clang-format on
}
} // namespace GkColours
