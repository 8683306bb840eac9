#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gkdump
{
// A window without a display: it keeps the bounds it is given, gathers the areas its component
// asks to repaint, and paints them into an image when told to, as a real window does on its
// next frame. A component on such a peer is showing, so editors that only work while shown
// (timers, animations) work as they would in a host.
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& component, int styleFlags);

    // What one paint of the pending areas cost.
    struct PaintReport
    {
        double milliseconds = 0.0;
        juce::int64 pixels = 0; // area repainted
    };

    // Paints every area asked for since the last paint; nothing when none was asked for.
    PaintReport paintPending();

    // Every paint so far added up, those JUCE asked for itself included.
    PaintReport paintedSoFar() const noexcept { return totals; }

    // What the window shows so far.
    const juce::Image& image() const noexcept { return backing; }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override;
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override;
    void performAnyPendingRepaintsNow() override { paintPending(); }
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> dirty;
    juce::Image backing;
    PaintReport totals;
};
} // namespace gkdump
