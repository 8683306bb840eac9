#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
void ChunkContext::filterCoeffsFor (float filterAmount) noexcept
{
    if (filterAmount == state.filterCoeffsAmount) // the same amount gives the same coefficients
        return;
    state.filterCoeffsAmount = filterAmount;
    const float fromMiddle = filterAmount - 0.5f;
    const float reach = 2.0f * std::abs (fromMiddle);
    const float cornerHz = fromMiddle > 0.0f ? 20.0f * std::pow (250.0f, reach) : 20000.0f * std::pow (0.0075f, reach);
    const float resonance = 0.45f * reach + 0.3f;
    const float damping = resonance < 0.0f ? 2.0f : (resonance > 1.0f ? 0.1f : 2.0f - 1.9f * resonance);
    state.filterCoeffs.set (svfGain (cornerHz, sampleRate), damping);
}

// Work of other effects that depends on nothing of the chunk's signal, done inside FILTER's loop so
// that its chains of dependent operations overlap those of the FILTER: DUBB's feedback band (when
// every tap lies before the chunk) and TONHÖJD's fading mix.
struct FilterRideAlong
{
    bool dubbBand = false, pitchFade = false;
    bool tapsRead = false; // DUBB's taps are in tapL and tapR already
    const float* ringLeft = nullptr;
    const float* ringRight = nullptr;
    int ringLength = 0, writeIndex = 0;
    float tapDelay = 0.0f;
    SvfCoeffs highPass, lowPass;
    SvfState4 highMemory, lowMemory;
    float* tapL = nullptr;
    float* tapR = nullptr;
    float* bandL = nullptr;
    float* bandR = nullptr;
    float pitchMix = 0.0f;

    void operator() (int j) noexcept
    {
        if (dubbBand)
        {
            float tl, tr;
            if (tapsRead)
            {
                tl = tapL[j];
                tr = tapR[j];
            }
            else
            {
                FxRing::readAt (ringLeft, ringRight, ringLength, writeIndex, tapDelay, tl, tr);
                writeIndex = writeIndex + 1 < ringLength ? writeIndex + 1 : 0;
                tapL[j] = tl;
                tapR[j] = tr;
            }
            const Vec4 tap{ tl, tr, 0.0f, 0.0f };
            const Vec4 band =
                svfTick4 (lowPass, lowMemory, highPassOf4 (highPass, tap, svfTick4 (highPass, highMemory, tap))).lp;
            bandL[j] = band[0];
            bandR[j] = band[1];
        }
        if (pitchFade)
            pitchMix += (0.0f - pitchMix) * 0.004f; // TONHÖJD's mix falling to rest
    }
};

FilterRideAlong ChunkContext::rideAlong() noexcept
{
    FilterRideAlong ride;
    if (dubbMode == dubbAhead)
    {
        FxRing& ring = rings[ringDubb];
        ride.dubbBand = true;
        ride.ringLeft = ring.channel (0);
        ride.ringRight = ring.channel (1);
        ride.ringLength = ring.getSize();
        ride.writeIndex = ring.getWriteIndex();
        ride.tapDelay = dubbTapDelay;
        ride.highPass = state.dubbHighPass;
        ride.lowPass = state.dubbLowPass;
        ride.highMemory = state.dubbHighMemory;
        ride.lowMemory = state.dubbLowMemory;
        ride.tapL = rows.tap[0];
        ride.tapR = rows.tap[1];
        ride.bandL = rows.band[0];
        ride.bandR = rows.band[1];
        // The delay holds for the block: the taps come from consecutive samples.
        const int last = (ride.writeIndex + len - 1) % ride.ringLength;
        ride.tapsRead = FxRing::readRun (ride.ringLeft, ride.ringRight, ride.ringLength, (double) ride.ringLength,
                                         (double) (ride.ringLength - 3), (double) (ride.writeIndex - 1),
                                         (double) (last - 1), len, dubbTapDelay, ride.tapL, ride.tapR);
    }
    ride.pitchMix = state.pitchMix;
    // Fading only while the mix still moves: a tiny mix can stick where its step flushes to zero.
    ride.pitchFade = pitchIdle && bitsOf (ride.pitchMix + (0.0f - ride.pitchMix) * 0.004f) != bitsOf (ride.pitchMix);
    return ride;
}

