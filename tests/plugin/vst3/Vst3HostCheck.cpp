// A minimal headless VST3 host for the built GRUSK.vst3, written against the VST3 interfaces only
// (no JUCE), the way a DAW loads the bundle: module entry, factory, component and controller joined,
// parameters with their value texts, state saved and restored, and N bars at a tempo rendered on a
// host transport to a 32-bit float WAV for grusk_vst3_test.py to compare, with the mod wheel moved at
// bar 2 (the plugin must report the parameter it moves to the host). A state block from another
// format can be given to start from, and the state after the render written out.
// Usage: grusk_vst3_check <bundle.vst3> <out.wav> <bars> <bpm> [<state-in>|- [<state-out>]]
#define INIT_CLASS_IID
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "pluginterfaces/base/funknown.cpp"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
int failures = 0;

// Records a failure and lets the run go on, so one run prints every broken expectation. Callers
// that cannot go on return right after their check.
void check (bool ok, const std::string& what)
{
    if (!ok)
    {
        ++failures;
        std::printf ("FAIL: %s\n", what.c_str());
    }
}

// Converts a zero-terminated UTF-16 VST3 string to UTF-8, one code unit at a time: one byte below
// 0x80, two below 0x800, three otherwise. Example: 0xE5 becomes 0xC3 0xA5.
std::string utf8 (const Vst::TChar* text)
{
    std::string out;
    for (; *text != 0; ++text)
    {
        // Casting through uint16_t limits each code unit to 0..0xFFFF before it is widened to 32
        // bits.
        const auto c = (uint32_t) (uint16_t) *text;
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
        {
            // Two-byte form puts the top 5 bits after 0xC0 and the low 6 after 0x80. For 0xE5:
            // 0xC0|3 = 0xC3, 0x80|0x25 = 0xA5.
            out += (char) (0xC0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3F));
        }
        else
        {
            // Three-byte form for 0x800..0xFFFF splits the unit into 4, 6 and 6 bits behind the
            // lead bytes 0xE0 and 0x80.
            out += (char) (0xE0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3F));
            out += (char) (0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Reference counting is not needed for objects that live on this program's stack.
#define GRUSK_NO_REFCOUNT                                                                                              \
    uint32 PLUGIN_API addRef() override                                                                                \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    uint32 PLUGIN_API release() override                                                                               \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

// Host context handed to initialize on the component and the controller. It only reports its name
// and its own interfaces, and refuses to create host objects, so any createInstance from the
// plugin gets null and kNotImplemented.
class Host : public Vst::IHostApplication
{
public:
    // Copies the ASCII name into the 128-unit buffer one unit at a time and terminates it.
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "grusk_vst3_check";
        int i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (Vst::TChar) text[i];
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    // Only IHostApplication and FUnknown are answered. Any other iid gets a null pointer and
    // kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) ||
            FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    GRUSK_NO_REFCOUNT
};

// A growable memory stream for getState / setState.
class MemoryStream : public IBStream
{
public:
    // data holds every byte written. pos is the one offset used by read, write and seek, so a
    // stream filled by getState must be rewound (pos = 0) before a setState can read it from the
    // start.
    std::vector<char> data;
    int64 pos = 0;

    // Reads up to numBytes, cut at the end of data, and still returns kResultOk when nothing is
    // left. Example: 10 bytes held, pos 8, 4 asked: n = 2 and pos becomes 10.
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, (int64) data.size() - pos));
        std::memcpy (buffer, data.data() + pos, (size_t) n);
        pos += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }
    // Grows data to cover pos + numBytes and then copies, so writing after a seek back overwrites
    // in place and writing past the end extends. Example: size 4, pos 2, write 5: size becomes 7.
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if ((int64) data.size() < pos + numBytes)
            data.resize ((size_t) (pos + numBytes));
        std::memcpy (data.data() + pos, buffer, (size_t) numBytes);
        pos += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        // kIBSeekSet is absolute, kIBSeekCur is relative to pos, and any other mode counts from
        // the end of data.
        pos = mode == kIBSeekSet ? offset : mode == kIBSeekCur ? pos + offset : (int64) data.size() + offset;
        if (result != nullptr)
            *result = pos;
        return kResultOk;
    }
    // Writes through result without testing it, so a caller must pass a pointer.
    tresult PLUGIN_API tell (int64* result) override
    {
        *result = pos;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    GRUSK_NO_REFCOUNT
};

