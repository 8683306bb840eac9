/*
 * Works out, for each chunk, the grid segments, the random draws and the knob amounts the effects
 * read. control() splits the chunk wherever the beat or the 1/16 changes: a new beat draws CHAOS
 * nudges, a new 1/16 draws HACKA's, GLITCH's and TONHÖJD's choices, and a new beat also FRYS's;
 * each segment gets a copy of the counters and choices. amounts() fills rows.amount only once the
 * amounts can move; until then state.smoothed serves the whole chunk, and amountsVary and
 * chunkPeak tell the effects which holds.
 */
#include "engine/effects/fast/ChunkContext.h"

#include "engine/effects/Mangler.h"

namespace gk::fast
{
// Four running maxima over 16 values a pass, then single vectors, then the rest one by one; e.g. n
// = 70 takes four passes of 16, one vector of 4 and two single values.
bool ChunkContext::anyAtLeastZero (const float* f, int n) noexcept
{
    // The largest value that is a number: max4 (m, v) keeps m where v is NaN.
    const Vec4 none = splat4 (-1.0f);
    Vec4 m0 = none, m1 = none, m2 = none, m3 = none;
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        m0 = max4 (m0, load4 (f + i));
        m1 = max4 (m1, load4 (f + i + 4));
        m2 = max4 (m2, load4 (f + i + 8));
        m3 = max4 (m3, load4 (f + i + 12));
    }
    for (; i + 4 <= n; i += 4)
        m0 = max4 (m0, load4 (f + i));
    // Accumulators that never ran still hold -1 and add nothing.
    bool used = anyOf ((m0 >= 0.0f) | (m1 >= 0.0f) | (m2 >= 0.0f) | (m3 >= 0.0f));
    for (; i < n; ++i)
        used |= f[i] >= 0.0f;
    return used;
}

// Whether the amounts can still move: a force in the block, a CHAOS nudge on its way, or a
// smoother not yet at rest (bit for bit). Asked again whenever a beat brings new nudges.
bool ChunkContext::canMove() const noexcept
{
    if (anyForce)
        return true;
    for (int k = 0; k < kNumEffects; ++k)
    {
        const float off = state.chaosOffset[(size_t) k];
        if (bitsOf (off + (state.chaosTarget[(size_t) k] - off) * chaosGlide) != bitsOf (off))
            return true;
        // The target is clamped as in amounts(), so the test sees exactly the step the loop would
        // take.
        const float target = std::max (0.0f, std::min (knob[k] + off, 1.0f));
        const float sm = state.smoothed[(size_t) k];
        if (bitsOf (sm + (target - sm) * amountGlide) != bitsOf (sm))
            return true;
    }
    return false;
}

//==============================================================================
// Grid, draws and amounts.

bool ChunkContext::changedAt (int j, int64_t beat, int64_t sixteenth) const noexcept
{
    const double position = positionAt (j);
    // The 1e-7 nudge matches control(), so both agree on the sample where a line is crossed.
    return floorToInt (position + 1.0e-7) != beat || floorToInt (4.0 * position + 1.0e-7) != sixteenth;
}

