#pragma once

#include "engine/patterns/Pattern.h"

namespace gk
{
// Groove knobs, filled by the audio callback once per block from the parameters.
struct GrooveKnobs
{
    int drift = 0;              // "drift" choice 0..5, see driftBars
    float ratchet = 0.0f;       // chance of rolled hits
    float fyll = 0.0f;          // fill in the last bar of eight
    float mutera = 0.0f;        // mutations
    float accent = 0.0f;        // weak hits quieter and shorter
    float pump = 0.0f;          // the kick ducks the other lanes
    int ettanBars = 0;          // restart every lane every this many bars; 0 = off
    float dejavu = 0.0f;        // chance that variations repeat
    int seed = 1;               // seed of every random decision
    const float* dna = nullptr; // 48 floats (timing row, velocity row, spare row) or null for "AV"
    float dnamangd = 0.0f;      // how much of the DNA applies
};

// Friction knobs, filled the same way.
struct FriktionKnobs
{
    float drag[kNumLanes]{}; // ms of lateness per group; the kick's entry is ignored
    float troghet = 0.0f;    // inertia of dense runs
    float jitter = 0.0f;     // ms of random flutter
    float interlock = 0.0f;  // lanes carve and duck each other
    float dwell = 0.0f;      // chance of dwell and burst
    float turing = 0.0f;     // chance of slice swaps, reversals, start jumps and octave moves
    float svans = 0.0f;      // chance of a long random tail
    bool lasgroove = false;  // every random decision repeats each cycle
};

constexpr int kNumEttan = 5;
constexpr int kNumDrift = 6;

// Bars per restart for the "ettan" choices "av", "varje takt", "var 2:a takt", "var 4:e takt", "var 8:e takt".
extern const int ettanBars[kNumEttan];
// Bars per one-step drift for the "drift" choices "av", "var 16:e takt" ... "varje takt".
extern const int driftBars[kNumDrift];
// Centre of the cut a sounding hit of each group carves into the later lanes (Hz).
extern const float maskFreq[kNumLanes];
} // namespace gk
