/*
 * Tests the player's voices and its robustness: voice stealing and per-lane choke, MIDI velocity
 * and note-off pairing, effect locks on the force channels, lane echo, smear, the lane filter and
 * drive, queue overflow, bad input, allocation-free processing and a fixed reference render. Most
 * tests build a Rig, give it a click loop and a lane pattern, render in blocks and then inspect
 * the captured clicks, MIDI events or audio. A few drive Player directly through prepare, trigger
 * and process. renderStopped lets voices already triggered play out with nothing new scheduled, so
 * trigger behaviour can be checked on its own.
 */
#include "tests/engine/player/PlayerRig.h"

#include "engine/player/GrooveDna.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

using namespace gk;
using namespace gk::test;

namespace
{
// One sixteenth at 120 BPM and 48000 Hz: 48000 × 0.5 s per quarter / 4 = 6000 samples.
constexpr int kSixteenth = 6000;

// Renders with the transport stopped: only voices already started sound.
void renderStopped (Player& p, int n, std::vector<float>* outL = nullptr)
{
    // Scratch buffers of exactly n samples; process writes the block into them.
    std::vector<float> l ((size_t) n), r ((size_t) n);
    const std::array<const LoopData*, 4> loops{};
    // Position 0 with a tiny ppq step, playing false, an empty Pattern, default knobs and null
    // MIDI and force outputs: the call only advances voices that trigger started earlier.
    p.process (l.data(), r.data(), n, loops, Pattern{}, 0.0, 0.0001, false, 0.0f, GrooveKnobs{}, nullptr, false,
               nullptr, FriktionKnobs{});
    // Only the left channel is kept; the tests that use it read a single channel's level.
    if (outL != nullptr)
        outL->insert (outL->end(), l.begin(), l.end());
}

// Every sample of the loop equals value, so a voice's output shows its gain or fade directly;
// dcLoop (0.5f) played at amp 1 gives 0.5 on each sample.
std::shared_ptr<LoopData> dcLoop (float value, int length = 48000)
{
    return makeShapedLoop (
        1, length, [value] (int, int) { return value; }, 2);
}

// Root mean square over [from, to); needs to > from, since it divides by the count.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (PlayerVoices, SeventeenthHitStealsTheOldestVoice)
{
    Player p;
    p.prepare (48000.0, 512);
    auto a = makeClickLoop (0);
    auto b = makeClickLoop (1);
    Player::Pending hit;
    hit.loop = a.get();
    hit.slice = 0;
    hit.amp = 0.5f;
    for (int v = 0; v < Player::kVoices; ++v)
    {
        hit.lane = v % kNumLanes; // choked voices keep fading, so every slot stays busy
        p.trigger (hit, 0);
        // Five samples between triggers give every voice a different age, so once all slots are
        // full voice 0 is the oldest.
        renderStopped (p, 5);
    }
    ASSERT_EQ (p.activeVoices(), Player::kVoices);
    hit.loop = b.get();
    // With every slot busy, the new hit takes voice 0, the oldest one.
    p.trigger (hit, 0);
    EXPECT_EQ (p.voiceLoop (0), b.get());
    for (int v = 1; v < Player::kVoices; ++v)
        EXPECT_EQ (p.voiceLoop (v), a.get());
    renderStopped (p, 5);
    p.trigger (hit, 0); // now voice 1 is the oldest
    EXPECT_EQ (p.voiceLoop (1), b.get());
    EXPECT_EQ (p.voiceLoop (2), a.get());
    // An index outside the voice array yields nullptr instead of a read past its end.
    EXPECT_EQ (p.voiceLoop (-1), nullptr);

    // Seventeen hits on the same sample: all equally old, so the first voice gives way.
    Player q;
    q.prepare (48000.0, 512);
    hit.loop = a.get();
    for (int v = 0; v < Player::kVoices; ++v)
    {
        hit.lane = v % kNumLanes;
        // No render between these triggers, so all voices are equally old and the tie goes to the
        // lowest index.
        q.trigger (hit, 0);
    }
    hit.loop = b.get();
    q.trigger (hit, 0);
    EXPECT_EQ (q.voiceLoop (0), b.get());
    EXPECT_EQ (q.voiceLoop (1), a.get());
    EXPECT_EQ (p.voiceLoop (Player::kVoices), nullptr);
}

TEST (PlayerVoices, SecondHitOnALaneChokesTheFirstOverFourMilliseconds)
{
    Player p;
    p.prepare (48000.0, 512);
    // A constant 0.5 loop makes the held voice's level readable sample by sample, and the silent
    // loop keeps the other hits out of the sum.
    auto held = dcLoop (0.5f);
    auto silent = dcLoop (0.0f);
    Player::Pending hit;
    hit.lane = 2;
    hit.loop = held.get();
    hit.amp = 1.0f;
    p.trigger (hit, 0);
    hit.lane = 3; // another lane does not choke
    hit.loop = silent.get();
    p.trigger (hit, 0);
    std::vector<float> out;
    renderStopped (p, 1000, &out);
    // After 1000 samples the lane-2 voice is still at full level: the hit on lane 3 did not choke
    // it.
    EXPECT_FLOAT_EQ (out[999], 0.5f);

    hit.lane = 2;
    // A second hit on lane 2, with the silent loop, so the output now holds only the choked voice
    // as it fades.
    p.trigger (hit, 0);
    out.clear();
    renderStopped (p, 400, &out);
    // 192 samples is 4 ms at 48000 Hz; the fade is linear, for example n = 96 gives 0.5 × 96 / 192
    // = 0.25.
    for (int n = 0; n < 192; ++n)
        ASSERT_NEAR (out[(size_t) n], 0.5f * (192.0f - (float) n) / 192.0f, 1e-6f) << n;
    // Once the fade ends the choked voice contributes exactly nothing.
    for (int n = 192; n < 400; ++n)
        ASSERT_EQ (out[(size_t) n], 0.0f) << n;
    // The choked voice is released after its fade; the lane-3 voice and the new lane-2 voice
    // remain.
    EXPECT_EQ (p.activeVoices(), 2);
}

TEST (PlayerVoices, MidiVelocityFollowsTheAmplitude)
{
    struct Case
    {
        float gain, velocity;
        int midi;
    };
    // The MIDI velocity tracks gain × step velocity scaled to 127, clamped and with a floor of 6:
    // 1.0 × 0.5 → 63.5 → 64, 0.5 × 0.5 → 31.75 → 32, 1.5 → 127, and 0.04, 0.01 and 0 all give 6.
    const Case cases[] = { { 0.04f, 1.0f, 6 }, { 1.0f, 0.5f, 64 }, { 1.5f, 1.0f, 127 },
                           { 1.0f, 0.01f, 6 }, { 0.5f, 0.5f, 32 }, { 0.0f, 1.0f, 6 } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (2, { 0 }, 8);
        rig.pattern.lanes[2].gain = c.gain;
        rig.pattern.lanes[2].steps[0].velocity = c.velocity;
        rig.render (1000, 256);
        const auto ons = rig.noteOns (2);
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].velocity, c.midi) << c.gain << " x " << c.velocity;
        // Each lane sends its own fixed note; here lane 2 sends 38.
        EXPECT_EQ (ons[0].note, 38);
    }
}

