// A test instrument for grusk-host. It requires what JUCE's LV2 wrapper requires and turns what
// the host hands it into output that a test can check frame by frame.

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// The plugin URI is what lv2_descriptor hands out; the three property URIs are mapped to URIDs in
// instantiate, and the state key names the single property that save writes and restore reads.
constexpr const char* probeUri = "urn:grusk-test:host-probe";
constexpr const char* gainUri = "urn:grusk-test:host-probe#gain";
constexpr const char* modeUri = "urn:grusk-test:host-probe#mode";
constexpr const char* stateUri = "urn:grusk-test:host-probe#state";
// run counts a fault when the output sequence's atom.size plus the 8-byte atom header is below
// this, so the host must offer at least 8992 bytes of body.
constexpr uint32_t minimumAtomSize = 9000;

// One instance's state: the map kept from instantiate, the port buffers set by connect, the values
// that patch:Set events and restore change, and URIDs mapped once so run only compares integers.
struct Probe
{
    LV2_URID_Map* map = nullptr;
    LV2_Atom_Forge forge;
    double rate = 0.0;
    int32_t maxBlock = 0;

    const float* freeWheeling = nullptr;
    float* out[2] = {};
    const LV2_Atom_Sequence* in = nullptr;
    LV2_Atom_Sequence* events = nullptr;
    // faults, maxBlockPort and freeWheelSeen are optional report outputs; run writes each one only
    // when it is connected.
    float* faults = nullptr;
    float* maxBlockPort = nullptr;
    float* freeWheelSeen = nullptr;

    float gain = 1.0f, mode = 0.0f;
    // Counts note-ons across blocks; it is saved and restored but no port ever outputs it.
    int notes = 0;
    // Counts every host violation since instantiate and is never reset; run copies the running
    // total to the faults port, so a test sees the sum over all blocks.
    float faultCount = 0.0f;

    LV2_URID atomChunk, atomSequence, atomObject, atomBlank, atomFloat, atomDouble, atomLong, atomInt, atomUrid,
        atomString, midiEvent, patchSet, patchProperty, patchValue, timePosition, timeBeat, timeBar, timeBarBeat,
        timeBpm, timeSpeed, timeBeatsPerBar, timeFrame, bufMax, gainId, modeId, stateId;
};

