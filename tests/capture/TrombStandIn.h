#pragma once

#include "capture/TrombFetch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace gk::test
{
// Plays TROMB's part for the fetch tests: writes SKORVA's ring file the way the sibling does (four
// channel blocks of header and 960,000 stereo float frames) and its per-channel export files.
class TrombStandIn
{
public:
    using Signal = std::function<float (int64_t frame, int side)>;

    // Creates a zeroed ring of the right size (all headers empty, as after a fresh start).
    TrombStandIn();

    // Channel `channel` (0..3) has written `frames` frames of `signal` so far, the last at `lastWriteMs`.
    void play (int channel, int64_t frames, int64_t lastWriteMs, const Signal& signal);
    // Writes a raw header.
    void header (int channel, uint32_t magic, int32_t version, int64_t frames, int64_t lastWriteMs);

    struct Header
    {
        uint32_t magic;
        int32_t version;
        int64_t frames, lastWrite;
    };
    static Header readHeader (int channel);

    // TROMB's export of channel n (1..4): a short 48 kHz WAV.
    static juce::File writeExport (int n);

    // A signal that tells frames apart: a ramp over 4096 frames, the right side mirrored.
    static float ramp (int64_t frame, int side);
};
} // namespace gk::test