// The amounts of samples [from, to).
void ChunkContext::amounts (int from, int to) noexcept
{
    static_assert (kNumEffects == 12);
    if (!amountsMove)
    {
        // rows.amount is kept filled once an earlier segment of this chunk has made it vary, so
        // these samples still find their values there.
        if (amountsVary)
        {
            const Vec4 s0 = load4 (state.smoothed.data()), s1 = load4 (state.smoothed.data() + 4),
                       s2 = load4 (state.smoothed.data() + 8);
            for (int j = from; j < to; ++j)
            {
                store4 (rows.amount[j], s0);
                store4 (rows.amount[j] + 4, s1);
                store4 (rows.amount[j] + 8, s2);
            }
        }
        return;
    }
    // The first moving sample of the chunk: the samples before it held the stored values, so those
    // are written out and become the starting peaks.
    if (!amountsVary)
    {
        // Until now they held still.
        for (int q = 0; q < 3; ++q)
            chunkPeak4[q] = load4 (state.smoothed.data() + 4 * q);
        for (int j = 0; j < from; ++j)
            for (int q = 0; q < 3; ++q)
                store4 (rows.amount[j] + 4 * q, chunkPeak4[q]);
        amountsVary = true;
    }
    const Vec4 vChaos = splat4 (chaosGlide), vAmt = splat4 (amountGlide), vZero = splat4 (0.0f), vOne = splat4 (1.0f);
    Vec4 off[3], target[3], amt[3], sm[3];
    for (int q = 0; q < 3; ++q)
    {
        off[q] = load4 (state.chaosOffset.data() + 4 * q);
        target[q] = load4 (state.chaosTarget.data() + 4 * q);
        amt[q] = load4 (knob + 4 * q);
        sm[q] = load4 (state.smoothed.data() + 4 * q);
    }
    for (int j = from; j < to; ++j)
    {
        Vec4 av[3];
        for (int q = 0; q < 3; ++q)
        {
            off[q] += (target[q] - off[q]) * vChaos;
            // Knob plus nudge is clamped to 0..1; e.g. 0.8 with a nudge of 0.3 gives 1.
            av[q] = max4 (vZero, min4 (amt[q] + off[q], vOne));
        }
        if (anyForce)
        {
            // FILTER follows a force itself, the others take the larger of force and amount.
            const int i = base + j;
            // A missing row reads -1, which the last select treats as no force.
            auto f = [&] (int k) { return force[k] != nullptr ? force[k][i] : -1.0f; };
            for (int q = 0; q < 3; ++q)
            {
                const Vec4 fv{ f (4 * q), f (4 * q + 1), f (4 * q + 2), f (4 * q + 3) };
                // A force of 1 or more counts as 1.
                const Vec4 fc = select4 (fv < 1.0f, fv, vOne);
                Vec4 forced = max4 (av[q], fc);
                // In FILTER's lane the clamped force replaces the amount, so it can also lower it:
                // amount 0.7 with force 0.2 gives FILTER 0.2 and the others 0.7.
                if (q == fxFilter / 4)
                    forced = select4 (IVec4{ fxFilter % 4 == 0 ? -1 : 0, fxFilter % 4 == 1 ? -1 : 0,
                                             fxFilter % 4 == 2 ? -1 : 0, fxFilter % 4 == 3 ? -1 : 0 },
                                      fc, forced);
                av[q] = select4 (fv >= 0.0f, forced, av[q]);
            }
        }
        for (int q = 0; q < 3; ++q)
        {
            sm[q] = sm[q] + (av[q] - sm[q]) * vAmt;
            store4 (rows.amount[j] + 4 * q, sm[q]);
            chunkPeak4[q] = max4 (chunkPeak4[q], sm[q]);
        }
    }
    // Written back so the next segment or chunk glides on from here.
    for (int q = 0; q < 3; ++q)
    {
        store4 (state.chaosOffset.data() + 4 * q, off[q]);
        store4 (state.smoothed.data() + 4 * q, sm[q]);
    }
}