// Reads any of the four numeric atom types as a double. It returns false on null or any other type
// and leaves v as it was, so callers test presence and type in one call.
bool number (const Probe& p, const LV2_Atom* a, double& v)
{
    if (a == nullptr)
        return false;

    if (a->type == p.atomFloat)
        v = ((const LV2_Atom_Float*) a)->body;
    else if (a->type == p.atomDouble)
        v = ((const LV2_Atom_Double*) a)->body;
    else if (a->type == p.atomLong)
        v = (double) ((const LV2_Atom_Long*) a)->body;
    else if (a->type == p.atomInt)
        v = ((const LV2_Atom_Int*) a)->body;
    else
        return false;

    return true;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    bool bounded = false;

    // The host's feature list is null terminated; if a feature appears twice, its last entry wins.
    for (int i = 0; features[i] != nullptr; ++i)
    {
        if (!std::strcmp (features[i]->URI, LV2_URID__map))
            map = (LV2_URID_Map*) features[i]->data;
        else if (!std::strcmp (features[i]->URI, LV2_OPTIONS__options))
            options = (const LV2_Options_Option*) features[i]->data;
        else if (!std::strcmp (features[i]->URI, LV2_BUF_SIZE__boundedBlockLength))
            bounded = true;
    }

    // All three features are required; if any one is missing, there is no instance.
    if (map == nullptr || options == nullptr || !bounded)
        return nullptr;

    auto* p = new (std::nothrow) Probe();

    if (p == nullptr)
        return nullptr;

    p->map = map;
    p->rate = rate;
    // Every URI the probe compares against is mapped here, up front, so run never calls the host's
    // map function.
    const auto m = [map] (const char* uri) { return map->map (map->handle, uri); };
    p->atomChunk = m (LV2_ATOM__Chunk);
    p->atomSequence = m (LV2_ATOM__Sequence);
    p->atomObject = m (LV2_ATOM__Object);
    p->atomBlank = m (LV2_ATOM__Blank);
    p->atomFloat = m (LV2_ATOM__Float);
    p->atomDouble = m (LV2_ATOM__Double);
    p->atomLong = m (LV2_ATOM__Long);
    p->atomInt = m (LV2_ATOM__Int);
    p->atomUrid = m (LV2_ATOM__URID);
    p->atomString = m (LV2_ATOM__String);
    p->midiEvent = m (LV2_MIDI__MidiEvent);
    p->patchSet = m (LV2_PATCH__Set);
    p->patchProperty = m (LV2_PATCH__property);
    p->patchValue = m (LV2_PATCH__value);
    p->timePosition = m (LV2_TIME__Position);
    p->timeBeat = m (LV2_TIME__beat);
    p->timeBar = m (LV2_TIME__bar);
    p->timeBarBeat = m (LV2_TIME__barBeat);
    p->timeBpm = m (LV2_TIME__beatsPerMinute);
    p->timeSpeed = m (LV2_TIME__speed);
    p->timeBeatsPerBar = m (LV2_TIME__beatsPerBar);
    p->timeFrame = m (LV2_TIME__frame);
    p->bufMax = m (LV2_BUF_SIZE__maxBlockLength);
    p->gainId = m (gainUri);
    p->modeId = m (modeUri);
    p->stateId = m (stateUri);
    lv2_atom_forge_init (&p->forge, map);

    // Like JUCE: without a largest block there is no instance.
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == p->bufMax && o->type == p->atomInt && o->size == sizeof (int32_t))
            p->maxBlock = *(const int32_t*) o->value;

    // The options loop keeps the last matching int32 entry. A missing, mistyped or non-positive
    // value leaves maxBlock at or below zero, and the half-built instance is freed.
    if (p->maxBlock <= 0)
    {
        delete p;
        return nullptr;
    }

    return p;
}

// Ports 0 and 1 are the per-frame outputs, 2 the input sequence, 3 the output sequence, 4 the
// free-wheeling input and 5 to 7 the report outputs; any other index is ignored.
void connect (LV2_Handle h, uint32_t port, void* data)
{
    auto* p = (Probe*) h;

    switch (port)
    {
    case 0:
    case 1:
        p->out[port] = (float*) data;
        break;
    case 2:
        p->in = (const LV2_Atom_Sequence*) data;
        break;
    case 3:
        p->events = (LV2_Atom_Sequence*) data;
        break;
    case 4:
        p->freeWheeling = (const float*) data;
        break;
    case 5:
        p->faults = (float*) data;
        break;
    case 6:
        p->maxBlockPort = (float*) data;
        break;
    case 7:
        p->freeWheelSeen = (float*) data;
        break;
    default:
        break;
    }
}

