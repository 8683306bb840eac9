/*
 * Drives a LibraryView over a live GruskProcessor's library: imports from dropped folders and
 * files and from the import button, search and tabs, the row menu, auditions and loads into slots,
 * vanished files and their removal, revealing in the file manager, favourites, SLUMPA KIT,
 * closing, and the English texts. Library changes reach the view only through poll, so the helpers
 * that change the library poll afterwards. Menus and the folder chooser are answered synchronously
 * through their standIn hooks, and the file manager's opener is replaced by a script, so nothing
 * waits on a real dialog or program.
 */
#include "editor/overlays/LibraryView.h"

#include "editor/look/GkLnF.h"
#include "tests/editor/SlotTestSupport.h"
#include "tests/library/LibrarySignals.h"

using namespace gk::test;

namespace
{
class LibraryViewTest : public GuiTest
{
protected:
    // Made visible so its painted texts can be read, and so hiding and showing it later has an
    // effect.
    LibraryViewTest()
    {
        view.setBounds (12, 122, 1256, 460);
        view.setLookAndFeel (&lnf);
        view.setVisible (true);
    }
    // Runs before the members are destroyed, so view lets go of lnf while both still exist.
    ~LibraryViewTest() override { view.setLookAndFeel (nullptr); }

    // The same library the view shows, reached through the processor.
    gk::Library& library() { return *proc.library; }

    // Polls the view on each pass so it keeps up with progress, and returns pumpUntil's result:
    // true once busy has cleared, false after the timeout.
    bool waitForImport (int timeoutMs = 60000)
    {
        return pumpUntil (
            [this]
            {
                view.poll();
                return !library().busy.load();
            },
            timeoutMs);
    }

    // Entries written straight into the library, as an earlier import would have left them.
    void addEntries (std::vector<gk::LibEntry> entries)
    {
        // No import runs: flush and save store the entries directly, and poll hands them to the
        // view.
        library().flush (entries);
        library().save();
        view.poll();
    }

    // No file check is made, so entries for missing files can be built too; sek and bpm get fixed
    // values.
    static gk::LibEntry entryFor (const juce::File& file, int cat, bool fav = false)
    {
        gk::LibEntry e;
        e.path = file.getFullPathName();
        e.name = file.getFileNameWithoutExtension();
        e.cat = cat;
        e.fav = fav;
        e.sek = 2.0f;
        e.bpm = 120.0f;
        return e;
    }

    // The first visible row with that name, or -1; rows follow the view's current sort, tab and
    // search.
    int rowOf (const juce::String& name)
    {
        for (int r = 0; r < (int) view.getRows().size(); ++r)
            if (view.entryAtRow (r)->name == name)
                return r;
        return -1;
    }

    juce::ListBoxModel& model() { return *view.getList().getModel(); }

    ScopedHome home;
    TempDir dir{ "grusk-libview" };
    GruskProcessor proc;
    GkLnF lnf;
    LibraryView view{ proc };
};

// Menus in these tests answer with one item ID and remember what they offered.
struct MenuAnswer
{
    int answer = 0;
    std::vector<std::pair<int, juce::String>> offered; // every item, submenus included
    std::vector<int> ticked;

    // Walks submenus too (the true argument). Items with ID 0, such as headers and separators,
    // stay out of offered, while ticked items are kept whatever their ID.
    void collect (const juce::PopupMenu& m)
    {
        for (juce::PopupMenu::MenuItemIterator it (m, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID != 0)
                offered.emplace_back (item.itemID, item.text);
            if (item.isTicked)
                ticked.push_back (item.itemID);
        }
    }
};
} // namespace

