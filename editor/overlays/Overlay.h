#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A layer that covers its whole parent when shown. It starts hidden; the owner adds it as a child and shows it on
// demand. It follows the parent's size while it lives in it.
class Overlay : public juce::Component
{
public:
    Overlay();

    void show();
    void hide();
    void toggle();

    void parentHierarchyChanged() override;
    void parentSizeChanged() override;

private:
    void coverParent();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};
