#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A named, visibly empty frame that holds a component's place in the layout until it is built.
class PlaceholderFrame : public juce::Component
{
public:
    // A filled frame hides what lies under it (for overlays).
    explicit PlaceholderFrame (const juce::String& name, bool filled = false);
    void paint (juce::Graphics& g) override;

private:
    bool filled;
};
