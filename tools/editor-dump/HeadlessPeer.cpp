/*
 * Implements a window with no display: repaint requests are clipped to the window and gathered in
 * a dirty list, and paintPending renders that list into the backing image in one software paint.
 * When the size changes, the backing image is made again and the whole window is marked dirty. The
 * time and area of each paint are added to running totals, which HeadlessWindow reads to report
 * what was painted since its last call.
 */
#include "HeadlessPeer.h"

namespace gkdump
{
HeadlessPeer::HeadlessPeer (juce::Component& c, int styleFlags)
    : juce::ComponentPeer (c, styleFlags)
    , bounds (c.getBounds())
{
}

void HeadlessPeer::setBounds (const juce::Rectangle<int>& newBounds, bool)
{
    bounds = newBounds;
}

void HeadlessPeer::repaint (const juce::Rectangle<int>& area)
{
    // Requests are kept in window-local coordinates, so on a 100x100 window a request for
    // (-10,-10,30,30) is stored as (0,0,20,20), and one wholly outside is dropped.
    const auto clipped = area.getIntersection (bounds.withZeroOrigin());
    if (!clipped.isEmpty())
        dirty.add (clipped);
}

HeadlessPeer::PaintReport HeadlessPeer::paintPending()
{
    PaintReport report;
    // A window of zero width or height paints nothing and keeps its dirty areas for a later call.
    if (bounds.isEmpty())
        return report;

    // The timing includes making a new backing image.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // A new or resized window is painted whole, as after an expose event.
    if (backing.getWidth() != bounds.getWidth() || backing.getHeight() != bounds.getHeight())
    {
        backing =
            juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());
        dirty = bounds.withZeroOrigin();
    }
    if (dirty.isEmpty())
        return report;

    // Areas asked for while painting belong to the next paint.
    juce::RectangleList<int> region;
    // Swapping empties the dirty list before handlePaint, so repaint calls made during this paint
    // start a fresh list.
    region.swapWith (dirty);
    region.consolidate();
    for (const auto& r : region)
        report.pixels += (juce::int64) r.getWidth() * r.getHeight();

    // The renderer is clipped to the region, so only the dirty pixels change and the rest of the
    // image keeps the previous paint.
    juce::LowLevelGraphicsSoftwareRenderer context (backing, {}, region);
    handlePaint (context);
    report.milliseconds = juce::Time::getMillisecondCounterHiRes() - start;
    totals.milliseconds += report.milliseconds;
    totals.pixels += report.pixels;
    return report;
}
} // namespace gkdump
