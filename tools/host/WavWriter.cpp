/*
 * Writes a WAV file in three steps: open writes a header with zero sizes, write converts each
 * block of per-channel float buffers into interleaved little-endian samples and appends it, and
 * close patches the RIFF, fact and data sizes from the frame count. Any failure stores its message
 * and closes the file, so later writes return false.
 */
#include "WavWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace gkhost
{
namespace
{
    // Stores the low 16 bits low byte first, the order every RIFF field and sample uses; put32
    // builds on it, so put32 (p, 0x12345678) writes 78 56 34 12.
    void put16 (unsigned char* p, uint32_t v)
    {
        p[0] = (unsigned char) (v & 0xff);
        p[1] = (unsigned char) ((v >> 8) & 0xff);
    }

    void put32 (unsigned char* p, uint32_t v)
    {
        put16 (p, v & 0xffff);
        put16 (p + 2, v >> 16);
    }

    // RIFF sizes are 32 bits; beyond this the file cannot describe itself.
    constexpr uint64_t maxDataBytes = 0xffffffffull - 64;
} // namespace

WavWriter::~WavWriter()
{
    close();
}

int32_t WavWriter::toPcm24 (float x) noexcept
{
    if (!std::isfinite (x))
        return 0;

    // Scales by 2^23, so 0.5 becomes 4194304 and 1.0 becomes 8388608, which the next line clips to
    // 8388607; -1.0 stays at -8388608.
    const double scaled = std::nearbyint ((double) x * 8388608.0);
    return (int32_t) std::fmax (-8388608.0, std::fmin (8388607.0, scaled));
}

int16_t WavWriter::toPcm16 (float x) noexcept
{
    if (!std::isfinite (x))
        return 0;

    const double scaled = std::nearbyint ((double) x * 32768.0);
    return (int16_t) std::fmax (-32768.0, std::fmin (32767.0, scaled));
}

// Totals are 44 bytes for PCM and 58 for float; close relies on the data size field being the last
// four of them.
uint32_t WavWriter::headerSize() const noexcept
{
    // RIFF header 12, fmt chunk 8 + 16 (PCM) or 8 + 18 plus a fact chunk of 12 (float), data header 8.
    return fmt == Format::float32 ? 12 + 26 + 12 + 8 : 12 + 24 + 8;
}

// Closing here makes isOpen false, so later writes return false, and close returns false because
// lastError is set.
bool WavWriter::fail (const std::string& what)
{
    lastError = what;

    if (file != nullptr)
    {
        std::fclose (file);
        file = nullptr;
    }

    return false;
}

bool WavWriter::open (const std::string& path, int numChannels, uint32_t sampleRate, Format format)
{
    // Finishes any previous file first, so one writer can be reused.
    close();
    lastError.clear();
    frames = 0;
    nonFinite = 0;

    if (numChannels < 1 || numChannels > 64)
        return fail ("unsupported channel count " + std::to_string (numChannels));

    if (sampleRate == 0)
        return fail ("sample rate must be positive");

    channels = numChannels;
    fmt = format;
    file = std::fopen (path.c_str(), "wb");

    if (file == nullptr)
        return fail ("cannot create " + path + ": " + std::strerror (errno));

    // Written once with zero sizes; close() fills them in.
    unsigned char h[64] = {};
    const auto bps = (uint32_t) bytesPerSample (fmt);
    // Bytes per frame: stereo 24-bit gives 6, so the byte rate at 48000 Hz is 288000.
    const auto blockAlign = bps * (uint32_t) channels;
    const bool isFloat = fmt == Format::float32;
    std::memcpy (h, "RIFF", 4);
    std::memcpy (h + 8, "WAVE", 4);
    std::memcpy (h + 12, "fmt ", 4);
    // The float fmt chunk is 18 bytes because it carries the cbSize field written below.
    put32 (h + 16, isFloat ? 18 : 16);
    put16 (h + 20, isFloat ? 3 : 1);
    put16 (h + 22, (uint32_t) channels);
    put32 (h + 24, sampleRate);
    put32 (h + 28, sampleRate * blockAlign);
    put16 (h + 32, blockAlign);
    put16 (h + 34, bps * 8);
    auto* p = h + 36;

    if (isFloat)
    {
        put16 (p, 0); // cbSize
        p += 2;
        std::memcpy (p, "fact", 4);
        // The fact chunk holds one 32-bit frame count, left at 0 until close patches it.
        put32 (p + 4, 4);
        put32 (p + 8, 0);
        p += 12;
    }

    std::memcpy (p, "data", 4);
    put32 (p + 4, 0);

    if (std::fwrite (h, 1, headerSize(), file) != headerSize())
        return fail ("cannot write " + path);

    return true;
}

bool WavWriter::write (const float* const* data, uint32_t numFrames)
{
    if (file == nullptr)
        return false;

    if (numFrames == 0)
        return true;

    const auto bps = (size_t) bytesPerSample (fmt);
    const auto bytes = (size_t) numFrames * (size_t) channels * bps;

    // Checks the total including this block before anything is written, so the file on disk stays
    // within what its 32-bit sizes can describe.
    if ((frames + numFrames) * (uint64_t) channels * bps > maxDataBytes)
        return fail ("the WAV file would exceed 4 GiB");

    scratch.resize (bytes);
    auto* out = scratch.data();

    for (uint32_t i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            // A null channel pointer is written as silence.
            const float x = data[c] != nullptr ? data[c][i] : 0.0f;

            if (!std::isfinite (x))
                ++nonFinite;

            switch (fmt)
            {
            case Format::pcm16:
                put16 (out, (uint16_t) toPcm16 (x));
                break;
            case Format::pcm24:
            {
                // The cast keeps two's complement, so the low three bytes form the signed 24-bit
                // sample: -1 is written as FF FF FF.
                const auto v = (uint32_t) toPcm24 (x);
                out[0] = (unsigned char) (v & 0xff);
                out[1] = (unsigned char) ((v >> 8) & 0xff);
                out[2] = (unsigned char) ((v >> 16) & 0xff);
                break;
            }
            case Format::float32:
            {
                const float f = std::isfinite (x) ? x : 0.0f;
                uint32_t bits;
                std::memcpy (&bits, &f, 4);
                put32 (out, bits);
                break;
            }
            }

            out += bps;
        }
    }

    if (std::fwrite (scratch.data(), 1, bytes, file) != bytes)
        return fail (std::string ("write failed: ") + std::strerror (errno));

    frames += numFrames;
    return true;
}

