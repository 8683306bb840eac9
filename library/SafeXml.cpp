/*
 * Guards JUCE's XML and number parsing against damaged input. The byte overload checks the size
 * and the UTF-8 first, then hands a String to the text overload. That overload scans for
 * processing instructions and only then calls XmlDocument::parse. The number helpers read through
 * strtod and strtoll instead of JUCE's own conversion.
 */
#include "library/SafeXml.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace gk
{
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text)
{
    // The scan stops at the first '<' that opens an element, skipping "<?" and "<!". For
    // "<?xml?><a>x<?p?></a>" it stops at "<a" and then finds "<?p", so the result is null.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == '<' && p[1] != '?' && p[1] != '!')
        {
            if (p.indexOf (juce::CharPointer_ASCII ("<?")) >= 0)
                return {};
            break;
        }
    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* utf8, size_t numBytes)
{
    // isValidString takes an int length, so anything beyond INT_MAX is refused rather than
    // truncated.
    if (utf8 == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};
    const auto* chars = static_cast<const char*> (utf8);
    if (!juce::CharPointer_UTF8::isValidString (chars, (int) numBytes))
        return {};
    return parseXmlSafely (juce::String (juce::CharPointer_UTF8 (chars), numBytes));
}

double parseNumber (const juce::String& text, double fallback)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return fallback;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (s.c_str(), &end);
    // Trailing text is accepted: "12abc" gives 12. "1e999" gives HUGE_VAL, which isfinite rejects.
    if (end == s.c_str() || !std::isfinite (v))
        return fallback;
    return v;
}

int parseInteger (const juce::String& text, int lo, int hi, int fallback)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    errno = 0;
    // For lo 0, hi 127 and fallback 64: "300" gives 127, "-5" gives 0, and "" or "x" give 64.
    const long long v = std::strtoll (s.c_str(), &end, 10);
    if (end == s.c_str())
        return fallback;
    return (int) juce::jlimit ((long long) lo, (long long) hi, v); // strtoll saturates on overflow
}
} // namespace gk
