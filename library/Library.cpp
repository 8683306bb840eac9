/*
 * Keeps the sound library: a list of entries stored as an XML index, filled by a background import
 * and edited from the library view. readIndex, parseIndex and indexDocument convert between the
 * XML and LibEntry vectors; the constructor loads the index and save writes it. importFolder
 * checks the folder, claims the busy flag and starts runImport on the worker thread. runImport
 * lists audio files, analyses the new ones, appends them through flush in batches and saves at the
 * end. Every change to entries happens under mutex and is followed by a version bump, and the
 * destructor sets stop and joins the worker.
 */
#include "library/Library.h"

#include "engine/loops/LoopLoader.h"
#include "library/SafeXml.h"

#include "library/UserFolders.h"

#include <cmath>
#include <filesystem>
#include <set>

namespace gk
{
namespace
{
    // Entries analysed by one import reach flush in groups of this size, so readers of entries see
    // the library grow during a long import.
    constexpr size_t kBatchSize = 200;

    // A number from the index that should be a duration or a tempo: anything not finite, negative or
    // beyond float range reads as unknown.
    float saneFloat (const juce::String& text)
    {
        // "120" gives 120; "0", "-4" or text parseNumber cannot read (its default 0.0) give 0, the
        // value that marks an unknown tempo or duration.
        const double v = parseNumber (text, 0.0);
        return v > 0.0 && v < 1.0e9 ? (float) v : 0.0f;
    }

    // "cat" as an integer clamped to 0..5; a negative category reads as the first.
    int parseCat (const juce::String& text)
    {
        return parseInteger (text, 0, kNumLibCats - 1, 0);
    }

    juce::String nameOfPath (const juce::String& path)
    {
        // Takes the last path component and cuts at its last dot: "/a/b/kick.loop.wav" gives
        // "kick.loop", and a name without a dot stays whole.
        const auto file = path.fromLastOccurrenceOf ("/", false, false);
        return file.containsChar ('.') ? file.upToLastOccurrenceOf (".", false, false) : file;
    }

    // A regular file at an absolute path. Relative paths from a hand-edited index name nothing.
    bool isExistingFile (const juce::String& path)
    {
        if (!juce::File::isAbsolutePath (path))
            return false;
        // The error_code overload reports failure through ec instead of throwing, so an unreadable
        // path counts as missing.
        std::error_code ec;
        return std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), ec);
    }
} // namespace

juce::File libraryIndexFile()
{
    return musicFolder().getChildFile ("GRUSK").getChildFile ("bibliotek.xml");
}

std::vector<LibEntry> readIndex (const juce::XmlElement& root)
{
    std::vector<LibEntry> result;
    // Each child element is read whatever its tag; ones without a path are skipped, and duplicate
    // paths are kept as they stand.
    for (auto* e : root.getChildIterator())
    {
        LibEntry entry;
        entry.path = e->getStringAttribute ("path");
        if (entry.path.isEmpty())
            continue;
        // Missing attributes fall back to a name from the path and category libOvrigt; bpm and sek
        // pass through saneFloat, so absent ones read as 0.
        entry.name = e->hasAttribute ("name") ? e->getStringAttribute ("name") : nameOfPath (entry.path);
        entry.cat = e->hasAttribute ("cat") ? parseCat (e->getStringAttribute ("cat")) : libOvrigt;
        entry.bpm = saneFloat (e->getStringAttribute ("bpm"));
        entry.sek = saneFloat (e->getStringAttribute ("sek"));
        entry.fav = e->getBoolAttribute ("fav");
        result.push_back (std::move (entry));
    }
    return result;
}

std::vector<LibEntry> parseIndex (const juce::String& text)
{
    if (auto root = parseXmlSafely (text))
        return readIndex (*root);
    return {};
}

std::unique_ptr<juce::XmlElement> indexDocument (const std::vector<LibEntry>& entries)
{
    auto root = std::make_unique<juce::XmlElement> ("GRUSKBIBLIOTEK");
    for (const auto& e : entries)
    {
        auto* x = root->createNewChildElement ("LJUD");
        x->setAttribute ("path", e.path);
        x->setAttribute ("name", e.name);
        x->setAttribute ("cat", e.cat);
        x->setAttribute ("bpm", (double) e.bpm);
        x->setAttribute ("sek", (double) e.sek);
        // fav is written only when set; readIndex reads an absent fav as false, so the round trip
        // keeps it.
        if (e.fav)
            x->setAttribute ("fav", "1");
    }
    return root;
}

bool fitsTempo (float e, float bpm) noexcept
{
    // An unknown tempo on either side (0, negative, or NaN, which fails every comparison) fits
    // anything.
    if (!(bpm > 0.0f) || !(e > 0.0f))
        return true;
    // The tolerance scales with the target: at 120 BPM it is 7.2, so an entry of 60 fits through
    // its double, 240 through its half, and 130 fails all three tests.
    const float tolerance = 0.06f * bpm;
    return std::abs (e - bpm) <= tolerance || std::abs (e * 0.5f - bpm) <= tolerance ||
           std::abs (e * 2.0f - bpm) <= tolerance;
}

