/*
 * Rolls new knob settings for one section and returns the parameter writes in order. Each case
 * pushes values in a fixed statement order, so a given generator state always yields the same
 * list. maybe spends one draw when it misses and two when it hits, so the number of draws depends
 * on the outcomes. drag clamps the friction delays to 0..45 ms.
 */
#include "engine/patterns/KnobDice.h"

#include "engine/effects/FxTable.h"

#include <algorithm>

namespace gk
{
namespace
{
    // "Chance p: lo + span·u, else 0": the value draw is only made when the chance hits.
    float maybe (juce::Random& random, float p, float lo, float span)
    {
        if (random.nextFloat() < p)
            return lo + span * random.nextFloat();
        return 0.0f;
    }

    float drag (float v)
    {
        return std::clamp (v, 0.0f, 45.0f);
    }
} // namespace

std::vector<KnobValue> diceSection (int section, juce::Random& random)
{
    std::vector<KnobValue> out;
    // Each push_back is its own statement so the draws happen in exactly this order.
    switch (section)
    {
    case sectionGroove:
    {
        out.push_back ({ "svang", 0.05f + 0.4f * random.nextFloat() });
        const float driftDraw = random.nextFloat();
        // Drift is off 40% of the time, otherwise it is a choice index of 1..5; nextInt is only
        // drawn in the second case.
        out.push_back ({ "drift", driftDraw < 0.4f ? 0.0f : (float) (1 + random.nextInt (5)) });
        out.push_back ({ "ratchet", maybe (random, 0.6f, 0.05f, 0.25f) });
        out.push_back ({ "fyll", maybe (random, 0.6f, 0.1f, 0.4f) });
        out.push_back ({ "mutera", maybe (random, 0.5f, 0.05f, 0.2f) });
        out.push_back ({ "accent", maybe (random, 0.7f, 0.2f, 0.45f) });
        out.push_back ({ "pump", maybe (random, 0.5f, 0.1f, 0.4f) });
        out.push_back ({ "dejavu", 0.3f + 0.6f * random.nextFloat() });
        out.push_back ({ "rulle", maybe (random, 0.6f, 0.1f, 0.35f) });
        const float dnaDraw = random.nextFloat();
        // DNA is off 20% of the time, otherwise it is a choice index of 1..7.
        out.push_back ({ "dna", dnaDraw < 0.2f ? 0.0f : (float) (1 + random.nextInt (7)) });
        out.push_back ({ "dnamangd", 0.5f + 0.5f * random.nextFloat() });
        // The seed is an integer from 1 to 9999.
        out.push_back ({ "seed", (float) (1 + random.nextInt (9999)) });
        break;
    }
    case sectionKnasigt:
    {
        bool chosen[kNumEffects]{};
        // Two or three picks, but duplicates are possible, so one to three effects end up chosen.
        const int picks = random.nextInt (2) + 2;
        for (int i = 0; i < picks; ++i)
            chosen[random.nextInt (kNumEffects)] = true;
        for (int i = 0; i < kNumEffects; ++i)
        {
            float v;
            // The filter rests at 0.5 and, when chosen, moves to 0.3..0.7; any other chosen effect
            // gets 0.1..0.55. Only chosen effects make a value draw, in effect index order.
            if (i == fxFilter)
                v = chosen[i] ? 0.3f + 0.4f * random.nextFloat() : 0.5f;
            else
                v = chosen[i] ? 0.1f + 0.45f * random.nextFloat() : 0.0f;
            out.push_back ({ fxId (i), v });
        }
        out.push_back ({ "kaos", maybe (random, 0.5f, 0.05f, 0.3f) });
        break;
    }
    case sectionBuss:
        out.push_back ({ "lim", 0.2f + 0.5f * random.nextFloat() });
        out.push_back ({ "band", maybe (random, 0.7f, 0.1f, 0.45f) });
        break;
    case sectionFriktion:
    {
        // The base is 6..22 ms. Example: a base of 10 gives drag1 5..11 ms, drag2 9..18 ms and
        // drag3 10..20 ms.
        const float base = 6.0f + 16.0f * random.nextFloat();
        out.push_back ({ "drag1", drag ((0.5f + 0.6f * random.nextFloat()) * base) });
        out.push_back ({ "drag2", drag ((0.9f + 0.9f * random.nextFloat()) * base) });
        out.push_back ({ "drag3", drag ((1.0f + random.nextFloat()) * base) });
        out.push_back ({ "drag4", drag ((0.2f + 0.6f * random.nextFloat()) * base) });
        out.push_back ({ "drag5", drag ((0.6f + random.nextFloat()) * base) });
        out.push_back ({ "troghet", 0.25f + 0.6f * random.nextFloat() });
        out.push_back ({ "jitter", 0.5f + 2.0f * random.nextFloat() });
        out.push_back ({ "interlock", 0.2f + 0.6f * random.nextFloat() });
        out.push_back ({ "dwell", maybe (random, 0.7f, 0.04f, 0.21f) });
        out.push_back ({ "turing", maybe (random, 0.7f, 0.05f, 0.25f) });
        out.push_back ({ "svans", 0.1f + 0.5f * random.nextFloat() });
        break;
    }
    default:
        // An unknown section returns an empty list without touching the generator.
        break;
    }
    return out;
}
} // namespace gk