TEST (PlayerVoices, NoteOffsStayInsideTheirBlockAndPairUp)
{
    for (int blockSize : { 1, 7, 64, 256 })
    {
        Rig rig;
        busyPattern (rig);
        rig.renderBars (blockSize == 1 ? 2.0 : 4.0, blockSize);
        ASSERT_GT (rig.noteOns().size(), 50u);
        std::map<int, int> open;
        std::map<int, std::int64_t> onAt;
        for (const auto& e : rig.midi)
        {
            ASSERT_GE (e.blockOffset, 0);
            // Every MIDI event must fall inside the block that produced it, for each block size
            // down to one sample.
            ASSERT_LT (e.blockOffset, e.blockSize) << "block size " << blockSize;
            // Six notes in all, one per lane.
            ASSERT_TRUE (e.note >= 36 && e.note <= 41);
            if (e.status == 0x90)
            {
                // A note is never started again while it is still open; each note-on must be
                // closed by a note-off before the next.
                ASSERT_EQ (open[e.note], 0) << "note " << e.note << " started twice at " << e.sample;
                open[e.note] = 1;
                onAt[e.note] = e.sample;
            }
            else
            {
                ASSERT_EQ (open[e.note], 1) << "note-off without note-on at " << e.sample;
                open[e.note] = 0;
                const auto length = e.sample - onAt[e.note];
                EXPECT_GE (length, 0);
                // A note lasts at most 5760 samples, that is 120 ms at 48 kHz.
                EXPECT_LE (length, 5760);
            }
        }
    }
}

