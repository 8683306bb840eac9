/*
 * Renders the plugin editor offscreen at full and half width and checks its size, scale and
 * background pixel, then checks how the starting scale follows a display's height and which window
 * sizes the editor's constrainer allows. Each snapshot is also written out as a PNG so it can be
 * looked at by eye.
 */
#include "plugin/GruskEditor.h"
#include "plugin/GruskProcessor.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace
{
// Renders the editor at a given width without a window and writes the PNG beside the build.
juce::Image snapshot (GruskEditor& ed, int width, const juce::String& name)
{
    // Height follows the fixed 1280 by 1312 aspect, so 640 wide gives 656 tall.
    ed.setSize (width, juce::roundToInt (width * 1312.0 / 1280.0));
    auto img = ed.createComponentSnapshot (ed.getLocalBounds(), true, 1.0f);
    auto out = gk::test::binaryDir().getChildFile ("snapshots").getChildFile (name);
    out.getParentDirectory().createDirectory();
    // JUCE's FileOutputStream appends to an existing file, so the old PNG is removed first or the
    // new image would land after it.
    out.deleteFile();
    juce::FileOutputStream os (out);
    juce::PNGImageFormat().writeImageToStream (img, os);
    std::cout << "snapshot: " << out.getFullPathName() << "\n";
    return img;
}
} // namespace

TEST (EditorSnapshot, RendersAtTwoScales)
{
    juce::ScopedJuceInitialiser_GUI gui;
    GruskProcessor proc;
    std::unique_ptr<juce::AudioProcessorEditor> raw (proc.createEditor());
    auto* ed = dynamic_cast<GruskEditor*> (raw.get());
    ASSERT_NE (ed, nullptr);

    for (int width : { 1280, 640 })
    {
        const auto img = snapshot (*ed, width, "editor-" + juce::String (width) + ".png");
        EXPECT_EQ (img.getWidth(), width);
        EXPECT_EQ (img.getHeight(), juce::roundToInt (width * 1312.0 / 1280.0));
        EXPECT_NEAR (ed->currentScale(), width / 1280.0f, 1e-6f);
        // The ground colour shows in the margin left of the panels.
        const float scale = width / 1280.0f;
        // The sample point is scaled with the editor so it stays in the same margin at both
        // widths.
        EXPECT_EQ (img.getPixelAt ((int) (5 * scale), (int) (700 * scale)).getARGB(), 0xFF121314u);
    }
}

TEST (EditorSnapshot, InitialScaleAndLimits)
{
    // The scale is the display height less 140, divided by 1312 and held to 0.45..1: 1080 gives
    // 940 / 1312, about 0.72, 2160 would exceed 1 and 600 gives about 0.35, which rises to 0.45.
    EXPECT_FLOAT_EQ (GruskEditor::initialScaleFor (1080), (1080.0f - 140.0f) / 1312.0f);
    EXPECT_FLOAT_EQ (GruskEditor::initialScaleFor (2160), 1.0f);
    EXPECT_FLOAT_EQ (GruskEditor::initialScaleFor (600), 0.45f);

    // The display's full height counts, not what panels and docks leave of it.
    juce::Displays::Display display;
    display.totalArea = { 0, 0, 1920, 1080 };
    display.userArea = { 0, 40, 1920, 1000 };
    EXPECT_FLOAT_EQ (GruskEditor::initialScaleFor (&display), (1080.0f - 140.0f) / 1312.0f);
    EXPECT_FLOAT_EQ (GruskEditor::initialScaleFor (nullptr), 1.0f);

    juce::ScopedJuceInitialiser_GUI gui;
    GruskProcessor proc;
    std::unique_ptr<juce::AudioProcessorEditor> ed (proc.createEditor());
    EXPECT_TRUE (ed->isResizable());
    auto* c = ed->getConstrainer();
    ASSERT_NE (c, nullptr);
    // These limits come to 0.4 and 1.5 times the 1280 by 1312 base: 512 and 1920 wide, 524 (from
    // 524.8) and 1968 tall.
    EXPECT_EQ (c->getMinimumWidth(), 512);
    EXPECT_EQ (c->getMaximumWidth(), 1920);
    EXPECT_EQ (c->getMinimumHeight(), 524);
    EXPECT_EQ (c->getMaximumHeight(), 1968);
    EXPECT_NEAR (c->getFixedAspectRatio(), 1280.0 / 1312.0, 1e-9);
}
