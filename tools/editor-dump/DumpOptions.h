#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace gkdump
{
// The command line of grusk-editor-dump.
struct DumpOptions
{
    std::vector<std::pair<juce::String, juce::String>> parameters; // --param ID=VALUE, plain values
    juce::String language;                                         // --lang sv|en
    double playBpm = 0.0;                                          // --play-bpm: transport rolling at this tempo
    bool audio = true;                                             // --no-audio: no audio blocks at all
    double sampleRate = 48000.0;
    int blockSize = 256;
    int ticks = 2;
    double tickMilliseconds = 33.0;
    int width = 0; // 0: the editor's own size
    juce::File png, json;
    juce::String texts; // a file, or "-" for standard output
    juce::String designClass = "GruskContent";
    bool measure = false;
    bool help = false;
};

// Fills `options` from the arguments; returns an error message, empty when all went well.
juce::String parseDumpOptions (int argc, const char* const* argv, DumpOptions& options);

juce::String dumpUsage();
} // namespace gkdump
