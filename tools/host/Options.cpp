/*
 * Turns the command line into an Options record and supplies the help text. parseOptions walks the
 * arguments once and splits "--name=value" forms. It sets booleans for flags and validates each
 * valued option through the number, integer and splitAssignment helpers before storing it. The
 * first problem ends parsing as a message, with Options partly filled. Conflicts between options
 * are checked only after every argument has been read.
 */
#include "Options.h"

#include "Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace gkhost
{
namespace
{
    // Accepts the value only when strtod consumes the whole string and the result is finite. So "
    // 1e3" gives 1000, while "", "12abc", "nan" and an overflowing "1e999" give nullopt.
    std::optional<double> number (const std::string& s)
    {
        char* end = nullptr;
        const double v = std::strtod (s.c_str(), &end);

        if (s.empty() || end != s.c_str() + s.size() || !std::isfinite (v))
            return std::nullopt;

        return v;
    }

    // Reads base 10 only, requires the whole string to be consumed, and treats lo and hi as
    // inclusive. strtoll saturates on overflow at values beyond every bound used in this file, so
    // huge inputs fail the range test. Example: integer("300", 1, 256) is nullopt.
    std::optional<int64_t> integer (const std::string& s, int64_t lo, int64_t hi)
    {
        char* end = nullptr;
        const long long v = std::strtoll (s.c_str(), &end, 10);

        if (s.empty() || end != s.c_str() + s.size() || v < lo || v > hi)
            return std::nullopt;

        return (int64_t) v;
    }

    // Splits at the first '=', so "a=b=c" gives name "a" and value "b=c". It fails when there is
    // no '=' or the name would be empty, but it allows an empty value, which callers must reject
    // themselves.
    bool splitAssignment (const std::string& s, std::string& name, std::string& value)
    {
        const auto eq = s.find ('=');

        if (eq == std::string::npos || eq == 0)
            return false;

        name = s.substr (0, eq);
        value = s.substr (eq + 1);
        return true;
    }
} // namespace

// The defaults, ranges and exit statuses below are fixed text, not read from Options or from the
// checks in parseOptions, so changing either needs a matching edit here.
std::string usage()
{
    return R"(grusk-host: renders an LV2 instrument offline, with MIDI, transport and parameters.

Usage: grusk-host [options]

Plugin
  --uri URI              plugin to load (default https://vindskafte.se/plugins/grusk)
  --bundle DIR           load this bundle directory first (otherwise LV2_PATH is searched)
  --info                 print class, ports, parameters and UIs, then exit
  --list-params          print the parameters as a table, then exit

Render
  --rate HZ              sample rate (48000)
  --block N              largest block (256); blocks split where the transport changes
  --bars N | --beats N | --seconds S | --frames N
                         render length (default: the script's 'end', else 4 bars)
  --bpm X                tempo at the start (120)
  --start POS            transport position of the first frame: 9:1 or 32b (1:1)
  --stopped              the transport stands still at the start
  --position every|change
                         send time:Position with every run (default) or only on changes
  --param ID=VALUE       set a parameter with the first block (repeatable); VALUE is a
                         plain value or, for a choice, one of its labels
  --event "TIME CMD ..." one timeline line (repeatable), see below
  --script FILE          timeline lines from FILE ('-' reads standard input)

Output
  --out FILE.wav         write the audio (24-bit PCM unless --bits says otherwise)
  --bits 16|24|32        WAV sample format; 32 is 32-bit float
  --midi-out FILE        write the MIDI the plugin sends: frame, status (hex), data bytes
  --print-midi           print the MIDI the plugin sends
  --param-out FILE       write the parameter changes the plugin reports: frame, ID, value
  --stats-json FILE      write levels, DSP load and counts as JSON
  -q, --quiet            print nothing but errors
  -v, --verbose          also print the timeline and the plugin's other output events

Timing
  --preroll N            run N blocks before the render (transport stopped, output dropped)
  --settle-ms N          sleep N ms before the first rendered block (background work)
  --block-sleep-us N     sleep N microseconds after every block
  --realtime             start every block at its real time
  --freewheel            tell the plugin it runs faster than real time (freeWheeling port)
  --control SYM=VALUE    value of a control input port (repeatable)
  --atom-size BYTES      size of each atom port buffer (65536, at least the plugin's minimum)

State
  --load-state FILE      restore a state saved with --save-state, before activation
  --save-state FILE      save the state (Turtle) after the render
  --load-state-blob FILE restore one raw state property from FILE
  --state-blob FILE      write the raw bytes of the state property after the render
  --state-key URI        the state property for the two blob options (default: the only
                         one the plugin stores, or "<plugin URI>:StateString")

Lifecycle
  --instantiate-loop N   instantiate, activate, run, deactivate and destroy N times, then exit
  --loop-blocks N        blocks run per instance (8)
  --loop-lifetime-ms N   instead, each instance plays in real time for a random 0..N ms, the
                         timeline (if any) from its start and --load-state (if given) restored
                         into a random half of them
  --loop-seed N          the random lifetimes' seed (1)

Timeline lines: "<time> <command> [arguments]"; '#' starts a comment.
  Times: 480f (frames), 1.5s, 250ms, 6b (quarter notes), 2:1 (bar 2, beat 1), "+" in front
  counts from the previous line. Musical times count from the first rendered frame at the
  script's tempo; they do not follow stop or locate.
  tempo BPM | play | stop | locate POS | end
  param ID VALUE
  note KEY VEL LENGTH [CH] | on KEY VEL [CH] | off KEY [VEL] [CH]
  cc NUM VAL [CH] | pc PROG [CH] | bend -8192..8191 [CH] | midi HEX...
  Channels are 1..16 (default 1); LENGTH is 480f, 0.5s, 100ms or 1b.

Exit status: 0 done, 1 bad arguments, 2 plugin not found or not instantiated, 3 render or file error.
)";
}

std::string parseOptions (int argc, const char* const* argv, Options& o)
{
    // argv[0] is skipped; copying the rest into strings lets the loop compare and split arguments
    // directly.
    std::vector<std::string> args (argv + 1, argv + argc);

    for (size_t i = 0; i < args.size(); ++i)
    {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;

        // Only arguments starting with "--" get an inline value split off at their first '='. So
        // "-q=1" stays whole and is reported as unknown, and "--param=a=b" yields the value "a=b".
        if (arg.rfind ("--", 0) == 0)
        {
            const auto eq = arg.find ('=');

            if (eq != std::string::npos)
            {
                value = arg.substr (eq + 1);
                arg = arg.substr (0, eq);
                hasInlineValue = true;
            }
        }

        // Takes the option's value from "--opt=value" or from the next argument.
        std::string missing;
        // When the value is a separate argument, take advances i so the outer loop skips it.
        // Whatever follows is taken as the value, even "--quiet" after "--out". At the end of the
        // list it fills missing and returns false.
        const auto take = [&]() -> bool
        {
            if (hasInlineValue)
                return true;

            if (i + 1 >= args.size())
            {
                missing = arg + " needs a value";
                return false;
            }

            value = args[++i];
            return true;
        };
        // Builds the error from the option name and the raw value: "--bpm=0" gives "--bpm: tempo
        // must be 1..999 bpm, not '0'".
        const auto bad = [&] (const std::string& what) { return arg + ": " + what + ", not '" + value + "'"; };

        // Flags refuse an inline value such as "--quiet=yes"; repeating a flag just sets it true
        // again.
        const auto flag = [&] (bool& target) -> std::string
        {
            if (hasInlineValue)
                return arg + " takes no value";

            target = true;
            return {};
        };

        std::string e;

        if (arg == "-h" || arg == "--help")
            e = flag (o.help);
        else if (arg == "--version")
            e = flag (o.version);
        else if (arg == "-q" || arg == "--quiet")
            e = flag (o.quiet);
        else if (arg == "-v" || arg == "--verbose")
            e = flag (o.verbose);
        else if (arg == "--info")
            e = flag (o.info);
        else if (arg == "--list-params")
            e = flag (o.listParams);
        else if (arg == "--stopped")
            e = flag (o.stopped);
        else if (arg == "--print-midi")
            e = flag (o.printMidi);
        else if (arg == "--realtime")
            e = flag (o.realtime);
        else if (arg == "--freewheel")
            e = flag (o.freewheel);
        else
        {
            // clang-format off
            static const char* const valueOptions[] = {
                "--uri",         "--bundle",          "--rate",       "--block",      "--bars",
                "--beats",       "--seconds",         "--frames",     "--bpm",        "--start",
                "--position",    "--param",           "--event",      "--script",     "--out",
                "--bits",        "--midi-out",        "--param-out",  "--stats-json", "--preroll",
                "--settle-ms",   "--block-sleep-us",  "--control",    "--atom-size",  "--load-state",
                "--save-state",  "--load-state-blob", "--state-blob", "--state-key",  "--instantiate-loop",
                "--loop-blocks", "--loop-lifetime-ms", "--loop-seed",
            };
            // clang-format on

            if (std::find (std::begin (valueOptions), std::end (valueOptions), arg) == std::end (valueOptions))
                return (arg.rfind ("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + args[i] +
                       "' (see --help)";

            // This is reached only for names in valueOptions. Any other argument has already
            // returned, as an unknown option if it starts with '-' or as an unexpected argument
            // otherwise, quoted as typed including any "=value".
            if (!take())
                return missing;

            if (arg == "--uri")
                o.uri = value;
            else if (arg == "--bundle")
                o.bundle = value;
            else if (arg == "--rate")
            {
                // Whole hertz only, so "44100.5" is rejected; on failure the old rate is kept,
                // though the error ends parsing anyway.
                const auto v = integer (value, 1000, 1536000);
                e = v ? "" : bad ("sample rate must be 1000..1536000 Hz");
                o.sampleRate = v ? (double) *v : o.sampleRate;
            }
            else if (arg == "--block")
            {
                const auto v = integer (value, 1, 65536);
                e = v ? "" : bad ("block must be 1..65536 frames");
                o.block = v ? (uint32_t) *v : o.block;
            }
            else if (arg == "--bars" || arg == "--beats" || arg == "--seconds")
            {
                // These three lengths accept fractions and zero, e.g. "--bars 2.5"; the option
                // name picks which field is written.
                const auto v = number (value);

                if (!v || *v < 0.0 || *v > 1.0e6)
                    e = bad ("length must be a number from 0 to 1e6");
                else
                    (arg == "--bars" ? o.bars : arg == "--beats" ? o.beats : o.seconds) = *v;
            }
            else if (arg == "--frames")
            {
                // Stores v as it is, so a bad value leaves frames empty before the error returns;
                // valid counts run from 0 to 2^40.
                const auto v = integer (value, 0, (int64_t) 1 << 40);
                e = v ? "" : bad ("frames must be a whole number from 0");
                o.frames = v;
            }
            else if (arg == "--bpm")
            {
                const auto v = number (value);
                e = v && *v >= 1.0 && *v <= 999.0 ? "" : bad ("tempo must be 1..999 bpm");
                // e is tested instead of v because v can hold a finite number outside 1..999 that
                // must not be stored.
                o.bpm = e.empty() ? *v : o.bpm;
            }
            else if (arg == "--start")
            {
                // Whatever parsePosition returns becomes o.startBeat; its absence means the text
                // was not a position.
                const auto v = parsePosition (value);
                e = v ? "" : bad ("position must be like 9:1 or 32b");
                o.startBeat = v ? *v : o.startBeat;
            }
            else if (arg == "--position")
            {
                // Any value other than "change" leaves every-block sending on; a wrong word still
                // returns the error before that matters.
                e = value == "every" || value == "change" ? "" : bad ("use 'every' or 'change'");
                o.positionEveryBlock = value != "change";
            }
            else if (arg == "--param")
            {
                std::string name, v;
                // Needs a name and a non-empty value, kept as text here so a choice label like
                // "mode=saw" can pass.
                e = splitAssignment (value, name, v) && !v.empty() ? "" : bad ("use ID=VALUE");
                // Parameters accumulate in command-line order rather than replacing one another.
                o.params.emplace_back (name, v);
            }
            else if (arg == "--event")
                o.timeline.push_back ({ false, value });
            else if (arg == "--script")
                o.timeline.push_back ({ true, value });
            else if (arg == "--out")
                o.out = value;
            else if (arg == "--bits")
            {
                // Only the exact strings 16, 24 and 32 are accepted; 32 selects float samples, not
                // 32-bit integers.
                if (value == "16")
                    o.format = WavWriter::Format::pcm16;
                else if (value == "24")
                    o.format = WavWriter::Format::pcm24;
                else if (value == "32")
                    o.format = WavWriter::Format::float32;
                else
                    e = bad ("use 16, 24 or 32");
            }
            else if (arg == "--midi-out")
                o.midiOut = value;
            else if (arg == "--param-out")
                o.paramOut = value;
            else if (arg == "--stats-json")
                o.statsJson = value;
            else if (arg == "--preroll")
            {
                // preroll counts blocks, not frames; on failure 0 is stored, though the error ends
                // parsing.
                const auto v = integer (value, 0, 1000000);
                e = v ? "" : bad ("preroll must be 0 or more blocks");
                o.preroll = v ? (int) *v : 0;
            }
            else if (arg == "--settle-ms")
            {
                const auto v = number (value);
                // Fractional milliseconds are allowed, up to one hour, e.g. "--settle-ms 2.5".
                e = v && *v >= 0.0 && *v <= 3.6e6 ? "" : bad ("settle time must be 0..3600000 ms");
                o.settleMs = e.empty() ? *v : 0.0;
            }
            else if (arg == "--block-sleep-us")
            {
                const auto v = integer (value, 0, 10000000);
                e = v ? "" : bad ("sleep must be 0..10000000 us");
                o.blockSleepUs = v ? (int) *v : 0;
            }
            else if (arg == "--control")
            {
                std::string name, v;
                // The value must parse as a finite number, which also rejects an empty value after
                // '='. It is narrowed to float, and a repeated symbol overwrites the earlier
                // setting in controls.
                const auto n = splitAssignment (value, name, v) ? number (v) : std::nullopt;
                e = n ? "" : bad ("use SYMBOL=NUMBER");

                if (n)
                    o.controls[name] = (float) *n;
            }
            else if (arg == "--atom-size")
            {
                const auto v = integer (value, 8336, (int64_t) 1 << 28);
                e = v ? "" : bad ("atom buffers must be 8336 bytes to 256 MiB");
                o.atomSize = v ? (size_t) *v : o.atomSize;
            }
            else if (arg == "--load-state")
                o.loadState = value;
            else if (arg == "--save-state")
                o.saveState = value;
            else if (arg == "--load-state-blob")
                o.loadStateBlob = value;
            else if (arg == "--state-blob")
                o.stateBlob = value;
            else if (arg == "--state-key")
                o.stateKey = value;
            else if (arg == "--instantiate-loop")
            {
                const auto v = integer (value, 1, 1000000);
                e = v ? "" : bad ("loop count must be 1 or more");
                // At least one instance; on failure 0 is stored, but parsing stops.
                o.instantiateLoop = v ? (int) *v : 0;
            }
            else if (arg == "--loop-lifetime-ms")
            {
                const auto v = integer (value, 1, 600000);
                e = v ? "" : bad ("lifetime must be 1 ms or more");
                o.loopLifetimeMs = v ? (int) *v : 0;
            }
            else if (arg == "--loop-seed")
            {
                // The range is the whole unsigned 32-bit span, so the cast to uint32_t cannot
                // change the value.
                const auto v = integer (value, 0, 4294967295LL);
                e = v ? "" : bad ("seed must be 0 or more");
                o.loopSeed = v ? (uint32_t) *v : 1;
            }
            else if (arg == "--loop-blocks")
            {
                const auto v = integer (value, 1, 1000000);
                e = v ? "" : bad ("blocks per instance must be 1 or more");
                // Unlike the other loop options, a failure keeps the previous block count.
                o.loopBlocks = v ? (int) *v : o.loopBlocks;
            }
        }

        // The first invalid option stops the loop; options already read stay set in o.
        if (!e.empty())
            return e;
    }

    // These are counted after the loop, so the conflict is found whatever the order; a length
    // field counts as given whenever it tests true.
    const int lengths = (o.bars ? 1 : 0) + (o.beats ? 1 : 0) + (o.seconds ? 1 : 0) + (o.frames ? 1 : 0);

    if (lengths > 1)
        return "give only one of --bars, --beats, --seconds and --frames";

    // The two restore options exclude each other, while saving state and writing a blob may be
    // combined.
    if (!o.loadState.empty() && !o.loadStateBlob.empty())
        return "give only one of --load-state and --load-state-blob";

    // An empty string is the success signal main checks for.
    return {};
}
} // namespace gkhost
