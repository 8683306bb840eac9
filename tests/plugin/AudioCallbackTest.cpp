/*
 * Tests for GruskProcessor on the audio thread: the output gain and soft clip, block sizes, mono
 * output, bank and chain changes on bar lines, MIDI control, the Rundgang bar capture and its
 * save, the recorder ring and the rule that a block neither allocates nor waits on a lock. Most
 * tests drive a TestPlayHead through runBlocks, which advances the host position block by block,
 * and pump the message thread with pumpFor or pumpUntil when work is handed off there. The
 * fixture's ScopedHome gives each test its own home folders, so saved files land in a fresh Music
 * folder.
 */
#include "plugin/OutputStage.h"
#include "tests/plugin/PluginTestUtils.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gk::test;

namespace
{
constexpr double kRate = 48000.0;

// Each test gets its own ScopedHome for the processor to save into and load from.
struct AudioCallback : ::testing::Test
{
    ScopedHome home;
};

// Builds a one-event buffer with room reserved up front; velocity 0 gives a real note-off rather
// than a note-on with velocity 0.
juce::MidiBuffer noteMessage (int note, int velocity, int at = 0)
{
    juce::MidiBuffer m;
    m.ensureSize (16384);
    m.addEvent (velocity > 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity)
                             : juce::MidiMessage::noteOff (1, note),
                at);
    return m;
}

// Runs one block of silence without touching the play head, so the host position stays where the
// test left it. The MIDI buffer is taken by value and reserved before processBlock sees it.
void processOnce (GruskProcessor& p, juce::MidiBuffer midi, int n = 256)
{
    juce::AudioBuffer<float> buffer (2, n);
    buffer.clear();
    midi.ensureSize (16384);
    p.processBlock (buffer, midi);
}
} // namespace

TEST_F (AudioCallback, OutputStageGainAndSoftClip)
{
    // At 0 dB the output gain is 0.8; 6 dB multiplies that by 10^(6/20) = 1.99526, and -120 dB
    // gives exactly zero instead of a tiny value.
    EXPECT_FLOAT_EQ (output::gainFor (0.0f), 0.8f);
    EXPECT_NEAR (output::gainFor (6.0f), 0.8f * 1.99526f, 1e-4f);
    EXPECT_EQ (output::gainFor (-120.0f), 0.0f);

    struct Case
    {
        float outDb, peakAtLeast, peakBelow;
    } cases[]{ { 0.0f, 0.79f, 0.8001f }, { 6.0f, 0.99f, 1.0f }, { 24.0f, 0.999f, 1.0001f } };
    for (const auto& c : cases)
    {
        // Ten cycles of 100 Hz at 48 kHz.
        std::vector<float> x (4800);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * (float) i / 48000.0f);
        output::apply (x.data(), (int) x.size(), output::gainFor (c.outDb));
        float peak = 0.0f;
        for (float v : x)
            peak = std::max (peak, std::abs (v));
        EXPECT_GE (peak, c.peakAtLeast) << c.outDb;
        EXPECT_LT (peak, c.peakBelow) << c.outDb;
    }
}

TEST_F (AudioCallback, AnyBlockSizeAndOversizedBlocksUntouched)
{
    GruskProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 4096);
    // Covers one sample, odd sizes, the prepared size and twice the prepared size; every sample
    // must be finite and within ±1.
    for (int n : { 1, 7, 64, 256, 1000, 4096, 8192 })
        runBlocks (p, head, 3, n, kRate,
                   [n] (int, const juce::AudioBuffer<float>& b, const juce::MidiBuffer&)
                   {
                       for (int c = 0; c < 2; ++c)
                           for (int i = 0; i < n; ++i)
                               ASSERT_TRUE (std::isfinite (b.getSample (c, i)) &&
                                            std::abs (b.getSample (c, i)) <= 1.0f);
                   });

    // Prepared for 4096: capacity 8192. A longer block is left as the host passed it.
    juce::AudioBuffer<float> big (2, 8193);
    for (int i = 0; i < big.getNumSamples(); ++i)
        big.setSample (0, i, 0.25f), big.setSample (1, i, -0.25f);
    juce::MidiBuffer midi;
    p.processBlock (big, midi);
    EXPECT_EQ (big.getSample (0, 100), 0.25f);
    EXPECT_EQ (big.getSample (1, 8000), -0.25f);
}

