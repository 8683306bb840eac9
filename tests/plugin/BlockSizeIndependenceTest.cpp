#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

using namespace gk::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr std::int64_t kBar = 96000;                // at 120 BPM
constexpr std::int64_t kLoop = 2 * kBar;            // the host loops two bars
constexpr std::int64_t kTotal = 3 * kLoop;          // three passes
constexpr int kRominimal = 6;                       // the "dna" choice whose timing pulls steps early
constexpr std::int64_t kSelectB = 64000;            // bank B is chosen in bar 0 of the first pass...
constexpr std::int64_t kSelectA = kLoop + kSelectB; // ...and bank A in bar 0 of the second

// One MIDI event of the output at its absolute sample.
using Event = std::tuple<std::int64_t, int, int, int>; // sample, status, note, velocity

struct BlockSizeIndependence : ::testing::Test
{
    ScopedHome home;
};

// Turns on the listed steps of a lane, all playing the first slice of its group in slot 0.
void setLane (gk::Pattern& p, const gk::LoopData& loop, int l, std::initializer_list<int> on, int length = 16,
              float velocity = 1.0f)
{
    auto& ln = p.lanes[l];
    ln.length = length;
    const auto& list = loop.byGroup[(size_t) l];
    const int slice = list.empty() ? 0 : list.front();
    for (int i : on)
    {
        ln.steps[i].on = true;
        ln.steps[i].ref = { 0, slice };
        ln.steps[i].velocity = velocity;
    }
}

// A: kick on the quarters, a busy snare, a 13-step lane (PERC) whose steps 0, 3 and 6 play.
// B: a quieter kick on the half notes, the snare only where the DNA pulls it early, hats on the
// beat and the same 13-step lane. Step 6 of the 13-step lane is where the next pass's first step
// would land (32 mod 13), so a hit decided ahead of the loop's end shows there.
gk::Pattern patternA (const gk::LoopData& loop)
{
    gk::Pattern a;
    setLane (a, loop, gk::kGroupKick, { 0, 4, 8, 12 });
    setLane (a, loop, gk::kGroupVirvel, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
    setLane (a, loop, gk::kGroupPerc, { 0, 3, 6 }, 13);
    return a;
}

gk::Pattern patternB (const gk::LoopData& loop)
{
    gk::Pattern b;
    setLane (b, loop, gk::kGroupKick, { 0, 8 }, 16, 0.5f);
    setLane (b, loop, gk::kGroupVirvel, { 2, 6, 10, 14 });
    setLane (b, loop, gk::kGroupHat, { 0, 4, 8, 12 });
    setLane (b, loop, gk::kGroupPerc, { 0, 3, 6 }, 13);
    return b;
}

// Renders three passes of a two-bar host loop in blocks of n samples, switching to bank B in the
// first pass and back to A in the second, and returns every MIDI event with its absolute sample.
std::vector<Event> render (int n, bool busy)
{
    ::setenv ("GRUSK_SEED", "4711", 1);
    GruskProcessor p;
    ::unsetenv ("GRUSK_SEED");

    p.setParameterPlain ("dna", (float) kRominimal);
    p.setParameterPlain ("dnamangd", 1.0f);
    if (!busy)
    {
        // Everything else that bends time or choice off, so the hits can be read off the patterns.
        for (const char* id : { "svang", "ratchet", "fyll", "mutera", "accent", "dejavu", "drag1", "drag2", "drag3",
                                "drag4", "drag5", "troghet", "jitter", "interlock", "dwell", "turing", "svans" })
            p.setParameterPlain (id, 0.0f);
        p.setParameterPlain ("drift", 0.0f);
        p.setParameterPlain ("ettan", 0.0f);
    }
    else
    {
        p.setParameterPlain ("ratchet", 0.3f);
        p.setParameterPlain ("mutera", 0.3f);
        p.setParameterPlain ("accent", 0.5f);
        p.setParameterPlain ("interlock", 0.8f);
    }

    {
        const auto& loop = *p.getSlot (0).loop;
        p.editLivePattern (false, [&loop] (gk::Pattern& live) { live = patternB (loop); });
        p.copyBankTo (1);
        p.editLivePattern (false, [&loop] (gk::Pattern& live) { live = patternA (loop); });
    }

    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, n);

    std::vector<Event> events;
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    for (std::int64_t at = 0; at < kTotal; at += n)
    {
        if (at == kSelectB)
            p.selectBank (1);
        if (at == kSelectA)
            p.selectBank (0);
        head.ppq = (double) (at % kLoop) / 24000.0;
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            if (m.isNoteOnOrOff())
                events.emplace_back (at + meta.samplePosition, m.isNoteOn() ? 0x90 : 0x80, m.getNoteNumber(),
                                     m.isNoteOn() ? m.getVelocity() : 0);
        }
    }
    std::stable_sort (events.begin(), events.end());
    return events;
}