void ChunkContext::filter() noexcept
{
    FilterRideAlong ride = rideAlong();
    if (ride.dubbBand || ride.pitchFade)
        filterWith<true> (ride);
    else
        filterWith<false> (ride);
    if (ride.dubbBand)
    {
        state.dubbHighMemory = ride.highMemory;
        state.dubbLowMemory = ride.lowMemory;
    }
    if (ride.pitchFade)
        state.pitchMix = ride.pitchMix;
}

template <bool withRideAlong>
void ChunkContext::filterRun (const SvfCoeffs c, float fromMiddle, SvfState4& memory, FilterRideAlong& rideAlong,
                              int from, int to) noexcept
{
    float* L = rows.x[0];
    float* R = rows.x[1];
    // Local copies, so the loops keep them in registers.
    SvfState4 s = memory;
    FilterRideAlong ride = rideAlong;
    if (!(std::abs (fromMiddle) > 0.02f))
    {
        // The signal passes; the states keep running.
        for (int j = from; j < to; ++j)
        {
            svfTick4 (c, s, Vec4{ L[j], R[j], 0.0f, 0.0f });
            if constexpr (withRideAlong)
                ride (j);
        }
    }
    else if (fromMiddle > 0.0f)
    {
        for (int j = from; j < to; ++j)
        {
            const Vec4 x{ L[j], R[j], 0.0f, 0.0f };
            const Vec4 y = highPassOf4 (c, x, svfTick4 (c, s, x));
            L[j] = y[0];
            R[j] = y[1];
            if constexpr (withRideAlong)
                ride (j);
        }
    }
    else
    {
        for (int j = from; j < to; ++j)
        {
            const SvfOut4 o = svfTick4 (c, s, Vec4{ L[j], R[j], 0.0f, 0.0f });
            L[j] = o.lp[0];
            R[j] = o.lp[1];
            if constexpr (withRideAlong)
                ride (j);
        }
    }
    memory = s;
    if constexpr (withRideAlong)
        rideAlong = ride;
}

template <bool withRideAlong> void ChunkContext::filterWith (FilterRideAlong& rideAlong) noexcept
{
    float* L = rows.x[0];
    float* R = rows.x[1];
    SvfState4 s = state.filterMemory;
    FilterRideAlong ride = rideAlong; // a local copy, so the loop keeps it in registers
    const int offset = filterGridOffset();
    const int firstGrid = std::min (len, offset == 0 ? 0 : 16 - offset);
    if (!amountsVary)
    {
        // One amount for the chunk: the carried coefficients up to the first grid sample, then
        // those of this amount.
        const float filterAmount = state.smoothed[fxFilter];
        const float fromMiddle = filterAmount - 0.5f;
        filterRun<withRideAlong> (state.filterCoeffs, fromMiddle, s, ride, 0, firstGrid);
        if (firstGrid < len)
        {
            filterCoeffsFor (filterAmount);
            filterRun<withRideAlong> (state.filterCoeffs, fromMiddle, s, ride, firstGrid, len);
        }
        state.filterMemory = s;
        rideAlong = ride;
        return;
    }
    // The coefficients of every grid sample first (library calls), then the filter in a loop
    // free of calls. Set 0 holds the carried coefficients when the chunk starts off the grid.
    const Row amount = row (fxFilter);
    SvfCoeffs* sets = rows.filterSets;
    sets[0] = state.filterCoeffs;
    for (int j = firstGrid; j < len; j += 16)
    {
        filterCoeffsFor (amount[j]);
        sets[(offset + j) >> 4] = state.filterCoeffs;
    }
    for (int j = 0; j < len; ++j)
    {
        const float filterAmount = amount[j];
        const float fromMiddle = filterAmount - 0.5f;
        const SvfCoeffs& c = sets[(offset + j) >> 4];
        const Vec4 x{ L[j], R[j], 0.0f, 0.0f };
        const SvfOut4 o = svfTick4 (c, s, x);
        if (std::abs (fromMiddle) > 0.02f)
        {
            if (fromMiddle > 0.0f)
            {
                const Vec4 y = highPassOf4 (c, x, o);
                L[j] = y[0];
                R[j] = y[1];
            }
            else
            {
                L[j] = o.lp[0];
                R[j] = o.lp[1];
            }
        }
        if constexpr (withRideAlong)
            ride (j);
    }
    state.filterMemory = s;
    rideAlong = ride;
}

} // namespace gk::fast
