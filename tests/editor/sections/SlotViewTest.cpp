/*
 * Tests SlotView for slot 1 of a real processor. It covers layout, file drops, the chooser,
 * stepping through a folder by button and wheel, the right-click menu, the on button, waveform
 * colours and language. The fixture makes a private home, a temporary directory, the processor, a
 * look-and-feel and the view, in that declaration order. Loads finish asynchronously, so tests
 * pump the message loop through pumpUntil or waitForLoads before reading slot state. The view's
 * menu and file chooser are replaced by standIn callbacks, so no window ever opens.
 */
#include "editor/sections/SlotView.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkLnF.h"
#include "tests/editor/SlotTestSupport.h"

using namespace gk::test;

namespace
{
class SlotViewTest : public GuiTest
{
protected:
    SlotViewTest()
    {
        view.setBounds (0, 0, 300, 136);
        view.setLookAndFeel (&lnf);
    }
    // The destructor body runs before any member is destroyed, so the view lets go of lnf while
    // both still exist.
    ~SlotViewTest() override { view.setLookAndFeel (nullptr); }

    juce::Point<float> inDisplay() const { return view.getDisplay().getCentre().toFloat(); }

    void drop (const juce::StringArray& files)
    {
        // A fatal assertion here returns only from this helper, not from the test that called it.
        ASSERT_TRUE (view.isInterestedInFileDrag (files));
        view.fileDragEnter (files, 10, 10);
        view.filesDropped (files, 10, 10);
    }

    // Members are built in declaration order. The home exists before the processor, and the
    // processor exists before the view built on it.
    ScopedHome home;
    TempDir dir{ "grusk-slotview" };
    GruskProcessor proc;
    GkLnF lnf;
    SlotView view{ proc, 1 };
};
} // namespace

TEST_F (SlotViewTest, LayoutFollowsTheSlotsRectangle)
{
    // The display is 300 − 2 × 6 = 288 wide. The buttons sit at y 106, five pixels under its
    // bottom at 101. Next ends at 268 + 26 = 294, the same 6-pixel margin on the right.
    EXPECT_EQ (view.getDisplay(), juce::Rectangle<int> (6, 6, 288, 95));
    EXPECT_EQ (view.getOnButton().getBounds(), juce::Rectangle<int> (6, 106, 38, 24));
    EXPECT_EQ (view.getLoadButton().getBounds(), juce::Rectangle<int> (48, 106, 64, 24));
    EXPECT_EQ (view.getNextButton().getBounds(), juce::Rectangle<int> (268, 106, 26, 24));
    EXPECT_EQ (view.getPrevButton().getBounds(), juce::Rectangle<int> (239, 106, 26, 24));
}

