/*
 * Shows the sample library as a tabbed, searchable list and turns clicks, menu choices and drops
 * into previews, slot loads, library edits and imports. The view keeps a sorted copy of the
 * entries in a LibraryRows model and recopies it only when the library's version counter has
 * moved. refilter rebuilds the visible rows from the tab and the search text and restores the
 * selection by path. poll compares the library's version and busy flag with what the view last
 * saw, repaints import progress and reports how an import ended. Whether each file exists is
 * checked lazily per item, and the answer is cached until the next copy or the next time the view
 * is shown.
 */
#include "editor/overlays/LibraryView.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "library/UserFolders.h"
#include "sprak/Sprak.h"

namespace
{
using sprak::tr;

const char* const kImportTip =
    "Välj en mapp. Allt i den och i undermapparna läses in och sorteras. Filerna ligger kvar där de är.";
const char* const kKitTip = "Fyra loopar som passar ihop (trummor, perc, bas eller ton, och ton eller textur) i tempot "
                            "du spelar i. Sedan byggs ett nytt beat.";
const char* const kCleanTip = "Tar bort filer som har flyttats eller raderats";
const char* const kSlotTip = "Dubbelklick på ett ljud laddar det i den här platsen";
const char* const kHint = "Klick: lyssna  ·  dubbelklick: ladda i plats  ·  högerklick: favorit, kategori, ta bort  ·  "
                          "dra in en mapp för att importera";
const char* const kEmptyLines[] = {
    "Tryck IMPORTERA MAPP eller dra in en mapp med loopar här.",
    "GRUSK lyssnar på varje fil och sorterar in den: trummor, perc, bas, ton och textur, med tempo.",
    "Filerna ligger kvar där de är.",
};

// The library's own refusals and outcomes, said in the notice line.
const char* const kTooBroad = "Hela hemmappen eller disken läses inte in. Dra in en mapp med ljud.";
const char* const kTooMany = "Mappen har fler ljud än en import tar. Dra in en mindre mapp.";
const char* const kBusy = "En import pågår redan";
const char* const kSkippedMp3 = "MP3-filer hoppades över, MP3 kan inte läsas:";
const char* const kGone = "Filen finns inte längre:";
const char* const kNoKit = "Inga ljud i biblioteket passar till ett kit";
const char* const kCleaned = "Saknade filer borttagna:";
const char* const kFolderGone = "Mappen finns inte längre";

constexpr int kRadioGroup = 0x51a7;
// menuChosen tells choices apart by id alone, so these ids and the two ranges below must not
// overlap.
constexpr int kFavouriteItem = 1;
constexpr int kRevealItem = 2;
constexpr int kRemoveItem = 3;
constexpr int kLoadItem = 10;      // 10..13: slots 1..4
constexpr int kCategoryItem = 100; // 100..105

// The file an entry names, when it names one: a hand-edited index may hold relative paths, which name nothing.
juce::File fileOf (const gk::LibEntry& e)
{
    return juce::File::isAbsolutePath (e.path) ? juce::File (e.path) : juce::File();
}

// The name of the folder an entry's file lies in, from the path alone (painting never asks the disk).
juce::String folderNameOf (const juce::String& path)
{
    // For "/a/b/c.wav" the first step gives "/a/b" and the second "b".
    return path.upToLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("/", false, false);
}

juce::String tabName (int t)
{
    if (t == LibraryRows::kAllTab)
        return tr ("ALLA");
    if (t == LibraryRows::kFavouritesTab)
        return tr ("★ FAVORITER");
    // Tabs past the first two map to library categories, category t − 2.
    return sprak::trU (gk::libCatName (t - 2));
}
} // namespace