TEST_F (LibraryViewTest, ADroppedFolderShowsProgressThenItsEntries)
{
    const auto kit = dir.child ("Kit");
    // 24 sounds at the top, 6 in Perc below it and one text file that must be skipped: 30 in all.
    for (int i = 0; i < 24; ++i)
        put (kit.getChildFile ("sound " + juce::String (i) + ".wav"), noise (22050.0, 1.5, i), 22050.0);
    for (int i = 0; i < 6; ++i)
        put (kit.getChildFile ("Perc/shaker " + juce::String (i) + ".wav"), noise (22050.0, 0.5, 50 + i), 22050.0);
    kit.getChildFile ("readme.txt").replaceWithText ("no sound");

    ASSERT_TRUE (view.isInterestedInFileDrag ({ kit.getFullPathName() }));
    view.filesDropped ({ kit.getFullPathName() }, 100, 100);
    // The import starts within filesDropped and runs on while the test pumps.
    ASSERT_TRUE (library().busy.load());
    EXPECT_TRUE (painted (paintedTexts (view), juce::String::fromUTF8 ("Läser Kit")));

    // While it runs the line counts up to 30.
    bool sawCount = false;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            view.poll();
            // The count is looked for only once the total is known and the import still runs.
            if (library().busy.load() && library().total.load() == 30)
                sawCount = sawCount || painted (paintedTexts (view), " av 30");
            return !library().busy.load();
        },
        60000));
    view.poll();
    // A fast import can finish between two paints, so either the counted line was seen or all 30
    // are done.
    EXPECT_TRUE (sawCount || library().done.load() == 30);
    EXPECT_EQ (view.getRows().size(), 30u);
    const auto texts = paintedTexts (view);
    EXPECT_TRUE (painted (texts, "30 ljud"));
    EXPECT_TRUE (painted (texts, "ALLA  30"));
    EXPECT_FALSE (painted (texts, juce::String::fromUTF8 ("Läser")));
}

TEST_F (LibraryViewTest, SearchFiltersByEveryFolderOnThePath)
{
    std::vector<gk::LibEntry> entries;
    // 5 in Perc, 1 named "perc loop" under Loops and 7 under Drums: 13 rows.
    for (int i = 0; i < 5; ++i)
        entries.push_back (entryFor (dir.child ("Perc/hit " + juce::String (i) + ".wav"), gk::libPerc));
    entries.push_back (entryFor (dir.child ("Loops/perc loop.wav"), gk::libTrummor));
    for (int i = 0; i < 7; ++i)
        entries.push_back (entryFor (dir.child ("Drums/kick " + juce::String (i) + ".wav"), gk::libTrummor));
    addEntries (entries);
    ASSERT_EQ (view.getRows().size(), 13u);

    view.getSearch().setText ("perc", true);
    pumpFor (20); // the editor tells of its change asynchronously
    // 5 by folder plus 1 by name gives 6.
    ASSERT_EQ (view.getRows().size(), 6u);
    for (int r = 0; r < 6; ++r)
        EXPECT_TRUE (view.entryAtRow (r)->path.toLowerCase().contains ("perc"));
    // Spaces trimmed and case ignored: the 7 under Drums.
    view.getSearch().setText ("  DRUMS ", true);
    pumpFor (20);
    EXPECT_EQ (view.getRows().size(), 7u);

    // Tabs narrow the search further; their counts are of the whole library.
    view.getSearch().setText ("perc", true);
    pumpFor (20);
    // Category tabs sit at 2 + category, as setTab (2 + gk::libBas) further down also assumes; tab
    // 2 is TRUMMOR here.
    view.mouseDown (mouseAtPoint (view, view.getTabBounds (2).getCentre().toFloat(),
                                  juce::ModifierKeys::leftButtonModifier)); // TRUMMOR
    EXPECT_EQ (view.getTab(), 2);
    ASSERT_EQ (view.getRows().size(), 1u);
    EXPECT_EQ (view.entryAtRow (0)->name, "perc loop");
    // The label counts all 8 TRUMMOR entries, perc loop and the 7 kicks, not the 1 row the search
    // leaves.
    EXPECT_TRUE (painted (paintedTexts (view), "TRUMMOR  8"));
}

