/*
 * Parses the editor dump's command line into DumpOptions and supplies its usage text. Arguments
 * are read left to right, and an option that takes a value consumes the next argument. Parsing
 * stops at the first bad or unknown argument with a message naming it, leaving the options filled
 * up to that point.
 */
#include "DumpOptions.h"

namespace gkdump
{
namespace
{
    // Only the set of characters is checked, not their order; the trimmed text is then read by
    // getDoubleValue, so e.g. '1.5e3' gives 1500.
    bool parseNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty() || !t.containsOnly ("0123456789.-+eE"))
            return false;
        out = t.getDoubleValue();
        return true;
    }
} // namespace

juce::String dumpUsage()
{
    return "Usage: grusk-editor-dump [options]\n"
           "Builds a GRUSK processor and its editor without a display, runs it for a while and\n"
           "writes what the window shows.\n"
           "\n"
           "  --param ID=VALUE     set a parameter to a plain value (or a choice's label); repeatable\n"
           "  --lang sv|en         language setting in a private XDG_CONFIG_HOME\n"
           "  --play-bpm BPM       the host transport rolls at this tempo (default: stopped)\n"
           "  --no-audio           process no audio blocks at all\n"
           "  --rate HZ            sample rate (48000)\n"
           "  --block N            block size (256)\n"
           "  --ticks N            timer ticks to run before the dump (2)\n"
           "  --tick-ms MS         wall-clock length of one tick (33)\n"
           "  --width W            resize the editor to this width (its constrainer sets the height)\n"
           "  --png FILE           picture of the whole window\n"
           "  --json FILE          every component: class, name, bounds in design coordinates, state\n"
           "  --texts FILE|-       every text painted, in design coordinates (FILE.json: JSON, else a table)\n"
           "  --design-root CLASS  component whose coordinates are design coordinates (GruskContent)\n"
           "  --measure            print construction, first paint and per-tick costs\n";
}

juce::String parseDumpOptions (int argc, const char* const* argv, DumpOptions& o)
{
    // The loop starts at 1 to skip the program name. Any argument that matches no option,
    // positional ones included, ends parsing with an error.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        // Consumes the next argument by advancing i, so the loop skips it; it returns false when
        // none is left.
        const auto value = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= argc)
                return false;
            out = juce::String (juce::CharPointer_UTF8 (argv[++i]));
            return true;
        };
        const auto number = [&] (double& out) -> bool
        {
            juce::String text;
            return value (text) && parseNumber (text, out);
        };

        juce::String text;
        double x = 0.0;
        // --help only sets the flag; parsing goes on, and a later error is still returned.
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--param")
        {
            if (!value (text) || !text.containsChar ('='))
                return "--param needs ID=VALUE";
            // Splits at the first '=' and trims both sides: 'gain = 3=x' gives ID 'gain' and value
            // '3=x'. Repeated --param options accumulate, while other options overwrite on repeat.
            o.parameters.emplace_back (text.upToFirstOccurrenceOf ("=", false, false).trim(),
                                       text.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--lang")
        {
            if (!value (text) || (text != "sv" && text != "en"))
                return "--lang needs sv or en";
            o.language = text;
        }
        else if (arg == "--play-bpm")
        {
            // The tempo must lie above 0 and at most 999.
            if (!number (x) || x <= 0.0 || x > 999.0)
                return "--play-bpm needs a tempo above 0";
            o.playBpm = x;
        }
        else if (arg == "--no-audio")
            o.audio = false;
        else if (arg == "--rate")
        {
            if (!number (x) || x < 8000.0 || x > 384000.0)
                return "--rate needs a sample rate in Hz";
            o.sampleRate = x;
        }
        else if (arg == "--block")
        {
            if (!number (x) || x < 1.0 || x > 8192.0)
                return "--block needs a size from 1 to 8192";
            // Fractions are truncated: '--block 2.9' gives 2. The same cast applies to --ticks,
            // which also allows 0.
            o.blockSize = (int) x;
        }
        else if (arg == "--ticks")
        {
            if (!number (x) || x < 0.0 || x > 100000.0)
                return "--ticks needs a count";
            o.ticks = (int) x;
        }
        else if (arg == "--tick-ms")
        {
            if (!number (x) || x < 1.0 || x > 10000.0)
                return "--tick-ms needs milliseconds";
            o.tickMilliseconds = x;
        }
        else if (arg == "--width")
        {
            if (!number (x) || x < 1.0 || x > 16384.0)
                return "--width needs a width in pixels";
            o.width = (int) x;
        }
        else if (arg == "--png" || arg == "--json")
        {
            // Files are resolved against the current working directory at parse time; absolute
            // paths stay as given.
            if (!value (text))
                return arg + " needs a file";
            (arg == "--png" ? o.png : o.json) = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }
        else if (arg == "--texts")
        {
            if (!value (text))
                return "--texts needs a file or -";
            // Kept as text, so '-' can stand for standard output.
            o.texts = text;
        }
        else if (arg == "--design-root")
        {
            if (!value (text))
                return "--design-root needs a class name";
            o.designClass = text;
        }
        else if (arg == "--measure")
            o.measure = true;
        else
            return "unknown option " + arg;
    }
    // An empty string means every argument was accepted.
    return {};
}
} // namespace gkdump
