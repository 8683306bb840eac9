// Player::process per 256-sample block at 48 kHz: the start kit with the construction friction
// values, and a dense worst case.
#include "engine/patterns/Generate.h"
#include "engine/patterns/StartKits.h"
#include "engine/player/Player.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Player rate; the warm-up count and pps both assume it.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kBpm = 126.0;

// About 4 s of decaying noise and tone bursts cut into 30 slices, for when the kits are missing.
std::shared_ptr<const gk::LoopData> syntheticLoop (int seed)
{
    auto loop = std::make_shared<gk::LoopData>();
    // n = 192000 frames and len = 6400, so the 30 slices fill the buffer exactly.
    const int n = 4 * 48000, slices = 30, len = n / slices;
    loop->audio.setSize (2, n);
    juce::Random r (seed);
    for (int s = 0; s < slices; ++s)
    {
        gk::Slice slice;
        slice.start = s * len;
        slice.length = len;
        // Groups are dealt round-robin, and byGroup (360) lists each slice's index under its
        // group.
        slice.group = s % gk::kNumGroups;
        const double f = 60.0 + 400.0 * r.nextDouble();
        for (int i = 0; i < len; ++i)
        {
            // The time constant is 2400 frames: after 2400 frames the envelope is exp(-1) ≈ 0.37,
            // and at the slice end about 0.07.
            const float env = std::exp (-(float) i / (0.05f * 48000.0f));
            const float v =
                env * (0.5f * (r.nextFloat() * 2.0f - 1.0f) + 0.5f * (float) std::sin (6.2832 * f * i / kRate));
            loop->audio.setSample (0, slice.start + i, v);
            loop->audio.setSample (1, slice.start + i, v * 0.9f);
        }
        loop->byGroup[(size_t) slice.group].push_back (s);
        loop->slices.push_back (slice);
    }
    return loop;
}

// Holds everything that run passes to Player::process; owned keeps the loops alive while loops
// holds raw pointers to them.
struct Scene
{
    std::array<std::shared_ptr<const gk::LoopData>, 4> owned;
    std::array<const gk::LoopData*, 4> loops{};
    gk::Pattern pattern;
    gk::GrooveKnobs groove;
    gk::FriktionKnobs friktion;
    float swing = 0.2f;
    bool kits = false;

    Scene()
    {
        for (int i = 0; i < 4; ++i)
        {
            owned[(size_t) i] = gk::start::make (i, 0.6f, false);
            // A null or slice-less start kit is replaced by a synthetic loop seeded i + 1.
            kits = owned[(size_t) i] != nullptr && !owned[(size_t) i]->slices.empty();
            if (!kits)
                owned[(size_t) i] = syntheticLoop (i + 1);
            loops[(size_t) i] = owned[(size_t) i].get();
        }
        // The construction friction values.
        const float drags[] = { 0.0f, 12.0f, 21.0f, 27.0f, 8.0f, 17.0f };
        for (int l = 0; l < gk::kNumLanes; ++l)
            friktion.drag[l] = drags[l];
        friktion.troghet = 0.6f;
        friktion.jitter = 1.5f;
        friktion.interlock = 0.45f;
        friktion.dwell = 0.12f;
        friktion.turing = 0.12f;
        friktion.svans = 0.3f;
        groove.dnamangd = 0.8f;
    }
};

// Seed and knobs are fixed, so the pattern is the same every run; sixteenth-rate lanes then get
// lengths 16, 16, 15, 13, 11, 13, so the lanes drift against each other.
Scene startKitScene()
{
    Scene s;
    juce::Random random (20240611);
    s.pattern = gk::generate (s.loops, { true, true, true, true }, random, 0.35f, 0.5f, false);
    const int lengths[] = { 16, 16, 15, 13, 11, 13 };
    for (int l = 0; l < gk::kNumLanes; ++l)
        if (s.pattern.lanes[l].rate == gk::Rate::sixteenth)
            s.pattern.lanes[l].length = lengths[l];
    return s;
}

