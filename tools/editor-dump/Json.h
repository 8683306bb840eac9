#pragma once

#include <juce_core/juce_core.h>

namespace gkdump
{
// Writes a var as UTF-8 JSON (JUCE's own writer escapes every non-ASCII letter, which makes the
// dumps hard to read and to grep). Objects and arrays nested deeper than `inlineDepth` are
// written on one line, so a list of records reads one record a line.
juce::String toJson (const juce::var& value, int inlineDepth = 2);

// A number rounded to at most three decimals, as JSON needs it (no trailing zeros).
juce::var rounded (double value);
} // namespace gkdump
