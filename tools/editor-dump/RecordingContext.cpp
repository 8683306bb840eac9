/*
 * Forwards every drawing call to an inner context while keeping its own copy of the state that
 * glyph notes need: the user-to-device transform, the fill and the opacity. setOrigin and
 * addTransform put their change in front of that transform. saveState and beginTransparencyLayer
 * push a copy, and restoreState and endTransparencyLayer pop it, so the copy stays in step with
 * the inner context's stack. drawGlyph draws first, then asks GlyphCharacters for the character
 * and advance and records a PaintedGlyph in device space.
 */
#include "RecordingContext.h"

namespace gkdump
{
RecordingContext::RecordingContext (juce::LowLevelGraphicsContext& innerContext, GlyphCharacters& glyphCharacters)
    : inner (innerContext)
    , characters (glyphCharacters)
{
    // Starts with a black fill, so glyphs drawn before any setFill are recorded as black.
    state.fill = juce::FillType (juce::Colours::black);
}

void RecordingContext::setOrigin (juce::Point<int> o)
{
    // The new translation is applied before the existing transform, so the origin nests inside
    // transforms added earlier.
    state.transform = juce::AffineTransform::translation (o).followedBy (state.transform);
    inner.setOrigin (o);
}

void RecordingContext::addTransform (const juce::AffineTransform& t)
{
    state.transform = t.followedBy (state.transform);
    inner.addTransform (t);
}

void RecordingContext::saveState()
{
    saved.push_back (state);
    inner.saveState();
}

void RecordingContext::restoreState()
{
    // A restore with nothing saved leaves the copy alone but is still passed on to the inner
    // context.
    if (!saved.empty())
    {
        state = saved.back();
        saved.pop_back();
    }
    inner.restoreState();
}

// The software renderer keeps a transparency layer as one more saved state.
void RecordingContext::beginTransparencyLayer (float opacity)
{
    saved.push_back (state);
    inner.beginTransparencyLayer (opacity);
}

void RecordingContext::endTransparencyLayer()
{
    if (!saved.empty())
    {
        state = saved.back();
        saved.pop_back();
    }
    inner.endTransparencyLayer();
}

void RecordingContext::setFill (const juce::FillType& f)
{
    state.fill = f;
    inner.setFill (f);
}

void RecordingContext::setOpacity (float o)
{
    state.opacity = o;
    inner.setOpacity (o);
}

void RecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    inner.drawGlyph (glyphNumber, t);

    const auto& font = inner.getFont();
    const auto info = characters.lookup (font, glyphNumber);
    const float h = font.getHeight();
    // The advance is per unit of font height; an advance of 0.5 at h = 14 and horizontal scale 1
    // gives a width of 7.
    const float width = info.advance * h * font.getHorizontalScale();

    // The glyph's cell in user space; skipped when the clip hides all of it.
    const auto cell = juce::Rectangle<float> (0.0f, -font.getAscent(), juce::jmax (width, 1.0f), h).transformedBy (t);
    // The check uses the smallest integer rectangle that holds the cell, so a glyph that is only
    // partly visible is still recorded.
    if (!inner.clipRegionIntersects (cell.getSmallestIntegerContainer()))
        return;

    // t maps glyph space to user space, and the copied transform then maps to device space.
    const auto toDevice = t.followedBy (state.transform);
    PaintedGlyph g;
    g.character = info.character;
    g.origin = juce::Point<float> (0.0f, 0.0f).transformedBy (toDevice);
    g.end = juce::Point<float> (width, 0.0f).transformedBy (toDevice);
    // Height and space width are measured as distances after the transform, so scaling and
    // rotation carry through.
    g.height = juce::Point<float> (0.0f, h).transformedBy (toDevice).getDistanceFrom (g.origin);
    // A zero font height would divide by zero, so a fixed ratio of 0.8 is used instead.
    g.ascent = g.height * (h > 0.0f ? font.getAscent() / h : 0.8f);
    const float space = characters.spaceAdvance (font) * h * font.getHorizontalScale();
    g.spaceAdvance = juce::Point<float> (space, 0.0f).transformedBy (toDevice).getDistanceFrom (g.origin);
    auto typeface = font.getTypefacePtr();
    g.fontName = typeface != nullptr ? typeface->getName() : font.getTypefaceName();
    g.bold = font.isBold();
    g.italic = font.isItalic();
    g.plainColour = state.fill.isColour();
    // Only plain colours are recorded, with the current opacity folded into their alpha; gradients
    // and image fills leave a default colour.
    g.colour = g.plainColour ? state.fill.colour.withMultipliedAlpha (state.opacity) : juce::Colour();
    recorded.push_back (g);
}
} // namespace gkdump
