#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace gkhost
{
// The host's URI <-> URID table. The plugin maps from its own message thread as well as
// from the thread that instantiates it, so every call takes the mutex. Strings live in a
// deque so the pointers handed out by unmap stay valid for the table's lifetime.
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeature() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapData; }

private:
    mutable std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // index = URID - 1
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};
} // namespace gkhost
