#include "engine/effects/fast/BusChunk.h"

namespace gk::fast
{
// The GLUE compressor and clipper: the level detector sample by sample, the static curve four
// samples at a time, the gain reduction with its slow average sample by sample, then the gain and
// the clipper two samples of both channels at a time. Turned off, it forgets its level and gain.
template <int numCh> void BusChunk<numCh>::glueCompressor() noexcept
{
    const float glide = amountGlide, target = knobs.lim, detect = detection;
    float amount = compressor.amount;
    float detector = compressor.detector, reduction = compressor.reductionDb, slow = compressor.slowReductionDb;
    float* const xs = rows.x;

    const bool moves = !still (amount, target, glide);
    if (!moves && !(amount > 0.001f))
    {
        // Off and at rest: the detector and the gain reduction only hold zeros.
        compressor.detector = compressor.reductionDb = compressor.slowReductionDb = 0.0f;
        return;
    }

    // The detector (unless it rode along the saturation's loop), and while the amount moves, the
    // amount of every sample.
    bool any = !moves;
    for (int i = 0; i < (detectorDone ? 0 : len); ++i)
    {
        if (moves)
        {
            amount += glide * (target - amount);
            rows.compressorAmount[i] = amount;
            rows.compressorOn[i] = amount > 0.001f;
            if (!rows.compressorOn[i])
            {
                detector = 0.0f;
                rows.detector[i] = detector;
                continue;
            }
            any = true;
        }
        float peak = std::abs (xs[2 * i]);
        if (numCh > 1)
            peak = std::max (peak, std::abs (xs[2 * i + 1]));
        detector += detect * (peak - detector);
        rows.detector[i] = detector;
    }
    compressor.amount = amount;
    if (!detectorDone)
        compressor.detector = detector;
    if (!any)
    {
        compressor.reductionDb = compressor.slowReductionDb = 0.0f;
        return;
    }

    // The level and the static curve: threshold -4 to -24 dB, ratio 2:1 to 4:1, a 6 dB soft knee.
    for (int i = 0; i < fours; i += 4)
    {
        const Vec4 amt = moves ? load4 (rows.compressorAmount + i) : splat4 (amount);
        const Vec4 level = max4 (splat4 (-100.0f), 20.0f * FastMaths::log10_4 (load4 (rows.detector + i) + 0.000001f));
        const Vec4 threshold = -4.0f - 20.0f * amt;
        const Vec4 ratio = 2.0f + 2.0f * amt;
        const Vec4 slope = 1.0f - 1.0f / ratio;
        const Vec4 over = level - threshold;
        const Vec4 knee = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
        store4 (rows.reductionDb + i, select4 (over > 3.0f, slope * over, select4 (over > -3.0f, knee, splat4 (0.0f))));
    }

    // The gain reduction and its slow average; the gain in dB gives most of the long-term reduction
    // back, plus up to 6 dB.
    const float attack = reductionAttack, release = reductionRelease, slowness = slowGlide;
    float largest = largestReductionDb;
    const float makeUpTop = 6.0f * amount;
    for (int i = 0; i < len; ++i)
    {
        if (moves && !rows.compressorOn[i])
        {
            reduction = slow = 0.0f;
            rows.makeUpDb[i] = 0.0f;
            continue;
        }
        const float toward = rows.reductionDb[i];
        reduction += (toward - reduction) * (reduction < toward ? attack : release);
        largest = std::max (largest, reduction);
        slow += slowness * (reduction - slow);
        rows.makeUpDb[i] = 0.9f * slow - reduction + (moves ? 6.0f * rows.compressorAmount[i] : makeUpTop);
    }
    largestReductionDb = largest;
    compressor.reductionDb = reduction;
    compressor.slowReductionDb = slow;

    // The gain, then the clipper bends what is left above 0.6 towards 0.95.
    for (int i = 0; i < fours; i += 4)
    {
        const Vec4 m = load4 (rows.makeUpDb + i);
        store4 (rows.gain + i, select4 (m > -100.0f, FastMaths::dbToGain4 (m), splat4 (0.0f)));
        const Vec4 amt = moves ? load4 (rows.compressorAmount + i) : splat4 (amount);
        store4 (rows.clipMix + i, min4 (splat4 (1.0f), 3.0f * amt));
    }
    for (int i = 0; i < pairs; i += 2)
    {
        const IVec4 active = moves ? (IVec4) (twice (rows.compressorAmount, i) > 0.001f) : IVec4{ -1, -1, -1, -1 };
        const Vec4 gain = twice (rows.gain, i);
        const Vec4 clipMix = twice (rows.clipMix, i);
        const Vec4 x = load4 (xs + 2 * i);
        const Vec4 y = x * gain;
        const Vec4 a = abs4 (y);
        const IVec4 high = a > 0.6f;
        Vec4 clipped = y;
        if (high[0] | high[1] | high[2] | high[3])
            clipped = select4 (high, copysign4 (0.6f + 0.35f * FastMaths::tanh4 ((a - 0.6f) / 0.35f), y), y);
        store4 (xs + 2 * i, select4 (active, y + clipMix * (clipped - y), x));
    }
}

template void BusChunk<1>::glueCompressor() noexcept;
template void BusChunk<2>::glueCompressor() noexcept;
} // namespace gk::fast
