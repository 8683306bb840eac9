#pragma once

#include "engine/patterns/Pattern.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>
#include <vector>

class GruskProcessor;

// Every field of one selected step, and the sound-shaping fields of its lane, with ordinary controls.
// Every change is written straight into the live pattern (no undo entry). refresh() pushes the pattern
// into the controls behind a guard, so a refresh never writes back. The inspector sits on a panel and
// paints the panel colour itself.
class Inspector : public juce::Component
{
public:
    explicit Inspector (GruskProcessor& processor);
    ~Inspector() override;

    // The selection, set by the content; refresh() afterwards shows it.
    void setSelection (int lane, int step);
    int getLane() const noexcept { return lane; }
    int getStep() const noexcept { return step; }

    // Copies the live pattern and shows the selected step and its lane.
    void refresh();

    // Changes the selected step and lane of the live pattern under the pattern discipline (no undo).
    void edit (const std::function<void (gk::Step&, gk::Lane&)>& change);

    // The FILTER slider's text: "av" at the middle, else "LP n" below it and "HP n" above it.
    static juce::String filterText (double value);
    static double filterValue (const juce::String& text);

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::TextButton onButton, reverseButton;
    juce::ComboBox conditionBox, ratchetBox, smearBox, fxBox1, fxBox2;
    juce::Slider velocitySlider, pitchSlider, offsetSlider, fxAmount1, fxAmount2, sweepSlider, filterSlider,
        driveSlider, echoSlider;

private:
    void setUpLinear (juce::Slider& s, double min, double max, double interval, int textBoxWidth, juce::Colour track);
    void setUpFxLock (juce::ComboBox& box, int slot);
    void whenChanged (juce::Slider& s, std::function<void (gk::Step&, gk::Lane&, double)> write);

    int lane = 0;
    int step = 0;
    GruskProcessor& proc;
    std::vector<std::pair<const char*, juce::Component*>> rowLabels; // Swedish (UTF-8) label, its control
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Inspector)
};
