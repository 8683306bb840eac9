#pragma once

#include "editor/sections/Section.h"
#include "editor/sections/WeaveView.h"

#include "editor/widgets/DiceButton.h"
#include "editor/widgets/Knob.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// FRIKTION: DICE // POCKET, LÅS GROOVET, the lateness of each lane, the movement knobs, the GLUE
// master's knobs, and the weave view.
class FriktionSection : public Section
{
public:
    explicit FriktionSection (EditorContext& context);

    // The timer's share: the weave's drags, ducks and flashes.
    void tick() { weave->tick(); }

    void paint (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> kPanel{ 12, 738, 1256, 176 };
    static constexpr int kKnobs = 16;

private:
    static juce::Rectangle<int> knobRect (int i);

    DiceButton pocket{ "DICE // POCKET", true };
    juce::TextButton lockGroove;
    std::unique_ptr<juce::ButtonParameterAttachment> lockAttachment;
    std::array<Knob, kKnobs> knobs;
    std::unique_ptr<WeaveView> weave;
};
