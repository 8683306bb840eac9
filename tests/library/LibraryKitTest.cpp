/*
 * Tests for kit picking: fitsTempo decides which library entries suit a tempo, and pickKit fills
 * four slots from a list of entries using a caller's juce::Random, so a fixed seed fixes the kit.
 * The tests check that each slot takes its own category first, falls back to any fitting entry,
 * never reuses an entry, honours half and double tempo, ignores tempo when the bpm is not positive
 * or not a number, and weights favourites. The last test runs the same pick through a Library
 * after flush has filled it.
 */
#include "library/Library.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <map>

using namespace gk;

namespace
{
// Builds an entry whose name equals its path and whose length is 1 second; bpm 0 means the entry
// has no tempo.
LibEntry entry (const char* path, int cat, float bpm = 0.0f, bool fav = false)
{
    return { path, path, cat, bpm, 1.0f, fav };
}
} // namespace

TEST (LibraryKit, TempoFit)
{
    struct Case
    {
        float entry, bpm;
        bool fits;
    };
    // The cases sit on both sides of each edge: 127.2 and 112.8 (6% from 120) fit while 128 and
    // 112 do not, and the same band applies at half tempo (63 fits, 65 does not) and double tempo
    // (254 fits, 256 does not). An entry or target tempo of 0 or below fits anything, but a 1.5
    // ratio (180 at 120) does not.
    const Case cases[] = {
        { 120, 120, true },  { 127.2f, 120, true }, { 112.8f, 120, true }, { 128, 120, false }, { 112, 120, false },
        { 60, 120, true },   { 63, 120, true },     { 65, 120, false },    { 240, 120, true },  { 254, 120, true },
        { 256, 120, false }, { 0, 120, true },      { 120, 0, true },      { 90, -1, true },    { 180, 120, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitsTempo (c.entry, c.bpm), c.fits) << c.entry << " at " << c.bpm;
}

TEST (LibraryKit, EachSlotFollowsItsCategoryList)
{
    // One entry per category except two PERC ones, so only slot 1 has a choice; TEXTUR and OVRIGT
    // must never be reached while the first four slots find their own category.
    const std::vector<LibEntry> lib = { entry ("/t", libTrummor), entry ("/p1", libPerc), entry ("/p2", libPerc),
                                        entry ("/b", libBas),     entry ("/n", libTon),   entry ("/x", libTextur),
                                        entry ("/o", libOvrigt) };
    for (int seed = 0; seed < 200; ++seed)
    {
        juce::Random r (seed);
        const auto kit = pickKit (lib, 120.0f, r);
        EXPECT_EQ (kit[0], "/t") << "the single TRUMMOR entry always takes slot 0";
        EXPECT_TRUE (kit[1] == "/p1" || kit[1] == "/p2");
        EXPECT_EQ (kit[2], "/b");
        EXPECT_EQ (kit[3], "/n");
    }
}

TEST (LibraryKit, PicksNeverRepeatAndFallBackToAnyFittingEntry)
{
    // Only TON: slot 0 finds none of its categories and takes any fitting entry; later slots find
    // nothing left.
    const std::vector<LibEntry> one = { entry ("/n", libTon) };
    juce::Random r (1);
    const auto kit = pickKit (one, 100.0f, r);
    EXPECT_EQ (kit[0], "/n");
    EXPECT_EQ (kit[1], "");
    EXPECT_EQ (kit[2], "");
    EXPECT_EQ (kit[3], "");

    // Tempo first: the drum loop at 90 never fits 120, so slot 1 takes the fitting texture.
    const std::vector<LibEntry> lib = { entry ("/t90", libTrummor, 90), entry ("/t120", libTrummor, 120),
                                        entry ("/x", libTextur, 121) };
    for (int seed = 0; seed < 50; ++seed)
    {
        juce::Random rr (seed);
        const auto k = pickKit (lib, 120.0f, rr);
        EXPECT_EQ (k[0], "/t120");
        EXPECT_EQ (k[1], "/x");
        EXPECT_EQ (k[2], "");
        EXPECT_EQ (k[3], "");
    }
}

TEST (LibraryKit, HalfAndDoubleTempoFit)
{
    // The entries at 100 BPM miss 120 by more than the band, so the only fitting TRUMMOR and PERC
    // entries are the half-tempo and double-tempo ones.
    const std::vector<LibEntry> lib = { entry ("/half", libTrummor, 60), entry ("/double", libPerc, 240),
                                        entry ("/off", libTrummor, 100), entry ("/off2", libPerc, 100) };
    juce::Random r (3);
    const auto kit = pickKit (lib, 120.0f, r);
    EXPECT_EQ (kit[0], "/half");
    EXPECT_EQ (kit[1], "/double");
}

TEST (LibraryKit, NoTempoFitsEverything)
{
    const std::vector<LibEntry> lib = { entry ("/a", libTrummor, 70), entry ("/b", libTrummor, 133),
                                        entry ("/c", libTrummor, 0) };
    std::map<juce::String, int> seen;
    for (int seed = 0; seed < 300; ++seed)
    {
        juce::Random r (seed);
        // Each bpm of 0, -5 and NaN is tried 300 times, 900 picks in all, so an even choice gives
        // each entry about 300; more than 150 each rules out any entry being locked out.
        for (float bpm : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
            ++seen[pickKit (lib, bpm, r)[0]];
    }
    EXPECT_GT (seen["/a"], 150);
    EXPECT_GT (seen["/b"], 150);
    EXPECT_GT (seen["/c"], 150);
}

TEST (LibraryKit, FavouritesCountThreeTimes)
{
    // With weight 3 against 1 the favourite should win 3 / (3 + 1) = 0.75 of slot 0's picks; 8000
    // trials keep the spread well inside 0.02.
    const std::vector<LibEntry> lib = { entry ("/plain", libTrummor), entry ("/fav", libTrummor, 0, true) };
    juce::Random r (20240607);
    int fav = 0;
    const int trials = 8000;
    for (int i = 0; i < trials; ++i)
        fav += pickKit (lib, 120.0f, r)[0] == "/fav" ? 1 : 0;
    EXPECT_NEAR ((double) fav / trials, 0.75, 0.02);
}

TEST (LibraryKit, SameSeedSameKit)
{
    std::vector<LibEntry> lib;
    for (int i = 0; i < 60; ++i)
        lib.push_back ({ "/e" + juce::String (i), "e", i % kNumLibCats, (float) (80 + i), 1.0f, i % 7 == 0 });
    juce::Random a (42), b (42);
    EXPECT_EQ (pickKit (lib, 110.0f, a), pickKit (lib, 110.0f, b));
}

TEST (LibraryKit, LibraryPicksFromItsEntries)
{
    const gk::test::ScopedHome home;
    Library lib;
    // A no-tempo BAS entry is the only one, so slot 0 still receives it through the
    // any-fitting-entry fallback.
    std::vector<LibEntry> batch = { entry ("/only", libBas, 0, false) };
    lib.flush (batch);
    juce::Random r (5);
    const auto kit = lib.pickKit (120.0f, r);
    EXPECT_EQ (kit[0], "/only");
}