std::multiset<std::pair<int, int>> notesAt (const std::vector<Event>& events, std::int64_t sample)
{
    std::multiset<std::pair<int, int>> out;
    for (const auto& [s, status, note, velocity] : events)
        if (s == sample && status == 0x90)
            out.insert ({ note, velocity });
    return out;
}
} // namespace

TEST_F (BlockSizeIndependence, BankSwitchAndHostLoopSoundTheSameInAnyBlockSize)
{
    for (const bool busy : { false, true })
    {
        const auto reference = render (256, busy);
        ASSERT_GT (reference.size(), 100u);
        for (const int n : { 1, 64, 1000 })
            EXPECT_EQ (render (n, busy), reference) << "blocks of " << n << (busy ? ", busy" : "");

        if (busy)
            continue;
        // The plain run, read off the patterns. Bars: A B | B A | A A. On every bar line the
        // pattern in force sounds its own first step, each note once: kick (36), snare (37),
        // hat (38) and the 13-step PERC lane (39) where its step lands on the one.
        const std::multiset<std::pair<int, int>> aOne{ { 36, 127 }, { 37, 127 }, { 39, 127 } };
        const std::multiset<std::pair<int, int>> bSecond{ { 36, 64 }, { 38, 127 }, { 39, 127 } }; // 16 mod 13 = 3
        const std::multiset<std::pair<int, int>> bOne{ { 36, 64 }, { 38, 127 }, { 39, 127 } };
        const std::multiset<std::pair<int, int>> aSecond{ { 36, 127 }, { 37, 127 }, { 39, 127 } };
        EXPECT_EQ (notesAt (reference, 0), aOne);
        EXPECT_EQ (notesAt (reference, kBar), bSecond) << "the switch to B";
        EXPECT_EQ (notesAt (reference, kLoop), bOne) << "the loop's seam";
        EXPECT_EQ (notesAt (reference, kLoop + kBar), aSecond) << "the switch back to A";
        EXPECT_EQ (notesAt (reference, 2 * kLoop), aOne) << "the loop's seam";
        EXPECT_EQ (notesAt (reference, 2 * kLoop + kBar), aSecond);

        // The 13-step lane plays steps 0, 3, 6 on sixteenths 0, 3, 6, 13, 16, 19, 26, 29 of each
        // pass, whichever bank plays: never step 6 again at the seam.
        for (int pass = 0; pass < 3; ++pass)
        {
            std::vector<std::int64_t> perc;
            for (const auto& [s, status, note, velocity] : reference)
                if (status == 0x90 && note == 39 && s >= pass * kLoop && s < (pass + 1) * kLoop)
                    perc.push_back ((s - pass * kLoop + 3000) / 6000); // DNA moves hits by less than half a step
            EXPECT_EQ (perc, (std::vector<std::int64_t>{ 0, 3, 6, 13, 16, 19, 26, 29 })) << "pass " << pass;
        }
    }
}
