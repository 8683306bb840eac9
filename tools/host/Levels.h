#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gkhost
{
// Peak and RMS of each output channel over a whole render.
class Levels
{
public:
    explicit Levels (int numChannels = 0)
        : chans ((size_t) (numChannels > 0 ? numChannels : 0))
    {
    }

    void add (const float* const* channels, uint32_t numFrames);

    int numChannels() const noexcept { return (int) chans.size(); }
    double peak (int channel) const noexcept { return chans[(size_t) channel].peak; }
    double rms (int channel) const noexcept;
    uint64_t nonFinite (int channel) const noexcept { return chans[(size_t) channel].nonFinite; }

    // 20 log10 of a linear level, -inf for silence.
    static double toDb (double linear) noexcept;

private:
    struct Channel
    {
        double peak = 0.0;
        double sumSquares = 0.0;
        uint64_t count = 0;
        uint64_t nonFinite = 0;
    };

    std::vector<Channel> chans;
};
} // namespace gkhost
