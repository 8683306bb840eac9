#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>
#include <vector>

namespace gkdump
{
// What a glyph number of a typeface stands for: its character and its advance at font height 1.
struct GlyphInfo
{
    juce::juce_wchar character = 0;
    float advance = 0.0f;
};

// Maps the glyph numbers a graphics context is handed back to characters. A graphics context
// only sees glyph numbers. A typeface that draws the character with the glyph's number with
// that glyph (JUCE's typefaces on Linux) answers directly; any other is asked once which glyph
// it uses for every character of a fixed set (Latin-1, Latin Extended-A with the Swedish
// letters, punctuation, arrows and common symbols). Answers are kept per typeface.
class GlyphCharacters
{
public:
    // The glyph's character; 0 when no character of the set maps to it.
    GlyphInfo lookup (const juce::Font& font, int glyphNumber);

    // The advance of a space at font height 1 (for the gaps between painted glyphs).
    float spaceAdvance (const juce::Font& font);

    // The characters every typeface is asked about.
    static const juce::String& candidates();

private:
    struct Table
    {
        juce::Typeface::Ptr typeface;
        std::unordered_map<int, GlyphInfo> glyphs;
        float space = 0.25f;
        bool reverseBuilt = false;
    };

    Table& tableFor (const juce::Font& font);
    void fillReverseTable (Table& table);

    std::vector<Table> tables;
};
} // namespace gkdump
