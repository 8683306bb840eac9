#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gkdump
{
// The component's dynamic class name, demangled ("juce::TextButton", "GruskContent").
juce::String className (const juce::Component& c);

// "Class" or "Class 'name'", to name a component in messages and dumps.
juce::String describe (const juce::Component& c);

// The component whose coordinates are the design coordinates: the first one, breadth first
// under `top`, whose class name is `designClass` (with or without namespace). Without one, the
// largest transformed child of `top`, else `top` itself.
const juce::Component& findDesignRoot (const juce::Component& top, const juce::String& designClass);

// Every component under `top` (itself included), depth first in child order, as a list of
// records: index, parent, depth, class, name, id, bounds (x, y, w, h in the coordinates of
// `designRoot`), visible, showing (it and every parent up to `top` visible), enabled, and what
// the kind of component shows: text, tooltip, toggle, items with their IDs, selected ID,
// slider value and range.
juce::var dumpComponents (const juce::Component& top, const juce::Component& designRoot);

// The deepest showing component under `top` that contains `point` (in `top`'s coordinates),
// the front-most where siblings overlap.
const juce::Component* deepestComponentAt (const juce::Component& top, juce::Point<float> point);
} // namespace gkdump
