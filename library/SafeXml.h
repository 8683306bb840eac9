#pragma once

#include <juce_core/juce_core.h>

namespace gk
{
// Reading XML and numbers that come from files and hosts, which may be damaged or hostile.
// JUCE 7's parser reads past the end of invalid UTF-8 and never returns from a processing
// instruction inside an element followed by text, and its number parsing overflows on long
// digit runs; these wrappers keep such input away from it.

// The document element, or null when the text is not well-formed, holds a processing instruction
// after the root starts, or does not parse.
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text);

// Same for raw bytes, which must be valid UTF-8.
std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* utf8, size_t numBytes);

// A decimal number (as strtod reads it, surrounding blanks allowed); `fallback` when the text is
// not a number or not finite.
double parseNumber (const juce::String& text, double fallback);

// An integer clamped to [lo, hi]; `fallback` when the text does not start with one.
int parseInteger (const juce::String& text, int lo, int hi, int fallback);
} // namespace gk
