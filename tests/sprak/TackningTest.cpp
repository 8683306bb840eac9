// Every Swedish text the engine's tables, the parameters and the status messages can put in front of
// the user has an English form: either the word list translates it (whole or piece by piece) or it is
// one of the texts below that read the same in English.
#include "tests/sprak/SprakTestSupport.h"

#include "engine/effects/FxTable.h"
#include "engine/patterns/Pattern.h"
#include "engine/patterns/Recipes.h"
#include "engine/patterns/StartKits.h"
#include "engine/player/GrooveDna.h"
#include "library/LibraryAnalysis.h"
#include "plugin/PerformanceButtons.h"

#include <gtest/gtest.h>

#include <set>

using namespace sprak::test;

namespace
{
// Reads a byte string as UTF-8, so literals with å, ä, ö or é compare correctly with translated
// texts.
juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Names and words that English shares: they stay as they are on purpose.
const std::set<juce::String>& sameInEnglish()
{
    // Built on first call. The coverage test skips its "must change" check for these texts, and a
    // second test requires that none of them is a key of the word list.
    static const std::set<juce::String> s{
        // rates and conditions
        "1/16",
        "1/8",
        "1/16T",
        "1/8T",
        "1/32",
        "1:2",
        "2:2",
        "1:4",
        "2:4",
        "3:4",
        "4:4",
        "75 %",
        "50 %",
        "25 %",
        "FILL",
        // groups, lane logic, effects
        "KICK",
        "HAT",
        "PERC",
        "XOR KICK",
        "XOR",
        "GATE",
        "FILTER",
        "GLITCH",
        "SCRATCH",
        // recipes, groove templates, start loops
        "Shuffle",
        "Tunnel",
        "909 SHUFFLE",
        "ROMINIMAL",
        "DETROIT",
        "START A  SUB/KICK",
        // parameter names and value texts
        "Drift",
        "Ratchet",
        "Accent",
        "Pump",
        "Seed",
        u8 ("Déjà vu"),
        "Jitter",
        "Interlock",
        "Turing",
        "LP",
        "LP/BP",
        "BP",
        "BP/HP",
        "HP",
        // named rhythms of the lane menu
        "tresillo",
        "cinquillo",
        "funk-hats",
        "bossa",
        u8 ("bembé"),
        "afro",
        "samba",
        "khafif",
        "aksak",
        "agsag",
        "ruchenitza",
    };
    return s;
}

// A named group of texts; where goes into failure messages to show which table a text came from.
struct Source
{
    const char* where;
    juce::StringArray texts;
};

// Copies n entries of a C string table into a StringArray, reading each as UTF-8; n is the table's
// count constant.
juce::StringArray fromTable (const char* const* table, int n)
{
    juce::StringArray a;
    for (int i = 0; i < n; ++i)
        a.add (u8 (table[i]));
    return a;
}

// Does the same for a literal list, so literals with Swedish letters keep them as UTF-8.
juce::StringArray utf8 (std::initializer_list<const char*> list)
{
    juce::StringArray a;
    for (auto* s : list)
        a.add (u8 (s));
    return a;
}

// Collects every text group the coverage test walks. Engine tables are read by their count
// constants, effects as name and hint pairs, recipes as categories then names, and then groove
// templates, library categories, start loops and performance buttons. Literal lists follow for
// parameter names, choice texts, value texts, rhythm names and TROMB status messages.
std::vector<Source> sources()
{
    std::vector<Source> out;
    out.push_back ({ "rateName", fromTable (gk::rateName, gk::kNumRates) });
    out.push_back ({ "condName", fromTable (gk::condName, gk::kNumConditions) });
    out.push_back ({ "logicName", fromTable (gk::logicName, gk::kNumLogic) });
    out.push_back ({ "logicHelp", fromTable (gk::logicHelp, gk::kNumLogic) });
    juce::StringArray tags = fromTable (gk::logicTag, gk::kNumLogic);
    // Empty tags are dropped, because an empty text translates to itself and would fail the "must
    // change" check.
    tags.removeEmptyStrings();
    out.push_back ({ "logicTag", tags });
    out.push_back ({ "pickName", fromTable (gk::pickName, gk::kNumPick) });
    out.push_back ({ "pickHelp", fromTable (gk::pickHelp, gk::kNumPick) });
    out.push_back ({ "callName", fromTable (gk::callName, gk::kNumCall) });
    out.push_back ({ "callHelp", fromTable (gk::callHelp, gk::kNumCall) });
    out.push_back ({ "groupName", fromTable (gk::groupName, gk::kNumLanes) });

    Source fx{ "fxName / fxHint", {} };
    for (int i = 0; i < gk::kNumEffects; ++i)
        fx.texts.addArray (juce::StringArray{ u8 (gk::fxName (i)), u8 (gk::fxHint (i)) });
    out.push_back (fx);

    Source recipes{ "recipes", fromTable (gk::kRecipeCats, gk::kNumRecipeCats) };
    for (const auto& r : gk::recipes())
        recipes.texts.add (u8 (r.name));
    // Fails unless the recipe table holds exactly 24 entries; it runs inside sources(), so the
    // failure is reported in the test that calls it.
    EXPECT_EQ (gk::recipes().size(), 24u);
    out.push_back (recipes);

    Source dna{ "groove templates", {} };
    for (const auto& d : kv::dnaTable)
        dna.texts.add (u8 (d.name));
    out.push_back (dna);

    Source library{ "library categories", {} };
    for (int i = 0; i < gk::kNumLibCats; ++i)
        library.texts.add (u8 (gk::libCatName (i)));
    out.push_back (library);

    Source kits{ "start loops", {} };
    // Four start loop names are read; kitName's result is added directly, without the UTF-8
    // conversion used for the other tables.
    for (int i = 0; i < 4; ++i)
        kits.texts.add (gk::start::kitName (i));
    out.push_back (kits);

    Source perf{ "performance buttons", {} };
    for (const auto& p : kPerfDefs)
        perf.texts.addArray (juce::StringArray{ u8 (p.name), u8 (p.hint) });
    out.push_back (perf);

    // The parameter layout's names and choice texts.
    out.push_back ({ "parameter names",
                     utf8 ({ "Galenskap",  "Täthet",        "Sväng",      "Känslighet",  "Kaos",      "Lim",
                             "Band",       "Scen A till B", "Drift",      "Ratchet",     "Fyll",      "Mutera",
                             "Accent",     "Pump",          "Seed",       "Ettan",       "Déjà vu",   "Rullen",
                             "Dela först", "Groove-DNA",    "DNA-mängd",  "Släp virvel", "Släp hat",  "Släp perc",
                             "Släp ton",   "Släp textur",   "Tröghet",    "Jitter",      "Interlock", "Dwell och burst",
                             "Turing",     "Svans",         "Lim filter", "Lim reso",    "Lim form",  "Lim kuvert",
                             "Lim tejp",   "Lås groovet",   "Ut" }) });
    // Both "av" and "AV" are listed because lookup is case-sensitive, so each casing needs its own
    // English.
    out.push_back (
        { "drift / ettan / dna choices",
          utf8 ({ "av", "var 16:e takt", "var 8:e takt", "var 4:e takt", "varannan takt", "varje takt", "var 2:a takt",
                  "AV", "909 RAK", "909 SHUFFLE", "MPC SLAPP", "PERLON GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT" }) });
    // "mörkt 40 %" and "tunt 7 %" carry numbers, so they pass only if trTal translates the words
    // around the number.
    out.push_back ({ "value texts", utf8 ({ "LP", "LP/BP", "BP", "BP/HP", "HP", "öppet", "mörkt 40 %", "tunt 7 %" }) });

    // Named rhythms of the lane menu.
    out.push_back (
        { "Euclid names", utf8 ({ "tresillo", "cinquillo", "funk-hats", "bossa", "bembé", "afro", "samba",
                                  "fyra på golvet", "galopp", "khafif", "aksak", "agsag", "bulgarisk", "ruchenitza",
                                  "rumlande", "tät funk", "åttondelar", "alla", "ett slag" }) });

    // Status texts of HÄMTA TROMB, as the fetch writes them.
    out.push_back (
        { "TROMB status", utf8 ({ "TROMB kanal 1: 4 takter", "TROMB kanal 3: 1 takt", "Senaste TROMB-filen (kanal 2)",
                                  "Hittar ingen TROMB. Starta TROMB och låt den spela en stund.",
                                  "TROMB spelar men har inte hunnit en hel takt än" }) });
    return out;
}
} // namespace