LibraryView::LibraryView (GruskProcessor& processor)
    : proc (processor)
    , library (*processor.library)
    , importButton (tr ("IMPORTERA MAPP"))
    , kitButton (tr ("SLUMPA KIT"))
    , cleanButton (tr ("RENSA"))
    , muteButton (tr ("TYST"))
{
    // Hidden at first; becoming visible is what triggers the first copy and the timer.
    setVisible (false);

    search.setTextToShowWhenEmpty (tr ("Sök namn eller mapp..."), GkColours::muted);
    search.setFont (GkFonts::regular (13.0f));
    search.setColour (juce::TextEditor::backgroundColourId, GkColours::ground);
    search.setColour (juce::TextEditor::outlineColourId, GkColours::line2);
    search.setColour (juce::TextEditor::focusedOutlineColourId, GkColours::sodium);
    search.setColour (juce::TextEditor::textColourId, GkColours::text);
    search.setJustification (juce::Justification::centredLeft);
    search.setIndents (8, 0);
    // Every keystroke refilters, which only scans the copy unless the library changed.
    search.onTextChange = [this] { refilter(); };
    addAndMakeVisible (search);

    importButton.setTooltip (sprak::trU (kImportTip));
    importButton.onClick = [this] { chooseFolder(); };
    kitButton.setTooltip (sprak::trU (kKitTip));
    kitButton.onClick = [this]
    {
        // A zero result from loadKit means nothing was loaded, and the view says so in the notice
        // line.
        if (proc.loadKit() == 0)
            showNotice (sprak::trU (kNoKit));
    };
    cleanButton.setTooltip (sprak::trU (kCleanTip));
    cleanButton.onClick = [this]
    {
        const int removed = library.removeMissing();
        showNotice (sprak::trU (kCleaned) + " " + juce::String (removed));
        // refilter recopies the entries only if the library's version moved.
        refilter();
    };
    muteButton.onClick = [this] { proc.stopPreview(); };
    for (auto* b : { &importButton, &kitButton, &cleanButton, &muteButton })
        addAndMakeVisible (b);

    for (int s = 0; s < GruskProcessor::kNumSlots; ++s)
    {
        auto& b = slotButtons[(size_t) s];
        b.setButtonText (juce::String (s + 1));
        b.setClickingTogglesState (true);
        b.setRadioGroupId (kRadioGroup);
        b.setTooltip (sprak::trU (kSlotTip));
        // Slot 1 starts as the target, set without notification so no click handler runs.
        b.setToggleState (s == 0, juce::dontSendNotification);
        addAndMakeVisible (b);
    }

    list.setModel (this);
    list.setRowHeight (kRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, GkColours::panel);
    addAndMakeVisible (list);
    // The entries are first copied and sorted when the view is shown: a large library costs the editor's
    // opening nothing.
}

LibraryView::~LibraryView()
{
    // The list is unhooked from this model before it is destroyed, so it does not call back into a
    // view that is being torn down.
    stopTimer();
    list.setModel (nullptr);
}

juce::Colour LibraryView::catColour (int cat)
{
    switch (cat)
    {
    case gk::libTrummor:
        return GkColours::sodium;
    case gk::libPerc:
        return GkColours::cold;
    case gk::libBas:
        return GkColours::brass;
    case gk::libTon:
        return GkColours::violet;
    case gk::libTextur:
        return GkColours::coldDk;
    default:
        // Any other category value gets the muted colour.
        return GkColours::muted;
    }
}

//==============================================================================
void LibraryView::refilter()
{
    // The entries are copied only when the library changed; a keystroke filters the copy it has.
    const int version = library.version.load();
    // seenVersion starts out different from any version the library reports after a change, so the
    // first call copies.
    if (version != seenVersion)
    {
        model.setItems (library.copyEntries());
        seenVersion = version;
        // Indices refer to the new copy, so every cached presence answer goes back to unknown.
        presence.assign (model.items().size(), 0);
    }

    // The selection is read before filter replaces rows, because entryAtRow still looks through
    // the old rows here.
    const auto* selected = entryAtRow (list.getSelectedRow());
    const juce::String keep = selected != nullptr ? selected->path : juce::String();

    model.filter (tab, search.getText(), rows);
    list.updateContent();

    int again = -1;
    if (keep.isNotEmpty())
        for (size_t r = 0; r < rows.size() && again < 0; ++r)
            if (model.items()[(size_t) rows[r]].path == keep)
                again = (int) r;
    // The old entry is reselected at its new row without scrolling; if it dropped out of the
    // filter, nothing stays selected.
    if (again >= 0)
        list.selectRow (again, true, true);
    else
        list.deselectAllRows();
    repaint();
}

