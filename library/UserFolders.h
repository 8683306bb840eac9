#pragma once

#include <juce_core/juce_core.h>

namespace gk
{
// The user's music folder: XDG_MUSIC_DIR from the XDG user directories, else ~/Music.
inline juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

// The user's configuration folder (~/.config unless XDG says otherwise).
inline juce::File configFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace gk
