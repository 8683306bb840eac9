/*
 * Checks how the loop loader sorts files by their extension and what it offers or lists from them.
 * The first test feeds file names in mixed letter case to isLoopFile and isUndecodableSound. The
 * second splits chooserPatterns() and matches names against the pieces with case sensitivity on.
 * The third builds a real temporary folder and compares what listFolder and scanFolderRecursive
 * return.
 */
#include "engine/loops/LoopLoader.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

using namespace gk;

TEST (LoopLoader, OffersOnlyWhatTheBuildDecodesInAnyLetterCase)
{
    // Each row gives a name and the two answers expected for it; mp3 in any case counts as
    // undecodable and is still not a loop.
    struct Case
    {
        const char* name;
        bool loop;
        bool undecodable;
    };
    const Case cases[] = {
        { "a.wav", true, false },  { "A.WAV", true, false }, { "b.Aiff", true, false },     { "c.aif", true, false },
        { "d.FLAC", true, false }, { "e.oGg", true, false }, { "f.mp3", false, true },      { "g.MP3", false, true },
        { "h.txt", false, false }, { "wav", false, false },  { "i.wav.txt", false, false },
    };
    for (const auto& c : cases)
    {
        // The file is never created, so both checks must decide from the name alone.
        const juce::File f ("/tmp/" + juce::String (c.name));
        EXPECT_EQ (isLoopFile (f), c.loop) << c.name;
        EXPECT_EQ (isUndecodableSound (f), c.undecodable) << c.name;
    }
}

TEST (LoopLoader, ChooserPatternsMatchEveryCaseOfTheDecodableFormats)
{
    // The chooser matches its patterns case-sensitively on Linux.
    juce::StringArray patterns;
    // chooserPatterns() returns a single string with the patterns separated by ';'.
    patterns.addTokens (chooserPatterns(), ";", "");
    auto offered = [&] (const juce::String& name)
    {
        for (const auto& p : patterns)
            if (name.matchesWildcard (p, false))
                return true;
        return false;
    };
    for (const char* name : { "x.wav", "X.WAV", "x.Wav", "x.aif", "x.AIFF", "x.flac", "x.FLAC", "x.ogg", "x.OGG" })
        EXPECT_TRUE (offered (name)) << name;
    for (const char* name : { "x.mp3", "x.MP3", "x.txt" })
        EXPECT_FALSE (offered (name)) << name;
}

TEST (LoopLoader, ListingsLeaveOutWhatCannotBeDecoded)
{
    const gk::test::TempDir dir;
    // The "sub/" entry needs its parent folder created first; every file holds the text "x", so
    // only the name can decide what is listed.
    for (const char* name : { "1.wav", "2.MP3", "3.WAV", "4.txt", "5.mp3", "sub/6.Flac" })
    {
        dir.child (name).getParentDirectory().createDirectory();
        dir.child (name).replaceWithText ("x");
    }
    // The flat listing is expected to hold only top-level wav files, with 1.wav before 3.WAV; the
    // mp3, txt and nested files are left out.
    const auto flat = listFolder (dir.get());
    ASSERT_EQ (flat.size(), 2);
    EXPECT_EQ (flat[0].getFileName(), "1.wav");
    EXPECT_EQ (flat[1].getFileName(), "3.WAV");

    // The recursive scan adds the nested FLAC file as its third entry.
    const auto deep = scanFolderRecursive (dir.get());
    ASSERT_EQ (deep.size(), 3);
    EXPECT_EQ (deep[2].getFileName(), "6.Flac");
}
