#pragma once

#include "PaintedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace gkdump
{
// A picture of a component tree and the texts that painting it drew.
struct Capture
{
    juce::Image image;
    std::vector<PaintedText> texts; // in the design root's coordinates, in painting order
};

// Paints `window` and its children at their size into an image through JUCE's software renderer,
// noting every glyph on the way. Text positions and sizes are mapped into the coordinates of
// `designRoot` (a component inside `window`, or `window` itself), and each text names the
// deepest component under its centre. Components buffered to an image are painted directly
// for the capture (their cached image would hide their texts) and buffered again afterwards.
Capture captureWindow (juce::Component& window, const juce::Component& designRoot);

// Writes an image as PNG; false when the file cannot be written.
bool writePng (const juce::Image& image, const juce::File& file);

// The texts as JSON (a list of records) or as tab-separated lines for people.
juce::var textsToVar (const std::vector<PaintedText>& texts);
juce::String textsToTable (const std::vector<PaintedText>& texts);
} // namespace gkdump
