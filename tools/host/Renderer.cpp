/*
 * Drives a plugin instance over a render timeline and reports timing and event counts. render
 * first runs pre-roll blocks with the transport stopped, then walks the timeline in fixed blocks.
 * Each block is split wherever a transport event (tempo, play, stop, locate) falls inside it, and
 * each piece goes through the runOnce lambda, which writes the event input, runs the plugin and
 * hands its output to the callbacks. The Transport struct is the only position state; events
 * update it and frames advance it. instantiateLoop builds, activates, renders, deactivates and
 * destroys fresh instances again and again through render.
 */
#include "Renderer.h"

#include <random>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace gkhost
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // Holds the transport state sent to the plugin as a time:Position; apply changes it per event
    // and advance moves it per run.
    struct Transport
    {
        Position position;

        void apply (const TimelineEvent& e, double sampleRate)
        {
            switch (e.kind)
            {
            case TimelineEvent::Kind::tempo:
                position.bpm = e.value;
                break;
            case TimelineEvent::Kind::play:
                position.playing = true;
                break;
            case TimelineEvent::Kind::stop:
                position.playing = false;
                break;
            case TimelineEvent::Kind::locate:
                position.beat = e.value;
                // Converts the target beat to a frame at the current tempo, e.g. beat 8 at 120 bpm
                // and 48000 Hz gives 8 * 60 / 120 * 48000 = 192000.
                position.frame = std::llround (e.value * 60.0 / position.bpm * sampleRate);
                break;
            default:
                break;
            }
        }

        void advance (uint32_t frames, double sampleRate)
        {
            // A stopped transport keeps both beat and frame where they are.
            if (!position.playing)
                return;

            // Beats advance at bpm / 60 per second, e.g. 256 frames at 120 bpm and 48000 Hz add
            // 256 * 120 / 2880000 ≈ 0.0107 beats.
            position.beat += (double) frames * position.bpm / (60.0 * sampleRate);
            position.frame += frames;
        }
    };

    void sleepMicros (double us)
    {
        // Zero or negative pauses return at once; fractions of a microsecond are truncated.
        if (us > 0.0)
            std::this_thread::sleep_for (std::chrono::microseconds ((int64_t) us));
    }
} // namespace