TEST_F (AudioCallback, MonoOutputIsTheMeanOfBothChannels)
{
    // Two instances from one state and one seed: one stereo, one mono. Effects and bus off so both
    // render alike (step effect locks still force effects, whose random choices the seed fixes).
    ::setenv ("GRUSK_SEED", "77", 1);
    GruskProcessor stereo;
    stereo.setParameterPlain ("gtejp", 0.0f);
    stereo.setParameterPlain ("out", -12.0f); // stay below the soft clip, which is not linear
    juce::MemoryBlock state;
    stereo.getStateInformation (state);

    GruskProcessor mono;
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (mono.setBusesLayout (layout));
    // The mono instance takes the stereo instance's full state, so the only difference is the bus
    // layout.
    mono.setStateInformation (state.getData(), (int) state.getSize());
    ::unsetenv ("GRUSK_SEED");
    // Waits for the loops named in the restored state to finish loading before rendering.
    ASSERT_TRUE (waitForLoads (mono));

    TestPlayHead h1, h2;
    stereo.setPlayHead (&h1);
    mono.setPlayHead (&h2);
    stereo.prepareToPlay (kRate, 512);
    mono.prepareToPlay (kRate, 512);

    std::vector<float> mean, single;
    runBlocks (stereo, h1, 200, 512, kRate,
               [&] (int, const juce::AudioBuffer<float>& b, const juce::MidiBuffer&)
               {
                   for (int i = 0; i < 512; ++i)
                       mean.push_back (0.5f * (b.getSample (0, i) + b.getSample (1, i)));
               });
    runBlocks (mono, h2, 200, 512, kRate,
               [&] (int, const juce::AudioBuffer<float>& b, const juce::MidiBuffer&)
               {
                   ASSERT_EQ (b.getNumChannels(), 1);
                   for (int i = 0; i < 512; ++i)
                       single.push_back (b.getSample (0, i));
               });
    float maxAbs = 0.0f, maxDiff = 0.0f;
    for (size_t i = 0; i < mean.size(); ++i)
    {
        maxAbs = std::max (maxAbs, std::abs (mean[i]));
        maxDiff = std::max (maxDiff, std::abs (mean[i] - single[i]));
    }
    EXPECT_GT (maxAbs, 0.05f); // it played
    // The mono channel must match the stereo mean to within 1e-5 across all 200 blocks.
    EXPECT_LT (maxDiff, 1e-5f);
}

TEST_F (AudioCallback, BankChangeWaitsForTheBarLine)
{
    GruskProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 480);
    // The host is mid-bar when the bank is selected, so the switch has to wait for the next bar
    // line at ppq 4.
    head.ppq = 1.0; // mid-bar
    processOnce (p, {}, 480);
    p.selectBank (1);
    std::vector<int> playing;
    runBlocks (p, head, 160, 480, kRate,
               [&] (int, const juce::AudioBuffer<float>&, const juce::MidiBuffer&)
               { playing.push_back (p.published().playingBank.load()); });
    // 480 samples at 120 BPM are 0.02 quarter notes: the bar line at ppq 4 starts block 150.
    EXPECT_EQ (playing[149], 0);
    EXPECT_EQ (playing[150], 1);

    // Without any host position the switch is immediate.
    GruskProcessor q;
    q.prepareToPlay (kRate, 480);
    processOnce (q, {}, 480);
    q.selectBank (2);
    processOnce (q, {}, 480);
    EXPECT_EQ (q.published().playingBank.load(), 2);
}

