#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named palette. Components take every colour from here or from the look and feel's colour table.
namespace GkColours
{
inline const juce::Colour ground{ 0xFF121314 };   // window background, text on bright surfaces
inline const juce::Colour panel{ 0xFF1A1C1E };    // section panels, popup menus, list boxes
inline const juce::Colour raised{ 0xFF232527 };   // buttons, combo boxes, knob bodies, empty steps
inline const juce::Colour line{ 0xFF2C2F32 };     // panel outlines, knob tracks
inline const juce::Colour line2{ 0xFF34383B };    // button and combo box outlines, scroll bar thumbs, rules
inline const juce::Colour text{ 0xFFD9D6CF };     // normal text
inline const juce::Colour muted{ 0xFF8B8E91 };    // secondary text, hints
inline const juce::Colour sodium{ 0xFFFF8A1F };   // accent: active states, values, titles
inline const juce::Colour sodiumDk{ 0xFFC96A16 }; // darker accent
inline const juce::Colour cold{ 0xFF4FD1E0 };     // second accent: live indicators
inline const juce::Colour coldDk{ 0xFF2EA7B5 };   // darker second accent
inline const juce::Colour concrete{ 0xFFB9B6AE }; // light grey accent

// Knob fills besides the accents, and the knob's pointer.
inline const juce::Colour lightOrange{ 0xFFFFB066 };
inline const juce::Colour violet{ 0xFFB58CF0 };
inline const juce::Colour pointer{ 0xFFF2EFE8 };

// The library's BAS category (its other categories use the accents above).
inline const juce::Colour brass{ 0xFFE0C14F };

// The colour of sound group g: 0 KICK, 1 VIRVEL, 2 HAT, 3 PERC, 4 TON, 5 TEXTUR; out-of-range groups clamp.
inline juce::Colour group (int g)
{
    switch (juce::jlimit (0, 5, g))
    {
    case 0:
        return sodium;
    case 1:
        return concrete;
    case 2:
        return cold;
    case 3:
        return sodiumDk;
    case 4:
        return lightOrange;
    default:
        return coldDk;
    }
}
} // namespace GkColours