void LibraryView::poll()
{
    if (library.version.load() != seenVersion)
        refilter();

    const bool busy = library.busy.load();
    // The status line is repainted while an import runs and once more on the tick after it stops,
    // to clear the progress bar.
    if (busy || wasBusy)
        repaint (statusArea);
    // importEnded fires only on the busy-to-idle edge, once per import.
    if (wasBusy && !busy)
        importEnded();
    wasBusy = busy;

    // The notice disappears after its time is up, but only when poll runs.
    if (notice.isNotEmpty() && juce::Time::getMillisecondCounterHiRes() >= noticeUntilMs)
    {
        notice.clear();
        repaint (statusArea);
    }
}

void LibraryView::importEnded()
{
    // A refusal for too many files wins; otherwise a count of skipped MP3 files is reported, if
    // there were any.
    if (library.refusal.load() == gk::ImportRefusal::tooMany)
        sayRefusal (gk::ImportRefusal::tooMany);
    else if (const int skipped = library.undecodable.load(); skipped > 0)
        showNotice (sprak::trU (kSkippedMp3) + " " + juce::String (skipped));
}

void LibraryView::setTab (int t)
{
    // An out-of-range tab is clamped: −1 gives the all tab.
    tab = juce::jlimit (0, LibraryRows::kNumTabs - 1, t);
    refilter();
}

const gk::LibEntry* LibraryView::entryAtRow (int row) const noexcept
{
    if (row < 0 || row >= (int) rows.size())
        return nullptr;
    // rows holds item indices into the model's copy, not row numbers.
    return &model.items()[(size_t) rows[(size_t) row]];
}

bool LibraryView::isMissing (int item) const
{
    // Looked at once per item and copy, when a row shows it or it is used: never 50,000 files at once.
    if (item < 0 || item >= (int) presence.size())
        return false;
    // Cached per item: 0 unknown, 1 present, −1 missing. The reference writes the answer straight
    // into the cache.
    auto& known = presence[(size_t) item];
    if (known == 0)
    {
        // An entry with a relative path has no file and so counts as missing.
        known = fileOf (model.items()[(size_t) item]).existsAsFile() ? 1 : -1;
    }
    return known < 0;
}

int LibraryView::targetSlot() const
{
    // The first toggled slot; slot 0 if none is toggled.
    for (int s = 0; s < GruskProcessor::kNumSlots; ++s)
        if (slotButtons[(size_t) s].getToggleState())
            return s;
    return 0;
}

void LibraryView::showNotice (const juce::String& text)
{
    notice = text;
    // The expiry is an absolute time on the high-resolution millisecond counter that poll checks.
    noticeUntilMs = juce::Time::getMillisecondCounterHiRes() + kNoticeSeconds * 1000.0;
    repaint (statusArea);
}

//==============================================================================
namespace
{
// The item index of an entry in the copy, by identity (its path), for the presence check.
int itemOf (const std::vector<gk::LibEntry>& items, const gk::LibEntry& entry)
{
    // An entry inside the copy gives its index by pointer arithmetic. The menu's copy of an entry
    // lies outside it, so it falls back to matching by path.
    if (&entry >= items.data() && &entry < items.data() + items.size())
        return (int) (&entry - items.data());
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].path == entry.path)
            return (int) i;
    return -1;
}
} // namespace

void LibraryView::audition (const gk::LibEntry& entry)
{
    const auto file = fileOf (entry);
    // A missing file gives a notice and no preview.
    if (!file.existsAsFile())
    {
        showNotice (sprak::trU (kGone) + " " + entry.name);
        return;
    }
    proc.preview (file);
}