// What the plugin tells the host about its parameters; this is what a DAW writes automation from.
// Called from the plugin's message thread.
class ComponentHandler : public Vst::IComponentHandler
{
public:
    // One callback as the plugin made it; value is only filled for 'p' and is 0.0 for begin and
    // end.
    struct Call
    {
        char kind; // 'b' beginEdit, 'p' performEdit, 'e' endEdit
        Vst::ParamID id;
        double value;
    };

    // Returns a copy taken under the lock, so the main thread can scan it while the plugin's
    // thread keeps appending.
    std::vector<Call> calls()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return seen;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record ('b', id, 0.0); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override { return record ('p', id, value); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record ('e', id, 0.0); }
    // Restart requests are accepted and ignored; this host reloads nothing.
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    GRUSK_NO_REFCOUNT

private:
    // All three edit callbacks go through here, so calls are kept in arrival order under one
    // mutex.
    tresult record (char kind, Vst::ParamID id, double value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        seen.push_back ({ kind, id, value });
        return kResultOk;
    }

    std::mutex mutex;
    std::vector<Call> seen;
};

// One parameter change at the start of a block: how a host sends a MIDI controller that the plugin
// maps to a parameter (VST3 has no controller events).
class OneChange : public Vst::IParamValueQueue, public Vst::IParameterChanges
{
public:
    // id is filled by the MIDI mapping lookup in main; value is the normalized value the plugin
    // receives.
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    // A single point that is always at sample offset 0, whatever index is asked for, so the change
    // takes effect at the first sample of its block.
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32, int32& sampleOffset, Vst::ParamValue& v) override
    {
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }
    // The plugin cannot add points or queues: addPoint gives kResultFalse and addParameterData
    // gives nullptr.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    int32 PLUGIN_API getParameterCount() override { return 1; }
    // The object is both the change list and its only queue, so index 0 returns itself.
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? this : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    // Answers no interface at all, not even FUnknown; the plugin reaches it only through the
    // pointer placed in ProcessData.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    GRUSK_NO_REFCOUNT
};

// Returns T's interface, or nullptr for a null object or a refusal. A granted interface carries a
// reference under VST3's reference rules, which is why main releases every queried pointer.
template <typename T> T* query (FUnknown* from)
{
    void* obj = nullptr;
    return from != nullptr && from->queryInterface (T::iid, &obj) == kResultOk ? static_cast<T*> (obj) : nullptr;
}

// The processor's block inside the component's state: JUCE's binary XML (magic, length, text).
const uint32_t xmlMagic = 0x21324356;

// Takes the text out of a state blob laid out as a 4-byte magic, a 4-byte length in machine byte
// order, then the text. Returns empty if the blob is under 8 bytes, the magic differs, or length
// exceeds the bytes after the header. strnlen stops at the first zero: with length 20 and 19
// characters plus a NUL, the result has 19 characters.
std::string stateXml (const std::vector<char>& state)
{
    if (state.size() < 8)
        return {};
    uint32_t magic = 0, length = 0;
    std::memcpy (&magic, state.data(), 4);
    std::memcpy (&length, state.data() + 4, 4);
    // size() - 8 is only computed once size() is known to be at least 8, so it cannot wrap.
    if (magic != xmlMagic || length > state.size() - 8)
        return {};
    return std::string (state.data() + 8, strnlen (state.data() + 8, length));
}

