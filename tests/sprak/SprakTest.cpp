#include "tests/sprak/SprakTestSupport.h"

#include <gtest/gtest.h>

using namespace sprak::test;

namespace
{
juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}
} // namespace

TEST (Translate, ExactThenTrimmedWithTheBlanksKept)
{
    english();
    const struct
    {
        const char* sv;
        const char* en;
    } cases[] = {
        { " takter", " bars" },        // a key with a leading blank, found exactly
        { "Spår ", "Track " },         // a key with a trailing blank
        { "Mönster ", "Pattern " },    // found through the trimmed text "Mönster"
        { "  ·  takt ", "  ·  bar " }, // "·  takt" inside blanks
        { "Läser ", "Reading " },      //
        { "\tTON\n", "\tTONE\n" },     // any blank counts
        { "TON", "TONE" },             // exact first
        { "Ton", "Ton" },              // not a key: case matters
        { "Hittar", "Finding" },       // the short key
        { "Hittar ingen TROMB. Starta TROMB och låt den spela en stund.",
          "Cannot find TROMB. Start TROMB and let it play for a while." }, // the long one is its own key
        { "", "" },
        { "   ", "   " }, // nothing to look up
        { "finns inte i listan", "finns inte i listan" },
        { "GRUSK", "GRUSK" }, // a name stays
        { "Dra in en loop\neller en hel mapp", "Drop a loop\nor a whole folder" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (sprak::tr (u8 (c.sv)), u8 (c.en)) << c.sv;
        EXPECT_EQ (sprak::trU (c.sv), u8 (c.en)) << c.sv;
        EXPECT_EQ (sprak::tr (c.sv), u8 (c.en)) << c.sv; // a literal is read as UTF-8
    }
}

TEST (Translate, NothingChangesInSwedishOrBeforeTheSettingIsLoaded)
{
    swedish();
    EXPECT_EQ (sprak::tr ("Mönster "), u8 ("Mönster "));
    EXPECT_EQ (sprak::trTal ("2 slag"), "2 slag");

    sprak::laddat() = false;
    sprak::lage() = true;
    EXPECT_EQ (sprak::tr ("BYGG BEAT"), "BYGG BEAT");
    EXPECT_EQ (sprak::trForst ("Sparad: x.wav"), "Sparad: x.wav");
}

TEST (Translate, NullPointerGivesTheEmptyString)
{
    english();
    EXPECT_EQ (sprak::trU (nullptr), juce::String());
    const char* none = nullptr;
    EXPECT_EQ (sprak::tr (none), juce::String());
}

TEST (Translate, ComposedTextsPieceByPiece)
{
    english();
    const struct
    {
        const char* sv;
        const char* en;
    } cases[] = {
        { "1 slag", "1 hit" }, // a key of its own
        { "2 slag", "2 hits" },
        { "smet 3 steg", "smear 3 steps" },
        { "16 steg", "16 steps" },
        { "1 takt", "1 bar" },
        { "4 takter", "4 bars" },
        { "mörkt 40 %", "dark 40 %" },
        { "tunt 100 %", "thin 100 %" },
        { "av", "off" },
        { "4 av 16", "4 of 16" },
        { "var 8:e takt", "every 8th bar" }, // whole keys win over pieces
        { "ETTAN: alla spår börjar om var 4:e takt", "THE ONE: all tracks restart every 4. bar" },
        { "alla spår möts igen efter 9 takter", "all tracks meet again after 9 bars" },
        { "TROMB kanal 2: 4 takter", "TROMB channel 2: 4 bars" },
        { "Senaste TROMB-filen (kanal 3)", "Latest TROMB file (channel 3)" },
        { "Bit 12", "Slice 12" },
        { "± 1.5 ms", "± 1.5 ms" },
        { "A 50 / B 50", "A 50 / B 50" },
        { "12,5 kHz", "12,5 kHz" },
        { "1/16T", "1/16T" },
        { "909 RAK", "909 STRAIGHT" },
        { "okänt 3 ord", "okänt 3 ord" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sprak::trTal (u8 (c.sv)), u8 (c.en)) << c.sv;
}

TEST (Translate, ComposedTranslationLeavesEnglishAlone)
{
    // The editor translates some texts when it sets them and then the whole tree once more.
    english();
    for (const char* sv : { "1 slag", "2 slag", "smet 3 steg", "mörkt 40 %", "4 av 16", "TROMB kanal 1: 1 takt" })
    {
        const auto once = sprak::trTal (u8 (sv));
        EXPECT_EQ (sprak::trTal (once), once) << sv;
    }
}

TEST (Translate, LeadingTextBeforeAPathOrName)
{
    english();
    EXPECT_EQ (sprak::trForst ("Kunde inte spara takten i /home/a b/Music/GRUSK/Rundgang"),
               "Could not save the bar in /home/a b/Music/GRUSK/Rundgang");
    EXPECT_EQ (sprak::trForst ("Sparad: /tmp/GRUSK GULD 2024.wav"), "Saved: /tmp/GRUSK GULD 2024.wav");
    EXPECT_EQ (sprak::trForst ("Hittar"), "Finding");
    EXPECT_EQ (sprak::trForst (u8 ("/bara/en/sökväg")), u8 ("/bara/en/sökväg"));
    EXPECT_EQ (sprak::trForst ("Avbryt nu"), "Avbryt nu"); // "Av" is a key, but not a word of this text
}
