#pragma once

#include "library/LibraryAnalysis.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace gk
{
// One sound of the library. The path is its identity; the file itself stays where it is.
struct LibEntry
{
    juce::String path;
    juce::String name;
    int cat = libOvrigt;
    float bpm = 0.0f; // 0 when unknown
    float sek = 0.0f; // duration of the whole file
    bool fav = false;

    bool operator== (const LibEntry& o) const
    {
        return path == o.path && name == o.name && cat == o.cat && bpm == o.bpm && sek == o.sek && fav == o.fav;
    }
};

// The index file: "GRUSK/bibliotek.xml" in the user's music folder.
juce::File libraryIndexFile();

// Reads the entries of an index document (any child tag; defaults and clamping for bad values).
std::vector<LibEntry> readIndex (const juce::XmlElement& root);
// The same from text; empty when the text does not parse.
std::vector<LibEntry> parseIndex (const juce::String& text);
// The document `save` writes.
std::unique_ptr<juce::XmlElement> indexDocument (const std::vector<LibEntry>& entries);

// Whether an entry of tempo `entryBpm` goes with `bpm`: either is unknown, or the entry's tempo, half or
// double of it is within 6 %.
bool fitsTempo (float entryBpm, float bpm) noexcept;

// Four paths for SLUMPA KIT, one per slot (empty when nothing fits): drums, percussion, bass or tone,
// tone or texture, each fitting the tempo and not picked for an earlier slot; favourites count three
// times.
std::array<juce::String, 4> pickKit (const std::vector<LibEntry>& entries, float bpm, juce::Random& random);

// Why an import did not start, or ended without reading anything.
enum class ImportRefusal
{
    none,
    busy,       // an import is running
    notAFolder, // nothing there to read
    tooBroad,   // the file system root, the home folder or a folder above it: that would read the whole disk
    tooMany     // the folder of a dropped file holds more sounds than one import takes
};

// Whether a folder is so broad that importing it would walk the whole disk or home folder.
bool isTooBroadToImport (const juce::File& folder);

// The user's sound library, one per process: hold it through juce::SharedResourcePointer<gk::Library>.
// The first holder's construction loads the index; the last holder's release stops and joins a
// running import.
class Library
{
public:
    Library();                                  // the index under the user's music folder
    explicit Library (const juce::File& index); // a given index file
    ~Library();

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    // Guards `entries` and `importName`. Readers copy under it (copyEntries) and let go.
    mutable std::mutex mutex;
    std::vector<LibEntry> entries;
    juce::String importName;

    std::atomic<int> version{ 0 }; // bumped after every change of `entries`
    std::atomic<int> done{ 0 };    // files handled by the running import
    std::atomic<int> total{ 0 };   // files listed by the running import
    std::atomic<bool> busy{ false };
    std::atomic<bool> stop{ false };
    std::atomic<int> undecodable{ 0 };                         // MP3 files the running import passed over
    std::atomic<ImportRefusal> refusal{ ImportRefusal::none }; // how the last import ended
    int maxImportFiles = 50000;                                // one import reads at most this many files

    // Imports every audio file below `folder` on the library's own thread. A file stands for its
    // folder; as that folder was not chosen, it is refused when it holds more than maxImportFiles
    // sounds (found by the import, which then adds nothing). The root, the home folder and the
    // folders above it are refused at once. Returns none when the import started.
    ImportRefusal importFolder (const juce::File& folderOrFile);

    // Appends a batch under the mutex and clears it.
    void flush (std::vector<LibEntry>& batch);

    // Writes the index file; false when it could not be written.
    bool save() const;

    // A copy of the entries, taken under the mutex.
    std::vector<LibEntry> copyEntries() const;
    juce::String copyImportName() const;

    // SLUMPA KIT on a copy of the entries.
    std::array<juce::String, 4> pickKit (float bpm, juce::Random& random) const;

    // Edits from the library view; each bumps `version` and saves.
    void toggleFavourite (const juce::String& path);
    void setCategory (const juce::String& path, int cat);
    void removePath (const juce::String& path); // the file itself stays
    // "RENSA": drops entries whose file is gone; returns how many.
    int removeMissing();

    const juce::File& getIndexFile() const noexcept { return indexFile; }

private:
    void runImport (juce::File folder, bool refuseOverCap);

    juce::File indexFile;
    mutable std::mutex saveMutex; // one index write at a time, in the order the states were taken
    std::thread worker;
};
} // namespace gk
