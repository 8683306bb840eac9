/*
 * Checks the fixed answers GruskProcessor gives a host: its name and single program, MIDI in and
 * out without being a MIDI effect, an infinite tail, no inputs and a stereo output bus. It also
 * checks which output layouts are accepted, how prepareToPlay sizes its buffers and treats a
 * pending capture, and that a fresh pattern memory holds defaults.
 */
#include "plugin/GruskProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorShell, HostAnswers)
{
    GruskProcessor p;
    EXPECT_EQ (p.getName(), "GRUSK");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    // An infinite tail tells hosts the plugin may keep sounding with no input.
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "GRUSK"); // hosts list the one program by this name
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorShell, AcceptsStereoAndMonoOnly)
{
    GruskProcessor p;
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS set;
        bool ok;
    } cases[]{ { CS::stereo(), true },
               { CS::mono(), true },
               { CS::create5point1(), false },
               { CS::quadraphonic(), false },
               { CS::disabled(), false } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Only an output bus is given, matching the processor's zero inputs.
        layout.outputBuses.add (c.set);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.ok) << c.set.getDescription();
    }
}

TEST (ProcessorShell, PrepareSizesAndKeepsFinishedCapture)
{
    GruskProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Capacity does not follow block size one-to-one: 512 gives 8192 and 8192 gives 16384.
    EXPECT_EQ (p.getPreparedCapacity(), 8192);
    p.prepareToPlay (48000.0, 8192);
    EXPECT_EQ (p.getPreparedCapacity(), 16384);

    p.clickRundgang();
    p.prepareToPlay (48000.0, 256);
    // Preparing drops an armed capture back to state 0, but a finished bar (state 3) survives the
    // next prepare.
    EXPECT_EQ ((int) p.rundgang().state(), 0);
    p.rundgang().setState (RundgangCapture::State::finished);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ ((int) p.rundgang().state(), 3);
}

TEST (ProcessorShell, FreshPatternMemoryIsDefault)
{
    GruskProcessor p;
    EXPECT_EQ (p.patterns().editedBank(), 0);
    EXPECT_EQ (p.patterns().chainBars(), 1);
    EXPECT_EQ (p.patterns().chain().length(), 0);
    EXPECT_FALSE (p.patterns().chainOn());
    // Bank 0 is not checked here; every bank from 1 up must equal a default Pattern.
    for (int b = 1; b < PatternMemory::kBanks; ++b)
        EXPECT_EQ (p.patterns().bank (b), gk::Pattern()) << b;
}
