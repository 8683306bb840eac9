/*
 * Checks the built-in recipe table that gk::recipes() returns, and the flat value list that
 * gk::recipeValues builds from one recipe. The first test pins the five category names and their
 * order, the count of 24, unique names, and the range of every field. The second compares seven
 * sample rows field by field, with exact float equality. The third checks the order of ids that
 * recipeValues writes. The helpers look up categories and recipes by string comparison and build
 * expected effect vectors, in which filter defaults to 0.5.
 */
#include "engine/patterns/Recipes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
// Linear strcmp search over kRecipeCats. It returns -1 for an unknown category, which the caller
// turns into a failed ASSERT_GE.
int categoryIndex (const char* c)
{
    for (int i = 0; i < gk::kNumRecipeCats; ++i)
        if (std::strcmp (gk::kRecipeCats[i], c) == 0)
            return i;
    return -1;
}

// Returns a pointer into the table that recipes() returns, or nullptr when no recipe has that
// exact name.
const gk::Recipe* byName (const char* name)
{
    for (const auto& r : gk::recipes())
        if (std::strcmp (r.name, name) == 0)
            return &r;
    return nullptr;
}

// Builds the expected fx array for a row. Every effect starts at 0 except fxFilter, then each
// (index, value) pair overwrites its slot. For example, amounts ({ { fxDubb, 0.15f } }) gives
// filter 0.5, dubb 0.15 and all other effects 0.
std::vector<float> amounts (std::initializer_list<std::pair<int, float>> differ)
{
    std::vector<float> fx (gk::kNumEffects, 0.0f);
    // Filter defaults to 0.5, so a row whose filter is 0.5 needs no entry, and a row that lists
    // fxFilter replaces the 0.5.
    fx[gk::fxFilter] = 0.5f;
    for (auto [i, v] : differ)
        fx[(size_t) i] = v;
    return fx;
}
} // namespace

TEST (Recipes, TwentyFourInFiveCategoriesInDisplayOrder)
{
    EXPECT_STREQ (gk::kRecipeCats[0], "GRUND");
    EXPECT_STREQ (gk::kRecipeCats[1], "SVÄNG");
    EXPECT_STREQ (gk::kRecipeCats[2], "HYPNOS");
    EXPECT_STREQ (gk::kRecipeCats[3], "STÖK");
    EXPECT_STREQ (gk::kRecipeCats[4], "DUBB");

    const auto& all = gk::recipes();
    ASSERT_EQ (all.size(), 24u);
    // Two calls return the same address, so recipes() hands out one shared table rather than
    // building a new one each time.
    EXPECT_EQ (&all, &gk::recipes());
    int perCat[gk::kNumRecipeCats]{};
    int last = 0;
    std::set<std::string> names;
    for (const auto& r : all)
    {
        const int c = categoryIndex (r.category);
        ASSERT_GE (c, 0) << r.name;
        // last only ever rises. A recipe whose category index is below the previous recipe's fails
        // here, which enforces grouping in display order.
        EXPECT_GE (c, last) << r.name; // grouped by category, in display order
        last = c;
        perCat[c]++;
        // set::insert reports false for a name already seen, so duplicate names fail.
        EXPECT_TRUE (names.insert (r.name).second) << r.name;

        // Every value within its parameter's range.
        for (float v : { r.galen, r.tathet, r.svang, r.lim, r.band, r.ratchet, r.fyll, r.mutera, r.accent, r.pump,
                         r.dejavu, r.kaos })
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << r.name;
        for (float v : r.fx)
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << r.name;
        // drift and ettan are integer choices, not 0..1 amounts, so they get their own ranges.
        EXPECT_TRUE (r.drift >= 0 && r.drift <= 5);
        EXPECT_TRUE (r.ettan >= 0 && r.ettan <= 4);
        EXPECT_TRUE (r.seed >= 1 && r.seed <= 9999);
    }
    // Four categories of five plus DUBB with four makes the 24 asserted above.
    EXPECT_EQ (std::vector<int> (perCat, perCat + 5), (std::vector<int>{ 5, 5, 5, 5, 4 }));
}

