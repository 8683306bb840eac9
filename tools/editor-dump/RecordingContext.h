#pragma once

#include "GlyphCharacters.h"
#include "PaintedText.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace gkdump
{
// A graphics context that draws through another one (normally JUCE's software renderer) and
// notes every glyph it is asked to draw, with its character, position, font and colour in the
// device space of the inner context. Glyphs wholly outside the clip region are not noted.
class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    RecordingContext (juce::LowLevelGraphicsContext& inner, GlyphCharacters& characters);

    const std::vector<PaintedGlyph>& glyphs() const noexcept { return recorded; }

    bool isVectorDevice() const override { return inner.isVectorDevice(); }
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }

    bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override
    {
        inner.clipToImageAlpha (i, t);
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }

    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }

    void fillAll() override { inner.fillAll(); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { inner.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { inner.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { inner.fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { inner.drawLine (l); }

    void setFont (const juce::Font& f) override { inner.setFont (f); }
    const juce::Font& getFont() override { return inner.getFont(); }
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    // What the inner context keeps per saved state and the glyph notes need.
    struct State
    {
        juce::AffineTransform transform; // user space to device space
        juce::FillType fill;
        float opacity = 1.0f;
    };

    juce::LowLevelGraphicsContext& inner;
    GlyphCharacters& characters;
    State state;
    std::vector<State> saved;
    std::vector<PaintedGlyph> recorded;
};
} // namespace gkdump
