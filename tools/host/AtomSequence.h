#pragma once

#include "UridMap.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gkhost
{
// The URIDs the host reads and writes on atom ports.
struct AtomUrids
{
    explicit AtomUrids (UridMap& map);

    LV2_URID atomSequence, atomChunk, atomObject, atomBlank, atomFloat, atomDouble, atomInt, atomLong, atomBool,
        atomUrid, atomString, midiEvent, patchSet, patchProperty, patchValue, patchSubject, timePosition, timeFrame,
        timeSpeed, timeBar, timeBarBeat, timeBeat, timeBeatUnit, timeBeatsPerBar, timeBeatsPerMinute;
};

// What the host tells the plugin about its transport: bars are four quarter notes.
struct Position
{
    double beat = 0.0; // quarter notes from the start of the song
    double bpm = 120.0;
    bool playing = true;
    int64_t frame = 0; // transport position in frames
};

// An 8-byte aligned buffer for one atom port.
class AtomBuffer
{
public:
    explicit AtomBuffer (size_t capacityBytes = 65536);

    LV2_Atom_Sequence* sequence() noexcept { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    const LV2_Atom_Sequence* sequence() const noexcept
    {
        return reinterpret_cast<const LV2_Atom_Sequence*> (storage.data());
    }
    size_t capacity() const noexcept { return storage.size() * sizeof (uint64_t); }

    // An output port is handed over empty before every run: a Chunk whose size is the space
    // the plugin may fill.
    void prepareForOutput (const AtomUrids& urids) noexcept;

private:
    std::vector<uint64_t> storage;
};

// Fills an input sequence for one run. Every add returns false once the buffer is full; the
// sequence written so far stays valid.
class SequenceWriter
{
public:
    SequenceWriter (UridMap& map, const AtomUrids& urids);

    void begin (AtomBuffer& buffer);
    bool addMidi (uint32_t frame, const uint8_t* data, size_t size);
    bool addPosition (uint32_t frame, const Position& position);
    bool addPatchSet (uint32_t frame, LV2_URID property, float value);
    bool overflowed() const noexcept { return overflow; }

private:
    bool check (LV2_Atom_Forge_Ref ref) noexcept;

    const AtomUrids& ids;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
    bool overflow = false;
};

// One event the plugin wrote to an output port.
struct OutputEvent
{
    enum class Kind
    {
        midi,
        patchSet,
        other
    };

    uint32_t frame = 0;
    Kind kind = Kind::other;
    std::vector<uint8_t> bytes; // midi
    LV2_URID property = 0;      // patchSet
    double value = 0.0;         // patchSet, when numeric
    LV2_URID type = 0;          // the event body's type (object type for objects)
};

// Reads a sequence the plugin wrote, trusting no size in it beyond the buffer's capacity.
// Returns false when the sequence is malformed (what was readable is still returned).
bool readSequence (const AtomBuffer& buffer, const AtomUrids& urids, std::vector<OutputEvent>& out);

// A number in an atom of type Int, Long, Float, Double or Bool.
bool atomNumber (const LV2_Atom* atom, const AtomUrids& urids, double& value) noexcept;
} // namespace gkhost
