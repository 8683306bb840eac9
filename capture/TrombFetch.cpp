/*
 * Pulls the newest whole bars out of a shared on-disk ring of stereo float frames and saves them
 * as a WAV. fetchTromb repairs the ring file first: a wrong size is rewritten with zeros by
 * recreateRing, and a bad header gets a fresh one inside readRing. readRing then copies up to
 * kMaxReadFrames of the lowest-numbered active channel. fetchTromb trims that copy to four, two or
 * one bars at the clamped tempo and hands it to writeWav. Without an active channel it falls back
 * to the first existing per-channel export file, checking channels 1 to 4.
 */
#include "capture/TrombFetch.h"

#include "library/UserFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace kv
{
namespace skorva
{
    juce::File folder()
    {
        return gk::configFolder().getChildFile ("Vindskafte").getChildFile ("Skorva");
    }

    juce::File ringFile()
    {
        return folder().getChildFile ("skorva.ring");
    }

    juce::File exportFile (int channel)
    {
        return folder().getChildFile ("TROMB-kanal-" + juce::String (channel) + ".wav");
    }
} // namespace skorva

namespace
{
    using namespace skorva;

    uint32_t readU32 (const char* p)
    {
        return juce::ByteOrder::littleEndianInt (p);
    }
    int64_t readI64 (const char* p)
    {
        return (int64_t) juce::ByteOrder::littleEndianInt64 (p);
    }
    float readFloat (const char* p)
    {
        const uint32_t bits = juce::ByteOrder::littleEndianInt (p);
        float f;
        std::memcpy (&f, &bits, sizeof f);
        // Any non-finite value, such as NaN or infinity, becomes 0.
        return std::isfinite (f) ? f : 0.0f; // the ring is another program's memory: trust no sample
    }
    template <typename T> void writeLE (char* p, T value)
    {
        // Swapping only on big-endian hosts means the bytes in memory always end up little-endian,
        // as the ring's layout requires.
        const T le = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (p, &le, sizeof le);
    }

    void freshHeader (char* block)
    {
        // The whole header is zeroed, so the frame count at offset 8 and the last write time at
        // offset 16 both read 0, and isActive treats the block as idle.
        std::memset (block, 0, (size_t) kHeaderBytes);
        writeLE<uint32_t> (block, kMagic);
        writeLE<uint32_t> (block + 4, (uint32_t) kVersion);
    }

    bool recreateRing (const juce::File& ring)
    {
        // Truncating and then writing exactly kFileBytes zeros in 1 MiB chunks gives every block a
        // zero magic. The next readRing therefore writes fresh headers into all of them.
        juce::FileOutputStream out (ring);
        if (!out.openedOk() || !out.setPosition (0) || out.truncate().failed())
            return false;
        juce::HeapBlock<char> zeros (1 << 20, true);
        for (int64_t left = kFileBytes; left > 0;)
        {
            const auto n = (size_t) std::min<int64_t> (left, 1 << 20);
            if (!out.write (zeros.get(), n))
                return false;
            left -= (int64_t) n;
        }
        out.flush();
        return out.getStatus().wasOk();
    }

    bool isActive (int64_t lastWrite, juce::int64 nowMs)
    {
        // Example: with nowMs 10,000, a lastWrite of 8,000 gives an age of 2,000 and counts as
        // active. A lastWrite of 14,000 gives -4,000 and is rejected.
        const auto age = nowMs - lastWrite;
        // A time further ahead than the window is not a write that just happened but a broken header.
        return lastWrite > 0 && age <= kActiveMs && age >= -kActiveMs;
    }

    struct ChannelTake
    {
        int channel = -1;
        juce::AudioBuffer<float> audio; // the last n frames
    };

    // Maps the ring, repairs bad headers and copies out the newest frames of the first playing channel.
    // The mapping ends with this function.
    std::optional<ChannelTake> readRing (const juce::File& ring, juce::int64 nowMs)
    {
        // The mapping is opened read-write so that freshHeader's repairs land in the file itself.
        juce::MemoryMappedFile map (ring, juce::MemoryMappedFile::readWrite, false);
        // The size check comes before any block offset is used, so every header and frame read
        // below stays inside the mapping.
        if (map.getData() == nullptr || (int64_t) map.getSize() < kFileBytes)
            return std::nullopt;
        auto* base = static_cast<char*> (map.getData());

        for (int c = 0; c < kChannels; ++c)
            if (readU32 (base + c * kBlockBytes) != kMagic)
                freshHeader (base + c * kBlockBytes);

        for (int c = 0; c < kChannels; ++c)
        {
            const char* block = base + c * kBlockBytes;
            if (!isActive (readI64 (block + 16), nowMs))
                continue;

            // A negative count in a damaged header is treated as nothing written.
            const int64_t written = std::max<int64_t> (0, readI64 (block + 8));
            const int64_t n = std::min (written, kMaxReadFrames);
            ChannelTake take;
            take.channel = c;
            take.audio.setSize (2, (int) n);
            auto* l = take.audio.getWritePointer (0);
            auto* r = take.audio.getWritePointer (1);
            const char* frames = block + kHeaderBytes;
            for (int64_t i = 0; i < n; ++i)
            {
                // Example: with written 2,000,000 and n 768,000, frame 0 comes from (1,232,000) %
                // 960,000 = 272,000. Each frame takes 8 bytes: left float, then right float.
                const int64_t index = (written - n + i) % kRingFrames;
                l[i] = readFloat (frames + index * 8);
                r[i] = readFloat (frames + index * 8 + 4);
            }
            // Only the first active channel is returned, so a lower channel index wins over a
            // higher one.
            return take;
        }
        return std::nullopt;
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int start, int length)
    {
        // The old file is deleted first so the new WAV starts from an empty file.
        file.deleteFile();
        auto stream = std::unique_ptr<juce::FileOutputStream> (file.createOutputStream());
        if (stream == nullptr || !stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        // Once the writer exists it owns the stream. If createWriterFor fails, the unique_ptr
        // still holds the stream and deletes it.
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, start, length) && writer->flush();
    }

    double clampBpm (double bpm)
    {
        // Non-finite tempos fall back to 120. Example: 250 becomes 200.
        return std::isfinite (bpm) ? juce::jlimit (60.0, 200.0, bpm) : 120.0;
    }

    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }
} // namespace

