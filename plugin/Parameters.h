#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace gk::params
{
constexpr int kNumParameters = 51;

// The host-facing parameter tree, in creation order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The value texts of the float parameters, exposed for tests and for the editor's labels.
juce::String percentText (float v);
juce::String swingText (float v);
juce::String toneText (float v);
juce::String sceneText (float v);
juce::String millisecondsText (float v);
juce::String jitterText (float v);
juce::String cutoffText (float v);
juce::String shapeText (float v);
juce::String envelopeText (float v);
juce::String decibelsText (float v);

// The 17 parameters of the FRIKTION page, knob undo and the friction/bus dice.
const juce::StringArray& friktionIds();

// Choice texts of "drift", "ettan" and "dna".
const juce::StringArray& driftChoices();
const juce::StringArray& ettanChoices();
const juce::StringArray& dnaChoices();

// Writes a plain (not normalised) value through the host-notifying setter so the host records it.
// Returns false when no parameter has the ID.
bool setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue,
               bool withGesture = false);

// A parameter's current plain value (0 when the ID is unknown).
float getPlain (const juce::AudioProcessorValueTreeState& state, const juce::String& id);

// The values a new instance sets after construction, so it starts with a lived-in feel.
struct ConstructionValue
{
    const char* id;
    float value;
};
const std::array<ConstructionValue, 12>& constructionValues();
} // namespace gk::params
