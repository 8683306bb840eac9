#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux message queue, as the plugin wrappers drive it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace gkdump
{
double pumpFor (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    double busy = 0.0;
    for (;;)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        if (before >= end)
            break;
        if (juce::dispatchNextMessageOnSystemQueue (true))
            busy += juce::Time::getMillisecondCounterHiRes() - before;
        else
            juce::Thread::sleep (1);
    }
    return busy;
}
} // namespace gkdump
