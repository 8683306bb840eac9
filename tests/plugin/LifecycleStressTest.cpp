// Instances come and go the way JUCE's LV2 wrapper handles them: created, prepared and destroyed on
// a host thread while the message thread runs timers, asynchronous updates and loop hand-overs.
#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gk::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Runs blocks on its own thread, like a host's audio thread, until stopped.
class AudioThread
{
public:
    AudioThread (GruskProcessor& p, TestPlayHead& head)
        : thread ([this, &p, &head] { run (p, head); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> sendBuildNote{ false };

private:
    void run (GruskProcessor& p, TestPlayHead& head)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        while (running)
        {
            buffer.clear();
            midi.clear();
            if (sendBuildNote.exchange (false))
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 8);
            }
            p.processBlock (buffer, midi);
            head.ppq += head.bpm / 60.0 / kRate * kBlock;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }

    std::atomic<bool> running{ true };
    std::thread thread;
};

// What a host thread may ask of an instance; operations that belong to the message thread are run
// there (as the editor would run them) and complete before the host carries on.
void randomOperation (GruskProcessor& p, AudioThread& audio, juce::Random& r, const juce::File& loop,
                      const juce::MemoryBlock& state)
{
    auto onMessageThread = [] (std::function<void()> fn)
    {
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* f) -> void*
            {
                (*static_cast<std::function<void()>*> (f))();
                return nullptr;
            },
            &fn);
    };

    switch (r.nextInt (7))
    {
    case 0: // "dela" flips: the timer re-slices every loop
        if (auto* dela = p.parameters.getParameter ("dela"))
            dela->setValueNotifyingHost (dela->getValue() > 0.5f ? 0.0f : 1.0f);
        break;
    case 1: // RULLEN rewrites lanes on the timer while playing
        if (auto* rulle = p.parameters.getParameter ("rulle"))
            rulle->setValueNotifyingHost (1.0f);
        break;
    case 2:
        onMessageThread ([&p, &loop, &r] { p.loadFile (r.nextInt (4), loop); });
        break;
    case 3:
        p.clickRundgang();
        break;
    case 4:
        onMessageThread ([&p, &r] { p.selectBank (r.nextInt (8)); });
        break;
    case 5:
        p.setStateInformation (state.getData(), (int) state.getSize());
        break;
    default: // MIDI BYGG BEAT and the mod wheel go through the asynchronous update
        audio.sendBuildNote = true;
        break;
    }
}
} // namespace

TEST (Lifecycle, InstancesComeAndGoOnAHostThreadWhileTheMessageThreadWorks)
{
    const ScopedHome home;
    const auto loop = writeClickLoop (home.get().getChildFile ("loop.wav"), 1.0);

    // A saved state that names the file, so restoring it loads too.
    juce::MemoryBlock state;
    {
        GruskProcessor p;
        p.loadFile (0, loop);
        ASSERT_TRUE (waitForLoads (p));
        p.getStateInformation (state);
    }

    constexpr int kCycles = 200;
    std::atomic<int> completed{ 0 };
    std::thread host (
        [&]
        {
            juce::Random r (20261213);
            for (int cycle = 0; cycle < kCycles; ++cycle)
            {
                auto p = std::make_unique<GruskProcessor>();
                TestPlayHead head;
                p->setPlayHead (&head);
                p->prepareToPlay (kRate, kBlock);
                {
                    AudioThread audio (*p, head);
                    const int operations = 1 + r.nextInt (4);
                    for (int k = 0; k < operations; ++k)
                        randomOperation (*p, audio, r, loop, state);
                    std::this_thread::sleep_for (std::chrono::milliseconds (r.nextInt (51)));
                    audio.stop(); // a host never runs a block while it prepares or destroys the instance
                }
                if (r.nextInt (3) == 0)
                {
                    p->prepareToPlay (r.nextBool() ? kRate : 44100.0, kBlock);
                    std::this_thread::sleep_for (std::chrono::milliseconds (r.nextInt (20)));
                }
                p.reset();
                ++completed;
            }
        });

    // This thread is the message thread: it keeps dispatching while the host works.
    const bool finished = pumpUntil ([&] { return completed.load() == kCycles; }, 600000);
    host.join();
    EXPECT_TRUE (finished);
    EXPECT_EQ (completed.load(), kCycles);
}
