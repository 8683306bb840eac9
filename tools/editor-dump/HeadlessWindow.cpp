/*
 * Shows an editor in an opaque top-level component whose peer is a HeadlessPeer, and a component
 * listener keeps the window the same size as the editor. paintPending turns the peer's running
 * totals into differences since its last call, so paints that JUCE starts on its own between calls
 * are counted in the next report.
 */
#include "HeadlessWindow.h"

namespace gkdump
{
HeadlessWindow::HeadlessWindow (juce::Component& c)
    : content (c)
{
    setOpaque (true);
    addAndMakeVisible (content);
    content.setTopLeftPosition (0, 0);
    // jmax keeps the window at least 1 pixel each way, so an editor of 0x300 gives a 1x300 window.
    setSize (juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
    content.addComponentListener (this);
    setVisible (true);
    // This creates the peer through createNewPeer, and the peer copies the window's bounds, so
    // setSize has to come first.
    addToDesktop (0);
}

HeadlessWindow::~HeadlessWindow()
{
    content.removeComponentListener (this);
    removeFromDesktop();
    removeChildComponent (&content);
}

juce::ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
{
    return new HeadlessPeer (*this, styleFlags);
}

HeadlessPeer::PaintReport HeadlessWindow::paintPending()
{
    // Before addToDesktop or after removeFromDesktop there is no peer, and the report is all zero.
    auto* peer = dynamic_cast<HeadlessPeer*> (getPeer());
    if (peer == nullptr)
        return {};
    peer->paintPending();
    const auto totals = peer->paintedSoFar();
    // For example, a total of 50 ms with 30 ms already reported gives 20 ms.
    HeadlessPeer::PaintReport sinceLast{ totals.milliseconds - reported.milliseconds, totals.pixels - reported.pixels };
    reported = totals;
    return sinceLast;
}

void HeadlessWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        setSize (juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
}
} // namespace gkdump
