#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gkhost
{
// A position or a length on the render timeline. Musical values are in quarter notes on the
// render grid: beats counted from the first rendered frame at the script's tempo, with bars of
// four beats ("2:1" is beat 4). The grid does not follow transport stops or jumps.
struct TimeSpec
{
    enum class Unit
    {
        frames,
        seconds,
        beats
    };

    Unit unit = Unit::frames;
    double value = 0.0;
    bool relative = false; // "+..." counts from the previous line's position
};

// Parses "480f", "1.5s", "250ms", "6b", "2:3.5" and, with allowRelative, a leading "+".
// "0" alone is frame 0. Returns nothing for anything else.
std::optional<TimeSpec> parseTime (const std::string& text, bool allowRelative = true);

// A transport position: "bar:beat" (1-based, "9:1") or quarter notes ("32b"), as beats from 0.
std::optional<double> parsePosition (const std::string& text);

// Frame <-> grid beat conversion with tempo changes.
class TempoMap
{
public:
    TempoMap (double sampleRate = 48000.0, double bpm = 120.0);

    // A new tempo from the given frame on; frames before the last change are refused.
    bool addChange (double frame, double bpm);

    double frameAt (double beat) const noexcept;
    double beatAt (double frame) const noexcept;
    double bpmAt (double frame) const noexcept;
    double sampleRate() const noexcept { return rate; }

private:
    struct Segment
    {
        double frame, beat, bpm;
    };

    const Segment& segmentForFrame (double frame) const noexcept;
    const Segment& segmentForBeat (double beat) const noexcept;

    double rate;
    std::vector<Segment> segments;
};

struct TimelineEvent
{
    enum class Kind
    {
        tempo,  // value = bpm
        play,   // transport rolls
        stop,   // transport halts, position kept
        locate, // value = transport position in beats
        param,  // name = parameter ID, URI or label; text = value text
        midi,   // bytes
        end     // the render ends here unless the command line says otherwise
    };

    int64_t frame = 0;
    Kind kind = Kind::midi;
    double value = 0.0;
    std::string name;
    std::string text;
    std::vector<uint8_t> bytes;
    uint32_t property = 0; // param: the parameter's URID, filled in by the host
    std::string where;     // "file:line" for messages

    bool isTransport() const noexcept
    {
        return kind == Kind::tempo || kind == Kind::play || kind == Kind::stop || kind == Kind::locate;
    }
};

// Collects timeline lines ("<time> <command> [args]", '#' comments, double quotes for
// arguments with blanks) and turns them into events at render frames.
class TimelineBuilder
{
public:
    // Returns an empty string or a message naming where and what is wrong.
    std::string addLine (const std::string& line, const std::string& where);
    std::string addText (const std::string& text, const std::string& sourceName);

    struct Result
    {
        std::string error;
        std::vector<TimelineEvent> events; // by frame; at one frame: transport, params, note-offs, other MIDI
        TempoMap tempo;
        std::optional<int64_t> endFrame;
    };

    Result build (double sampleRate, double initialBpm) const;

private:
    struct Line
    {
        TimeSpec when;
        std::vector<std::string> words; // command and arguments
        std::string where;
    };

    std::vector<Line> lines;
};

// Splits a line into words: blanks separate, double quotes group, '#' outside quotes ends the line.
std::vector<std::string> splitWords (const std::string& line, std::string* error = nullptr);
} // namespace gkhost
