#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>

namespace gk
{
// A stereo delay ring that records continuously. Effects read back from it with a fractional
// delay in samples: a delay of 0 returns the sample written last.
class FxRing
{
public:
    // Sizes the ring to the given number of samples per channel (at least 4), clears it and
    // rewinds the write index. Allocates: call from prepare, never from the audio thread.
    void setSize (int samplesPerChannel);

    // Silences the ring and rewinds the write index without reallocating.
    void clear() noexcept;

    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }

    void write (float left, float right) noexcept
    {
        if (size <= 0)
            return;
        data[0][writeIndex] = left;
        data[1][writeIndex] = right;
        if (++writeIndex >= size)
            writeIndex = 0;
    }

    // n samples at once, as n calls of write() would store them.
    void writeBlock (const float* left, const float* right, int n) noexcept
    {
        writeInto (data[0], data[1], size, writeIndex, left, right, n);
        writeIndex = size > 0 ? (int) ((writeIndex + (int64_t) n) % size) : 0;
    }

    // n silent samples.
    void writeSilence (int n) noexcept
    {
        for (int done = 0; done < n && size > 0;)
        {
            const int len = std::min (n - done, size - writeIndex);
            std::fill (data[0] + writeIndex, data[0] + writeIndex + len, 0.0f);
            std::fill (data[1] + writeIndex, data[1] + writeIndex + len, 0.0f);
            writeIndex = writeIndex + len < size ? writeIndex + len : 0;
            done += len;
        }
    }

    // Stores n samples into raw ring memory from index `at` on, wrapping at `size`.
    static void writeInto (float* l, float* r, int size, int at, const float* left, const float* right, int n) noexcept
    {
        for (int done = 0; done < n && size > 0;)
        {
            const int len = std::min (n - done, size - at);
            std::copy (left + done, left + done + len, l + at);
            std::copy (right + done, right + done + len, r + at);
            at = at + len < size ? at + len : 0;
            done += len;
        }
    }

    // Linear interpolation at `delay` samples before the last written sample. The delay is
    // clamped to 0 .. size - 3 (a NaN delay reads as 0), so no read leaves the ring.
    float read (int channel, double delay) const noexcept
    {
        float l, r;
        read (delay, l, r);
        return (channel & 1) == 0 ? l : r;
    }

    // Both channels at the same delay, for the price of one position.
    void read (double delay, float& left, float& right) const noexcept
    {
        readAt (data[0], data[1], size, writeIndex, delay, left, right);
    }

    // Raw access for an owner that writes several rings of the same size in step: it stores at
    // the shared write index itself, reads with readAt(), and hands the index back afterwards.
    float* channel (int c) noexcept { return data[c & 1]; }
    void setWriteIndex (int index) noexcept { writeIndex = (index >= 0 && index < size) ? index : 0; }

    // read() on raw ring memory: `writeIndex` is the index the next sample would be written to.
    static void readAt (const float* l, const float* r, int size, int writeIndex, double delay, float& left,
                        float& right) noexcept
    {
        if (size <= 0)
        {
            left = right = 0.0f;
            return;
        }
        readFrom (l, r, size, (double) size, (double) (size - 3), (double) (writeIndex - 1), delay, left, right);
    }

    // The core of read(), with the conversions an owner can work out once: the size and the largest
    // delay (size - 3) as doubles, and `newest`, the index of the last written sample.
    static void readFrom (const float* l, const float* r, int size, double sizeD, double maxDelay, double newest,
                          double delay, float& left, float& right) noexcept
    {
        delay = delay > 0.0 ? (delay < maxDelay ? delay : maxDelay) : 0.0; // NaN reads as 0
        double pos = newest - delay;
        if (pos < 0.0) // once is enough: the clamp keeps pos above -size
            pos += sizeD;

        int i0 = (int) pos;
        const float frac = (float) (pos - (double) i0);
        if (i0 >= size) // rounding of a tiny negative position plus the size
            i0 -= size;
        const int i1 = (i0 + 1 < size) ? i0 + 1 : 0;
        left = l[i0] + frac * (l[i1] - l[i0]);
        right = r[i0] + frac * (r[i1] - r[i0]);
    }

    // readFrom() for `count` samples in a row whose `newest` indices step by one (wrapping at the
    // size) and whose delay stays: then the places step by one too and the fraction stays, so the
    // reads come from consecutive samples. Checks that at both ends first; returns false, having
    // written nothing, if it does not hold.
    static bool readRun (const float* l, const float* r, int size, double sizeD, double maxDelay, double newestFirst,
                         double newestLast, int count, double delay, float* outL, float* outR) noexcept
    {
        if (size <= 0 || count <= 0)
            return false;
        delay = delay > 0.0 ? (delay < maxDelay ? delay : maxDelay) : 0.0;
        auto locate = [&] (double newest, int& i0, float& frac)
        {
            double pos = newest - delay;
            if (pos < 0.0)
                pos += sizeD;
            i0 = (int) pos;
            frac = (float) (pos - (double) i0);
            if (i0 >= size)
                i0 -= size;
        };
        int first, last;
        float frac, fracLast;
        locate (newestFirst, first, frac);
        locate (newestLast, last, fracLast);
        int expected = first + (count - 1) % size;
        if (expected >= size)
            expected -= size;
        if (last != expected || frac != fracLast)
            return false;

        int i0 = first;
        for (int j = 0; j < count;)
        {
            // Four at a time where neither place wraps.
            if (i0 + 4 < size && j + 4 <= count)
            {
                for (int k = 0; k < 4; ++k)
                {
                    outL[j + k] = l[i0 + k] + frac * (l[i0 + k + 1] - l[i0 + k]);
                    outR[j + k] = r[i0 + k] + frac * (r[i0 + k + 1] - r[i0 + k]);
                }
                i0 += 4;
                j += 4;
                continue;
            }
            const int i1 = (i0 + 1 < size) ? i0 + 1 : 0;
            outL[j] = l[i0] + frac * (l[i1] - l[i0]);
            outR[j] = r[i0] + frac * (r[i1] - r[i0]);
            i0 = i1;
            ++j;
        }
        return true;
    }

private:
    juce::AudioBuffer<float> buffer;
    float* data[2]{ nullptr, nullptr };
    int size = 0;
    int writeIndex = 0;
};
} // namespace gk
