/*
 * Mutates a working pattern once per bar. rullenBar visits each unlocked, unmuted lane with the
 * chance from rullenVisitChance and tries up to five random edits through mutate. It keeps the
 * first edit that changes the lane and passes rullenLaneValid, or, for a lane that already broke
 * its rule, one that adds no hits. It then pushes the old lane onto that lane's history, which
 * mutate's kind 7 can copy back later. Every draw comes from the caller's juce::Random in a fixed
 * order, so the same seed and inputs give the same result.
 */
#include "engine/patterns/Rullen.h"

#include "engine/loops/Candidates.h"

#include <algorithm>
#include <vector>

namespace gk
{
namespace
{
    int countHits (const Lane& lane, int n) noexcept
    {
        int hits = 0;
        for (int i = 0; i < n; ++i)
            hits += lane.steps[i].on ? 1 : 0;
        return hits;
    }

    // Longest run of consecutive hits among the first n steps; the lane loops, so a run may wrap.
    int longestRun (const Lane& lane, int n) noexcept
    {
        int best = 0, cur = 0;
        // The scan runs over 2n steps so a run that wraps past the end is found. For n = 4 with
        // hits on 0, 2 and 3, the second pass sees 2, 3, 0 and returns 3. An all-hit lane counts
        // up to 2n, hence the cap at n.
        for (int i = 0; i < 2 * n; ++i)
        {
            cur = lane.steps[i % n].on ? cur + 1 : 0;
            best = std::max (best, cur);
        }
        return std::min (best, n);
    }

    bool changedFrom (const Lane& a, const Lane& orig, int n) noexcept
    {
        // Only on, ref, velocity, smear and reverse are compared, so a change to condition or
        // ratchet alone does not count as a change.
        for (int i = 0; i < n; ++i)
        {
            const auto& x = a.steps[i];
            const auto& y = orig.steps[i];
            if (x.on != y.on || x.ref != y.ref || x.velocity != y.velocity || x.smear != y.smear ||
                x.reverse != y.reverse)
                return true;
        }
        return false;
    }

    int topBits (juce::Random& random, int bits) noexcept
    {
        // Keeps the top `bits` bits of one 32-bit draw. Callers pass 1 or 3, giving 0..1 or 0..7.
        return (int) ((uint32_t) random.nextInt() >> (32 - bits));
    }

