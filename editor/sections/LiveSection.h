#pragma once

#include "editor/sections/Section.h"

#include "editor/widgets/SceneButton.h"
#include "plugin/PerformanceButtons.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// LIVE: the two scenes and the crossfader between them, the eight performance buttons (held, they
// force their effect; released, they hold on to the next sixteenth), and the MIDI activity dot.
class LiveSection : public Section
{
public:
    explicit LiveSection (EditorContext& context);
    ~LiveSection() override;

    // The timer's share: scene buttons, lit performance buttons, the MIDI dot.
    void tick();

    void paint (juce::Graphics& g) override;

    // The area as laid out, and the section's bounds, which reach left to the area's rule.
    static inline const juce::Rectangle<int> kArea{ 922, 962, 330, 206 };
    static inline const juce::Rectangle<int> kBounds{ 913, 962, 339, 206 };

private:
    std::array<SceneButton, 2> scenes;
    juce::Slider crossfader;
    std::unique_ptr<juce::SliderParameterAttachment> crossfaderAttachment;
    std::array<juce::TextButton, PerformanceButtons::kButtons> buttons;

    int midiSeen = 0;
    int midiFlash = 0;
};
