#pragma once

#include "engine/effects/FxTable.h"
#include "plugin/HostTransport.h"

#include <array>
#include <atomic>

// The eight performance buttons (MIDI notes 49..56): each forces one WONKY effect while held.
struct PerfDef
{
    const char* name;
    int effect;
    float value;
    const char* hint;
};

inline constexpr PerfDef kPerfDefs[8]{
    { "STAMMA", gk::fxStamma, 1.0f, "stammar på 1/32" },
    { "BAKLÄNGES", gk::fxBaklanges, 1.0f, "allt spelas baklänges" },
    { "BROMS", gk::fxTejp, 1.0f, "bandet bromsar in" },
    { "FRYS", gk::fxFrys, 1.0f, "fryser ljudet" },
    { "GLITCH", gk::fxGlitch, 1.0f, "hackar sönder" },
    { "HACKA", gk::fxHacka, 1.0f, "gate i 1/16" },
    { "MÖRKER", gk::fxFilter, 0.08f, "filtret stängs" },
    { "DUBB", gk::fxDubb, 1.0f, "eko på allt" },
};

// The performance buttons and FILL, held from the window or by MIDI. A button released while the
// music plays holds on until the next 1/16 line (its latch), so a tap always lasts a sixteenth.
class PerformanceButtons
{
public:
    static constexpr int kButtons = 8;
    static constexpr int kFirstNote = 49; // MIDI note of button 0
    static constexpr int kFillNote = 48;

    enum class Source
    {
        window,
        midi
    };

    // Any thread.
    void hold (int button, bool down, Source source) noexcept;
    void holdFill (bool down, Source source) noexcept;
    void releaseAll (Source source) noexcept; // MIDI all-notes-off, or the window going away

    // Buttons that sound now: held from either source or still latched.
    int litMask() const noexcept;
    int heldMask (Source source) const noexcept;
    bool fillHeld() const noexcept;
    bool fillHeld (Source source) const noexcept;

    // Audio thread: forgets latches on prepare, and writes the held buttons into the effects' force
    // channels (FILTER is set, the others raised to the button's amount) for the samples they last.
    void reset() noexcept;
    void applyToForces (float* const* forces, int numSamples, const BlockTime& time) noexcept;

private:
    std::atomic<int> heldWindow{ 0 }, heldMidi{ 0 }, latched{ 0 };
    std::atomic<bool> fillWindow{ false }, fillMidi{ false };
    std::array<double, kButtons> releaseAt{}; // audio thread: the 1/16 line a latch ends on, or -1
};
