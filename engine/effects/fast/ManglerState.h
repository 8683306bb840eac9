#pragma once

#include "engine/effects/EffectChoices.h"
#include "engine/effects/FxDsp.h"
#include "engine/effects/FxTable.h"

#include <array>
#include <cstdint>

// The state and the working rows of the fast WONKY stage (gk::Mangler). Internal to gk_effects.
namespace gk::fast
{
// The rings of the effects that play back recent history.
enum Ring
{
    ringHacka = 0,
    ringGlitch,
    ringTonhojd,
    ringFrys,
    ringStamma,
    ringBaklanges,
    ringTejp,
    ringScratch,
    ringDubb,
    numRings
};

constexpr int64_t kNoIndex = INT64_MIN;

using Choices = EffectChoices;

// Everything that carries from sample to sample. process() works on a local copy, so the compiler
// can keep it in registers instead of reloading it after every store to the audio.
struct ManglerState
{
    std::array<float, kNumEffects> chaosOffset{}, chaosTarget{}, smoothed{};

    // Position: the sentinel makes the very first sample start a new beat and a new 1/16.
    int64_t lastBeat = kNoIndex, lastSixteenth = kNoIndex;
    int64_t sinceBeat = 0, sinceSixteenth = 0, sinceBeatOfGrid = 0;

    // Samples processed since prepare(): FILTER's coefficient grid counts from the stream, so the
    // host's block size cannot move it.
    int64_t samplesDone = 0;

    Choices choices;

    float gateGain = 1.0f; // an idle GATE lets everything through from the first sample

    fxdsp::SvfCoeffs filterCoeffs;
    float filterCoeffsAmount = -1.0f; // the FILTER amount the coefficients were worked out for
    fxdsp::SvfState4 filterMemory;    // left and right in lanes 0 and 1

    int krossCounter = 0;
    fxdsp::Vec4 krossHeld{};
    float krossStepsAmount = -1.0f, krossSteps = 1.0f; // the grid for the amount it was worked out for

    float pitchMix = 0.0f, pitchRatioPlaying = 1.0f, pitchPhase = 0.0f;

    double tejpHead = 0.0;
    float tejpLastInCell = 0.0f;
    double scratchHead = 0.0;

    fxdsp::SvfCoeffs dubbHighPass, dubbLowPass;
    fxdsp::SvfState4 dubbHighMemory, dubbLowMemory;
    int64_t dubbQuiet = 0;   // samples since DUBB last sent anything but zeros
    bool dubbAsleep = false; // nothing left to echo: DUBB only keeps its ring turning
};

// A block is worked through in chunks: first the grid, the random draws and the amounts of every
// sample, then each effect over the whole chunk in its own loop. An effect whose amount cannot
// reach it in the chunk only records its ring (and keeps its counters), in bulk.
constexpr int kChunk = 256;

// A stretch of a chunk without a new beat or a new 1/16 after its first sample.
struct Segment
{
    int from, to;                                       // chunk samples [from, to)
    bool newBeat;                                       // `from` starts a beat
    double beatPosition;                                // the beat's position
    int64_t sinceSixteenth, sinceBeat, sinceBeatOfGrid; // the counters at `from`
    Choices choices;
};

// The rows a chunk is worked out in.
struct ChunkRows
{
    float x[2][kChunk];                                     // the signal between the effects
    alignas (16) float amount[kChunk][kNumEffects];         // smoothed amounts, while they move
    float intoBeat[kChunk];                                 // samples into the beat
    int ringAt[kChunk];                                     // where each sample goes in the rings
    double ringNewest[kChunk];                              // its index once written, as the reads want it
    float tap[2][kChunk], band[2][kChunk], send[2][kChunk]; // DUBB
    float back[2][kChunk];                                  // HACKA's reads
    float count[kChunk];                                    // a counter of the grid, as the effect reading it wants it
    double delay[kChunk];                                   // read positions worked out ahead
    float mix[kChunk];                                      // TONHÖJD's mix
    float phase[2][kChunk];                                 // TONHÖJD's two phases
    fxdsp::SvfCoeffs filterSets[kChunk / 16 + 1];           // FILTER's coefficients, one set per 16 samples
    Segment segments[kChunk];
};
} // namespace gk::fast
