#include "capture/GuldRecorder.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kv
{
namespace
{
    inline float clampSample (float v) noexcept
    {
        return v >= -1.0f ? (v <= 1.0f ? v : 1.0f) : (v < -1.0f ? -1.0f : 0.0f); // NaN records as silence
    }
} // namespace

uint64_t GuldRecorder::framesFor (double rate, int minutes) noexcept
{
    if (!(rate > 0.0) || !std::isfinite (rate))
        return 0;
    const double frames = std::floor (rate * 60.0 * minutes);
    if (frames >= 9.0e15)
        return 0;
    return (uint64_t) frames / kBlock * kBlock;
}

void GuldRecorder::prepare (double rate, uint64_t frameLimit)
{
    sampleRate = rate;
    const auto wanted = framesFor (rate, 10);
    if (wanted == preparedFor && !audio.empty())
        return; // same rate: keep the recording

    // Let go of the old ring first so that the new one does not need both in memory at once.
    std::vector<int16_t>().swap (audio);
    std::vector<uint8_t>().swap (overview);
    capacity = 0;

    auto tryAllocate = [&] (uint64_t frames)
    {
        if (frames == 0 || frames > frameLimit)
            return false;
        try
        {
            audio.assign ((size_t) frames * 2, 0);
            overview.assign ((size_t) (frames / kBlock), 0);
            events.assign (kEventCapacity, Event{});
        }
        catch (const std::bad_alloc&)
        {
            std::vector<int16_t>().swap (audio);
            std::vector<uint8_t>().swap (overview);
            return false;
        }
        capacity = frames;
        return true;
    };
    if (!tryAllocate (wanted))
        tryAllocate (framesFor (rate, 2));

    preparedFor = wanted;
    blockPeak = 0.0f;
    blockCount = 0;
    writeCount.store (0);
    eventCount.store (0);
}

int GuldRecorder::minutes() const noexcept
{
    return sampleRate > 0.0 ? (int) std::lround ((double) capacity / sampleRate / 60.0) : 0;
}

void GuldRecorder::write (const float* left, const float* right, int numFrames) noexcept
{
    if (capacity == 0 || left == nullptr || numFrames <= 0)
        return;
    if (right == nullptr)
        right = left;

    const uint64_t blocks = capacity / kBlock;
    uint64_t w = writeCount.load (std::memory_order_relaxed);
    auto index = (size_t) (w % capacity);
    int16_t* ring = audio.data();

    for (int i = 0; i < numFrames; ++i)
    {
        const float l = clampSample (left[i]);
        const float r = clampSample (right[i]);
        ring[2 * index] = (int16_t) std::lrint (l * 32767.0f);
        ring[2 * index + 1] = (int16_t) std::lrint (r * 32767.0f);

        blockPeak = std::max ({ blockPeak, std::abs (l), std::abs (r) });
        if (++blockCount >= (int) kBlock)
        {
            overview[(size_t) ((w / kBlock) % blocks)] = (uint8_t) std::min (255, (int) (blockPeak * 255.0f));
            blockPeak = 0.0f;
            blockCount = 0;
        }
        ++w;
        if (++index == capacity)
            index = 0;
    }
    // The frames are in place before the exports can see the new count.
    writeCount.store (w, std::memory_order_release);
}

void GuldRecorder::writeFrame (float left, float right) noexcept
{
    write (&left, &right, 1);
}

void GuldRecorder::writeNote (int note, int velocity) noexcept
{
    if (events.empty() || note < kFirstNote || note >= kFirstNote + kLanes || velocity <= 0)
        return;
    const uint64_t n = eventCount.load (std::memory_order_relaxed);
    auto& e = events[(size_t) (n % kEventCapacity)];
    e.position = (int64_t) writeCount.load (std::memory_order_relaxed);
    e.lane = (uint8_t) (note - kFirstNote);
    e.note = (uint8_t) std::min (note, 127);
    e.velocity = (uint8_t) std::clamp (velocity, 1, 127);
    e.length = 1;
    eventCount.store (n + 1, std::memory_order_release);
}

void GuldRecorder::feed (const float* left, const float* right, int numFrames, const juce::MidiBuffer& midi) noexcept
{
    if (left == nullptr)
        numFrames = 0;
    int pos = 0;
    for (const auto meta : midi)
    {
        const int at = std::clamp (meta.samplePosition, pos, std::max (pos, numFrames));
        if (at > pos)
        {
            write (left + pos, right != nullptr ? right + pos : nullptr, at - pos);
            pos = at;
        }
        // Raw bytes: building a MidiMessage could allocate for long (sysex) events.
        const auto* d = meta.data;
        if (meta.numBytes >= 3 && (d[0] & 0xF0) == 0x90 && d[2] > 0)
            writeNote (d[1], d[2]);
    }
    if (numFrames > pos)
        write (left + pos, right != nullptr ? right + pos : nullptr, numFrames - pos);
}
} // namespace kv
