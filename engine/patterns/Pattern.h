#pragma once

#include "engine/loops/Ref.h"
#include "engine/loops/SoundGroup.h"

#include <juce_core/juce_core.h>

#include <type_traits>

namespace gk
{
// Lane i plays sound group i (kGroupKick ... kGroupTextur).
constexpr int kNumLanes = 6;
static_assert (kNumLanes == kNumGroups);
constexpr int kMaxSteps = 32;
constexpr int kNumRates = 8;
constexpr int kNumConditions = 13;
constexpr int kNumLogic = 6;
constexpr int kNumPick = 3;
constexpr int kNumCall = 3;
constexpr int kNumFx = 12;

constexpr bool isKickLane (int lane) noexcept
{
    return lane == kGroupKick;
}

// The coded fields of the model. Each value is its index in the field's name table and the number
// the text form writes, so the values must never be renumbered.

// A lane's step rate (rateName, stepsPerBeat).
enum class Rate : int
{
    sixteenth,
    eighth,
    sixteenthTriplet,
    eighthTriplet,
    thirtySecond,
    quintuplet,
    septuplet,
    takt // bar-synchronised: the lane's steps fill one bar
};

// When a step may play (condName); "pass" is the lane's pass count since its cycle began.
enum class Condition : int
{
    always,
    firstOfTwo,   // even passes
    secondOfTwo,  // odd passes
    firstOfFour,  // pass mod 4 = 0
    secondOfFour, // pass mod 4 = 1
    thirdOfFour,  // pass mod 4 = 2
    fourthOfFour, // pass mod 4 = 3
    chance75,
    chance50,
    chance25,
    fill,    // in the fill bar or while FILL is held
    notFill, // neither
    firstPass
};

// How a lane combines with the kick lane (logicName).
enum class Logic : int
{
    own,
    andKick,
    orKick,
    xorKick,
    notKick,
    echoOfKick // one step after every kick
};

// How a lane chooses the slice of a hit (pickName).
enum class Pick : int
{
    stepSlice,   // the step's own slice
    nextInGroup, // the lane's pointer walks the group's slices
    randomInGroup
};

// Which bars of four a lane plays (callName).
enum class Call : int
{
    always,
    question, // bars 1-2 of 4
    answer    // bars 3-4 of 4
};

// The index of a coded value in its name table and in the text form.
template <typename Coded> constexpr int indexOf (Coded value) noexcept
{
    return static_cast<int> (value);
}

// A coded value read from outside (a parser, another thread's copy) brought into its range.
Rate clamped (Rate value) noexcept;
Condition clamped (Condition value) noexcept;
Logic clamped (Logic value) noexcept;
Pick clamped (Pick value) noexcept;
Call clamped (Call value) noexcept;

struct Step
{
    bool on = false;
    Ref ref{};
    float velocity = 1.0f;
    int pitch = 0;
    bool reverse = false;
    Condition condition = Condition::always;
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
    Rate rate = Rate::sixteenth;
    float gain = 1.0f;
    bool mute = false;
    float sweep = 0.0f;
    float filter = 0.5f;
    float drive = 0.0f;
    float echo = 0.0f;
    Step steps[kMaxSteps]{};
    Logic logic = Logic::own;
    Pick pick = Pick::stepSlice;
    Call call = Call::always;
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