TEST_F (SlotViewTest, ADroppedWavShowsItsNameAndSliceCount)
{
    const auto wav = writeClickLoop (dir.child ("Drums 92.wav"), 2.0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    drop ({ wav.getFullPathName() });
    EXPECT_FALSE (view.isDragOver());
    // The load has only started; the slot reports loading until the message loop is pumped.
    EXPECT_TRUE (proc.getSlot (1).loading);
    EXPECT_TRUE (painted (paintedTexts (view), "Drums 92")) << "the name shows while it loads";

    ASSERT_TRUE (pumpUntil ([this] { return !proc.getSlot (1).loading; }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    const auto info = proc.getSlot (1);
    ASSERT_NE (info.loop, nullptr);
    ASSERT_EQ (info.loop->path, wav.getFullPathName());
    const auto texts = paintedTexts (view);
    EXPECT_TRUE (painted (texts, "Drums 92"));
    EXPECT_TRUE (painted (texts, juce::String ((int) info.loop->slices.size()) + " bitar"))
        << texts.joinIntoString ("|");
}

TEST_F (SlotViewTest, ATextFileIsRefusedAndChangesNothing)
{
    const auto txt = dir.child ("notes.txt");
    txt.replaceWithText ("not a loop");
    const auto before = proc.getSlot (1);
    // An unchanged uiVersion shows that the refused drop published nothing.
    const int ui = proc.published().uiVersion.load();

    EXPECT_FALSE (view.isInterestedInFileDrag ({ txt.getFullPathName() }));
    // The drop is delivered even though interest was refused, so the drop path itself must refuse
    // the file.
    view.filesDropped ({ txt.getFullPathName() }, 5, 5);
    const auto after = proc.getSlot (1);
    EXPECT_EQ (after.loop, before.loop);
    EXPECT_FALSE (after.loading);
    EXPECT_EQ (proc.published().uiVersion.load(), ui);
    EXPECT_TRUE (view.getNotice().isEmpty());
}

TEST_F (SlotViewTest, AnMp3IsRefusedWithAMessageThatFades)
{
    const auto mp3 = dir.child ("Song.MP3");
    mp3.replaceWithText ("ID3");
    const auto before = proc.getSlot (1).loop;
    drop ({ mp3.getFullPathName() });
    EXPECT_EQ (proc.getSlot (1).loop, before);
    EXPECT_FALSE (proc.getSlot (1).loading);
    EXPECT_TRUE (view.getNotice().startsWith ("MP3"));
    EXPECT_TRUE (painted (paintedTexts (view), view.getNotice()));

    // Exactly kNoticeTicks ticks clear the notice.
    for (int i = 0; i < SlotView::kNoticeTicks; ++i)
        view.tick();
    EXPECT_TRUE (view.getNotice().isEmpty());

    // With a loop beside it, the loop is what the drop loads.
    const auto wav = writeClickLoop (dir.child ("beat.wav"), 1.0);
    // In a mixed drop the WAV is loaded and the MP3 is passed over without a notice.
    drop ({ mp3.getFullPathName(), wav.getFullPathName() });
    EXPECT_TRUE (view.getNotice().isEmpty());
    EXPECT_EQ (proc.getSlot (1).name, "beat");
}

TEST_F (SlotViewTest, AFolderOfFourteenShowsItsPlaceAndStepsBackToTheLast)
{
    const auto folder = writeLoopFolder (dir.child ("Fourteen"), 14);
    dir.child ("Fourteen/readme.txt").replaceWithText ("x");
    // other.wav is never written in this test. The folder holds 14 loops plus a text file, and the
    // text file does not count.
    drop ({ folder.getFullPathName(), dir.child ("other.wav").getFullPathName() });
    ASSERT_TRUE (waitForLoads (proc));
    auto info = proc.getSlot (1);
    EXPECT_EQ (info.count, 14);
    EXPECT_EQ (info.index, 0);
    EXPECT_TRUE (painted (paintedTexts (view), "1 av 14"));

    // Stepping back from index 0 wraps to 13, shown 1-based as "14 av 14".
    view.getPrevButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return proc.getSlot (1).index == 13; }, 2000));
    ASSERT_TRUE (waitForLoads (proc));
    info = proc.getSlot (1);
    EXPECT_EQ (info.name, "Loop 14");
    EXPECT_EQ (info.loop->path, folder.getChildFile ("Loop 14.wav").getFullPathName());
    EXPECT_TRUE (painted (paintedTexts (view), "14 av 14"));

    // Stepping on from 13 wraps back to 0.
    view.getNextButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return proc.getSlot (1).index == 0; }, 2000));
}

TEST_F (SlotViewTest, TheWheelStepsOncePerTwelveHundredthsUpwardMeaningBack)
{
    writeLoopFolder (dir.child ("Wheel"), 14);
    proc.loadFolder (1, dir.child ("Wheel"));
    ASSERT_TRUE (waitForLoads (proc));

    // Per the test name, each 0.12 of upward wheel steps back once. So 0.3 = 2 × 0.12 + 0.06 steps
    // back twice from 0, wraps to 12, and leaves 0.06 accumulated.
    view.mouseWheelMove (mouseAtPoint (view, inDisplay(), {}), wheelBy (0.3f));
    EXPECT_EQ (proc.getSlot (1).index, 12); // two steps back from the first, wrapping
    EXPECT_NEAR (view.getWheelAccum(), 0.06f, 1e-5f);

    view.mouseWheelMove (mouseAtPoint (view, inDisplay(), {}), wheelBy (-0.1f)); // 0.06 - 0.1 = -0.04: no step
    EXPECT_EQ (proc.getSlot (1).index, 12);
    view.mouseWheelMove (mouseAtPoint (view, inDisplay(), {}), wheelBy (-0.1f)); // -0.14: one step on
    EXPECT_EQ (proc.getSlot (1).index, 13);
    // The load the last step started finishes before the fixture tears down.
    ASSERT_TRUE (waitForLoads (proc));
}

