/*
 * Creates and drives one LV2 plugin instance from a PluginInfo description. The constructor builds
 * the options and feature list, checks the required features, instantiates the plugin and connects
 * every port to a buffer it owns. Callers then activate, call run once per block, and deactivate;
 * the destructor deactivates and frees the instance. Before each run, output atom buffers are
 * reset and input atom ports other than eventIn get an empty sequence, so the caller fills only
 * eventIn between runs. State is saved and restored either through lilv as Turtle text or directly
 * through the plugin's state interface as a list of properties.
 */
#include "PluginInstance.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace gkhost
{
namespace
{
    // A null handle, which is what the constructor sets when printLog is off, silences the
    // plugin's log and reports 0 characters written. Otherwise each message goes to stderr with a
    // prefix.
    int logVprintf (LV2_Log_Handle handle, LV2_URID, const char* fmt, va_list args)
    {
        if (handle == nullptr)
            return 0;

        std::fputs ("plugin: ", stderr);
        return std::vfprintf (stderr, fmt, args);
    }

    int logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...)
    {
        va_list args;
        va_start (args, fmt);
        const int n = logVprintf (handle, type, fmt, args);
        va_end (args);
        return n;
    }

    // RawStore and RawRetrieve are the handles passed through the C state callbacks, which can
    // carry no captures.
    struct RawStore
    {
        std::vector<StateProperty>* out;
        UridMap* map;
    };

    struct RawRetrieve
    {
        const std::vector<StateProperty>* in;
        UridMap* map;
    };
} // namespace

PluginInstance::PluginInstance (const PluginInfo& infoIn, UridMap& map, const InstanceConfig& cfg)
    : info (infoIn)
    , uridMap (map)
    , ids (map)
    , config (cfg)
{
    // The options below hold pointers to these members. The plugin therefore reads the values as
    // set here, after the int32/float conversion.
    maxBlock = (int32_t) config.maxBlock;
    nominalBlock = (int32_t) config.maxBlock;
    sampleRateOption = (float) config.sampleRate;

    // The atom capacity is raised to the largest rsz:minimumSize of any atom port. For example, a
    // configured 65536 and a port minimum of 131072 give 131072 for every atom buffer.
    for (const auto& p : info.ports)
        if (p.type == PortInfo::Type::atom)
            config.atomCapacity = std::max (config.atomCapacity, (size_t) p.minimumSize);

    sequenceSize = (int32_t) config.atomCapacity;

    const auto option = [&] (const char* key, const void* value, uint32_t size, const char* type) {
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map.map (key), size, map.map (type), value });
    };

    // Blocks may be split at transport changes, so the smallest block is one frame.
    option (LV2_BUF_SIZE__minBlockLength, &minBlock, sizeof (int32_t), LV2_ATOM__Int);
    option (LV2_BUF_SIZE__maxBlockLength, &maxBlock, sizeof (int32_t), LV2_ATOM__Int);
    option (LV2_BUF_SIZE__nominalBlockLength, &nominalBlock, sizeof (int32_t), LV2_ATOM__Int);
    option (LV2_BUF_SIZE__sequenceSize, &sequenceSize, sizeof (int32_t), LV2_ATOM__Int);
    option (LV2_PARAMETERS__sampleRate, &sampleRateOption, sizeof (float), LV2_ATOM__Float);
    // The all-zero entry terminates the options array.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    log.handle = config.printLog ? this : nullptr;
    log.printf = &logPrintf;
    log.vprintf = &logVprintf;

    mapFeature = { LV2_URID__map, map.mapFeature() };
    unmapFeature = { LV2_URID__unmap, map.unmapFeature() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // options.data() is handed out here, so options must not grow after this line, or the plugin
    // would hold a stale pointer.
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    logFeature = { LV2_LOG__log, &log };
    featureList = { &mapFeature, &unmapFeature, &boundedFeature, &optionsFeature, &logFeature, nullptr };

    // Refuse early, with a clear message, what the plugin would refuse silently.
    for (const auto& f : info.requiredFeatures)
    {
        // The comparison skips the null terminator of featureList.
        bool offered = false;

        for (const auto* mine : featureList)
            offered |= mine != nullptr && f == mine->URI;

        if (!offered)
        {
            // Returning after fail leaves instance null. The destructor and the state methods
            // check for that.
            fail ("the plugin requires a feature this host does not offer: " + f);
            return;
        }
    }

    // A null instance after this call is reported through fail, and no ports are connected.
    instance = lilv_plugin_instantiate (info.plugin(), config.sampleRate, featureList.data());

    if (instance == nullptr)
    {
        fail ("the plugin refused to instantiate (lilv_plugin_instantiate returned nothing)");
        return;
    }

    // controls has one slot per port and is indexed by port index. Ports keep pointers into it, so
    // it is not resized after this.
    controls.assign (info.ports.size(), 0.0f);

    for (const auto& p : info.ports)
    {
        switch (p.type)
        {
        case PortInfo::Type::audio:
        case PortInfo::Type::cv:
        {
            // CV ports get audio-sized buffers like audio ports, but only audio outputs are listed
            // in audioOuts.
            audioBuffers.emplace_back (config.maxBlock, 0.0f);
            auto* data = audioBuffers.back().data();
            lilv_instance_connect_port (instance, p.index, data);

            if (!p.isInput && p.type == PortInfo::Type::audio)
                audioOuts.push_back (data);

            break;
        }
        case PortInfo::Type::control:
        {
            // The value is chosen in this order: a value given for the port's symbol, then the
            // freewheel flag for a freeWheeling port, then 1 for an enabled port, otherwise the
            // port's default.
            float v = p.defaultValue;
            const auto it = config.controlValues.find (p.symbol);

            if (it != config.controlValues.end())
                v = it->second;
            else if (p.designation == LV2_CORE__freeWheeling)
                v = config.freewheel ? 1.0f : 0.0f;
            else if (p.designation == LV2_CORE__enabled)
                v = 1.0f;

            controls[p.index] = v;
            lilv_instance_connect_port (instance, p.index, &controls[p.index]);
            break;
        }
        case PortInfo::Type::atom:
        {
            // Atom buffers live behind unique_ptr, so the connected sequence address stays fixed
            // as more buffers are added.
            atomBuffers.push_back (std::make_unique<AtomBuffer> (config.atomCapacity));
            auto* buf = atomBuffers.back().get();
            atomPorts.emplace_back (buf, p.isInput);
            lilv_instance_connect_port (instance, p.index, buf->sequence());
            const bool isControl = p.designation == LV2_CORE__control;

            // The first input atom port becomes eventIn, unless a later one designated lv2:control
            // takes over; outputs work the same way. Example: input A with no designation, then
            // input B with lv2:control, gives eventIn = B.
            if (p.isInput && (eventIn == nullptr || isControl))
                eventIn = buf;
            else if (!p.isInput && (eventOut == nullptr || isControl))
                eventOut = buf;

            break;
        }
        case PortInfo::Type::other:
            // Unknown kinds get a zeroed buffer large enough for any of the known ones.
            atomBuffers.push_back (std::make_unique<AtomBuffer> (
                std::max<size_t> (config.atomCapacity, config.maxBlock * sizeof (float))));
            lilv_instance_connect_port (instance, p.index, atomBuffers.back()->sequence());
            break;
        }
    }

    // Inputs start as empty sequences and outputs are prepared, so the plugin sees valid buffers
    // even before the first run.
    SequenceWriter empty (uridMap, ids);

    for (auto& [buf, isInput] : atomPorts)
    {
        if (isInput)
            empty.begin (*buf);
        else
            buf->prepareForOutput (ids);
    }
}

