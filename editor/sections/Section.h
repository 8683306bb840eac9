#pragma once

#include "editor/sections/EditorContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A panel of the window. The layout table gives every rectangle in design coordinates of the whole
// window; a section sits at its panel's rectangle and places its children by those same numbers.
class Section : public juce::Component
{
public:
    Section (EditorContext& context, juce::Rectangle<int> panelInDesign)
        : ctx (context)
        , panel (panelInDesign)
    {
        setBounds (panel);
    }

    // A child's bounds from its rectangle in design coordinates.
    juce::Rectangle<int> local (juce::Rectangle<int> design) const { return design - panel.getPosition(); }
    juce::Rectangle<int> local (int x, int y, int w, int h) const { return local ({ x, y, w, h }); }
    void place (juce::Component& c, int x, int y, int w, int h) { c.setBounds (local (x, y, w, h)); }

protected:
    EditorContext& ctx;
    const juce::Rectangle<int> panel;
};