juce::File trombFolder()
{
    return gk::musicFolder().getChildFile ("Vindskafte").getChildFile ("GRUSK TROMB");
}

int64_t trombBarFrames (double bpm) noexcept
{
    // A four-beat bar lasts 240 / bpm seconds. Example: at 120 BPM that is 2 s, or 96,000 frames.
    return (int64_t) std::lround (240.0 / clampBpm (bpm) * kRate);
}

TrombResult fetchTromb (double bpm)
{
    return fetchTromb (bpm, juce::Time::currentTimeMillis(), juce::Time::getCurrentTime());
}

TrombResult fetchTromb (double bpm, juce::int64 nowMs, juce::Time stamp)
{
    const auto out = trombFolder();
    out.createDirectory();

    const auto ring = ringFile();
    std::optional<ChannelTake> take;
    if (ring.existsAsFile())
    {
        if (ring.getSize() != kFileBytes)
            recreateRing (ring); // shows no activity until TROMB writes again
        take = readRing (ring, nowMs);
    }

    TrombResult result;
    if (take)
    {
        const int64_t bar = trombBarFrames (bpm);
        const int64_t n = take->audio.getNumSamples();
        // At most 768,000 frames can be read, so four bars always fit down to 60 BPM, where a bar
        // is 192,000 frames. Shorter takes drop to two bars, then one.
        const int bars = n >= 4 * bar ? 4 : n >= 2 * bar ? 2 : n >= bar ? 1 : 0;
        if (bars == 0)
        {
            result.status = utf8 ("TROMB spelar men har inte hunnit en hel takt \xc3\xa4n");
            return result;
        }
        const auto file = out.getChildFile ("TROMB " + stamp.formatted ("%Y-%m-%d %H.%M.%S") + ".wav");
        const auto length = (int) (bars * bar);
        // The bars are taken from the end of the copy, which is the newest audio.
        if (writeWav (file, take->audio, (int) (n - length), length))
            result.file = file;
        result.status = "TROMB kanal " + juce::String (take->channel + 1) + ": " + juce::String (bars) +
                        (bars == 1 ? " takt" : " takter");
        return result;
    }

    for (int c = 1; c <= kChannels; ++c)
    {
        const auto f = exportFile (c);
        if (f.existsAsFile())
        {
            result.file = f;
            result.status = "Senaste TROMB-filen (kanal " + juce::String (c) + ")";
            return result;
        }
    }
    result.status = utf8 ("Hittar ingen TROMB. Starta TROMB och l\xc3\xa5t den spela en stund.");
    return result;
}
} // namespace kv
