#pragma once

#include <lilv/lilv.h>

#include <string>
#include <vector>

namespace gkhost
{
struct PortInfo
{
    enum class Type
    {
        audio,
        control,
        atom,
        cv,
        other
    };

    uint32_t index = 0;
    std::string symbol, name;
    Type type = Type::other;
    bool isInput = false;
    bool optional = false;
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 1.0f;
    std::vector<std::string> supports; // atom:supports, full URIs
    uint32_t minimumSize = 0;          // rsz:minimumSize
    std::string designation;           // full URI or empty
};

struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

// A property the plugin exposes as an lv2:Parameter (JUCE's parameters are patch:writable
// properties with URIs "<plugin URI>:<parameter ID>").
struct ParamInfo
{
    std::string uri, id, label, range;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    std::vector<ScalePoint> scalePoints; // by value
    bool enumeration = false, toggled = false, integer = false;
    bool writable = false, readable = false;
};

struct UiInfo
{
    std::string uri, type, binary;
};

// The plugin as its bundle describes it, found by URI through LV2_PATH or in a given bundle.
class PluginInfo
{
public:
    PluginInfo();
    ~PluginInfo();
    PluginInfo (const PluginInfo&) = delete;
    PluginInfo& operator= (const PluginInfo&) = delete;

    // bundleDir, when not empty, is loaded before LV2_PATH so its copy of the plugin wins.
    bool load (const std::string& uri, const std::string& bundleDir, std::string& error);

    LilvWorld* world() const noexcept { return lilvWorld; }
    const LilvPlugin* plugin() const noexcept { return lilvPlugin; }

    std::string uri, name, classUri, classLabel, bundleUri, binaryUri;
    std::vector<std::string> requiredFeatures, optionalFeatures, extensionData;
    std::vector<PortInfo> ports;
    std::vector<ParamInfo> params; // in the order the plugin's data lists them
    std::vector<UiInfo> uis;

    // By ID ("lim"), full URI or label; nullptr when none matches.
    const ParamInfo* findParam (const std::string& name) const;

    // A value text for a parameter: a number, or for an enumeration one of its scale point
    // labels. The result is the plain value a patch:Set carries, clamped to the range.
    static bool parseValue (const ParamInfo& param, const std::string& text, float& value, std::string& error);

private:
    void readPorts();
    void readParams();
    void readUis();
    std::vector<std::string> writableOrder() const;

    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
};

std::string portTypeName (PortInfo::Type t);
} // namespace gkhost
