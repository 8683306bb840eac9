#pragma once

#include <juce_events/juce_events.h>

#include <optional>

// Keeps the message thread from running while a host thread builds or tears down the instance.
//
// JUCE's LV2 wrapper creates, prepares and destroys the processor on the host's thread while its
// own message thread runs the timer, the asynchronous update and loop hand-overs. As the processor's
// first base, this hold is taken before any member is built and, once taken in the destructor, is
// let go only after every member and later base is gone, so no message-thread callback can be
// mid-flight while they are built or die. On the message thread itself it holds nothing.
class MessageThreadHold
{
protected:
    MessageThreadHold() { hold(); }
    ~MessageThreadHold() = default;

    void hold()
    {
        if (!lock.has_value() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            lock.emplace();
    }

    void letGo() { lock.reset(); }

private:
    std::optional<juce::MessageManagerLock> lock;
};
