#pragma once

#include <atomic>
#include <juce_gui_basics/juce_gui_basics.h>

// A vertical level bar over the last 48 dB of a linear peak that another thread publishes. The owner repaints it;
// painting only reads the value, so a stale read shows the previous level for one frame.
class Meter : public juce::Component
{
public:
    static constexpr float kFloorDb = -48.0f;
    static constexpr float kHotDb = -1.0f; // above this the bar turns to the accent colour

    // peak may be null: the meter then shows silence.
    explicit Meter (const std::atomic<float>* peak);

    // The filled fraction of the height for a linear peak: 0 for silence and at or below the floor.
    static float fillFraction (float linearPeak);

    void paint (juce::Graphics& g) override;

private:
    const std::atomic<float>* peak;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};
