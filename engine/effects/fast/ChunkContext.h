#pragma once

#include "engine/effects/FxDsp.h"
#include "engine/effects/FxMaths.h"
#include "engine/effects/FxRing.h"
#include "engine/effects/fast/ManglerState.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

// The fast WONKY stage: one call of gk::Mangler::process() works through its block chunk by chunk.
// This context holds the block's constants and the chunk's rows; each effect is a member worked out
// over a whole chunk, in a file of its own (fast/<Effect>.cpp). Internal to gk_effects.
namespace gk::fast
{
using namespace fxdsp;

// TEJP's and SCRATCH's heads move by 1 - (double) (c x amount x something of at most 2) per sample,
// c below 2. Below this amount the product stays under half a step of the doubles just below 1, so
// every step is exactly 1, as at rest.
constexpr float kHeadAtSpeed = 1.0e-17f;

// A 3 ms window edge: x samples from the nearer edge over a ramp of d samples, 0..1. Skips the
// division when it could only give 1.
inline float windowGain (float x, float d) noexcept
{
    return x >= d ? 1.0f : clampf (x / d, 0.0f, 1.0f);
}

// windowGain() lane by lane.
inline Vec4 windowGain4 (Vec4 x, Vec4 d) noexcept
{
    const IVec4 inside = x >= d;
    if ((inside[0] & inside[1] & inside[2] & inside[3]) != 0)
        return splat4 (1.0f);
    return select4 (inside, splat4 (1.0f), clampf4 (x / d, splat4 (0.0f), splat4 (1.0f)));
}

// DUBB's feedback band and TONHÖJD's fading mix, worked out inside FILTER's loop (fast/Filter.cpp).
struct FilterRideAlong;

struct ChunkContext
{
    ManglerState& state;
    ChunkRows& rows;
    juce::Random& random;
    std::array<FxRing, numRings>& rings;

    // The block.
    double ppq, ppqPerSample;
    float sampleRate;
    float fadeSamples;         // every window fades over 3 ms
    float amountGlide;         // the amounts glide over 3 ms
    float chaosGlide;          // CHAOS's nudges over 30 ms
    float gateGlide;           // GATE's gain over 1.5 ms
    float samplesPerBeat;      // at this block's tempo
    float samplesPerSixteenth; //
    float grainFadeSamples;    // GLITCH's repeats fade over 0.7 ms
    float pitchWindow;         // TONHÖJD's 45 ms
    float dubbTapDelay;        // read before this sample is written: the echo lands on 3/16
    float chaos;
    float knob[kNumEffects]; // the amounts asked for
    const float* force[kNumEffects]{};
    bool anyForce = false;
    bool amountsMove = false;

    // The eight four-second rings are written once every sample, so they move in step: one shared
    // write index, handed back to each ring after the block.
    float* ringL[numRings]{};
    float* ringR[numRings]{};
    int ringLength = 0;
    double ringLengthAsDouble = 0.0, maxDelay = 0.0;
    int writeAt = 0; // where the chunk's first sample goes

    // The chunk.
    int base = 0, len = 0, numSegments = 0;
    bool tapsReady = false;
    bool positionsReady = false; // rows.intoBeat holds the chunk's positions in the beat
    bool pitchIdle = false;      // TONHÖJD's shifter stays off and its mix can only fall
    enum DubbMode
    {
        dubbSilent, // asleep and nothing sent
        dubbAhead,  // every tap of the chunk was written before it
        dubbInChunk // so fast a tempo that echoes land inside the chunk
    } dubbMode = dubbSilent;
    bool amountsVary = false;     // rows.amount holds the amounts sample by sample
    float chunkPeak[kNumEffects]; // the largest amount of the chunk
    Vec4 chunkPeak4[kNumEffects / 4];

    ChunkContext (ManglerState& state, ChunkRows& rows, juce::Random& random, std::array<FxRing, numRings>& rings,
                  double sampleRate, double position, double step, const float* amounts, float chaos,
                  const float* const* forces, int n) noexcept;

    // Runs samples [from, from + count) of the block through the effects.
    void chunk (float* left, float* right, int from, int count) noexcept;

    //==============================================================================
    // Grid, draws and amounts (fast/ChunkControl.cpp).

    static bool anyAtLeastZero (const float* f, int n) noexcept;
    bool canMove() const noexcept;
    bool changedAt (int j, int64_t beat, int64_t sixteenth) const noexcept;
    void amounts (int from, int to) noexcept;
    void control() noexcept;

    //==============================================================================
    // What the effects share.

    // The chunk's amounts of one effect, sample by sample.
    struct Row
    {
        const float* p;
        int stride;
        float operator[] (int j) const noexcept { return p[j * stride]; }
    };

    Row row (int k) const noexcept
    {
        return amountsVary ? Row{ &rows.amount[0][k], kNumEffects } : Row{ &state.smoothed[(size_t) k], 0 };
    }

    // The amounts of samples j .. j + 3.
    static Vec4 four (const Row& a, int j) noexcept { return Vec4{ a[j], a[j + 1], a[j + 2], a[j + 3] }; }