// Echoes the input's MIDI, applies patch:Set events and fills the two outputs frame by frame.
// out[0] carries the beat extrapolated from the latest valid time:Position, or -1 before one
// arrives; out[1] carries the gain in force at each frame.
void run (LV2_Handle h, uint32_t n)
{
    auto* p = (Probe*) h;

    // Without the four required buffers the whole block is skipped, so no fault is counted and no
    // port is written.
    if (p->out[0] == nullptr || p->out[1] == nullptr || p->in == nullptr || p->events == nullptr)
        return;

    // A block longer than the promised maximum counts once and is processed as only maxBlock
    // frames; e.g. n 1024 with maxBlock 512 writes 512 frames.
    if ((int32_t) n > p->maxBlock)
    {
        p->faultCount += 1.0f;
        n = (uint32_t) p->maxBlock;
    }

    // The host must hand the output over as an empty Chunk with room for the stated minimum.
    const uint32_t capacity = p->events->atom.size;

    // A wrong type or too small a capacity is counted, but writing still goes ahead within the
    // size the host stated.
    if (p->events->atom.type != p->atomChunk || capacity + sizeof (LV2_Atom) < minimumAtomSize)
        p->faultCount += 1.0f;

    // The forge gets the whole buffer, header included. sequence_head overwrites that header with
    // an empty frame-timed sequence (unit 0), which grows as events are appended.
    lv2_atom_forge_set_buffer (&p->forge, (uint8_t*) p->events, capacity + sizeof (LV2_Atom));
    LV2_Atom_Forge_Frame seqFrame;
    lv2_atom_forge_sequence_head (&p->forge, &seqFrame, 0);

    // A wrong input type is counted once per block.
    if (p->in->atom.type != p->atomSequence)
        p->faultCount += 1.0f;

    // Position state lives only for this block: until a valid time:Position arrives, out[0] is -1,
    // even if an earlier block had one.
    bool havePosition = false;
    double beat = 0.0, bpm = 0.0, speed = 0.0;
    uint32_t positionFrame = 0;
    uint32_t done = 0;

    // Writes both outputs up to (not including) frame `until` with the state known so far.
    const auto fill = [&] (uint32_t until)
    {
        for (; done < until && done < n; ++done)
        {
            // The beat advances by speed * bpm / 60 per second from the position's frame; e.g.
            // beat 4, 120 bpm, speed 1 and rate 48000 give beat 5 at 24000 frames later.
            const double b = beat + ((double) done - (double) positionFrame) * speed * bpm / (60.0 * p->rate);
            p->out[0][done] = havePosition ? (float) b : -1.0f;
            p->out[1][done] = p->gain;
        }
    };

    // fill only moves forward. An event earlier than one already handled therefore changes state
    // without rewriting the frames already filled.
    LV2_ATOM_SEQUENCE_FOREACH (p->in, ev)
    {
        const auto frame = (uint32_t) ev->time.frames;

        // Frames are cast to uint32, so a negative time also lands here as a huge value; such
        // events are counted and dropped without an echo.
        if (frame >= n)
        {
            p->faultCount += 1.0f;
            continue;
        }

        // Frames before the event get the old state; the event's own frame and later frames get
        // the new one.
        fill (frame);

        if (ev->body.type == p->midiEvent)
        {
            const auto* bytes = (const uint8_t*) (ev + 1);

            // A note counts only for a three-byte note-on with nonzero velocity, on any channel;
            // every MIDI event is echoed at its frame either way.
            if (ev->body.size == 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0)
                ++p->notes;

            lv2_atom_forge_frame_time (&p->forge, frame);
            lv2_atom_forge_atom (&p->forge, ev->body.size, p->midiEvent);
            lv2_atom_forge_write (&p->forge, bytes, ev->body.size);
        }
        else if (ev->body.type == p->atomObject || ev->body.type == p->atomBlank)
        {
            const auto* obj = (const LV2_Atom_Object*) &ev->body;

            if (obj->body.otype == p->timePosition)
            {
                const LV2_Atom *b = nullptr, *bar = nullptr, *barBeat = nullptr, *tempo = nullptr, *sp = nullptr,
                               *bpb = nullptr;
                // The key list ends with 0. Any key absent from the object leaves its pointer
                // null, which number then rejects.
                lv2_atom_object_get (obj, p->timeBeat, &b, p->timeBar, &bar, p->timeBarBeat, &barBeat, p->timeBpm,
                                     &tempo, p->timeSpeed, &sp, p->timeBeatsPerBar, &bpb, 0);
                double vb = 0, vbar = 0, vbarBeat = 0, vbpm = 0, vspeed = 0, vbpb = 0;

                // All six fields must be numeric, the beat must equal bar * beatsPerBar + barBeat
                // within 0.001 (bar 2, 4 beats per bar, barBeat 1.5 gives beat 9.5), and the tempo
                // must be positive. Otherwise the event is counted and the earlier position state
                // stays.
                if (!number (*p, b, vb) || !number (*p, bar, vbar) || !number (*p, barBeat, vbarBeat) ||
                    !number (*p, tempo, vbpm) || !number (*p, sp, vspeed) || !number (*p, bpb, vbpb) ||
                    std::fabs (vbar * vbpb + vbarBeat - vb) > 1.0e-3 || vbpm <= 0.0)
                {
                    p->faultCount += 1.0f;
                    continue;
                }

                havePosition = true;
                beat = vb;
                bpm = vbpm;
                // A speed of 0 is accepted and holds the beat still across the block.
                speed = vspeed;
                positionFrame = frame;
            }
            else if (obj->body.otype == p->patchSet)
            {
                const LV2_Atom *prop = nullptr, *value = nullptr;
                lv2_atom_object_get (obj, p->patchProperty, &prop, p->patchValue, &value, 0);
                double v = 0.0;

                // The property must be a URID atom and the value any of the numeric atoms that
                // number reads.
                if (prop == nullptr || prop->type != p->atomUrid || !number (*p, value, v))
                {
                    p->faultCount += 1.0f;
                    continue;
                }

                const auto key = ((const LV2_Atom_URID*) prop)->body;

                if (key == p->gainId)
                    p->gain = (float) v;
                else if (key == p->modeId)
                    p->mode = (float) v;
                else
                {
                    // Properties other than gain and mode are counted and not echoed.
                    p->faultCount += 1.0f;
                    continue;
                }

                // Reports the change back, as JUCE does.
                LV2_Atom_Forge_Frame objFrame;
                lv2_atom_forge_frame_time (&p->forge, frame);
                // The echo has id 0 and always sends the value as a Float, whatever numeric type
                // came in.
                lv2_atom_forge_object (&p->forge, &objFrame, 0, p->patchSet);
                lv2_atom_forge_key (&p->forge, p->patchProperty);
                lv2_atom_forge_urid (&p->forge, key);
                lv2_atom_forge_key (&p->forge, p->patchValue);
                lv2_atom_forge_float (&p->forge, (float) v);
                lv2_atom_forge_pop (&p->forge, &objFrame);
            }
        }
    }

    // Fills the frames after the last event, up to the end of the block.
    fill (n);
    // Closing the frame sets the sequence's final size, so the echoed events are within what the
    // host reads.
    lv2_atom_forge_pop (&p->forge, &seqFrame);

    if (p->faults != nullptr)
        *p->faults = p->faultCount;

    if (p->maxBlockPort != nullptr)
        *p->maxBlockPort = (float) p->maxBlock;

    // Free-wheeling is reported only when both its input port and its report port are connected.
    if (p->freeWheelSeen != nullptr && p->freeWheeling != nullptr)
        *p->freeWheelSeen = *p->freeWheeling;
}