TEST_F (LibraryViewTest, ChangingTheCategoryMovesTheEntryAndRewritesTheIndex)
{
    const auto file = writeClickLoop (dir.child ("Wobble.wav"), 1.0);
    addEntries ({ entryFor (file, gk::libTon), entryFor (writeClickLoop (dir.child ("Other.wav"), 1.0), gk::libTon) });

    MenuAnswer menu;
    menu.answer = 100 + gk::libBas;
    view.getMenu().standIn = [&menu] (const juce::PopupMenu& m, AsyncMenu::Result answer)
    {
        menu.collect (m);
        answer (menu.answer);
    };
    const int row = rowOf ("Wobble");
    ASSERT_GE (row, 0);
    model().listBoxItemClicked (
        row, mouseAtPoint (view.getList(), { 20.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));

    // What the menu offered.
    std::map<int, juce::String> items (menu.offered.begin(), menu.offered.end());
    // Slot items use 10 + slot index, so 10 and 13 are the first and fourth slots; 1, 2 and 3 are
    // favourite, reveal and remove.
    EXPECT_EQ (items[10], "Ladda i plats 1");
    EXPECT_EQ (items[13], "Ladda i plats 4");
    EXPECT_EQ (items[1], juce::String::fromUTF8 ("★ Favorit (väljs oftare av SLUMPA KIT)"));
    EXPECT_EQ (items[100 + gk::libBas], "BAS");
    EXPECT_EQ (items[2], "Visa i filhanteraren");
    EXPECT_EQ (items[3], "Ta bort ur biblioteket (filen ligger kvar)");
    // Only the entry's current category is ticked.
    EXPECT_EQ (menu.ticked, (std::vector<int>{ 100 + gk::libTon }));

    // Moved at once, and the index says so.
    view.setTab (2 + gk::libBas);
    ASSERT_EQ (view.getRows().size(), 1u);
    EXPECT_EQ (view.entryAtRow (0)->name, "Wobble");
    view.setTab (2 + gk::libTon);
    EXPECT_EQ (view.getRows().size(), 1u);
    // The index file is read back from disk, so the change was written, not only shown.
    const auto index = gk::parseIndex (library().getIndexFile().loadFileAsString());
    ASSERT_EQ (index.size(), 2u);
    for (const auto& e : index)
        EXPECT_EQ (e.cat, e.name == "Wobble" ? gk::libBas : gk::libTon) << e.name;
}

TEST_F (LibraryViewTest, AClickAuditionsADoubleClickLoadsIntoTheChosenSlotAndStopsTheAudition)
{
    const auto file = writeClickLoop (dir.child ("Chosen.wav"), 1.0);
    addEntries ({ entryFor (file, gk::libTrummor) });
    // Prepared so the processor can play the audition.
    proc.prepareToPlay (48000.0, 512);

    model().listBoxItemClicked (
        0, mouseAtPoint (view.getList(), { 20.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (pumpUntil ([this] { return proc.previewing(); }, 5000));

    // Picking slot 2 must leave slot 0 unticked.
    view.getSlotButton (2).triggerClick();
    pumpFor (20);
    EXPECT_FALSE (view.getSlotButton (0).getToggleState()) << "one slot at a time";
    EXPECT_EQ (view.targetSlot(), 2);

    model().listBoxItemDoubleClicked (0, mouseAtPoint (view.getList(), { 20.0f, 10.0f }, {}));
    // The slot is marked loading and named at once; the audio arrives later, hence waitForLoads.
    EXPECT_TRUE (proc.getSlot (2).loading);
    EXPECT_EQ (proc.getSlot (2).name, "Chosen");
    EXPECT_LT (peakWhileStopped (proc, 2), 1.0e-6f) << "the audition stopped";
    EXPECT_FALSE (proc.previewing());
    ASSERT_TRUE (waitForLoads (proc));
    EXPECT_EQ (proc.getSlot (2).loop->path, file.getFullPathName());

    // Return on the selected row does the same.
    view.getSlotButton (3).triggerClick();
    pumpFor (20);
    // Row 0 is the only row, so return acts on it.
    model().returnKeyPressed (0);
    EXPECT_EQ (proc.getSlot (3).name, "Chosen");
    ASSERT_TRUE (waitForLoads (proc));
}

TEST_F (LibraryViewTest, ADroppedFileImportsItsFolderButNeverTheHomeFolder)
{
    // A file straight in the home folder would make the whole home its folder, which is refused
    // with a notice and no import; so is the root "/".
    const auto stray = put (home.get().getChildFile ("stray.wav"), noise (22050.0, 0.5), 22050.0);
    view.filesDropped ({ stray.getFullPathName() }, 10, 10);
    EXPECT_FALSE (library().busy.load());
    EXPECT_TRUE (view.getNotice().startsWith ("Hela hemmappen"));
    EXPECT_TRUE (painted (paintedTexts (view), view.getNotice()));
    view.filesDropped ({ "/" }, 10, 10);
    EXPECT_FALSE (library().busy.load());

    const auto folder = home.get().getChildFile ("Samples/Hits");
    for (int i = 0; i < 3; ++i)
        put (folder.getChildFile ("h" + juce::String (i) + ".wav"), noise (22050.0, 0.5, i), 22050.0);
    folder.getChildFile ("skip.mp3").replaceWithText ("ID3");
    // A file stands for its folder: all three WAVs come in, and the one MP3 is skipped and
    // counted.
    view.filesDropped ({ folder.getChildFile ("h1.wav").getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForImport());
    view.poll();
    EXPECT_EQ (view.getRows().size(), 3u);
    EXPECT_EQ (view.getNotice(), juce::String::fromUTF8 ("MP3-filer hoppades över, MP3 kan inte läsas: 1"));

    // A folder with more sounds than one import takes is refused when a file stands for it.
    library().maxImportFiles = 2;
    const auto crowded = home.get().getChildFile ("Crowded");
    for (int i = 0; i < 3; ++i)
        put (crowded.getChildFile ("c" + juce::String (i) + ".wav"), noise (22050.0, 0.5, i), 22050.0);
    view.filesDropped ({ crowded.getChildFile ("c0.wav").getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForImport());
    view.poll();
    // The cap of 2 is below Crowded's 3 sounds, so nothing is added and the rows stay at 3.
    EXPECT_EQ (view.getRows().size(), 3u);
    EXPECT_TRUE (view.getNotice().startsWith ("Mappen har fler ljud"));
}

TEST_F (LibraryViewTest, AVanishedFileIsShownLoadsNothingAndStaysInTheIndex)
{
    const auto kept = writeClickLoop (dir.child ("Kept.wav"), 1.0);
    const auto gone = writeClickLoop (dir.child ("Gone.wav"), 1.0);
    // A hand-edited index: a relative path names no file, even where one lies under the working folder.
    dir.child ("Samples").createDirectory();
    writeClickLoop (dir.child ("Samples/relative.wav"), 1.0);
    const auto workingBefore = juce::File::getCurrentWorkingDirectory();
    // With the working folder at dir, the relative path would reach the real file if it were
    // resolved; RestoreWorking puts the old folder back even when an ASSERT ends the test early.
    dir.get().setAsCurrentWorkingDirectory();
    struct RestoreWorking
    {
        juce::File folder;
        ~RestoreWorking() { folder.setAsCurrentWorkingDirectory(); }
    } restoreWorking{ workingBefore };
    gk::LibEntry relative;
    relative.path = "Samples/relative.wav";
    relative.name = "relative";
    addEntries ({ entryFor (kept, gk::libTrummor), entryFor (gone, gk::libTrummor), relative });
    // Deleted after it entered the index, so only the fresh look below can find it gone.
    gone.deleteFile();
    view.setVisible (false);
    view.setVisible (true); // shown again: files are looked at afresh

    const int row = rowOf ("Gone");
    ASSERT_GE (row, 0);
    EXPECT_TRUE (painted (paintedTexts (view), "saknas"));

    const auto before = proc.getSlot (0);
    model().listBoxItemDoubleClicked (row, mouseAtPoint (view.getList(), { 20.0f, 10.0f }, {}));
    // The slot keeps its previous loop.
    EXPECT_FALSE (proc.getSlot (0).loading);
    EXPECT_EQ (proc.getSlot (0).loop, before.loop);
    EXPECT_EQ (view.getNotice(), juce::String::fromUTF8 ("Filen finns inte längre: Gone"));
    model().listBoxItemClicked (
        row, mouseAtPoint (view.getList(), { 20.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (proc.previewing());

    // Neither auditioned nor loaded: the file under the working folder is not the entry's.
    model().listBoxItemClicked (
        rowOf ("relative"), mouseAtPoint (view.getList(), { 20.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (view.getNotice(), juce::String::fromUTF8 ("Filen finns inte längre: relative"));
    // Gives an audition time to start, so the check below is not passed merely by being early.
    pumpFor (300);
    EXPECT_FALSE (proc.previewing());
    model().listBoxItemDoubleClicked (rowOf ("relative"), mouseAtPoint (view.getList(), { 20.0f, 10.0f }, {}));
    EXPECT_EQ (view.getNotice(), juce::String::fromUTF8 ("Filen finns inte längre: relative"));
    EXPECT_FALSE (proc.getSlot (0).loading);
    // Rows sort Gone, Kept, relative, so row 2 is the relative entry.
    EXPECT_TRUE (view.isMissing (2));

    // Another edit rewrites the index: the vanished entries are still in it. Only RENSA removes them.
    library().toggleFavourite (kept.getFullPathName());
    // Both missing entries survive the rewrite: 3 in the index.
    EXPECT_EQ (gk::parseIndex (library().getIndexFile().loadFileAsString()).size(), 3u);
    // RENSA drops the two missing entries from the rows and from the index, leaving Kept.
    view.getCleanButton().triggerClick();
    pumpFor (20);
    EXPECT_EQ (view.getRows().size(), 1u);
    EXPECT_EQ (view.getNotice(), "Saknade filer borttagna: 2");
    EXPECT_EQ (gk::parseIndex (library().getIndexFile().loadFileAsString()).size(), 1u);
}

TEST_F (LibraryViewTest, RevealHandsTheFolderOverAsItIsNeverThroughAShell)
{
    // A folder name holding command substitutions, backticks and quotes.
    const auto evil = dir.child ("a $(touch PWNED) `touch PWNED2` \"q\"");
    evil.createDirectory();
    const auto file = writeClickLoop (evil.getChildFile ("x.wav"), 1.0);
    ASSERT_TRUE (file.existsAsFile());
    addEntries ({ entryFor (file, gk::libPerc) });

    const auto out = dir.child ("opened.txt");
    const auto opener = dir.child ("opener.sh");
    // The script writes its first argument, with no newline, to out; the file is written with
    // plain newlines and no header bytes so its first line starts the script.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + out.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    view.getFileManager().opener = opener.getFullPathName();

    // Item 2 reveals the entry; the script must receive the containing folder, not the file.
    view.menuChosen (*view.entryAtRow (0), 2);
    ASSERT_TRUE (pumpUntil ([&] { return out.existsAsFile() && out.getSize() > 0; }, 5000));
    EXPECT_EQ (out.loadFileAsString(), evil.getFullPathName());
    // Neither substitution ran, since neither file appeared in the working folder.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED2").exists());
}

TEST_F (LibraryViewTest, FavouritesRemovalKitMuteAndClose)
{
    const auto a = writeClickLoop (dir.child ("Alpha.wav"), 1.0);
    const auto b = writeClickLoop (dir.child ("Beta.wav"), 1.0);
    auto alpha = entryFor (a, gk::libTrummor);
    alpha.bpm = 0.0f; // fits any tempo, so SLUMPA KIT below can take it
    addEntries ({ alpha, entryFor (b, gk::libPerc) });

    // Nothing is a favourite yet, and the empty tab still shows its count 0.
    view.setTab (LibraryRows::kFavouritesTab);
    EXPECT_TRUE (view.getRows().empty());
    EXPECT_TRUE (painted (paintedTexts (view), "FAVORITER  0"));
    view.setTab (LibraryRows::kAllTab);
    // Item 1 toggles the favourite.
    view.menuChosen (*view.entryAtRow (rowOf ("Alpha")), 1);
    view.setTab (LibraryRows::kFavouritesTab);
    ASSERT_EQ (view.getRows().size(), 1u);
    EXPECT_TRUE (view.entryAtRow (0)->fav);

    view.setTab (LibraryRows::kAllTab);
    // Item 3 removes the entry from the library only.
    view.menuChosen (*view.entryAtRow (rowOf ("Beta")), 3);
    EXPECT_EQ (view.getRows().size(), 1u);
    EXPECT_TRUE (b.existsAsFile()) << "the file itself stays";

    view.menuChosen (*view.entryAtRow (0), 10 + 1); // "Ladda i plats 2"
    EXPECT_EQ (proc.getSlot (1).name, "Alpha");
    ASSERT_TRUE (waitForLoads (proc));

    // SLUMPA KIT from here; with the one drum entry it loads it into slot 1.
    view.getKitButton().triggerClick();
    pumpFor (20);
    // The notice is streamed to explain a failure.
    EXPECT_EQ (proc.getSlot (0).name, "Alpha") << view.getNotice();
    ASSERT_TRUE (waitForLoads (proc));

    int closes = 0;
    // Set before the close area is clicked; it must run exactly once.
    view.onClose = [&closes] { ++closes; };
    view.mouseDown (
        mouseAtPoint (view, view.getCloseArea().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (closes, 1);
}

TEST_F (LibraryViewTest, TheImportButtonAsksForAFolderInTheMusicFolder)
{
    const auto folder = dir.child ("Chosen");
    put (folder.getChildFile ("one.wav"), noise (22050.0, 0.5), 22050.0);
    AsyncChooser::Request asked;
    view.getChooser().standIn = [&] (const AsyncChooser::Request& r, AsyncChooser::Answer answer)
    {
        asked = r;
        answer (folder);
    };
    view.getImportButton().triggerClick();
    pumpFor (20);
    EXPECT_EQ (asked.title, "Välj en mapp med loopar");
    EXPECT_EQ (asked.start, home.music());
    // Without canSelectFiles only folders can be chosen.
    EXPECT_EQ (asked.flags & juce::FileBrowserComponent::canSelectFiles, 0);
    ASSERT_TRUE (waitForImport());
    view.poll();
    EXPECT_EQ (view.getRows().size(), 1u);
}

TEST_F (LibraryViewTest, AnEmptyLibraryExplainsItselfAndEnglishLeavesNoSwedish)
{
    auto texts = paintedTexts (view);
    EXPECT_TRUE (painted (texts, juce::String::fromUTF8 ("Biblioteket är tomt")));
    EXPECT_TRUE (painted (texts, "Filerna ligger kvar"));

    // Set before fresh is built, so fresh is made in English.
    LanguageScope english (true);
    LibraryView fresh (proc);
    fresh.setBounds (12, 122, 1256, 460);
    fresh.setLookAndFeel (&lnf);
    fresh.setVisible (true);
    texts = paintedTexts (fresh);
    addEntries ({ entryFor (writeClickLoop (dir.child ("Ljud ett.wav"), 1.0), gk::libOvrigt),
                  entryFor (dir.child ("missing/Borta.wav"), gk::libTextur) });
    // addEntries polls view only, so fresh is polled here.
    fresh.poll();
    texts.addArray (paintedTexts (fresh));
    for (const auto& t : texts)
    {
        // The two entry names come from file names, not from the interface, and are left out of
        // the check.
        if (!t.contains ("Ljud ett") && !t.contains ("Borta"))
        {
            EXPECT_FALSE (looksSwedish (t)) << t;
        }
    }
    EXPECT_TRUE (painted (texts, "The library is empty"));
    EXPECT_TRUE (painted (texts, "OTHER"));
    EXPECT_TRUE (painted (texts, "missing"));
    // Each button's text and tooltip are checked together.
    for (auto* b : { &fresh.getImportButton(), &fresh.getKitButton(), &fresh.getCleanButton(), &fresh.getMuteButton(),
                     &fresh.getSlotButton (0) })
        EXPECT_FALSE (looksSwedish (b->getButtonText() + " " + b->getTooltip())) << b->getButtonText();
    fresh.setLookAndFeel (nullptr);
}
