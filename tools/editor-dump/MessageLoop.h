#pragma once

namespace gkdump
{
// Runs JUCE's message loop on the calling thread (the message thread) for `milliseconds` of wall
// clock time, so timers fire and asynchronous work runs as in a host. Returns the time spent
// handling messages, without the time spent waiting for them.
double pumpFor (double milliseconds);
} // namespace gkdump
