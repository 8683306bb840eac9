/*
 * Checks the word list sprak::kOrdlista and the map sprak::karta() built from it. Keys must be
 * unique and each pair must be found in the map. Each English form must keep the Swedish text's
 * surrounding blanks and line count and hold no Swedish letters, and tr and trTal must leave an
 * English text as it is. Tests that translate first call english(), so the loaded flag and English
 * mode are both set.
 */
#include "tests/sprak/SprakTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace sprak::test;

namespace
{
juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Counts the whitespace that trimStart removes: " takter" gives 7 - 6 = 1, so a key and its
// English must start with the same number of blanks.
int leadingBlanks (const juce::String& s)
{
    return s.length() - s.trimStart().length();
}
int trailingBlanks (const juce::String& s)
{
    return s.length() - s.trimEnd().length();
}
} // namespace

TEST (WordList, KeysAreUniqueAndTheMapHoldsEveryPair)
{
    std::set<std::string> seen;
    // insert returns false as its second member on a repeat, so a duplicate key fails and is
    // printed.
    for (std::size_t i = 0; i < sprak::kOrdlistaAntal; ++i)
        EXPECT_TRUE (seen.insert (sprak::kOrdlista[i].sv).second) << "twice: " << sprak::kOrdlista[i].sv;

    const auto& karta = sprak::karta();
    // Equal size together with the lookups below means the map holds no entry beyond the list.
    EXPECT_EQ (karta.size(), sprak::kOrdlistaAntal);
    for (std::size_t i = 0; i < sprak::kOrdlistaAntal; ++i)
    {
        const auto hit = karta.find (sprak::kOrdlista[i].sv);
        ASSERT_NE (hit, karta.end()) << sprak::kOrdlista[i].sv;
        EXPECT_STREQ (hit->second, sprak::kOrdlista[i].en);
    }
}

TEST (WordList, EveryPairIsARealTranslationOfTheSameShape)
{
    for (std::size_t i = 0; i < sprak::kOrdlistaAntal; ++i)
    {
        const auto& par = sprak::kOrdlista[i];
        ASSERT_NE (par.sv, nullptr);
        ASSERT_NE (par.en, nullptr);
        const auto sv = u8 (par.sv), en = u8 (par.en);
        // 100000 is the most bytes isValidString reads before it stops checking.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (par.sv, 100000)) << par.sv;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (par.en, 100000)) << par.en;
        EXPECT_FALSE (sv.trim().isEmpty()) << i;
        EXPECT_FALSE (en.trim().isEmpty()) << par.sv;
        // Names that stay the same in English are not in the list at all.
        EXPECT_NE (sv, en) << par.sv;
        // Blanks around a key are part of how texts are composed, so the English keeps them.
        EXPECT_EQ (leadingBlanks (sv), leadingBlanks (en)) << par.sv;
        EXPECT_EQ (trailingBlanks (sv), trailingBlanks (en)) << par.sv;
        EXPECT_EQ (sv.containsChar ('\n'), en.containsChar ('\n')) << par.sv;
        // fromLines splits on line breaks, so both forms must have the same number of lines.
        EXPECT_EQ (juce::StringArray::fromLines (sv).size(), juce::StringArray::fromLines (en).size()) << par.sv;
        // English is English: no Swedish letters left.
        EXPECT_FALSE (en.containsAnyOf (u8 ("åäöÅÄÖ"))) << par.sv;
    }
}

TEST (WordList, AnEnglishTextIsNotTranslatedAgain)
{
    // The editor may pass a text it has already translated through the tree pass once more.
    english();
    for (std::size_t i = 0; i < sprak::kOrdlistaAntal; ++i)
    {
        const auto en = u8 (sprak::kOrdlista[i].en);
        // Each English value fed back through tr and trTal must come out unchanged; an English
        // text that was itself a key would fail here.
        EXPECT_EQ (sprak::tr (en), en) << sprak::kOrdlista[i].sv;
        EXPECT_EQ (sprak::trTal (en), en) << sprak::kOrdlista[i].sv;
    }
}

TEST (WordList, TheProductsVocabulary)
{
    english();
    const struct
    {
        const char* sv;
        const char* en;
    } fixed[] = {
        { "GULD", "GOLD" },
        { "RUNDGÅNG", "FEEDBACK LOOP" },
        { "KNASIGT", "WONKY" },
        { "SLUMPA KIT", "RANDOM KIT" },
        { "RULLEN", "THE ROLL" },
        { "ETTAN", "THE ONE" },
        { "VÄVEN", "THE WEAVE" },
        { "HÄMTA TROMB", "GET TROMB" },
        { ":e takt", ". bar" },
        { "·  scrolla", "·  scroll" },
        { "909 RAK", "909 STRAIGHT" },
        { "MIKROHUS", "MICRO HOUSE" },
    };
    // These fixed pairs pin the product's own terms, so changing one of their translations in the
    // list fails this test.
    for (const auto& f : fixed)
        EXPECT_EQ (sprak::tr (u8 (f.sv)), u8 (f.en)) << f.sv;
}
