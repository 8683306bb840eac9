#pragma once

#include <functional>

namespace gk::test
{
// Runs the JUCE message loop on the calling thread (which must be the message thread) until
// `done` returns true or `timeoutMs` passes. Returns whether `done` became true.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000);

// Runs the message loop for a while.
void pumpFor (int ms);
} // namespace gk::test