// Starts from the start-kit pattern, then turns every lane to 32 thirty-second steps, all on, with
// echo and filter set, and raises groove ratchet and interlock.
Scene worstCaseScene()
{
    Scene s = startKitScene();
    for (int l = 0; l < gk::kNumLanes; ++l)
    {
        auto& lane = s.pattern.lanes[l];
        lane.length = 32;
        lane.rate = gk::Rate::thirtySecond;
        lane.echo = 0.6f;
        lane.filter = l % 2 == 0 ? 0.3f : 0.7f;
        // Lane l reads slot l % 4 and group l; lane 5, for example, takes slot 1's group-5 list.
        const auto& list = s.loops[(size_t) (l % 4)]->byGroup[(size_t) l];
        for (int i = 0; i < 32; ++i)
        {
            // Odd steps get 2 + (i / 2) % 3 repeats, so i = 1, 3, 5, 7 give 2, 3, 4, 2.
            auto& st = lane.steps[i];
            st.on = true;
            // If that group is empty, the steps cycle through all the slot's slices; with 10
            // slices, step 13 takes slice 3.
            st.ref = { l % 4, list.empty() ? i % (int) s.loops[(size_t) (l % 4)]->slices.size()
                                           : list[(size_t) i % list.size()] };
            // Odd steps roll 2..4 times; even steps are single hits smeared over eight steps.
            st.ratchet = i % 2 == 1 ? 2 + (i / 2) % 3 : 1;
            st.smear = i % 2 == 0 ? 8 : 1;
        }
    }
    s.groove.ratchet = 0.5f;
    s.friktion.interlock = 1.0f;
    return s;
}

// The Scene is taken by value, so the player's use of it cannot affect another benchmark.
void run (benchmark::State& state, Scene scene)
{
    gk::Player player;
    player.prepare (kRate, kBlock);
    std::vector<float> l (kBlock), r (kBlock);
    // One kBlock buffer per effect output; fxPtrs is the pointer array that process writes into.
    std::vector<std::vector<float>> fx ((size_t) gk::kNumFx, std::vector<float> (kBlock));
    float* fxPtrs[gk::kNumFx];
    for (int e = 0; e < gk::kNumFx; ++e)
        fxPtrs[e] = fx[(size_t) e].data();
    juce::MidiBuffer midi;
    // Storage is reserved before the loop so events added during timing do not allocate.
    midi.ensureSize ((size_t) gk::Player::kMidiBytesPerBlock);
    // Quarters per sample: 126 / 60 / 48000 ≈ 4.375e-5, so each 256-frame block moves ppq by about
    // 0.0112.
    const double pps = kBpm / 60.0 / kRate;
    double ppq = 0.0;
    juce::ScopedNoDenormals noDenormals; // as the audio callback does

    auto block = [&]
    {
        midi.clear();
        player.process (l.data(), r.data(), kBlock, scene.loops, scene.pattern, ppq, pps, true, scene.swing,
                        scene.groove, &midi, false, fxPtrs, scene.friktion);
        ppq += pps * kBlock;
    };
    // 750 blocks, i.e. 4 s, or about 8.4 quarters at 126 BPM.
    for (int i = 0; i < 4 * 48000 / kBlock; ++i) // a few bars in, so voices and echo are running
        block();

    long voices = 0, notes = 0;
    for (auto _ : state)
    {
        block();
        voices += player.activeVoices();
        notes += midi.getNumEvents();
        benchmark::DoNotOptimize (l.data());
    }
    // kIsIterationInvariantRate multiplies the block's audio seconds by the iterations and divides
    // by elapsed time, giving multiples of real time.
    state.counters["realtime_x"] =
        benchmark::Counter ((double) kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voices"] = benchmark::Counter ((double) voices / (double) state.iterations());
    // MIDI events (note-ons and note-offs) per bar of 4/4
    state.counters["midi_per_bar"] =
        benchmark::Counter ((double) notes / (double) state.iterations() * 4.0 / (pps * kBlock));
    state.SetLabel (scene.kits ? "start kits" : "synthetic loops");
}

void BM_PlayerStartKit (benchmark::State& state)
{
    run (state, startKitScene());
}
void BM_PlayerWorstCase (benchmark::State& state)
{
    run (state, worstCaseScene());
}
} // namespace

BENCHMARK (BM_PlayerStartKit)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlayerWorstCase)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
