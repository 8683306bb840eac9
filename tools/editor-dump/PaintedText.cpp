/*
 * Rebuilds readable strings from glyphs in the order a graphics context drew them. groupGlyphs
 * walks the glyph list once and compares each glyph with the one before it. sameStyle decides
 * whether the font and fill match. spacesBetween decides whether the glyph sits close enough on
 * the same baseline to continue, and how many spaces the gap stands for. A glyph that does not
 * continue opens a new PaintedText through startText. Every glyph is then appended by extend,
 * which widens the box sideways only.
 */
#include "PaintedText.h"

#include <cmath>

namespace gkdump
{
namespace
{
    bool sameStyle (const PaintedGlyph& a, const PaintedGlyph& b)
    {
        // Heights may differ by up to 2% of the first glyph's height, so small rounding after a
        // transform does not split a run; every other field must match exactly.
        return a.fontName == b.fontName && a.bold == b.bold && a.italic == b.italic &&
               std::abs (a.height - b.height) <= 0.02f * a.height && a.colour == b.colour &&
               a.plainColour == b.plainColour;
    }

    // How many spaces the gap between two glyphs stands for, or -1 when the second starts a new text.
    int spacesBetween (const PaintedGlyph& previous, const PaintedGlyph& next)
    {
        const float h = previous.height;
        // A baseline shift of more than 8% of the height starts a new text; at h = 20 that is
        // anything beyond 1.6 units.
        if (std::abs (next.origin.y - previous.origin.y) > 0.08f * h)
            return -1;
        const float gap = next.origin.x - previous.end.x;
        // Small overlaps such as kerning still continue the text, but a step back of more than 0.3
        // h (6 units at h = 20) starts a new one.
        if (gap < -0.3f * h)
            return -1;
        // Without a known space width, a quarter of the font height is used.
        const float space = previous.spaceAdvance > 0.0f ? previous.spaceAdvance : 0.25f * h;
        // An 11-unit gap with a 5-unit space rounds to 2 spaces, while a 22-unit gap gives 4,
        // which is more than 3 and so starts a new text.
        const int spaces = gap > 0.0f ? (int) std::lround (gap / space) : 0;
        return spaces > 3 ? -1 : spaces;
    }

    PaintedText startText (const PaintedGlyph& g)
    {
        PaintedText t;
        t.baseline = g.origin.y;
        t.fontHeight = g.height;
        t.fontName = g.fontName;
        t.bold = g.bold;
        t.italic = g.italic;
        t.colour = g.colour;
        t.plainColour = g.plainColour;
        // The box starts with zero width at the origin; its top is the ascent above the baseline
        // and its height is the whole font height.
        t.box = { g.origin.x, g.origin.y - g.ascent, 0.0f, g.height };
        return t;
    }

    void extend (PaintedText& t, const PaintedGlyph& g)
    {
        // A glyph with character 0 adds a fixed placeholder character, so the text keeps one
        // character per glyph.
        t.text += g.character != 0 ? juce::String::charToString (g.character)
                                   : juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
        const float left = juce::jmin (t.box.getX(), g.origin.x);
        // Taking origin.x as well keeps the glyph's origin inside the box even when its end lies
        // to the left of it.
        const float right = juce::jmax (t.box.getRight(), g.end.x, g.origin.x);
        t.box.setLeft (left);
        t.box.setRight (right);
    }
} // namespace

std::vector<PaintedText> groupGlyphs (const std::vector<PaintedGlyph>& glyphs)
{
    std::vector<PaintedText> texts;
    const PaintedGlyph* previous = nullptr;
    for (const auto& g : glyphs)
    {
        int spaces = -1;
        // With no previous glyph, or after a style change, spaces stays -1 and a new text starts.
        if (previous != nullptr && sameStyle (*previous, g))
            spaces = spacesBetween (*previous, g);
        if (spaces < 0)
            texts.push_back (startText (g));
        else
            texts.back().text += juce::String::repeatedString (" ", spaces);
        // Runs in both branches, so a new text gets its first character here too.
        extend (texts.back(), g);
        // Points into glyphs, which does not change during the loop.
        previous = &g;
    }
    return texts;
}
} // namespace gkdump
