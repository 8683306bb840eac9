#pragma once

#include "AtomSequence.h"
#include "PluginInfo.h"
#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gkhost
{
struct InstanceConfig
{
    double sampleRate = 48000.0;
    uint32_t maxBlock = 256;
    size_t atomCapacity = 65536;
    bool freewheel = false;
    bool printLog = true;                       // the plugin's log:log messages go to stderr
    std::map<std::string, float> controlValues; // control input symbol -> value
};

// One property of the plugin's state as its state interface hands it over.
struct StateProperty
{
    std::string key;  // URI
    std::string type; // URI of the value's type
    uint32_t flags = 0;
    std::vector<uint8_t> value;
};

// One instantiated plugin with every port connected to a buffer of the host's.
class PluginInstance
{
public:
    PluginInstance (const PluginInfo& info, UridMap& map, const InstanceConfig& config);
    ~PluginInstance();
    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    bool ok() const noexcept { return instance != nullptr; }
    const std::string& error() const noexcept { return lastError; }

    void activate();
    void deactivate();

    // Hands every output atom port over empty, every other atom input as an empty sequence
    // (the event input is filled by the caller through eventInput()), then runs.
    void run (uint32_t numFrames);

    AtomBuffer* eventInput() noexcept { return eventIn; }   // MIDI, time and patch messages in
    AtomBuffer* eventOutput() noexcept { return eventOut; } // MIDI and patch messages out
    int numAudioOutputs() const noexcept { return (int) audioOuts.size(); }
    const float* const* audioOutputs() const noexcept { return audioOuts.data(); }
    float latency() const noexcept;
    // The value of a control port by symbol (NaN when there is none).
    float controlValue (const std::string& symbol) const noexcept;
    const AtomUrids& urids() const noexcept { return ids; }

    // State through lilv (Turtle text that lilv_state_new_from_string reads back).
    bool saveState (std::string& turtle);
    bool restoreState (const std::string& turtle);

    // State through the plugin's raw state interface: every property exactly as stored.
    bool saveRawState (std::vector<StateProperty>& properties);
    bool restoreRawState (const std::vector<StateProperty>& properties);

    const std::vector<const LV2_Feature*>& features() const noexcept { return featureList; }

private:
    const LV2_State_Interface* stateInterface();
    void fail (const std::string& what) { lastError = what; }

    const PluginInfo& info;
    UridMap& uridMap;
    AtomUrids ids;
    InstanceConfig config;

    int32_t minBlock = 1, maxBlock = 0, nominalBlock = 0, sequenceSize = 0;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Log_Log log;
    LV2_Feature mapFeature, unmapFeature, boundedFeature, optionsFeature, logFeature;
    std::vector<const LV2_Feature*> featureList;

    LilvInstance* instance = nullptr;
    bool active = false;
    std::string lastError;

    std::vector<std::unique_ptr<AtomBuffer>> atomBuffers;
    std::vector<std::pair<AtomBuffer*, bool>> atomPorts; // buffer, is input
    AtomBuffer* eventIn = nullptr;
    AtomBuffer* eventOut = nullptr;
    std::vector<std::vector<float>> audioBuffers;
    std::vector<float*> audioOuts;
    std::vector<float> controls; // one per port, for control ports
};
} // namespace gkhost
