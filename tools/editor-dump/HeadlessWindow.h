#pragma once

#include "HeadlessPeer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gkdump
{
// A top-level window on a headless peer that shows one component (an editor) at its top-left
// and follows its size, as a plugin host's window does.
class HeadlessWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit HeadlessWindow (juce::Component& content);
    ~HeadlessWindow() override;

    // Paints what was asked to be repainted, and reports every paint since the last call (JUCE
    // paints at once in some cases, such as when the window first appears).
    HeadlessPeer::PaintReport paintPending();

    juce::Component& getContent() noexcept { return content; }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override;

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    juce::Component& content;
    HeadlessPeer::PaintReport reported;
};
} // namespace gkdump