TEST_F (AudioCallback, ChainPlaysOnTheHostTimeline)
{
    GruskProcessor p;
    p.setChain ("AB");
    p.setChainBars (2);
    p.setChainOn (true);
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 480);
    std::vector<int> perBar;
    // 1600 blocks of 0.02 quarter notes are 32 quarter notes, eight 4/4 bars; with two bars per
    // chain letter the banks run A A B B twice.
    runBlocks (p, head, 1600, 480, kRate,
               [&] (int b, const juce::AudioBuffer<float>&, const juce::MidiBuffer&)
               {
                   if (b % 200 == 100) // the middle of each bar (200 blocks of 0.02 quarter notes)
                       perBar.push_back (p.published().playingBank.load());
               });
    EXPECT_EQ (perBar, (std::vector<int>{ 0, 0, 1, 1, 0, 0, 1, 1 }));

    p.setChain ("");
    // 400 more blocks are two bars, enough to pass a bar line after the chain is emptied.
    runBlocks (p, head, 400, 480, kRate);
    EXPECT_EQ (p.published().playingBank.load(), 0); // empty chain: the selected bank plays
}

TEST_F (AudioCallback, DarkButtonReleasesOnTheNextSixteenth)
{
    GruskProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 256);

    head.ppq = 0.1;
    // Note 55 is performance button 6 (notes 49 upward are bits 0 onward); holding it sets force
    // channel 1 to 0.08.
    processOnce (p, noteMessage (55, 100)); // held
    EXPECT_FLOAT_EQ (p.forceChannel (1)[255], 0.08f);
    head.ppq = 0.2;
    processOnce (p, noteMessage (55, 0)); // released mid-sixteenth at ppq 0.2
    // 0.25 - 0.2 = 0.05 quarter notes = 1200 samples away: the whole block stays dark.
    EXPECT_FLOAT_EQ (p.forceChannel (1)[255], 0.08f);
    EXPECT_EQ (p.performance().litMask() & (1 << 6), 1 << 6);

    // At 120 BPM and 48 kHz a quarter note is 24000 samples, so starting 99.5 / 24000 short of ppq
    // 0.25 puts the sixteenth line between samples 99 and 100.
    head.ppq = 0.25 - 99.5 / 24000.0; // the sixteenth line falls 99.5 samples into this block
    processOnce (p, {});
    EXPECT_FLOAT_EQ (p.forceChannel (1)[99], 0.08f);
    EXPECT_NE (p.forceChannel (1)[100], 0.08f);
    EXPECT_EQ (p.performance().litMask() & (1 << 6), 0);

    // Stopped: lets go at once.
    processOnce (p, noteMessage (55, 100));
    // With the transport stopped a release takes effect in the same block.
    head.playing = false;
    processOnce (p, noteMessage (55, 0));
    EXPECT_EQ (p.performance().litMask(), 0);
    EXPECT_NE (p.forceChannel (1)[0], 0.08f);
}

TEST_F (AudioCallback, MidiBuildRequests)
{
    GruskProcessor p;
    p.prepareToPlay (kRate, 256);
    // Clears the undo history so canUndo and undoDepth count only the builds requested below.
    p.patterns().forgetUndo();

    processOnce (p, noteMessage (57, 0));
    pumpFor (100);
    EXPECT_TRUE (!p.patterns().canUndo()); // velocity 0 is a note-off

    juce::MidiBuffer two;
    two.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
    // Two note-ons for the build note at offsets 0 and 10, then another in the next block.
    two.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90), 10);
    processOnce (p, two);
    processOnce (p, noteMessage (57, 80));
    pumpFor (100);
    EXPECT_EQ (p.patterns().undoDepth(), 1u); // merged into one build

    // Mod wheel moves the crossfader through the host-notifying setter.
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    processOnce (p, cc);
    pumpFor (100);
    // CC 1 at 127 moves xfade to its top value of 1.0.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("xfade")->load(), 1.0f);

    // Fill and the performance buttons follow notes 48..56; CC 123 lets everything go.
    processOnce (p, noteMessage (48, 100));
    EXPECT_TRUE (p.performance().fillHeld (PerformanceButtons::Source::midi));
    processOnce (p, noteMessage (50, 100));
    // Note 48 is the fill button and note 50 is performance button 1.
    EXPECT_EQ (p.performance().heldMask (PerformanceButtons::Source::midi), 1 << 1);
    juce::MidiBuffer allOff;
    allOff.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0);
    processOnce (p, allOff);
    EXPECT_FALSE (p.performance().fillHeld (PerformanceButtons::Source::midi));
    EXPECT_EQ (p.performance().heldMask (PerformanceButtons::Source::midi), 0);
}