TEST (PlayerVoices, EffectLocksDriveTheForceChannels)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    // Keeps the per-sample force channels so the spans of each effect lock can be read back.
    rig.keepForces = true;
    rig.lane (1, { 0, 4, 8 }, 4);
    auto& steps = rig.pattern.lanes[1].steps;
    steps[0].fx[0] = 3;
    steps[0].fxAmount[0] = 0.7f;
    steps[4].fx[0] = 1;
    steps[4].fxAmount[0] = 0.2f;
    steps[4].fx[1] = 11;
    steps[4].fxAmount[1] = 0.5f;
    steps[8].fx[0] = 5; // a ratchet is not a single hit: no lock
    steps[8].fxAmount[0] = 0.9f;
    steps[8].ratchet = 2;
    // Blocks of 333 samples do not line up with the sixteenths, so the lock spans cross block
    // boundaries.
    rig.render (16 * kSixteenth, 333);

    // Checks the whole channel: value inside [from, to), and -1, meaning no lock, everywhere else.
    auto expectSpan = [&] (int fx, float value, int from, int to)
    {
        const auto& ch = rig.forces[(size_t) fx];
        for (int i = 0; i < (int) ch.size(); ++i)
            ASSERT_EQ (ch[(size_t) i], (i >= from && i < to) ? value : -1.0f) << "effect " << fx << " at " << i;
    };
    // Step 0's lock holds effect 3 at 0.7 for exactly one sixteenth, from sample 0 to 6000.
    expectSpan (3, 0.7f, 0, kSixteenth);
    expectSpan (1, 0.2f, 4 * kSixteenth, 5 * kSixteenth);
    expectSpan (11, 0.5f, 4 * kSixteenth, 5 * kSixteenth);
    // An empty span means the whole channel stays at -1: the ratcheted step 8 locks nothing, and
    // effect 0 is never used.
    expectSpan (5, -1.0f, 0, 0);
    expectSpan (0, -1.0f, 0, 0);
}

TEST (PlayerVoices, LaneEchoPingPongsOnThreeSixteenths)
{
    for (float echo : { 1.0f, 0.0f })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (1, { 0 }, 4);
        rig.pattern.lanes[1].echo = echo;
        rig.render (60000, 512);
        const float code = sliceCode (0, 4);
        const int d = 18000; // 0.75 quarter notes at 120 BPM
        // One-pole low-pass coefficient for 2800 Hz at 48000 Hz: 1 − exp(−2π × 2800 / 48000) ≈
        // 0.307, the share of the input that reaches the first filtered sample.
        const float c = 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 2800.0f / 48000.0f);
        EXPECT_FLOAT_EQ (rig.left[kClickAt], 1.0f);
        // The first repeat sits on the left only, at half of (1 + code); with echo 0 it is absent.
        EXPECT_NEAR (rig.left[kClickAt + d], echo * (1.0f + code) * 0.5f, 1e-6f);
        EXPECT_NEAR (rig.right[kClickAt + d], 0.0f, 1e-6f);
        // The second repeat crosses to the right, scaled by 0.55 and by the filter coefficient c.
        EXPECT_NEAR (rig.right[kClickAt + 2 * d], echo * 0.55f * c * (1.0f + code) * 0.5f, 1e-6f);
        // Between the hit and its first repeat the left channel stays silent.
        for (int i = kClickAt + 1; i < kClickAt + d; ++i)
            ASSERT_EQ (rig.left[(size_t) i], 0.0f);
    }
}

