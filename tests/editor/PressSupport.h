#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gk::test
{
// A mouse event at `at` (local to the component) of a press that began at `pressedAt`, as the
// component would receive it during a gesture.
inline juce::MouseEvent
pressEvent (juce::Component& component, juce::Point<float> at, juce::Point<float> pressedAt,
            juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, pressedAt, now, clicks, at != pressedAt);
}

// One gesture on a component: press at `from`, drag through `path`, release at the last point.
struct Gesture
{
    juce::Component& target;
    juce::Point<float> from;

    void down() { target.mouseDown (pressEvent (target, from, from)); }
    void dragTo (juce::Point<float> p) { target.mouseDrag (pressEvent (target, p, from)); }
    void upAt (juce::Point<float> p) { target.mouseUp (pressEvent (target, p, from, {})); }
};
} // namespace gk::test
