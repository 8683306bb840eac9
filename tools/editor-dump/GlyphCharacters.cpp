#include "GlyphCharacters.h"

namespace gkdump
{
namespace
{
    void addRange (juce::String& s, juce::juce_wchar first, juce::juce_wchar last)
    {
        for (auto c = first; c <= last; ++c)
            s += juce::String::charToString (c);
    }
} // namespace

const juce::String& GlyphCharacters::candidates()
{
    static const juce::String all = []
    {
        juce::String s;
        addRange (s, 0x21, 0x7e);     // ASCII
        addRange (s, 0xa1, 0xff);     // Latin-1: å ä ö Å Ä Ö é ü × · ° ± ...
        addRange (s, 0x100, 0x17f);   // Latin Extended-A
        addRange (s, 0x2010, 0x2044); // dashes, quotes, bullets, ellipsis
        addRange (s, 0x2070, 0x209f); // super- and subscripts
        addRange (s, 0x20ac, 0x20ac); // euro
        addRange (s, 0x2190, 0x21ff); // arrows
        addRange (s, 0x2200, 0x22ff); // mathematical operators
        addRange (s, 0x2300, 0x23ff); // technical symbols (⏵ ⏸ ...)
        addRange (s, 0x2500, 0x25ff); // box drawing and geometric shapes (▶ ■ ● ◆ ...)
        addRange (s, 0x2600, 0x26ff); // miscellaneous symbols (★ ♪ ...)
        addRange (s, 0x2700, 0x27bf); // dingbats (✓ ✕ ...)
        return s;
    }();
    return all;
}

GlyphCharacters::Table& GlyphCharacters::tableFor (const juce::Font& font)
{
    auto typeface = font.getTypefacePtr();
    for (auto& t : tables)
        if (t.typeface == typeface)
            return t;

    Table table;
    table.typeface = typeface;
    if (typeface != nullptr)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (" ", glyphs, offsets);
        if (offsets.size() >= 2 && offsets[1] > 0.0f)
            table.space = offsets[1] - offsets[0];
    }
    tables.push_back (std::move (table));
    return tables.back();
}

void GlyphCharacters::fillReverseTable (Table& table)
{
    table.reverseBuilt = true;
    if (table.typeface == nullptr)
        return;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    for (auto p = candidates().getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        glyphs.clearQuick();
        offsets.clearQuick();
        table.typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        // A glyph shared by several characters (a missing-glyph box) keeps the first.
        if (glyphs.size() == 1 && offsets.size() >= 2 && glyphs[0] > 0 && table.glyphs.count (glyphs[0]) == 0)
            table.glyphs[glyphs[0]] = { c, offsets[1] - offsets[0] };
    }
}

GlyphInfo GlyphCharacters::lookup (const juce::Font& font, int glyphNumber)
{
    auto& table = tableFor (font);
    if (const auto it = table.glyphs.find (glyphNumber); it != table.glyphs.end())
        return it->second;

    // JUCE's own typefaces on Linux number glyphs by character: when the character with the
    // glyph's number is drawn with that very glyph, that is the answer.
    GlyphInfo info;
    if (glyphNumber > 0 && glyphNumber < 0x110000 && table.typeface != nullptr)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        table.typeface->getGlyphPositions (juce::String::charToString ((juce::juce_wchar) glyphNumber), glyphs,
                                           offsets);
        if (glyphs.size() == 1 && glyphs[0] == glyphNumber && offsets.size() >= 2)
            info = { (juce::juce_wchar) glyphNumber, offsets[1] - offsets[0] };
    }

    // Otherwise every character of the set is asked for its glyph, once per typeface.
    if (info.character == 0 && !table.reverseBuilt)
    {
        fillReverseTable (table);
        if (const auto it = table.glyphs.find (glyphNumber); it != table.glyphs.end())
            return it->second;
    }
    table.glyphs[glyphNumber] = info;
    return info;
}

float GlyphCharacters::spaceAdvance (const juce::Font& font)
{
    return tableFor (font).space;
}
} // namespace gkdump
