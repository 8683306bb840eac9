// Preloaded into Ardour's Lua session tool (ardour7-lua) by scripts/test-ardour.sh. The tool never
// asks Ardour's plugin manager to scan, so it knows LV2 plugins but no VST3, and its Lua has no call
// for it. This library stands in for ARDOUR::LuaAPI::dump_untagged_plugins(): when a script calls
// it, the plugin manager first scans as Ardour's GUI does at start (VST3 bundles through
// ardour-vst3-scanner), then the original runs.
#include <dlfcn.h>

#include <string>

namespace ARDOUR
{
class PluginManager
{
public:
    static PluginManager& instance();
    void refresh (bool cacheOnly);
};

namespace LuaAPI
{
    std::string dump_untagged_plugins();
}
} // namespace ARDOUR

std::string ARDOUR::LuaAPI::dump_untagged_plugins()
{
    ARDOUR::PluginManager::instance().refresh (false);
    using Original = std::string (*)();
    auto original = reinterpret_cast<Original> (dlsym (RTLD_NEXT, "_ZN6ARDOUR6LuaAPI21dump_untagged_pluginsB5cxx11Ev"));
    return original != nullptr ? original() : std::string();
}