void LibraryView::load (const gk::LibEntry& entry, int slot)
{
    // Any preview stops before loading, whether or not the load goes ahead.
    proc.stopPreview();
    const auto file = fileOf (entry);
    if (!file.existsAsFile())
    {
        // Loads nothing and says so; the entry stays in the library until RENSA.
        if (const int item = itemOf (model.items(), entry); item >= 0)
            presence[(size_t) item] = -1;
        showNotice (sprak::trU (kGone) + " " + entry.name);
        list.repaint();
        return;
    }
    proc.loadFile (slot, file);
}

void LibraryView::showMenu (const gk::LibEntry& entry)
{
    juce::PopupMenu m;
    // One load item per slot, ids kLoadItem + slot.
    for (int s = 0; s < GruskProcessor::kNumSlots; ++s)
        m.addItem (kLoadItem + s, tr ("Ladda i plats ") + juce::String (s + 1));
    m.addSeparator();
    // The item toggles the favourite, and its label follows the entry's current state.
    m.addItem (kFavouriteItem, entry.fav ? tr ("Ta bort favorit") : tr ("★ Favorit (väljs oftare av SLUMPA KIT)"));
    juce::PopupMenu categories;
    for (int c = 0; c < gk::kNumLibCats; ++c)
        categories.addItem (kCategoryItem + c, sprak::trU (gk::libCatName (c)), true, entry.cat == c);
    m.addSubMenu (tr ("Byt kategori"), categories);
    m.addItem (kRevealItem, tr ("Visa i filhanteraren"));
    m.addSeparator();
    m.addItem (kRemoveItem, tr ("Ta bort ur biblioteket (filen ligger kvar)"));

    // The entry is kept by value: the list may be refiltered before the menu answers.
    menu.show (
        m, *this, [this, entry] (int id) { menuChosen (entry, id); }, AsyncMenu::Place::atMouse);
}

void LibraryView::menuChosen (const gk::LibEntry& entry, int id)
{
    if (id >= kLoadItem && id < kLoadItem + GruskProcessor::kNumSlots)
        load (entry, id - kLoadItem);
    else if (id == kFavouriteItem)
        library.toggleFavourite (entry.path);
    else if (id >= kCategoryItem && id < kCategoryItem + gk::kNumLibCats)
        library.setCategory (entry.path, id - kCategoryItem);
    else if (id == kRemoveItem)
        library.removePath (entry.path);
    else if (id == kRevealItem)
    {
        // A false result from reveal brings up the folder-gone notice, and nothing is refiltered.
        if (!fileManager.reveal (fileOf (entry)))
            showNotice (sprak::trU (kFolderGone));
        return;
    }
    else
        return; // dismissed
    refilter(); // an edit shows at once
}

void LibraryView::chooseFolder()
{
    const AsyncChooser::Request request{ tr ("Välj en mapp med loopar"), gk::musicFolder(), "*",
                                         juce::FileBrowserComponent::openMode |
                                             juce::FileBrowserComponent::canSelectDirectories };
    // The chooser answers later, possibly after this view is gone; the safe pointer then reads
    // null.
    juce::Component::SafePointer<LibraryView> alive (this);
    chooser.open (request,
                  [alive] (const juce::File& chosen)
                  {
                      // Cancelling the chooser or choosing a non-folder does nothing.
                      if (alive != nullptr && chosen.isDirectory())
                          alive->importFrom (chosen);
                  });
}

void LibraryView::importFrom (const juce::File& folderOrFile)
{
    // importFolder either starts an import and returns none, or returns why it would not.
    const auto refusal = library.importFolder (folderOrFile);
    if (refusal == gk::ImportRefusal::none)
    {
        wasBusy = true; // the timer says how it ended, even if it ends before the next tick
        // The progress bar replaces any old notice.
        notice.clear();
        repaint();
        return;
    }
    sayRefusal (refusal);
}

