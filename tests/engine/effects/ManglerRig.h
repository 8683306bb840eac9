#pragma once

#include "engine/effects/Mangler.h"

#include <algorithm>
#include <array>
#include <vector>

namespace gk::test
{
// A Mangler with its knobs, driven the way the audio callback drives it: blocks at a steady
// tempo whose position keeps running from block to block.
struct ManglerRig
{
    gk::Mangler mangler;
    double sampleRate;
    double bpm = 120.0;
    double startPpq = 0.0;
    long long done = 0; // samples processed so far
    std::array<float, gk::kNumEffects> amounts{};
    float chaos = 0.0f;
    std::array<float, gk::kNumEffects> levels{};

    explicit ManglerRig (double sr = 48000.0, juce::int64 seed = 1)
        : sampleRate (sr)
    {
        mangler.prepare (sr);
        mangler.setSeed (seed);
        amounts.fill (0.0f);
        amounts[gk::fxFilter] = 0.5f;
    }

    double ppqPerSample() const { return bpm / 60.0 / sampleRate; }
    double samplesPerBeat() const { return sampleRate * 60.0 / bpm; }
    double ppqAt (long long sample) const { return startPpq + (double) sample * ppqPerSample(); }

    void block (float* left, float* right, int n, const float* const* forces = nullptr)
    {
        mangler.process (left, right, n, ppqAt (done), ppqPerSample(), amounts.data(), chaos, levels, forces);
        done += n;
    }

    // Processes whole buffers in place, in blocks of `blockSize`.
    void render (std::vector<float>& left, std::vector<float>* right, int blockSize)
    {
        const int n = (int) left.size();
        for (int pos = 0; pos < n; pos += blockSize)
        {
            const int len = std::min (blockSize, n - pos);
            block (left.data() + pos, right != nullptr ? right->data() + pos : nullptr, len);
        }
    }
};
} // namespace gk::test
