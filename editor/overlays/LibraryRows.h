#pragma once

#include "library/Library.h"

#include <array>
#include <string>
#include <vector>

// The library view's list: a copy of the library's entries and the rows that a tab and a search show, in natural,
// case-insensitive order of the entries' names. The order, the lower-case paths and the tab counts are worked out
// once per change of the entries (and only for the new ones when an import appended them), so a keystroke in the
// search field only scans.
class LibraryRows
{
public:
    // The tabs: all, favourites, then the six library categories.
    static constexpr int kNumTabs = 2 + gk::kNumLibCats;
    static constexpr int kAllTab = 0;
    static constexpr int kFavouritesTab = 1;

    static bool inTab (const gk::LibEntry& entry, int tab) noexcept;

    // Takes a new copy of the entries.
    void setItems (std::vector<gk::LibEntry> newItems);
    const std::vector<gk::LibEntry>& items() const noexcept { return all; }

    // The indices into items() of the entries in `tab` whose lower-case path contains `query` (trimmed and
    // lower-cased here), in name order.
    void filter (int tab, const juce::String& query, std::vector<int>& rows) const;

    // Entries in a tab, whatever the search.
    int count (int tab) const noexcept { return tab >= 0 && tab < kNumTabs ? counts[(size_t) tab] : 0; }

private:
    void rebuildFrom (size_t firstNew);
    bool keepOrderAfterRemoval (const std::vector<gk::LibEntry>& before);
    void addToOrder (size_t firstNew);
    bool before (int a, int b) const;

    std::vector<gk::LibEntry> all;
    std::vector<juce::String> sortNames; // upper case: a case-sensitive natural compare of these is the
                                         // case-insensitive compare of the names, without case folding per step
    std::string lowerPaths;              // every item's lower-case path (UTF-8), each ended by a zero byte,
    std::vector<size_t> pathStarts;      // which one search runs through at once
    std::vector<int> order;              // every item, in name order
    std::array<int, kNumTabs> counts{};
    mutable std::vector<char> matched; // scratch of filter()
};

// The rows of a tab and a search worked out plainly from scratch: copy, filter, sort. The fast list above is tested
// against it.
std::vector<int> referenceRows (const std::vector<gk::LibEntry>& items, int tab, const juce::String& query);
