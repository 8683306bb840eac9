// Random clicks, drags, wheel moves and menu choices on the six lane rows and the inspector, in a
// headless window with the audio thread playing the pattern all the while.
#include "HeadlessWindow.h"
#include "editor/sections/RingView.h"
#include "editor/sections/WeaveView.h"
#include "tests/editor/sections/SectionsTestSupport.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/MessagePump.h"

#include <atomic>

using namespace gk::test;

namespace
{
// The host's audio side: blocks at real-time pace with the transport rolling, counting what the
// callback allocates and how long the longest block took.
class AudioThread : public juce::Thread, private juce::AudioPlayHead
{
public:
    explicit AudioThread (GruskProcessor& p)
        : juce::Thread ("soak audio")
        , proc (p)
    {
        proc.prepareToPlay (48000.0, kBlock);
        proc.setPlayHead (this);
    }
    ~AudioThread() override
    {
        stopThread (4000);
        proc.setPlayHead (nullptr);
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (16384);
        AllocCounter counter;
        const double blockMs = 1000.0 * kBlock / 48000.0;
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 n = 0; !threadShouldExit(); ++n)
        {
            const double due = start + (double) n * blockMs;
            if (const double now = juce::Time::getMillisecondCounterHiRes(); due > now)
                juce::Thread::sleep ((int) (due - now));
            buffer.clear();
            midi.clear();
            const double before = juce::Time::getMillisecondCounterHiRes();
            proc.processBlock (buffer, midi);
            const double took = juce::Time::getMillisecondCounterHiRes() - before;
            worstMs = juce::jmax (worstMs.load(), took);
            samples += kBlock;
            ++blocks;
            allocations = (int) (counter.allocations() + counter.frees());
        }
    }

    std::atomic<juce::int64> blocks{ 0 };
    std::atomic<double> worstMs{ 0.0 };
    std::atomic<int> allocations{ 0 };

private:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (140.0);
        info.setIsPlaying (true);
        info.setPpqPosition ((double) samples.load() / 48000.0 * 140.0 / 60.0);
        return info;
    }

    static constexpr int kBlock = 256;
    GruskProcessor& proc;
    std::atomic<juce::int64> samples{ 0 };
};

// A pattern keeps every field in its range and reads back from its text form as it was written.
::testing::AssertionResult valid (const gk::Pattern& p)
{
    auto clamped = p;
    for (auto& lane : clamped.lanes)
        gk::sanitise (lane);
    if (clamped != p)
        return ::testing::AssertionFailure() << "a field out of range: " << p.toString();
    const auto text = p.toString();
    if (gk::Pattern::fromString (text).toString() != text)
        return ::testing::AssertionFailure() << "no round trip: " << text;
    return ::testing::AssertionSuccess();
}

class LaneSoak : public SectionTest
{
protected:
    juce::Random random{ 20240613 };

    juce::Point<float> randomPointIn (juce::Rectangle<int> area)
    {
        return { (float) area.getX() + random.nextFloat() * (float) area.getWidth(),
                 (float) area.getY() + random.nextFloat() * (float) area.getHeight() };
    }

    juce::ModifierKeys randomKeys()
    {
        int flags = 0;
        if (random.nextInt (4) == 0)
            flags |= juce::ModifierKeys::shiftModifier;
        if (random.nextInt (5) == 0)
            flags |= juce::ModifierKeys::altModifier;
        return juce::ModifierKeys (flags);
    }
};
} // namespace

