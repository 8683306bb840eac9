/*
 * Calls a processor's processBlock on its own thread at real-time pace and gives it a simulated
 * transport. start installs the play head on the processor before the thread starts, and stop
 * waits for the thread before removing the play head. The time of each block is gathered in
 * atomics, which other threads can read while it runs. The play head's sample position moves
 * forward only while the transport is rolling.
 */
#include "HostAudioThread.h"

namespace gkdump
{
HostAudioThread::HostAudioThread (juce::AudioProcessor& p, double rate, int block, double bpm, bool rolling)
    : juce::Thread ("grusk-editor-dump audio")
    , processor (p)
    , sampleRate (rate)
    , blockSize (block)
{
    head.rate = rate;
    head.bpm = bpm;
    head.rolling = rolling;
}

HostAudioThread::~HostAudioThread()
{
    stop();
}

void HostAudioThread::start()
{
    processor.setPlayHead (&head);
    attached = true;
    startThread();
}

void HostAudioThread::stop()
{
    if (isThreadRunning())
        stopThread (4000);
    if (attached)
        processor.setPlayHead (nullptr);
    attached = false;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostAudioThread::PlayHead::getPosition() const
{
    PositionInfo info;
    // Example: 96000 samples at 48000 Hz is 2 s; at 120 bpm that is 4 quarter notes, so ppq is 4,
    // the last bar started at 4 and the bar count is 1.
    const double seconds = (double) samples / rate;
    const double ppq = seconds * bpm / 60.0;
    info.setBpm (bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
    info.setIsPlaying (rolling);
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (ppq);
    // A bar counts as four quarter notes, which matches the fixed 4/4 signature.
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
    return info;
}

void HostAudioThread::run()
{
    // One buffer, with as many channels as the larger of inputs and outputs, is reused for every
    // block.
    juce::AudioBuffer<float> buffer (
        juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    const double blockMs = 1000.0 * blockSize / sampleRate;
    const double start = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 n = 0; !threadShouldExit(); ++n)
    {
        // Deadlines are counted from the start and not from the previous block, so a late block
        // does not delay later ones. For example, 512 samples at 48 kHz is 10.667 ms per block, so
        // block 3 is due at start + 32 ms. A thread that falls behind skips the sleep until it
        // catches up.
        const double due = start + (double) n * blockMs;
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (due > now)
            juce::Thread::sleep (juce::jmax (0, (int) (due - now)));

        buffer.clear();
        midi.clear();
        const double before = juce::Time::getMillisecondCounterHiRes();
        {
            // Holding the processor's callback lock keeps this call from overlapping other holders
            // of that lock. A block skipped while the processor is suspended is still counted.
            const juce::ScopedLock lock (processor.getCallbackLock());
            if (!processor.isSuspended())
                processor.processBlock (buffer, midi);
        }
        const double took = juce::Time::getMillisecondCounterHiRes() - before;
        // This load and store is not one atomic add; only this thread writes the value, and
        // readers see whole values.
        processTime = processTime.load() + took;
        if (took > worstBlock.load())
            worstBlock = took;
        ++blockCount;
        // A stopped transport keeps its position at zero.
        if (head.rolling)
            head.samples += blockSize;
    }
}
} // namespace gkdump
