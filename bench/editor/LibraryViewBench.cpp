// The library view with 50,000 entries: one keystroke in the search field (the filter, and the filter with a
// paint of the view), and the work a change of the library costs (a full copy and sort, an import's batch).
#include "SlotBenchSupport.h"
#include "editor/overlays/LibraryView.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kEntries = 50000;

std::vector<gk::LibEntry> entries (int count, int seed)
{
    const char* const packs[] = { "Dusty Breaks", "Modular Perc", "Sub Bass Vol 2", "Field Recordings", "Keys" };
    const char* const kinds[] = { "Drums", "Perc", "Bass", "Tone", "Texture", "FX" };
    const char* const stems[] = { "kick", "Snare", "hat", "conga", "808", "pad", "stab", "Loop", "shaker", "vox" };
    juce::Random r (seed);
    std::vector<gk::LibEntry> result;
    result.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        gk::LibEntry e;
        e.name = juce::String (stems[r.nextInt (10)]) + " " + juce::String (r.nextInt (500)) + " " +
                 juce::String (80 + r.nextInt (100)) + "bpm";
        e.path = "/home/producer/Samples/" + juce::String (packs[r.nextInt (5)]) + "/" + kinds[r.nextInt (6)] + "/" +
                 e.name + "-" + juce::String (i) + ".wav";
        e.cat = r.nextInt (gk::kNumLibCats);
        e.bpm = (float) (80 + r.nextInt (100));
        e.sek = 0.5f + 10.0f * r.nextFloat();
        e.fav = r.nextInt (20) == 0;
        result.push_back (std::move (e));
    }
    return result;
}

struct Setup
{
    slotbench::Gui gui;
    GruskProcessor proc;
    LibraryView view{ proc };
    juce::Image image{ juce::Image::ARGB, 1256, 460, true, juce::SoftwareImageType() };

    Setup()
    {
        auto batch = entries (kEntries, 3);
        proc.library->flush (batch);
        view.setBounds (0, 0, 1256, 460);
        view.setVisible (true);
        view.refilter();
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Typing "perc loop" and taking it back again, one keystroke per iteration.
const juce::StringArray& keystrokes()
{
    static const juce::StringArray k = []
    {
        const juce::String word = "perc 1";
        juce::StringArray list;
        for (int i = 0; i <= word.length(); ++i)
            list.add (word.substring (0, i));
        for (int i = word.length() - 1; i > 0; --i)
            list.add (word.substring (0, i));
        return list;
    }();
    return k;
}

void BM_LibraryKeystroke (benchmark::State& state)
{
    auto& s = setup();
    int i = 0;
    for (auto _ : state)
    {
        s.view.getSearch().setText (keystrokes()[i++ % keystrokes().size()], false);
        s.view.refilter();
        benchmark::DoNotOptimize (s.view.getRows().data());
    }
    state.counters["entries"] = kEntries;
}
BENCHMARK (BM_LibraryKeystroke)->Unit (benchmark::kMillisecond);

void BM_LibraryKeystrokeAndPaint (benchmark::State& state)
{
    auto& s = setup();
    int i = 0;
    for (auto _ : state)
    {
        s.view.getSearch().setText (keystrokes()[i++ % keystrokes().size()], false);
        s.view.refilter();
        juce::Graphics g (s.image);
        s.view.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    state.counters["entries"] = kEntries;
}
BENCHMARK (BM_LibraryKeystrokeAndPaint)->Unit (benchmark::kMillisecond);

// A new copy of every entry in a new order: the full sort a removal costs.
void BM_LibraryRowsFullSort (benchmark::State& state)
{
    auto all = entries (kEntries, 5);
    for (auto _ : state)
    {
        LibraryRows rows;
        rows.setItems (all);
        benchmark::DoNotOptimize (rows.count (0));
    }
}
BENCHMARK (BM_LibraryRowsFullSort)->Unit (benchmark::kMillisecond);

// One import batch of 200 appended to 50,000: sorted alone and merged in.
void BM_LibraryRowsImportBatch (benchmark::State& state)
{
    auto all = entries (kEntries, 7);
    const auto batch = entries (200, 8);
    auto more = all;
    more.insert (more.end(), batch.begin(), batch.end());
    LibraryRows rows;
    for (auto _ : state)
    {
        state.PauseTiming();
        rows.setItems (all);
        state.ResumeTiming();
        rows.setItems (more);
        benchmark::DoNotOptimize (rows.count (0));
    }
}
BENCHMARK (BM_LibraryRowsImportBatch)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
