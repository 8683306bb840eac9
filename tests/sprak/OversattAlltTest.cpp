/*
 * Builds a small component tree with Swedish texts on a button, a label, tooltips and combo boxes,
 * runs sprak::oversattAllt on its root, and checks that every visible text comes out in English.
 * This includes nested children, submenu items, section headings and the placeholder texts. Combo
 * box items keep their IDs and order, and the selection follows without a change message, which
 * ChangeCounter counts. Further tests check that a second pass leaves the tree as it was, and that
 * nothing changes in Swedish mode or while the setting is not loaded.
 */
#include "tests/sprak/SprakTestSupport.h"

#include <gtest/gtest.h>

using namespace sprak::test;

namespace
{
juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Counts comboBoxChanged calls, so a test can show that translating texts never notifies
// listeners.
struct ChangeCounter : juce::ComboBox::Listener
{
    void comboBoxChanged (juce::ComboBox*) override { ++changes; }
    int changes = 0;
};

// A small editor: a button with a tooltip, a label, a combo box with a heading and a separator, and a
// nested panel holding a toggle button, an editable combo box and an empty one.
struct Tree
{
    Tree()
    {
        root.addAndMakeVisible (button);
        button.setButtonText ("BYGG BEAT");
        button.setTooltip (u8 ("Hur tätt BYGG BEAT gör beatet"));

        root.addAndMakeVisible (label);
        label.setText ("LOOPAR", juce::dontSendNotification);
        label.setTooltip (u8 ("Välj en loop eller en mapp"));

        root.addAndMakeVisible (box);
        box.addSectionHeading ("GRUND");
        box.addItem ("var 16:e takt", 3);
        box.addItem ("av", 7);
        box.addSeparator();
        box.addItem ("TON", 12);
        box.addItem ("2 slag", 40);
        box.addItem ("Shuffle", 41);
        juce::PopupMenu sub;
        sub.addItem (50, u8 ("Rensa spåret"));
        // getNumItems and getItemText count the submenu item 50 as well, which is why the test
        // expects six items with "Clear the track" last.
        box.getRootMenu()->addSubMenu ("Byt bit", sub);
        box.setTextWhenNothingSelected ("RECEPT");
        box.setTextWhenNoChoicesAvailable (u8 ("Biblioteket är tomt"));
        box.setTooltip (u8 ("Hur länge varje mönster i kedjan spelar"));
        // Selected without notification and before the listener is added, so the counter starts at
        // zero.
        box.setSelectedId (12, juce::dontSendNotification);
        box.addListener (&changes);

        root.addAndMakeVisible (panel);
        panel.addAndMakeVisible (toggle);
        toggle.setButtonText (u8 ("LÅS"));
        toggle.setToggleState (true, juce::dontSendNotification);
        panel.addAndMakeVisible (editable);
        editable.setEditableText (true);
        editable.addItem ("TON", 1);
        // "RENSA" matches no item, so after translation the box shows "CLEAN UP" while
        // getSelectedId stays 0.
        editable.setText ("RENSA", juce::dontSendNotification);
        // This box has no items: its text stays "" and only its two placeholder texts are
        // translated.
        panel.addAndMakeVisible (empty);
        empty.setTextWhenNothingSelected ("RECEPT");
        empty.setTextWhenNoChoicesAvailable (u8 ("Biblioteket är tomt"));
    }

    juce::Component root, panel;
    juce::TextButton button;
    juce::Label label;
    juce::ComboBox box, editable, empty;
    juce::ToggleButton toggle;
    ChangeCounter changes;
};

// Walks the menu including submenus (second argument true) and returns the text of the first item
// with the given ID, or an empty string. For ID 0 this finds the section heading, because it was
// added before the separator, which also has ID 0.
juce::String textOfId (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().text;
    return {};
}
} // namespace

