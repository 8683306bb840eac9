#pragma once

#include "plugin/GruskProcessor.h"

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>
#include <vector>

// LJUDKARTA: every slice of every loaded loop as a dot over the BEATET section, placed by how it sounds (dark to
// bright across, short hit to ringing down). Hovering names a slice, a click auditions it and hands it to the
// content (which puts it on the selected step), an alt-click only auditions it. The dots are computed by rebuild()
// only, so a hidden map keeps what it showed last.
class SoundMap : public juce::Component
{
public:
    struct Dot
    {
        float x = 0.0f; // 0..1, dark to bright
        float y = 0.0f; // 0..1, short hit to ringing
        int loop = 0;   // slot 0..3
        int slice = 0;  // index into that loop's slices
        int group = 0;  // sound group 0..5
        float size = 0.0f;
    };

    explicit SoundMap (GruskProcessor& processor);

    std::function<void (int loop, int slice)> onPick;
    std::function<void()> onClose;

    // The highlighted slice, (-1, -1) for none; the content sets it from the selected step.
    void setPicked (int loop, int slice);
    std::pair<int, int> getPicked() const noexcept { return picked; }
    // Names the target of a pick in the hint ("KICK steg 3"), ready to show.
    void setTitle (const juce::String& newTitle);
    const juce::String& getTitle() const noexcept { return title; }

    // Recomputes the dots from the four slots and repaints.
    void rebuild();

    // Where a slice sits on the map, before clamping to the plot: its features and a jitter hashed from its slot
    // and index, so slices that sound alike still show as separate dots.
    static Dot dotFor (int slot, int index, const gk::Slice& slice);

    const std::vector<Dot>& getDots() const noexcept { return dots; }
    int getHover() const noexcept { return hover; }
    juce::Rectangle<float> getPlot() const noexcept;
    juce::Point<float> positionOf (const Dot& dot) const noexcept;
    // The dot under a point: the nearest closer than 12 px (the earlier on a tie), -1 for none.
    int dotAt (juce::Point<float> p) const noexcept;
    juce::Rectangle<int> getCloseBox() const noexcept { return { getWidth() - 34, 8, 24, 22 }; }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::String hoverLabel (const Dot& dot) const;

    std::pair<int, int> picked{ -1, -1 };
    juce::String title;
    GruskProcessor* proc;
    std::vector<Dot> dots;
    int hover = -1;
    std::array<juce::String, GruskProcessor::kNumSlots> loopNames; // of the loops the dots were made from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundMap)
};
