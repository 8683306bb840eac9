/*
 * Accumulates each channel's peak, sum of squares, frame count and non-finite sample count across
 * successive add calls. rms and toDb turn those running totals into levels afterwards.
 */
#include "Levels.h"

#include <cmath>
#include <limits>

namespace gkhost
{
void Levels::add (const float* const* channels, uint32_t numFrames)
{
    for (size_t c = 0; c < chans.size(); ++c)
    {
        auto& ch = chans[c];
        // This is counted before the null check and before non-finite samples are skipped, so both
        // lower the RMS as if they were silence.
        ch.count += numFrames;

        if (channels[c] == nullptr)
            continue;

        for (uint32_t i = 0; i < numFrames; ++i)
        {
            const double x = channels[c][i];

            if (!std::isfinite (x))
            {
                ++ch.nonFinite;
                continue;
            }

            ch.peak = std::fmax (ch.peak, std::fabs (x));
            ch.sumSquares += x * x;
        }
    }
}

double Levels::rms (int channel) const noexcept
{
    const auto& ch = chans[(size_t) channel];
    return ch.count == 0 ? 0.0 : std::sqrt (ch.sumSquares / (double) ch.count);
}

double Levels::toDb (double linear) noexcept
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}
} // namespace gkhost