TEST (PlayerVoices, SmearPlaysOnIntoTheNextSlices)
{
    for (int smear : { 4, 1 })
    {
        Rig rig;
        rig.setLoop (0, makeClickLoop (0));
        rig.lane (1, { 0 }, 4);
        rig.pattern.lanes[1].steps[0].smear = smear;
        rig.render (30000, 256);
        const auto clicks = rig.clicks();
        if (smear == 4)
        {
            // Four sixteenths = 24000 samples: the clicks of slices 4..8.
            ASSERT_EQ (clicks.size(), 5u);
            for (int j = 0; j < 5; ++j)
            {
                EXPECT_EQ (clicks[(size_t) j].sample, kClickAt + j * kSliceLength);
                EXPECT_FLOAT_EQ (clicks[(size_t) j].code(), sliceCode (0, 4 + j));
            }
            // The audio runs on through five slices, but the MIDI still carries a single note of
            // 5760 samples.
            EXPECT_EQ (rig.noteLengths (1), (std::vector<std::int64_t>{ 5760 }));
        }
        else
        {
            // With smear 1 only slice 4's own click sounds.
            EXPECT_EQ (clicks.size(), 1u);
        }
    }
}

TEST (PlayerVoices, LaneFilterMeetsItsCutoffAndDriveItsGain)
{
    auto level = [] (float filter, float drive, double freq, float amplitude)
    {
        Rig rig;
        rig.setLoop (0, makeShapedLoop (1, 48000,
                                        [freq, amplitude] (int, int i) {
                                            return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi *
                                                                                 freq * i / 48000.0);
                                        }));
        rig.lane (1, { 0 }, 0);
        rig.pattern.lanes[1].filter = filter;
        rig.pattern.lanes[1].drive = drive;
        rig.render (40000, 512);
        // Ratio of the measured RMS to the sine's RMS (amplitude / √2), so 1.0 means unity gain;
        // the 12000..36000 window leaves out the first and last part of the render.
        return rms (rig.left, 12000, 36000) / (amplitude / std::sqrt (2.0));
    };
    // Cutoff for filter 0.25: 20000 × 2^−4.5 ≈ 884 Hz.
    const double lowCut = 20000.0 * std::pow (2.0, 18.0 * -0.25); // filter 0.25
    // Cutoff for filter 0.75: 20 × 2^4.25 ≈ 380 Hz.
    const double highCut = 20.0 * std::pow (2.0, 17.0 * 0.25);    // filter 0.75
    // Filter 0.5 leaves a 1 kHz sine at unity gain.
    EXPECT_NEAR (level (0.5f, 0.0f, 1000.0, 0.5f), 1.0, 1e-3);
    // At the cutoff itself the gain must be 1 / 1.1; a decade-scale distance from it either passes
    // the sine almost unchanged or removes almost all of it.
    EXPECT_NEAR (level (0.25f, 0.0f, lowCut, 0.5f), 1.0 / 1.1, 0.01);
    EXPECT_NEAR (level (0.25f, 0.0f, 100.0, 0.5f), 1.0, 0.02);
    EXPECT_LT (level (0.25f, 0.0f, 8000.0, 0.5f), 0.02);
    EXPECT_NEAR (level (0.75f, 0.0f, highCut, 0.5f), 1.0 / 1.1, 0.01);
    EXPECT_NEAR (level (0.75f, 0.0f, 5000.0, 0.5f), 1.0, 0.02);
    EXPECT_LT (level (0.75f, 0.0f, 40.0, 0.5f), 0.02);
    EXPECT_NEAR (level (0.5f, 1.0f, 500.0, 0.001f), std::pow (9.0, 0.25), 0.01); // small signals: (1 + 8d)^0.25
    EXPECT_LT (level (0.5f, 1.0f, 500.0, 0.5f), 0.2 / (0.5 / std::sqrt (2.0)));  // loud ones saturate
}

