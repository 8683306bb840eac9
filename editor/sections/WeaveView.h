#pragma once

#include "engine/patterns/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

struct PublishedState;

// VÄVEN: per lane, how late its last eight sounding hits were pushed by the friction rules (0 to 80 ms),
// its ducking by the interlock, flashes when a hit was replaced (D), rolled after a burst (B) or moved by
// a collision (S), and the master bus envelope. Display only: it reads the processor's published state, and
// the content ticks it every frame.
class WeaveView : public juce::Component
{
public:
    static constexpr int kHistory = 8;
    static constexpr float kScaleMs = 80.0f;

    explicit WeaveView (const PublishedState& published);

    // Per frame: reads the published counters and meters, moves the flashes on and repaints when
    // something visible changed.
    void tick();

    // The drag of a lane's hit `back` places before its newest (0 = the newest), in milliseconds.
    float dragMs (int lane, int back) const noexcept;
    // The ring position `back` places before the write position minus one, always 0 .. kHistory - 1.
    static int historyIndex (int writePos, int back) noexcept;

    // The x of a drag on the time axis.
    float xForMs (float ms) const noexcept;

    float hitFlashOf (int lane) const noexcept { return hitFlash[lane]; }
    float duckPeakOf (int lane) const noexcept { return duckPeak[lane]; }
    float dwellFlashOf (int lane) const noexcept { return dwellFlash[lane]; }
    float burstFlashOf (int lane) const noexcept { return burstFlash[lane]; }
    float moveFlashOf (int lane) const noexcept { return moveFlash[lane]; }
    float envelopePeak() const noexcept { return envPeak; }

    void paint (juce::Graphics& g) override;

private:
    const PublishedState& published;
    float history[gk::kNumLanes][kHistory]{};
    int historyPos[gk::kNumLanes]{};
    int lastHits[gk::kNumLanes]{}, lastDwell[gk::kNumLanes]{}, lastBurst[gk::kNumLanes]{}, lastMove[gk::kNumLanes]{};
    float hitFlash[gk::kNumLanes]{};
    float duckPeak[gk::kNumLanes]{};
    float dwellFlash[gk::kNumLanes]{}, burstFlash[gk::kNumLanes]{}, moveFlash[gk::kNumLanes]{};
    float envPeak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WeaveView)
};
