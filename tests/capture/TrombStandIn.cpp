/*
 * Writes and reads the ring file for the fetch tests. The constructor creates a zeroed file of
 * kChannels blocks of kBlockBytes each. `play` fills a channel's stereo float frames and then
 * stamps its header. `header` writes four little-endian fields at byte offsets 0, 4, 8 and 16, and
 * `readHeader` reads them back. Every write maps the file read-write and does nothing if the file
 * is missing or shorter than kFileBytes. `writeExport` writes a separate 24-bit WAV of `ramp`.
 */
#include "tests/capture/TrombStandIn.h"

#include "tests/support/TestPaths.h"

#include <cstring>

namespace gk::test
{
using namespace kv::skorva;

namespace
{
    template <typename T> void put (char* p, T v)
    {
        // Stores the value little-endian on any host, so `readHeader`'s littleEndianInt reads see
        // the same bytes.
        const T le = juce::ByteOrder::swapIfBigEndian (v);
        std::memcpy (p, &le, sizeof le);
    }

    template <typename Fn> void withRing (Fn&& fn)
    {
        juce::MemoryMappedFile map (ringFile(), juce::MemoryMappedFile::readWrite, false);
        // A missing or short ring file skips the write silently instead of touching memory past
        // the mapping.
        if (map.getData() != nullptr && (int64_t) map.getSize() >= kFileBytes)
            fn (static_cast<char*> (map.getData()));
    }
} // namespace

TrombStandIn::TrombStandIn()
{
    folder().createDirectory();
    ringFile().deleteFile();
    juce::FileOutputStream out (ringFile());
    juce::HeapBlock<char> zeros ((size_t) kBlockBytes, true);
    for (int c = 0; c < kChannels; ++c)
        out.write (zeros.get(), (size_t) kBlockBytes);
}

void TrombStandIn::header (int channel, uint32_t magic, int32_t version, int64_t frames, int64_t lastWriteMs)
{
    withRing (
        [&] (char* base)
        {
            char* b = base + channel * kBlockBytes;
            put (b, magic);
            put (b + 4, version);
            put (b + 8, frames);
            put (b + 16, lastWriteMs);
        });
}

void TrombStandIn::play (int channel, int64_t frames, int64_t lastWriteMs, const Signal& signal)
{
    withRing (
        [&] (char* base)
        {
            char* ring = base + channel * kBlockBytes + kHeaderBytes;
            // Only the last kRingFrames frames fit in the ring, so writing starts there. With
            // frames = kRingFrames + 10, k runs from 10, and frame k lands in slot k %
            // kRingFrames.
            for (int64_t k = std::max<int64_t> (0, frames - kRingFrames); k < frames; ++k)
                for (int side = 0; side < 2; ++side)
                {
                    const float v = signal (k, side);
                    uint32_t bits;
                    std::memcpy (&bits, &v, sizeof bits);
                    // Each frame takes 8 bytes, with the left float at +0 and the right at +4. The
                    // float's bit pattern goes through uint32_t so that `put` fixes its byte
                    // order.
                    put (ring + (k % kRingFrames) * 8 + side * 4, bits);
                }
        });
    // The header is written only after all the samples of this call are in place.
    header (channel, kMagic, kVersion, frames, lastWriteMs);
}

TrombStandIn::Header TrombStandIn::readHeader (int channel)
{
    Header h{};
    juce::MemoryMappedFile map (ringFile(), juce::MemoryMappedFile::readOnly, false);
    // On a missing or short file the header comes back zero-initialised.
    if (map.getData() == nullptr || (int64_t) map.getSize() < kFileBytes)
        return h;
    const char* b = static_cast<const char*> (map.getData()) + channel * kBlockBytes;
    h.magic = juce::ByteOrder::littleEndianInt (b);
    h.version = (int32_t) juce::ByteOrder::littleEndianInt (b + 4);
    h.frames = (int64_t) juce::ByteOrder::littleEndianInt64 (b + 8);
    h.lastWrite = (int64_t) juce::ByteOrder::littleEndianInt64 (b + 16);
    return h;
}

juce::File TrombStandIn::writeExport (int n)
{
    // 4800 stereo frames of `ramp`, so an export can be told apart frame by frame.
    juce::AudioBuffer<float> b (2, 4800);
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, ramp (i, ch));
    const auto f = exportFile (n);
    f.getParentDirectory().createDirectory();
    writeWav (f, b, kRate, 24);
    return f;
}

float TrombStandIn::ramp (int64_t frame, int side)
{
    // Example: frame 1024 gives 1024/4096 - 0.5 = -0.25 on the left and +0.25 on the right. At
    // frame 4096 the ramp wraps back to -0.5.
    const float v = (float) (frame % 4096) / 4096.0f - 0.5f;
    return side == 0 ? v : -v;
}
} // namespace gk::test
