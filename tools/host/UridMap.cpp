/*
 * Keeps a two-way URI table: map hands each new URI the next integer and returns the stored one on
 * repeats, unmap looks an ID up by index, and the constructor wires both into LV2 feature structs
 * whose handle is this object.
 */
#include "UridMap.h"

namespace gkhost
{
UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
    { return static_cast<const UridMap*> (h)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    if (uri == nullptr)
        return 0;

    std::lock_guard<std::mutex> lock (mutex);
    const auto it = ids.find (uri);

    if (it != ids.end())
        return it->second;

    uris.emplace_back (uri);
    // IDs start at 1, keeping 0 for a null URI: the first URI gets 1 and sits at uris[0].
    const auto id = static_cast<LV2_URID> (uris.size());
    ids.emplace (uris.back(), id);
    return id;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    std::lock_guard<std::mutex> lock (mutex);

    if (urid == 0 || urid > uris.size())
        return nullptr;

    return uris[urid - 1].c_str();
}
} // namespace gkhost
