#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor asks only for a size and the "Regular" or "Bold" style of the platform's default sans-serif face.
namespace GkFonts
{
juce::Font regular (float heightPx);
juce::Font bold (float heightPx);
} // namespace GkFonts
