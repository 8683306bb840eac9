/*
 * Holds the fixed table of ready-made knob settings and turns any one of them into an ordered list
 * of parameter writes. make fills a Recipe from positional arguments plus a short list of effect
 * overrides. buildRecipes lists every preset through make. recipes() builds that list once and
 * keeps it for the life of the program, and recipeValues flattens one entry back into name/value
 * pairs.
 */
#include "engine/patterns/Recipes.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace gk
{
// The order here is the display order, and the table below uses exactly these five strings as its
// category argument.
const char* const kRecipeCats[kNumRecipeCats]{ "GRUND", "SVÄNG", "HYPNOS", "STÖK", "DUBB" };

namespace
{
    using FxOverrides = std::initializer_list<std::pair<const char*, float>>;

    // Every recipe writes all twelve effect amounts: filter neutral, the rest off, unless overridden.
    Recipe make (const char* category, const char* name, float galen, float tathet, float svang, float lim, float band,
                 int drift, float ratchet, float fyll, float mutera, float accent, float pump, int ettan, float dejavu,
                 float kaos, int seed, FxOverrides fx)
    {
        // The braces follow Recipe's field order, where fx sits between dejavu and kaos. The empty
        // braces zero-fill fx before the loop below writes it, which is why kaos and seed come
        // after fx here even though make takes them earlier.
        Recipe r{ category, name,   galen,  tathet, svang, lim,    band, drift, ratchet,
                  fyll,     mutera, accent, pump,   ettan, dejavu, {},   kaos,  seed };
        // Defaults are written first so an override list names only what differs. An empty list
        // leaves the filter at 0.5 and every other amount at 0.
        for (int i = 0; i < kNumEffects; ++i)
            r.fx[i] = (i == fxFilter) ? 0.5f : 0.0f;
        // Each override is matched to an effect by comparing its string with fxId(i). An id that
        // matches no effect changes nothing, and if an id is listed twice the later amount wins.
        // For example, "Minimalt" passes filter 0.45 and dubb 0.15, so its filter moves from 0.5
        // to 0.45 and its dubb from 0 to 0.15.
        for (const auto& [id, amount] : fx)
            for (int i = 0; i < kNumEffects; ++i)
                if (std::strcmp (fxId (i), id) == 0)
                    r.fx[i] = amount;
        return r;
    }

    // Arguments are positional and must follow the column header exactly, with drift and ettan as
    // integer choice indices. The seeds follow the layout: the tens digit is the category's
    // position in kRecipeCats and the units digit is the recipe's place within it, from 11 for the
    // first GRUND to 54 for the last DUBB.
    std::vector<Recipe> buildRecipes()
    {
        // clang-format off
        return {
            //    category   name                         galen tathet svang lim  band drift ratchet fyll mutera accent pump ettan dejavu kaos seed
            make ("GRUND",  "Rent och rakt",              0.2f,  0.45f, 0.1f,  0.3f, 0.2f, 0, 0.0f,  0.2f, 0.0f, 0.2f,  0.0f, 3, 1.0f,  0.0f,  11, {}),
            make ("GRUND",  "Lim och band",               0.3f,  0.5f,  0.15f, 0.6f, 0.5f, 0, 0.1f,  0.3f, 0.0f, 0.35f, 0.2f, 3, 0.9f,  0.0f,  12, {}),
            make ("GRUND",  "Kicken styr",                0.3f,  0.5f,  0.1f,  0.5f, 0.3f, 0, 0.1f,  0.3f, 0.0f, 0.4f,  0.6f, 3, 1.0f,  0.0f,  13, { { "dubb", 0.1f } }),
            make ("GRUND",  "Minimalt",                   0.15f, 0.3f,  0.1f,  0.4f, 0.3f, 0, 0.0f,  0.2f, 0.1f, 0.5f,  0.2f, 3, 1.0f,  0.0f,  14, { { "filter", 0.45f }, { "dubb", 0.15f } }),
            make ("GRUND",  "Tätt och hårt",              0.45f, 0.8f,  0.05f, 0.7f, 0.4f, 0, 0.2f,  0.4f, 0.1f, 0.3f,  0.3f, 2, 0.9f,  0.0f,  15, { { "kross", 0.1f } }),
            make ("SVÄNG",  "Shuffle",                    0.3f,  0.5f,  0.6f,  0.4f, 0.3f, 0, 0.1f,  0.3f, 0.1f, 0.4f,  0.2f, 3, 0.9f,  0.0f,  21, {}),
            make ("SVÄNG",  "Ghost-noter",                0.35f, 0.65f, 0.45f, 0.4f, 0.3f, 0, 0.15f, 0.3f, 0.2f, 0.8f,  0.2f, 3, 0.9f,  0.0f,  22, {}),
            make ("SVÄNG",  "Driver mot kicken",          0.35f, 0.55f, 0.35f, 0.4f, 0.3f, 3, 0.1f,  0.3f, 0.1f, 0.5f,  0.2f, 4, 0.8f,  0.0f,  23, {}),
            make ("SVÄNG",  "Rullande hats",              0.4f,  0.6f,  0.4f,  0.4f, 0.3f, 0, 0.5f,  0.3f, 0.1f, 0.5f,  0.2f, 3, 0.85f, 0.0f,  24, { { "stamma", 0.15f } }),
            make ("SVÄNG",  "Funk i lådan",               0.45f, 0.6f,  0.55f, 0.5f, 0.45f, 0, 0.25f, 0.4f, 0.2f, 0.7f, 0.3f, 3, 0.8f,  0.1f,  25, { { "gate", 0.15f }, { "hacka", 0.1f } }),
            make ("HYPNOS", "Låst i fyra takter",         0.25f, 0.45f, 0.15f, 0.4f, 0.4f, 0, 0.1f,  0.2f, 0.3f, 0.4f,  0.3f, 3, 1.0f,  0.0f,  31, { { "filter", 0.42f }, { "dubb", 0.2f } }),
            make ("HYPNOS", "Sakta drift",                0.3f,  0.5f,  0.15f, 0.4f, 0.4f, 1, 0.05f, 0.2f, 0.2f, 0.4f,  0.3f, 4, 0.85f, 0.05f, 32, { { "filter", 0.45f }, { "dubb", 0.25f } }),
            make ("HYPNOS", "Muterar i det tysta",        0.3f,  0.5f,  0.2f,  0.4f, 0.35f, 0, 0.1f, 0.2f, 0.5f, 0.45f, 0.3f, 4, 0.7f,  0.0f,  33, { { "dubb", 0.15f } }),
            make ("HYPNOS", "Tunnel",                     0.25f, 0.4f,  0.1f,  0.5f, 0.6f, 2, 0.05f, 0.15f, 0.2f, 0.5f, 0.4f, 4, 0.9f,  0.1f,  34, { { "gate", 0.1f }, { "filter", 0.35f }, { "dubb", 0.3f } }),
            make ("HYPNOS", "Varje takt samma",           0.2f,  0.45f, 0.1f,  0.4f, 0.3f, 0, 0.1f,  0.0f, 0.3f, 0.4f,  0.3f, 1, 1.0f,  0.0f,  35, { { "dubb", 0.1f } }),
            make ("STÖK",   "Glappkontakt",               0.5f,  0.6f,  0.2f,  0.5f, 0.3f, 0, 0.3f,  0.4f, 0.3f, 0.4f,  0.3f, 3, 0.7f,  0.3f,  41, { { "gate", 0.2f }, { "hacka", 0.3f }, { "glitch", 0.35f }, { "stamma", 0.2f } }),
            make ("STÖK",   "Krossverket",                0.55f, 0.65f, 0.15f, 0.6f, 0.5f, 0, 0.3f,  0.5f, 0.3f, 0.4f,  0.3f, 3, 0.75f, 0.3f,  42, { { "filter", 0.55f }, { "kross", 0.45f }, { "hacka", 0.2f }, { "glitch", 0.2f } }),
            make ("STÖK",   "Baklängesvärlden",           0.5f,  0.55f, 0.2f,  0.5f, 0.4f, 0, 0.2f,  0.4f, 0.3f, 0.4f,  0.3f, 3, 0.8f,  0.25f, 43, { { "glitch", 0.1f }, { "baklanges", 0.5f }, { "tejp", 0.15f }, { "dubb", 0.1f } }),
            make ("STÖK",   "Skivspelaren",               0.5f,  0.55f, 0.25f, 0.5f, 0.4f, 0, 0.2f,  0.4f, 0.2f, 0.4f,  0.3f, 3, 0.8f,  0.25f, 44, { { "hacka", 0.1f }, { "tejp", 0.2f }, { "scratch", 0.45f } }),
            make ("STÖK",   "Fullt kaos, landar ändå",    0.7f,  0.7f,  0.25f, 0.6f, 0.5f, 3, 0.5f,  0.6f, 0.5f, 0.5f,  0.3f, 3, 0.6f,  0.6f,  45, { { "gate", 0.2f }, { "kross", 0.2f }, { "hacka", 0.3f }, { "glitch", 0.3f }, { "tonhojd", 0.2f }, { "frys", 0.15f }, { "stamma", 0.2f }, { "baklanges", 0.2f }, { "tejp", 0.15f }, { "scratch", 0.15f }, { "dubb", 0.15f } }),
            make ("DUBB",   "Ekande verkstad",            0.3f,  0.45f, 0.2f,  0.4f, 0.5f, 0, 0.1f,  0.3f, 0.2f, 0.5f,  0.3f, 3, 0.9f,  0.1f,  51, { { "filter", 0.4f }, { "dubb", 0.5f } }),
            make ("DUBB",   "Frusna stabs",               0.35f, 0.4f,  0.2f,  0.4f, 0.5f, 0, 0.1f,  0.3f, 0.2f, 0.5f,  0.3f, 3, 0.9f,  0.15f, 52, { { "filter", 0.4f }, { "frys", 0.3f }, { "dubb", 0.45f } }),
            make ("DUBB",   "Mörker och rymd",            0.25f, 0.4f,  0.15f, 0.5f, 0.6f, 0, 0.05f, 0.2f, 0.2f, 0.5f,  0.4f, 4, 0.9f,  0.1f,  53, { { "filter", 0.25f }, { "dubb", 0.6f } }),
            make ("DUBB",   "Bandeko",                    0.3f,  0.45f, 0.2f,  0.45f, 0.75f, 0, 0.1f, 0.3f, 0.2f, 0.5f, 0.3f, 3, 0.85f, 0.1f,  54, { { "filter", 0.45f }, { "tejp", 0.15f }, { "dubb", 0.5f } }),
        };
        // clang-format on
    }
} // namespace

const std::vector<Recipe>& recipes()
{
    // A function-local static: it is built on the first call, C++ runs that initialisation only
    // once even when threads race, and every later call returns the same vector.
    static const std::vector<Recipe> table = buildRecipes();
    return table;
}

std::vector<KnobValue> recipeValues (const Recipe& r)
{
    // KnobValue carries a float, so the integer choices drift and ettan and the seed are cast.
    // Their values are whole numbers and the casts keep them exact.
    std::vector<KnobValue> out{
        { "galen", r.galen },   { "tathet", r.tathet },       { "svang", r.svang },     { "lim", r.lim },
        { "band", r.band },     { "drift", (float) r.drift }, { "ratchet", r.ratchet }, { "fyll", r.fyll },
        { "mutera", r.mutera }, { "accent", r.accent },       { "pump", r.pump },       { "ettan", (float) r.ettan },
        { "dejavu", r.dejavu }, { "seed", (float) r.seed },
    };
    // The effect amounts go between "seed" and "kaos" in fxId order, matching how make stored
    // them. The result therefore always has fourteen entries, then one per effect, then kaos.
    for (int i = 0; i < kNumEffects; ++i)
        out.push_back ({ fxId (i), r.fx[i] });
    // Kaos is written last.
    out.push_back ({ "kaos", r.kaos });
    return out;
}
} // namespace gk
