#pragma once

#include "sprak/Sprak.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace sprak::test
{
// Sets (or, with nullopt, unsets) environment variables while alive and restores them afterwards.
class ScopedEnv
{
public:
    ScopedEnv (std::initializer_list<std::pair<const char*, std::optional<std::string>>> values)
    {
        for (const auto& [name, value] : values)
        {
            if (previous.count (name) == 0)
            {
                const char* old = std::getenv (name);
                previous[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            }
            set (name, value);
        }
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : previous)
            set (name.c_str(), value);
    }

private:
    static void set (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }
    std::map<std::string, std::optional<std::string>> previous;
};

// A locale environment with only LANG set (the other categories unset).
inline ScopedEnv onlyLang (const char* lang)
{
    return ScopedEnv{ { "LC_ALL", std::nullopt },
                      { "LC_ADDRESS", std::nullopt },
                      { "LC_IDENTIFICATION", std::nullopt },
                      { "LC_MESSAGES", std::nullopt },
                      { "LANG", lang != nullptr ? std::optional<std::string> (lang) : std::nullopt } };
}

// The language state as the editor sees it once a setting was loaded.
inline void english()
{
    sprak::laddat() = true;
    sprak::lage() = true;
}
inline void swedish()
{
    sprak::laddat() = true;
    sprak::lage() = false;
}

// The value stored under "sprak" as the file holds it, read without sprak's own code.
inline juce::String storedValue (const juce::File& file)
{
    if (auto xml = juce::parseXML (file))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == "sprak")
                return e->getStringAttribute ("val");
    return {};
}
} // namespace sprak::test
