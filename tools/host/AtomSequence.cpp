/*
 * Builds and parses the LV2 atom sequences that pass between the host and a plugin on its atom
 * ports. AtomUrids maps every URI the host uses once, up front. AtomBuffer holds 8-byte aligned
 * storage. After begin, SequenceWriter forges MIDI, time-position and patch:Set events into an
 * input buffer, and it sets an overflow flag on the first write that does not fit. For outputs,
 * prepareForOutput marks the buffer as an empty Chunk before the run, and readSequence walks what
 * the plugin wrote, checking each size against the buffer before reading past it.
 */
#include "AtomSequence.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gkhost
{
AtomUrids::AtomUrids (UridMap& m)
    : atomSequence (m.map (LV2_ATOM__Sequence))
    , atomChunk (m.map (LV2_ATOM__Chunk))
    , atomObject (m.map (LV2_ATOM__Object))
    , atomBlank (m.map (LV2_ATOM__Blank))
    , atomFloat (m.map (LV2_ATOM__Float))
    , atomDouble (m.map (LV2_ATOM__Double))
    , atomInt (m.map (LV2_ATOM__Int))
    , atomLong (m.map (LV2_ATOM__Long))
    , atomBool (m.map (LV2_ATOM__Bool))
    , atomUrid (m.map (LV2_ATOM__URID))
    , atomString (m.map (LV2_ATOM__String))
    , midiEvent (m.map (LV2_MIDI__MidiEvent))
    , patchSet (m.map (LV2_PATCH__Set))
    , patchProperty (m.map (LV2_PATCH__property))
    , patchValue (m.map (LV2_PATCH__value))
    , patchSubject (m.map (LV2_PATCH__subject))
    , timePosition (m.map (LV2_TIME__Position))
    , timeFrame (m.map (LV2_TIME__frame))
    , timeSpeed (m.map (LV2_TIME__speed))
    , timeBar (m.map (LV2_TIME__bar))
    , timeBarBeat (m.map (LV2_TIME__barBeat))
    , timeBeat (m.map (LV2_TIME__beat))
    , timeBeatUnit (m.map (LV2_TIME__beatUnit))
    , timeBeatsPerBar (m.map (LV2_TIME__beatsPerBar))
    , timeBeatsPerMinute (m.map (LV2_TIME__beatsPerMinute))
{
}

//==============================================================================
AtomBuffer::AtomBuffer (size_t capacityBytes)
    : storage ((std::max (capacityBytes, sizeof (LV2_Atom_Sequence)) + sizeof (uint64_t) - 1) / sizeof (uint64_t), 0)
{
}

void AtomBuffer::prepareForOutput (const AtomUrids& urids) noexcept
{
    auto* seq = sequence();
    seq->atom.type = urids.atomChunk;
    // The size tells the plugin how many bytes after the header it may use; the default 65536-byte
    // buffer offers 65528.
    seq->atom.size = (uint32_t) (capacity() - sizeof (LV2_Atom));
}

//==============================================================================
SequenceWriter::SequenceWriter (UridMap& map, const AtomUrids& urids)
    : ids (urids)
{
    // The forge needs the URID map feature to look up its own atom types.
    lv2_atom_forge_init (&forge, map.mapFeature());
}

bool SequenceWriter::check (LV2_Atom_Forge_Ref ref) noexcept
{
    // A zero ref is how the forge reports a write that did not fit. The flag stays set until the
    // next begin, so later adds write nothing.
    if (ref == 0)
        overflow = true;

    return !overflow;
}

void SequenceWriter::begin (AtomBuffer& buffer)
{
    // Reset for each run. The forge writes from the start of the buffer, and the sequence header
    // (unit 0, frame times) opens the frame that holds every event.
    overflow = false;
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.sequence()), (uint32_t) buffer.capacity());
    check (lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0));
}

