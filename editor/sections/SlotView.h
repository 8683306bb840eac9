#pragma once

#include "editor/widgets/AsyncChooser.h"
#include "editor/widgets/AsyncMenu.h"
#include "plugin/GruskProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One of the four loop slots of the LOOPAR section: the slot's number, the loop's name, its waveform coloured by
// the slices' sound groups, the number of slices and the place in the slot's folder. Files and folders come in by
// drag and drop, the file chooser, the mouse wheel and "<" / ">"; PÅ takes the slot in and out of BYGG BEAT.
// Everything drawn is read from the processor at paint time; only the interaction state lives here.
class SlotView : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    SlotView (GruskProcessor& processor, int slot);

    // The content calls these from its timer: refresh after a uiVersion change (PÅ follows the slot's use flag),
    // tick on every tick (a notice fades after a few seconds).
    void refresh();
    void tick();

    // LADDA, and a press on an empty slot.
    void choose();
    // "<" and ">": one file back or on in the slot's folder.
    void step (int delta);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // For the content's layout checks and for tests.
    int getSlot() const noexcept { return slot; }
    juce::Rectangle<int> getDisplay() const noexcept { return display; }
    bool isDragOver() const noexcept { return dragOver; }
    float getWheelAccum() const noexcept { return wheelAccum; }
    const juce::String& getNotice() const noexcept { return notice; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    AsyncChooser& getChooser() noexcept { return chooser; }
    AsyncMenu& getMenu() noexcept { return menu; }

    static constexpr float kWheelStep = 0.12f;
    static constexpr int kNoticeTicks = 120; // about four seconds of the content's 33 ms timer

private:
    void loadChosen (const juce::File& file);
    void showNotice (const juce::String& text);
    void paintWaveform (juce::Graphics& g, const GruskProcessor::SlotInfo& info) const;

    GruskProcessor& proc;
    const int slot;
    bool dragOver = false;
    float wheelAccum = 0.0f;
    juce::TextButton onButton, loadButton, prevButton{ "<" }, nextButton{ ">" };
    AsyncChooser chooser;
    AsyncMenu menu;
    juce::Rectangle<int> display;

    // A refusal the user should read (an undecodable file, a folder without loops), shown for a few seconds.
    juce::String notice;
    int noticeTicksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotView)
};
