/*
 * Runs the command-line host. It loads a plugin description, then prints it, lists its parameters,
 * runs an instantiate-and-destroy loop, or renders audio. For a render, runHost checks the
 * command-line parameters and controls against the description and builds a timeline from scripts
 * and --event lines. It then creates the instance, restores any state, activates it, and gives
 * render callbacks that feed level meters, the WAV writer and the MIDI and parameter text files.
 * Afterwards it saves state if asked, prints a summary and warnings, and can write a JSON stats
 * file.
 */
#include "HostApp.h"

#include "Levels.h"
#include "PluginInfo.h"
#include "PluginInstance.h"
#include "Renderer.h"
#include "Timeline.h"
#include "UridMap.h"
#include "WavWriter.h"

#include <lv2/atom/atom.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace gkhost
{
namespace
{
    // 1 means bad arguments or scripts, 2 means the plugin could not be loaded or instantiated,
    // and 3 means a failure while running or handling files.
    enum ExitCode
    {
        exitOk = 0,
        exitUsage = 1,
        exitPlugin = 2,
        exitRuntime = 3
    };

    // Prints the message with the program prefix to stderr and hands the code back, so a caller
    // can return it in one statement.
    int complain (int code, const std::string& message)
    {
        std::fprintf (stderr, "grusk-host: %s\n", message.c_str());
        return code;
    }

    bool readFile (const std::string& path, std::string& content)
    {
        // The path "-" reads standard input instead of a file.
        if (path == "-")
        {
            content.assign (std::istreambuf_iterator<char> (std::cin), std::istreambuf_iterator<char>());
            return true;
        }

        std::ifstream in (path, std::ios::binary);

        if (!in)
            return false;

        content.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        // Reaching end of file is expected; only badbit counts as a failure.
        return !in.bad();
    }

    bool writeFile (const std::string& path, const void* data, size_t size)
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");

        if (f == nullptr)
            return false;

        const bool ok = std::fwrite (data, 1, size, f) == size;
        // fclose always runs, and a failing close also fails the write, since buffered bytes are
        // flushed there.
        return (std::fclose (f) == 0) && ok;
    }

    std::string fmt (double v, int decimals = 6)
    {
        // Infinities print as words rather than through printf.
        if (std::isinf (v))
            return v < 0 ? "-inf" : "inf";

        char buf[64];
        std::snprintf (buf, sizeof (buf), "%.*f", decimals, v);
        return buf;
    }

    // Shortest text that reads back as the same float.
    std::string num (float v)
    {
        char buf[64];

        // Stops at the first precision that reads back exactly: 1.25 fails at precisions 1 and 2
        // and stops at 3. Nine significant digits are enough for any float.
        for (int precision = 1; precision < 10; ++precision)
        {
            std::snprintf (buf, sizeof (buf), "%.*g", precision, (double) v);

            if (std::strtof (buf, nullptr) == v)
                break;
        }

        return buf;
    }

    std::string jsonNumber (double v)
    {
        // NaN and infinities become null, since JSON numbers cannot hold them.
        return std::isfinite (v) ? fmt (v, 9) : "null";
    }

    std::string jsonString (const std::string& s)
    {
        std::string out = "\"";

        for (unsigned char c : s)
        {
            if (c == '"' || c == '\\')
                out += std::string ("\\") + (char) c;
            else if (c < 0x20)
            {
                char buf[8];
                std::snprintf (buf, sizeof (buf), "\\u%04x", c);
                out += buf;
            }
            else
                out += (char) c;
        }

        return out + "\"";
    }

    // Prints one tab-separated record per line, with the record kind as the first field, so
    // scripts can filter by it.
    void printInfo (const PluginInfo& info)
    {
        std::printf ("uri\t%s\n", info.uri.c_str());
        std::printf ("name\t%s\n", info.name.c_str());
        std::printf ("class\t%s\t%s\n", info.classUri.c_str(), info.classLabel.c_str());
        std::printf ("bundle\t%s\n", info.bundleUri.c_str());
        std::printf ("binary\t%s\n", info.binaryUri.c_str());

        for (const auto& f : info.requiredFeatures)
            std::printf ("required-feature\t%s\n", f.c_str());

        for (const auto& f : info.optionalFeatures)
            std::printf ("optional-feature\t%s\n", f.c_str());

        for (const auto& f : info.extensionData)
            std::printf ("extension-data\t%s\n", f.c_str());

        for (const auto& ui : info.uis)
            std::printf ("ui\t%s\t%s\n", ui.uri.c_str(), ui.type.c_str());

        for (const auto& p : info.ports)
        {
            std::printf ("port\t%u\t%s\t%s\t%s\t%s", p.index, portTypeName (p.type).c_str(),
                         p.isInput ? "input" : "output", p.symbol.c_str(), p.name.c_str());

            // Only control ports print their default, minimum and maximum.
            if (p.type == PortInfo::Type::control)
                std::printf ("\tdefault=%s\tmin=%s\tmax=%s", num (p.defaultValue).c_str(), num (p.minimum).c_str(),
                             num (p.maximum).c_str());

            if (!p.supports.empty())
            {
                std::string s;

                for (const auto& u : p.supports)
                    s += (s.empty() ? "" : ",") + u;

                std::printf ("\tsupports=%s", s.c_str());
            }

            if (p.minimumSize > 0)
                std::printf ("\tminimum-size=%u", p.minimumSize);

            if (!p.designation.empty())
                std::printf ("\tdesignation=%s", p.designation.c_str());

            if (p.optional)
                std::printf ("\toptional");

            std::printf ("\n");
        }

        // Parameters are numbered from 1 in list order, the same numbering as printParamTable.
        int index = 0;

        for (const auto& p : info.params)
        {
            std::printf ("param\t%d\t%s\t%s\tmin=%s\tmax=%s\tdefault=%s\turi=%s", ++index, p.id.c_str(),
                         p.label.c_str(), num (p.minimum).c_str(), num (p.maximum).c_str(),
                         num (p.defaultValue).c_str(), p.uri.c_str());

            if (p.enumeration)
                std::printf ("\tenumeration");

            if (p.toggled)
                std::printf ("\ttoggled");

            if (p.integer)
                std::printf ("\tinteger");

            if (!p.writable)
                std::printf ("\tread-only");

            if (!p.scalePoints.empty())
            {
                std::string s;

                for (const auto& sp : p.scalePoints)
                    s += (s.empty() ? "" : "|") + sp.label;

                std::printf ("\tchoices=%s", s.c_str());
            }

            std::printf ("\n");
        }
    }

    void printParamTable (const PluginInfo& info)
    {
        // The column widths are minimums, so a long ID or label widens its own row instead of
        // being cut.
        std::printf ("%-4s %-12s %-20s %10s %10s %10s  %s\n", "#", "ID", "label", "min", "max", "default", "choices");
        int index = 0;

        for (const auto& p : info.params)
        {
            std::string choices;

            for (const auto& sp : p.scalePoints)
                choices += (choices.empty() ? "" : ", ") + sp.label;

            std::printf ("%-4d %-12s %-20s %10s %10s %10s  %s\n", ++index, p.id.c_str(), p.label.c_str(),
                         num (p.minimum).c_str(), num (p.maximum).c_str(), num (p.defaultValue).c_str(),
                         choices.c_str());
        }
    }

    std::string midiLine (int64_t frame, const std::vector<uint8_t>& bytes)
    {
        std::string line = std::to_string (frame);

        for (size_t i = 0; i < bytes.size(); ++i)
        {
            char buf[8];
            // The first byte is printed in hex and the rest in decimal: frame 480 with bytes 0x90
            // 0x3C 0x64 prints "480\t0x90\t60\t100".
            std::snprintf (buf, sizeof (buf), i == 0 ? "0x%02x" : "%u", bytes[i]);
            line += std::string ("\t") + buf;
        }

        return line;
    }

    // The property a blob option works on: --state-key, the only property, or JUCE's state string.
    const StateProperty* pickBlob (const std::vector<StateProperty>& props, const Options& o, const PluginInfo& info,
                                   std::string& error)
    {
        // A matching --state-key wins. Without a key, a single stored property is taken whatever
        // its key is.
        for (const auto& p : props)
            if ((!o.stateKey.empty() && p.key == o.stateKey) || (o.stateKey.empty() && props.size() == 1))
                return &p;

        // Without a key and with several properties, the fallback key is the plugin URI plus
        // ":StateString".
        if (o.stateKey.empty())
            for (const auto& p : props)
                if (p.key == info.uri + ":StateString")
                    return &p;

        // The error lists every stored key, so one can be passed with --state-key.
        error = "no state property " + (o.stateKey.empty() ? std::string ("to pick") : "<" + o.stateKey + ">") +
                "; the plugin stored:";

        for (const auto& p : props)
            error += " <" + p.key + ">";

        return nullptr;
    }
} // namespace

