/*
 * TAPE glides the bus amount toward knobs.band and runs three passes over the chunk: the bottom
 * boost, the drive and the top low-pass. Each pass carries its own memory in `tape` from chunk to
 * chunk. While the amount holds, the values workOut derives are used as they are. While it moves,
 * they are written per sample into the tape rows, and the same passes read them there.
 */
#include "engine/effects/fast/BusChunk.h"

namespace gk::fast
{
namespace
{
    // The values are cached for `amount` in valuesFor. At amount 0.5: drive 3, bias 0.04, and the
    // top corner falls from 18 kHz to 13 kHz.
    void workOut (TapeState& t, float amount, float sampleRate) noexcept
    {
        t.valuesFor = amount;
        t.drive = 1.0f + 4.0f * amount;
        const float topHz = 18000.0f - 10000.0f * amount;
        // A one-pole smoothing coefficient for topHz at this sample rate.
        t.topLowPass = 1.0f - std::exp (-2.0f * kPi * topHz / sampleRate);
        t.bias = 0.08f * amount;
        // The curve's output for silence: subtracting it keeps zero in as zero out despite the
        // bias.
        t.atRest = std::tanh (t.bias);
        t.norm = std::pow (t.drive, 0.7f);
    }
} // namespace

// TAPE: more bottom from the 90 Hz memory, the biased tanh drive two samples of both channels at a
// time, then the softer top sample by sample. Turned off, it forgets its memories.
template <int numCh> void BusChunk<numCh>::applyTape() noexcept
{
    const float glide = amountGlide, target = knobs.band;
    float amount = tape.amount;
    float* const xs = rows.x;
    float* const ys = rows.y;
    float* const cs = rows.curve;
    const Vec4 zero4 = splat4 (0.0f);

    // While the amount holds, so do TAPE's values: no rows needed.
    const bool steady = still (amount, target, glide);
    const bool steadyOn = steady && amount > 0.001f;
    // The values are worked out again only when the amount differs from the one they were made
    // for.
    if (steadyOn && amount != tape.valuesFor)
        workOut (tape, amount, sampleRate);
    bool any = steadyOn;
    if (!steady)
    {
        for (int i = 0; i < len; ++i)
        {
            // A one-pole glide: with glide 0.01, from 0 toward 1, the first sample reaches 0.01.
            amount += glide * (target - amount);
            rows.tapeOn[i] = amount > 0.001f;
            if (!rows.tapeOn[i])
                continue;
            any = true;
            if (amount != tape.valuesFor) // only while the amount moves
                workOut (tape, amount, sampleRate);
            rows.tapeBias[i] = tape.bias;
            rows.tapeDrive[i] = tape.drive;
            rows.tapeNorm[i] = tape.norm;
            rows.tapeAtRest[i] = tape.atRest;
            rows.tapeTopLowPass[i] = tape.topLowPass;
            rows.tapeBottom[i] = 0.35f * amount;
            rows.tapeWet[i] = std::min (1.0f, 1.5f * amount);
        }
    }
    tape.amount = amount;
    if (!any)
    {
        tape.lows[0] = tape.lows[1] = tape.top[0] = tape.top[1] = 0.0f;
        return;
    }

    // More bottom: up to 35 % of what lies below 90 Hz.
    const float lowPass = lowPass90, steadyBottom = 0.35f * amount, steadyWet = std::min (1.0f, 1.5f * amount);
    Vec4 lows{ tape.lows[0], tape.lows[1], 0.0f, 0.0f };
    for (int i = 0; i < len; ++i)
    {
        // A sample with TAPE off is left alone in the output, and the filter memory is zeroed, so
        // turning back on mid-chunk starts from silence.
        if (steady || rows.tapeOn[i])
        {
            const float bottom = steady ? steadyBottom : rows.tapeBottom[i];
            const Vec4 x = pairAt (xs, i);
            lows += lowPass * (x - lows);
            storePair (ys, i, x + bottom * lows);
        }
        else
        {
            lows = zero4;
        }
    }
    // With an odd len, the pair past the last sample is zeroed, so the four-wide drive below reads
    // a defined value there.
    if (len < pairs)
        storePair (ys, len, zero4);

    // The drive.
    if (steady)
    {
        const Vec4 bias = splat4 (tape.bias), drive = splat4 (tape.drive);
        const Vec4 atRest = splat4 (tape.atRest), norm = splat4 (tape.norm);
        // Four floats, two pairs, per step up to 2 * pairs.
        for (int f = 0; f < 2 * pairs; f += 4)
            store4 (cs + f, (FastMaths::tanh4 (bias + drive * load4 (ys + f)) - atRest) / norm);
    }
    else
    {
        for (int i = 0; i < pairs; i += 2)
        {
            // The per-sample values are spread to match the two samples in each four-float group.
            const Vec4 curve =
                FastMaths::tanh4 (twice (rows.tapeBias, i) + twice (rows.tapeDrive, i) * load4 (ys + 2 * i));
            store4 (cs + 2 * i, (curve - twice (rows.tapeAtRest, i)) / twice (rows.tapeNorm, i));
        }
    }

    // The softer top.
    const float steadyTopLowPass = tape.topLowPass;
    Vec4 top{ tape.top[0], tape.top[1], 0.0f, 0.0f };
    for (int i = 0; i < len; ++i)
    {
        if (steady || rows.tapeOn[i])
        {
            const float cut = steady ? steadyTopLowPass : rows.tapeTopLowPass[i];
            const float wet = steady ? steadyWet : rows.tapeWet[i];
            top += cut * (pairAt (cs, i) - top);
            const Vec4 x2 = pairAt (ys, i);
            // The wet share reaches 1 at amount 2/3.
            storePair (xs, i, x2 + wet * (top - x2));
        }
        else
        {
            top = zero4;
        }
    }
    // Only the lanes of real channels are kept as memory.
    for (int c = 0; c < numCh; ++c)
    {
        tape.lows[c] = lows[c];
        tape.top[c] = top[c];
    }
}

// Built for buses of one and of two channels.
template void BusChunk<1>::applyTape() noexcept;
template void BusChunk<2>::applyTape() noexcept;
} // namespace gk::fast
