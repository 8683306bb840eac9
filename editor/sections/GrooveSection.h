#pragma once

#include "editor/sections/RingView.h"
#include "editor/sections/Section.h"

#include "editor/widgets/DiceButton.h"
#include "editor/widgets/Knob.h"
#include "engine/patterns/Pattern.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// GROOVE: recipes, groove DNA, the GROOVE dice, the ten groove knobs with their hints, SEED,
// RUNDGÅNG, the text of when the lanes meet again, and the ring.
class GrooveSection : public Section
{
public:
    explicit GrooveSection (EditorContext& context);

    // The pattern changed (or "ettan" did): the meet text is worked out again and the ring shows it.
    void patternChanged (const gk::Pattern& pattern);
    // The timer's share: recipe, SEED, RUNDGÅNG, the RULLEN flash, a changed "ettan", the ring's playheads.
    void tick();

    // The meet text for lanes that meet after `bars` bars (0: never), with the raw "drift" value and
    // the "ettan" choice, in the current language.
    static juce::String meetText (int bars, float drift, int ettanChoice);
    const juce::String& currentMeetText() const noexcept { return meet; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> kPanel{ 12, 594, 1256, 132 };
    static inline const juce::Rectangle<int> kMeet{ 932, 692, 180, 26 };
    static constexpr int kKnobs = 10;

private:
    juce::Rectangle<int> knobRect (int i) const;
    juce::Rectangle<int> flashArea() const;

    juce::ComboBox recipes, dna;
    std::unique_ptr<juce::ComboBoxParameterAttachment> dnaAttachment;
    DiceButton grooveDice{ "GROOVE" }, seed{ "SEED 1" };
    juce::TextButton rundgang;
    std::array<Knob, kKnobs> knobs;
    std::unique_ptr<RingView> ring;
    juce::Random seedRandom;

    juce::String meet;
    int shownEttan = -1;
    int shownRollChanges = 0;
    float rollFlash = 0.0f;
};
