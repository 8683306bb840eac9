#include "engine/effects/fast/BusChunk.h"

namespace gk::fast
{
namespace
{
    void workOut (GlueSaturationState& s, float amount) noexcept
    {
        s.valuesFor = amount;
        s.bias = 0.18f * amount;
        s.drive = 1.0f + 7.0f * amount;
        s.norm = 1.0f / std::pow (s.drive, 0.62f);
        s.atRest = std::tanh (s.bias);
    }
} // namespace

// GLUE's warm asymmetric saturation: a biased tanh curve, two samples of both channels at a time,
// then its 12 kHz low-pass sample by sample.
template <int numCh> void BusChunk<numCh>::glueSaturation() noexcept
{
    const float glide = filterGlide, target = knobs.gtejp;
    float amount = saturation.amount;
    float* const xs = rows.x;
    float* const ys = rows.y;

    // While the amount holds, so do the curve's values: no rows needed.
    const bool steady = still (amount, target, glide);
    const bool steadyOn = steady && amount > 0.001f;
    if (steadyOn && amount != saturation.valuesFor)
        workOut (saturation, amount);
    bool any = steadyOn;
    if (!steady)
    {
        for (int i = 0; i < len; ++i)
        {
            amount += glide * (target - amount);
            rows.saturationOn[i] = amount > 0.001f;
            if (!rows.saturationOn[i])
                continue; // (the vector pass works such samples out too; nothing uses the result)
            any = true;
            if (amount != saturation.valuesFor) // only while the amount moves
                workOut (saturation, amount);
            rows.saturationBias[i] = saturation.bias;
            rows.saturationDrive[i] = saturation.drive;
            rows.saturationNorm[i] = saturation.norm;
            rows.saturationAtRest[i] = saturation.atRest;
            rows.saturationWet[i] = std::min (1.0f, 1.4f * amount);
        }
    }
    saturation.amount = amount;
    if (!any)
        return;

    if (steady)
    {
        const Vec4 bias = splat4 (saturation.bias), drive = splat4 (saturation.drive);
        const Vec4 atRest = splat4 (saturation.atRest), norm = splat4 (saturation.norm);
        for (int f = 0; f < 2 * pairs; f += 4)
            store4 (ys + f, (FastMaths::tanh4 (bias + drive * load4 (xs + f)) - atRest) * norm);
    }
    else
    {
        for (int i = 0; i < pairs; i += 2)
        {
            const Vec4 curve = FastMaths::tanh4 (twice (rows.saturationBias, i) +
                                                 twice (rows.saturationDrive, i) * load4 (xs + 2 * i));
            store4 (ys + 2 * i, (curve - twice (rows.saturationAtRest, i)) * twice (rows.saturationNorm, i));
        }
    }

    const float lowPass = saturationLowPass, steadyWet = std::min (1.0f, 1.4f * amount);
    Vec4 memory{ saturation.lowPassed[0], saturation.lowPassed[1], 0.0f, 0.0f };
    // While the compressor is on and at rest, its level detector rides along this loop, sample by
    // sample just after the saturation: the two chains of dependent operations overlap.
    const bool detectorRides = still (compressor.amount, knobs.lim, amountGlide) && compressor.amount > 0.001f;
    const float detect = detection;
    float detector = compressor.detector;
    for (int i = 0; i < len; ++i)
    {
        if (steady || rows.saturationOn[i])
        {
            const float wet = steady ? steadyWet : rows.saturationWet[i];
            const Vec4 x = pairAt (xs, i);
            memory += lowPass * (pairAt (ys, i) - memory);
            storePair (xs, i, x + wet * (memory - x));
        }
        if (detectorRides)
        {
            float peak = std::abs (xs[2 * i]);
            if (numCh > 1)
                peak = std::max (peak, std::abs (xs[2 * i + 1]));
            detector += detect * (peak - detector);
            rows.detector[i] = detector;
        }
    }
    for (int c = 0; c < numCh; ++c)
        saturation.lowPassed[c] = memory[c];
    if (detectorRides)
    {
        compressor.detector = detector;
        detectorDone = true;
    }
}

template void BusChunk<1>::glueSaturation() noexcept;
template void BusChunk<2>::glueSaturation() noexcept;
} // namespace gk::fast