TEST_F (AudioCallback, RundgangCapturesTheNextBar)
{
    GruskProcessor p;
    TestPlayHead head;
    head.playing = false;
    // 119.6 BPM rounds to 120 in the saved file name.
    head.bpm = 119.6;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 256);

    p.clickRundgang();
    // State 1 waits for a bar line, 2 is capturing, 3 holds a finished capture, 0 is idle.
    EXPECT_EQ ((int) p.rundgang().state(), 1);
    runBlocks (p, head, 200, 256, kRate);
    EXPECT_EQ ((int) p.rundgang().state(), 1); // stopped and SPELA off: waits
    p.clickRundgang();                         // a second click cancels
    EXPECT_EQ ((int) p.rundgang().state(), 0);
    p.clickRundgang();

    head.playing = true;
    head.ppq = 3.9;
    // Quarter notes per 256-sample block at 119.6 BPM: 119.6 / 60 / 48000 × 256 ≈ 0.0106.
    const double perBlock = 119.6 / 60.0 / kRate * 256;
    int startedAt = -1, blocks = 0;
    // Starting at ppq 3.9 the bar line at 4 comes after about ten blocks; the loop stops once
    // capture finishes or after 600 blocks.
    for (; blocks < 600 && (int) p.rundgang().state() != 3; ++blocks)
    {
        const double blockStart = head.ppq;
        runBlocks (p, head, 1, 256, kRate);
        if (startedAt < 0 && (int) p.rundgang().state() == 2)
        {
            startedAt = blocks;
            EXPECT_LE (blockStart, 4.0); // capture starts in the block that holds the bar line
            EXPECT_GT (blockStart + perBlock, 4.0);
        }
    }
    EXPECT_GE (startedAt, 0);
    EXPECT_EQ ((int) p.rundgang().state(), 3);

    // A finished capture survives a re-prepare; then the save runs on the message thread.
    p.prepareToPlay (kRate, 256);
    EXPECT_EQ ((int) p.rundgang().state(), 3);
    ASSERT_TRUE (pumpUntil ([&p] { return (int) p.rundgang().state() == 0; }));
    EXPECT_TRUE (p.takeMessage().isEmpty());
    const auto file = p.lastRundgangFile();
    EXPECT_TRUE (file.getFileName().startsWith ("rundgang-"));
    EXPECT_TRUE (file.getFileName().endsWith ("-120bpm.wav"));
    EXPECT_EQ (file.getParentDirectory(), home.music().getChildFile ("GRUSK").getChildFile ("Rundgang"));

    juce::AudioFormatManager fm;
    fm.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (fm.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    // Four beats at 119.6 BPM are 4 × 60 / 119.6 × 48000 ≈ 96321 samples.
    EXPECT_EQ (reader->lengthInSamples, std::llround (4.0 * 60.0 / 119.6 * kRate)); // exactly four beats

    // Then it becomes loop 4.
    ASSERT_TRUE (waitForLoads (p));
    // getSlot (3) is the fourth slot.
    EXPECT_EQ (p.getSlot (3).loop->path, file.getFullPathName());
}