bool render (PluginInstance& plugin, UridMap& map, const RenderSettings& s,
             const std::vector<ParamChange>& initialParams, const std::vector<TimelineEvent>& events,
             const RenderCallbacks& callbacks, RenderStats& stats, std::string& error)
{
    stats = {};

    // A zero block would never advance blockStart in the render loop below, so it is rejected
    // here.
    if (s.block == 0 || s.sampleRate <= 0.0 || s.totalFrames < 0)
    {
        error = "block size and sample rate must be positive";
        return false;
    }

    auto* input = plugin.eventInput();
    auto* output = plugin.eventOutput();
    SequenceWriter writer (map, plugin.urids());
    std::vector<OutputEvent> outEvents;
    // The initial parameter values are written once, at offset 0 of the first run that has an
    // event input, and then cleared.
    bool paramsPending = !initialParams.empty();

    Transport transport;
    transport.position.bpm = s.bpm;
    transport.position.beat = s.startBeat;
    transport.position.playing = s.playing;
    // Derives the starting frame from the start beat with the same formula as a locate event.
    transport.position.frame = std::llround (s.startBeat * 60.0 / s.bpm * s.sampleRate);

    const auto wallStart = Clock::now();

    // Runs one (sub-)block: fills the event input, runs, collects the output. Returns the time in run().
    const auto runOnce = [&] (uint32_t n, int64_t renderFrame, bool sendPosition, const Position& pos,
                              const TimelineEvent* firstEvent, const TimelineEvent* lastEvent) -> double
    {
        if (input != nullptr)
        {
            writer.begin (*input);

            if (paramsPending)
            {
                for (const auto& p : initialParams)
                    writer.addPatchSet (0, p.property, p.value);

                paramsPending = false;
            }

            if (sendPosition)
                writer.addPosition (0, pos);

            // The range [firstEvent, lastEvent) holds only the non-transport events chosen for
            // this run; transport and end kinds write nothing here because the position carries
            // the transport.
            for (auto* e = firstEvent; e != lastEvent; ++e)
            {
                // Events are relative to the start of this run, so an event at render frame 300 in
                // a run starting at 256 gets offset 44.
                const auto offset = (uint32_t) (e->frame - renderFrame);

                if (e->kind == TimelineEvent::Kind::midi)
                    writer.addMidi (offset, e->bytes.data(), e->bytes.size());
                else if (e->kind == TimelineEvent::Kind::param)
                    writer.addPatchSet (offset, e->property, (float) e->value);
            }

            // On overflow the plugin is not run, and -1 tells the caller to stop with
            // overflowError.
            if (writer.overflowed())
                return -1.0;
        }

        const auto t0 = Clock::now();
        plugin.run (n);
        const auto t1 = Clock::now();
        ++stats.runCalls;

        if (output != nullptr)
        {
            outEvents.clear();

            // A malformed output only bumps the counter; the events already in outEvents are still
            // passed on below.
            if (!readSequence (*output, plugin.urids(), outEvents))
                ++stats.malformedOutputs;

            if (callbacks.event)
                for (const auto& e : outEvents)
                    callbacks.event (renderFrame + e.frame, e);
        }

        // Only the time inside run() is measured, not the writing or reading of the sequences.
        return std::chrono::duration<double> (t1 - t0).count();
    };

    const auto overflowError = [&]
    {
        // Reached only after runOnce returned -1, which happens only when input is non-null, so
        // input can be dereferenced.
        error = "too many events for one block; raise --atom-size (now " + std::to_string (input->capacity()) +
                " bytes) or spread the events out";
        return false;
    };

    // Pre-roll: the transport stands at the start; what the plugin plays is dropped.
    for (int i = 0; i < s.prerollBlocks; ++i)
    {
        // Pre-roll sends the start position with playing cleared and never advances the transport,
        // so the render still starts at startBeat; the audio callback is not called.
        Position still = transport.position;
        still.playing = false;

        if (runOnce (s.block, 0, true, still, nullptr, nullptr) < 0.0)
            return overflowError();

        sleepMicros (s.blockSleepUs);
    }

    // Values must reach the plugin even when nothing is rendered.
    if (paramsPending && s.totalFrames == 0)
    {
        Position still = transport.position;
        still.playing = false;

        if (runOnce (s.block, 0, true, still, nullptr, nullptr) < 0.0)
            return overflowError();
    }

    sleepMicros (s.settleMs * 1000.0);

    const auto renderStart = Clock::now();
    size_t next = 0;
    // True at the start so the first rendered run always carries a position.
    bool positionChanged = true;

    for (int64_t blockStart = 0; blockStart < s.totalFrames; blockStart += s.block)
    {
        // In real time each block waits until its own timeline time after renderStart, e.g. frame
        // 48000 at 48000 Hz waits until one second in; a late block starts at once and nothing is
        // skipped.
        if (s.realtime)
            std::this_thread::sleep_until (renderStart +
                                           std::chrono::duration_cast<Clock::duration> (
                                               std::chrono::duration<double> ((double) blockStart / s.sampleRate)));

        // The last block is cut to end at totalFrames.
        const int64_t blockEnd = std::min<int64_t> (blockStart + s.block, s.totalFrames);
        int64_t sub = blockStart;
        double blockSeconds = 0.0;

        while (sub < blockEnd)
        {
            // Transport changes at or before this frame take effect now.
            while (next < events.size() && events[next].frame <= sub && events[next].isTransport())
            {
                transport.apply (events[next], s.sampleRate);
                positionChanged = true;
                ++stats.eventsSent;
                ++next;
            }

            // The run ends at the block end unless a later transport event inside the block splits
            // it, e.g. a tempo change at frame 100 in block 0..256 gives runs 0..100 and 100..256.
            int64_t subEnd = blockEnd;

            for (size_t k = next; k < events.size() && events[k].frame < blockEnd; ++k)
            {
                if (events[k].isTransport() && events[k].frame > sub)
                {
                    subEnd = events[k].frame;
                    break;
                }
            }

            // Everything else before the next split goes into this run.
            const size_t first = next;

            // Stops at the first transport event, so events after a split point wait for the next
            // run.
            while (next < events.size() && events[next].frame < subEnd && !events[next].isTransport())
                ++next;

            // End markers are consumed but not counted as sent.
            stats.eventsSent +=
                (uint64_t) std::count_if (events.begin() + (long) first, events.begin() + (long) next,
                                          [] (const TimelineEvent& e) { return e.kind != TimelineEvent::Kind::end; });

            // subEnd is always past sub, so n is at least 1.
            const auto n = (uint32_t) (subEnd - sub);
            const double t = runOnce (n, sub, s.positionEveryBlock || positionChanged, transport.position,
                                      events.data() + first, events.data() + next);

            if (t < 0.0)
                return overflowError();

            blockSeconds += t;
            // After the first run the position is resent only after a transport change, unless
            // positionEveryBlock is set.
            positionChanged = false;

            if (callbacks.audio && !callbacks.audio (plugin.audioOutputs(), plugin.numAudioOutputs(), n))
            {
                error = "writing the output failed";
                return false;
            }

            // Advancing after the run makes the next run's position describe its own first frame.
            transport.advance (n, s.sampleRate);
            stats.frames += n;
            sub = subEnd;
        }

        stats.runSeconds += blockSeconds;
        // Load is the run time over the whole block's real duration, split runs included, e.g. 2
        // ms for 256 frames at 48000 Hz (5.33 ms) gives 0.375.
        const double load = blockSeconds / ((double) (blockEnd - blockStart) / s.sampleRate);

        if (load > stats.worstBlockLoad)
        {
            stats.worstBlockLoad = load;
            stats.worstBlockFrame = blockStart;
        }

        sleepMicros (s.blockSleepUs);
    }

    // Events at or past totalFrames were never sent; every kind except end is counted.
    for (; next < events.size(); ++next)
        if (events[next].kind != TimelineEvent::Kind::end)
            ++stats.eventsAfterEnd;

    stats.wallSeconds = std::chrono::duration<double> (Clock::now() - wallStart).count();
    return true;
}