std::array<juce::String, 4> pickKit (const std::vector<LibEntry>& entries, float bpm, juce::Random& random)
{
    static const std::vector<int> slotCats[4] = {
        { libTrummor, libPerc }, { libPerc, libTrummor }, { libBas, libTon }, { libTon, libTextur, libBas }
    };
    // A non-finite tempo becomes 0, which fitsTempo treats as unknown, so every entry fits.
    if (!std::isfinite (bpm))
        bpm = 0.0f;

    std::array<juce::String, 4> picked;
    std::vector<size_t> candidates;
    // Tempo fit is computed once per entry and reused by every slot and every category try.
    std::vector<char> fits (entries.size());
    for (size_t k = 0; k < entries.size(); ++k)
        fits[k] = fitsTempo (entries[k].bpm, bpm) ? 1 : 0;

    for (int slot = 0; slot < 4; ++slot)
    {
        auto alreadyPicked = [&] (const juce::String& path)
        {
            for (int j = 0; j < slot; ++j)
                if (picked[(size_t) j] == path)
                    return true;
            return false;
        };
        // cat < 0: any category.
        auto gather = [&] (int cat)
        {
            candidates.clear();
            for (size_t k = 0; k < entries.size(); ++k)
            {
                const auto& e = entries[k];
                if ((cat >= 0 && e.cat != cat) || !fits[k] || alreadyPicked (e.path))
                    continue;
                // A favourite is pushed three times, so against one plain candidate it is drawn
                // three times in four.
                candidates.insert (candidates.end(), e.fav ? 3u : 1u, k);
            }
            return !candidates.empty();
        };

        bool found = false;
        // Slot 2, for example, tries libBas, then libTon, then any category; a slot stays empty
        // only when no unpicked, tempo-fitting entry is left.
        for (int cat : slotCats[slot])
            if ((found = gather (cat)))
                break;
        if (!found)
            found = gather (-1);
        if (found)
            picked[(size_t) slot] = entries[candidates[(size_t) random.nextInt ((int) candidates.size())]].path;
    }
    return picked;
}

Library::Library()
    : Library (libraryIndexFile())
{
}

Library::Library (const juce::File& index)
    : indexFile (index)
{
    // A missing index leaves the library empty; save creates the file later.
    if (!indexFile.existsAsFile())
        return;
    // A broken index gives an empty library; the file stays as it is until the next save.
    auto loaded = parseIndex (indexFile.loadFileAsString());
    // Parsing runs before the lock is taken; each moved entry bumps version.
    std::lock_guard<std::mutex> lock (mutex);
    for (auto& e : loaded)
    {
        entries.push_back (std::move (e));
        ++version;
    }
}

Library::~Library()
{
    // stop makes both loops of runImport break; the join then waits while it flushes and saves
    // what it already analysed.
    stop = true;
    if (worker.joinable())
        worker.join();
}

bool isTooBroadToImport (const juce::File& folder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The last test refuses any ancestor of the home folder, not only the home folder itself.
    return folder.isRoot() || folder == home || home.isAChildOf (folder);
}

ImportRefusal Library::importFolder (const juce::File& folderOrFile)
{
    // A dropped file stands for its parent folder, and fromFile later makes runImport refuse that
    // folder when it holds too many sounds.
    const bool fromFile = folderOrFile.existsAsFile();
    const auto folder = fromFile ? folderOrFile.getParentDirectory() : folderOrFile;
    if (!folder.isDirectory())
        return ImportRefusal::notAFolder;
    if (isTooBroadToImport (folder))
        return ImportRefusal::tooBroad;

    bool expected = false;
    // Only one caller can turn busy from false to true; every other caller gets busy back without
    // touching any state.
    if (!busy.compare_exchange_strong (expected, true))
        return ImportRefusal::busy;
    if (worker.joinable())
        worker.join(); // the previous import has finished: it cleared busy as its last step

    // Progress counters and the refusal are reset before the thread starts, so the new import
    // counts from zero.
    stop = false;
    done = 0;
    total = 0;
    undecodable = 0;
    refusal = ImportRefusal::none;
    {
        std::lock_guard<std::mutex> lock (mutex);
        importName = folder.getFileName();
    }
    worker = std::thread ([this, folder, fromFile] { runImport (folder, fromFile); });
    return ImportRefusal::none;
}

