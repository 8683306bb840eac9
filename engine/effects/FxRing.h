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
        if (size <= 0)
            return 0.0f;
        const double maxDelay = (double) (size - 3);
        if (!(delay > 0.0))
            delay = 0.0;
        else if (delay > maxDelay)
            delay = maxDelay;

        double pos = (double) (writeIndex - 1) - delay;
        while (pos < 0.0)
            pos += (double) size;

        int i0 = (int) pos;
        const float frac = (float) (pos - (double) i0);
        if (i0 >= size) // rounding of a tiny negative position plus the size
            i0 -= size;
        const int i1 = (i0 + 1 < size) ? i0 + 1 : 0;
        const float* d = data[channel & 1];
        return d[i0] + frac * (d[i1] - d[i0]);
    }

private:
    juce::AudioBuffer<float> buffer;
    float* data[2]{ nullptr, nullptr };
    int size = 0;
    int writeIndex = 0;
};
} // namespace gk