PluginInstance::~PluginInstance()
{
    if (instance == nullptr)
        return;

    // Deactivating first keeps the activate/deactivate pairing before the instance is freed.
    deactivate();
    lilv_instance_free (instance);
}

void PluginInstance::activate()
{
    // Both activate and deactivate are idempotent, since the active flag guards against repeated
    // calls.
    if (instance != nullptr && !active)
    {
        lilv_instance_activate (instance);
        active = true;
    }
}

void PluginInstance::deactivate()
{
    if (instance != nullptr && active)
    {
        lilv_instance_deactivate (instance);
        active = false;
    }
}

// eventIn is left as the caller wrote it; every other input sequence is emptied each block so old
// events are not delivered twice.
void PluginInstance::run (uint32_t numFrames)
{
    SequenceWriter empty (uridMap, ids);

    for (auto& [buf, isInput] : atomPorts)
    {
        if (!isInput)
            buf->prepareForOutput (ids);
        else if (buf != eventIn)
            empty.begin (*buf);
    }

    lilv_instance_run (instance, numFrames);
}

// Reads the output control port designated as latency, as last written by run. Returns 0 when
// there is no such port.
float PluginInstance::latency() const noexcept
{
    for (const auto& p : info.ports)
        if (p.type == PortInfo::Type::control && !p.isInput && p.designation == LV2_CORE__latency)
            return controls[p.index];

    return 0.0f;
}

float PluginInstance::controlValue (const std::string& symbol) const noexcept
{
    for (const auto& p : info.ports)
        if (p.type == PortInfo::Type::control && p.symbol == symbol)
            return controls[p.index];

    // NaN marks a symbol that names no control port.
    return std::numeric_limits<float>::quiet_NaN();
}

// Returns null when instantiation failed or the plugin offers no state extension.
const LV2_State_Interface* PluginInstance::stateInterface()
{
    if (instance == nullptr)
        return nullptr;

    return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
}

