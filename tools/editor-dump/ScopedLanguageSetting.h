#pragma once

#include <juce_core/juce_core.h>

namespace gkdump
{
// Points XDG_CONFIG_HOME at a private folder holding the language setting
// "Vindskafte/KUGGVERKET.settings" with "sprak" set to the given code ("sv" or "en"), in JUCE's XML
// properties format, while alive. The previous XDG_CONFIG_HOME comes back afterwards.
class ScopedLanguageSetting
{
public:
    explicit ScopedLanguageSetting (const juce::String& code);
    ~ScopedLanguageSetting();

    const juce::File& settingsFile() const noexcept { return file; }

private:
    juce::File folder, file;
    juce::String previous;
    bool hadPrevious = false;
};
} // namespace gkdump
