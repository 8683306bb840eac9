#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace gk
{
// Library categories, in this order everywhere (index file, tabs, kit lists). Not the slice groups.
constexpr int kNumLibCats = 6;

enum LibCat
{
    libTrummor = 0,
    libPerc,
    libBas,
    libTon,
    libTextur,
    libOvrigt
};

// Display name of a library category ("TRUMMOR" … "ÖVRIGT", UTF-8), "" when out of range.
const char* libCatName (int cat) noexcept;

// What the import hears in one file. All zero for files of 255 samples or fewer and silent files.
struct LibMeasures
{
    double low = 0.0;       // share of energy below 150 Hz
    double onsetRate = 0.0; // envelope onsets per second
    double density = 0.0;   // share of loud 10 ms windows
    double tonal = 0.0;     // mean pitch clarity of up to 40 frames of 50 ms
    int tempo = 0;          // estimated BPM (80..171), 0 when there is no clear pulse
};

// Measures `n` mono samples at `sampleRate`.
LibMeasures measure (const float* mono, int n, double sampleRate);

// The files the import lists: the formats the build decodes, in any letter case.
bool isLibraryAudioFile (const juce::File& file);

// The import only reads the start of each file.
constexpr double kAnalysisSeconds = 12.0;

// A file as the import sees it: its measurements and its whole duration in seconds.
struct LibFileInfo
{
    LibMeasures measures;
    double sek = 0.0;
};

// Opens `file` with `formats` and measures its first twelve seconds (reusing `scratch`). False when
// no reader takes the file.
bool analyseFile (const juce::File& file, juce::AudioFormatManager& formats, juce::AudioBuffer<float>& scratch,
                  LibFileInfo& info);

// The category a keyword in the lower-case path decides, or -1 when no keyword matches.
int keywordCategory (const juce::String& lowerPath);

// Keywords first, measurements otherwise.
int classify (const juce::String& lowerPath, const LibMeasures& m, double sek);

// The text the keywords are searched in: the full path in lower case, without the user's home folder
// and without any folder named like the user, so that a user called Tom does not turn every sound
// into PERC.
juce::String keywordText (const juce::File& file);

// Tempo written in a file name (without extension), 0 when there is none.
int tempoFromName (const juce::String& name);
} // namespace gk
