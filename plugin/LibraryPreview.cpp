/*
 * Decodes a preview file on the shared worker and passes the result to the message thread. There
 * it is installed under the lock, and the audio thread mixes it with linear interpolation. A
 * ticket counter lets only the latest start() take effect. A weak token stops any result from
 * landing after dropPendingResults() or destruction.
 */
#include "plugin/LibraryPreview.h"

#include "engine/loops/LoopLoader.h"

LibraryPreview::LibraryPreview (juce::ThreadPool& worker)
    : pool (worker)
{
}

LibraryPreview::~LibraryPreview()
{
    dropPendingResults();
}

void LibraryPreview::start (const juce::File& file, double outputRate)
{
    if (aliveToken == nullptr)
        return;
    const int myTicket = ++ticket;
    std::weak_ptr<int> token = aliveToken;

    pool.addJob (
        [this, token, file, myTicket, outputRate]
        {
            auto audio = gk::decodePreview (file);
            if (audio.buffer == nullptr)
                return;
            // File samples per output sample: a 44.1 kHz file played at 48 kHz steps 0.91875.
            const double rate = outputRate > 1.0 ? audio.fileRate / outputRate : audio.fileRate;
            juce::MessageManager::callAsync (
                [this, token, myTicket, rate, decoded = std::move (audio.buffer)]() mutable
                {
                    // An older start() that finishes late is discarded, so the newest request
                    // wins.
                    if (token.expired() || myTicket != ticket)
                        return;
                    {
                        const juce::SpinLock::ScopedLockType l (lock);
                        buffer = decoded;
                        step = rate;
                        position = 0.0;
                        stopRequested = false;
                        playing = true;
                    }
                    hold = std::move (decoded);
                });
        });
}

void LibraryPreview::releaseFinished()
{
    if (playing.load() || hold == nullptr)
        return;
    // This only tries the lock; while the audio thread holds it, the buffer is let go on a later
    // timer tick.
    const juce::SpinLock::ScopedTryLockType l (lock);
    if (l.isLocked() && buffer == nullptr)
        hold.reset();
}

void LibraryPreview::mixInto (juce::AudioBuffer<float>& out, int n) noexcept
{
    const juce::SpinLock::ScopedTryLockType l (lock);
    if (!l.isLocked() || buffer == nullptr)
        return;

    const bool stopNow = stopRequested.exchange (false);
    const auto& src = *buffer;
    const int len = src.getNumSamples();
    const int channels = juce::jmin (2, out.getNumChannels());
    bool finished = stopNow;

    for (int i = 0; i < n && !finished; ++i)
    {
        const int p = (int) position;
        if (p + 1 >= len)
        {
            finished = true;
            break;
        }
        const float frac = (float) (position - p);
        // The gain is 0.8, fading linearly over the last 2000 file samples: 500 samples before the
        // end it is 0.2.
        const float fade = 0.8f * juce::jmin (1.0f, (float) (len - p) / 2000.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float* s = src.getReadPointer (c);
            out.getWritePointer (c)[i] += fade * (s[p] + (s[p + 1] - s[p]) * frac);
        }
        position += step;
    }
    if ((int) position + 1 >= len)
        finished = true;

    if (finished)
    {
        buffer.reset(); // the message thread still holds it: nothing is freed here
        playing = false;
    }
}
