/*
 * Drives JUCE's system message queue by hand on the calling thread, so tests can wait for timers
 * and posted messages. pumpFor is pumpUntil with a time deadline as its condition.
 */
#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux message queue, as the plugin wrappers drive it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace gk::test
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        // With true, the call returns false when nothing is pending, and the one-millisecond sleep
        // keeps the loop from spinning.
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void pumpFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    // The extra 1000 ms timeout lets the deadline condition, not the timeout, end the loop.
    pumpUntil ([end] { return juce::Time::getMillisecondCounterHiRes() > end; }, ms + 1000);
}
} // namespace gk::test
