#include "library/LibraryAnalysis.h"
#include "tests/library/LibrarySignals.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gk;
using namespace gk::test;

TEST (LibraryKeywords, GroupsAreTriedInOrder)
{
    struct Case
    {
        const char* path;
        int cat;
    };
    const Case cases[] = {
        { "/s/drums/pad 01.wav", libTrummor },    // "drum" before "pad"
        { "/s/808 bass 140.wav", libBas },        // "808" and "bass"
        { "/s/kit/bass drum 3.wav", libTrummor }, // "bass drum" before "bass"
        { "/s/one shots/clap 2.wav", libPerc },
        { "/s/x/hihat_open.wav", libPerc },
        { "/s/x/reese.wav", libBas },
        { "/s/x/my_bas_line.wav", libBas },
        { "/s/atmos/wind.wav", libTextur },
        { "/s/x/vocal chop.wav", libTextur },
        { "/s/x/synth stab.wav", libTon },
        { "/s/x/piano.flac", libTon },
        { "/s/x/pad with keys.wav", libTextur }, // TEXTUR is tried before TON
        { "/s/x/untitled 3.wav", -1 },
        { "/s/x/basic.wav", -1 }, // "bas" alone is no keyword
    };
    for (const auto& c : cases)
        EXPECT_EQ (keywordCategory (c.path), c.cat) << c.path;
}

TEST (LibraryKeywords, MeasurementsDecideWithoutAKeyword)
{
    struct Case
    {
        double low, onsetRate, density, tonal, sek;
        int cat;
    };
    const Case cases[] = {
        { 0.50, 0.5, 0.9, 0.9, 2.0, libBas },     // tonal, dense, low
        { 0.10, 0.5, 0.9, 0.9, 2.0, libTon },     // tonal, dense, high
        { 0.10, 1.0, 0.1, 0.7, 2.0, libTon },     // tonal with few onsets though sparse
        { 0.10, 3.0, 0.1, 0.7, 2.0, libPerc },    // tonal but busy and sparse: rhythm decides
        { 0.30, 3.0, 0.3, 0.1, 2.0, libTrummor }, // busy and low
        { 0.10, 3.0, 0.3, 0.1, 2.0, libPerc },    // busy and bright
        { 0.10, 1.0, 0.5, 0.1, 1.0, libTextur },  // dense and calm
        { 0.10, 1.0, 0.1, 0.1, 4.0, libTextur },  // long and calm
        { 0.10, 1.0, 0.1, 0.1, 1.0, libOvrigt },  // short, sparse, calm
    };
    for (const auto& c : cases)
    {
        LibMeasures m;
        m.low = c.low;
        m.onsetRate = c.onsetRate;
        m.density = c.density;
        m.tonal = c.tonal;
        EXPECT_EQ (classify ("/s/untitled.wav", m, c.sek), c.cat) << c.low << " " << c.onsetRate << " " << c.tonal;
    }
    LibMeasures tonalBass;
    tonalBass.tonal = 0.9;
    tonalBass.low = 0.9;
    EXPECT_EQ (classify ("/s/chord.wav", tonalBass, 2.0), libTon) << "a keyword wins over measurements";
}

TEST (LibraryTempo, FromFileNames)
{
    struct Case
    {
        const char* name;
        int bpm;
    };
    const Case cases[] = {
        { "808 Bass 140", 140 },  // 808 out of range, 140 taken
        { "kick_95bpm", 95 },     // marked after
        { "sample_60", 0 },       // 60 needs a bpm mark
        { "loop 60 bpm", 60 },    // mark after whitespace
        { "BPM70 groove", 70 },   // mark before, any case
        { "bpm_65 pad", 65 },     // mark within four characters before
        { "bpm  _65 pad", 0 },    // mark five characters before
        { "loop 210bpm", 0 },     // marked but out of both ranges
        { "loop 190bpm", 190 },   // marked range
        { "loop 190", 0 },        // unmarked range ends at 180
        { "take 2023 120", 120 }, // four digits never count
        { "a1234b", 0 },
        { "v2 vox 85", 85 },  // one digit never counts
        { "x99y130", 99 },    // first accepted run
        { "120", 120 },       // run at the very start
        { "50bpm 100", 100 }, // a rejected marked run lets the scan go on
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tempoFromName (c.name), c.bpm) << c.name;
}

