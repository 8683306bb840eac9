#include "editor/overlays/LibraryRows.h"

#include <algorithm>
#include <cstring>

namespace
{
// The same entry: one path under one name. Copies of one library share their text, so the pointers usually
// answer without reading it.
bool sameEntry (const gk::LibEntry& a, const gk::LibEntry& b)
{
    auto same = [] (const juce::String& x, const juce::String& y)
    { return x.getCharPointer().getAddress() == y.getCharPointer().getAddress() || x == y; };
    return same (a.path, b.path) && same (a.name, b.name);
}
} // namespace

bool LibraryRows::inTab (const gk::LibEntry& e, int tab) noexcept
{
    if (tab == kAllTab)
        return true;
    if (tab == kFavouritesTab)
        return e.fav;
    return e.cat == tab - 2;
}

// Natural, case-insensitive by name; equal names keep the library's order.
bool LibraryRows::before (int a, int b) const
{
    const int c = sortNames[(size_t) a].compareNatural (sortNames[(size_t) b], true);
    return c != 0 ? c < 0 : a < b;
}

void LibraryRows::setItems (std::vector<gk::LibEntry> newItems)
{
    auto previous = std::move (all);
    all = std::move (newItems);

    // An import appends; a favourite or a category keeps every name; RENSA and removals only drop entries. Each
    // keeps the order worked out so far. Anything else starts over.
    const size_t kept = previous.size();
    bool appended = all.size() >= kept;
    for (size_t i = 0; appended && i < kept; ++i)
        appended = sameEntry (previous[i], all[i]);

    if (appended)
        rebuildFrom (kept);
    else if (!keepOrderAfterRemoval (previous))
    {
        sortNames.clear();
        lowerPaths.clear();
        pathStarts.clear();
        order.clear();
        rebuildFrom (0);
    }

    counts.fill (0);
    for (const auto& e : all)
        for (int tab = 0; tab < kNumTabs; ++tab)
            if (inTab (e, tab))
                ++counts[(size_t) tab];
}

void LibraryRows::rebuildFrom (size_t firstNew)
{
    for (size_t i = firstNew; i < all.size(); ++i)
    {
        sortNames.push_back (all[i].name.toUpperCase());
        pathStarts.push_back (lowerPaths.size());
        lowerPaths += all[i].path.toLowerCase().toStdString();
        lowerPaths += '\0';
    }
    addToOrder (firstNew);
}

void LibraryRows::addToOrder (size_t firstNew)
{
    std::vector<int> fresh;
    for (size_t i = firstNew; i < all.size(); ++i)
        fresh.push_back ((int) i);
    auto byName = [this] (int a, int b) { return before (a, b); };
    std::stable_sort (fresh.begin(), fresh.end(), byName); // stays in range, whatever the names

    if (order.empty() || fresh.size() * 64 > order.size())
    {
        std::vector<int> merged;
        merged.reserve (all.size());
        std::merge (order.begin(), order.end(), fresh.begin(), fresh.end(), std::back_inserter (merged), byName);
        order = std::move (merged);
        return;
    }
    // A small batch into a long list: each finds its place by bisection (the new ones come after every old one
    // of the same name, as the library's order has them).
    std::vector<int> merged;
    merged.reserve (all.size());
    auto from = order.begin();
    for (const int i : fresh)
    {
        const auto at = std::upper_bound (from, order.end(), i, byName);
        merged.insert (merged.end(), from, at);
        merged.push_back (i);
        from = at;
    }
    merged.insert (merged.end(), from, order.end());
    order = std::move (merged);
}

bool LibraryRows::keepOrderAfterRemoval (const std::vector<gk::LibEntry>& previous)
{
    // Whether the new entries are the old ones with some taken out, in the same order; then the old order,
    // without those, is the new one.
    std::vector<int> newIndex (previous.size(), -1);
    size_t j = 0;
    for (size_t i = 0; i < previous.size() && j < all.size(); ++i)
        if (sameEntry (previous[i], all[j]))
            newIndex[i] = (int) j++;
    if (j != all.size() || sortNames.size() != previous.size())
        return false;

    std::vector<juce::String> names;
    std::string paths;
    std::vector<size_t> starts;
    names.reserve (all.size());
    starts.reserve (all.size());
    for (size_t i = 0; i < previous.size(); ++i)
        if (newIndex[i] >= 0)
        {
            names.push_back (sortNames[i]);
            starts.push_back (paths.size());
            const size_t end = i + 1 < pathStarts.size() ? pathStarts[i + 1] : lowerPaths.size();
            paths.append (lowerPaths, pathStarts[i], end - pathStarts[i]);
        }
    std::vector<int> kept;
    kept.reserve (all.size());
    for (const int i : order)
        if (newIndex[(size_t) i] >= 0)
            kept.push_back (newIndex[(size_t) i]);

    sortNames = std::move (names);
    lowerPaths = std::move (paths);
    pathStarts = std::move (starts);
    order = std::move (kept);
    return true;
}

void LibraryRows::filter (int tab, const juce::String& query, std::vector<int>& rows) const
{
    rows.clear();
    const auto needle = query.trim().toLowerCase().toStdString();
    if (needle.empty())
    {
        for (const int i : order)
            if (inTab (all[(size_t) i], tab))
                rows.push_back (i);
        return;
    }

    // One search through all paths at once; a path with a hit is skipped to its end. The zero bytes between
    // paths keep a hit inside one path.
    matched.assign (all.size(), 0);
    const char* const text = lowerPaths.data();
    const size_t length = lowerPaths.size();
    size_t from = 0;
    while (from < length)
    {
        const auto* hit = static_cast<const char*> (memmem (text + from, length - from, needle.data(), needle.size()));
        if (hit == nullptr)
            break;
        const auto item = (size_t) (std::upper_bound (pathStarts.begin(), pathStarts.end(), (size_t) (hit - text)) -
                                    pathStarts.begin() - 1);
        matched[item] = 1;
        from = item + 1 < pathStarts.size() ? pathStarts[item + 1] : length;
    }
    for (const int i : order)
        if (matched[(size_t) i] != 0 && inTab (all[(size_t) i], tab))
            rows.push_back (i);
}

std::vector<int> referenceRows (const std::vector<gk::LibEntry>& items, int tab, const juce::String& query)
{
    const auto q = query.trim().toLowerCase();
    std::vector<int> rows;
    for (size_t i = 0; i < items.size(); ++i)
        if (LibraryRows::inTab (items[i], tab) && (q.isEmpty() || items[i].path.toLowerCase().contains (q)))
            rows.push_back ((int) i);
    std::stable_sort (rows.begin(), rows.end(),
                      [&items] (int a, int b)
                      { return items[(size_t) a].name.compareNatural (items[(size_t) b].name, false) < 0; });
    return rows;
}
