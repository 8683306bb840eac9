#include "capture/GuldRecorder.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    ringGeneration.fetch_add (1, std::memory_order_acq_rel);
}

int GuldRecorder::minutes() const noexcept
{
    return sampleRate > 0.0 ? (int) std::lround ((double) capacity / sampleRate / 60.0) : 0;
}

namespace
{
    // Converts n frames into the ring at `ring` and returns the largest magnitude among them. The
    // vector path rounds as lrint does (to nearest, ties to even, in the default mode the audio
    // thread runs in), so both paths store the same samples.
    float convertRun (const float* left, const float* right, int16_t* ring, int n) noexcept
    {
        int i = 0;
        float peak = 0.0f;
#if defined(__SSE2__)
        const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f), scale = _mm_set1_ps (32767.0f);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peaks = _mm_setzero_ps();
        auto clean = [&] (__m128 v)
        {
            v = _mm_and_ps (v, _mm_cmpord_ps (v, v)); // NaN records as silence
            return _mm_max_ps (_mm_min_ps (v, one), minusOne);
        };
        for (; i + 4 <= n; i += 4)
        {
            const __m128 l = clean (_mm_loadu_ps (left + i));
            const __m128 r = clean (_mm_loadu_ps (right + i));
            peaks = _mm_max_ps (peaks, _mm_max_ps (_mm_and_ps (l, absMask), _mm_and_ps (r, absMask)));
            const __m128i li = _mm_cvtps_epi32 (_mm_mul_ps (l, scale));
            const __m128i ri = _mm_cvtps_epi32 (_mm_mul_ps (r, scale));
            const __m128i lo = _mm_unpacklo_epi32 (li, ri), hi = _mm_unpackhi_epi32 (li, ri);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (ring + 2 * i), _mm_packs_epi32 (lo, hi));
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, peaks);
        peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
        for (; i < n; ++i)
        {
            const float l = clampSample (left[i]);
            const float r = clampSample (right[i]);
            ring[2 * i] = (int16_t) std::lrint (l * 32767.0f);
            ring[2 * i + 1] = (int16_t) std::lrint (r * 32767.0f);
            peak = std::max ({ peak, std::abs (l), std::abs (r) });
        }
        return peak;
    }
} // namespace

void GuldRecorder::write (const float* left, const float* right, int numFrames) noexcept
{
    if (capacity == 0 || left == nullptr || numFrames <= 0)
        return;
    if (right == nullptr)
        right = left;

    const uint64_t blocks = capacity / kBlock;
    uint64_t w = writeCount.load (std::memory_order_relaxed);
    int16_t* ring = audio.data();

    // In runs that end at the ring's end or at an overview block's end (the capacity is a whole
    // number of blocks, so a block never wraps).
    for (int done = 0; done < numFrames;)
    {
        const auto index = (size_t) (w % capacity);
        const int run =
            (int) std::min<uint64_t> ((uint64_t) (numFrames - done), (uint64_t) kBlock - (uint64_t) blockCount);
        blockPeak = std::max (blockPeak, convertRun (left + done, right + done, ring + 2 * index, run));
        blockCount += run;
        if (blockCount >= (int) kBlock)
        {
            overview[(size_t) ((w / kBlock) % blocks)] = (uint8_t) std::min (255, (int) (blockPeak * 255.0f));
            blockPeak = 0.0f;
            blockCount = 0;
        }
        w += (uint64_t) run;
        done += run;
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
