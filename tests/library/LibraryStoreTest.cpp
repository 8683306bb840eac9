/*
 * Tests for the library index: where the XML file lives, how each child element of the root is
 * read with defaults and clamping, how a broken or missing file is treated, what save writes, and
 * how edits and the removal of missing files change entries, bump the version counter and save.
 * Each test runs under a ScopedHome so the index file is fresh, and a new Library constructed
 * after an edit shows what was written to disk. parseIndex is also driven directly with text that
 * must be rejected as broken.
 */
#include "library/Library.h"
#include "tests/library/LibrarySignals.h"

#include <gtest/gtest.h>

using namespace gk;
using namespace gk::test;

namespace
{
// Writes raw index text at the real index path, creating the GRUSK folder first, so a Library
// constructed afterwards loads it.
juce::File writeIndex (const juce::String& text)
{
    const auto f = libraryIndexFile();
    f.getParentDirectory().createDirectory();
    f.replaceWithText (text);
    return f;
}
} // namespace

TEST (LibraryIndex, LivesInTheMusicFolder)
{
    const ScopedHome home;
    EXPECT_EQ (libraryIndexFile(), home.music().getChildFile ("GRUSK/bibliotek.xml"));
    EXPECT_EQ (Library().getIndexFile(), libraryIndexFile());
}

TEST (LibraryIndex, AnyChildTagLoadsWithDefaultsAndClamping)
{
    const ScopedHome home;
    // Seven children, one without a path: that one is dropped and the other six load whatever
    // their tag. The rows cover a name taken from the file name without its extension, clamped
    // categories, bpm and sek values that are not a number, negative or out of float range, and
    // fav written as 1, yes or true.
    writeIndex (R"(<?xml version="1.0" encoding="UTF-8"?>
<GRUSKBIBLIOTEK>
  <SOUND path="/a/Kick One.wav"/>
  <LJUD path="/a/b.wav" name="Named" cat="2" bpm="128.5" sek="3.25" fav="1"/>
  <LJUD name="no path" cat="1"/>
  <X path="/a/c" cat="9" bpm="nan" sek="-4" fav="yes"/>
  <X path="/a/d.wav" cat="-3" bpm="1e300" sek="inf" fav="0"/>
  <X path="/a/e.wav" cat="99999999999999999999999" fav="true"/>
  <X path="/a/f.wav" cat="abc" fav="false"/>
</GRUSKBIBLIOTEK>)");
    const Library lib;
    const auto e = lib.copyEntries();
    ASSERT_EQ (e.size(), 6u);
    // Six entries loaded give a version of 6.
    EXPECT_EQ (lib.version.load(), 6);

    EXPECT_EQ (e[0].path, "/a/Kick One.wav");
    EXPECT_EQ (e[0].name, "Kick One");
    EXPECT_EQ (e[0].cat, libOvrigt);
    EXPECT_EQ (e[0].bpm, 0.0f);
    EXPECT_EQ (e[0].sek, 0.0f);
    EXPECT_FALSE (e[0].fav);

    EXPECT_EQ (e[1].name, "Named");
    EXPECT_EQ (e[1].cat, libBas);
    EXPECT_EQ (e[1].bpm, 128.5f);
    EXPECT_EQ (e[1].sek, 3.25f);
    EXPECT_TRUE (e[1].fav);

    EXPECT_EQ (e[2].name, "c");
    EXPECT_EQ (e[2].cat, libOvrigt); // clamped from 9
    EXPECT_EQ (e[2].bpm, 0.0f);      // not a number
    EXPECT_EQ (e[2].sek, 0.0f);      // negative
    EXPECT_TRUE (e[2].fav);

    EXPECT_EQ (e[3].cat, libTrummor); // clamped from -3
    EXPECT_EQ (e[3].bpm, 0.0f);       // beyond float range
    EXPECT_EQ (e[3].sek, 0.0f);
    EXPECT_FALSE (e[3].fav);

    EXPECT_EQ (e[4].cat, libOvrigt);
    EXPECT_TRUE (e[4].fav);
    // A category of "abc" reads as 0, which is libTrummor, while the 23-digit number clamps to the
    // top category, libOvrigt.
    EXPECT_EQ (e[5].cat, libTrummor); // not a number reads as 0
    EXPECT_FALSE (e[5].fav);
}