TEST (PlayerVoices, FullQueueDropsHitsWithoutHarm)
{
    // Prepared for 65536-sample blocks so the whole first render is a single block.
    Rig rig (65536);
    rig.bpm = 300.0;
    rig.setLoop (0, makeClickLoop (0));
    for (int l = 0; l < kNumLanes; ++l)
    {
        // Six lanes of 32 thirty-seconds at 300 BPM, every step on with ratchet 4, ask for far
        // more hits in one block than the queue can hold.
        rig.lane (l, {}, 4 * l, 32, Rate::thirtySecond);
        for (auto& s : rig.pattern.lanes[l].steps)
        {
            s.on = true;
            s.ref = { 0, 4 * l };
            s.ratchet = 4;
        }
    }
    rig.render (65536, 65536);
    const auto first = rig.noteOns().size();
    EXPECT_GT (first, 200u);
    // The surplus is dropped: note-ons never exceed the pending-queue size and events never exceed
    // the MIDI limit per block.
    EXPECT_LE (first, (size_t) Player::kMaxPending);
    EXPECT_LE (rig.midi.size(), (size_t) Player::kMaxMidiEventsPerBlock);
    // After the overflow, later blocks still schedule and send new notes.
    rig.render (2400, 256); // the next blocks go on normally
    EXPECT_GT (rig.noteOns().size(), first);
}

TEST (PlayerVoices, BadInputHasADefinedOutcome)
{
    // Unprepared: silence and no forces.
    {
        Player p;
        std::vector<float> l (64, 1.0f), r (64, 1.0f), fx0 (64, 0.0f);
        std::vector<float*> fx (kNumFx, nullptr);
        fx[0] = fx0.data();
        const std::array<const LoopData*, 4> loops{};
        p.process (l.data(), r.data(), 64, loops, Pattern{}, 0.0, 1e-4, true, 0.0f, GrooveKnobs{}, nullptr, false,
                   fx.data(), FriktionKnobs{});
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_EQ (l[(size_t) i], 0.0f);
            // -1 is the force value for no lock, the same as in the effect-lock test.
            EXPECT_EQ (fx0[(size_t) i], -1.0f);
        }
    }

    // Garbage everywhere: nothing crashes and the output stays finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Rig rig (512);
    rig.setLoop (0, makeClickLoop (0));
    auto broken = std::make_shared<LoopData>();
    broken->audio.setSize (1, 1000);
    broken->audio.clear();
    broken->slices.push_back ({ 5000, 300, 1, 0 });   // starts beyond the audio
    broken->slices.push_back ({ 900, 100000, 1, 0 }); // runs past the end
    broken->slices.push_back ({ 10, 0, 1, 2 });       // empty, and from a band that does not exist
    // Group 1 lists slice indices past the three slices and below zero.
    broken->byGroup[1] = { 0, 1, 2, 999, -4 };
    rig.setLoop (1, broken);
    auto empty = std::make_shared<LoopData>();
    rig.setLoop (2, empty);
    for (int l = 0; l < kNumLanes; ++l)
    {
        auto& lane = rig.pattern.lanes[l];
        // Lengths 0 and 99 for the first two lanes, then 9, 16, 23 and 30 for lanes 2 to 5.
        lane.length = l == 0 ? 0 : (l == 1 ? 99 : -5 + 7 * l);
        // Coded fields outside their tables, as a damaged copy could hold them.
        lane.rate = static_cast<Rate> (l == 2 ? 42 : -1 + l);
        lane.logic = static_cast<Logic> (9 - l * 4);
        lane.pick = static_cast<Pick> (l - 2);
        lane.call = static_cast<Call> (7 - l);
        lane.gain = l == 3 ? nan : 1e9f;
        lane.sweep = nan;
        lane.filter = l == 4 ? nan : 7.0f;
        lane.drive = -3.0f;
        lane.echo = l == 5 ? nan : 5.0f;
        lane.echoFill = true;
        for (int i = 0; i < kMaxSteps; ++i)
        {
            auto& s = lane.steps[i];
            s.on = i % 2 == 0;
            s.ref = { (i % 5) - 1, i % 3 == 0 ? 9999 : i % 4 };
            s.velocity = i == 2 ? nan : 3.0f;
            s.pitch = i % 3 == 0 ? 1000 : -1000;
            s.condition = static_cast<Condition> (77 - i);
            s.ratchet = i % 2 == 0 ? 0 : 100;
            s.offset = i % 4 == 0 ? nan : -2.0f;
            s.smear = i % 3 == 0 ? 0 : 99;
            s.fx[0] = 99;
            s.fx[1] = -7;
            s.fxAmount[0] = nan;
        }
    }
    rig.groove = { 99, nan, 2.0f, nan, -1.0f, nan, -3, nan, -5, kv::dnaTable[3].values, nan };
    rig.friktion = { { nan, nan, -5.0f, 1e9f, 3.0f, 80.0f }, nan, 1e9f, nan, 7.0f, nan, -1.0f, true };
    rig.swing = nan;
    rig.renderBars (2.0, 256);
    // The check is only that no sample is NaN or infinite, whatever the values are.
    for (float x : rig.left)
        ASSERT_TRUE (std::isfinite (x));
    for (float x : rig.right)
        ASSERT_TRUE (std::isfinite (x));

    // A transport without a usable position plays nothing new.
    const auto before = rig.noteOns().size();
    // NaN, huge and zero-tempo positions must each schedule nothing; the count of note-ons stays
    // where it was.
    rig.ppq = std::numeric_limits<double>::quiet_NaN();
    rig.render (4096, 256);
    rig.ppq = 1.0e300;
    rig.render (4096, 256);
    rig.ppq = 0.0;
    rig.bpm = 0.0;
    rig.render (4096, 256);
    EXPECT_EQ (rig.noteOns().size(), before);
    // kickOnAt answers false for positions too large to map onto a step.
    EXPECT_FALSE (Player::kickOnAt (rig.pattern, 1.0e300, false));
    EXPECT_FALSE (Player::kickOnAt (rig.pattern, std::numeric_limits<double>::infinity(), false));
}

