#pragma once

#include "engine/loops/LoopData.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace gk
{
// Reading loops from disk. Runs on the load worker, never on the audio thread.

constexpr double kMaxLoopSeconds = 120.0;
constexpr double kMaxPreviewSeconds = 10.0;
constexpr int kMaxFolderFiles = 20000;

// The formats the build decodes: WAV, AIFF, FLAC and Ogg Vorbis, by extension in any letter case.
// Listings, choosers and drops offer and accept only these.
bool isLoopFile (const juce::File& file);

// A sound in a format the build cannot decode (MP3). It is refused with a message rather than
// listed and then failing silently.
bool isUndecodableSound (const juce::File& file);

// File chooser patterns of the decodable formats. The chooser's own matching is case-sensitive on
// Linux, so each extension comes in lower, upper and capitalised case.
juce::String chooserPatterns();

// Decodes the first two minutes of a file (mono files play on both channels) and analyses it with
// start alignment. Empty when there is no reader for the file, it is shorter than kMinLoopSamples,
// or the analysis refuses it.
LoopPtr decodeLoop (const juce::File& file, float sensitivity, bool split);

// The first ten seconds of a file as a two-channel buffer of at least one sample, and the file's
// sample rate. Empty when there is no reader.
struct PreviewAudio
{
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    double fileRate = 0.0;
};
PreviewAudio decodePreview (const juce::File& file);

// The audio files directly inside `folder`, in natural case-insensitive order of their names.
juce::Array<juce::File> listFolder (const juce::File& folder);

// The audio files anywhere below `folder`: at most the first `cap` found, then in natural
// case-insensitive order of their full paths.
juce::Array<juce::File> scanFolderRecursive (const juce::File& folder, int cap = kMaxFolderFiles);
} // namespace gk
