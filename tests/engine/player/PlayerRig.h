#pragma once

#include "engine/player/Player.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gk::test
{
// Slices of the synthetic loops: every slice of group g is a single click at kClickAt samples into
// the slice, left = 1 and right = the slice's code, so the code (right / left) names the slice.
constexpr int kClickAt = 128;
constexpr int kSliceLength = 4800;

float sliceCode (int loopSlot, int slice);

// A loop with `perGroup` click slices for every group; slice index s belongs to group s / perGroup.
std::shared_ptr<LoopData> makeClickLoop (int loopSlot, int perGroup = 4, int sliceLength = kSliceLength);

// A loop whose slices are filled by `fill` (sample index inside the slice -> value), both channels.
std::shared_ptr<LoopData> makeShapedLoop (int numSlices, int sliceLength, const std::function<float (int, int)>& fill,
                                          int group = 1);

struct MidiEvent
{
    std::int64_t sample = 0;
    int status = 0; // 0x90 or 0x80
    int note = 0;
    int velocity = 0;
    int block = 0;       // index of the block it came in
    int blockOffset = 0; // its position inside that block
    int blockSize = 0;
};

struct Click
{
    std::int64_t sample = 0;
    float left = 0.0f, right = 0.0f;
    float code() const { return left != 0.0f ? right / left : 0.0f; }
};

// Drives a Player like the audio callback does: the position advances by ppqPerSample * n per block.
class Rig
{
public:
    explicit Rig (int maxBlock = 8192, double sampleRate = 48000.0);

    Player player;
    Pattern pattern;
    GrooveKnobs groove;
    FriktionKnobs friktion;
    std::array<const LoopData*, 4> loops{};
    std::vector<std::shared_ptr<LoopData>> owned;
    double sampleRate;
    double bpm = 120.0;
    float swing = 0.0f;
    bool fill = false;
    bool playing = true;
    bool keepForces = false;

    double ppq = 0.0;
    std::int64_t rendered = 0;
    int blocks = 0;
    std::vector<float> left, right;
    std::vector<MidiEvent> midi;
    std::vector<std::vector<float>> forces; // kept when keepForces

    double ppqPerSample() const { return bpm / 60.0 / sampleRate; }
    double samplesPerQuarter() const { return sampleRate * 60.0 / bpm; }

    void setLoop (int slot, std::shared_ptr<LoopData> loop);
    // Clears the pattern and turns on the listed steps of a lane, all playing `slice` of slot 0.
    void lane (int l, std::initializer_list<int> onSteps, int slice, int length = 16, Rate rate = Rate::sixteenth);

    void render (std::int64_t samples, int blockSize);
    void render (std::int64_t samples, const std::vector<int>& blockPattern);
    void renderBars (double bars, int blockSize)
    {
        render ((std::int64_t) std::llround (bars * 4.0 * samplesPerQuarter()), blockSize);
    }

    std::vector<Click> clicks (float threshold = 1.0e-4f) const;
    // Note length in samples of every note-on of a lane (to its note-off).
    std::vector<std::int64_t> noteLengths (int lane) const;
    std::vector<MidiEvent> noteOns (int lane = -1) const;
};
// Every lane busy and every groove and friction rule switched on.
void busyPattern (Rig& rig);
} // namespace gk::test
