/*
 * Helpers for editor tests that paint components into images, build mouse events and sample the
 * resulting pixels, plus a processor whose parameter state lets widgets be attached without the
 * full plugin. A test renders once, then counts or samples pixels of the returned image, whose
 * coordinates are the component's local ones.
 */
#include "tests/editor/WidgetTestSupport.h"

#include <cmath>

namespace gk::test
{
juce::Image render (juce::Component& component)
{
    // The true argument clears the image to transparent, so anything the component leaves
    // unpainted reads as alpha 0; a software image keeps getPixelAt on plain memory.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // false means the component's own alpha level is applied, as it would be on screen; children
    // are painted as well.
    component.paintEntireComponent (g, false);
    return image;
}

// The event component and the originator are both the component itself, and the down position and
// time equal the current ones, so the event looks like a fresh press that has not been dragged.
juce::MouseEvent mouseAt (juce::Component& component, juce::ModifierKeys mods, int clicks)
{
    const auto position = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, position, now, clicks, false);
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    // Areas reaching past the image are cut to it; an area wholly outside counts 0.
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;
    return count;
}

juce::Colour pixelAtAngle (const juce::Image& image, juce::Point<float> centre, float radius, float angle)
{
    // Pixel (x, y) covers [x, x + 1) x [y, y + 1); floor picks the pixel that contains the point.
    const float x = centre.x + radius * std::sin (angle);
    // sin for x and minus cos for y measure from twelve o'clock turning clockwise, since y grows
    // downwards: with centre (40, 40) and radius 10, angle 0 lands on (40, 30) and pi / 2 on (50,
    // 40).
    const float y = centre.y - radius * std::cos (angle);
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

namespace
{
    // Four parameters of different shapes: level from 0 to 1 with default 0.25 and a percent text
    // (0.25 reads "25 %"), pan from -1 to 1 centred on 0, cutoff from 20 to 20000 skewed by 0.3 so
    // the low end takes more of the normalised range, and a four-way choice defaulting to index 1.
    juce::AudioProcessorValueTreeState::ParameterLayout tinyLayout()
    {
        const auto percent = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; });

        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{ "level", 1 }, "Level", juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f, percent));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ "pan", 1 }, "Pan",
                                                                 juce::NormalisableRange<float> (-1.0f, 1.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{ "cutoff", 1 }, "Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f),
            1000.0f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ "mode", 1 }, "Mode",
                                                                  juce::StringArray{ "A", "B", "C", "D" }, 1));
        return layout;
    }
} // namespace

// The state is built with no undo manager and the tree type "TINY"; constructing it registers the
// layout's parameters with this processor.
TinyProcessor::TinyProcessor()
    : state (*this, nullptr, "TINY", tinyLayout())
{
}

juce::RangedAudioParameter& TinyProcessor::parameter (const juce::String& id)
{
    // The id must be one of level, pan, cutoff or mode from tinyLayout.
    auto* p = state.getParameter (id);
    jassert (p != nullptr);
    return *p;
}
} // namespace gk::test
