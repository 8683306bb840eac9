/*
 * Checks a button that gets a file from its makeFile callback and then does one of two things,
 * depending on how far the pointer moved: it reports a click through onSaved, or it hands the
 * file's escaped URI to the startExternalDrag hook. The fixture's makeFile counts its calls and
 * returns a file in a temporary directory. FakePlatform records every drag request and keeps each
 * completion callback, so a test decides when, or whether, a drag ends. Tests drive press, move
 * and release events through Gesture, then read isDragging, the recorded requests and the list of
 * saved files.
 */
#include "editor/widgets/DragOutButton.h"

#include "tests/editor/PressSupport.h"
#include "tests/editor/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

using namespace gk::test;

namespace
{
// The platform's drag, as a stand-in: remembers what it was asked and answers as told.
struct FakePlatform
{
    // The hook returns this value to the button; false means the platform refused the drag.
    bool accept = true;
    int starts = 0;
    juce::String lastItem;
    juce::File lastFile;
    // Completion callbacks in the order the drags started; a test calls finished[i]() to end that
    // drag, possibly more than once or after the button is destroyed.
    std::vector<std::function<void()>> finished;

    // The returned lambda captures this, so it reads and writes this object's fields; the platform
    // must outlive any drag the button starts.
    kv::DragOutButton::ExternalDrag hook()
    {
        return [this] (const juce::String& item, juce::Component&, std::function<void()> done)
        {
            ++starts;
            lastItem = item;
            // The escaped URI is decoded back to a file so tests can compare it with the fixture's
            // file.
            lastFile = juce::URL (item).getLocalFile();
            finished.push_back (std::move (done));
            return accept;
        };
    }
};

class DragOutButtonTest : public GuiTest
{
protected:
    DragOutButtonTest()
    {
        // Gestures start at (20, 11); even a 40 px move ends at x = 60, still inside this 90 px
        // wide box.
        button->setBounds (0, 0, 90, 22);
        button->startExternalDrag = platform.hook();
        // Counting calls lets tests prove the file is made exactly once per gesture, whether it
        // ends in a click, a drag or a refused drag.
        button->makeFile = [this]
        {
            ++made;
            return file;
        };
        button->onSaved = [this] (const juce::File& f) { saved.add (f); };
        // The file must exist before any gesture; one test deletes it to show that a missing file
        // disables both the drag and the click.
        file.replaceWithText ("take");
    }

    // Press at the button's left part and move `dx` pixels to the right (releasing there, unless told not to).
    void gesture (float dx, bool release = true)
    {
        // Move events go in 1 px steps, so a 6 px gesture passes through 5 px before crossing the
        // threshold, and dx = 0 sends no move events at all.
        Gesture g{ *button, { 20.0f, 11.0f } };
        g.down();
        for (float x = 1.0f; x <= dx; x += 1.0f)
            g.dragTo ({ 20.0f + x, 11.0f });
        // Passing release = false leaves the press open, so a test can inspect the drag before the
        // mouse goes up.
        if (release)
            g.upAt ({ 20.0f + dx, 11.0f });
    }

    TempDir dir;
    juce::File file = dir.child ("GRUSK GULD take.wav"); // a blank, as the real names have
    FakePlatform platform;
    // Held by unique_ptr so one test can destroy the button while the platform still holds a
    // completion callback.
    std::unique_ptr<kv::DragOutButton> button = std::make_unique<kv::DragOutButton> ("DRA UT WAV");
    int made = 0;
    juce::Array<juce::File> saved;
};
} // namespace

// The threshold as traced: moves of 0 and 5 px save one click and start no drag, while 6 and 40 px
// start one drag and save nothing; in every case the file is made once.
TEST_F (DragOutButtonTest, FivePixelsIsAClickSixStartADrag)
{
    struct Case
    {
        float dx;
        int drags, clicks;
    };
    for (const auto c : { Case{ 0.0f, 0, 1 }, Case{ 5.0f, 0, 1 }, Case{ 6.0f, 1, 0 }, Case{ 40.0f, 1, 0 } })
    {
        // Each case starts from a fresh platform and zeroed counters, so it counts only its own
        // gesture.
        platform = {};
        button->startExternalDrag = platform.hook();
        saved.clear();
        made = 0;
        gesture (c.dx);
        EXPECT_EQ (platform.starts, c.drags) << "moved " << c.dx;
        EXPECT_EQ (saved.size(), c.clicks) << "moved " << c.dx;
        EXPECT_EQ (made, 1) << "one gesture makes the file once: moved " << c.dx;
        if (c.drags == 1)
        {
            EXPECT_EQ (platform.lastFile, file);
            EXPECT_TRUE (platform.lastItem.startsWith ("file:///")) << platform.lastItem;
            EXPECT_TRUE (platform.lastItem.contains ("GRUSK%20GULD%20take.wav")) << platform.lastItem;
        }
        if (c.clicks == 1)
        {
            EXPECT_EQ (saved[0], file);
        }
    }
}