TEST (EnglishCoverage, EveryTextTheEngineCanShow)
{
    english();
    for (const auto& source : sources())
        for (const auto& sv : source.texts)
        {
            // trTal is used for every source because it handles whole keys as well as texts
            // composed around numbers.
            const auto en = sprak::trTal (sv);
            // No Swedish letter may remain, even in texts that stay the same; "bembé" passes
            // because é is not among the letters checked.
            EXPECT_FALSE (en.containsAnyOf (u8 ("åäöÅÄÖ"))) << source.where << ": " << sv << " -> " << en;
            // A text not in sameInEnglish must change; an unchanged result means neither a whole
            // key nor its pieces were found.
            if (sameInEnglish().count (sv) == 0)
            {
                EXPECT_NE (en, sv) << source.where << ": no English for " << sv;
            }
        }
}

TEST (EnglishCoverage, TextsThatStayTheSameAreNotInTheList)
{
    english();
    // The word list test requires each key's English to differ from it, so a text that reads the
    // same in English must not be a key.
    for (const auto& s : sameInEnglish())
        EXPECT_EQ (sprak::karta().count (s.toStdString()), 0u) << s;
}

TEST (EnglishCoverage, TheFailedCaptureMessageKeepsItsPath)
{
    english();
    const auto folder = juce::String ("/home/x/Musik/GRUSK/Rundgang");
    // trForst translates only the leading message, and the folder path after it must come back
    // unchanged.
    EXPECT_EQ (sprak::trForst ("Kunde inte spara takten i " + folder), "Could not save the bar in " + folder);
}
