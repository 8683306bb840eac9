#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws a titled section of the window: a rounded panel, the title at its top left and the hint at its top right.
// Both texts are Swedish and translated here; an empty text is left out.
void drawPanel (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& title, const juce::String& hint);
