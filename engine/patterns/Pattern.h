#pragma once

#include "engine/loops/Ref.h"

#include <juce_core/juce_core.h>

#include <type_traits>

namespace gk
{
constexpr int kNumLanes = 6;
constexpr int kMaxSteps = 32;
constexpr int kNumRates = 8;
constexpr int kNumConditions = 13;
constexpr int kNumLogic = 6;
constexpr int kNumPick = 3;
constexpr int kNumCall = 3;
constexpr int kNumFx = 12;
constexpr int kRateTakt = 7; // bar-synchronised rate

struct Step
{
    bool on = false;
    Ref ref{};
    float velocity = 1.0f;
    int pitch = 0;
    bool reverse = false;
    int condition = 0;
    int ratchet = 1;
    float offset = 0.0f;
    int fx[2]{ -1, -1 };
    float fxAmount[2]{ 0.0f, 0.0f };
    int smear = 1;

    bool operator== (const Step& o) const noexcept;
    bool operator!= (const Step& o) const noexcept { return !(*this == o); }
};

struct Lane
{
    int length = 16;
    int rate = 0;
    float gain = 1.0f;
    bool mute = false;
    float sweep = 0.0f;
    float filter = 0.5f;
    float drive = 0.0f;
    float echo = 0.0f;
    Step steps[kMaxSteps]{};
    int logic = 0;
    int pick = 0;
    int call = 0;
    bool echoFill = false;
    int accentPitch = 0;
    bool reverseOffAccent = false;
    bool lock = false;

    // "Nollställ GROOVE-reglerna": the live rules and the lane's colour back to defaults.
    void resetGrooveRules() noexcept;

    bool operator== (const Lane& o) const noexcept;
    bool operator!= (const Lane& o) const noexcept { return !(*this == o); }
};

struct Pattern
{
    Lane lanes[kNumLanes]{};

    juce::String toString() const;

    // Inverse of toString. Any text gives a valid pattern: missing or unreadable fields keep
    // their defaults and every field is clamped to its range.
    static Pattern fromString (const juce::String& text);

    bool operator== (const Pattern& o) const noexcept;
    bool operator!= (const Pattern& o) const noexcept { return !(*this == o); }
};

// The audio thread copies patterns with one memcpy; keep them plain.
static_assert (std::is_trivially_copyable_v<Step>);
static_assert (std::is_trivially_copyable_v<Lane>);
static_assert (std::is_trivially_copyable_v<Pattern>);

// Clamp every field of a lane to its range (used by the parser and by editors that take outside values).
void sanitise (Lane& lane) noexcept;
void sanitise (Step& step) noexcept;

// Name tables, looked up by the index the model stores.
extern const char* const rateName[kNumRates];
extern const int stepsPerBeat[kNumRates];
extern const char* const condName[kNumConditions];
extern const char* const logicName[kNumLogic];
extern const char* const logicHelp[kNumLogic];
extern const char* const logicTag[kNumLogic];
extern const char* const pickName[kNumPick];
extern const char* const pickHelp[kNumPick];
extern const char* const callName[kNumCall];
extern const char* const callHelp[kNumCall];
extern const char* const groupName[kNumLanes];
} // namespace gk
