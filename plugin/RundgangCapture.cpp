/*
 * Records one bar of the instrument's output through a state held in one atomic. click arms or
 * cancels from any thread. capture, on the audio thread, waits while armed for the block that
 * holds the next bar line. It then copies blocks into the buffer that prepare allocated until the
 * bar is full, and marks it finished. save then writes that bar to a new WAV file on the message
 * thread and returns to idle.
 */
#include "plugin/RundgangCapture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

void RundgangCapture::click() noexcept
{
    // When arming fails, expected holds the actual state, so the second exchange cancels only an
    // armed or capturing bar, and a finished bar stays as it is.
    int expected = (int) State::idle;
    if (!current.compare_exchange_strong (expected, (int) State::armed) &&
        (expected == (int) State::armed || expected == (int) State::capturing))
        current.compare_exchange_strong (expected, (int) State::idle);
}

void RundgangCapture::prepare (double sampleRate)
{
    preparedRate = sampleRate;
    if (state() == State::finished)
        return;
    current = (int) State::idle;
    // The audio thread never resizes the buffer; 8 s holds a four-quarter bar down to 30 bpm.
    buffer.setSize (2, (int) (8.0 * sampleRate) + 16);
    buffer.clear();
}

bool RundgangCapture::capture (const float* left, const float* right, int n, const BlockTime& time,
                               bool silentBlock) noexcept
{
    auto s = state();
    int from = 0;
    if (s == State::armed && time.playing)
    {
        // The bar line's sample, rounded like the player's hits, so the bar starts on its downbeat.
        const double nextBar = std::ceil (time.ppq / 4.0 - 1e-9) * 4.0;
        // At ppq 8.0 the bar line is 8.0 and at ppq 8.1 it is 12.0; the 1e-9 keeps a position
        // exactly on a bar line from moving on to the next bar.
        const auto at = std::llround (time.samplesTo (nextBar));
        if (at < n)
        {
            from = (int) juce::jmax (at, 0LL);
            length = juce::jmin ((int) std::llround (4.0 / time.ppqPerSample), buffer.getNumSamples());
            position = 0;
            bpm = time.bpm;
            rate = preparedRate;
            s = State::capturing;
            current = (int) s;
        }
    }
    if (s != State::capturing)
        return false;

    const int count = juce::jmin (length - position, n - from);
    if (count > 0)
    {
        if (silentBlock)
        {
            buffer.clear (0, position, count);
            buffer.clear (1, position, count);
        }
        else
        {
            buffer.copyFrom (0, position, left + from, count);
            buffer.copyFrom (1, position, right + from, count);
        }
        position += count;
    }
    if (position < length)
        return false;
    // True only on the block that completes the bar; after it the state is finished, so later
    // calls return false at once.
    current = (int) State::finished;
    return true;
}

RundgangCapture::Saved RundgangCapture::save (const juce::File& folder)
{
    Saved result;
    folder.createDirectory();
    // A bar saved in the same second as another gets a number: no file is ever written over (a
    // file stream would even append to it).
    const auto stem = "rundgang-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + "-" +
                      juce::String (juce::roundToInt (bpm)) + "bpm";
    auto file = folder.getChildFile (stem + ".wav");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "-" + juce::String (n) + ".wav");

    bool ok = false;
    if (auto stream = std::unique_ptr<juce::FileOutputStream> (file.createOutputStream()))
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns the stream now
            const int n = juce::jmin (length, buffer.getNumSamples());
            ok = n < 1 || writer->writeFromAudioSampleBuffer (buffer, 0, n);
            writer.reset();
        }
    }

    // Idle is set even on failure, so a failed bar is dropped and the unfinished file is deleted.
    current = (int) State::idle;
    if (!ok)
    {
        file.deleteFile();
        result.error = juce::String::fromUTF8 ("Kunde inte spara takten i ") + folder.getFullPathName();
        return result;
    }
    result.file = file;
    return result;
}