void LibraryView::sayRefusal (gk::ImportRefusal refusal)
{
    switch (refusal)
    {
    case gk::ImportRefusal::tooBroad:
        showNotice (sprak::trU (kTooBroad));
        break;
    case gk::ImportRefusal::tooMany:
        showNotice (sprak::trU (kTooMany));
        break;
    case gk::ImportRefusal::busy:
        showNotice (sprak::trU (kBusy));
        break;
    case gk::ImportRefusal::notAFolder: // a dropped file whose folder is gone: nothing to say
    case gk::ImportRefusal::none:
        break;
    }
}

bool LibraryView::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every drag is accepted, and importFolder decides what to do with it.
    return true;
}

void LibraryView::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first dropped path is used; the rest are ignored.
    if (!files.isEmpty())
        importFrom (juce::File (files[0]));
}

//==============================================================================
int LibraryView::getNumRows()
{
    return (int) rows.size();
}

void LibraryView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* e = entryAtRow (row);
    if (e == nullptr)
        return;
    // rows[row] is the item index the presence cache is keyed by.
    const bool missing = isMissing (rows[(size_t) row]);

    if (selected)
        g.fillAll (GkColours::raised.brighter (0.15f));
    else if (row % 2 == 1)
        g.fillAll (GkColours::panel.brighter (0.03f));

    auto r = juce::Rectangle<int> (0, 0, width, height).reduced (8, 0);
    g.setFont (GkFonts::regular (13.0f));
    g.setColour (e->fav ? GkColours::sodium : GkColours::line2);
    // A star is drawn on every row, lit only for favourites.
    g.drawText (juce::String::fromUTF8 ("★"), r.removeFromLeft (20), juce::Justification::centredLeft, false);

    const auto colour = catColour (e->cat);
    // A 78 px column with a 74×16 badge centred in it, tinted with the category colour.
    const auto badge = r.removeFromLeft (78).withSizeKeepingCentre (74, 16).toFloat();
    g.setColour (colour.withAlpha (0.18f));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (colour);
    g.setFont (GkFonts::bold (10.0f));
    g.drawText (sprak::trU (gk::libCatName (e->cat)), badge, juce::Justification::centred, true);
    r.removeFromLeft (10);

    auto right = r.removeFromRight (150);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (11.0f));
    // A tempo of zero or less is shown as "-".
    g.drawText (e->bpm > 0.0f ? juce::String (juce::roundToInt (e->bpm)) + " BPM" : juce::String ("-"),
                right.removeFromRight (70), juce::Justification::centredRight, false);
    // Length in seconds to one decimal place, e.g. 3.25 shows as "3.3 s" or "3.2 s" according to
    // juce::String's rounding.
    g.drawText (juce::String (e->sek, 1) + " s", right.removeFromRight (70), juce::Justification::centredRight, false);

    // The name gets half the remaining width but at least 260 px, never more than is there: 700 px
    // gives 350, 400 gives 260, 200 gives 200.
    const auto nameArea = r.removeFromLeft (juce::jmin (r.getWidth(), juce::jmax (260, r.getWidth() / 2)));
    g.setColour (missing ? GkColours::muted : GkColours::text);
    g.setFont (GkFonts::regular (12.5f));
    g.drawText (e->name, nameArea, juce::Justification::centredLeft, true);

    r.removeFromLeft (10);
    g.setFont (GkFonts::regular (10.5f));
    // A missing file shows a tag in place of its folder name.
    if (missing)
    {
        g.setColour (GkColours::sodium);
        g.drawText (tr ("saknas"), r, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (GkColours::muted);
        g.drawText (folderNameOf (e->path), r, juce::Justification::centredLeft, true);
    }
}

void LibraryView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto* entry = entryAtRow (row);
    if (entry == nullptr)
        return;
    // A right click (or the platform's popup gesture) opens the menu; any other click previews.
    if (e.mods.isPopupMenu())
        showMenu (*entry);
    else
        audition (*entry);
}

