#pragma once

#include <juce_core/juce_core.h>

namespace gk
{
// The user's music folder: XDG_MUSIC_DIR from the XDG user directories, else ~/Music.
inline juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

// The user's configuration folder: XDG_CONFIG_HOME when it names an absolute folder, else ~/.config.
// (JUCE's application data folder is always ~/.config on Linux.)
inline juce::File configFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}
} // namespace gk
