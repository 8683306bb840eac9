/*
 * Turns each block's play-head report into a BlockTime. Between calls it keeps the own clock's
 * position, the last host position, and the last reported tempo and play state, so results depend
 * on block order and prepare() must come first. Whenever the host gives no usable position, the
 * own clock stands in; it advances by each block's length.
 */
#include "plugin/HostTransport.h"

#include <cmath>

void HostTransport::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    ownPpq = 0.0;
    // Starting at -1 makes a first reported position of 0 count as a move.
    lastHostPpq = -1.0;
    ownRunning = false;
}

BlockTime HostTransport::follow (const std::optional<juce::AudioPlayHead::PositionInfo>& pos, int n,
                                 bool playOwnClock) noexcept
{
    BlockTime t;
    double ppq = ownPpq;
    double bpm = kDefaultBpm;
    bool playing = false;

    if (pos.has_value())
    {
        hostSeen = true;
        t.hostPositioned = true;
        if (auto hostBpm = pos->getBpm())
            bpm = juce::jlimit (30.0, 300.0, *hostBpm);
        hostBpmLast = bpm;
        hostPlayingLast = pos->getIsPlaying();
        if (hostPlayingLast)
        {
            double hostPpq = ownPpq;
            bool reported = false;
            if (auto q = pos->getPpqPosition())
            {
                hostPpq = *q;
                reported = true;
            }
            else if (auto seconds = pos->getTimeInSeconds())
            {
                // Seconds become quarter notes at the clamped tempo: 2 s at 120 BPM gives 4.0.
                hostPpq = *seconds * bpm / 60.0;
                reported = true;
            }
            // A host that repeats its position instead of advancing it is followed by our own clock.
            ppq = (reported && std::abs (hostPpq - lastHostPpq) >= 1e-12) ? hostPpq : ownPpq;
            lastHostPpq = reported ? hostPpq : ppq;
            playing = true;
        }
        else
            lastHostPpq = ppq;
    }
    else if (hostSeen)
    {
        // No report in this block: the host's transport carries on as last reported.
        bpm = hostBpmLast;
        playing = hostPlayingLast;
        t.hostPositioned = true;
    }

    t.hostPlaying = playing;
    t.reportedPpq = ppq;
    t.bpm = bpm;
    t.ppqPerSample = bpm / 60.0 / rate;

    if (!playing && playOwnClock)
    {
        if (!ownRunning)
            ppq = 0.0; // the own clock always starts on bar 1
        playing = true;
        ownRunning = true;
    }
    else
        ownRunning = false;

    // This is where the next block starts if the host says nothing new: 512 samples at 120 BPM and
    // 48 kHz add about 0.02133 quarter notes.
    ownPpq = ppq + t.ppqPerSample * n;

    t.ppq = ppq;
    t.playing = playing;
    t.endPpq = ppq + t.ppqPerSample * n - 1e-9;
    // A bar is four quarter notes. The tiny offset in endPpq keeps a block that ends exactly on a
    // bar line from claiming it, while a block that starts on one does.
    t.atBarLine =
        std::floor (t.endPpq / 4.0) != std::floor (ppq / 4.0) || std::abs (ppq / 4.0 - std::round (ppq / 4.0)) < 1e-6;
    return t;
}