TEST (TranslateTree, EveryVisibleTextOfTheTree)
{
    english();
    Tree t;
    sprak::oversattAllt (t.root);

    EXPECT_EQ (t.button.getButtonText(), "BUILD BEAT");
    EXPECT_EQ (t.button.getTooltip(), "How dense BUILD BEAT makes the beat");
    EXPECT_EQ (t.label.getText(), "LOOPS");
    EXPECT_EQ (t.label.getTooltip(), "Choose a loop or a folder");
    EXPECT_EQ (t.toggle.getButtonText(), "LOCK");
    EXPECT_TRUE (t.toggle.getToggleState());

    // Items keep their IDs and order; the selection and what is shown follow without a change message.
    ASSERT_EQ (t.box.getNumItems(), 6);
    // Indices follow menu order, so the submenu's item 50 comes after the five root items.
    const int ids[] = { 3, 7, 12, 40, 41, 50 };
    const char* texts[] = { "every 16th bar", "off", "TONE", "2 hits", "Shuffle", "Clear the track" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (t.box.getItemId (i), ids[i]);
        EXPECT_EQ (t.box.getItemText (i), texts[i]);
    }
    EXPECT_EQ (textOfId (*t.box.getRootMenu(), 0), "BASICS"); // the heading
    EXPECT_EQ (t.box.getSelectedId(), 12);
    EXPECT_EQ (t.box.getText(), "TONE");
    EXPECT_EQ (t.box.getTextWhenNothingSelected(), "RECIPES");
    EXPECT_EQ (t.box.getTextWhenNoChoicesAvailable(), "The library is empty");
    EXPECT_EQ (t.box.getTooltip(), "How long each pattern in the chain plays");
    // Zero shows that neither the text changes nor the kept selection notified the listener.
    EXPECT_EQ (t.changes.changes, 0);

    // A free text is translated without selecting anything.
    EXPECT_EQ (t.editable.getText(), "CLEAN UP");
    EXPECT_EQ (t.editable.getSelectedId(), 0);
    EXPECT_EQ (t.empty.getText(), "");
    EXPECT_EQ (t.empty.getSelectedId(), 0);
    EXPECT_EQ (t.empty.getTextWhenNothingSelected(), "RECIPES");
}

TEST (TranslateTree, ASecondPassChangesNothing)
{
    english();
    Tree t;
    t.box.addItem ("1 slag", 60); // as a builder that translated it already would have left it: "1 hit"
    // tr already turns the item into English before any pass, so the test covers a text that must
    // not be translated twice.
    t.box.changeItemText (60, sprak::tr ("1 slag"));
    sprak::oversattAllt (t.root);
    const auto firstItems = [&]
    {
        juce::StringArray a;
        for (int i = 0; i < t.box.getNumItems(); ++i)
            a.add (t.box.getItemText (i));
        return a;
    }();
    // The second pass must give the same item texts, in the same order, as the first.
    sprak::oversattAllt (t.root);
    for (int i = 0; i < t.box.getNumItems(); ++i)
        EXPECT_EQ (t.box.getItemText (i), firstItems[i]);
    EXPECT_EQ (t.box.getItemText (t.box.getNumItems() - 1), "1 hit");
    EXPECT_EQ (t.button.getButtonText(), "BUILD BEAT");
    EXPECT_EQ (t.box.getText(), "TONE");
}

TEST (TranslateTree, NothingHappensInSwedishOrBeforeLoading)
{
    // Both runs must leave the Swedish texts exactly as set: one in Swedish mode, the other in
    // English mode with the setting not yet loaded.
    for (const bool loaded : { true, false })
    {
        sprak::laddat() = loaded;
        sprak::lage() = !loaded; // Swedish when loaded, English but not loaded otherwise
        Tree t;
        sprak::oversattAllt (t.root);
        EXPECT_EQ (t.button.getButtonText(), "BYGG BEAT");
        EXPECT_EQ (t.box.getItemText (1), "av");
        EXPECT_EQ (t.box.getText(), "TON");
        EXPECT_EQ (t.label.getTooltip(), u8 ("Välj en loop eller en mapp"));
    }
}