void cleanup (LV2_Handle h)
{
    delete (Probe*) h;
}

// Stores gain, mode and the note count as one NUL-terminated string. %.9g keeps enough digits for
// each float to read back unchanged.
LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                       const LV2_Feature* const*)
{
    auto* p = (Probe*) h;
    char text[128];
    std::snprintf (text, sizeof (text), "gain=%.9g mode=%.9g notes=%d", (double) p->gain, (double) p->mode, p->notes);
    return store (handle, p->stateId, text, std::strlen (text) + 1, p->atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                          const LV2_Feature* const*)
{
    auto* p = (Probe*) h;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = (const char*) retrieve (handle, p->stateId, &size, &type, &flags);

    // The stored size must include the terminating NUL, so sscanf stops inside the data.
    if (data == nullptr || type != p->atomString || size == 0 || data[size - 1] != '\0')
        return LV2_STATE_ERR_NO_PROPERTY;

    double g = 1.0, m = 0.0;
    int notes = 0;

    // On a malformed string nothing changes; faultCount is never part of the state.
    if (std::sscanf (data, "gain=%lf mode=%lf notes=%d", &g, &m, &notes) != 3)
        return LV2_STATE_ERR_BAD_TYPE;

    p->gain = (float) g;
    p->mode = (float) m;
    p->notes = notes;
    return LV2_STATE_SUCCESS;
}

const void* extensionData (const char* uri)
{
    // Only the state interface is offered; any other extension URI gets null.
    static const LV2_State_Interface state{ save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

// Neither activate nor deactivate is provided.
const LV2_Descriptor descriptor{ probeUri, instantiate, connect, nullptr, run, nullptr, cleanup, extensionData };
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // The library holds one plugin, at index 0.
    return index == 0 ? &descriptor : nullptr;
}
