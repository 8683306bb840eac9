/*
 * Draws a rounded bar whose height follows a relaxed-read linear peak on a decibel scale and turns
 * the accent colour above the hot level.
 */
#include "editor/widgets/Meter.h"

#include "editor/look/GkColours.h"

#include <cmath>

Meter::Meter (const std::atomic<float>* peakToShow)
    : peak (peakToShow)
{
    setOpaque (false);
}

float Meter::fillFraction (float linearPeak)
{
    // The negated test also catches NaN; a 0.5 peak, about -6 dB, fills (48 - 6) / 48, near 0.875.
    if (!(linearPeak > 0.0f))
        return 0.0f;
    const float db = 20.0f * std::log10 (linearPeak);
    if (!(db > kFloorDb))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (db - kFloorDb) / -kFloorDb);
}

void Meter::paint (juce::Graphics& g)
{
    constexpr float corner = 2.0f;
    const auto area = getLocalBounds().toFloat();
    g.setColour (GkColours::raised);
    g.fillRoundedRectangle (area, corner);

    const float level = peak != nullptr ? peak->load (std::memory_order_relaxed) : 0.0f;
    const float fraction = fillFraction (level);
    if (fraction <= 0.0f)
        return;

    // Only reached with a positive level, so the logarithm is finite.
    const bool hot = 20.0f * std::log10 (level) > kHotDb;
    g.setColour (hot ? GkColours::sodium : GkColours::cold);
    g.fillRoundedRectangle (area.withTop (area.getBottom() - fraction * area.getHeight()), corner);
}
