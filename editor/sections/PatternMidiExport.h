#pragma once

#include "engine/patterns/PatternMidi.h"

#include <juce_core/juce_core.h>

class GruskProcessor;

// DRA MIDI's file function: the live pattern as the player would play its first four bars now (tempo,
// sample rate, seed, the loops in the slots), groove at rest.
namespace patternmidi
{
// The settings the player's output depends on, read from the processor.
gk::PatternMidiSettings settingsFor (const GruskProcessor& processor);

// Where the files go: "<music folder>/Vindskafte/GRUSK MIDI".
juce::File folder();

// Writes "GRUSK MIDI <bank> <yyyy-mm-dd HH.MM.SS>.mid" (a suffix when the name is taken; no file is ever
// replaced) and returns it; no file when the pattern plays nothing or the write fails.
juce::File save (const GruskProcessor& processor);
} // namespace patternmidi