bool SequenceWriter::addMidi (uint32_t frame, const uint8_t* data, size_t size)
{
    // An empty MIDI message is skipped without an error.
    if (overflow || size == 0)
        return !overflow;

    check (lv2_atom_forge_frame_time (&forge, frame));
    check (lv2_atom_forge_atom (&forge, (uint32_t) size, ids.midiEvent));
    check (lv2_atom_forge_write (&forge, data, (uint32_t) size));
    return !overflow;
}

bool SequenceWriter::addPosition (uint32_t frame, const Position& p)
{
    if (overflow)
        return false;

    // Bars are four quarter notes: beat 9.5 gives bar 2 and barBeat 1.5. floor keeps negative
    // beats in the bar before, so beat -1 gives bar -1 and barBeat 3.
    const auto bar = (int64_t) std::floor (p.beat / 4.0);
    const auto barBeat = (float) (p.beat - (double) bar * 4.0);
    LV2_Atom_Forge_Frame object;

    check (lv2_atom_forge_frame_time (&forge, frame));
    check (lv2_atom_forge_object (&forge, &object, 0, ids.timePosition));

    // Keys are written only when the object header fitted; pop closes the object so that its size
    // covers the properties.
    if (!overflow)
    {
        check (lv2_atom_forge_key (&forge, ids.timeFrame));
        check (lv2_atom_forge_long (&forge, p.frame));
        check (lv2_atom_forge_key (&forge, ids.timeSpeed));
        check (lv2_atom_forge_float (&forge, p.playing ? 1.0f : 0.0f));
        check (lv2_atom_forge_key (&forge, ids.timeBar));
        check (lv2_atom_forge_long (&forge, bar));
        check (lv2_atom_forge_key (&forge, ids.timeBarBeat));
        check (lv2_atom_forge_float (&forge, barBeat));
        check (lv2_atom_forge_key (&forge, ids.timeBeat));
        check (lv2_atom_forge_double (&forge, p.beat));
        check (lv2_atom_forge_key (&forge, ids.timeBeatUnit));
        check (lv2_atom_forge_int (&forge, 4));
        check (lv2_atom_forge_key (&forge, ids.timeBeatsPerBar));
        check (lv2_atom_forge_float (&forge, 4.0f));
        check (lv2_atom_forge_key (&forge, ids.timeBeatsPerMinute));
        check (lv2_atom_forge_float (&forge, (float) p.bpm));
        lv2_atom_forge_pop (&forge, &object);
    }

    return !overflow;
}

bool SequenceWriter::addPatchSet (uint32_t frame, LV2_URID property, float value)
{
    if (overflow)
        return false;

    LV2_Atom_Forge_Frame object;
    check (lv2_atom_forge_frame_time (&forge, frame));
    check (lv2_atom_forge_object (&forge, &object, 0, ids.patchSet));

    if (!overflow)
    {
        check (lv2_atom_forge_key (&forge, ids.patchProperty));
        check (lv2_atom_forge_urid (&forge, property));
        check (lv2_atom_forge_key (&forge, ids.patchValue));
        check (lv2_atom_forge_float (&forge, value));
        lv2_atom_forge_pop (&forge, &object);
    }

    return !overflow;
}

//==============================================================================
bool atomNumber (const LV2_Atom* a, const AtomUrids& u, double& value) noexcept
{
    if (a == nullptr)
        return false;

    // The atom body follows the header directly.
    const void* body = a + 1;

    // Each type is accepted only with its exact body size, and any other atom returns false with
    // value unchanged.
    if ((a->type == u.atomInt || a->type == u.atomBool) && a->size == sizeof (int32_t))
        value = *static_cast<const int32_t*> (body);
    else if (a->type == u.atomLong && a->size == sizeof (int64_t))
        value = (double) *static_cast<const int64_t*> (body);
    else if (a->type == u.atomFloat && a->size == sizeof (float))
        value = *static_cast<const float*> (body);
    else if (a->type == u.atomDouble && a->size == sizeof (double))
        value = *static_cast<const double*> (body);
    else
        return false;

    return true;
}