// Writes a 44-byte RIFF header with format tag 3 and then the samples as they lie in memory. A
// failed open records a failure and returns, so main still finishes its teardown.
void writeWav (const char* path, const std::vector<float>& interleaved, int channels, int rate)
{
    FILE* f = std::fopen (path, "wb");
    if (f == nullptr)
    {
        check (false, std::string ("cannot write ") + path);
        return;
    }
    const auto dataBytes = (uint32_t) (interleaved.size() * sizeof (float));
    auto u32 = [f] (uint32_t v) { std::fwrite (&v, 4, 1, f); };
    auto u16 = [f] (uint16_t v) { std::fwrite (&v, 2, 1, f); };
    std::fwrite ("RIFF", 1, 4, f);
    // The RIFF size counts everything after its own field: 36 header bytes plus the data. One
    // second of stereo at 48000 Hz has 384000 data bytes, so this field is 384036.
    u32 (36 + dataBytes);
    std::fwrite ("WAVEfmt ", 1, 8, f);
    u32 (16);
    u16 (3); // IEEE float
    u16 ((uint16_t) channels);
    u32 ((uint32_t) rate);
    // Byte rate is rate × channels × 4 bytes (48000 × 2 × 4 = 384000); block align is one frame, 8
    // bytes for stereo.
    u32 ((uint32_t) (rate * channels * 4));
    u16 ((uint16_t) (channels * 4));
    u16 (32);
    std::fwrite ("data", 1, 4, f);
    u32 (dataBytes);
    std::fwrite (interleaved.data(), sizeof (float), interleaved.size(), f);
    std::fclose (f);
}
} // namespace

