#pragma once

#include "editor/sections/Section.h"
#include "editor/sections/StepInspector.h"

#include <memory>

// INSPEKTÖR: the inspector of the selected step and its lane, and LJUDKARTA, which opens the sound map.
class InspektorSection : public Section
{
public:
    explicit InspektorSection (EditorContext& context);

    void paint (juce::Graphics& g) override;

    Inspector& getInspector() noexcept { return *inspector; }

    static inline const juce::Rectangle<int> kPanel{ 888, 282, 380, 300 };

private:
    juce::TextButton soundMap{ "LJUDKARTA" };
    std::unique_ptr<Inspector> inspector;
};
