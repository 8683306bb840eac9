#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace gkdump
{
// One glyph as a graphics context drew it, in the context's device pixels.
struct PaintedGlyph
{
    juce::juce_wchar character = 0; // 0 when the glyph could not be mapped back
    juce::Point<float> origin;      // left end of the baseline
    juce::Point<float> end;         // origin plus the glyph's advance
    float height = 0.0f;            // font height (ascent + descent)
    float ascent = 0.0f;            // above the baseline
    float spaceAdvance = 0.0f;      // width of a space in this font
    juce::String fontName;
    bool bold = false;
    bool italic = false;
    juce::Colour colour;     // the fill when it is a plain colour
    bool plainColour = true; // false for gradients and image fills
};

// A run of glyphs drawn on one baseline with one font and fill, rebuilt as a string. Positions
// are in whatever space the glyphs were given in (device pixels until mapped elsewhere).
struct PaintedText
{
    juce::String text;
    juce::Rectangle<float> box; // from the ascent above the baseline to the descent below
    float baseline = 0.0f;
    float fontHeight = 0.0f; // in the same space as box
    juce::String fontName;
    bool bold = false;
    bool italic = false;
    juce::Colour colour;
    bool plainColour = true;
    juce::String component; // the deepest component under the text's centre, when known
};

// Joins glyphs drawn one after another into strings: a glyph continues the current string when
// it sits on the same baseline in the same font and fill, not far right of the previous glyph.
// Gaps as wide as spaces become spaces (the graphics context never sees whitespace glyphs).
std::vector<PaintedText> groupGlyphs (const std::vector<PaintedGlyph>& glyphs);
} // namespace gkdump