void Library::runImport (juce::File folder, bool refuseOverCap)
{
    std::vector<juce::File> files;
    bool overCap = false;
    if (folder.isDirectory())
    {
        // Recursive walk that follows symlinks but not into cycles, checking stop between files.
        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
        {
            if (stop.load())
                break;
            const auto& f = item.getFile();
            // Counted before the audio-file test, so such files are tallied even though they are
            // never imported.
            if (isUndecodableSound (f))
                ++undecodable;
            if (!isLibraryAudioFile (f))
                continue;
            // Listing stops at the cap: a chosen folder imports its first maxImportFiles files,
            // while a dropped file's folder imports none.
            if ((int) files.size() >= maxImportFiles)
            {
                overCap = true;
                break;
            }
            files.push_back (f);
        }
    }

    // A folder nobody chose (the one a dropped file lies in) is read whole or not at all.
    if (overCap && refuseOverCap)
    {
        refusal = ImportRefusal::tooMany;
        // busy is cleared on this early return too, or every later importFolder would answer busy.
        busy = false;
        return;
    }
    total = (int) files.size();

    // Paths already in the library, copied once under the lock; paths added by this run join the
    // set, so no path is added twice.
    std::set<juce::String> known;
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (const auto& e : entries)
            known.insert (e.path);
    }

    // One format manager and one scratch buffer serve every file, so analyseFile can reuse the
    // buffer's memory.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> scratch;
    std::vector<LibEntry> batch;

    for (const auto& file : files)
    {
        if (stop.load())
            break;
        // done counts skipped files as well, so it reaches total when the loop runs to its end.
        ++done;
        const auto path = file.getFullPathName();
        // Only regular files: a pipe or device named like a sound would block the import forever.
        if (known.count (path) != 0 || !isExistingFile (path))
            continue;
        LibFileInfo info;
        if (!analyseFile (file, formats, scratch, info))
            continue;
        known.insert (path);

        LibEntry e;
        e.path = path;
        e.name = file.getFileNameWithoutExtension();
        e.cat = classify (keywordText (file), info.measures, info.sek);
        const int named = tempoFromName (e.name);
        // A tempo in the name wins; otherwise the measured tempo is used only for files of at
        // least 1.5 s, so a 1 s file without one in its name gets 0.
        e.bpm = (float) (named > 0 ? named : (info.sek >= 1.5 ? info.measures.tempo : 0));
        e.sek = (float) info.sek;
        batch.push_back (std::move (e));
        if (batch.size() >= kBatchSize)
            flush (batch);
    }

    // Flushes the last partial batch, also after a stop, and saves; busy is cleared last, so a
    // later importFolder can join this thread.
    flush (batch);
    save();
    busy = false;
}

void Library::flush (std::vector<LibEntry>& batch)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        entries.insert (entries.end(), std::make_move_iterator (batch.begin()), std::make_move_iterator (batch.end()));
    }
    batch.clear();
    // version is bumped after the lock is released, so a reader that sees the new value and then
    // copies gets these entries.
    ++version;
}

bool Library::save() const
{
    // saveMutex covers both the snapshot and the write, so a later state is never overwritten by
    // an earlier one.
    std::lock_guard<std::mutex> order (saveMutex);
    std::unique_ptr<juce::XmlElement> doc;
    {
        std::lock_guard<std::mutex> lock (mutex);
        doc = indexDocument (entries);
    }
    // Creates the folder on the first save; runImport and the edit methods ignore the returned
    // result.
    indexFile.getParentDirectory().createDirectory();
    return doc->writeTo (indexFile);
}

std::vector<LibEntry> Library::copyEntries() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return entries;
}

juce::String Library::copyImportName() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return importName;
}

std::array<juce::String, 4> Library::pickKit (float bpm, juce::Random& random) const
{
    // Works on a copy, so the random choice runs without holding the mutex.
    return gk::pickKit (copyEntries(), bpm, random);
}

void Library::toggleFavourite (const juce::String& path)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Every entry with that path flips; an unknown path changes nothing but still bumps
        // version and saves.
        for (auto& e : entries)
            if (e.path == path)
                e.fav = !e.fav;
    }
    ++version;
    save();
}

void Library::setCategory (const juce::String& path, int cat)
{
    // Out-of-range categories are clamped, so -3 becomes 0.
    cat = juce::jlimit (0, kNumLibCats - 1, cat);
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (auto& e : entries)
            if (e.path == path)
                e.cat = cat;
    }
    ++version;
    save();
}

void Library::removePath (const juce::String& path)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        entries.erase (
            std::remove_if (entries.begin(), entries.end(), [&] (const LibEntry& e) { return e.path == path; }),
            entries.end());
    }
    ++version;
    save();
}

int Library::removeMissing()
{
    size_t removed = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto before = entries.size();
        // isExistingFile runs for every entry while the mutex is held.
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [] (const LibEntry& e) { return !isExistingFile (e.path); }),
                       entries.end());
        removed = before - entries.size();
    }
    // Nothing is bumped or saved when no entry was dropped.
    if (removed > 0)
    {
        ++version;
        save();
    }
    return (int) removed;
}
} // namespace gk