int main (int argc, char** argv)
{
    // Needs four to six arguments. Usage errors exit with 2, apart from the 1 that signals failed
    // checks.
    if (argc < 5 || argc > 7)
    {
        std::fprintf (stderr, "usage: %s <bundle.vst3> <out.wav> <bars> <bpm> [<state-in>|- [<state-out>]]\n", argv[0]);
        return 2;
    }
    // "-" means there is no state to start from; an empty stateOut means no state is written
    // afterwards.
    const std::string stateIn = argc > 5 ? argv[5] : "-";
    const std::string stateOut = argc > 6 ? argv[6] : "";
    const std::string bundle = argv[1];
    // atoi and atof give 0 for text that is not a number; 0 bars renders no frames.
    const int bars = std::atoi (argv[3]);
    const double bpm = std::atof (argv[4]);
    // 48 kHz and 512-frame blocks; the total length and the mod wheel's block are both derived
    // from these.
    const int rate = 48000, block = 512;

    // ---- the module, as a Linux host loads it ----
    const auto binary = bundle + "/Contents/x86_64-linux/GRUSK.so";
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not mid-render.
    // RTLD_LOCAL keeps the plugin's symbols out of later lookups.
    void* module = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::printf ("FAIL: cannot load %s: %s\n", binary.c_str(), dlerror());
        return 1;
    }
    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*) ();
    // The three exports of a Linux VST3 module. ModuleEntry runs before the factory is used, and
    // ModuleExit runs after every plugin object is released, near the end of main.
    auto entry = reinterpret_cast<EntryFn> (dlsym (module, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (module, "GetPluginFactory"));
    check (entry != nullptr && exitFn != nullptr && getFactory != nullptr, "ModuleEntry, ModuleExit, GetPluginFactory");
    // Without an entry point or a factory, or if ModuleEntry refuses, nothing else can run.
    if (entry == nullptr || getFactory == nullptr || !entry (module))
        return 1;

    IPluginFactory* factory = getFactory();
    PFactoryInfo factoryInfo;
    factory->getFactoryInfo (&factoryInfo);
    std::printf ("factory: %s, %d classes\n", factoryInfo.vendor, factory->countClasses());
    check (std::string (factoryInfo.vendor) == "Vindskafte", "vendor");

    // IPluginFactory2 is needed for getClassInfo2, which carries subcategories and versions.
    auto* factory2 = query<IPluginFactory2> (factory);
    check (factory2 != nullptr, "IPluginFactory2");
    TUID componentId{}, controllerId{};
    bool found = false;
    // Looks at every class of the audio module category; if there are several, the last one's cid
    // is used. With no IPluginFactory2 the loop never runs and found stays false.
    for (int32 i = 0; factory2 != nullptr && i < factory->countClasses(); ++i)
    {
        PClassInfo2 info;
        factory2->getClassInfo2 (i, &info);
        if (std::string (info.category) == kVstAudioEffectClass)
        {
            std::printf ("class: %s (%s), version %s, SDK %s\n", info.name, info.subCategories, info.version,
                         info.sdkVersion);
            check (std::string (info.name) == "GRUSK", "class name GRUSK");
            // rfind with position 0 is a prefix test: the subcategory text must start with
            // "Instrument", as "Instrument|Synth" does.
            check (std::string (info.subCategories).rfind ("Instrument", 0) == 0, "an instrument");
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    }
    check (found, "an audio module class");
    if (!found)
        return 1;

    // ---- component and controller, joined ----
    Host host;
    Vst::IComponent* component = nullptr;
    factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    // initialize with the host context must come before any other call. A failed initialize is
    // counted, but the run goes on as long as the object exists.
    check (component != nullptr && component->initialize (&host) == kResultOk, "component created and initialised");
    if (component == nullptr)
        return 1;
    // The controller's class id is only used if the component does not implement the controller
    // itself.
    component->getControllerClassId (controllerId);
    // A single-object plugin implements IEditController on the component. Otherwise the controller
    // is a separate object created from the id the component names and initialised with the same
    // host.
    Vst::IEditController* controller = query<Vst::IEditController> (component);
    bool separateController = false;
    if (controller == nullptr)
    {
        factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        check (controller != nullptr && controller->initialize (&host) == kResultOk, "controller created");
        separateController = true;
    }
    if (controller == nullptr)
        return 1;
    auto* componentPoint = query<Vst::IConnectionPoint> (component);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller);
    // Only separate objects are connected, in both directions, so processor and controller can
    // send each other messages. They are disconnected in the same pairs before release.
    if (separateController && componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    ComponentHandler handler;
    // Every begin, perform and end edit the plugin reports from here on is recorded.
    controller->setComponentHandler (&handler);

    // ---- parameters with their texts ----
    std::map<std::string, Vst::ParamID> idOf;
    const int32 count = controller->getParameterCount();
    int automatable = 0;
    // Hidden or non-automatable parameters are skipped, so they are neither printed, counted nor
    // findable by title later. If two titles are the same, idOf keeps the last id.
    for (int32 i = 0; i < count; ++i)
    {
        Vst::ParameterInfo info{};
        controller->getParameterInfo (i, info);
        if ((info.flags & Vst::ParameterInfo::kIsHidden) != 0 || (info.flags & Vst::ParameterInfo::kCanAutomate) == 0)
            continue;
        Vst::String128 text{};
        // Shows the controller's own text for the current normalized value, as a DAW displays it.
        controller->getParamStringByValue (info.id, controller->getParamNormalized (info.id), text);
        std::printf ("param %u %s = %s %s (default %.4f)\n", info.id, utf8 (info.title).c_str(), utf8 (text).c_str(),
                     utf8 (info.units).c_str(), info.defaultNormalizedValue);
        ++automatable;
        idOf[utf8 (info.title)] = info.id;
    }
    std::printf ("automatable parameters: %d of %d\n", automatable, count);

    // ---- state: the processor's block, restored as saved ----
    MemoryStream saved;
    // getState leaves pos at the end. Each rewind lets the next reader (setState, then
    // setComponentState) start at byte 0, since reading advances the shared pos.
    check (component->getState (&saved) == kResultOk, "getState");
    const auto xml = stateXml (saved.data);
    check (!xml.empty(), "the state begins with the processor's XML block");
    std::printf ("state: %zu bytes, XML block of %zu characters\n", saved.data.size(), xml.size());
    saved.pos = 0;
    check (component->setState (&saved) == kResultOk, "setState");
    saved.pos = 0;
    // The controller gets the same component state, so its parameter view matches the processor,
    // as when a host restores a project.
    controller->setComponentState (&saved);
    MemoryStream again;
    component->getState (&again);
    // Only the XML blocks are compared; any bytes after them may differ.
    check (stateXml (again.data) == xml, "the state read back is the state given");

    if (stateIn != "-")
    {
        MemoryStream given;
        // If the file cannot be opened, given stays empty: the XML check then fails, and setState
        // is still tried.
        if (FILE* f = std::fopen (stateIn.c_str(), "rb"))
        {
            char buffer[65536];
            // Appends 64 KiB chunks until fread returns 0 at end of file or on error.
            for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), f)) > 0;)
                given.data.insert (given.data.end(), buffer, buffer + n);
            std::fclose (f);
        }
        check (!stateXml (given.data).empty(), "the given state is a processor's XML block: " + stateIn);
        check (component->setState (&given) == kResultOk, "setState with the given state");
        // Rewound for the controller because setState moved pos to where it stopped reading.
        given.pos = 0;
        controller->setComponentState (&given);
        std::printf ("state: started from %s (%zu bytes)\n", stateIn.c_str(), given.data.size());
    }

    // ---- render on a host transport ----
    auto* processor = query<Vst::IAudioProcessor> (component);
    check (processor != nullptr, "IAudioProcessor");
    if (processor == nullptr)
        return 1;
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // No inputs and one stereo output; the result is not checked.
    processor->setBusArrangements (nullptr, 0, &stereo, 1);
    // Fields in order: process mode, sample size, largest block, sample rate. setupProcessing has
    // to come before setActive.
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, block, (Vst::SampleRate) rate };
    check (processor->setupProcessing (setup) == kResultOk, "setupProcessing");
    // Only the first output bus is turned on and every other is turned off, matching the single
    // output in ProcessData.
    for (int32 b = 0; b < component->getBusCount (Vst::kAudio, Vst::kOutput); ++b)
        component->activateBus (Vst::kAudio, Vst::kOutput, b, b == 0);
    // The first event input is activated although this render sends no events; the mod wheel
    // arrives as a parameter change.
    component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
    check (component->setActive (true) == kResultOk, "setActive");
    // setActive(true) then setProcessing(true); both are undone in reverse order after the render.
    processor->setProcessing (true);

    // The mod wheel (controller 1) moves the scene fader; the host sends it as the parameter the
    // plugin maps the controller to, at the start of the second bar.
    OneChange modWheel;
    bool modWheelMapped = false;
    if (auto* mapping = query<Vst::IMidiMapping> (controller))
    {
        // Asks for bus 0, channel 0; on success the parameter id is written straight into
        // modWheel.id.
        modWheelMapped = mapping->getMidiControllerAssignment (0, 0, Vst::kCtrlModWheel, modWheel.id) == kResultOk;
        // The mapping interface came from query and held a reference, which is given back at once.
        mapping->release();
    }
    check (modWheelMapped, "the mod wheel maps to a parameter");
    modWheel.value = 0.7;
    // One 4/4 bar in samples, rounded, then rounded down to a whole block so that it equals some
    // value of done. At 120 BPM: 96000 samples, 96000 / 512 = 187, 187 × 512 = 95744, so the
    // change lands 256 samples before bar 2.
    const auto modWheelAt = (int64) std::llround (4 * 60.0 / bpm * rate) / block * block;

    // Length of all bars at 4 beats each. Example: 1 bar at 130 BPM gives 88615 samples: 173 full
    // blocks and a last one of 39 frames.
    const auto total = (int64) std::llround (bars * 4 * 60.0 / bpm * rate);
    std::vector<float> left (block), right (block), out;
    out.reserve ((size_t) total * 2);
    // The same two buffers serve every block; they are zeroed before each call and copied out
    // after it.
    float* channels[2] = { left.data(), right.data() };
    Vst::AudioBusBuffers outputs{};
    outputs.numChannels = 2;
    outputs.channelBuffers32 = channels;
    Vst::ProcessContext context{};
    // The transport says it is playing, with valid tempo, musical position and time signature;
    // every other context field stays zero.
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid |
                    Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kTimeSigValid;
    context.sampleRate = rate;
    context.tempo = bpm;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    for (int64 done = 0; done < total; done += block)
    {
        // Only the last block can be shorter than block.
        const auto n = (int32) std::min<int64> (block, total - done);
        context.projectTimeSamples = done;
        // Position in quarter notes: seconds × bpm / 60. At 120 BPM, done = 96000 gives 4.0.
        context.projectTimeMusic = (double) done / rate * bpm / 60.0;
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = n;
        data.numOutputs = 1;
        data.outputs = &outputs;
        data.processContext = &context;
        // Only the block that starts exactly at modWheelAt carries the change. data is
        // value-initialised each pass, so every other block has no parameter changes.
        if (modWheelMapped && done == modWheelAt)
            data.inputParameterChanges = &modWheel;
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        if (processor->process (data) != kResultOk)
        {
            check (false, "process");
            // A failed process stops the render, so the WAV then holds fewer than total frames.
            break;
        }
        // Only the n frames produced are copied, interleaved left then right.
        for (int32 i = 0; i < n; ++i)
        {
            out.push_back (left[(size_t) i]);
            out.push_back (right[(size_t) i]);
        }
    }
    processor->setProcessing (false);
    component->setActive (false);

    // The plugin reports the fader's move to the host from its message thread.
    const auto fader = idOf.find ("Scen A till B");
    check (fader != idOf.end(), "a parameter \"Scen A till B\"");
    bool reported = false;
    // The report comes from another thread after the render, so this polls up to 300 times, 10 ms
    // apart (about 3 s), for a performEdit of that id within 0.01 of 0.7.
    for (int wait = 0; wait < 300 && !reported && fader != idOf.end(); ++wait)
    {
        for (const auto& call : handler.calls())
            reported = reported || (call.kind == 'p' && call.id == fader->second && std::abs (call.value - 0.7) < 0.01);
        if (!reported)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    int edits = 0, gestures = 0;
    // Every call that is not 'p' counts as a gesture, so begins and ends are added together.
    for (const auto& call : handler.calls())
        (call.kind == 'p' ? edits : gestures) += 1;
    std::printf (
        "host told: %d parameter edits, %d gesture begins/ends; the mod wheel's move of \"Scen A till B\" %s\n", edits,
        gestures, reported ? "reported" : "NOT reported");
    check (reported, "the plugin reports a parameter it moves itself to the host");

    // The state is taken after the render and written raw, so it includes what the render and the
    // mod wheel changed.
    if (!stateOut.empty())
    {
        MemoryStream after;
        component->getState (&after);
        if (FILE* f = std::fopen (stateOut.c_str(), "wb"))
        {
            std::fwrite (after.data.data(), 1, after.data.size(), f);
            std::fclose (f);
        }
        else
            check (false, "cannot write " + stateOut);
    }
    // The WAV is written even after failed checks, so the comparing script always finds a file.
    writeWav (argv[2], out, 2, rate);
    std::printf ("rendered %d bars at %.0f BPM: %zu frames\n", bars, bpm, out.size() / 2);

    if (separateController && componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    controller->setComponentHandler (nullptr);
    // Every interface asked for holds a reference; all are given back so the plugin is destroyed.
    for (FUnknown* held : std::initializer_list<FUnknown*>{ processor, componentPoint, controllerPoint, factory2 })
        if (held != nullptr)
            held->release();
    // Only a separately created controller is terminated here; a combined one ends with the
    // component.
    if (separateController)
        controller->terminate();
    // For a combined plugin this gives back the reference taken by query; for a separate one it
    // gives back the one from createInstance.
    controller->release();
    component->terminate();
    component->release();
    factory->release();
    // ModuleExit runs only after every plugin object has been released, and dlclose comes last
    // because the plugin's code is needed until then.
    exitFn();
    dlclose (module);
    return failures == 0 ? 0 : 1;
}
