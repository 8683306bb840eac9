/*
 * Supplies test folders and audio files. sourceDir and binaryDir come from environment variables
 * and fall back to the working directory. TempDir makes a fresh folder under the system temp
 * folder and deletes it with its contents when destroyed. ScopedHome builds on one TempDir to
 * point HOME at it and unset XDG_CONFIG_HOME, putting both back when it dies. writeWav and readWav
 * move float buffers to and from WAV files through JUCE's audio format classes.
 */
#include "tests/support/TestPaths.h"

namespace gk::test
{
static juce::File fromEnv (const char* name)
{
    const auto v = juce::SystemStats::getEnvironmentVariable (name, {});
    // An unset variable and an empty one are treated alike: both give the current working
    // directory.
    return v.isNotEmpty() ? juce::File (v) : juce::File::getCurrentWorkingDirectory();
}

juce::File sourceDir()
{
    return fromEnv ("GRUSK_SOURCE_DIR");
}
juce::File binaryDir()
{
    return fromEnv ("GRUSK_BINARY_DIR");
}

TempDir::TempDir (const juce::String& prefix)
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}, false))
{
    dir.createDirectory();
}

TempDir::~TempDir()
{
    dir.deleteRecursively();
}
} // namespace gk::test

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace gk::test
{
ScopedHome::ScopedHome()
    : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
{
    // std::getenv gives null only when the variable is unset, so hadConfig records whether there
    // is anything to restore; an unset variable stays unset afterwards.
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"))
    {
        hadConfig = true;
        previousConfig = juce::String::fromUTF8 (config);
    }
    // Music and .config are created before HOME is switched, so they already exist when the code
    // under test first looks for them.
    home.get().getChildFile ("Music").createDirectory();
    home.get().getChildFile (".config").createDirectory();
    ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
}

ScopedHome::~ScopedHome()
{
    ::setenv ("HOME", previous.toRawUTF8(), 1);
    if (hadConfig)
        ::setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    file.deleteFile();
    auto stream = std::unique_ptr<juce::FileOutputStream> (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // Once createWriterFor succeeds the writer owns the stream, so release stops the unique_ptr
    // deleting it a second time; on failure the stream is still owned here and freed.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

Wav readWav (const juce::File& file)
{
    Wav w;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (file));
    if (r == nullptr)
        return w;
    w.rate = r->sampleRate;
    w.bits = (int) r->bitsPerSample;
    w.audio.setSize ((int) r->numChannels, (int) r->lengthInSamples);
    r->read (&w.audio, 0, (int) r->lengthInSamples, 0, true, true);
    return w;
}
} // namespace gk::test