TEST (LibraryIndex, MalformedIndexGivesAnEmptyLibraryAndSurvivesUntilTheNextSave)
{
    const ScopedHome home;
    // The text stops inside an attribute, so the whole document is rejected rather than keeping
    // the one entry before the break.
    const juce::String broken = "<GRUSKBIBLIOTEK><LJUD path=\"/a/b.wav\" cat=";
    const auto f = writeIndex (broken);
    {
        Library lib;
        EXPECT_TRUE (lib.copyEntries().empty());
        EXPECT_EQ (lib.version.load(), 0);
    }
    // Loading a broken index leaves the file untouched; only an explicit save replaces it.
    EXPECT_EQ (f.loadFileAsString(), broken);

    Library lib;
    ASSERT_TRUE (lib.save());
    EXPECT_NE (f.loadFileAsString(), broken);
    // What save wrote over the broken text is a valid, empty index.
    EXPECT_TRUE (Library().copyEntries().empty());
}

TEST (LibraryIndex, MissingIndexIsNotCreatedByLoading)
{
    const ScopedHome home;
    {
        Library lib;
        EXPECT_TRUE (lib.copyEntries().empty());
    }
    // A library with no index stays in memory only; no file appears until something saves.
    EXPECT_FALSE (libraryIndexFile().exists());
}

TEST (LibraryIndex, SaveWritesTheDocumentAndLoadsBack)
{
    const ScopedHome home;
    std::vector<LibEntry> batch (2);
    // The path and name hold a non-ASCII letter, an ampersand and angle brackets, which must be
    // escaped in the XML and come back unchanged.
    batch[0] = { juce::CharPointer_UTF8 ("/x/\xc3\xa4 & <y>.wav"),
                 juce::CharPointer_UTF8 ("\xc3\xa4 & <y>"),
                 libTextur,
                 93.25f,
                 12.5f,
                 true };
    batch[1] = { "/x/z.wav", "z", libPerc, 0.0f, 0.123456789f, false };
    {
        Library lib;
        lib.flush (batch);
        // flush takes the entries out of the batch, leaving it empty, and bumps the version once
        // for the whole batch.
        EXPECT_TRUE (batch.empty());
        EXPECT_EQ (lib.version.load(), 1);
        ASSERT_TRUE (lib.save());
    }
    const auto text = libraryIndexFile().loadFileAsString();
    // The document uses CRLF line endings after the declaration and the root tag.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<GRUSKBIBLIOTEK>\r\n"));
    // Attributes in their fixed order (long elements wrap between attributes).
    const auto second = text.fromLastOccurrenceOf ("<LJUD", true, false);
    // Each attribute of the second entry must appear after the one before it; a missing attribute
    // gives -1 and fails the check.
    const int order[] = { second.indexOf ("path=\"/x/z.wav\""), second.indexOf ("name=\"z\""),
                          second.indexOf ("cat=\"1\""), second.indexOf ("bpm=\"0.0\""), second.indexOf ("sek=") };
    for (int i = 0; i < 5; ++i)
        EXPECT_GT (order[i], i == 0 ? 0 : order[i - 1]) << i;
    // Only the first entry is a favourite, so exactly one fav attribute is written, as fav="1".
    EXPECT_EQ (text.indexOf ("fav="), text.lastIndexOf ("fav=")) << "fav only on favourites";
    EXPECT_TRUE (text.contains ("fav=\"1\""));

    Library again;
    const auto e = again.copyEntries();
    ASSERT_EQ (e.size(), 2u);
    EXPECT_EQ (e[0].path, juce::String (juce::CharPointer_UTF8 ("/x/\xc3\xa4 & <y>.wav")));
    EXPECT_EQ (e[0].name, juce::String (juce::CharPointer_UTF8 ("\xc3\xa4 & <y>")));
    EXPECT_EQ (e[0].cat, libTextur);
    EXPECT_EQ (e[0].bpm, 93.25f);
    EXPECT_TRUE (e[0].fav);
    EXPECT_EQ (e[1].sek, 0.123456789f) << "a float survives the text form exactly";
}