bool instantiateLoop (const PluginInfo& info, UridMap& map, const InstanceConfig& config,
                      const LifecycleSettings& settings, const std::vector<ParamChange>& params, LifecycleStats& stats,
                      std::string& error)
{
    stats = {};
    const auto start = Clock::now();

    std::vector<TimelineEvent> events;
    TimelineEvent on, off;
    on.kind = off.kind = TimelineEvent::Kind::midi;
    on.bytes = { 0x90, 36, 100 };
    off.bytes = { 0x80, 36, 0 };
    on.frame = 0;
    // The note-off falls halfway through each instance's frames, e.g. 256 * 8 / 2 = frame 1024.
    off.frame = (int64_t) config.maxBlock * settings.blocksPerInstance / 2;
    events = { on, off };

    // Custom events replace the default note only in random-lifetime mode.
    if (settings.maxLifetimeMs > 0 && !settings.events.empty())
        events = settings.events;

    // A fixed seed repeats the same lifetimes and the same choice of instances that get the state.
    std::mt19937 random (settings.seed);

    for (int i = 0; i < settings.iterations; ++i)
    {
        PluginInstance plugin (info, map, config);

        if (!plugin.ok())
        {
            error = "instance " + std::to_string (i + 1) + ": " + plugin.error();
            return false;
        }

        const bool randomLifetime = settings.maxLifetimeMs > 0;

        // State is restored before activation, only in random-lifetime mode with a non-empty
        // state, and only when the generator's low bit is set, which picks about half the
        // instances.
        if (randomLifetime && !settings.state.empty() && (random() & 1u) != 0 && !plugin.restoreState (settings.state))
        {
            error = "instance " + std::to_string (i + 1) + ": " + plugin.error();
            return false;
        }

        plugin.activate();

        RenderSettings rs;
        rs.sampleRate = config.sampleRate;
        rs.block = config.maxBlock;
        rs.totalFrames = (int64_t) config.maxBlock * settings.blocksPerInstance;
        rs.bpm = settings.bpm;

        if (randomLifetime)
        {
            // Picks 0..maxLifetimeMs milliseconds and converts them to frames, e.g. 250 ms at
            // 48000 Hz gives 12000; at least one frame is rendered.
            const auto ms = (int64_t) (random() % (uint32_t) (settings.maxLifetimeMs + 1));
            rs.totalFrames = std::max<int64_t> (1, ms * (int64_t) config.sampleRate / 1000);
            // Real time makes the lifetime last that long on the wall clock.
            rs.realtime = true;
        }
        RenderStats rstats;
        RenderCallbacks none;

        // The parameters go to every new instance, in its first block.
        if (!render (plugin, map, rs, params, events, none, rstats, error))
        {
            error = "instance " + std::to_string (i + 1) + ": " + error;
            return false;
        }

        plugin.deactivate();
        ++stats.completed;
    }

    stats.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return true;
}
} // namespace gkhost
