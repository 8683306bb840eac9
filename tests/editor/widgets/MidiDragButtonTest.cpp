/*
 * Tests the MIDI button's drag-or-click behaviour. Its getFile callback supplies the file. The
 * fixture's startExternalDrag decodes each item back to a file, checks that the drag source is the
 * button itself and always accepts, while onSaved records clicks. Tests check the button's text,
 * the 5 px click versus 6 px drag threshold, and that an empty File or an unset getFile gives
 * neither a drag nor a click.
 */
#include "editor/widgets/MidiDragButton.h"

#include "tests/editor/PressSupport.h"
#include "tests/editor/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

using namespace gk::test;

namespace
{
class MidiDragButtonTest : public GuiTest
{
protected:
    MidiDragButtonTest()
    {
        button.setBounds (0, 0, 74, 22);
        // The completion callback is dropped, so these tests never end a drag and never read
        // isDragging after one.
        button.startExternalDrag = [this] (const juce::String& item, juce::Component& source, std::function<void()>)
        {
            dragged.add (juce::URL (item).getLocalFile());
            EXPECT_EQ (&source, &button);
            return true;
        };
        button.onSaved = [this] (const juce::File& f) { shown.add (f); };
        // The content only makes the file exist on disk.
        file.replaceWithText ("MThd");
    }

    void gesture (float dx)
    {
        Gesture g{ button, { 10.0f, 11.0f } };
        g.down();
        for (float x = 1.0f; x <= dx; x += 1.0f)
            g.dragTo ({ 10.0f + x, 11.0f });
        g.upAt ({ 10.0f + dx, 11.0f });
    }

    TempDir dir;
    juce::File file = dir.child ("pattern.mid");
    MidiDragButton button;
    juce::Array<juce::File> dragged, shown;
    int calls = 0;
};
} // namespace

TEST_F (MidiDragButtonTest, DragsTheFileAndAClickShowsIt)
{
    EXPECT_EQ (button.getButtonText(), "DRA MIDI");
    button.getFile = [this]
    {
        ++calls;
        return file;
    };
    gesture (5.0f);
    EXPECT_EQ (shown.size(), 1);
    EXPECT_TRUE (dragged.isEmpty());
    gesture (6.0f);
    EXPECT_EQ (dragged.size(), 1);
    EXPECT_EQ (dragged[0], file);
    EXPECT_EQ (shown.size(), 1);
    // One getFile call per gesture: one click and one drag give two calls.
    EXPECT_EQ (calls, 2);
}

TEST_F (MidiDragButtonTest, AnEmptyPatternStartsNoDrag)
{
    button.getFile = [this]
    {
        ++calls;
        // An empty File means there is nothing to export, so neither a drag nor a click follows.
        return juce::File(); // nothing to export
    };
    gesture (30.0f);
    EXPECT_TRUE (dragged.isEmpty());
    EXPECT_FALSE (button.isDragging());
    gesture (0.0f);
    EXPECT_TRUE (shown.isEmpty());
}

TEST_F (MidiDragButtonTest, WithoutAFileFunctionItIsAPlainButton)
{
    gesture (30.0f);
    gesture (0.0f);
    EXPECT_TRUE (dragged.isEmpty());
    EXPECT_TRUE (shown.isEmpty());
    EXPECT_FALSE (button.isDragging());
}