void LibraryView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Double-click loads into whichever slot button is toggled.
    if (const auto* entry = entryAtRow (row))
        load (*entry, targetSlot());
}

void LibraryView::returnKeyPressed (int lastRowSelected)
{
    if (const auto* entry = entryAtRow (lastRowSelected))
        load (*entry, targetSlot());
}

//==============================================================================
void LibraryView::resized()
{
    // The top bar is laid out from the right: close area, then the kit, import and clean buttons.
    // The title takes up to 230 px on the left, and search fills the rest.
    auto r = getLocalBounds().reduced (12, 8);

    auto top = r.removeFromTop (28);
    top.removeFromRight (36); // the close area
    kitButton.setBounds (top.removeFromRight (130));
    top.removeFromRight (6);
    importButton.setBounds (top.removeFromRight (150));
    top.removeFromRight (6);
    cleanButton.setBounds (top.removeFromRight (80));
    top.removeFromRight (12);
    titleArea = top.removeFromLeft (juce::jmin (top.getWidth(), 230));
    search.setBounds (top);

    r.removeFromTop (8);
    auto tabs = r.removeFromTop (26);
    const int gap = 4;
    // Equal widths after the gaps, rounded down: for 8 tabs in 976 px, (976 − 28) / 8 = 118 px
    // each, with 4 px left over at the right.
    const int tabWidth = (tabs.getWidth() - gap * (LibraryRows::kNumTabs - 1)) / LibraryRows::kNumTabs;
    for (int t = 0; t < LibraryRows::kNumTabs; ++t)
    {
        tabBounds[(size_t) t] = tabs.removeFromLeft (tabWidth);
        tabs.removeFromLeft (gap);
    }

    r.removeFromTop (6);
    // The status line holds the progress bar, notice or hint; poll repaints only this area.
    statusArea = r.removeFromTop (18);
    r.removeFromTop (6);

    auto bottom = r.removeFromBottom (28);
    r.removeFromBottom (6);
    list.setBounds (r);

    muteButton.setBounds (bottom.removeFromRight (90));
    bottom.removeFromRight (12);
    // Placed from the last slot leftward, so slot 1 ends up leftmost.
    for (int s = GruskProcessor::kNumSlots - 1; s >= 0; --s)
    {
        slotButtons[(size_t) s].setBounds (bottom.removeFromRight (32));
        bottom.removeFromRight (4);
    }
    bottom.removeFromRight (4);
    slotLabelArea = bottom.removeFromRight (110);
}

void LibraryView::paintTabs (juce::Graphics& g) const
{
    for (int t = 0; t < LibraryRows::kNumTabs; ++t)
    {
        const auto area = tabBounds[(size_t) t].toFloat();
        const bool on = t == tab;
        // All and favourites use the main accent; category tabs use their category colour.
        const auto accent = t < 2 ? GkColours::sodium : catColour (t - 2);
        g.setColour (on ? GkColours::raised.brighter (0.15f) : GkColours::raised);
        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (on ? accent : GkColours::line2);
        g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, on ? 1.5f : 1.0f);
        g.setColour (on ? GkColours::text : GkColours::muted);
        g.setFont (GkFonts::bold (11.0f));
        // Each tab shows its entry count, whatever the search.
        g.drawText (tabName (t) + "  " + juce::String (model.count (t)), area, juce::Justification::centred, true);
    }
}

