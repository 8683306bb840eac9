/*
 * Builds the editor's fonts from a style name and a pixel height on the platform's default
 * sans-serif face; both public functions go through one local helper.
 */
#include "editor/look/GkFonts.h"

namespace GkFonts
{
namespace
{
    juce::Font sansSerif (const char* style, float heightPx)
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), style, heightPx);
    }
} // namespace

juce::Font regular (float heightPx)
{
    return sansSerif ("Regular", heightPx);
}

juce::Font bold (float heightPx)
{
    return sansSerif ("Bold", heightPx);
}
} // namespace GkFonts
