#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Where one block sits in musical time.
struct BlockTime
{
    double ppq = 0.0;            // position of the block's first sample, in quarter notes
    double bpm = 128.0;          // tempo
    double ppqPerSample = 0.0;   // quarter notes a sample lasts
    bool playing = false;        // the host's transport rolls, or the own clock plays (SPELA)
    bool hostPlaying = false;    // the host's transport rolls
    bool hostPositioned = false; // the host has reported a position (now or earlier)
    double reportedPpq = 0.0;    // the position as followed, before the own clock restarts at bar 1
    double endPpq = 0.0;         // just before the first sample of the next block
    bool atBarLine = false;      // a bar line falls inside the block or on its first sample

    // Samples from the block's start to a position in it (may be negative or beyond the block).
    double samplesTo (double position) const noexcept { return (position - ppq) / ppqPerSample; }
};

// Follows the host's transport block by block: position and tempo from the play head, a transport
// that carries on between reports, and the own clock that plays from bar 1 while the host is stopped
// and SPELA is on. Audio thread only, after prepare().
class HostTransport
{
public:
    void prepare (double sampleRate) noexcept;

    BlockTime follow (const std::optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples,
                      bool playOwnClock) noexcept;

    static constexpr double kDefaultBpm = 128.0;

private:
    double rate = 48000.0;
    double ownPpq = 0.0;
    double lastHostPpq = -1.0;
    bool ownRunning = false;
    // LV2 hosts send their position only when it changes; between reports the host's transport is
    // taken to continue from the last one.
    bool hostSeen = false;
    bool hostPlayingLast = false;
    double hostBpmLast = kDefaultBpm;
};
