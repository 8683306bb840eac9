#pragma once

#include "editor/overlays/LibraryRows.h"
#include "editor/widgets/AsyncChooser.h"
#include "editor/widgets/AsyncMenu.h"
#include "editor/widgets/FileManager.h"
#include "plugin/GruskProcessor.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// BIBLIOTEK: the user's sound library over the window. A search field and eight tabs choose the rows; a click
// auditions an entry, a double-click or Return loads it into the slot chosen below; the right button edits it
// (favourite, category, removal) or shows it in the file manager. Folders are imported with IMPORTERA MAPP or by
// dropping them (a dropped file stands for its folder), with a progress bar. SLUMPA KIT, RENSA and TYST sit here
// too. Its own 125 ms timer runs while it is shown: it follows the library's version and the import's progress.
class LibraryView : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    private juce::ListBoxModel,
                    private juce::Timer
{
public:
    explicit LibraryView (GruskProcessor& processor);
    ~LibraryView() override;

    std::function<void()> onClose;

    static juce::Colour catColour (int cat);
    static constexpr int kRowHeight = 24;
    static constexpr int kTimerMs = 125;
    static constexpr double kNoticeSeconds = 5.0;

    // Copies the entries when the library changed and works out the rows of the tab and the search.
    void refilter();
    // What the timer does every 125 ms.
    void poll();

    void setTab (int tab);
    int getTab() const noexcept { return tab; }
    const std::vector<int>& getRows() const noexcept { return rows; }
    const gk::LibEntry* entryAtRow (int row) const noexcept;
    int targetSlot() const; // the first slot button that is on (slot 0 when none)

    // A single click, a double-click or Return, and the context menu, by entry.
    void audition (const gk::LibEntry& entry);
    void load (const gk::LibEntry& entry, int slot);
    void showMenu (const gk::LibEntry& entry);
    void menuChosen (const gk::LibEntry& entry, int itemId);
    void chooseFolder();
    // A folder, or a file standing for its folder; refusals are said in the notice line.
    void importFrom (const juce::File& folderOrFile);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;

    // For the content and for tests.
    juce::Rectangle<int> getCloseArea() const noexcept { return { getWidth() - 34, 6, 26, 26 }; }
    juce::Rectangle<int> getTabBounds (int t) const noexcept { return tabBounds[(size_t) t]; }
    juce::Rectangle<int> getStatusArea() const noexcept { return statusArea; }
    const juce::String& getNotice() const noexcept { return notice; }
    bool isMissing (int item) const;
    juce::TextEditor& getSearch() noexcept { return search; }
    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getImportButton() noexcept { return importButton; }
    juce::TextButton& getKitButton() noexcept { return kitButton; }
    juce::TextButton& getCleanButton() noexcept { return cleanButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getSlotButton (int slot) noexcept { return slotButtons[(size_t) slot]; }
    AsyncChooser& getChooser() noexcept { return chooser; }
    AsyncMenu& getMenu() noexcept { return menu; }
    FileManager& getFileManager() noexcept { return fileManager; }

private:
    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void returnKeyPressed (int lastRowSelected) override;

    void timerCallback() override { poll(); }

    void showNotice (const juce::String& text);
    void sayRefusal (gk::ImportRefusal refusal);
    void importEnded();
    void paintTabs (juce::Graphics& g) const;
    void paintStatus (juce::Graphics& g) const;

    GruskProcessor& proc;
    gk::Library& library;
    LibraryRows model;     // the copy of the entries
    std::vector<int> rows; // indices into the copy that the tab and the search show, in name order
    int tab = LibraryRows::kAllTab;
    int seenVersion = -1;
    bool wasBusy = false;
    mutable std::vector<signed char> presence; // per item: 0 not looked at, 1 there, -1 gone

    juce::TextEditor search;
    juce::TextButton importButton, kitButton, cleanButton, muteButton;
    std::array<juce::TextButton, GruskProcessor::kNumSlots> slotButtons;
    juce::ListBox list;
    AsyncChooser chooser;
    AsyncMenu menu;
    FileManager fileManager;

    std::array<juce::Rectangle<int>, LibraryRows::kNumTabs> tabBounds;
    juce::Rectangle<int> titleArea, statusArea, slotLabelArea;

    juce::String notice;
    double noticeUntilMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryView)
};