TEST (LibraryEdits, EditsChangeEveryEntryOfThePathBumpVersionAndSave)
{
    const ScopedHome home;
    Library lib;
    // The path /p/a.wav appears twice, so every edit by path must reach both entries and leave
    // /p/b.wav alone.
    std::vector<LibEntry> batch = { { "/p/a.wav", "a", libPerc, 0, 1, false },
                                    { "/p/b.wav", "b", libPerc, 0, 1, false },
                                    { "/p/a.wav", "a", libTon, 0, 1, false } };
    lib.flush (batch);
    const int v0 = lib.version.load();

    lib.toggleFavourite ("/p/a.wav");
    EXPECT_EQ (lib.version.load(), v0 + 1);
    // A Library constructed afresh reads the index file, which proves that each edit saved as well
    // as changed memory.
    auto e = Library().copyEntries(); // what the saved index says
    ASSERT_EQ (e.size(), 3u);
    EXPECT_TRUE (e[0].fav);
    EXPECT_FALSE (e[1].fav);
    EXPECT_TRUE (e[2].fav);

    // 17 is beyond the last category and clamps to libOvrigt.
    lib.setCategory ("/p/a.wav", 17);
    e = Library().copyEntries();
    EXPECT_EQ (e[0].cat, libOvrigt);
    EXPECT_EQ (e[1].cat, libPerc);
    EXPECT_EQ (e[2].cat, libOvrigt);

    lib.removePath ("/p/a.wav");
    // Three edits, three bumps: toggleFavourite, setCategory and removePath each add one to the
    // version.
    EXPECT_EQ (lib.version.load(), v0 + 3);
    e = Library().copyEntries();
    ASSERT_EQ (e.size(), 1u);
    EXPECT_EQ (e[0].path, "/p/b.wav");
}

TEST (LibraryEdits, RensaDropsOnlyMissingFiles)
{
    const ScopedHome home;
    const auto kept = put (home.get().getChildFile ("s/kept.wav"), sine (8000, 0.1, 440), 8000);
    const auto dir = home.get().getChildFile ("s/folder.wav");
    dir.createDirectory();

    Library lib;
    // Four entries: an existing file, a file that does not exist, a folder whose name ends in
    // .wav, and a relative path; only the first counts as present.
    std::vector<LibEntry> batch = { { kept.getFullPathName(), "kept", 0, 0, 0, false },
                                    { home.get().getChildFile ("s/gone.wav").getFullPathName(), "gone", 0, 0, 0,
                                      false },
                                    { dir.getFullPathName(), "folder", 0, 0, 0, false },
                                    { "relative/path.wav", "rel", 0, 0, 0, false } };
    lib.flush (batch);
    const int v = lib.version.load();

    // Removes the missing file, the folder and the relative path, and returns how many entries
    // went.
    EXPECT_EQ (lib.removeMissing(), 3);
    EXPECT_EQ (lib.version.load(), v + 1);
    const auto e = Library().copyEntries();
    ASSERT_EQ (e.size(), 1u);
    EXPECT_EQ (e[0].path, kept.getFullPathName());

    EXPECT_EQ (lib.removeMissing(), 0);
    EXPECT_EQ (lib.version.load(), v + 1) << "nothing removed, nothing changed";
}

TEST (LibraryIndex, InstructionInsideTheRootCountsAsBrokenInsteadOfHanging)
{
    // JUCE's parser loops forever on these; the loader must give up on them.
    for (const char* text : { "<GRUSKBIBLIOTEK><LJUD path=\"/a.wav\"/><?x?>7</GRUSKBIBLIOTEK>", "<S><?\?>7",
                              "<8S><?\?>7<8S><?o>7><?\?>7" })
        EXPECT_TRUE (parseIndex (text).empty()) << text;

    const auto ok = parseIndex ("<?xml version=\"1.0\"?>\r\n<!-- made by hand -->\r\n<?other?>\r\n"
                                "<GRUSKBIBLIOTEK><LJUD path=\"/a.wav\"/></GRUSKBIBLIOTEK>");
    ASSERT_EQ (ok.size(), 1u) << "instructions and comments before the root are fine";
    // With no name attribute the name comes from the file name, "/a.wav" giving "a".
    EXPECT_EQ (ok[0].name, "a");
}
