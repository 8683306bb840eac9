/*
 * Turns timeline text into frame-stamped events. TimelineBuilder::addLine splits a line into
 * words, parses its time and checks the command and arguments, then keeps the line; addText feeds
 * it line by line and stops at the first error. build resolves tempo changes first into a TempoMap
 * of constant-tempo segments, then converts every line's time (frames, seconds, beats, bar:beat or
 * a distance from the previous line) to a frame. It expands commands into events, with note giving
 * an on and an off, and sorts them by frame and by kind priority.
 */
#include "Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace gkhost
{
namespace
{
    // Every bar has four beats; bar:beat times are converted with this.
    constexpr double beatsPerBar = 4.0;

    std::optional<double> parseNumber (const std::string& s)
    {
        // strtod and strtol skip leading spaces, so a space first is rejected here; together with
        // the end check the whole string must be the number.
        if (s.empty() || std::isspace ((unsigned char) s[0]))
            return std::nullopt;

        char* end = nullptr;
        const double v = std::strtod (s.c_str(), &end);

        // The whole text must be consumed, and infinities and NaN are rejected.
        if (end != s.c_str() + s.size() || !std::isfinite (v))
            return std::nullopt;

        return v;
    }

    std::optional<long> parseInteger (const std::string& s, long lo, long hi)
    {
        if (s.empty() || std::isspace ((unsigned char) s[0]))
            return std::nullopt;

        char* end = nullptr;
        // Base 0 also accepts hex with 0x and octal with a leading 0, so "010" reads as 8; an
        // out-of-range value clamps and then fails the range check.
        const long v = std::strtol (s.c_str(), &end, 0);

        if (end != s.c_str() + s.size() || v < lo || v > hi)
            return std::nullopt;

        return v;
    }

    bool endsWith (const std::string& s, const std::string& tail)
    {
        return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Sets the order of events at the same frame: transport first, then parameters, then
    // note-offs, other MIDI, and end last.
    int priority (const TimelineEvent& e)
    {
        switch (e.kind)
        {
        case TimelineEvent::Kind::tempo:
        case TimelineEvent::Kind::play:
        case TimelineEvent::Kind::stop:
        case TimelineEvent::Kind::locate:
            return 0;
        case TimelineEvent::Kind::param:
            return 1;
        case TimelineEvent::Kind::midi:
        {
            // Note-offs first, so a note ending where the same note starts again is retriggered.
            const auto status = e.bytes.empty() ? 0 : (e.bytes[0] & 0xf0);
            // A note-on with velocity 0 counts as a note-off.
            const bool isOff = status == 0x80 || (status == 0x90 && e.bytes.size() > 2 && e.bytes[2] == 0);
            return isOff ? 2 : 3;
        }
        case TimelineEvent::Kind::end:
            return 4;
        }

        return 4;
    }
} // namespace

std::optional<TimeSpec> parseTime (const std::string& textIn, bool allowRelative)
{
    TimeSpec t;
    std::string text = textIn;

    // A leading '+' marks a distance from the previous line; it is refused where only absolute
    // times make sense.
    if (!text.empty() && text[0] == '+')
    {
        if (!allowRelative)
            return std::nullopt;

        t.relative = true;
        text.erase (0, 1);
    }

    // A bare 0 is the only time accepted without a unit; it keeps TimeSpec's default unit and
    // value.
    if (text == "0")
        return t;

    const auto colon = text.find (':');

    if (colon != std::string::npos)
    {
        if (t.relative)
            return std::nullopt; // bar:beat is a place, not a distance

        const auto bar = parseInteger (text.substr (0, colon), 1, 1000000);
        const auto beat = parseNumber (text.substr (colon + 1));

        // Bars count from 1 and beats from 1 up to but not including 5, so "3:2.5" becomes 2 * 4 +
        // 1.5 = 9.5 beats and "2:1" becomes 4 beats.
        if (!bar || !beat || *beat < 1.0 || *beat >= 1.0 + beatsPerBar)
            return std::nullopt;

        t.unit = TimeSpec::Unit::beats;
        t.value = (double) (*bar - 1) * beatsPerBar + (*beat - 1.0);
        return t;
    }

    struct Suffix
    {
        const char* text;
        TimeSpec::Unit unit;
        double scale;
    };

    // "ms" before "s", so "250ms" is not read as 250m seconds.
    static const Suffix suffixes[] = { { "ms", TimeSpec::Unit::seconds, 0.001 },
                                       { "s", TimeSpec::Unit::seconds, 1.0 },
                                       { "f", TimeSpec::Unit::frames, 1.0 },
                                       { "b", TimeSpec::Unit::beats, 1.0 } };

    for (const auto& s : suffixes)
    {
        if (!endsWith (text, s.text))
            continue;

        const auto v = parseNumber (text.substr (0, text.size() - std::char_traits<char>::length (s.text)));

        // Negative values and values above 1e12 are rejected.
        if (!v || *v < 0.0 || *v > 1.0e12)
            return std::nullopt;

        // Frame counts must be whole numbers.
        if (s.unit == TimeSpec::Unit::frames && std::floor (*v) != *v)
            return std::nullopt;

        t.unit = s.unit;
        // Milliseconds are stored as seconds, e.g. "250ms" gives 0.25.
        t.value = *v * s.scale;
        return t;
    }

    // A number without a known suffix, such as "480", is not a time.
    return std::nullopt;
}

std::optional<double> parsePosition (const std::string& text)
{
    const auto t = parseTime (text, false);

    // A position must be in beats or be frame 0; seconds and other frame counts are rejected, and
    // relative forms already fail in parseTime.
    if (!t || (t->unit != TimeSpec::Unit::beats && !(t->unit == TimeSpec::Unit::frames && t->value == 0.0)))
        return std::nullopt;

    return t->value;
}

//==============================================================================
TempoMap::TempoMap (double sampleRate, double bpm)
    : rate (sampleRate)
{
    // The first segment starts at frame 0 and beat 0 with the initial tempo.
    segments.push_back ({ 0.0, 0.0, bpm });
}

// Changes must come in non-decreasing frame order; an earlier frame returns false, the same frame
// replaces that segment's tempo.
bool TempoMap::addChange (double frame, double bpm)
{
    auto& last = segments.back();

    if (frame < last.frame)
        return false;

    if (frame == last.frame)
    {
        last.bpm = bpm;
        return true;
    }

    // The new segment's beat continues from the previous one, e.g. at 120 bpm and 48000 Hz a
    // change at frame 96000 starts at beat 4.
    const double beat = last.beat + (frame - last.frame) * last.bpm / (60.0 * rate);
    segments.push_back ({ frame, beat, bpm });
    return true;
}

const TempoMap::Segment& TempoMap::segmentForFrame (double frame) const noexcept
{
    // Finds the last segment starting at or before the frame; frames before 0 use the first
    // segment and extrapolate.
    auto it = std::upper_bound (segments.begin(), segments.end(), frame,
                                [] (double f, const Segment& s) { return f < s.frame; });
    return it == segments.begin() ? segments.front() : *(it - 1);
}

const TempoMap::Segment& TempoMap::segmentForBeat (double beat) const noexcept
{
    auto it = std::upper_bound (segments.begin(), segments.end(), beat,
                                [] (double b, const Segment& s) { return b < s.beat; });
    return it == segments.begin() ? segments.front() : *(it - 1);
}

double TempoMap::frameAt (double beat) const noexcept
{
    const auto& s = segmentForBeat (beat);
    // With segments at (0, 0, 120) and (96000, 4, 60) at 48000 Hz, beat 6 gives 96000 + 2 * 60 *
    // 48000 / 60 = 192000.
    return s.frame + (beat - s.beat) * 60.0 * rate / s.bpm;
}

double TempoMap::beatAt (double frame) const noexcept
{
    const auto& s = segmentForFrame (frame);
    return s.beat + (frame - s.frame) * s.bpm / (60.0 * rate);
}

double TempoMap::bpmAt (double frame) const noexcept
{
    return segmentForFrame (frame).bpm;
}

//==============================================================================
std::vector<std::string> splitWords (const std::string& line, std::string* error)
{
    // Splits at whitespace; double quotes group text, spaces and '#' included, into one word, and
    // '#' outside quotes ends the line; "" gives an empty word, and a"b c" gives the single word
    // ab c.
    std::vector<std::string> words;
    std::string current;
    bool inWord = false, quoted = false;

    for (char c : line)
    {
        if (quoted)
        {
            if (c == '"')
                quoted = false;
            else
                current += c;

            continue;
        }

        if (c == '#')
            break;

        if (c == '"')
        {
            quoted = true;
            inWord = true;
        }
        else if (std::isspace ((unsigned char) c))
        {
            if (inWord)
                words.push_back (current);

            current.clear();
            inWord = false;
        }
        else
        {
            current += c;
            inWord = true;
        }
    }

    // With an unterminated quote the error is set, yet the words so far are still returned.
    if (quoted && error != nullptr)
        *error = "unterminated quote";

    if (inWord)
        words.push_back (current);

    return words;
}

namespace
{
    struct CommandShape
    {
        const char* name;
        size_t minArgs, maxArgs;
    };

    // Argument counts per command, not counting the command word itself.
    const CommandShape commands[] = {
        { "tempo", 1, 1 }, { "play", 0, 0 },  { "stop", 0, 0 }, { "locate", 1, 1 }, { "param", 2, 2 },
        { "on", 2, 3 },    { "off", 1, 3 },   { "note", 3, 4 }, { "cc", 2, 3 },     { "pc", 1, 2 },
        { "bend", 1, 2 },  { "midi", 1, 64 }, { "end", 0, 0 },
    };

    std::string checkMidiArgs (const std::string& cmd, const std::vector<std::string>& a)
    {
        // Indexes are assumed valid because addLine checked the argument count first.
        const auto byte = [&] (size_t i, const char* what) -> std::string
        { return parseInteger (a[i], 0, 127) ? "" : std::string (what) + " must be 0..127, not '" + a[i] + "'"; };
        // A missing channel is accepted; it defaults later to channel 1.
        const auto channel = [&] (size_t i) -> std::string
        { return i >= a.size() || parseInteger (a[i], 1, 16) ? "" : "channel must be 1..16, not '" + a[i] + "'"; };

        std::string e;

        if (cmd == "on" || cmd == "note")
        {
            e = byte (1, "note");
            e = e.empty() ? byte (2, "velocity") : e;

            if (e.empty() && cmd == "note")
            {
                // The length is a duration: relative and bar:beat forms are refused.
                const auto len = parseTime (a[3], false);

                if (!len || (len->unit == TimeSpec::Unit::beats && a[3].find (':') != std::string::npos))
                    e = "note length must be like 480f, 0.5s, 100ms or 1b, not '" + a[3] + "'";
            }

            // The optional channel follows the fixed arguments: index 3 for on, 4 for note.
            return e.empty() ? channel (cmd == "on" ? 3 : 4) : e;
        }

        if (cmd == "off")
        {
            e = byte (1, "note");
            // The release velocity of off is optional.
            e = e.empty() && a.size() > 2 ? byte (2, "velocity") : e;
            return e.empty() ? channel (3) : e;
        }

        if (cmd == "cc")
        {
            e = byte (1, "controller");
            e = e.empty() ? byte (2, "value") : e;
            return e.empty() ? channel (3) : e;
        }

        if (cmd == "pc")
            return byte (1, "program").empty() ? channel (2) : byte (1, "program");

        if (cmd == "bend")
            return parseInteger (a[1], -8192, 8191) ? channel (2) : "bend must be -8192..8191, not '" + a[1] + "'";

        if (cmd == "midi")
        {
            for (size_t i = 1; i < a.size(); ++i)
            {
                char* end = nullptr;
                const long v = std::strtol (a[i].c_str(), &end, 16);

                // Each byte must be one or two hex digits, so "0x90" and "-1" are refused.
                if (a[i].empty() || a[i].size() > 2 || *end != '\0' || v < 0 || v > 255)
                    return "midi takes hex bytes like 90 24 7f, not '" + a[i] + "'";
            }

            return {};
        }

        return {};
    }

    uint8_t channelByte (const std::vector<std::string>& a, size_t i)
    {
        // Dereferences without checking because checkMidiArgs already validated the text; channels
        // 1..16 become 0..15, and a missing channel becomes 0.
        return (uint8_t) (i < a.size() ? *parseInteger (a[i], 1, 16) - 1 : 0);
    }

    uint8_t byteAt (const std::vector<std::string>& a, size_t i, uint8_t fallback = 0)
    {
        return (uint8_t) (i < a.size() ? *parseInteger (a[i], 0, 127) : fallback);
    }
} // namespace

// Returns an empty string for an accepted or blank line, otherwise an error prefixed with where;
// nothing is stored on error.
std::string TimelineBuilder::addLine (const std::string& text, const std::string& where)
{
    std::string splitError;
    auto words = splitWords (text, &splitError);

    if (!splitError.empty())
        return where + ": " + splitError;

    if (words.empty())
        return {};

    if (words.size() < 2)
        return where + ": expected '<time> <command> ...', got '" + text + "'";

    const auto when = parseTime (words[0]);

    if (!when)
        return where + ": '" + words[0] + "' is not a time (use 480f, 1.5s, 250ms, 6b, 2:1 or +1b)";

    // After dropping the time, words[0] is the command and arguments start at index 1, which is
    // what checkMidiArgs and build index by.
    words.erase (words.begin());
    const auto& cmd = words[0];
    const auto shape = std::find_if (std::begin (commands), std::end (commands),
                                     [&] (const CommandShape& s) { return cmd == s.name; });

    if (shape == std::end (commands))
        return where + ": unknown command '" + cmd + "'";

    const auto numArgs = words.size() - 1;

    if (numArgs < shape->minArgs || numArgs > shape->maxArgs)
        return where + ": wrong number of arguments for '" + cmd + "'";

    if (cmd == "tempo")
    {
        const auto bpm = parseNumber (words[1]);

        if (!bpm || *bpm < 1.0 || *bpm > 999.0)
            return where + ": tempo must be 1..999 bpm, not '" + words[1] + "'";

        // Tempo changes are resolved before other lines, so they cannot be placed relative to a
        // previous line.
        if (when->relative)
            return where + ": a tempo change needs an absolute time";
    }
    else if (cmd == "locate")
    {
        if (!parsePosition (words[1]))
            return where + ": locate takes a position like 9:1 or 32b, not '" + words[1] + "'";
    }
    else if (cmd == "param")
    {
        // The parameter value stays text here; nothing parses it.
        if (words[1].empty() || words[2].empty())
            return where + ": param takes a name and a value";
    }
    else
    {
        const auto e = checkMidiArgs (cmd, words);

        if (!e.empty())
            return where + ": " + e;
    }

    lines.push_back ({ *when, std::move (words), where });
    return {};
}

// Lines are numbered from 1; the first error stops reading, but lines added before it stay in the
// builder.
std::string TimelineBuilder::addText (const std::string& text, const std::string& sourceName)
{
    std::istringstream in (text);
    std::string line;
    int number = 0;

    while (std::getline (in, line))
    {
        ++number;
        auto e = addLine (line, sourceName + ":" + std::to_string (number));

        if (!e.empty())
            return e;
    }

    return {};
}

TimelineBuilder::Result TimelineBuilder::build (double sampleRate, double initialBpm) const
{
    Result r;
    // The tempo map is assigned before the check, so an error result still carries one.
    r.tempo = TempoMap (sampleRate, initialBpm);

    if (!(sampleRate > 0.0) || !(initialBpm >= 1.0 && initialBpm <= 999.0))
    {
        r.error = "sample rate and tempo must be positive";
        return r;
    }

    // Tempo changes first, earliest first, because each one moves every musical time after it.
    std::vector<size_t> pending;

    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].words[0] == "tempo")
            pending.push_back (i);

    const auto absoluteFrame = [&] (const TimeSpec& t)
    {
        switch (t.unit)
        {
        case TimeSpec::Unit::frames:
            return t.value;
        case TimeSpec::Unit::seconds:
            return t.value * sampleRate;
        case TimeSpec::Unit::beats:
            return r.tempo.frameAt (t.value);
        }

        return 0.0;
    };

    std::vector<double> resolved (lines.size(), 0.0);

    // Repeatedly takes the earliest pending change under the map built so far, so a beat-timed
    // change is placed with every earlier change already applied; ties keep the first in file
    // order.
    while (!pending.empty())
    {
        auto best = pending.begin();

        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (absoluteFrame (lines[*it].when) < absoluteFrame (lines[*best].when))
                best = it;

        const auto frame = std::round (absoluteFrame (lines[*best].when));
        r.tempo.addChange (frame, *parseNumber (lines[*best].words[1]));
        resolved[*best] = frame;
        pending.erase (best);
    }

    // Relative times count from the frame of the line before in file order, tempo lines included;
    // the first counts from frame 0.
    double previous = 0.0;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto& w = line.words;
        const auto& cmd = w[0];
        double frame = resolved[i];

        if (cmd != "tempo")
        {
            if (!line.when.relative)
                frame = std::round (absoluteFrame (line.when));
            else if (line.when.unit == TimeSpec::Unit::beats)
                frame = std::round (r.tempo.frameAt (r.tempo.beatAt (previous) + line.when.value));
            else
                frame = previous + std::round (line.when.unit == TimeSpec::Unit::seconds ? line.when.value * sampleRate
                                                                                         : line.when.value);
        }

        previous = frame;

        TimelineEvent e;
        e.frame = (int64_t) frame;
        e.where = line.where;

        const auto push = [&] (TimelineEvent::Kind k)
        {
            e.kind = k;
            r.events.push_back (e);
        };
        const auto pushMidi = [&] (std::vector<uint8_t> bytes)
        {
            e.bytes = std::move (bytes);
            push (TimelineEvent::Kind::midi);
        };

        if (cmd == "tempo")
        {
            e.value = *parseNumber (w[1]);
            push (TimelineEvent::Kind::tempo);
        }
        else if (cmd == "play")
            push (TimelineEvent::Kind::play);
        else if (cmd == "stop")
            push (TimelineEvent::Kind::stop);
        else if (cmd == "locate")
        {
            e.value = *parsePosition (w[1]);
            push (TimelineEvent::Kind::locate);
        }
        else if (cmd == "param")
        {
            e.name = w[1];
            e.text = w[2];
            push (TimelineEvent::Kind::param);
        }
        else if (cmd == "end")
        {
            push (TimelineEvent::Kind::end);

            // With several end lines the earliest becomes endFrame.
            if (!r.endFrame || *r.endFrame > e.frame)
                r.endFrame = e.frame;
        }
        else if (cmd == "on")
            pushMidi ({ (uint8_t) (0x90 | channelByte (w, 3)), byteAt (w, 1), byteAt (w, 2) });
        else if (cmd == "off")
            pushMidi ({ (uint8_t) (0x80 | channelByte (w, 3)), byteAt (w, 1), byteAt (w, 2, 0) });
        else if (cmd == "note")
        {
            const auto ch = channelByte (w, 4);
            pushMidi ({ (uint8_t) (0x90 | ch), byteAt (w, 1), byteAt (w, 2) });

            const auto len = *parseTime (w[3], false);
            double offFrame = frame;

            // The note length is measured from the note-on; a length in beats goes through the
            // tempo map, so it stretches with tempo changes.
            if (len.unit == TimeSpec::Unit::beats)
                offFrame = std::round (r.tempo.frameAt (r.tempo.beatAt (frame) + len.value));
            else
                offFrame += std::round (len.unit == TimeSpec::Unit::seconds ? len.value * sampleRate : len.value);

            e.frame = (int64_t) offFrame;
            // The note-off reuses the note-on's event, with the same where, at the later frame and
            // with velocity 0.
            pushMidi ({ (uint8_t) (0x80 | ch), byteAt (w, 1), 0 });
        }
        else if (cmd == "cc")
            pushMidi ({ (uint8_t) (0xb0 | channelByte (w, 3)), byteAt (w, 1), byteAt (w, 2) });
        else if (cmd == "pc")
            pushMidi ({ (uint8_t) (0xc0 | channelByte (w, 2)), byteAt (w, 1) });
        else if (cmd == "bend")
        {
            // The bend is offset to 0..16383 and sent as low then high seven bits, e.g. 0 becomes
            // 8192, giving 0x00, 0x40.
            const auto v = (unsigned) (*parseInteger (w[1], -8192, 8191) + 8192);
            pushMidi ({ (uint8_t) (0xe0 | channelByte (w, 2)), (uint8_t) (v & 0x7f), (uint8_t) (v >> 7) });
        }
        else if (cmd == "midi")
        {
            std::vector<uint8_t> bytes;

            for (size_t k = 1; k < w.size(); ++k)
                bytes.push_back ((uint8_t) std::strtol (w[k].c_str(), nullptr, 16));

            pushMidi (bytes);
        }
    }

    // The sort is stable, so events at the same frame and priority keep their file order.
    std::stable_sort (r.events.begin(), r.events.end(),
                      [] (const TimelineEvent& a, const TimelineEvent& b)
                      { return a.frame != b.frame ? a.frame < b.frame : priority (a) < priority (b); });
    return r;
}
} // namespace gkhost
