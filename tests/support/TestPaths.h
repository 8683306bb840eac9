#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace gk::test
{
// The source tree (for stored fixtures and reference renders) and the build tree.
juce::File sourceDir();
juce::File binaryDir();

// A fresh, empty folder under the system temp folder, deleted when the object dies.
class TempDir
{
public:
    explicit TempDir (const juce::String& prefix = "grusk-test");
    ~TempDir();
    const juce::File& get() const noexcept { return dir; }
    juce::File child (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
};
} // namespace gk::test

namespace gk::test
{
// Points HOME (and so the music and configuration folders) at a private temp folder while alive;
// XDG_CONFIG_HOME is unset meanwhile, so the configuration folder is HOME's .config.
class ScopedHome
{
public:
    ScopedHome();
    ~ScopedHome();
    juce::File music() const { return home.get().getChildFile ("Music"); }
    juce::File config() const { return home.get().getChildFile (".config"); }
    const juce::File& get() const noexcept { return home.get(); }

private:
    TempDir home{ "grusk-home" };
    juce::String previous;
    juce::String previousConfig;
    bool hadConfig = false;
};

// What an audio file holds: its samples, rate and bit depth (empty when it cannot be read).
struct Wav
{
    juce::AudioBuffer<float> audio;
    double rate = 0;
    int bits = 0;
};
Wav readWav (const juce::File& file);

// Writes a WAV file of the given channels (a 16-bit file unless bits says otherwise).
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 16);
} // namespace gk::test
