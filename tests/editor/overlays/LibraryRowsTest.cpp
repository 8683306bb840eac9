/*
 * Cross-checks LibraryRows against referenceRows, a plain filter and sort: for every tab and a set
 * of awkward queries both must give the same row indices in the same order, and the per-tab counts
 * must match. The randomised library goes through setItems fresh, after appends, after edits of
 * favourites and categories, after a removal, after a reorder and when empty. A fixed case then
 * pins natural, case-insensitive name order with stable ties and search by folder names.
 */
#include "editor/overlays/LibraryRows.h"

#include <gtest/gtest.h>

namespace
{
// Names mix case, digits and non-ASCII letters, and one in five is upper-cased whole; within one
// call the trailing index keeps every path distinct while names repeat freely.
std::vector<gk::LibEntry> randomEntries (int n, juce::Random& r)
{
    const char* const stems[] = { "Loop", "loop", "Kick", "kick", "808 Bass", "Pad", "Trä", "ÖVRIGT", "hat", "Hat" };
    const char* const folders[] = { "/m/Drums", "/m/Perc", "/m/Kit 1", "/m/Kit 10", "/m/Trä/Ljud", "/m/PERC loops" };
    std::vector<gk::LibEntry> entries;
    for (int i = 0; i < n; ++i)
    {
        gk::LibEntry e;
        e.name = juce::String::fromUTF8 (stems[r.nextInt (10)]) + " " + juce::String (r.nextInt (30));
        if (r.nextInt (5) == 0)
            e.name = e.name.toUpperCase();
        e.path = juce::String::fromUTF8 (folders[r.nextInt (6)]) + "/" + e.name + "-" + juce::String (i) + ".wav";
        e.cat = r.nextInt (gk::kNumLibCats);
        e.fav = r.nextInt (4) == 0;
        entries.push_back (e);
    }
    return entries;
}

void expectAgree (const LibraryRows& rows, const char* when)
{
    // Queries cover empty, padded mixed case, non-ASCII in either case, a path fragment, no match
    // and a bare separator.
    const char* const queries[] = { "", "perc", "  PERC ", "kit 1", "trä", "TRÄ/L", "zzz", "loop 1", "/" };
    // Reused for every call, so filter has to replace its contents rather than add to them for the
    // comparison to pass.
    std::vector<int> fast;
    for (int tab = 0; tab < LibraryRows::kNumTabs; ++tab)
        for (const char* q : queries)
        {
            const auto query = juce::String::fromUTF8 (q);
            rows.filter (tab, query, fast);
            // ASSERT_EQ here ends only this helper at the first mismatch; the message names the
            // stage, tab and query.
            ASSERT_EQ (fast, referenceRows (rows.items(), tab, query)) << when << " tab " << tab << " query " << q;
        }
    for (int tab = 0; tab < LibraryRows::kNumTabs; ++tab)
        EXPECT_EQ (rows.count (tab), (int) referenceRows (rows.items(), tab, {}).size()) << when << " tab " << tab;
}
} // namespace

TEST (LibraryRows, AgreeWithThePlainFilterAndSortThroughImportsEditsAndRemovals)
{
    // A fixed seed makes every run draw the same library.
    juce::Random r (11);
    LibraryRows rows;
    auto entries = randomEntries (300, r);
    rows.setItems (entries);
    expectAgree (rows, "fresh");

    // An import appends batches: only those are sorted, and merged in.
    for (int batch = 0; batch < 3; ++batch)
    {
        const auto more = randomEntries (200, r);
        entries.insert (entries.end(), more.begin(), more.end());
        rows.setItems (entries);
        expectAgree (rows, "appended");
    }

    // Favourites and categories change the tabs, not the order.
    for (int i = 0; i < 50; ++i)
    {
        // The same entry may be picked twice, flipping its favourite back.
        auto& e = entries[(size_t) r.nextInt ((int) entries.size())];
        e.fav = !e.fav;
        e.cat = r.nextInt (gk::kNumLibCats);
    }
    rows.setItems (entries);
    expectAgree (rows, "edited");

    // A removal (RENSA) and a reordered library start over.
    entries.erase (entries.begin() + 10, entries.begin() + 60);
    rows.setItems (entries);
    expectAgree (rows, "removed");
    std::swap (entries.front(), entries.back());
    rows.setItems (entries);
    expectAgree (rows, "reordered");
    rows.setItems ({});
    expectAgree (rows, "empty");
}

TEST (LibraryRows, NaturalCaseInsensitiveNameOrderAndSearchByPath)
{
    std::vector<gk::LibEntry> entries (4);
    entries[0].name = "loop 10";
    entries[0].path = "/a/Drums/loop 10.wav";
    entries[1].name = "Loop 9";
    entries[1].path = "/a/PercKit/Loop 9.wav";
    entries[2].name = "kick";
    entries[2].path = "/a/Drums/kick.wav";
    entries[3].name = "LOOP 9";
    entries[3].path = "/a/perc/LOOP 9.wav";
    LibraryRows rows;
    rows.setItems (entries);
    std::vector<int> shown;
    rows.filter (LibraryRows::kAllTab, {}, shown);
    // "kick" sorts first; "Loop 9" and "LOOP 9" tie once case is ignored and keep indices 1 then
    // 3; "loop 10" comes last because 9 is compared as a number below 10.
    EXPECT_EQ (shown, (std::vector<int>{ 2, 1, 3, 0 })) << "9 before 10; equal names keep the library's order";
    rows.filter (LibraryRows::kAllTab, "PERC", shown);
    // Neither name contains "perc": entries 1 and 3 match on their folders PercKit and perc, case
    // ignored.
    EXPECT_EQ (shown, (std::vector<int>{ 1, 3 })) << "every folder on the path counts";
}
