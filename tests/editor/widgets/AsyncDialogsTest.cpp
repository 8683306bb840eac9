/*
 * Tests the asynchronous chooser, menu and file-manager helpers. Each dialog helper's standIn
 * replaces the real dialog and hands over the answer callback, which the test stores and calls
 * later to act as the user. FileManager is given a shell script as its opener, and the script
 * writes each argument it receives, followed by "|", to a file.
 */
#include "editor/widgets/AsyncChooser.h"
#include "editor/widgets/AsyncMenu.h"
#include "editor/widgets/FileManager.h"
#include "tests/editor/WidgetTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestPaths.h"

using namespace gk::test;

namespace
{
using AsyncDialogs = GuiTest;
} // namespace

TEST_F (AsyncDialogs, AChooserAnswersOnlyWhenSomethingWasChosen)
{
    AsyncChooser chooser;
    AsyncChooser::Answer pending;
    chooser.standIn = [&pending] (const AsyncChooser::Request&, AsyncChooser::Answer answer) { pending = answer; };
    std::vector<juce::File> chosen;
    chooser.open ({ "t", {}, "*.wav", 0 }, [&chosen] (const juce::File& f) { chosen.push_back (f); });
    EXPECT_TRUE (chooser.isOpen());
    EXPECT_EQ (chooser.lastRequest().patterns, "*.wav");

    // An empty File counts as a cancel: the callback is not called, yet the chooser closes.
    pending (juce::File()); // cancelled
    EXPECT_TRUE (chosen.empty());
    EXPECT_FALSE (chooser.isOpen());

    chooser.open ({ "t", {}, "*", 0 }, [&chosen] (const juce::File& f) { chosen.push_back (f); });
    pending (juce::File ("/tmp"));
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen[0], juce::File ("/tmp"));
}

TEST_F (AsyncDialogs, AMenuAnswersOnlyWhileItsComponentLives)
{
    AsyncMenu menu;
    AsyncMenu::Result pending;
    menu.standIn = [&pending] (const juce::PopupMenu&, AsyncMenu::Result answer) { pending = answer; };
    int answered = 0;
    {
        juce::Component target;
        // The menu's answer is tied to target, so it is delivered only while target exists.
        menu.show (juce::PopupMenu(), target, [&answered] (int) { ++answered; });
        pending (1);
        EXPECT_EQ (answered, 1);
        menu.show (juce::PopupMenu(), target, [&answered] (int) { ++answered; });
    }
    // target went out of scope at the closing brace, so this answer is dropped.
    pending (1); // the component is gone
    EXPECT_EQ (answered, 1);
}

TEST_F (AsyncDialogs, TheFileManagerGetsTheFoldersPathAsOneArgument)
{
    const TempDir dir;
    // The quote, $ and parentheses would break an unquoted shell command. A single "path|" line
    // proves the path arrived as one argument, neither split nor expanded.
    const auto folder = dir.child ("it's a $(folder)");
    folder.createDirectory();
    folder.getChildFile ("x.wav").replaceWithText ("x");
    const auto out = dir.child ("args.txt");
    const auto opener = dir.child ("opener.sh");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);

    FileManager fm;
    fm.opener = opener.getFullPathName();
    // Revealing a file passes its parent folder to the opener, and revealing a path that does not
    // exist returns false.
    EXPECT_TRUE (fm.reveal (folder.getChildFile ("x.wav"))); // a file shows its folder
    // The opener runs asynchronously, so the test waits up to 5000 ms for the output file.
    ASSERT_TRUE (pumpUntil ([&] { return out.getSize() > 0; }, 5000));
    EXPECT_EQ (out.loadFileAsString(), folder.getFullPathName() + "|");
    EXPECT_FALSE (fm.reveal (dir.child ("nowhere/x.wav")));
}
