/*
 * Edits single lanes: Euclidean rhythms, rotation, a shape test, random re-rolls and the pocket
 * dice. euclidHit is the hit test shared by applyEuclid and dicePocket. randomLane runs full
 * generate calls and screens one lane of each through laneAccepted, for at most eight attempts.
 * takeGeneratedLane copies only length, rate and steps. Lengths are clamped to 1..kMaxSteps for
 * counting, while applyEuclid and dicePocket also switch off the steps past the length.
 */
#include "engine/patterns/LaneOps.h"

#include "engine/loops/Candidates.h"

#include <algorithm>

namespace gk
{
namespace
{
    int positiveMod (long long a, int n) noexcept
    {
        // C++ % keeps the sign of a, so the extra + n folds negatives in: a = -3, n = 16 gives 13.
        return (int) (((a % n) + n) % n);
    }

    Step freshHit (Ref ref, float velocity) noexcept
    {
        Step s;
        s.on = true;
        s.ref = ref;
        s.velocity = velocity;
        return s;
    }

    bool anyUsableSlot (const SlotLoops& loops, const SlotUse& use) noexcept
    {
        // A slot counts when it is loaded and used; its slice count is not checked.
        for (size_t i = 0; i < 4; ++i)
            if (loops[i] != nullptr && use[i])
                return true;
        return false;
    }
} // namespace

bool euclidHit (int j, int k, int n, int r) noexcept
{
    if (n < 1 || k <= 0 || j < 0 || j >= n)
        return false;
    if (k >= n)
        return true;
    const int x = positiveMod ((long long) j + r, n);
    // Example: j = 2, k = 3, n = 8, r = 1 gives x = 3 and 9 % 8 = 1 < 3, a hit. A positive r makes
    // step j play what step j + r would unrotated.
    return ((long long) k * x) % n < k;
}

void applyEuclid (Lane& lane, const std::vector<Ref>& cands, int hits, int rotation, int lengthOverride) noexcept
{
    if (lengthOverride >= 1)
        lane.length = std::min (lengthOverride, kMaxSteps);
    // The clamp keeps a length of 0 or beyond kMaxSteps inside a valid range.
    const int n = std::clamp (lane.length, 1, kMaxSteps);

    auto plays = [] (const Step& s) { return s.on && s.ref.slice >= 0; };

    // The slice the lane plays most often decides the sound of new hits.
    Ref main{};
    int bestCount = 0;
    for (int j = 0; j < n; ++j)
    {
        if (!plays (lane.steps[j]))
            continue;
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += (plays (lane.steps[i]) && lane.steps[i].ref == lane.steps[j].ref) ? 1 : 0;
        // Strictly greater means the ref seen first wins a tie in count.
        if (count > bestCount)
        {
            bestCount = count;
            main = lane.steps[j].ref;
        }
    }
    if (bestCount == 0)
    {
        // The lane is left unchanged here, except that a length override has already been applied.
        if (cands.empty() || cands[0].slice < 0)
            return;
        main = cands[0];
    }

    const int k = std::min (hits, n);
    for (int j = 0; j < kMaxSteps; ++j)
    {
        Step& s = lane.steps[j];
        // Steps at or past n always fail euclidHit and are switched off. A hit step that already
        // plays keeps its ref, velocity and other settings; only silent or sliceless hits become
        // new hits of main at 0.85.
        if (!euclidHit (j, k, n, rotation))
            s.on = false;
        else if (!plays (s))
            s = freshHit (main, 0.85f);
    }
}

void rotateLane (Lane& lane, int dir) noexcept
{
    const int n = std::clamp (lane.length, 1, kMaxSteps);
    Step moved[kMaxSteps];
    for (int j = 0; j < n; ++j)
        moved[positiveMod ((long long) j + dir, n)] = lane.steps[j];
    std::copy (moved, moved + n, lane.steps);
}

bool laneAccepted (const Lane& lane, int group) noexcept
{
    const int len = std::clamp (lane.length, 1, kMaxSteps);
    int m = 0, run = 0, current = 0;
    for (int j = 0; j < len; ++j)
    {
        if (lane.steps[j].on)
        {
            ++m;
            run = std::max (run, ++current);
        }
        else
            current = 0;
    }
    // This only lifts run to 2: runs at both ends are not added up across the wrap.
    if (lane.steps[0].on && lane.steps[len - 1].on && run < 2)
        run = 2; // the wrap joins the last and the first step

    switch (group)
    {
    case kGroupKick:
        return true;
    case kGroupVirvel:
        return m > 0 && run <= 2 && m <= len / 2;
    case kGroupHat:
        // A hat may fill all but one of its steps; when its length is above 15 it may fill every
        // step.
        return m > 0 && (m < len - 1 || lane.length > 15);
    case kGroupPerc:
        if (lane.length == 16)
            return m > 0 && run <= 2 && m <= len / 2;
        return m > 0 && m <= len / 2;
    case kGroupTon:
        return m > 0 && run <= 3 && m <= len / 2;
    case kGroupTextur:
        // At length 16 TEXTUR allows at most 4 hits; at length 11 or less, at most 2.
        return m > 0 && m <= (lane.length > 11 ? len / 4 : 2);
    default:
        return false;
    }
}

std::optional<Lane> randomLane (const SlotLoops& loops, const SlotUse& use, juce::Random& random, int lane, float galen,
                                float tathet)
{
    if (lane < 0 || lane >= kNumLanes || !anyUsableSlot (loops, use))
        return std::nullopt;

    Lane result;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const float t = random.nextFloat();
        const float u = random.nextFloat();
        // Two draws per attempt come before generate: 35% of attempts use KORS, and the density is
        // jittered by up to ±0.15 before clamping.
        const float density = std::clamp (tathet + (u - 0.5f) * 0.3f, 0.0f, 1.0f);
        result = generate (loops, use, random, galen, density, t < 0.35f).lanes[lane];
        if (laneAccepted (result, lane))
            break;
    }
    // When all eight attempts are refused, the last one is returned anyway.
    return result;
}

