#pragma once

#include "engine/effects/FxDsp.h"
#include "engine/effects/FxRing.h"
#include "engine/effects/FxTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace gk
{
// The WONKY stage: twelve beat-synchronous effects in series (GATE, FILTER, KROSS, HACKA, GLITCH,
// TONHÖJD, FRYS, STAMMA, BAKLÄNGES, TEJP, SCRATCH, DUBB) that mangle the player's output before
// the master bus. Every grid follows the musical position passed to process(), so the effects
// lock to the host's bars, or to the free-running position while the host is stopped.
//
// Threading: prepare() on the message thread (it allocates the rings); process() on the audio
// thread, never allocating, locking or waiting.
class Mangler
{
public:
    static constexpr std::array<float, 4> grains{ 4.0f, 8.0f, 16.0f, 32.0f };               // GLITCH: a 1/16 divided by
    static constexpr std::array<float, 4> rates{ 1.0f, 2.0f, 0.5f, -1.0f };                 // GLITCH playback rates
    static constexpr std::array<float, 6> ratios{ 0.5f, 2.0f, 0.75f, 1.5f, 0.25f, 0.667f }; // TONHÖJD

    Mangler(); // seeds the generator randomly

    // Stores the rate, sizes the rings (4 s, DUBB 3 s) and resets every effect. Allocates.
    void prepare (double sampleRate);

    // Makes the random choices repeatable (CHAOS nudges and the per-1/16 and per-beat draws).
    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    // Processes n samples in place.
    //  left, right   the two channels; right may be null (mono: the right input is taken from the
    //                left and only the left is written)
    //  ppq           position in quarter notes of the first sample; ppqPerSample its advance per sample
    //  amounts       the twelve effect amounts 0..1 in effect order (null: every effect at rest)
    //  chaos         CHAOS 0..1
    //  levels        receives the twelve smoothed amounts of the last sample
    //  forces        twelve channels of n values (null, or a null channel: no force); a value below
    //                0 means no force, FILTER follows a force itself, the others take the larger of
    //                force and amount
    // Non-finite input samples are treated as silence and samples beyond +-1e6 are clamped. Before
    // prepare() the audio is left untouched. A position or tempo no host could send (NaN, a step of
    // 0 or less) is replaced by bar 1 at 128 BPM; the step is kept within 1e-7 .. 1/16 quarter note.
    void process (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts, float chaos,
                  std::array<float, kNumEffects>& levels, const float* const* forces) noexcept;

    // Same as process() but with the C library's maths throughout; slower. It is the reference the
    // fast path is checked against.
    void processWithLibraryMath (float* left, float* right, int n, double ppq, double ppqPerSample,
                                 const float* amounts, float chaos, std::array<float, kNumEffects>& levels,
                                 const float* const* forces) noexcept;

    // Choices of the current 1/16 and beat, for displays and tests.
    float pitchRatio() const noexcept { return st.tonRatio; }
    float repeatDelay() const noexcept { return st.hackaDelay; }
    bool grainActive() const noexcept { return st.glitchActive; }
    float grainLength() const noexcept { return st.glitchGrain; }
    float grainRate() const noexcept { return st.glitchRate; }
    bool freezeActive() const noexcept { return st.frysActive; }
    float freezeLength() const noexcept { return st.frysLength; }

    double getSampleRate() const noexcept { return sampleRate; }

private:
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

    template <class Maths>
    void run (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts, float chaos,
              std::array<float, kNumEffects>& levels, const float* const* forces) noexcept;

    void reset() noexcept;

    static constexpr int64_t kNoIndex = INT64_MIN;

    // Everything that changes from sample to sample. process() works on a local copy, so the
    // compiler can keep it in registers instead of reloading it after every store to the audio.
    struct State
    {
        std::array<float, kNumEffects> chaosOffset{}, chaosTarget{}, smoothed{};

        // Position: the sentinel makes the very first sample start a new beat and a new 1/16.
        int64_t lastBeat = kNoIndex, last16 = kNoIndex;
        int64_t sinceBeat = 0, since16 = 0, sinceBeatGrid = 0;

        // Samples processed since prepare(): FILTER's coefficient grid counts from the stream, so
        // the host's block size cannot move it.
        int64_t samplesDone = 0;

        // Per-1/16 and per-beat choices.
        float hackaDelay = 0.0f;
        bool glitchActive = false;
        float glitchGrain = 0.0f, glitchRate = 1.0f;
        float tonRatio = 1.0f;
        bool frysActive = false;
        float frysLength = 0.0f;

        float gateGain = 1.0f; // an idle GATE lets everything through from the first sample

        fxdsp::SvfCoeffs filterCoeffs;
        float filterFor = -1.0f; // the FILTER amount the coefficients were worked out for
        fxdsp::SvfState4 filter; // left and right in lanes 0 and 1

        int krossCounter = 0;
        fxdsp::Vec4 krossHeld{};
        float krossFor = -1.0f, krossSteps = 1.0f; // the grid for the amount it was worked out for

        float tonMix = 0.0f, tonCurrentRatio = 1.0f, tonPhase = 0.0f;

        double tejpHead = 0.0;
        float tejpLastPos = 0.0f;
        double scratchHead = 0.0;

        fxdsp::SvfCoeffs dubbHighCoeffs, dubbLowCoeffs;
        fxdsp::SvfState4 dubbHigh, dubbLow;
        int64_t dubbQuiet = 0;   // samples since DUBB last sent anything but zeros
        bool dubbAsleep = false; // nothing left to echo: DUBB only keeps its ring turning
    };

    // A block is worked through in chunks: first the grid, the random draws and the amounts of
    // every sample, then each effect over the whole chunk in its own loop. An effect whose amount
    // cannot reach it in the chunk only records its ring (and keeps its counters), in bulk.
    static constexpr int kChunk = 256;

    // A stretch of a chunk without a new beat or a new 1/16 after its first sample.
    struct Segment
    {
        int from, to;                              // chunk samples [from, to)
        bool newBeat;                              // `from` starts a beat
        double beatE;                              // the beat's position
        int64_t since16, sinceBeat, sinceBeatGrid; // the counters at `from`
        float hackaDelay, glitchGrain, glitchRate, tonRatio, frysLength;
        bool glitchActive, frysActive;
    };

    struct Scratch
    {
        float x[2][kChunk];                                     // the signal between the effects
        alignas (16) float amt[kChunk][kNumEffects];            // smoothed amounts, while they move
        float g[kChunk];                                        // samples into the beat
        int ringAt[kChunk];                                     // where each sample goes in the rings
        double ringNewest[kChunk];                              // its index once written, as the reads want it
        float tap[2][kChunk], band[2][kChunk], send[2][kChunk]; // DUBB
        float back[2][kChunk];                                  // HACKA's reads
        float count[kChunk];                          // a counter of the grid, as the effect reading it wants it
        double delay[kChunk];                         // read positions worked out ahead
        float mix[kChunk];                            // TONHÖJD's mix
        float phase[2][kChunk];                       // TONHÖJD's two phases
        fxdsp::SvfCoeffs filterSets[kChunk / 16 + 1]; // FILTER's coefficients, one set per 16 samples
        Segment seg[kChunk];
    };

    template <class Maths> struct Pass;

    double sampleRate = 0.0;
    juce::Random random;
    std::array<FxRing, numRings> rings;
    State st;
    Scratch scratch{};
};
} // namespace gk