// The saved bar is the audio that was played, whatever re-prepare (same rate or another) came
// between the capture and the save.
TEST_F (AudioCallback, RundgangBarKeepsItsAudioThroughARePrepare)
{
    // Re-prepares once at the same rate and once at a different one.
    for (const double reprepareRate : { kRate, 44100.0 })
    {
        GruskProcessor p;
        TestPlayHead head;
        // Half a beat before the bar line at ppq 4.
        head.ppq = 3.5;
        p.setPlayHead (&head);
        p.prepareToPlay (kRate, 256);
        p.clickRundgang();

        std::vector<float> played; // the left output, from the block start at ppq 3.5
        for (int blocks = 0; blocks < 600 && (int) p.rundgang().state() != 3; ++blocks)
            runBlocks (p, head, 1, 256, kRate,
                       [&played] (int, const juce::AudioBuffer<float>& out, const juce::MidiBuffer&)
                       { played.insert (played.end(), out.getReadPointer (0), out.getReadPointer (0) + 256); });
        ASSERT_EQ ((int) p.rundgang().state(), 3);

        p.prepareToPlay (reprepareRate, 512);
        EXPECT_EQ ((int) p.rundgang().state(), 3);
        ASSERT_TRUE (pumpUntil ([&p] { return (int) p.rundgang().state() == 0; }));
        ASSERT_TRUE (p.takeMessage().isEmpty());

        const auto wav = readWav (p.lastRundgangFile());
        // The file keeps the capture's rate, 48 kHz, even after a re-prepare at 44.1 kHz.
        EXPECT_EQ (wav.rate, kRate) << "written at the rate it was played at";
        ASSERT_EQ (wav.audio.getNumSamples(), std::llround (4.0 * 60.0 / 120.0 * kRate));
        EXPECT_GT (wav.audio.getMagnitude (0, 0, wav.audio.getNumSamples()), 0.05f);

        // The bar starts at ppq 4, half a beat (12000 samples) into what was played.
        const int barStart = 12000;
        ASSERT_GE ((int) played.size(), barStart + wav.audio.getNumSamples());
        float worst = 0.0f;
        for (int i = 0; i < wav.audio.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (wav.audio.getSample (0, i) - played[(size_t) (barStart + i)]));
        EXPECT_LT (worst, 1e-6f) << "re-prepared at " << reprepareRate;
        // Waits for background jobs to finish before p is destroyed at the end of the iteration.
        pumpUntil ([&p] { return p.pendingJobs() == 0; });
    }
}

TEST_F (AudioCallback, RundgangSaveFailureIsReported)
{
    GruskProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 256);
    // A file where the folder should be: the folder cannot be made.
    home.music().getChildFile ("GRUSK").createDirectory();
    home.music().getChildFile ("GRUSK").getChildFile ("Rundgang").replaceWithText ("in the way");

    p.clickRundgang();
    // 600 blocks of 256 samples at 120 BPM are about 6.4 quarter notes, which covers reaching a
    // bar line and capturing four beats.
    runBlocks (p, head, 600, 256, kRate);
    ASSERT_TRUE (pumpUntil ([&p] { return (int) p.rundgang().state() == 0; }));
    // The error message is in Swedish and names the folder that could not be made.
    EXPECT_EQ (p.takeMessage(), "Kunde inte spara takten i " +
                                    home.music().getChildFile ("GRUSK").getChildFile ("Rundgang").getFullPathName());
    EXPECT_TRUE (p.takeMessage().isEmpty()) << "a message is shown once";
}

