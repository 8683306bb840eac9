#pragma once

#include "engine/patterns/Pattern.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

class GruskProcessor;

// The six lanes as concentric rings of dots, one dot per step, KICK innermost, with each lane's
// playhead: lanes of different lengths drift against each other as rings with different numbers of
// dots. Display only. The content hands it a copy of the live pattern when the pattern changes and
// ticks it every frame; it sits on a panel and paints the panel colour behind its disc.
class RingView : public juce::Component
{
public:
    explicit RingView (const GruskProcessor& processor);

    void setPattern (const gk::Pattern& newPattern);
    const gk::Pattern& getPattern() const noexcept { return pattern; }

    // Per frame: takes the playheads, and repaints when one moved or the transport started or stopped.
    void tick();

    // The playhead of a lane as the last tick saw it: -1 while nothing plays.
    int playheadOf (int lane) const noexcept { return shownSteps[(size_t) lane]; }

    // Where the dot of a step sits: clockwise from the top on the lane's ring.
    juce::Point<float> dotCentre (int lane, int step) const noexcept;
    float ringRadius (int lane) const noexcept;

    void paint (juce::Graphics& g) override;

private:
    std::array<int, gk::kNumLanes> currentPlayheads() const noexcept;

    const GruskProcessor& proc;
    gk::Pattern pattern;
    std::array<int, gk::kNumLanes> shownSteps{ -1, -1, -1, -1, -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingView)
};