void ChunkContext::control() noexcept
{
    numSegments = 0;
    amountsVary = false;
    for (int j = 0; j < len;)
    {
        const double position = positionAt (j);
        const int64_t beat = floorToInt (position + 1.0e-7);
        Segment& s = rows.segments[numSegments++];
        s.from = j;
        s.newBeat = false;

        // CHAOS, once per beat: one nudge per effect of at most +-0.9 x chaos.
        if (beat != state.lastBeat)
        {
            state.lastBeat = beat;
            state.sinceBeat = 0;
            s.newBeat = true;
            for (int k = 0; k < kNumEffects; ++k)
            {
                // Each effect is nudged with a chance of 0.7 x chaos; with chaos 0.5 that is 35%,
                // and the nudge falls in -0.45..0.45.
                if (0.7f * chaos > random.nextFloat())
                    state.chaosTarget[(size_t) k] = (2.0f * random.nextFloat() - 1.0f) * chaos * 0.9f;
                else
                    state.chaosTarget[(size_t) k] = 0.0f;
            }
            amountsMove = canMove();
        }
        else
        {
            ++state.sinceBeat;
        }

        // The segment's first sample is smoothed before the draws, so the draws below use its
        // amounts.
        amounts (j, j + 1);

        // The 1/16 grid and its draws.
        const int64_t sixteenth = floorToInt (4.0 * position + 1.0e-7);
        if (sixteenth == state.lastSixteenth)
        {
            ++state.sinceSixteenth;
            ++state.sinceBeatOfGrid;
        }
        else
        {
            const float hackaAmount = state.smoothed[fxHacka], glitchAmount = state.smoothed[fxGlitch],
                        pitchAmount = state.smoothed[fxTonhojd], freezeAmount = state.smoothed[fxFrys];
            state.lastSixteenth = sixteenth;
            state.sinceSixteenth = 0;

            state.choices.hackaDelay = 0.0f;
            // nextInt (15) gives 0..14, so the delay is 1 to 15 sixteenths.
            if (random.nextFloat() < 0.85f * hackaAmount)
                state.choices.hackaDelay = (float) (random.nextInt (15) + 1) * samplesPerSixteenth;

            state.choices.glitchActive = random.nextFloat() < 0.75f * glitchAmount;
            // Larger amounts open the later entries of the tables: GLITCH picks from four grains
            // above 0.6 and four rates above 0.4, from two otherwise.
            state.choices.glitchGrain =
                samplesPerSixteenth / Mangler::grains[(size_t) random.nextInt (glitchAmount > 0.6f ? 4 : 2)];
            state.choices.glitchRate = Mangler::rates[(size_t) random.nextInt (glitchAmount > 0.4f ? 4 : 2)];

            state.choices.pitchRatio = 1.0f;
            if (random.nextFloat() < 0.8f * pitchAmount)
                state.choices.pitchRatio = Mangler::ratios[(size_t) random.nextInt (pitchAmount > 0.6f ? 6 : 2)];

            // Every fourth 1/16 is a beat, and only there does FRYS draw.
            if ((sixteenth & 3) == 0) // a beat
            {
                state.choices.freezeActive = random.nextFloat() < 0.6f * freezeAmount;
                state.choices.freezeLength = (random.nextBool() ? 1.0f / 32.0f : 1.0f / 64.0f) * samplesPerBeat;
                state.sinceBeatOfGrid = 1;
            }
            else
            {
                ++state.sinceBeatOfGrid;
            }
        }
        s.beatPosition = (double) beat;
        s.sinceSixteenth = state.sinceSixteenth;
        s.sinceBeat = state.sinceBeat;
        s.sinceBeatOfGrid = state.sinceBeatOfGrid;
        s.choices = state.choices;

        // Up to the next new beat or 1/16 nothing but the counters moves. Both grids only ever
        // step forward along a block, so the first sample where either has moved is found by
        // halving.
        int lowEnd = j + 1, highEnd = len;
        while (lowEnd < highEnd)
        {
            const int mid = (lowEnd + highEnd) / 2;
            if (changedAt (mid, beat, sixteenth))
                highEnd = mid;
            else
                lowEnd = mid + 1;
        }
        // end is the first sample where beat or 1/16 has moved, or len if none has. Samples j + 1
        // .. end - 1 join this segment, so the counters jump by their count: j = 10 and end = 40
        // add 29.
        const int end = lowEnd;
        amounts (j + 1, end);
        const int64_t more = end - j - 1;
        state.sinceBeat += more;
        state.sinceSixteenth += more;
        state.sinceBeatOfGrid += more;
        s.to = end;
        j = end;
    }

    // With varying amounts the peaks come from the per-sample maxima, otherwise the one steady
    // value is the peak.
    for (int k = 0; k < kNumEffects; ++k)
        chunkPeak[k] = amountsVary ? chunkPeak4[k / 4][k % 4] : state.smoothed[(size_t) k];
}

} // namespace gk::fast
