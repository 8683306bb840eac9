#pragma once

#include "WavWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gkhost
{
constexpr const char* defaultPluginUri = "https://vindskafte.se/plugins/grusk";

struct Options
{
    // Plugin
    std::string uri = defaultPluginUri;
    std::string bundle;
    bool info = false;
    bool listParams = false;

    // Render
    double sampleRate = 48000.0;
    uint32_t block = 256;
    std::optional<double> bars, beats, seconds;
    std::optional<int64_t> frames;
    double bpm = 120.0;
    double startBeat = 0.0;
    bool stopped = false;
    bool positionEveryBlock = true;
    std::vector<std::pair<std::string, std::string>> params; // name, value text

    struct TimelineSource
    {
        bool isFile;
        std::string text; // the line, or the path ("-" = stdin)
    };

    std::vector<TimelineSource> timeline;

    // Output
    std::string out;
    WavWriter::Format format = WavWriter::Format::pcm24;
    std::string midiOut, paramOut, statsJson;
    bool printMidi = false;

    // Pacing and ports
    int preroll = 0;
    double settleMs = 0.0;
    int blockSleepUs = 0;
    bool realtime = false;
    bool freewheel = false;
    size_t atomSize = 65536;
    std::map<std::string, float> controls;

    // State
    std::string loadState, saveState, loadStateBlob, stateBlob, stateKey;

    // Lifecycle
    int instantiateLoop = 0;
    int loopBlocks = 8;
    int loopLifetimeMs = 0; // > 0: each instance plays in real time for a random 0..N ms
    uint32_t loopSeed = 1;

    bool quiet = false, verbose = false, help = false, version = false;
};

// Fills options from the command line; returns an empty string or what is wrong.
std::string parseOptions (int argc, const char* const* argv, Options& options);

std::string usage();
} // namespace gkhost
