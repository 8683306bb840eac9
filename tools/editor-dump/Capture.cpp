/*
 * Captures what a window paints. Components cached as images are switched to direct painting, the
 * whole tree is painted once through a software renderer wrapped in a RecordingContext that
 * collects glyphs, and then the buffering is restored. The glyphs are grouped into texts; each is
 * mapped into design-root coordinates and tagged with the component under it. writePng and the two
 * text formatters turn a Capture into files or printable output.
 */
#include "Capture.h"

#include "ComponentDump.h"
#include "GlyphCharacters.h"
#include "Json.h"
#include "RecordingContext.h"

namespace gkdump
{
namespace
{
    // Depth first, each component before its children, collects every component that has a cached
    // image, the starting one included.
    void collectBuffered (juce::Component& c, juce::Array<juce::Component*>& out)
    {
        if (c.getCachedComponentImage() != nullptr)
            out.add (&c);
        for (auto* child : c.getChildren())
            collectBuffered (*child, out);
    }

    PaintedText toDesign (PaintedText t, const juce::Component& window, const juce::Component& designRoot)
    {
        // If nothing lies under the centre, the component field keeps whatever the grouping set.
        if (auto* under = deepestComponentAt (window, t.box.getCentre()))
            t.component = describe (*under);

        const auto map = [&] (juce::Point<float> p) { return designRoot.getLocalPoint (&window, p); };
        const auto topLeft = map (t.box.getTopLeft());
        const auto bottomRight = map (t.box.getBottomRight());
        const auto baselineStart = map ({ t.box.getX(), t.baseline });
        // The font height scales with the box's vertical scale; e.g. a 20-pixel box mapped to 10
        // design pixels halves a font height of 14 to 7. A zero-height box keeps the font height
        // as it is.
        const float scale = t.box.getHeight() > 0.0f ? (bottomRight.y - topLeft.y) / t.box.getHeight() : 1.0f;
        t.box = juce::Rectangle<float> (topLeft, bottomRight);
        t.baseline = baselineStart.y;
        t.fontHeight *= scale;
        return t;
    }
} // namespace

Capture captureWindow (juce::Component& window, const juce::Component& designRoot)
{
    juce::Array<juce::Component*> buffered;
    collectBuffered (window, buffered);
    for (auto* c : buffered)
        c->setBufferedToImage (false);

    Capture capture;
    // The image is at least 1 by 1, so a zero-size window still yields one, cleared to
    // transparent.
    capture.image = juce::Image (juce::Image::ARGB, juce::jmax (1, window.getWidth()),
                                 juce::jmax (1, window.getHeight()), true, juce::SoftwareImageType());
    GlyphCharacters characters;
    std::vector<PaintedGlyph> glyphs;
    {
        // The scope ends the renderer and recorder before buffering is restored. Glyphs are copied
        // out first because the recorder goes away with the scope.
        juce::LowLevelGraphicsSoftwareRenderer renderer (capture.image);
        RecordingContext recorder (renderer, characters);
        juce::Graphics g (recorder);
        window.paintEntireComponent (g, true);
        glyphs = recorder.glyphs();
    }

    for (auto* c : buffered)
        c->setBufferedToImage (true);

    for (auto& t : groupGlyphs (glyphs))
        capture.texts.push_back (toDesign (t, window, designRoot));
    return capture;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // Deleting first makes the stream start on an empty file rather than after old content.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::var textsToVar (const std::vector<PaintedText>& texts)
{
    juce::Array<juce::var> list;
    for (const auto& t : texts)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("text", t.text);
        o->setProperty ("x", rounded (t.box.getX()));
        o->setProperty ("y", rounded (t.box.getY()));
        o->setProperty ("w", rounded (t.box.getWidth()));
        o->setProperty ("h", rounded (t.box.getHeight()));
        o->setProperty ("baseline", rounded (t.baseline));
        o->setProperty ("fontHeight", rounded (t.fontHeight));
        o->setProperty ("font", t.fontName);
        if (t.bold)
            o->setProperty ("bold", true);
        if (t.italic)
            o->setProperty ("italic", true);
        // colour is null for texts not painted in a plain colour.
        o->setProperty ("colour", t.plainColour ? juce::var ("#" + t.colour.toDisplayString (true)) : juce::var());
        o->setProperty ("component", t.component);
        list.add (juce::var (o));
    }
    return list;
}

juce::String textsToTable (const std::vector<PaintedText>& texts)
{
    juce::String out;
    for (const auto& t : texts)
    {
        out << juce::String (t.box.getX(), 1) << '\t' << juce::String (t.box.getY(), 1) << '\t'
            << juce::String (t.box.getWidth(), 1) << '\t' << juce::String (t.box.getHeight(), 1) << '\t'
            << juce::String (t.fontHeight, 1) << '\t'
            << (t.plainColour ? "#" + t.colour.toDisplayString (true) : juce::String ("fill")) << '\t' << t.text
            << '\n';
    }
    return out;
}
} // namespace gkdump
