#pragma once

#include "engine/effects/FxTable.h"
#include "engine/patterns/KnobDice.h"

#include <vector>

namespace gk
{
// One ready-made setting of the knobs. Each value is named by the parameter ID it sets; drift and ettan
// are choice indices, seed the integer seed, fx the twelve WONKY amounts in the order of fxId.
struct Recipe
{
    const char* category; // one of kRecipeCats
    const char* name;
    float galen, tathet, svang, lim, band;
    int drift;
    float ratchet, fyll, mutera, accent, pump;
    int ettan;
    float dejavu;
    float fx[kNumEffects];
    float kaos;
    int seed;
};

constexpr int kNumRecipeCats = 5;

// The recipe categories in display order.
extern const char* const kRecipeCats[kNumRecipeCats];

// The 24 recipes in display order (grouped by category). Built once on first use; safe to call from
// any non-audio thread.
const std::vector<Recipe>& recipes();

// The parameter writes that apply a recipe, as plain values in the order they are made: "galen",
// "tathet", "svang", "lim", "band", "drift", "ratchet", "fyll", "mutera", "accent", "pump", "ettan",
// "dejavu", "seed", the twelve effect amounts in fxId order, then "kaos".
std::vector<KnobValue> recipeValues (const Recipe& recipe);
} // namespace gk
