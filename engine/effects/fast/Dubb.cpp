#include "engine/effects/fast/ChunkContext.h"

namespace gk::fast
{
// DUBB: 3/16 ping-pong with band-passed feedback; the taps ring out after the knob closes.
void ChunkContext::dubb() noexcept
{
    float* L = rows.x[0];
    float* R = rows.x[1];
    FxRing& ring = rings[ringDubb];
    if (dubbMode == dubbSilent)
    {
        // Nothing to echo and nothing sent: the taps would add zeros.
        ring.writeSilence (len);
        return;
    }
    if (dubbMode == dubbInChunk)
    {
        dubbSampleBySample();
        return;
    }

    // Every tap of the chunk was written before the chunk, so FILTER's loop has worked out the
    // feedback band already; the sends go several at a time. (While asleep the ring and the
    // filters hold nothing but zeros, and with nothing sent, sleeping or not gives the same
    // samples.)
    state.dubbAsleep = false;
    const int ringSize = ring.getSize();
    const SvfState4 hs = state.dubbHighMemory, ls = state.dubbLowMemory;
    const float* tapL = rows.tap[0];
    const float* tapR = rows.tap[1];
    const float* bandL = rows.band[0];
    const float* bandR = rows.band[1];

    // Ping-pong: each side sends with the other side's filtered tap; two samples per vector.
    const Row amount = row (fxDubb);
    float* sendL = rows.send[0];
    float* sendR = rows.send[1];
    for (int j = 0; j < len; j += 2)
    {
        const int j1 = j + 1 < len ? j + 1 : j;
        const float a0 = amount[j], a1 = amount[j1];
        const float f0 = 0.42f * a0 + 0.45f, f1 = 0.42f * a1 + 0.45f;
        const Vec4 send = FastMaths::tanh4 (Vec4{ a0 * L[j] + f0 * bandR[j], a0 * R[j] + f0 * bandL[j],
                                                  a1 * L[j1] + f1 * bandR[j1], a1 * R[j1] + f1 * bandL[j1] });
        sendL[j] = send[0];
        sendR[j] = send[1];
        sendL[j1] = send[2];
        sendR[j1] = send[3];
    }
    ring.writeBlock (sendL, sendR, len);
    int64_t quiet = state.dubbQuiet;
    for (int j = 0; j < len; ++j)
    {
        L[j] += 0.8f * tapL[j];
        R[j] += 0.8f * tapR[j];
        quiet = (bitsOf (sendL[j]) | bitsOf (sendR[j])) == 0 ? quiet + 1 : 0;
    }
    state.dubbQuiet = quiet;
    // Asleep: a whole ring of positive zeros behind us and filters at rest.
    if (quiet >= ringSize)
    {
        const IVec4 held = (IVec4) hs.ic1 | (IVec4) hs.ic2 | (IVec4) ls.ic1 | (IVec4) ls.ic2;
        state.dubbAsleep = (held[0] | held[1] | held[2] | held[3]) == 0;
    }
}

// DUBB at tempi so fast that the echo lands inside the chunk.
void ChunkContext::dubbSampleBySample() noexcept
{
    float* L = rows.x[0];
    float* R = rows.x[1];
    FxRing& dubbRing = rings[ringDubb];
    const Row amount = row (fxDubb);
    for (int j = 0; j < len; ++j)
    {
        const float dubbAmount = amount[j];
        if (state.dubbAsleep && dubbAmount == 0.0f)
        {
            dubbRing.write (0.0f, 0.0f);
            continue;
        }
        state.dubbAsleep = false;
        float tapL, tapR;
        dubbRing.read (dubbTapDelay, tapL, tapR);
        const Vec4 tap{ tapL, tapR, 0.0f, 0.0f };
        const Vec4 band =
            svfTick4 (state.dubbLowPass, state.dubbLowMemory,
                      highPassOf4 (state.dubbHighPass, tap, svfTick4 (state.dubbHighPass, state.dubbHighMemory, tap)))
                .lp;
        const float feedback = 0.42f * dubbAmount + 0.45f;
        const Vec4 send = FastMaths::tanh4 (
            Vec4{ dubbAmount * L[j] + feedback * band[1], dubbAmount * R[j] + feedback * band[0], 0.0f, 0.0f });
        const float sendL = send[0], sendR = send[1];
        dubbRing.write (sendL, sendR);
        L[j] += 0.8f * tapL;
        R[j] += 0.8f * tapR;
        state.dubbQuiet = (bitsOf (sendL) | bitsOf (sendR)) == 0 ? state.dubbQuiet + 1 : 0;
        if (state.dubbQuiet >= dubbRing.getSize())
        {
            const IVec4 held = (IVec4) state.dubbHighMemory.ic1 | (IVec4) state.dubbHighMemory.ic2 |
                               (IVec4) state.dubbLowMemory.ic1 | (IVec4) state.dubbLowMemory.ic2;
            state.dubbAsleep = (held[0] | held[1] | held[2] | held[3]) == 0;
        }
    }
}

} // namespace gk::fast
