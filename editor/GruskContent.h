#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class GruskProcessor;

// The main content panel, laid out at the fixed design size 1280 x 1312; the editor scales it.
class GruskContent : public juce::Component
{
public:
    static constexpr int kDesignWidth = 1280;
    static constexpr int kDesignHeight = 1312;

    explicit GruskContent (GruskProcessor& processor);
    ~GruskContent() override;

    void paint (juce::Graphics& g) override;

private:
    GruskProcessor& proc;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GruskContent)
};