void LibraryView::paintStatus (juce::Graphics& g) const
{
    const auto area = statusArea.toFloat();
    if (library.busy.load())
    {
        const int done = library.done.load();
        // The total is at least 1, so the fraction never divides by zero. done 30 of total 120
        // fills a quarter of the bar.
        const int total = juce::jmax (1, library.total.load());
        g.setColour (GkColours::raised);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (GkColours::sodium.withAlpha (0.55f));
        g.fillRoundedRectangle (area.withWidth (area.getWidth() * juce::jlimit (0.0f, 1.0f, (float) done / total)),
                                3.0f);
        g.setColour (GkColours::text);
        g.setFont (GkFonts::bold (11.0f));
        // The text shows the library's raw total, not the clamped one.
        g.drawText (tr ("Läser ") + library.copyImportName() + "  " + juce::String (done) + tr (" av ") +
                        juce::String (library.total.load()),
                    statusArea.reduced (8, 0), juce::Justification::centredLeft, true);
        return;
    }
    g.setFont (GkFonts::regular (11.0f));
    // A notice, while it lasts, replaces the usage hint.
    if (notice.isNotEmpty())
    {
        g.setColour (GkColours::sodium);
        g.drawText (notice, statusArea, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (GkColours::muted);
        g.drawText (sprak::trU (kHint), statusArea, juce::Justification::centredLeft, true);
    }
}

void LibraryView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (GkColours::panel);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (GkColours::sodium.withAlpha (0.35f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    auto title = titleArea;
    g.setColour (GkColours::sodium);
    g.setFont (GkFonts::bold (16.0f));
    const auto titleText = tr ("BIBLIOTEK");
    // The title is measured so the sound count sits 10 px after it.
    const int titleWidth = g.getCurrentFont().getStringWidth (titleText) + 10;
    g.drawText (titleText, title.removeFromLeft (titleWidth), juce::Justification::centredLeft, false);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (11.0f));
    g.drawText (juce::String (model.count (LibraryRows::kAllTab)) + tr (" ljud"), title,
                juce::Justification::centredLeft, true);

    g.setColour (GkColours::text);
    g.setFont (GkFonts::bold (16.0f));
    // The × is only painted; mouseDown hit-tests the same area.
    g.drawText (juce::String::fromUTF8 ("×"), getCloseArea(), juce::Justification::centred, false);

    paintTabs (g);
    paintStatus (g);

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::bold (10.0f));
    g.drawText (tr ("LADDA I PLATS"), slotLabelArea, juce::Justification::centredRight, false);
}

void LibraryView::paintOverChildren (juce::Graphics& g)
{
    // The empty library explains itself over the empty list.
    if (model.count (LibraryRows::kAllTab) > 0 || library.busy.load())
        return;
    // A block up to 760 px wide and 110 px tall, centred on the list.
    auto area = list.getBounds().withSizeKeepingCentre (juce::jmin (list.getWidth(), 760), 110);
    g.setColour (GkColours::text);
    g.setFont (GkFonts::bold (15.0f));
    g.drawText (tr ("Biblioteket är tomt"), area.removeFromTop (26), juce::Justification::centred, true);
    area.removeFromTop (8);
    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (12.0f));
    for (const char* line : kEmptyLines)
        g.drawText (sprak::trU (line), area.removeFromTop (20), juce::Justification::centred, true);
}

void LibraryView::mouseDown (const juce::MouseEvent& e)
{
    // Closing stops any preview, then lets the owner close the view if onClose is set, or else
    // just hides it.
    if (getCloseArea().contains (e.getPosition()))
    {
        proc.stopPreview();
        if (onClose)
            onClose();
        else
            setVisible (false);
        return;
    }
    // Tabs are painted, not components, so they are hit-tested against the bounds worked out in
    // resized.
    for (int t = 0; t < LibraryRows::kNumTabs; ++t)
        if (tabBounds[(size_t) t].contains (e.getPosition()))
        {
            setTab (t);
            return;
        }
}

void LibraryView::visibilityChanged()
{
    if (!isVisible())
    {
        // Hidden, the view stops its timer.
        stopTimer();
        return;
    }
    // Files may have come and gone while the view was hidden.
    std::fill (presence.begin(), presence.end(), (signed char) 0);
    refilter();
    startTimer (kTimerMs);
    // Focus is taken only when the view is really on screen, where it can hold it.
    if (isShowing())
        search.grabKeyboardFocus();
}
