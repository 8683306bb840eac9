#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kv
{
// SKORVA, the recording ring TROMB shares on disk: four channel blocks, each a 64-byte header
// (magic 'SKRV', version 1, frames written, last write time in ms since 1970) and a ring of 960,000
// stereo float frames at 48 kHz. Little-endian.
namespace skorva
{
    constexpr uint32_t kMagic = 0x534B5256; // 'SKRV'
    constexpr int32_t kVersion = 1;
    constexpr int kChannels = 4;
    constexpr int64_t kRingFrames = 960000;
    constexpr int64_t kHeaderBytes = 64;
    constexpr int64_t kBlockBytes = kHeaderBytes + kRingFrames * 2 * 4; // 7,680,064
    constexpr int64_t kFileBytes = kBlockBytes * kChannels;             // 30,720,256
    constexpr double kRate = 48000.0;
    constexpr int64_t kMaxReadFrames = 768000; // 16 seconds
    constexpr int64_t kActiveMs = 2999;        // a channel written this recently is playing

    // "<config>/Vindskafte/Skorva" and the ring file in it.
    juce::File folder();
    juce::File ringFile();
    // TROMB's own export of channel n (1..4): "TROMB-kanal-<n>.wav" in folder().
    juce::File exportFile (int channel);
} // namespace skorva

// Where fetched bars go: "<music folder>/Vindskafte/GRUSK TROMB".
juce::File trombFolder();

struct TrombResult
{
    juce::File file;     // what to load into the slot; no file when there is nothing to load
    juce::String status; // the message for the status line (Swedish)
};

// HÄMTA TROMB: the last four (or two, or one) bars of the first channel TROMB is playing on, written
// as a 48 kHz 24-bit WAV into trombFolder(); without a playing channel, TROMB's newest export file.
// `bpm` is clamped to 60..200. Also repairs the ring: a file of the wrong size is recreated with zeros,
// a channel block with a wrong magic gets a fresh header. Message thread.
TrombResult fetchTromb (double bpm);
TrombResult fetchTromb (double bpm, juce::int64 nowMs, juce::Time stamp);

// Frames in one bar of four beats at 48 kHz, after clamping the tempo.
int64_t trombBarFrames (double bpm) noexcept;
} // namespace kv
