#pragma once

#include "AtomSequence.h"
#include "PluginInstance.h"
#include "Timeline.h"

#include <functional>
#include <string>
#include <vector>

namespace gkhost
{
struct ParamChange
{
    uint32_t property = 0; // URID of the parameter's URI
    float value = 0.0f;    // plain value
};

struct RenderSettings
{
    double sampleRate = 48000.0;
    uint32_t block = 256;
    int64_t totalFrames = 0;
    double bpm = 120.0;
    double startBeat = 0.0;         // transport position at the first rendered frame
    bool playing = true;            // transport rolling at the first rendered frame
    bool positionEveryBlock = true; // else only with the first block and after changes
    int prerollBlocks = 0;          // blocks run before the render, transport stopped, output dropped
    double settleMs = 0.0;          // wall-clock pause before the first rendered block
    int blockSleepUs = 0;           // wall-clock pause after every block
    bool realtime = false;          // start every block at its wall-clock time
};

struct RenderStats
{
    int64_t frames = 0;
    uint64_t runCalls = 0;
    double runSeconds = 0.0;     // time spent inside run()
    double worstBlockLoad = 0.0; // largest run time of one block / that block's duration
    int64_t worstBlockFrame = 0; // where that block starts on the render timeline
    double wallSeconds = 0.0;
    uint64_t eventsSent = 0;
    uint64_t eventsAfterEnd = 0; // timeline events past the end of the render, not sent
    uint64_t malformedOutputs = 0;

    double dspLoad (double sampleRate) const noexcept
    {
        return frames > 0 ? runSeconds / ((double) frames / sampleRate) : 0.0;
    }
};

struct RenderCallbacks
{
    // Every rendered block; return false to stop (for example when the disk is full).
    std::function<bool (const float* const* channels, int numChannels, uint32_t numFrames)> audio;
    // Every event the plugin writes, at its frame on the render timeline.
    std::function<void (int64_t frame, const OutputEvent& event)> event;
};

// Runs the plugin block by block over the render timeline. Blocks start every `block` frames;
// a block is split where the transport changes (tempo, play, stop, locate), so the plugin sees
// every change at its exact frame in a time:Position at the start of a run.
bool render (PluginInstance& plugin, UridMap& map, const RenderSettings& settings,
             const std::vector<ParamChange>& initialParams, const std::vector<TimelineEvent>& events,
             const RenderCallbacks& callbacks, RenderStats& stats, std::string& error);

struct LifecycleSettings
{
    int iterations = 50;
    int blocksPerInstance = 8;
    double bpm = 120.0;
    // > 0: every instance plays in real time for a random 0..maxLifetimeMs, as a user adding and
    // removing it in a DAW would, with `events` from its start and `state` restored into a random half.
    int maxLifetimeMs = 0;
    uint32_t seed = 1;
    std::vector<TimelineEvent> events;
    std::string state; // Turtle, as PluginInstance::saveState writes it; empty: none
};

struct LifecycleStats
{
    int completed = 0;
    double seconds = 0.0;
};

// Instantiates, activates, runs a few blocks with a note and the transport rolling (or, with a
// lifetime, plays for a random while), deactivates and destroys the plugin, again and again.
bool instantiateLoop (const PluginInfo& info, UridMap& map, const InstanceConfig& config,
                      const LifecycleSettings& settings, const std::vector<ParamChange>& params, LifecycleStats& stats,
                      std::string& error);
} // namespace gkhost
