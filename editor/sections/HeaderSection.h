#pragma once

#include "editor/sections/Section.h"
#include "editor/widgets/DiceButton.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Meter.h"

#include <array>

// The header: the title (a click shows the about card), BYGG BEAT, KORS, Ångra, FILL, the seven main
// knobs, the output meter and SPELA.
class HeaderSection : public Section
{
public:
    explicit HeaderSection (EditorContext& context);

    // The timer's share: Ångra's state, SPELA's text, the meter, and KÄNSLIGHET's re-slice once the
    // knob has rested.
    void tick();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

    static inline const juce::Rectangle<int> kPanel{ 12, 12, 1256, 66 };
    static inline const juce::Rectangle<int> kTitle{ 28, 20, 150, 50 };

private:
    void sensitivityMoved();

    DiceButton build{ "BYGG BEAT", true }, kors{ "KORS" };
    juce::TextButton undoButton, fill{ "FILL" }, play{ "SPELA" };
    enum KnobIndex
    {
        galenskap,
        tathet,
        svang,
        kanslighet,
        lim,
        band,
        ut,
        numKnobs
    };
    std::array<Knob, numKnobs> knobs;
    Meter meter;

    // KÄNSLIGHET re-slices when a drag ends, or once the value has rested for a few ticks after a
    // change made some other way, so one movement never floods the loading worker.
    int sensitivityRestTicks = -1;
};
