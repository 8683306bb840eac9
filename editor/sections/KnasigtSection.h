#pragma once

#include "editor/sections/Section.h"
#include "editor/widgets/DiceButton.h"
#include "editor/widgets/Knob.h"
#include "engine/effects/FxTable.h"

#include <array>

// KNASIGT: the KNASIGT and BUSS dice, the twelve WONKY knobs with their hints, and KAOS. An arc
// around a knob shows how much of its effect actually plays (knob, KAOS, scenes, buttons and MIDI).
class KnasigtSection : public Section
{
public:
    explicit KnasigtSection (EditorContext& context);

    // The timer's share: the effect arcs, repainted when a level moved.
    void tick();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> kPanel{ 12, 926, 1256, 250 };

private:
    static juce::Rectangle<int> knobRect (int i);

    DiceButton knasigt{ "KNASIGT" }, buss{ "BUSS" };
    std::array<Knob, gk::kNumEffects> knobs;
    Knob kaos;
    std::array<float, gk::kNumEffects> levelsShown{};
    // Where a knob's level arc is drawn; the stroke runs this far outside it.
    juce::Rectangle<float> arcBox (int i) const;
    static constexpr int kArcStrokePx = 2;
};