TEST_F (SlotViewTest, RightClickEmptiesALoadedSlotAndOpensTheChooserOnAnEmptyOne)
{
    int menus = 0, choosers = 0;
    juce::String item;
    view.getMenu().standIn = [&] (const juce::PopupMenu& m, AsyncMenu::Result answer)
    {
        ++menus;
        juce::PopupMenu::MenuItemIterator it (m);
        ASSERT_TRUE (it.next());
        item = it.getItem().text;
        EXPECT_EQ (it.getItem().itemID, 1);
        EXPECT_FALSE (it.next()) << "one item only";
        answer (it.getItem().itemID);
    };
    view.getChooser().standIn = [&] (const AsyncChooser::Request&, AsyncChooser::Answer) { ++choosers; };

    // A left press on a loaded slot does nothing; presses outside the display count for nothing.
    ASSERT_NE (proc.getSlot (1).loop, nullptr);
    view.mouseDown (mouseAtPoint (view, inDisplay(), juce::ModifierKeys::leftButtonModifier));
    // The point (150, 120) lies in the button row, between the load button ending at 112 and the
    // previous button starting at 239, so it is outside the display.
    view.mouseDown (mouseAtPoint (view, { 150.0f, 120.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menus + choosers, 0);

    // Answering item 1 empties the slot, after which the view paints its empty-slot prompt.
    view.mouseDown (mouseAtPoint (view, inDisplay(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (item, juce::String::fromUTF8 ("Töm platsen"));
    EXPECT_EQ (proc.getSlot (1).loop, nullptr);
    EXPECT_TRUE (painted (paintedTexts (view), "Dra in en loop"));

    // On an empty slot, a right or left press in the display opens the chooser instead of a menu.
    view.mouseDown (mouseAtPoint (view, inDisplay(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menus, 1) << "no menu on an empty slot";
    EXPECT_EQ (choosers, 1);
    view.mouseDown (mouseAtPoint (view, inDisplay(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (choosers, 2);
}

TEST_F (SlotViewTest, TheChooserOffersDecodableFilesAndFoldersAndLoadsWhatWasChosen)
{
    const auto folder = writeLoopFolder (dir.child ("Chosen"), 3);
    juce::File answerWith = folder;
    AsyncChooser::Request asked;
    view.getChooser().standIn = [&] (const AsyncChooser::Request& r, AsyncChooser::Answer answer)
    {
        asked = r;
        answer (answerWith);
    };

    view.getLoadButton().triggerClick();
    // The button's click handler runs asynchronously, so the loop is pumped before the request is
    // read.
    pumpFor (20); // the click arrives asynchronously
    EXPECT_EQ (asked.title, juce::String::fromUTF8 ("Välj en loop eller en mapp"));
    // The pattern check is case-sensitive, so the list must carry the upper-case extension as
    // well.
    EXPECT_TRUE (asked.patterns.contains ("*.WAV"));
    EXPECT_FALSE (asked.patterns.containsIgnoreCase ("mp3"));
    EXPECT_NE (asked.flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_NE (asked.flags & juce::FileBrowserComponent::canSelectFiles, 0);
    ASSERT_TRUE (waitForLoads (proc));
    EXPECT_EQ (proc.getSlot (1).count, 3);

    answerWith = folder.getChildFile ("Loop 3.wav");
    view.choose();
    ASSERT_TRUE (waitForLoads (proc));
    EXPECT_EQ (proc.getSlot (1).name, "Loop 3");

    // A folder without loops is said to be one; the loop stays.
    const auto loop = proc.getSlot (1).loop;
    answerWith = dir.child ("Empty");
    answerWith.createDirectory();
    view.choose();
    EXPECT_EQ (proc.getSlot (1).loop, loop);
    EXPECT_EQ (view.getNotice(), "Inga loopar i mappen");
}

TEST_F (SlotViewTest, OnlyStartLoopsSpeakTheLanguageAUsersFileKeepsItsName)
{
    const auto bas = writeClickLoop (dir.child ("BAS.wav"), 1.0);
    {
        LanguageScope english (true);
        // Slot 2 holds a start loop, whose name is shown in the active language.
        SlotView startLoop (proc, 2); // START C  METALL
        startLoop.setBounds (0, 0, 300, 136);
        startLoop.setLookAndFeel (&lnf);
        EXPECT_TRUE (painted (paintedTexts (startLoop), "START C  METAL"))
            << paintedTexts (startLoop).joinIntoString ("|");
        startLoop.setLookAndFeel (nullptr);

        proc.loadFile (1, bas);
        ASSERT_TRUE (waitForLoads (proc));
        const auto texts = paintedTexts (view);
        EXPECT_TRUE (texts.contains ("BAS")) << texts.joinIntoString ("|");
        // The user's file name BAS must appear as written, with no translated form in its place.
        EXPECT_FALSE (painted (texts, "BASS"));
        EXPECT_TRUE (painted (texts, " slices"));
    }
}

TEST_F (SlotViewTest, AVanishedFileInTheFolderIsShownPlainlyAndNothingLoads)
{
    writeLoopFolder (dir.child ("Vanishing"), 3);
    proc.loadFolder (1, dir.child ("Vanishing"));
    ASSERT_TRUE (waitForLoads (proc));
    const auto loop = proc.getSlot (1).loop;
    dir.child ("Vanishing/Loop 2.wav").deleteFile();

    // From index 0, one step on targets Loop 2, which has just been deleted.
    view.step (+1);
    EXPECT_EQ (proc.getSlot (1).loop, loop);
    EXPECT_FALSE (proc.getSlot (1).loading);
    EXPECT_TRUE (painted (paintedTexts (view), "saknas: Loop 2"));
    {
        LanguageScope english (true);
        EXPECT_TRUE (painted (paintedTexts (view), "missing: Loop 2"));
    }
}

TEST_F (SlotViewTest, OnTakesTheSlotOutOfBuildingAndFollowsTheProcessor)
{
    EXPECT_TRUE (view.getOnButton().getToggleState());
    // The click is handled asynchronously, hence the pump before slot use is read.
    view.getOnButton().triggerClick();
    pumpFor (20);
    EXPECT_FALSE (proc.getSlot (1).use);

    proc.setSlotUse (1, true);
    // The view does not follow the processor by itself; refresh reads the new state.
    EXPECT_FALSE (view.getOnButton().getToggleState());
    view.refresh();
    EXPECT_TRUE (view.getOnButton().getToggleState());
}

TEST_F (SlotViewTest, TheWaveformComesFromTheOverviewInTheSliceGroupsColours)
{
    // Silent samples under a full overview: whatever is drawn comes from the overview.
    auto make = [] (std::vector<gk::Slice> slices)
    {
        // One second of silent stereo audio at 48000 samples, with every overview point at full
        // height, so any drawn shape can only come from the overview.
        auto loop = std::make_shared<gk::LoopData>();
        loop->audio.setSize (2, 48000);
        loop->audio.clear();
        loop->name = "drawn";
        loop->path = "/nowhere/drawn.wav";
        loop->overview.assign (gk::kOverviewPoints, 1.0f);
        loop->slices = std::move (slices);
        return gk::LoopPtr (loop);
    };
    auto countColour = [this] (juce::Colour c, juce::Rectangle<int> area)
    {
        return countPixels (render (view), area,
                            [c] (juce::Colour p)
                            {
                                // A pixel matches only when each channel is within 3 of the
                                // colour, so blended edge pixels do not count.
                                return std::abs (p.getRed() - c.getRed()) < 3 &&
                                       std::abs (p.getGreen() - c.getGreen()) < 3 &&
                                       std::abs (p.getBlue() - c.getBlue()) < 3;
                            });
    };
    // Each half of the display is shrunk 4 pixels on each side and 30 on top and bottom. On the
    // 288 × 95 display that leaves 136 × 35, clear of the edges and the info line.
    const auto left = view.getDisplay().withTrimmedRight (view.getDisplay().getWidth() / 2).reduced (4, 30);
    const auto right = view.getDisplay().withTrimmedLeft (view.getDisplay().getWidth() / 2).reduced (4, 30);

    proc.install (1, make ({}));
    EXPECT_GT (countColour (GkColours::group (gk::kGroupPerc), left), 500) << "no slices: PERC";
    // The info line at the foot of a full waveform sits on a backing of its own, so it stays readable.
    const juce::Rectangle<int> besideInfoLine (view.getDisplay().getX() + 4, view.getDisplay().getBottom() - 13, 1, 7);
    EXPECT_EQ (countColour (GkColours::group (gk::kGroupPerc), besideInfoLine), 0);

    gk::Slice kick, hat;
    kick.start = 0;
    kick.group = gk::kGroupKick;
    // The hat starts at sample 24000, half of 48000, so the right half of the waveform takes the
    // hat colour and the left half the kick's.
    hat.start = 24000;
    hat.group = gk::kGroupHat;
    proc.install (1, make ({ kick, hat }));
    EXPECT_GT (countColour (GkColours::group (gk::kGroupKick), left), 500);
    EXPECT_EQ (countColour (GkColours::group (gk::kGroupHat), left), 0);
    EXPECT_GT (countColour (GkColours::group (gk::kGroupHat), right), 500);
}

TEST_F (SlotViewTest, InEnglishNothingSwedishIsLeft)
{
    LanguageScope english (true);
    // The view is created inside the English scope, so every text it builds is English from the
    // start.
    SlotView fresh (proc, 1);
    fresh.setBounds (0, 0, 300, 136);
    fresh.setLookAndFeel (&lnf);
    writeLoopFolder (dir.child ("English"), 4);
    proc.loadFolder (1, dir.child ("English"));
    ASSERT_TRUE (waitForLoads (proc));
    auto texts = paintedTexts (fresh);
    // Emptying the slot adds the empty-slot texts to those of the loaded folder.
    proc.clearSlot (1);
    texts.addArray (paintedTexts (fresh));
    for (const auto& t : texts)
        EXPECT_FALSE (looksSwedish (t)) << t;
    EXPECT_TRUE (painted (texts, "1 of 4"));
    EXPECT_TRUE (painted (texts, "Drop a loop"));
    // Button labels and tooltips are checked as well, since paintedTexts may not include tooltips.
    for (auto* b : { &fresh.getOnButton(), &fresh.getLoadButton() })
        EXPECT_FALSE (looksSwedish (b->getButtonText() + " " + b->getTooltip())) << b->getButtonText();
    fresh.setLookAndFeel (nullptr);
}
