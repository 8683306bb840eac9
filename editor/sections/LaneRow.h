#pragma once

#include "editor/widgets/DiceButton.h"
#include "editor/widgets/FittedTextButton.h"
#include "editor/widgets/PopupPresenter.h"
#include "engine/patterns/Pattern.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

class GruskProcessor;

// One lane of the live pattern, shown and edited step by step: the lane's name, its step grid, its
// length and rate, gain, mute, lock and the lane dice, and the menus of the lane and of one step.
// The row draws from its own snapshot of the live pattern, taken by refresh(); every edit goes through
// the processor's pattern operations. The row sits on a panel and paints the panel colour itself, so
// its repaints stop at the row.
class LaneRow : public juce::Component
{
public:
    LaneRow (GruskProcessor& processor, int lane);
    ~LaneRow() override;

    // Called with (lane, step) whenever the user clicks a step of this row; the content selects it.
    std::function<void (int lane, int step)> onSelect;

    // How the row's menus and notices are shown (the desktop by default).
    PopupPresenter popups;

    // The step shown as selected, -1 for none; set by the content.
    void setSelectedStep (int step);
    int getSelectedStep() const noexcept { return selectedStep; }

    // Takes a new snapshot of the live pattern and shows it.
    void refresh();

    // Per frame: the lane's flash and playhead from the processor's published state. Repaints only the
    // flash dot and the playhead columns, and only when they changed.
    void tick();

    // The menus, built from the snapshot, and what choosing an item ID does. A dismissed menu (ID 0)
    // and an ID the menu does not offer change nothing.
    juce::PopupMenu lengthMenu() const;
    juce::PopupMenu rateMenu() const;
    juce::PopupMenu laneMenu() const;
    juce::PopupMenu stepMenu (int step) const;
    void chooseLength (int itemId);
    void chooseRate (int itemId);
    void chooseLane (int itemId);
    void chooseStep (int step, int itemId);

    // A left click on a grid column with the given modifier keys (shift: accent, alt: off at once).
    void clickStep (int column, juce::ModifierKeys mods);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    int getLane() const noexcept { return lane; }
    int getDisplaySteps() const noexcept { return displaySteps; }
    float getFlash() const noexcept { return flash; }
    int getPlayhead() const noexcept { return shownPlayhead; }
    const gk::Pattern& getSnapshot() const noexcept { return snapshot; }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }
    juce::Rectangle<int> getGridArea() const noexcept { return gridArea; }
    juce::Rectangle<float> getCellBounds (int column) const noexcept;
    juce::Slider& getGainKnob() noexcept { return gainKnob; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getLengthButton() noexcept { return lengthButton; }
    juce::TextButton& getRateButton() noexcept { return rateButton; }
    juce::TextButton& getLockButton() noexcept { return lockButton; }
    DiceButton& getDiceButton() noexcept { return diceButton; }

    // The named Euclidean rhythms: the name of (hits, steps), or null when it has none.
    static const char* euclidName (int hits, int steps) noexcept;

    // The Euclidean rhythm of 16 steps closest to a 16-bit mask of sixteenths: the fewest differing
    // positions, the smallest hit count and then the smallest rotation on a tie.
    struct EuclidFit
    {
        int hits = 0;
        int rotation = 0;
    };
    static EuclidFit fitEuclid (int mask16) noexcept;

private:
    // Horizontal scrolling leaves the gain alone, as it leaves the rest of the row.
    struct GainKnob : juce::Slider
    {
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    };

    void editLane (std::function<void (gk::Lane&)> change); // no undo entry
    void select (int column);
    void euclidFromLoop();
    void repaintColumn (int column);
    juce::Rectangle<float> columnBounds (int column) const noexcept;
    juce::Rectangle<float> flashDotBounds() const noexcept;
    void paintNameArea (juce::Graphics& g, const gk::Lane& ln);
    void paintCell (juce::Graphics& g, const gk::Lane& ln, int column);

    int selectedStep = -1;
    GruskProcessor& proc;
    const int lane;

    juce::Rectangle<int> nameArea, gridArea;

    GainKnob gainKnob;
    FittedTextButton muteButton{ "M" }, lengthButton, rateButton, lockButton;
    DiceButton diceButton;

    gk::Pattern snapshot;
    int displaySteps = 16;
    int sliceCount = 0; // slices of this lane's group over the four loops

    int lastSeenStep = -1;
    float flash = 0.0f;
    float paintedFlash = 0.0f;
    int shownPlayhead = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneRow)
};
