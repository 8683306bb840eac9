// The window's costs: opening it, one timer tick while playing, painting it, and what an open window
// costs the audio callback (nothing, it should be).
#include "plugin/GruskEditor.h"
#include "plugin/GruskProcessor.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
// Play head that always reports 120 BPM and playing, at the quarter-note position `ppq` that
// `Playing::block` moves forward.
struct Head : juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        return info;
    }
};

// A processor fed by `Head` and prepared for 48 kHz, 256-sample blocks, so that each benchmark has
// music playing.
struct Playing
{
    GruskProcessor proc;
    Head head;
    juce::AudioBuffer<float> buffer{ 2, 256 };
    juce::MidiBuffer midi;

    Playing()
    {
        proc.setPlayHead (&head);
        proc.prepareToPlay (48000.0, 256);
        // Reserves room for the MIDI events that `processBlock` may write, so the buffer need not
        // grow inside the timed blocks.
        midi.ensureSize (16384);
    }

    void block()
    {
        midi.clear();
        proc.processBlock (buffer, midi);
        // Quarter notes per block at 120 BPM: 120 / 60 = 2 per second, / 48000 × 256 ≈ 0.01067.
        head.ppq += 120.0 / 60.0 / 48000.0 * 256;
    }
};

void paint (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    // Draws the component and its children into a cleared offscreen image; `true` ignores the
    // component's alpha level.
    c.paintEntireComponent (g, true);
}

void BM_EditorOpensAndPaints (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Playing p;
    for (auto _ : state)
    {
        // The editor is created and destroyed in every iteration, so its construction, sizing,
        // first paint and teardown are all timed.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.proc.createEditor());
        editor->setSize (1280, 1312);
        paint (*editor);
    }
}
BENCHMARK (BM_EditorOpensAndPaints)->Unit (benchmark::kMillisecond);

// One 33 ms tick while the music plays: about 5.5 audio blocks of 256 happen between two ticks.
void BM_TimerTickWhilePlaying (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Playing p;
    GruskContent content (p.proc);
    for (auto _ : state)
    {
        // The six blocks are not timed: 6 × 256 / 48000 = 32 ms of audio, close to one 33 ms tick.
        state.PauseTiming();
        for (int b = 0; b < 6; ++b)
            p.block();
        state.ResumeTiming();
        content.tick();
    }
}
BENCHMARK (BM_TimerTickWhilePlaying)->Unit (benchmark::kMicrosecond);

void BM_PaintWholeWindow (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Playing p;
    GruskContent content (p.proc);
    for (auto _ : state)
        paint (content);
}
BENCHMARK (BM_PaintWholeWindow)->Unit (benchmark::kMillisecond);

// The audio callback with and without a window open and ticking.
void BM_AudioBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Playing p;
    std::unique_ptr<GruskContent> content;
    // Arg 0 runs without a window; Arg 1 creates the content that ticks.
    if (state.range (0) != 0)
        content = std::make_unique<GruskContent> (p.proc);
    int n = 0;
    for (auto _ : state)
    {
        p.block();
        // Every sixth block gets a tick, the same pace as the timer. The tick is paused out, so
        // only the audio block's cost is timed, with the window's state changes included.
        if (content != nullptr && ++n % 6 == 0)
        {
            state.PauseTiming();
            content->tick();
            state.ResumeTiming();
        }
    }
}
BENCHMARK (BM_AudioBlock)->Arg (0)->Arg (1)->ArgNames ({ "windowOpen" })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
