/*
 * Tests the background folder import of Library. Each test builds audio files under a ScopedHome
 * with put, calls importFolder, polls busy through waitIdle, then checks the counters (total,
 * done, undecodable, version, refusal), the entries read through copyEntries and the index file.
 * The tests cover classification and tempo, skipped files, long files, a second import refused
 * while busy, stopping when the shared instance is released, and drops that are too broad or
 * exceed maxImportFiles.
 */
#include "library/Library.h"
#include "tests/library/LibrarySignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace gk;
using namespace gk::test;

namespace
{
// Polls busy every 2 ms and returns false on timeout, so a stuck import fails an ASSERT instead of
// hanging the run.
bool waitIdle (const Library& lib, int timeoutMs = 120000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (lib.busy.load())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// Keys entries by name, so a later duplicate name replaces an earlier one; looking up an absent
// name with operator[] inserts a default-constructed entry, so a missing file fails on its values
// instead of crashing.
std::map<juce::String, LibEntry> byName (const std::vector<LibEntry>& entries)
{
    std::map<juce::String, LibEntry> m;
    for (const auto& e : entries)
        m[e.name] = e;
    return m;
}
} // namespace

TEST (LibraryImport, ClassifiesTimesAndSkips)
{
    const ScopedHome home;
    const auto dir = home.get().getChildFile ("Samples");
    const double sr = 22050.0;
    // The keyword comes from the folder name "Drums", which is tried before "pad" in the file
    // name.
    put (dir.getChildFile ("Drums/Pad 01.wav"), noise (sr, 0.5), sr);
    put (dir.getChildFile ("808 Bass 140.wav"), sine (sr, 1.0, 55.0), sr);
    put (dir.getChildFile ("x/kick_95bpm.wav"), sine (sr, 0.4, 60.0), sr);
    put (dir.getChildFile ("sample_60.wav"), sine (sr, 1.0, 440.0), sr);
    put (dir.getChildFile ("loop 60 bpm.wav"), noise (sr, 2.0), sr);
    put (dir.getChildFile ("y/clicks.wav"), clickTrack (44100.0, 3.0, 120.0), 44100.0);
    // One second of clicks is too short for a tempo estimate; see the check on "short".
    put (dir.getChildFile ("y/short.wav"), clickTrack (44100.0, 1.0, 120.0), 44100.0);
    put (dir.getChildFile ("LOUD TONE.WAV"), sine (sr, 2.0, 440.0), sr);
    // Counted in total and done but never listed, since it does not decode.
    dir.getChildFile ("broken.wav").replaceWithText ("not audio");
    put (dir.getChildFile ("blip.wav"), sine (sr, 200.0 / sr, 440.0), sr); // too short to slice: never offered
    dir.getChildFile ("song.mp3").replaceWithText ("ID3 not decodable");
    dir.getChildFile ("notes.txt").replaceWithText ("not listed");

    Library lib;
    lib.importFolder (dir);
    ASSERT_TRUE (waitIdle (lib));
    // The MP3 is not listed (the build has no decoder for it) but counted, so the view can say so.
    EXPECT_EQ (lib.total.load(), 10);
    // Ten names end in .wav or .WAV, matching total and done; notes.txt and song.mp3 are outside
    // that count.
    EXPECT_EQ (lib.done.load(), 10);
    EXPECT_EQ (lib.undecodable.load(), 1);
    EXPECT_EQ (lib.copyImportName(), "Samples");

    auto e = byName (lib.copyEntries());
    // Eight entries: the ten .wav files minus broken.wav and blip.wav.
    ASSERT_EQ (e.size(), 8u);
    EXPECT_EQ (e["Pad 01"].cat, libTrummor);
    EXPECT_EQ (e["Pad 01"].path, dir.getChildFile ("Drums/Pad 01.wav").getFullPathName());
    EXPECT_EQ (e["808 Bass 140"].cat, libBas);
    EXPECT_EQ (e["808 Bass 140"].bpm, 140.0f);
    EXPECT_EQ (e["kick_95bpm"].bpm, 95.0f);
    EXPECT_EQ (e["kick_95bpm"].cat, libTrummor);
    EXPECT_EQ (e["sample_60"].bpm, 0.0f);
    EXPECT_EQ (e["loop 60 bpm"].bpm, 60.0f);
    // sek is the length in seconds, here the 2.0 s of noise.
    EXPECT_EQ (e["loop 60 bpm"].sek, 2.0f);
    EXPECT_EQ (e["clicks"].bpm, 120.0f) << "a three-second file gets the estimated tempo";
    EXPECT_EQ (e["clicks"].cat, libPerc) << "busy and bright";
    EXPECT_EQ (e["clicks"].sek, 3.0f);
    EXPECT_EQ (e["short"].bpm, 0.0f) << "a one-second file gets no tempo";
    EXPECT_EQ (e["LOUD TONE"].cat, libTon) << "upper-case extensions are audio files too";
    EXPECT_EQ (e["sample_60"].cat, libTon);
    for (const auto& [name, entry] : e)
        EXPECT_FALSE (entry.fav) << name;

    // The index is written at the end of the import.
    EXPECT_EQ (Library().copyEntries().size(), 8u);

    // A second import of the same folder adds nothing.
    const int version = lib.version.load();
    // A second import adds no paths that are already listed; done again reaches 10.
    lib.importFolder (dir);
    ASSERT_TRUE (waitIdle (lib));
    EXPECT_EQ (lib.copyEntries().size(), 8u);
    EXPECT_EQ (lib.done.load(), 10);
    EXPECT_EQ (lib.version.load(), version + 1); // the final (empty) flush
}

TEST (LibraryImport, LongFileIsAnalysedOnItsFirstTwelveSeconds)
{
    const ScopedHome home;
    // A low rate keeps the 720-second file small: 720 × 8000 = 5,760,000 samples.
    const double sr = 8000.0;
    // Twelve seconds of beats at 120, then eleven minutes and 48 seconds at 90.
    auto audio = clickTrack (sr, 720.0, 90.0);
    const auto head = clickTrack (sr, 12.0, 120.0);
    // Clears the 90-bpm clicks from the opening before the head is copied in, so the first twelve
    // seconds hold only the 120-bpm beat.
    audio.clear (0, head.getNumSamples() + 80);
    audio.copyFrom (0, 0, head, 0, 0, head.getNumSamples());
    const auto dir = home.get().getChildFile ("Long");
    put (dir.getChildFile ("take.wav"), audio, sr);

    Library lib;
    lib.importFolder (dir);
    ASSERT_TRUE (waitIdle (lib));
    const auto e = lib.copyEntries();
    ASSERT_EQ (e.size(), 1u);
    // The length covers the whole file, while the tempo reflects only the opening twelve seconds.
    EXPECT_EQ (e[0].sek, 720.0f);
    EXPECT_EQ (e[0].bpm, 120.0f);
}

TEST (LibraryImport, RunsOffTheCallingThreadAndRefusesASecondImport)
{
    const ScopedHome home;
    const auto dir = home.get().getChildFile ("Many");
    const auto other = home.get().getChildFile ("Other");
    // Sixty two-second files give the job enough work that it is still running when importFolder
    // returns.
    for (int i = 0; i < 60; ++i)
        put (dir.getChildFile ("tone " + juce::String (i) + ".wav"), sine (44100.0, 2.0, 200.0 + i), 44100.0);
    put (other.getChildFile ("x.wav"), sine (44100.0, 1.0, 300.0), 44100.0);

    Library lib;
    lib.importFolder (dir);
    // The call returned while the job is still running: nothing is in the library yet.
    EXPECT_TRUE (lib.busy.load());
    EXPECT_TRUE (lib.copyEntries().empty());

    // The refusal is visible through the import name, which stays "Many".
    lib.importFolder (other); // refused while busy
    EXPECT_EQ (lib.copyImportName(), "Many");
    ASSERT_TRUE (waitIdle (lib));
    EXPECT_EQ (lib.copyEntries().size(), 60u);
}

TEST (LibraryImport, ReleasingTheLastHolderStopsAndJoinsTheImport)
{
    const ScopedHome home;
    const auto dir = home.get().getChildFile ("Big");
    const int files = 600;
    for (int i = 0; i < files; ++i)
        put (dir.getChildFile ("n" + juce::String (i) + ".wav"), noise (22050.0, 0.3, i), 22050.0);

    // Holding the pointer in a unique_ptr lets the test release it at a chosen moment while the
    // import runs.
    auto first = std::make_unique<juce::SharedResourcePointer<Library>>();
    Library* shared = &first->get();
    (*first)->importFolder (dir);
    {
        // This holder's scope ends while first still holds the library, so it is not the last
        // holder.
        juce::SharedResourcePointer<Library> second;
        EXPECT_EQ (&second.get(), shared) << "one library per process";
    }
    // Another holder went away: the import goes on.
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    // Waits, for at most 60 s, until at least five files are done, so that part of the work is
    // finished before the release.
    while ((*first)->done.load() < 5 && juce::Time::getMillisecondCounter() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE ((*first)->busy.load());

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    // Releasing the last holder must stop and join the job within 5 s rather than let it finish
    // all 600 files.
    first.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 5000.0);

    // Joined: the stopped job had saved what it had before the library went away.
    ASSERT_TRUE (libraryIndexFile().existsAsFile());
    // A fresh Library reads the saved index, which must hold some entries but fewer than the 600
    // files.
    const auto saved = Library().copyEntries().size();
    EXPECT_GT (saved, 0u);
    EXPECT_LT (saved, (size_t) files);
}

TEST (LibraryImport, ADroppedFileImportsItsFolderUnlessThatIsTheWholeDisk)
{
    const ScopedHome home;
    const auto dir = home.get().getChildFile ("Drops/Kit");
    for (int i = 0; i < 3; ++i)
        put (dir.getChildFile ("hit " + juce::String (i) + ".wav"), noise (22050.0, 0.3, i), 22050.0);
    put (dir.getChildFile ("deeper/hit 9.wav"), noise (22050.0, 0.3, 9), 22050.0);
    // put returns the file it wrote; this one lies directly in the home folder.
    const auto inHome = put (home.get().getChildFile ("stray.wav"), noise (22050.0, 0.3, 1), 22050.0);

    Library lib;
    struct Case
    {
        juce::File dropped;
        ImportRefusal expected;
    };
    const Case refused[] = {
        { inHome, ImportRefusal::tooBroad },                          // its folder is the home folder
        { home.get(), ImportRefusal::tooBroad },                      // the home folder itself
        { home.get().getParentDirectory(), ImportRefusal::tooBroad }, // a folder above home
        { juce::File ("/"), ImportRefusal::tooBroad },                // the file system root
        { home.get().getChildFile ("nowhere/x.wav"), ImportRefusal::notAFolder },
    };
    for (const auto& c : refused)
    {
        // Each refusal is returned at once and starts no job.
        EXPECT_EQ (lib.importFolder (c.dropped), c.expected) << c.dropped.getFullPathName();
        EXPECT_FALSE (lib.busy.load()) << c.dropped.getFullPathName();
    }
    EXPECT_TRUE (lib.copyEntries().empty());
    // No index file is written after refusals alone.
    EXPECT_FALSE (lib.getIndexFile().existsAsFile());

    // A file in an ordinary folder imports that folder, subfolders included.
    EXPECT_EQ (lib.importFolder (dir.getChildFile ("hit 1.wav")), ImportRefusal::none);
    ASSERT_TRUE (waitIdle (lib));
    EXPECT_EQ (lib.refusal.load(), ImportRefusal::none);
    EXPECT_EQ (lib.copyEntries().size(), 4u);
    EXPECT_EQ (lib.copyImportName(), "Kit");
}

TEST (LibraryImport, TheFolderOfADroppedFileIsReadWholeOrNotAtAll)
{
    const ScopedHome home;
    const auto dir = home.get().getChildFile ("Crowded");
    for (int i = 0; i < 6; ++i)
        put (dir.getChildFile ("s" + juce::String (i) + ".wav"), noise (22050.0, 0.3, i), 22050.0);

    Library lib;
    // Six files against a cap of five: a dropped file's folder is refused whole instead of read up
    // to the cap.
    lib.maxImportFiles = 5;
    // The call returns none because the count is checked by the background job; the refusal is
    // read from refusal after waitIdle.
    ASSERT_EQ (lib.importFolder (dir.getChildFile ("s0.wav")), ImportRefusal::none);
    ASSERT_TRUE (waitIdle (lib));
    EXPECT_EQ (lib.refusal.load(), ImportRefusal::tooMany);
    EXPECT_TRUE (lib.copyEntries().empty());
    EXPECT_FALSE (lib.getIndexFile().existsAsFile()) << "nothing was imported, nothing is written";

    // A folder the user chose is read up to the cap.
    ASSERT_EQ (lib.importFolder (dir), ImportRefusal::none);
    ASSERT_TRUE (waitIdle (lib));
    EXPECT_EQ (lib.refusal.load(), ImportRefusal::none);
    // A chosen folder over the cap imports exactly maxImportFiles entries.
    EXPECT_EQ (lib.copyEntries().size(), 5u);
}
