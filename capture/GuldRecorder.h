#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kv
{
// GULD: an always-on ring of the last ten minutes of the instrument's own output as 16-bit stereo,
// with a peak overview (one byte per 1024 frames) and a ring of the note events played alongside.
//
// The audio thread is the only writer (write, writeNote, feed); they never allocate or lock. The
// timeline and the exports read the rings from the message thread without a lock and clamp what they
// read to writeCount - capacity, taken once when they start.
class GuldRecorder
{
public:
    struct Event
    {
        int64_t position = 0; // writeCount at the event's sample
        uint8_t lane = 0;     // sound group 0..5
        uint8_t note = 0;
        uint8_t velocity = 1; // 1..127
        uint8_t length = 1;   // in sixteenth notes
    };

    static constexpr uint64_t kBlock = 1024;          // frames per overview byte
    static constexpr size_t kEventCapacity = 65536;   // events kept
    static constexpr int kFirstNote = 36, kLanes = 6; // notes 36..41 are lanes 0..5

    std::atomic<double> bpm{ 120.0 }; // current tempo, published by the audio callback every block
    std::vector<int16_t> audio;       // capacity frames, L and R interleaved
    std::vector<uint8_t> overview;    // capacity / 1024 peak bytes
    std::vector<Event> events;        // kEventCapacity entries
    uint64_t capacity = 0;            // frames, a multiple of 1024
    double sampleRate = 0.0;
    float blockPeak = 0.0f;
    int blockCount = 0;
    std::atomic<uint64_t> writeCount{ 0 }; // frames written since prepare; frame k lives at k % capacity
    std::atomic<uint64_t> eventCount{ 0 }; // events written; event k lives at k % kEventCapacity

    // Bumped whenever prepare empties the ring: a write count taken before names another recording
    // than one taken after, so whoever keeps positions (bookmarks, a selection) can tell.
    uint32_t generation() const noexcept { return ringGeneration.load (std::memory_order_acquire); }

    // Message thread, audio stopped. Ten minutes at `rate` (two when ten cannot be had, or when they
    // would exceed `frameLimit`). A rate the ring is already sized for keeps the recording.
    void prepare (double rate, uint64_t frameLimit = UINT64_MAX);

    // The ring length wanted for `rate` and `minutes`: whole 1024-frame blocks.
    static uint64_t framesFor (double rate, int minutes) noexcept;

    // Audio thread: one output frame.
    void writeFrame (float left, float right) noexcept;
    // Audio thread: `numFrames` frames; `right` null for a mono output (left goes to both sides).
    void write (const float* left, const float* right, int numFrames) noexcept;
    // Audio thread: a note-on of the player at the current write position. Notes outside 36..41 and
    // velocity 0 are ignored.
    void writeNote (int note, int velocity) noexcept;
    // Audio thread: one block of output with the player's notes from `midi` (note-ons 36..41 with
    // velocity above 0), each stored between the frames at its sample position.
    void feed (const float* left, const float* right, int numFrames, const juce::MidiBuffer& midi) noexcept;

    // Oldest frame still in the ring, for a given write count.
    uint64_t oldestFrame (uint64_t count) const noexcept { return count > capacity ? count - capacity : 0; }
    // Minutes the ring holds (what the timeline's status line shows).
    int minutes() const noexcept;

private:
    uint64_t preparedFor = 0; // the ten-minute length asked for at the last allocation
    std::atomic<uint32_t> ringGeneration{ 0 };
};
} // namespace kv
