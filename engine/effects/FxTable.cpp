/*
 * Maps an effect index to three string tables kept in parallel: display name, parameter ID and the
 * hint under the knob, each in the FxIndex order. All three public functions share one bounds
 * check, so an index outside 0 .. kNumEffects - 1 gives an empty string instead of reading past an
 * array.
 */
#include "engine/effects/FxTable.h"

namespace gk
{
namespace
{
    // clang-format off
    const char* const names[kNumEffects] { "GATE",   "FILTER", "KROSS",     "HACKA", "GLITCH",  "TONHÖJD",
                                           "FRYS",   "STAMMA", "BAKLÄNGES", "TEJP",  "SCRATCH", "DUBB" };
    // Each ID is its name in lower case with Ö and Ä folded to plain letters, so the IDs stay
    // ASCII.
    const char* const ids[kNumEffects] { "gate", "filter", "kross",     "hacka", "glitch",  "tonhojd",
                                         "frys", "stamma", "baklanges", "tejp",  "scratch", "dubb" };
    // Swedish hints, one per effect, in the same order as the names.
    const char* const hints[kNumEffects] { "hackar volymen i takt",
                                           "vänster mörkt, höger tunt",
                                           "färre bitar, grövre ljud",
                                           "kastar om sextondelarna",
                                           "små korn som hakar upp sig",
                                           "hoppar oktaver och kvinter",
                                           "fryser ett korn till ett surr",
                                           "upprepar slaget, tätare",
                                           "vänder bitar, större och oftare",
                                           "bandet saktar in",
                                           "skivan dras fram och tillbaka",
                                           "dub-eko på 3/16" };
    // clang-format on

    const char* lookup (const char* const* table, int index) noexcept
    {
        // Negative and too-large indices alike fall to the empty string.
        return (index >= 0 && index < kNumEffects) ? table[index] : "";
    }
} // namespace

const char* fxName (int index) noexcept
{
    return lookup (names, index);
}
const char* fxId (int index) noexcept
{
    return lookup (ids, index);
}
const char* fxHint (int index) noexcept
{
    return lookup (hints, index);
}
} // namespace gk