TEST (PlayerVoices, LongBlocksAndMissingChannelsStillKeepTime)
{
    Rig small;
    small.setLoop (0, makeClickLoop (0));
    small.lane (0, { 0, 3, 6, 11 }, 0);
    small.renderBars (2.0, 64);

    Rig big (256); // prepared for 256, handed 10000 at a time
    big.setLoop (0, makeClickLoop (0));
    big.pattern = small.pattern;
    big.renderBars (2.0, 10000);
    // Blocks of 10000 samples, far beyond the prepared 256, must give the same click count and
    // positions as blocks of 64.
    EXPECT_EQ (big.clicks().size(), small.clicks().size());
    for (size_t i = 0; i < small.clicks().size(); ++i)
        EXPECT_EQ (big.clicks()[i].sample, small.clicks()[i].sample);
    ASSERT_EQ (big.noteOns().size(), small.noteOns().size());
    for (size_t i = 0; i < small.noteOns().size(); ++i)
        EXPECT_EQ (big.noteOns()[i].sample, small.noteOns()[i].sample);

    // Null channels: the player still runs and sends its notes.
    Player p;
    p.prepare (48000.0, 512);
    auto loop = makeClickLoop (0);
    const std::array<const LoopData*, 4> loops{ loop.get(), nullptr, nullptr, nullptr };
    juce::MidiBuffer midi;
    midi.ensureSize ((size_t) Player::kMidiBytesPerBlock);
    // Null audio channels; 120 / 60 / 48000 ppq per sample is 120 BPM. Only step 0's note-on falls
    // inside these first 512 samples.
    p.process (nullptr, nullptr, 512, loops, small.pattern, 0.0, 120.0 / 60.0 / 48000.0, true, 0.0f, GrooveKnobs{},
               &midi, false, nullptr, FriktionKnobs{});
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (PlayerVoices, NegativePositionsCountDownToTheOne)
{
    Rig rig;
    rig.setLoop (0, makeClickLoop (0));
    rig.lane (0, { 0, 8 }, 0);
    rig.ppq = -1.0; // a host pre-roll of one beat
    rig.render (30000, 256);
    const auto ons = rig.noteOns (0);
    ASSERT_EQ (ons.size(), 1u);
    // One beat at 120 BPM is 24000 samples, so step 0 lands there; step 8 would be at 72000, past
    // the 30000 rendered.
    EXPECT_EQ (ons[0].sample, 24000);
}

TEST (PlayerVoices, ProcessNeverAllocates)
{
    Rig rig;
    busyPattern (rig);
    rig.friktion.interlock = 1.0f;
    rig.renderBars (1.0, 256); // warm up

    juce::MidiBuffer midi;
    // Reserves the block's MIDI bytes up front; the saved storage pointer later shows whether the
    // buffer grew.
    midi.ensureSize ((size_t) Player::kMidiBytesPerBlock);
    const auto* storage = midi.data.getRawDataPointer();
    std::vector<float> l (256), r (256);
    std::vector<std::vector<float>> fx ((size_t) kNumFx, std::vector<float> (256));
    float* fxPtrs[kNumFx];
    for (int e = 0; e < kNumFx; ++e)
        fxPtrs[e] = fx[(size_t) e].data();
    Player::Pending preview;
    preview.loop = rig.loops[0];
    preview.slice = 3;
    preview.amp = 0.9f;

    int notes = 0;
    double ppq = rig.ppq;
    const double pps = rig.ppqPerSample();
    gk::test::AllocCounter counter;
    for (int block = 0; block < 3000; ++block)
    {
        midi.clear();
        // Every 100 blocks a hit is triggered directly, outside the pattern.
        if (block % 100 == 7)
            rig.player.trigger (preview, 0);
        // Blocks with block % 700 ≥ 690 run with the transport stopped, so both start and stop
        // paths go through the counted loop.
        rig.player.process (l.data(), r.data(), 256, rig.loops, rig.pattern, ppq, pps, block % 700 < 690, 0.3f,
                            rig.groove, &midi, block % 300 < 20, fxPtrs, rig.friktion);
        notes += midi.getNumEvents();
        ppq += pps * 256;
        if (block == 1500)
            ppq += 3.3; // a jump
    }
    // The counter covers only the loop above; the warm-up render before it is not counted.
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_EQ (midi.data.getRawDataPointer(), storage); // the MIDI buffer never grew
    EXPECT_GT (notes, 500);
}

TEST (PlayerVoices, BusyRenderMatchesItsReference)
{
    // A fixed busy pattern rendered in fixed blocks; an optimisation must not move these figures.
    Rig rig;
    busyPattern (rig);
    rig.renderBars (4.0, 256);
    double energyL = 0.0, energyR = 0.0, weighted = 0.0;
    for (size_t i = 0; i < rig.left.size(); ++i)
    {
        energyL += (double) rig.left[i] * rig.left[i];
        energyR += (double) rig.right[i] * rig.right[i];
        // Weighting by i % 977 makes this figure move when hits shift in time, not only when the
        // energy changes.
        weighted += (double) rig.left[i] * (double) (i % 977);
    }
    std::int64_t midiSum = 0;
    for (const auto& e : rig.midi)
        midiSum += e.sample * 3 + e.status * 7 + e.note * 11 + e.velocity * 13;
    if (std::getenv ("GRUSK_PRINT_GOLDEN") != nullptr)
        std::printf ("golden: %.9g %.9g %.9g %zu %lld\n", energyL, energyR, weighted, rig.midi.size(),
                     (long long) midiSum);
    // Reference figures; print fresh ones with GRUSK_PRINT_GOLDEN=1 after an intended change.
    EXPECT_NEAR (energyL, 3.74393618, 1e-6 * 3.74393618);
    EXPECT_NEAR (energyR, 0.0582349022, 1e-6 * 0.0582349022);
    EXPECT_NEAR (weighted, 10414.5294, 1e-6 * 10414.5294);
    // 461 events over four bars of the busy pattern; any added or dropped note-on or note-off
    // changes this count.
    EXPECT_EQ (rig.midi.size(), 461u);
    EXPECT_EQ (midiSum, 280164300);
}