TEST (LibraryMeasure, ClickTrackGivesItsTempo)
{
    for (double bpm : { 120.0, 100.0, 150.0 })
    {
        const double sr = 44100.0;
        const auto b = clickTrack (sr, 6.0, bpm);
        const auto m = measure (b.getReadPointer (0), b.getNumSamples(), sr);
        EXPECT_EQ (m.tempo, (int) std::lround (6000.0 / std::lround (6000.0 / bpm))) << bpm;
        EXPECT_NEAR (m.onsetRate, bpm / 60.0, 0.25) << bpm;
        EXPECT_LT (m.density, 0.1);
    }
}

TEST (LibraryMeasure, NoTempoWithoutEnoughWindowsOrOnsets)
{
    const double sr = 44100.0;
    const auto shortClicks = clickTrack (sr, 1.9, 120.0); // 190 windows
    EXPECT_EQ (measure (shortClicks.getReadPointer (0), shortClicks.getNumSamples(), sr).tempo, 0);
    const auto slow = clickTrack (sr, 6.0, 50.0); // fewer than one onset per second
    EXPECT_EQ (measure (slow.getReadPointer (0), slow.getNumSamples(), sr).tempo, 0);
}

TEST (LibraryMeasure, LowShareAndTonalClarity)
{
    const double sr = 44100.0;
    const auto low = sine (sr, 2.0, 60.0);
    const auto high = sine (sr, 2.0, 2000.0);
    const auto hiss = noise (sr, 2.0);
    const auto ml = measure (low.getReadPointer (0), low.getNumSamples(), sr);
    const auto mh = measure (high.getReadPointer (0), high.getNumSamples(), sr);
    const auto mn = measure (hiss.getReadPointer (0), hiss.getNumSamples(), sr);

    // One pole at 150 Hz: |H|^2 = 1 / (1 + (f / 150)^2).
    EXPECT_NEAR (ml.low, 1.0 / (1.0 + 0.16), 0.03);
    EXPECT_NEAR (mh.low, 1.0 / (1.0 + (2000.0 / 150.0) * (2000.0 / 150.0)), 0.01);

    const auto mid = sine (sr, 2.0, 220.0);
    EXPECT_GT (measure (mid.getReadPointer (0), mid.getNumSamples(), sr).tonal, 0.95);
    EXPECT_LT (mn.tonal, 0.3);
    EXPECT_NEAR (mn.density, 1.0, 0.02);
    EXPECT_EQ (mn.onsetRate, 0.0);
}

TEST (LibraryMeasure, SilenceAndTinyInputsMeasureNothing)
{
    const double sr = 44100.0;
    juce::AudioBuffer<float> quiet (1, 44100);
    quiet.clear();
    quiet.setSample (0, 100, 1.0e-5f); // energy 1e-10
    const auto m = measure (quiet.getReadPointer (0), quiet.getNumSamples(), sr);
    EXPECT_EQ (m.low, 0.0);
    EXPECT_EQ (m.density, 0.0);
    EXPECT_EQ (m.tonal, 0.0);

    const auto tiny = sine (sr, 255.0 / sr, 440.0);
    EXPECT_EQ (measure (tiny.getReadPointer (0), tiny.getNumSamples(), sr).low, 0.0);
    EXPECT_EQ (measure (nullptr, 1000, sr).low, 0.0);
    EXPECT_EQ (measure (tiny.getReadPointer (0), tiny.getNumSamples(), 0.0).low, 0.0);
}

TEST (LibraryKeywords, UserNameAndHomeAreNotKeywords)
{
    const ScopedHome home;
    const auto previous = juce::SystemStats::getEnvironmentVariable ("USER", {});
    ::setenv ("USER", "Tom", 1);

    EXPECT_EQ (keywordText (home.music().getChildFile ("Drums/Pad 01.wav")), "/music/drums/pad 01.wav");
    EXPECT_EQ (keywordText (home.get().getChildFile ("tom/loop.wav")), "/loop.wav");
    EXPECT_EQ (keywordText (juce::File ("/media/tom/Pack/loop.wav")), "/media/pack/loop.wav");
    EXPECT_EQ (keywordText (juce::File ("/media/tom/Pack/tom.wav")), "/media/pack/tom.wav");
    EXPECT_EQ (keywordText (juce::File ("/media/tom/Toms/loop.wav")), "/media/toms/loop.wav");

    ::setenv ("USER", previous.toRawUTF8(), 1);
}