void takeGeneratedLane (Lane& live, const Lane& generated) noexcept
{
    live.length = generated.length;
    live.rate = generated.rate;
    std::copy (std::begin (generated.steps), std::end (generated.steps), live.steps);
}

// Rows follow lane order. Columns 0..3 are the length choices, and 4..5 give an inclusive range of
// hit counts.
const int kPocketRules[kNumLanes][6]{
    // four length choices, fewest hits, most hits
    { 16, 16, 16, 16, 4, 4 }, // KICK (never diced)
    { 16, 15, 16, 13, 2, 4 }, // VIRVEL
    { 15, 13, 11, 16, 4, 8 }, // HAT
    { 13, 11, 15, 7, 3, 5 },  // PERC
    { 11, 13, 7, 15, 2, 4 },  // TON
    { 11, 7, 13, 5, 1, 3 },   // TEXTUR
};

void dicePocket (Pattern& pattern, const SlotLoops& loops, const SlotUse& use, juce::Random& random)
{
    int elevens = 0;
    for (int i = 0; i < kNumLanes; ++i)
    {
        Lane& lane = pattern.lanes[i];
        if (isKickLane (i) || lane.lock)
            continue;
        const int* rule = kPocketRules[i];

        int len = rule[random.nextInt (4)];
        // The length is drawn and an eleven counted even when the lane is then skipped for lack of
        // candidates.
        if (len == 11 && ++elevens > 1)
            len = 13; // one eleven-step lane per press is enough polyrhythm

        const std::vector<Ref> cands = candidates (loops, use, i);
        if (cands.empty())
            continue;

        // Example: HAT draws 4 + nextInt(5), that is 4..8 hits. TEXTUR at length 5 gets 1..3, all
        // kept below the length.
        int k = rule[4] + random.nextInt (rule[5] - rule[4] + 1);
        k = std::min (k, len - 1);
        const int r = random.nextInt (len);
        const Ref a = cands[(size_t) random.nextInt ((int) cands.size())];
        const Ref b = cands[(size_t) random.nextInt ((int) cands.size())];

        lane.length = len;
        lane.rate = Rate::sixteenth;
        for (int j = 0; j < kMaxSteps; ++j)
        {
            Step& s = lane.steps[j];
            if (!euclidHit (j, k, len, r))
            {
                s.on = false;
                continue;
            }
            // Hits are rebuilt from scratch, dropping any earlier condition, ratchet or effect.
            // Each hit makes three draws: slice (b 30%, a 70%), velocity, then the ghost chance.
            s = freshHit (random.nextFloat() < 0.3f ? b : a, 0.0f);
            s.velocity = 0.65f + 0.35f * random.nextFloat();
            if (random.nextFloat() < 0.15f)
            {
                s.velocity = 0.4f; // a ghost note
                s.condition = Condition::chance50;
            }
        }
        // A lane that gets re-rolled is always unmuted; kick, locked lanes and lanes without
        // candidates keep their mute.
        lane.mute = false;
    }
}
} // namespace gk