bool WavWriter::close()
{
    if (file == nullptr)
        return lastError.empty();

    const auto dataBytes = (uint32_t) (frames * (uint64_t) channels * (uint64_t) bytesPerSample (fmt));
    // Example: 3 mono 24-bit frames give 9 data bytes, so one zero pad byte follows.
    const bool pad = (dataBytes & 1u) != 0; // chunks are word aligned
    bool ok = true;

    if (pad)
        ok = std::fputc (0, file) != EOF;

    unsigned char v[4];
    const auto patch = [&] (long offset, uint32_t value)
    {
        put32 (v, value);
        ok = ok && std::fseek (file, offset, SEEK_SET) == 0 && std::fwrite (v, 1, 4, file) == 4;
    };

    // The RIFF size counts everything after its own 8-byte header, including the pad byte that the
    // data size below leaves out.
    patch (4, headerSize() - 8 + dataBytes + (pad ? 1 : 0));

    if (fmt == Format::float32)
        patch (12 + 26 + 8, (uint32_t) frames);

    patch ((long) headerSize() - 4, dataBytes);
    // fclose runs before ok is tested, so the file is closed even after a failed patch.
    ok = (std::fclose (file) == 0) && ok;
    file = nullptr;

    if (!ok)
        lastError = "cannot finish the WAV file";

    return ok;
}
} // namespace gkhost