bool PluginInstance::saveState (std::string& turtle)
{
    if (stateInterface() == nullptr)
    {
        fail ("the plugin has no state interface");
        return false;
    }

    // Because no port values are supplied, the saved state carries only what the plugin's own save
    // writes.
    const LilvGetPortValueFunc noPortValues = [] (const char*, void*, uint32_t*, uint32_t*) -> const void*
    { return nullptr; };
    LilvState* state = lilv_state_new_from_instance (info.plugin(), instance, uridMap.mapFeature(), nullptr, nullptr,
                                                     nullptr, nullptr, noPortValues, nullptr,
                                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());

    if (state == nullptr)
    {
        fail ("the plugin did not save its state");
        return false;
    }

    // The state is written under a fixed subject URI, and the prefixes are added below.
    char* text = lilv_state_to_string (info.world(), uridMap.mapFeature(), uridMap.unmapFeature(), state,
                                       "urn:grusk-host:state", nullptr);
    lilv_state_free (state);

    if (text == nullptr)
    {
        fail ("lilv could not write the state");
        return false;
    }

    // lilv leaves the prefixes out of the text; with them the file is Turtle that any tool reads.
    turtle = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
             "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
             "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";
    turtle += text;
    lilv_free (text);
    return true;
}

bool PluginInstance::restoreState (const std::string& turtle)
{
    if (stateInterface() == nullptr)
    {
        fail ("the plugin has no state interface");
        return false;
    }

    LilvState* state = lilv_state_new_from_string (info.world(), uridMap.mapFeature(), turtle.c_str());

    if (state == nullptr)
    {
        fail ("the state file is not a state lilv can read");
        return false;
    }

    const auto* pluginUri = lilv_state_get_plugin_uri (state);

    // A state whose plugin URI differs from this plugin's is rejected before anything is restored.
    if (pluginUri == nullptr || info.uri != lilv_node_as_uri (pluginUri))
    {
        fail ("the state belongs to <" + std::string (pluginUri != nullptr ? lilv_node_as_uri (pluginUri) : "?") +
              ">, not to <" + info.uri + ">");
        lilv_state_free (state);
        return false;
    }

    lilv_state_restore (state, instance, nullptr, nullptr, 0, featureList.data());
    lilv_state_free (state);
    return true;
}

// properties is cleared first. The store callback copies each value into owned bytes and unmaps
// the key and type back to URI strings, so the list does not depend on this map's numbering.
bool PluginInstance::saveRawState (std::vector<StateProperty>& properties)
{
    const auto* iface = stateInterface();

    if (iface == nullptr || iface->save == nullptr)
    {
        fail ("the plugin has no state interface");
        return false;
    }

    properties.clear();
    RawStore store{ &properties, &uridMap };
    const LV2_State_Store_Function storeFn = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                                                 uint32_t type, uint32_t flags) -> LV2_State_Status
    {
        auto* s = static_cast<RawStore*> (h);
        StateProperty p;
        const char* k = s->map->unmap (key);
        const char* t = s->map->unmap (type);
        p.key = k != nullptr ? k : "";
        p.type = t != nullptr ? t : "";
        p.flags = flags;

        // A null or empty value is stored as an empty byte vector.
        if (value != nullptr && size > 0)
            p.value.assign (static_cast<const uint8_t*> (value), static_cast<const uint8_t*> (value) + size);

        s->out->push_back (std::move (p));
        return LV2_STATE_SUCCESS;
    };

    const auto status = iface->save (lilv_instance_get_handle (instance), storeFn, &store,
                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());

    if (status != LV2_STATE_SUCCESS)
    {
        fail ("the plugin's state save failed with status " + std::to_string ((int) status));
        return false;
    }

    return true;
}

bool PluginInstance::restoreRawState (const std::vector<StateProperty>& properties)
{
    const auto* iface = stateInterface();

    if (iface == nullptr || iface->restore == nullptr)
    {
        fail ("the plugin has no state interface");
        return false;
    }

    RawRetrieve retrieve{ &properties, &uridMap };
    // Each stored key is mapped and compared with the requested URID, and the first match wins.
    // The returned pointer points into properties, which outlives the restore call. A key with no
    // stored property gives null.
    const LV2_State_Retrieve_Function retrieveFn = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                                       uint32_t* flags) -> const void*
    {
        auto* r = static_cast<RawRetrieve*> (h);

        for (const auto& p : *r->in)
        {
            if (r->map->map (p.key.c_str()) != key)
                continue;

            *size = p.value.size();
            *type = r->map->map (p.type.c_str());
            *flags = p.flags;
            return p.value.data();
        }

        return nullptr;
    };

    const auto status = iface->restore (lilv_instance_get_handle (instance), retrieveFn, &retrieve,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());

    if (status != LV2_STATE_SUCCESS)
    {
        fail ("the plugin's state restore failed with status " + std::to_string ((int) status));
        return false;
    }

    return true;
}
} // namespace gkhost
