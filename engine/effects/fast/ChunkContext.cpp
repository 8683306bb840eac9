/*
 * Builds the fast mangler context's per-block constants and runs each chunk through its effects.
 * The constructor turns seconds and the block's tempo step into sample counts and one-pole
 * coefficients, clamps the knobs, keeps only the force rows worth following, and captures the
 * rings' channel pointers and one shared write index. chunk() reads the chunk in, lets control()
 * work out segments and amounts, decides how TONHÖJD and DUBB must run, calls the twelve effects
 * in a fixed order, writes the result back and advances the write index.
 */
#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
ChunkContext::ChunkContext (ManglerState& s, ChunkRows& r, juce::Random& generator,
                            std::array<FxRing, numRings>& ringsIn, double rate, double position, double step,
                            const float* amounts, float chaosIn, const float* const* forces, int n) noexcept
    : state (s)
    , rows (r)
    , random (generator)
    , rings (ringsIn)
    , ppq (position)
    , ppqPerSample (step)
{
    sampleRate = (float) rate;
    fadeSamples = 0.003f * sampleRate;
    // The amounts glide with a time constant of fadeSamples samples: at 48 kHz that is 144, so
    // each sample closes about 0.69% of the gap.
    amountGlide = 1.0f - std::exp (-1.0f / fadeSamples);
    chaosGlide = 1.0f - std::exp (-1.0f / (0.03f * sampleRate));
    gateGlide = 1.0f - std::exp (-1.0f / (0.0015f * sampleRate));
    // A step of 1/24000 ppq per sample gives 24000 samples a beat and 6000 a sixteenth.
    samplesPerBeat = (float) (1.0 / ppqPerSample);
    samplesPerSixteenth = samplesPerBeat * 0.25f;
    grainFadeSamples = 0.0007f * sampleRate;
    pitchWindow = 0.045f * sampleRate;
    dubbTapDelay = 0.75f * samplesPerBeat - 1.0f;
    chaos = clamp01 (chaosIn);

    for (int k = 0; k < kNumEffects; ++k)
        knob[k] = amounts != nullptr ? clamp01 (amounts[k]) : (k == fxFilter ? 0.5f : 0.0f);

    // Only channels that force something somewhere in this block are looked at per sample; the
    // player hands over all twelve, mostly holding -1.
    if (forces != nullptr)
    {
        for (int k = 0; k < kNumEffects; ++k)
        {
            const float* f = forces[k];
            // A row of -1 throughout stays null, so the per-sample path in amounts() never reads
            // it.
            if (f != nullptr && anyAtLeastZero (f, n))
            {
                force[k] = f;
                anyForce = true;
            }
        }
    }

    for (int ring = 0; ring < numRings; ++ring)
    {
        ringL[ring] = rings[(size_t) ring].channel (0);
        ringR[ring] = rings[(size_t) ring].channel (1);
    }
    // Every ring is taken to share HACKA's ring size and write index; maxDelay, passed to every
    // read, keeps delays three samples short of a full ring.
    ringLength = rings[ringHacka].getSize();
    ringLengthAsDouble = (double) ringLength;
    maxDelay = (double) (ringLength - 3);
    writeAt = rings[ringHacka].getWriteIndex();
    // Decided once for the block; control() asks again on each new beat.
    amountsMove = canMove();
}

void ChunkContext::chunk (float* left, float* right, int from, int count) noexcept
{
    base = from;
    len = count;
    // In: NaN and infinities count as silence.
    saneSamples (left + base, rows.x[0], len);
    // A mono block copies the left row into the right, so every effect always works on two rows.
    if (right != nullptr)
        saneSamples (right + base, rows.x[1], len);
    else
        std::copy (rows.x[0], rows.x[0] + len, rows.x[1]);

    // Cleared so that taps() and beatPositions() work their rows out afresh for this chunk's first
    // user.
    tapsReady = false;
    positionsReady = false;
    control();

    bool wanted = false; // TONHÖJD's mix heads for 1 somewhere in the chunk
    if (chunkPeak[fxTonhojd] > 0.01f)
        for (int g = 0; g < numSegments; ++g)
            wanted |= rows.segments[g].choices.pitchRatio != 1.0f;
    pitchIdle = !wanted && !(state.pitchMix > 0.001f);

    // DUBB skips its work only while asleep and with a zero amount over the whole chunk.
    if (state.dubbAsleep && chunkPeak[fxDubb] == 0.0f)
        dubbMode = dubbSilent;
    else
    {
        // If the tap reaches back at least a whole chunk, every tap was written before the chunk;
        // e.g. 17999 against 64 gives dubbAhead, and a non-positive delay gives 0, so dubbInChunk.
        const double reach =
            dubbTapDelay > 0.0f ? std::min ((double) dubbTapDelay, (double) (rings[ringDubb].getSize() - 3)) : 0.0;
        dubbMode = reach >= (double) len ? dubbAhead : dubbInChunk;
    }

    // Each effect reads and overwrites rows.x, so each hears the output of the one before it.
    gate();
    filter();
    kross();
    hacka();
    glitch();
    tonhojd();
    frys();
    stamma();
    baklanges();
    tejp();
    scratch();
    dubb();

    std::copy (rows.x[0], rows.x[0] + len, left + base);
    if (right != nullptr)
        std::copy (rows.x[1], rows.x[1] + len, right + base);
    // A single subtraction wraps the index, so a chunk must not be longer than the ring.
    writeAt += len;
    if (writeAt >= ringLength)
        writeAt -= ringLength;
}

} // namespace gk::fast