TEST (Recipes, ExactRows)
{
    struct Row
    {
        int index;
        const char* category;
        const char* name;
        float galen, tathet, svang, lim, band;
        int drift;
        float ratchet, fyll, mutera, accent, pump;
        int ettan;
        float dejavu, kaos;
        int seed;
        std::vector<float> fx;
    };
    using namespace gk;
    // Each initialiser follows Row's member order: index, category, name, five floats, drift, five
    // floats, ettan, dejavu, kaos, seed, fx.
    const std::vector<Row> rows{
        { 0, "GRUND", "Rent och rakt", 0.2f, 0.45f, 0.1f, 0.3f, 0.2f, 0, 0, 0.2f, 0, 0.2f, 0, 3, 1, 0, 11,
          amounts ({}) },
        { 3, "GRUND", "Minimalt", 0.15f, 0.3f, 0.1f, 0.4f, 0.3f, 0, 0, 0.2f, 0.1f, 0.5f, 0.2f, 3, 1, 0, 14,
          amounts ({ { fxFilter, 0.45f }, { fxDubb, 0.15f } }) },
        { 7, "SVÄNG", "Driver mot kicken", 0.35f, 0.55f, 0.35f, 0.4f, 0.3f, 3, 0.1f, 0.3f, 0.1f, 0.5f, 0.2f, 4, 0.8f, 0,
          23, amounts ({}) },
        { 13, "HYPNOS", "Tunnel", 0.25f, 0.4f, 0.1f, 0.5f, 0.6f, 2, 0.05f, 0.15f, 0.2f, 0.5f, 0.4f, 4, 0.9f, 0.1f, 34,
          amounts ({ { fxGate, 0.1f }, { fxFilter, 0.35f }, { fxDubb, 0.3f } }) },
        { 14, "HYPNOS", "Varje takt samma", 0.2f, 0.45f, 0.1f, 0.4f, 0.3f, 0, 0.1f, 0, 0.3f, 0.4f, 0.3f, 1, 1, 0, 35,
          amounts ({ { fxDubb, 0.1f } }) },
        { 19, "STÖK", "Fullt kaos, landar ändå", 0.7f, 0.7f, 0.25f, 0.6f, 0.5f, 3, 0.5f, 0.6f, 0.5f, 0.5f, 0.3f, 3,
          0.6f, 0.6f, 45,
          amounts ({ { fxGate, 0.2f },
                     { fxKross, 0.2f },
                     { fxHacka, 0.3f },
                     { fxGlitch, 0.3f },
                     { fxTonhojd, 0.2f },
                     { fxFrys, 0.15f },
                     { fxStamma, 0.2f },
                     { fxBaklanges, 0.2f },
                     { fxTejp, 0.15f },
                     { fxScratch, 0.15f },
                     { fxDubb, 0.15f } }) },
        { 23, "DUBB", "Bandeko", 0.3f, 0.45f, 0.2f, 0.45f, 0.75f, 0, 0.1f, 0.3f, 0.2f, 0.5f, 0.3f, 3, 0.85f, 0.1f, 54,
          amounts ({ { fxFilter, 0.45f }, { fxTejp, 0.15f }, { fxDubb, 0.5f } }) },
    };
    for (const auto& e : rows)
    {
        SCOPED_TRACE (e.name);
        // Looking rows up by position relies on the table order that the first test pins.
        const gk::Recipe& r = gk::recipes()[(size_t) e.index];
        EXPECT_STREQ (r.category, e.category);
        EXPECT_STREQ (r.name, e.name);
        // EXPECT_EQ on floats means bit-exact equality, so table values must be the very same
        // float literals.
        EXPECT_EQ (r.galen, e.galen);
        EXPECT_EQ (r.tathet, e.tathet);
        EXPECT_EQ (r.svang, e.svang);
        EXPECT_EQ (r.lim, e.lim);
        EXPECT_EQ (r.band, e.band);
        EXPECT_EQ (r.drift, e.drift);
        EXPECT_EQ (r.ratchet, e.ratchet);
        EXPECT_EQ (r.fyll, e.fyll);
        EXPECT_EQ (r.mutera, e.mutera);
        EXPECT_EQ (r.accent, e.accent);
        EXPECT_EQ (r.pump, e.pump);
        EXPECT_EQ (r.ettan, e.ettan);
        EXPECT_EQ (r.dejavu, e.dejavu);
        EXPECT_EQ (r.kaos, e.kaos);
        EXPECT_EQ (r.seed, e.seed);
        // r.fx holds kNumEffects floats. It is copied into a vector so it can be compared as a
        // whole against amounts().
        EXPECT_EQ (std::vector<float> (r.fx, r.fx + gk::kNumEffects), e.fx);
    }
}

TEST (Recipes, ValuesAreWrittenInApplyOrder)
{
    const gk::Recipe& r = *byName ("Varje takt samma");
    const auto v = gk::recipeValues (r);
    // The fourteen named parameters come first, then one id per effect in effect order from fxId,
    // then kaos last. That makes 15 + kNumEffects entries.
    std::vector<std::string> expectedIds{ "galen", "tathet", "svang",  "lim",  "band",  "drift",  "ratchet",
                                          "fyll",  "mutera", "accent", "pump", "ettan", "dejavu", "seed" };
    for (int i = 0; i < gk::kNumEffects; ++i)
        expectedIds.push_back (gk::fxId (i));
    expectedIds.push_back ("kaos");
    ASSERT_EQ (v.size(), expectedIds.size());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ (std::string (v[i].id), expectedIds[i]) << i;

    // Index 7 is fyll in the order above, and this recipe's fyll is 0.
    EXPECT_EQ (v[7].value, 0.0f);   // fyll
    EXPECT_EQ (v[11].value, 1.0f);  // ettan "varje takt"
    // The seed is written as its raw number, 35, not scaled into 0..1.
    EXPECT_EQ (v[13].value, 35.0f); // seed as a plain integer
    // Effect i sits at index 14 + i. Filter keeps the 0.5 default and dubb takes the row's 0.1.
    EXPECT_EQ (v[14 + gk::fxFilter].value, 0.5f);
    EXPECT_EQ (v[14 + gk::fxDubb].value, 0.1f);
}
