#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gkhost
{
// Streams interleaved little-endian RIFF/WAVE data to disk, so a render of any length needs
// no more memory than one block; the sizes in the header are filled in by close().
class WavWriter
{
public:
    enum class Format
    {
        pcm16,
        pcm24,
        float32
    };

    WavWriter() = default;
    ~WavWriter();
    WavWriter (const WavWriter&) = delete;
    WavWriter& operator= (const WavWriter&) = delete;

    // Returns false (and keeps the reason in error()) when the file cannot be created.
    bool open (const std::string& path, int numChannels, uint32_t sampleRate, Format format);

    // Appends numFrames frames; channels[c] points at numFrames samples of channel c.
    // Values outside -1..1 are clipped for the integer formats; NaN and infinity are
    // written as 0 and counted.
    bool write (const float* const* channels, uint32_t numFrames);

    // Patches the header sizes and closes the file. Safe to call twice.
    bool close();

    bool isOpen() const noexcept { return file != nullptr; }
    uint64_t framesWritten() const noexcept { return frames; }
    uint64_t nonFiniteSamples() const noexcept { return nonFinite; }
    const std::string& error() const noexcept { return lastError; }

    static int bytesPerSample (Format f) noexcept { return f == Format::pcm16 ? 2 : (f == Format::pcm24 ? 3 : 4); }

    // The integer conversions, exposed for the tests: round to nearest, clip to the format's range.
    static int32_t toPcm24 (float x) noexcept;
    static int16_t toPcm16 (float x) noexcept;

private:
    bool fail (const std::string& what);
    uint32_t headerSize() const noexcept;

    std::FILE* file = nullptr;
    int channels = 0;
    Format fmt = Format::pcm24;
    uint64_t frames = 0;
    uint64_t nonFinite = 0;
    std::vector<unsigned char> scratch;
    std::string lastError;
};
} // namespace gkhost
