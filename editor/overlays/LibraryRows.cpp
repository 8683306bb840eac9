#include "editor/overlays/LibraryRows.h"

#include <algorithm>

namespace
{
// Natural, case-insensitive by name; equal names keep the library's order.
struct ByName
{
    const std::vector<gk::LibEntry>& items;
    bool operator() (int a, int b) const
    {
        const int c = items[(size_t) a].name.compareNatural (items[(size_t) b].name, false);
        return c != 0 ? c < 0 : a < b;
    }
};

std::string lowerUtf8 (const juce::String& s)
{
    return s.toLowerCase().toStdString();
}

// Whether the first `n` entries of both lists are the same sounds under the same names.
bool samePrefix (const std::vector<gk::LibEntry>& a, const std::vector<gk::LibEntry>& b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (a[i].path != b[i].path || a[i].name != b[i].name)
            return false;
    return true;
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

void LibraryRows::setItems (std::vector<gk::LibEntry> newItems)
{
    const size_t kept = all.size();
    const bool appended = newItems.size() >= kept && samePrefix (all, newItems, kept);
    all = std::move (newItems);

    if (!appended)
    {
        lowerPaths.clear();
        order.clear();
    }
    const size_t firstNew = lowerPaths.size();
    lowerPaths.reserve (all.size());
    for (size_t i = firstNew; i < all.size(); ++i)
        lowerPaths.push_back (lowerUtf8 (all[i].path));

    // Only the new entries are sorted; they merge into the order the others already have.
    std::vector<int> fresh;
    fresh.reserve (all.size() - firstNew);
    for (size_t i = firstNew; i < all.size(); ++i)
        fresh.push_back ((int) i);
    const ByName byName{ all };
    std::stable_sort (fresh.begin(), fresh.end(), byName); // never leaves the range, whatever the names
    std::vector<int> merged;
    merged.reserve (all.size());
    std::merge (order.begin(), order.end(), fresh.begin(), fresh.end(), std::back_inserter (merged), byName);
    order = std::move (merged);

    counts.fill (0);
    for (const auto& e : all)
        for (int tab = 0; tab < kNumTabs; ++tab)
            if (inTab (e, tab))
                ++counts[(size_t) tab];
}

void LibraryRows::filter (int tab, const juce::String& query, std::vector<int>& rows) const
{
    rows.clear();
    const auto needle = lowerUtf8 (query.trim());
    for (const int i : order)
        if (inTab (all[(size_t) i], tab) &&
            (needle.empty() || lowerPaths[(size_t) i].find (needle) != std::string::npos))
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