namespace
{
    // Reads the properties of an object body of the given size without trusting its sizes.
    void readPatchSet (const LV2_Atom_Object_Body* body, uint32_t size, const AtomUrids& u, OutputEvent& e)
    {
        // Properties start after the object body's id and otype fields.
        const auto* p = reinterpret_cast<const uint8_t*> (body) + sizeof (LV2_Atom_Object_Body);
        const auto* end = reinterpret_cast<const uint8_t*> (body) + size;

        while (p + sizeof (LV2_Atom_Property_Body) <= end)
        {
            const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*> (p);
            const auto valueSize = (size_t) prop->value.size;

            // The value size is checked against what is left after this property's header before
            // the value is read. An oversized value ends the scan without error and keeps what was
            // already read.
            if (valueSize > (size_t) (end - p) - sizeof (LV2_Atom_Property_Body))
                return;

            // patch:property is taken only as a URID of the right size. patch:value goes through
            // atomNumber, so a value that is not a number leaves e.value unchanged.
            if (prop->key == u.patchProperty && prop->value.type == u.atomUrid && valueSize == sizeof (LV2_URID))
                e.property = reinterpret_cast<const LV2_Atom_URID*> (&prop->value)->body;
            else if (prop->key == u.patchValue)
                atomNumber (&prop->value, u, e.value);

            // Values are padded to 8 bytes, so a 4-byte float moves p by the property header plus
            // 8.
            p += sizeof (LV2_Atom_Property_Body) + lv2_atom_pad_size ((uint32_t) valueSize);
        }
    }
} // namespace

bool readSequence (const AtomBuffer& buffer, const AtomUrids& u, std::vector<OutputEvent>& out)
{
    const auto* seq = buffer.sequence();

    // A plugin that wrote nothing may leave the Chunk as it was handed over.
    if (seq->atom.type == u.atomChunk)
        return true;

    if (seq->atom.type != u.atomSequence)
        return false;

    // The sequence must hold its own body header and must fit in the buffer after the atom header.
    if (seq->atom.size < sizeof (LV2_Atom_Sequence_Body) || seq->atom.size > buffer.capacity() - sizeof (LV2_Atom))
        return false;

    const auto* p = reinterpret_cast<const uint8_t*> (&seq->body) + sizeof (LV2_Atom_Sequence_Body);
    const auto* end = reinterpret_cast<const uint8_t*> (&seq->body) + seq->atom.size;

    while (p < end)
    {
        // A partial event header at the end counts as malformed, but the events already pushed
        // stay in out.
        if ((size_t) (end - p) < sizeof (LV2_Atom_Event))
            return false;

        const auto* ev = reinterpret_cast<const LV2_Atom_Event*> (p);
        const auto bodySize = (size_t) ev->body.size;

        // The body size is checked against the remaining bytes before the body is read. Padding
        // may later move p past end, which simply ends the loop.
        if (bodySize > (size_t) (end - p) - sizeof (LV2_Atom_Event))
            return false;

        OutputEvent e;
        // Negative frame times are clamped to 0.
        e.frame = ev->time.frames < 0 ? 0 : (uint32_t) ev->time.frames;
        e.type = ev->body.type;
        const auto* data = reinterpret_cast<const uint8_t*> (ev + 1);

        if (ev->body.type == u.midiEvent)
        {
            e.kind = OutputEvent::Kind::midi;
            e.bytes.assign (data, data + bodySize);
        }
        else if ((ev->body.type == u.atomObject || ev->body.type == u.atomBlank) &&
                 bodySize >= sizeof (LV2_Atom_Object_Body))
        {
            const auto* body = reinterpret_cast<const LV2_Atom_Object_Body*> (data);
            // For objects, the reported type is the object type rather than Object or Blank.
            e.type = body->otype;

            if (body->otype == u.patchSet)
            {
                e.kind = OutputEvent::Kind::patchSet;
                readPatchSet (body, (uint32_t) bodySize, u, e);
            }
        }

        // Events of any other type are kept as Kind::other, with only their frame and type filled
        // in.
        out.push_back (std::move (e));
        p += sizeof (LV2_Atom_Event) + lv2_atom_pad_size ((uint32_t) bodySize);
    }

    return true;
}
} // namespace gkhost
