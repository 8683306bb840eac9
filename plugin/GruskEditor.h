#pragma once

#include "editor/GruskContent.h"
#include "sprak/Knapp.h"

#include <juce_audio_processors/juce_audio_processors.h>

class GruskProcessor;

// The plugin window: the language button and the content panel, both scaled uniformly by width / 1280.
// A language change rebuilds the content, so every text is made anew in the new language.
class GruskEditor : public juce::AudioProcessorEditor
{
public:
    explicit GruskEditor (GruskProcessor& processor);
    ~GruskEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The scale a new window starts at for a primary display of the given height.
    static float initialScaleFor (int displayHeight);
    // ... and for the primary display (its full height; no display: scale 1).
    static float initialScaleFor (const juce::Displays::Display* primary);

    float currentScale() const noexcept { return (float) getWidth() / (float) GruskContent::kDesignWidth; }
    GruskContent& getContent() noexcept { return *content; }

private:
    void buildContent();
    void switchLanguage();

    GruskProcessor& proc;
    sprak::Knapp languageButton;
    std::unique_ptr<GruskContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GruskEditor)
};