    // Applies one mutation kind to `lane`; an impossible kind changes nothing.
    void mutate (Lane& lane, int m, int kind, int n, const std::vector<int>& hits, const std::vector<int>& holes,
                 const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use, juce::Random& random,
                 const std::deque<Lane>& history)
    {
        // This needs a non-empty hits list, so every case that uses it returns early when hits is
        // empty.
        auto pickHit = [&] { return hits[(size_t) random.nextInt ((int) hits.size())]; };

        switch (kind)
        {
        case 0: // nudge one step later or earlier
        {
            if (hits.empty())
                return;
            const int a = pickHit();
            // The neighbour wraps around, so moving step 0 earlier lands on step n - 1. The swap
            // happens only into an empty step, otherwise the lane stays as it was.
            const int t = random.nextBool() ? (a + 1) % n : (a + n - 1) % n;
            if (!lane.steps[t].on)
                std::swap (lane.steps[a], lane.steps[t]);
            return;
        }
        case 1: // a related slice
        {
            if (hits.empty())
                return;
            const int a = pickHit();
            const Ref old = lane.steps[a].ref;
            const Ref fresh = sibling (loops, use, m, old, random);
            // 40% of the time every hit sharing the old slice moves to the new one, so a repeated
            // sound stays consistent across the lane.
            if (random.nextFloat() < 0.4f)
            {
                for (int i = 0; i < n; ++i)
                    if (lane.steps[i].on && lane.steps[i].ref == old)
                        lane.steps[i].ref = fresh;
            }
            lane.steps[a].ref = fresh;
            return;
        }
        case 2: // accent or ghost
        {
            if (hits.empty())
                return;
            auto& st = lane.steps[pickHit()];
            // A soft step (below 0.45) becomes an accent at 0.75..0.95; anything else becomes a
            // ghost at 0.3..0.4.
            st.velocity = st.velocity < 0.45f ? 0.75f + 0.2f * random.nextFloat() : 0.3f + 0.1f * random.nextFloat();
            return;
        }
        case 3: // ghost copy into a hole
        {
            if (holes.empty() || hits.empty())
                return;
            const int t = holes[(size_t) random.nextInt ((int) holes.size())];
            // On the kick lane, a hole on a step divisible by 4 ends this attempt without a
            // change.
            if (isKickLane (m) && t % 4 == 0)
                return;
            const int s = pickHit();
            auto copy = lane.steps[s];
            // The copy keeps the source step's slice and reverse flag but plays once,
            // unconditionally, unsmeared and quiet at 0.3..0.55.
            copy.velocity = 0.3f + 0.25f * random.nextFloat();
            copy.condition = Condition::always;
            copy.ratchet = 1;
            copy.smear = 1;
            lane.steps[t] = copy;
            return;
        }
        case 4: // drop a hit; the kick keeps its beats
        {
            // At least two hits are required, so this kind never empties a lane.
            if (hits.size() < 2)
                return;
            std::vector<int> droppable;
            for (int i : hits)
                if (!isKickLane (m) || i % 4 != 0)
                    droppable.push_back (i);
            if (droppable.empty())
                return;
            lane.steps[droppable[(size_t) random.nextInt ((int) droppable.size())]].on = false;
            return;
        }
        case 5: // smear, on TON and TEXTUR only
        {
            if ((m != kGroupTon && m != kGroupTextur) || hits.empty())
                return;
            auto& st = lane.steps[pickHit()];
            // Toggles the smear: 0 or 1 becomes a random 2..7, and any longer smear resets to 1.
            st.smear = st.smear <= 1 ? 2 + random.nextInt (6) : 1;
            return;
        }
        case 6: // reverse
        {
            if (hits.empty())
                return;
            auto& st = lane.steps[pickHit()];
            st.reverse = !st.reverse;
            return;
        }
        case 7: // an earlier version, never the newest
        {
            if (history.size() < 2)
                return;
            // k runs over 0..size-2, so the newest entry is never chosen. The whole steps array is
            // copied, not only the first n steps, but length and the other lane fields stay as
            // they are.
            const int k = random.nextInt ((int) history.size() - 1);
            std::copy (std::begin (history[(size_t) k].steps), std::end (history[(size_t) k].steps),
                       std::begin (lane.steps));
            return;
        }
        default:
            return;
        }
    }
} // namespace

float rullenBarWeight (long long bar) noexcept
{
    // For bars 0, 1, 2 and 3 the weights are 0.5, 1.0, 0.5 and 1.6.
    if (bar % 4 == 3)
        return 1.6f;
    if (bar % 2 == 1)
        return 1.0f;
    return 0.5f;
}

float rullenVisitChance (float r, long long bar, int laneIndex) noexcept
{
    // For example, r = 0.5 in bar 3 gives 0.25 × 0.55 × 1.6 = 0.22, or 0.077 on the kick lane.
    const float p = r * r * 0.55f * rullenBarWeight (bar);
    return isKickLane (laneIndex) ? p * 0.35f : p;
}

bool rullenLaneValid (const Lane& lane, int m) noexcept
{
    // The hit counts use the clamped n, while the thresholds for hat, perc and textur use the raw
    // length L.
    const int n = std::clamp (lane.length, 1, kMaxSteps);
    const int L = lane.length;
    const int hits = countHits (lane, n);
    auto likeVirvel = [&] { return hits >= 1 && longestRun (lane, n) <= 2 && hits <= n / 2; };

    switch (m)
    {
    case kGroupKick:
        return true;
    case kGroupVirvel:
        return likeVirvel();
    case kGroupHat:
        // A nearly full hat (n - 1 or n hits) passes only when the length is above 15. With length
        // 16 and 15 hits it is valid; with length 8 and 7 hits it is not.
        return hits >= 1 && (hits < n - 1 || L > 15);
    case kGroupPerc:
        return L == 16 ? likeVirvel() : (hits >= 1 && hits <= n / 2);
    case kGroupTon:
        return hits >= 1 && longestRun (lane, n) <= 3 && hits <= n / 2;
    case kGroupTextur:
        return hits >= 1 && (L > 11 ? hits <= n / 4 : hits <= 2);
    default:
        return true;
    }
}

RullenResult rullenBar (Pattern& work, const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use,
                        float r, long long bar, juce::Random& random, LaneHistory& history)
{
    RullenResult result;
    // Truncated: r = 0.4 gives 1 and r = 1 gives 2. The loop stops only once count exceeds this
    // number, so up to maxLanes + 1 lanes can change in a bar.
    const int maxLanes = (int) (2.5f * r);
    std::vector<int> hits, holes;

    for (int m = 0; m < kNumLanes; ++m)
    {
        auto& lane = work.lanes[m];
        // Skipped lanes draw nothing from random, so locking or muting a lane shifts the draws
        // seen by the lanes after it.
        if (lane.lock || lane.mute)
            continue;

        if (!(random.nextFloat() < rullenVisitChance (r, bar, m)))
            continue;

        const Lane orig = lane;
        const int n = std::clamp (lane.length, 1, kMaxSteps);
        const bool origValid = rullenLaneValid (orig, m);
        const int origHits = countHits (orig, n);
        bool accepted = false;

        for (int attempt = 0; attempt < 5 && !accepted; ++attempt)
        {
            // Each attempt starts again from the original, so failed edits never stack.
            lane = orig;
            hits.clear();
            holes.clear();
            for (int i = 0; i < n; ++i)
                (lane.steps[i].on ? hits : holes).push_back (i);

            // The kick lane only gets kind 3 or 4, a ghost copy or a dropped hit; the other lanes
            // draw from all eight kinds.
            const int kind = isKickLane (m) ? 3 + topBits (random, 1) : topBits (random, 3);
            mutate (lane, m, kind, n, hits, holes, loops, use, random, history[(size_t) m]);

            if (!changedFrom (lane, orig, n))
                continue;
            // A lane that already broke its rule may still take an edit that keeps or lowers its
            // hit count, which lets it drift back toward its rule.
            if (rullenLaneValid (lane, m) || (!origValid && countHits (lane, n) <= origHits))
                accepted = true;
        }

        if (!accepted)
        {
            lane = orig;
            continue;
        }

        auto& h = history[(size_t) m];
        // The previous version is pushed, and the oldest entries are dropped past kMaxLaneHistory.
        // Kind 7 therefore never restores the version just replaced.
        h.push_back (orig);
        while (h.size() > kMaxLaneHistory)
            h.pop_front();
        ++result.count;
        result.lastLane = m;
        if (result.count > maxLanes)
            break;
    }
    return result;
}
} // namespace gk
