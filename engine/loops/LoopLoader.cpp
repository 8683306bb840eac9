/*
 * Reads loop and preview audio from disk and lists the loop files in folders. decodeLoop and
 * decodePreview both get a reader from openReader and fill a two-channel buffer through
 * readStereo. decodeLoop caps the length at kMaxLoopSeconds, refuses short files and passes the
 * new LoopData to finishLoop. decodePreview caps at kMaxPreviewSeconds and returns the buffer with
 * the file's own rate. One extension table feeds isLoopFile and chooserPatterns, and both folder
 * listings filter through isLoopFile before a natural, case-insensitive sort.
 */
#include "engine/loops/LoopLoader.h"

#include "engine/loops/LoopAnalysis.h"

namespace gk
{
namespace
{
    // Lower case and without the dot: isLoopFile compares each against the lower-cased file
    // extension, and chooserPatterns builds its case variants from them.
    const char* const kLoopExtensions[] = { "wav", "aif", "aiff", "flac", "ogg" };

    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        // A missing path or a directory gives no reader, which callers handle the same way as an
        // unreadable format.
        if (!file.existsAsFile())
            return {};
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // createReaderFor yields null when no registered format accepts the file; otherwise the
        // unique_ptr owns the reader.
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    // Reads n samples into a two-channel buffer; a mono file is copied to both channels.
    bool readStereo (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& dest, int n)
    {
        dest.setSize (2, n);
        dest.clear();
        if (!reader.read (&dest, 0, n, 0, true, true))
            return false;
        // A mono file's channel 0 is copied over channel 1, so both channels carry the signal.
        if (reader.numChannels == 1)
            dest.copyFrom (1, 0, dest, 0, 0, n);
        return true;
    }

    struct NaturalByName
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareNatural (b.getFileName(), false);
        }
    };

    struct NaturalByPath
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareNatural (b.getFullPathName(), false);
        }
    };
} // namespace

// Extensions are matched without regard to case: "LOOP.WAV" is as much a loop as "loop.wav".
bool isLoopFile (const juce::File& f)
{
    // getFileExtension includes the dot, hence the "." + known comparison; a name without an
    // extension matches nothing.
    const auto ext = f.getFileExtension().toLowerCase();
    for (const char* known : kLoopExtensions)
        if (ext == juce::String (".") + known)
            return true;
    return false;
}

bool isUndecodableSound (const juce::File& f)
{
    return f.getFileExtension().equalsIgnoreCase (".mp3");
}

juce::String chooserPatterns()
{
    juce::StringArray patterns;
    for (const char* known : kLoopExtensions)
    {
        const juce::String ext (known);
        // Example: "aiff" yields *.aiff, *.AIFF and *.Aiff, and the list is joined with
        // semicolons.
        for (const auto& variant : { ext, ext.toUpperCase(), ext.substring (0, 1).toUpperCase() + ext.substring (1) })
            patterns.addIfNotAlreadyThere ("*." + variant);
    }
    return patterns.joinIntoString (";");
}

LoopPtr decodeLoop (const juce::File& file, float sensitivity, bool split)
{
    auto reader = openReader (file);
    // The negated comparison refuses a zero, negative or NaN rate alike.
    if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->numChannels < 1)
        return {};

    // At 44100 Hz the cap is 120 × 44100 = 5,292,000 samples; a longer file is cut to that, and a
    // shorter one is read whole.
    const auto n64 = juce::jmin (reader->lengthInSamples, (juce::int64) (kMaxLoopSeconds * reader->sampleRate));
    if (n64 < kMinLoopSamples)
        return {};

    auto loop = std::make_shared<LoopData>();
    loop->sampleRate = reader->sampleRate;
    loop->name = file.getFileNameWithoutExtension();
    loop->path = file.getFullPathName();
    if (!readStereo (*reader, loop->audio, (int) n64))
        return {};

    return finishLoop (std::move (loop), sensitivity, split, true);
}

PreviewAudio decodePreview (const juce::File& file)
{
    PreviewAudio result;
    auto reader = openReader (file);
    if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->numChannels < 1)
        return result;

    const auto n64 = juce::jmin (reader->lengthInSamples, (juce::int64) (kMaxPreviewSeconds * reader->sampleRate));
    auto buffer = std::make_shared<juce::AudioBuffer<float>>();
    // jmax turns an empty file into one silent sample, so the result always has a buffer; unlike
    // decodeLoop there is no minimum length.
    if (!readStereo (*reader, *buffer, (int) juce::jmax ((juce::int64) 1, n64)))
        return result;

    result.buffer = std::move (buffer);
    result.fileRate = reader->sampleRate;
    return result;
}

juce::Array<juce::File> listFolder (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isLoopFile (entry.getFile()))
            files.add (entry.getFile());
    NaturalByName order;
    files.sort (order);
    return files;
}

juce::Array<juce::File> scanFolderRecursive (const juce::File& folder, int cap)
{
    juce::Array<juce::File> files;
    if (!folder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        // The cap is checked before each entry, so at most cap files are kept: the first ones in
        // the iterator's order. A cap of zero or less gives an empty list. Sorting happens
        // afterwards, so the cap does not pick files by path order.
        if (files.size() >= cap)
            break;
        if (isLoopFile (entry.getFile()))
            files.add (entry.getFile());
    }
    NaturalByPath order;
    files.sort (order);
    return files;
}
} // namespace gk
