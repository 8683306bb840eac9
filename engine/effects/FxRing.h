#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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

private:
    juce::AudioBuffer<float> buffer;
    float* data[2]{ nullptr, nullptr };
    int size = 0;
    int writeIndex = 0;
};
} // namespace gk