TEST_F (AudioCallback, NoAllocationOrBlockingOnTheAudioThread)
{
    GruskProcessor p;
    // Every effect and most performance parameters at mid values so their processing paths run
    // during the count.
    for (int k = 0; k < gk::kNumEffects; ++k)
        p.setParameterPlain (gk::fxId (k), 0.5f);
    for (const char* id : { "kaos", "lim", "band", "rulle", "ratchet", "fyll", "mutera", "accent", "pump", "dejavu",
                            "troghet", "interlock", "dwell", "turing", "svans", "gtejp" })
        p.setParameterPlain (id, 0.5f);
    p.setParameterPlain ("dna", 3.0f);
    p.setParameterPlain ("ettan", 2.0f);
    p.setParameterPlain ("drift", 5.0f);
    p.setParameterPlain ("gfilter", 0.6f);
    p.setParameterPlain ("genv", 0.5f);
    p.storeScene (0);

    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 256);
    p.setPlaySelf (true);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    size_t allocs = 0, frees = 0;
    // Sixty seconds of 256-sample blocks at 48 kHz, 11250 blocks.
    const int blocks = (int) (60.0 * kRate / 256);
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        if (b % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 49 + (b / 50) % 8, (juce::uint8) 100), 3);
        if (b % 50 == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, 49 + (b / 50) % 8), 7);
        // The crossfader is moved by CC 1 every 97 blocks, so its changes do not line up with the
        // note pattern.
        if (b % 97 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), 0);
        if (b % 400 == 0)
            p.audition (1, 2);
        // The transport flips every 1000 blocks from block 500 on.
        if (b % 1000 == 500)
            head.playing = !head.playing; // stop and start; SPELA carries on
        if (b == 2000)
            p.clickRundgang();
        {
            // Counts only what processBlock itself allocates and frees; the test's own MIDI edits
            // and message pumping stay outside the count.
            AllocCounter counter;
            p.processBlock (buffer, midi);
            allocs += counter.allocations();
            frees += counter.frees();
        }
        if (head.playing)
            head.ppq += 120.0 / 60.0 / kRate * 256;
        if (b % 20 == 0)
            pumpFor (0); // the timer runs RULLEN meanwhile
    }
    EXPECT_EQ (allocs, 0u);
    EXPECT_EQ (frees, 0u);

    // With both locks held elsewhere (an edit of the pattern while the slots publish) the block
    // still completes at once.
    std::atomic<bool> done{ false };
    // editLivePattern holds the pattern lock and whilePublishedLocked holds the slot lock while
    // another thread runs a block; processBlock must finish without waiting for either.
    p.editLivePattern (false,
                       [&] (gk::Pattern&)
                       {
                           p.loopSlots().whilePublishedLocked (
                               [&]
                               {
                                   std::thread audio (
                                       [&]
                                       {
                                           juce::AudioBuffer<float> b (2, 256);
                                           juce::MidiBuffer m;
                                           m.ensureSize (16384);
                                           p.processBlock (b, m);
                                           done = true;
                                       });
                                   // Allows up to 200 × 5 ms = one second; join waits regardless,
                                   // and done tells whether the block had returned by then.
                                   for (int i = 0; i < 200 && !done; ++i)
                                       juce::Thread::sleep (5);
                                   audio.join();
                               });
                       });
    EXPECT_TRUE (done.load());
}

TEST_F (AudioCallback, RecorderFollowsTheTransport)
{
    GruskProcessor p;
    TestPlayHead head;
    head.playing = false;
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, 256);
    runBlocks (p, head, 100, 256, kRate);
    EXPECT_EQ (p.recorder.writeCount.load(), 0u); // stopped: nothing recorded

    head.playing = true;
    juce::AudioBuffer<float> last;
    runBlocks (p, head, 100, 256, kRate,
               [&] (int, const juce::AudioBuffer<float>& b, const juce::MidiBuffer&) { last.makeCopyOf (b); });
    // 100 blocks of 256 frames recorded while playing.
    EXPECT_EQ (p.recorder.writeCount.load(), 100u * 256u);
    EXPECT_GT (p.recorder.eventCount.load(), 0u); // the player's hits are in the event ring
    // The newest frame in the ring is the last output sample, as 16 bits.
    const auto at = (size_t) ((p.recorder.writeCount.load() - 1) % p.recorder.capacity);
    // 1 / 16384 allows two steps of 16-bit rounding.
    EXPECT_NEAR (p.recorder.audio[at * 2] / 32767.0f, last.getSample (0, 255), 1.0f / 16384.0f);
    EXPECT_DOUBLE_EQ (p.recorder.bpm.load(), 120.0);

    p.bookmark();
    // The bookmark stores the recorder position at the time it was taken, 25600 frames.
    EXPECT_EQ (p.patterns().bookmarkAt (0).recorderPosition, 100u * 256u);
}