int runHost (const Options& o)
{
    PluginInfo info;
    std::string error;

    // Every mode needs the description, so it is loaded before anything else.
    if (!info.load (o.uri, o.bundle, error))
        return complain (exitPlugin, error);

    if (o.info)
    {
        printInfo (info);
        return exitOk;
    }

    if (o.listParams)
    {
        printParamTable (info);
        return exitOk;
    }

    // One URID map serves parameter lookups, the instance and output decoding, so URIDs agree
    // across all of them.
    UridMap map;

    // Parameters named on the command line.
    const auto resolveParam = [&] (const std::string& name, const std::string& text, ParamChange& change) -> bool
    {
        // Resolves a name to a writable parameter, maps its URI to a URID and parses the text as
        // its value. Failures leave their message in the shared error string.
        const auto* p = info.findParam (name);

        if (p == nullptr)
        {
            error = "the plugin has no parameter '" + name + "' (see --list-params)";
            return false;
        }

        if (!p->writable)
        {
            error = "parameter '" + name + "' is read-only";
            return false;
        }

        change.property = map.map (p->uri.c_str());
        return PluginInfo::parseValue (*p, text, change.value, error);
    };

    std::vector<ParamChange> initial;

    // --param values become changes sent before the run, and the first bad one stops the program.
    for (const auto& [name, text] : o.params)
    {
        ParamChange c;

        if (!resolveParam (name, text, c))
            return complain (exitUsage, "--param " + name + "=" + text + ": " + error);

        initial.push_back (c);
    }

    InstanceConfig config;
    config.sampleRate = o.sampleRate;
    config.maxBlock = o.block;
    config.atomCapacity = o.atomSize;
    config.freewheel = o.freewheel;
    config.controlValues = o.controls;

    // Each --control symbol must name a control input port; the values themselves reach the
    // instance through config.
    for (const auto& [symbol, value] : o.controls)
    {
        bool found = false;

        for (const auto& p : info.ports)
            found |= p.symbol == symbol && p.type == PortInfo::Type::control && p.isInput;

        if (!found)
            return complain (exitUsage, "--control: the plugin has no control input '" + symbol + "'");
    }

    // The timeline.
    TimelineBuilder builder;
    int eventNumber = 0;

    // Scripts and --event lines are added in command-line order, and the --event lines are
    // numbered for error messages.
    for (const auto& src : o.timeline)
    {
        if (src.isFile)
        {
            std::string text;

            if (!readFile (src.text, text))
                return complain (exitUsage, "cannot read script " + src.text);

            error = builder.addText (text, src.text == "-" ? "stdin" : src.text);
        }
        else
            error = builder.addLine (src.text, "--event " + std::to_string (++eventNumber));

        if (!error.empty())
            return complain (exitUsage, error);
    }

    // Given the sample rate and starting bpm, the builder turns beat times into frames.
    auto timeline = builder.build (o.sampleRate, o.bpm);

    if (!timeline.error.empty())
        return complain (exitUsage, timeline.error);

    // Timeline param events pass the same checks as --param and receive their URID and value in
    // place.
    for (auto& e : timeline.events)
    {
        if (e.kind != TimelineEvent::Kind::param)
            continue;

        ParamChange c;

        if (!resolveParam (e.name, e.text, c))
            return complain (exitUsage, e.where + ": " + error);

        e.property = c.property;
        e.value = c.value;
    }

    // The lifecycle loop finishes the program here; the length, output files and state saving
    // below are not used.
    if (o.instantiateLoop > 0)
    {
        LifecycleSettings ls;
        ls.iterations = o.instantiateLoop;
        ls.blocksPerInstance = o.loopBlocks;
        ls.bpm = o.bpm;
        ls.maxLifetimeMs = o.loopLifetimeMs;
        ls.seed = o.loopSeed;
        ls.events = timeline.events;

        if (!o.loadState.empty() && !readFile (o.loadState, ls.state))
            return complain (exitRuntime, "cannot read state file " + o.loadState);
        LifecycleStats stats;

        if (!instantiateLoop (info, map, config, ls, initial, stats, error))
            return complain (exitPlugin, error);

        if (!o.quiet)
            std::printf ("instantiated, ran and destroyed %d instances in %s s (%s ms each)\n", stats.completed,
                         fmt (stats.seconds, 3).c_str(), fmt (stats.seconds * 1000.0 / stats.completed, 2).c_str());

        return exitOk;
    }

    // The length: the command line, else the script's end, else four bars.
    int64_t total = 0;

    // --seconds 2 at 48000 Hz gives 96000 frames, and --bars 2 asks the tempo map for the frame at
    // beat 8.
    if (o.frames)
        total = *o.frames;
    else if (o.seconds)
        total = std::llround (*o.seconds * o.sampleRate);
    else if (o.bars || o.beats)
        total = std::llround (timeline.tempo.frameAt (o.bars ? *o.bars * 4.0 : *o.beats));
    else if (timeline.endFrame)
        total = *timeline.endFrame;
    else
        total = std::llround (timeline.tempo.frameAt (16.0));

    if (o.verbose)
        for (const auto& e : timeline.events)
            std::printf ("timeline\t%lld\t%s\n", (long long) e.frame, e.where.c_str());

    // The instance, its state, its outputs.
    PluginInstance plugin (info, map, config);

    if (!plugin.ok())
        return complain (exitPlugin, plugin.error());

    // Turtle state is restored first, then any blob, and both before activate.
    if (!o.loadState.empty())
    {
        std::string turtle;

        if (!readFile (o.loadState, turtle))
            return complain (exitRuntime, "cannot read state file " + o.loadState);

        if (!plugin.restoreState (turtle))
            return complain (exitRuntime, o.loadState + ": " + plugin.error());
    }

    if (!o.loadStateBlob.empty())
    {
        StateProperty p;
        std::string bytes;

        if (!readFile (o.loadStateBlob, bytes))
            return complain (exitRuntime, "cannot read state blob " + o.loadStateBlob);

        // Without --state-key the blob goes to the plugin URI plus ":StateString", the same key
        // pickBlob falls back to.
        p.key = o.stateKey.empty() ? info.uri + ":StateString" : o.stateKey;
        p.type = LV2_ATOM__String;
        p.flags = 1 | 2; // POD, portable
        p.value.assign (bytes.begin(), bytes.end());

        if (p.value.empty() || p.value.back() != 0)
            p.value.push_back (0); // a String atom carries its terminating NUL

        if (!plugin.restoreRawState ({ p }))
            return complain (exitRuntime, o.loadStateBlob + ": " + plugin.error());
    }

    // Activation comes after the state restore and before any output file is opened.
    plugin.activate();

    WavWriter wav;
    // This count sets both the WAV file's channels and the number of level meters.
    const int channels = plugin.numAudioOutputs();

    if (!o.out.empty())
    {
        if (channels == 0)
            return complain (exitUsage, "the plugin has no audio output to write");

        if (!wav.open (o.out, channels, (uint32_t) o.sampleRate, o.format))
            return complain (exitRuntime, wav.error());
    }

    std::FILE* midiFile = nullptr;
    std::FILE* paramFile = nullptr;

    // Opens a text output and writes its header line; an empty path means no file and counts as
    // success.
    const auto openText = [&] (const std::string& path, std::FILE*& f, const char* header) -> bool
    {
        if (path.empty())
            return true;

        f = std::fopen (path.c_str(), "w");

        if (f != nullptr)
            std::fputs (header, f);

        return f != nullptr;
    };

    // errno still holds the reason from the failed fopen.
    if (!openText (o.midiOut, midiFile, "# frame\tstatus\tdata...\n"))
        return complain (exitRuntime, "cannot create " + o.midiOut + ": " + std::strerror (errno));

    if (!openText (o.paramOut, paramFile, "# frame\tid\tvalue\n"))
        return complain (exitRuntime, "cannot create " + o.paramOut + ": " + std::strerror (errno));

    Levels levels (channels);
    // These counters feed the summary and the JSON stats.
    uint64_t midiCount = 0, paramCount = 0, otherCount = 0;

    RenderCallbacks callbacks;
    // Levels see every block even without a WAV file, and a failed write is returned to render as
    // false.
    callbacks.audio = [&] (const float* const* data, int, uint32_t n)
    {
        levels.add (data, n);
        return !wav.isOpen() || wav.write (data, n);
    };
    // Sorts output events by kind: MIDI goes to its file and optionally to stdout, patch:Set goes
    // to the parameter file, and anything else is only counted.
    callbacks.event = [&] (int64_t frame, const OutputEvent& e)
    {
        if (e.kind == OutputEvent::Kind::midi)
        {
            ++midiCount;
            const auto line = midiLine (frame, e.bytes);

            if (midiFile != nullptr)
                std::fprintf (midiFile, "%s\n", line.c_str());

            if (o.printMidi)
                std::printf ("midi\t%s\n", line.c_str());
        }
        else if (e.kind == OutputEvent::Kind::patchSet)
        {
            ++paramCount;
            // The property URID is shown as the parameter's ID when the plugin declares it,
            // otherwise as the raw URI, otherwise as "?".
            const char* uri = map.unmap (e.property);
            const auto* p = uri != nullptr ? info.findParam (uri) : nullptr;
            const std::string id = p != nullptr ? p->id : (uri != nullptr ? uri : "?");

            if (paramFile != nullptr)
                std::fprintf (paramFile, "%lld\t%s\t%s\n", (long long) frame, id.c_str(),
                              num ((float) e.value).c_str());

            if (o.verbose)
                std::printf ("param-out\t%lld\t%s\t%s\n", (long long) frame, id.c_str(), num ((float) e.value).c_str());
        }
        else
        {
            ++otherCount;

            if (o.verbose)
            {
                const char* type = map.unmap (e.type);
                std::printf ("event-out\t%lld\t%s\n", (long long) frame, type != nullptr ? type : "?");
            }
        }
    };

    RenderSettings rs;
    rs.sampleRate = o.sampleRate;
    rs.block = o.block;
    rs.totalFrames = total;
    rs.bpm = o.bpm;
    rs.startBeat = o.startBeat;
    rs.playing = !o.stopped;
    rs.positionEveryBlock = o.positionEveryBlock;
    rs.prerollBlocks = o.preroll;
    rs.settleMs = o.settleMs;
    rs.blockSleepUs = o.blockSleepUs;
    rs.realtime = o.realtime;

    // A tempo change at frame 0 is the starting tempo of the transport, too.
    if (!timeline.events.empty() && timeline.events.front().frame == 0)
        for (const auto& e : timeline.events)
            if (e.frame == 0 && e.kind == TimelineEvent::Kind::tempo)
                rs.bpm = e.value;

    // render receives the initial changes and the resolved timeline, and fills stats for the
    // summary.
    RenderStats stats;
    const bool rendered = render (plugin, map, rs, initial, timeline.events, callbacks, stats, error);

    // The text files and the WAV file are closed before the render result is checked, so output
    // written so far is flushed even after a failed render.
    if (midiFile != nullptr)
        std::fclose (midiFile);

    if (paramFile != nullptr)
        std::fclose (paramFile);

    // A WAV close error is reported ahead of any render error.
    if (wav.isOpen() && !wav.close())
        return complain (exitRuntime, o.out + ": " + wav.error());

    if (!rendered)
        return complain (exitRuntime, error);

    // State after the render.
    if (!o.saveState.empty())
    {
        std::string turtle;

        // State is saved after the render, so it includes changes the timeline made.
        if (!plugin.saveState (turtle))
            return complain (exitRuntime, plugin.error());

        if (!writeFile (o.saveState, turtle.data(), turtle.size()))
            return complain (exitRuntime, "cannot write " + o.saveState);
    }

    if (!o.stateBlob.empty())
    {
        std::vector<StateProperty> props;

        if (!plugin.saveRawState (props))
            return complain (exitRuntime, plugin.error());

        const auto* p = pickBlob (props, o, info, error);

        if (p == nullptr)
            return complain (exitRuntime, error);

        auto size = p->value.size();

        // A String value carries its terminating NUL, which is left out of the blob file; loading
        // a blob adds it back.
        if (p->type == LV2_ATOM__String && size > 0 && p->value.back() == 0)
            --size;

        if (!writeFile (o.stateBlob, p->value.data(), size))
            return complain (exitRuntime, "cannot write " + o.stateBlob);
    }

    // Deactivation comes only after both kinds of state have been saved.
    plugin.deactivate();

    const double seconds = (double) stats.frames / o.sampleRate;
    const double load = stats.dspLoad (o.sampleRate);
    // 96000 frames at 48000 Hz is 2 s of audio; rendered in 0.1 s, the real-time factor is 20. A
    // zero run time gives 0 rather than dividing.
    const double factor = stats.runSeconds > 0.0 ? seconds / stats.runSeconds : 0.0;

    if (!o.quiet)
    {
        std::printf ("plugin\t%s (%s)\n", info.uri.c_str(), info.name.c_str());
        std::printf ("rendered\t%lld frames, %s s at %d Hz, block %u, %s bpm\n", (long long) stats.frames,
                     fmt (seconds, 3).c_str(), (int) o.sampleRate, o.block, fmt (rs.bpm, 2).c_str());

        if (!o.out.empty())
            std::printf ("output\t%s (%s, %d channels)\n", o.out.c_str(),
                         o.format == WavWriter::Format::float32
                             ? "32-bit float"
                             : (o.format == WavWriter::Format::pcm16 ? "16-bit" : "24-bit"),
                         channels);

        for (int c = 0; c < channels; ++c)
            std::printf ("channel %d\tpeak %s dBFS (%s)\trms %s dBFS (%s)\n", c + 1,
                         fmt (Levels::toDb (levels.peak (c)), 2).c_str(), fmt (levels.peak (c)).c_str(),
                         fmt (Levels::toDb (levels.rms (c)), 2).c_str(), fmt (levels.rms (c)).c_str());

        std::printf ("dsp load\t%s %% of real time (real-time factor %sx), worst block %s %% at frame %lld\n",
                     fmt (load * 100.0, 2).c_str(), fmt (factor, 1).c_str(),
                     fmt (stats.worstBlockLoad * 100.0, 2).c_str(), (long long) stats.worstBlockFrame);
        std::printf ("events\t%llu timeline events sent; %llu MIDI events and %llu parameter changes received\n",
                     (unsigned long long) stats.eventsSent, (unsigned long long) midiCount,
                     (unsigned long long) paramCount);
        std::printf ("latency\t%s frames\n", num (plugin.latency()).c_str());
    }

    // Non-finite samples are summed over all channels into one warning.
    uint64_t nonFinite = 0;

    for (int c = 0; c < channels; ++c)
        nonFinite += levels.nonFinite (c);

    if (nonFinite > 0)
        std::fprintf (stderr, "grusk-host: warning: %llu samples were NaN or infinite (written as 0)\n",
                      (unsigned long long) nonFinite);

    if (stats.eventsAfterEnd > 0)
        std::fprintf (stderr, "grusk-host: warning: %llu timeline events lie after the end and were not sent\n",
                      (unsigned long long) stats.eventsAfterEnd);

    if (stats.malformedOutputs > 0)
        std::fprintf (stderr, "grusk-host: warning: the plugin wrote %llu malformed output sequences\n",
                      (unsigned long long) stats.malformedOutputs);

    // The JSON is assembled by hand, and jsonNumber turns non-finite values into null.
    if (!o.statsJson.empty())
    {
        std::ostringstream j;
        j << "{\n  \"plugin\": " << jsonString (info.uri) << ",\n  \"sampleRate\": " << (int) o.sampleRate
          << ",\n  \"block\": " << o.block << ",\n  \"frames\": " << stats.frames
          << ",\n  \"seconds\": " << jsonNumber (seconds) << ",\n  \"channels\": [";

        for (int c = 0; c < channels; ++c)
            j << (c ? ", " : "") << "{\"peak\": " << jsonNumber (levels.peak (c))
              << ", \"rms\": " << jsonNumber (levels.rms (c))
              << ", \"peakDb\": " << jsonNumber (Levels::toDb (levels.peak (c)))
              << ", \"rmsDb\": " << jsonNumber (Levels::toDb (levels.rms (c)))
              << ", \"nonFinite\": " << levels.nonFinite (c) << "}";

        j << "],\n  \"runSeconds\": " << jsonNumber (stats.runSeconds) << ",\n  \"dspLoad\": " << jsonNumber (load)
          << ",\n  \"realTimeFactor\": " << jsonNumber (factor)
          << ",\n  \"worstBlockLoad\": " << jsonNumber (stats.worstBlockLoad)
          << ",\n  \"worstBlockFrame\": " << stats.worstBlockFrame << ",\n  \"runCalls\": " << stats.runCalls
          << ",\n  \"eventsSent\": " << stats.eventsSent << ",\n  \"eventsAfterEnd\": " << stats.eventsAfterEnd
          << ",\n  \"midiOut\": " << midiCount << ",\n  \"paramOut\": " << paramCount
          << ",\n  \"otherOut\": " << otherCount << ",\n  \"malformedOutputs\": " << stats.malformedOutputs
          << ",\n  \"latency\": " << jsonNumber (plugin.latency()) << "\n}\n";
        const auto text = j.str();

        if (!writeFile (o.statsJson, text.data(), text.size()))
            return complain (exitRuntime, "cannot write " + o.statsJson);
    }

    return exitOk;
}
} // namespace gkhost