    double positionAt (int j) const noexcept { return ppq + (double) (base + j) * ppqPerSample; }

    // Samples into the beat of sample j of segment s, measured from the same line as the beat index,
    // so a position a hair before the line (rounding) counts as the new beat's start and not as the
    // old one's end.
    float intoBeat (const Segment& s, int j) const noexcept
    {
        return (float) std::max (0.0, positionAt (j) - s.beatPosition) * samplesPerBeat;
    }

    // intoBeat() of every sample of the chunk in rows.intoBeat, for the first effect that needs them.
    void beatPositions() noexcept
    {
        if (positionsReady)
            return;
        positionsReady = true;
        for (int g = 0; g < numSegments; ++g)
            for (int j = rows.segments[g].from; j < rows.segments[g].to; ++j)
                rows.intoBeat[j] = intoBeat (rows.segments[g], j);
    }

    // The 1/16 window of a sample t samples into its 1/16.
    float sixteenthWindow (float t) const noexcept
    {
        return windowGain (std::min (samplesPerSixteenth - t, t), fadeSamples);
    }

    // Whether effect fx can reach its threshold in this chunk and some segment asks it to read its ring.
    template <typename Pred> bool anySegment (int fx, Pred pred) const noexcept
    {
        if (!(chunkPeak[fx] > 0.01f))
            return false;
        for (int g = 0; g < numSegments; ++g)
            if (pred (rows.segments[g]))
                return true;
        return false;
    }

    //==============================================================================
    // Rings.

    struct Tap
    {
        int at;        // where this sample goes
        double newest; // its index once written, as the reads want it
    };

    Tap tapAt (int j) const noexcept { return { rows.ringAt[j], rows.ringNewest[j] }; }

    // Works out the ring positions of the chunk's samples, for the first effect that reads back.
    void taps() noexcept
    {
        if (tapsReady)
            return;
        tapsReady = true;
        for (int j = 0; j < len; ++j)
        {
            int at = writeAt + j;
            if (at >= ringLength)
                at -= ringLength;
            const int next = at + 1 < ringLength ? at + 1 : 0;
            rows.ringAt[j] = at;
            rows.ringNewest[j] = (double) (next - 1);
        }
    }

    void put (int r, const Tap& t, float l, float rr) const noexcept
    {
        ringL[r][t.at] = l;
        ringR[r][t.at] = rr;
    }

    void get (int r, const Tap& t, double delay, float& l, float& rr) const noexcept
    {
        FxRing::readFrom (ringL[r], ringR[r], ringLength, ringLengthAsDouble, maxDelay, t.newest, delay, l, rr);
    }

    // Records samples j .. j + 3 (those inside the chunk) in ring r, each just before it reads back
    // where `on` (at delayOf (lane)); lanes that read nothing give 0.
    template <class DelayOf>
    void putAndRead4 (int r, int j, IVec4 on, DelayOf delayOf, Vec4& lOut, Vec4& rOut) const noexcept
    {
        float l0 = 0.0f, l1 = 0.0f, l2 = 0.0f, l3 = 0.0f, r0 = 0.0f, r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
        auto one = [&] (int k, float& lk, float& rk)
        {
            if (j + k >= len)
                return;
            const Tap t = tapAt (j + k);
            put (r, t, rows.x[0][j + k], rows.x[1][j + k]);
            if (on[k] != 0)
                get (r, t, delayOf (k), lk, rk);
        };
        one (0, l0, r0);
        one (1, l1, r1);
        one (2, l2, r2);
        one (3, l3, r3);
        lOut = Vec4{ l0, l1, l2, l3 };
        rOut = Vec4{ r0, r1, r2, r3 };
    }

    // The chunk's input of an effect that reads nothing back in this chunk.
    void record (int r) const noexcept
    {
        FxRing::writeInto (ringL[r], ringR[r], ringLength, writeAt, rows.x[0], rows.x[1], len);
    }

    //==============================================================================
    // The effects, each over the whole chunk, in their order.

    void gate() noexcept;
    void filter() noexcept;
    void kross() noexcept;
    void hacka() noexcept;
    void glitch() noexcept;
    void tonhojd() noexcept;
    void frys() noexcept;
    void stamma() noexcept;
    void baklanges() noexcept;
    void tejp() noexcept;
    void scratch() noexcept;
    void dubb() noexcept;

    // FILTER's parts.
    void filterCoeffsFor (float amount) noexcept;
    FilterRideAlong rideAlong() noexcept;
    int filterGridOffset() const noexcept { return (int) ((state.samplesDone + base) & 15); }
    template <bool withRideAlong>
    void filterRun (const SvfCoeffs c, float b, SvfState4& s, FilterRideAlong& ride, int from, int to) noexcept;
    template <bool withRideAlong> void filterWith (FilterRideAlong& ride) noexcept;

    // DUBB at tempi so fast that the echo lands inside the chunk.
    void dubbSampleBySample() noexcept;
};
} // namespace gk::fast