// Releasing the mouse does not end a drag: only the platform's completion callback clears
// isDragging, and after it a new gesture drags again.
TEST_F (DragOutButtonTest, TheDragHoldsUntilThePlatformReportsItsEnd)
{
    gesture (30.0f, false);
    ASSERT_EQ (platform.starts, 1);
    EXPECT_TRUE (button->isDragging());
    // A fresh Gesture sends only the release for the press left open above.
    Gesture{ *button, { 20.0f, 11.0f } }.upAt ({ 50.0f, 11.0f });
    EXPECT_TRUE (button->isDragging()) << "the release of a drag is not its end";
    platform.finished[0]();
    EXPECT_FALSE (button->isDragging());

    gesture (30.0f);
    EXPECT_EQ (platform.starts, 2) << "the next gesture drags again";
}

// The fault this guards: a drag the platform refuses never calls back, and a button that waited for
// the call would ignore every drag after it.
TEST_F (DragOutButtonTest, ARefusedDragFreesTheButtonAtOnce)
{
    // A refused drag will never call back, so isDragging must be false at once, and the next
    // accepted gesture must start a second drag.
    platform.accept = false;
    gesture (30.0f, false);
    EXPECT_EQ (platform.starts, 1);
    EXPECT_FALSE (button->isDragging());

    EXPECT_EQ (made, 1) << "the rest of the gesture does not make the file again";

    platform.accept = true;
    gesture (30.0f);
    EXPECT_EQ (platform.starts, 2);
    EXPECT_TRUE (button->isDragging());
}

TEST_F (DragOutButtonTest, NoFileStartsNoDragAndSavesNothing)
{
    // With the file gone, neither a long move nor a click reaches the platform or onSaved.
    file.deleteFile();
    gesture (30.0f);
    EXPECT_EQ (platform.starts, 0);
    EXPECT_FALSE (button->isDragging());
    gesture (0.0f);
    EXPECT_TRUE (saved.isEmpty());

    // With makeFile cleared, even an existing file gives neither a drag nor a save.
    button->makeFile = nullptr; // a plain button
    file.replaceWithText ("x");
    gesture (30.0f);
    gesture (0.0f);
    EXPECT_EQ (platform.starts, 0);
    EXPECT_TRUE (saved.isEmpty());
}

// Each completion belongs to its own drag: calling the first drag's callback again while the
// second runs leaves the button dragging.
TEST_F (DragOutButtonTest, AnOldDragsEndDoesNotEndANewOne)
{
    gesture (30.0f);
    platform.finished[0]();
    gesture (30.0f, false);
    ASSERT_EQ (platform.starts, 2);
    platform.finished[0](); // the platform reports the first drag's end once more
    EXPECT_TRUE (button->isDragging());
    platform.finished[1]();
    EXPECT_FALSE (button->isDragging());
}

// The completion may run after the button is destroyed; the test passes if that call does not
// crash.
TEST_F (DragOutButtonTest, TheEndOfADragMayComeAfterTheButtonIsGone)
{
    gesture (30.0f, false);
    ASSERT_EQ (platform.finished.size(), 1u);
    button.reset();
    platform.finished[0](); // must not touch the deleted button
    SUCCEED();
}

TEST_F (DragOutButtonTest, DraggedFilesAreEscapedUris)
{
    // dragItemFor is static. Blanks become %20 while parentheses stay as they are, and
    // URL::getLocalFile turns the item back into the same path.
    const auto item = kv::DragOutButton::dragItemFor (juce::File ("/tmp/GRUSK GULD/GRUSK GULD 2024 (2).mid"));
    EXPECT_EQ (item, "file:///tmp/GRUSK%20GULD/GRUSK%20GULD%202024%20(2).mid");
    EXPECT_EQ (juce::URL (item).getLocalFile(), juce::File ("/tmp/GRUSK GULD/GRUSK GULD 2024 (2).mid"));
}

TEST_F (DragOutButtonTest, AReleaseOffTheButtonIsNoClick)
{
    // The press is 2 px inside the right edge and the release is at x = 92, 2 px past it. The 4 px
    // move is under the drag threshold, but the release lies outside the 90 px width, so no click
    // is saved.
    Gesture g{ *button, { 88.0f, 11.0f } };
    g.down();
    g.upAt ({ 92.0f, 11.0f }); // 4 px, but outside
    EXPECT_TRUE (saved.isEmpty());
}