TEST_F (LaneSoak, TenThousandRandomActionsKeepThePatternValidAndTheAudioFlowing)
{
    LaneBench bench (*proc);
    gkdump::HeadlessWindow window (bench.root);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    RingView ring (*proc);
    WeaveView weave (proc->published());

    // A combo box opens its list in a window of its own, which a headless run cannot make: the boxes
    // are chosen from directly below instead of being clicked.
    for (auto* box : { &bench.inspector.conditionBox, &bench.inspector.ratchetBox, &bench.inspector.smearBox,
                       &bench.inspector.fxBox1, &bench.inspector.fxBox2 })
        box->setInterceptsMouseClicks (false, false);

    AudioThread audio (*proc);
    audio.startThread();

    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    auto now = juce::Time::currentTimeMillis();
    auto send = [&] (juce::Point<float> at, juce::ModifierKeys keys, int buttons)
    {
        juce::ModifierKeys::currentModifiers = keys.withFlags (buttons);
        peer->handleMouseEvent (mouse, at, keys.withFlags (buttons), juce::MouseInputSource::defaultPressure, 0.0f,
                                now += 40);
    };
    auto rowArea = [&] { return bench.rows[(size_t) random.nextInt (gk::kNumLanes)]->getBounds(); };

    int lastVersion = -1;
    int menusChosen = 0, noticesSeen = 0, actions = 0;
    constexpr int kActions = 10000;
    for (; actions < kActions; ++actions)
    {
        const int menusBefore = bench.popups.menusShown;
        const int kind = random.nextInt (100);
        if (kind < 45) // a click on a row or the inspector
        {
            const auto area = random.nextInt (4) == 0 ? bench.inspector.getBounds() : rowArea();
            const auto at = randomPointIn (area);
            const int button = random.nextInt (5) == 0 ? juce::ModifierKeys::rightButtonModifier
                                                       : juce::ModifierKeys::leftButtonModifier;
            const auto keys = randomKeys();
            send (at, keys, button);
            send (at, keys, 0);
        }
        else if (kind < 60) // a drag, mostly on the knobs and sliders
        {
            const auto area = random.nextBool() ? bench.inspector.getBounds() : rowArea();
            auto at = randomPointIn (area);
            send (at, {}, juce::ModifierKeys::leftButtonModifier);
            for (int i = 0; i < 4; ++i)
            {
                at += { (float) random.nextInt ({ -30, 31 }), (float) random.nextInt ({ -30, 31 }) };
                send (at, {}, juce::ModifierKeys::leftButtonModifier);
            }
            send (at, {}, 0);
        }
        else if (kind < 75) // the wheel, mostly over the length and rate buttons
        {
            auto& row = *bench.rows[(size_t) random.nextInt (gk::kNumLanes)];
            juce::Rectangle<int> area = row.getBounds();
            if (random.nextInt (3) != 0)
                area =
                    (random.nextBool() ? row.getLengthButton() : row.getRateButton()).getBounds() + row.getPosition();
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = (float) random.nextInt ({ -1, 2 }) * 0.1f;
            wheel.deltaX = (float) random.nextInt ({ -1, 2 }) * 0.1f;
            peer->handleMouseWheel (mouse, randomPointIn (area), now += 40, wheel);
        }
        else if (kind < 85) // a choice in one of the inspector's boxes
        {
            juce::ComboBox* boxes[]{ &bench.inspector.conditionBox, &bench.inspector.ratchetBox,
                                     &bench.inspector.smearBox, &bench.inspector.fxBox1, &bench.inspector.fxBox2 };
            auto* box = boxes[random.nextInt (5)];
            box->setSelectedItemIndex (random.nextInt (box->getNumItems()), juce::sendNotificationSync);
        }
        else if (kind < 95) // a lane or step menu item chosen directly, or an ID no menu offers
        {
            auto& row = *bench.rows[(size_t) random.nextInt (gk::kNumLanes)];
            const int step = random.nextInt (gk::kMaxSteps);
            const bool laneMenu = random.nextBool();
            std::vector<int> ids;
            for (const auto& e : flatten (laneMenu ? row.laneMenu() : row.stepMenu (step)))
                if (!e.subMenu && !e.header && !e.separator && e.enabled)
                    ids.push_back (e.id);
            const int id = random.nextInt (10) == 0 ? random.nextInt ({ -5, 6000 })
                                                    : ids[(size_t) random.nextInt ((int) ids.size())];
            if (laneMenu)
                row.chooseLane (id);
            else
                row.chooseStep (step, id);
        }
        else // another selection, from outside
        {
            bench.select (random.nextInt (gk::kNumLanes), random.nextInt (gk::kMaxSteps));
        }

        // A menu the action opened: choose an item, or dismiss it.
        if (bench.popups.menusShown != menusBefore && random.nextInt (6) != 0)
        {
            std::vector<int> ids;
            for (const auto& e : flatten (bench.popups.menu))
                if (!e.subMenu && !e.header && !e.separator && e.enabled)
                    ids.push_back (e.id);
            if (!ids.empty())
            {
                bench.popups.choose (ids[(size_t) random.nextInt ((int) ids.size())]);
                ++menusChosen;
            }
        }
        noticesSeen = bench.popups.notices.size();

        // The window's timer: refresh what the pattern changed, move the playheads and flashes on.
        if (const int version = proc->published().patternVersion.load(); version != lastVersion)
        {
            lastVersion = version;
            bench.refreshAll();
            ring.setPattern (proc->copyLivePattern());
        }
        for (auto& row : bench.rows)
            row->tick();
        ring.tick();
        weave.tick();
        if (actions % 10 == 0)
            window.paintPending();
        if (actions % 200 == 0)
            pumpFor (1); // the processor's own timer: RULLEN, deferred work

        const auto pattern = proc->copyLivePattern();
        ASSERT_TRUE (valid (pattern)) << "after action " << actions << " of kind " << kind;
        // Undo always brings back a valid pattern too.
        if (actions % 97 == 0 && proc->patterns().canUndo())
        {
            proc->undo();
            ASSERT_TRUE (valid (proc->copyLivePattern())) << "undo after action " << actions;
        }
    }
    window.paintPending();
    juce::ModifierKeys::currentModifiers = {};
    audio.stopThread (4000);

    std::cout << "soak: " << actions << " actions, " << menusChosen << " menu choices, " << noticesSeen
              << " notices; audio: " << audio.blocks.load() << " blocks, worst " << audio.worstMs.load()
              << " ms, allocations " << audio.allocations.load() << "\n";
    EXPECT_GT (menusChosen, 100);
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_EQ (audio.allocations.load(), 0) << "the audio thread allocates nothing";
}

// While an edit of the live pattern holds the pattern lock, the audio thread keeps playing its copy.
TEST_F (LaneSoak, TheAudioThreadPlaysOnWhileAnEditHoldsThePattern)
{
    AudioThread audio (*proc);
    audio.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return audio.blocks.load() > 5; }, 5000));

    bool playedMeanwhile = false;
    proc->editLivePattern (false,
                           [&] (gk::Pattern& p)
                           {
                               const auto before = audio.blocks.load();
                               const auto until = juce::Time::getMillisecondCounterHiRes() + 5000.0;
                               while (audio.blocks.load() < before + 20 &&
                                      juce::Time::getMillisecondCounterHiRes() < until)
                                   juce::Thread::sleep (1);
                               playedMeanwhile = audio.blocks.load() >= before + 20;
                               p.lanes[0].steps[0].on = !p.lanes[0].steps[0].on;
                           });
    audio.stopThread (4000);
    EXPECT_TRUE (playedMeanwhile) << "the audio thread waited for the editor";
}
