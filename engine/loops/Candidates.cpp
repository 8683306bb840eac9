/*
 * Chooses the slices that may play a sound group. The single-loop candidates returns the loop's
 * own byGroup list, or else ranks every slice by groupScore and keeps the best three. The
 * four-slot overload gathers those lists slot by slot and prefers own-group lists over
 * substitutes. sibling ranks that combined list by siblingDistance to the current slice and draws
 * among the nearest three.
 */
#include "engine/loops/Candidates.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace gk
{
namespace
{
    bool validGroup (int group) noexcept
    {
        return group >= 0 && group < kNumGroups;
    }
} // namespace

float groupScore (const Slice& s, int group) noexcept
{
    switch (group)
    {
    case kGroupKick:
        return 0.6f * s.low + 0.8f * s.attack + 0.5f * s.level;
    case kGroupVirvel:
        return s.noise + s.attack;
    case kGroupHat:
        return 0.5f * s.noise + s.high;
    case kGroupPerc:
        return s.attack;
    case kGroupTon:
        return s.tonal;
    case kGroupTextur:
        return s.decay;
    default:
        return 0.0f;
    }
}

float siblingDistance (const Slice& a, const Slice& b) noexcept
{
    return std::abs (a.low - b.low) + std::abs (a.high - b.high) + 0.6f * std::abs (a.noise - b.noise) +
           0.6f * std::abs (a.attack - b.attack);
}

std::vector<int> candidates (const LoopData& loop, int group)
{
    if (!validGroup (group))
        return {};
    const auto& own = loop.byGroup[(size_t) group];
    if (!own.empty())
        return own;

    // order starts as 0..n-1 and, once sorted by descending score, lists slice indices best first;
    // a loop with no slices yields an empty list.
    std::vector<int> order (loop.slices.size());
    std::iota (order.begin(), order.end(), 0);
    std::vector<float> score (loop.slices.size());
    for (size_t i = 0; i < score.size(); ++i)
        score[i] = groupScore (loop.slices[i], group);
    // Stable, so equal scores keep slice order and the same loop always gives the same list.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return score[(size_t) a] > score[(size_t) b]; });
    // A loop of two slices returns both; a loop of five returns its three best.
    order.resize (std::min<size_t> (3, order.size()));
    return order;
}

std::vector<Ref> candidates (const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use, int group)
{
    if (!validGroup (group))
        return {};
    std::vector<Ref> exact, fallback;
    for (int i = 0; i < 4; ++i)
    {
        const LoopData* loop = loops[(size_t) i];
        if (loop == nullptr || loop->slices.empty() || !use[(size_t) i])
            continue;
        // A slot counts as exact only when its loop has slices classified in this group, so
        // own-group slices and substitutes never end up in one result.
        auto& into = loop->byGroup[(size_t) group].empty() ? fallback : exact;
        for (int index : candidates (*loop, group))
            into.push_back ({ i, index });
    }
    return exact.empty() ? fallback : exact;
}

Ref sibling (const std::array<const LoopData*, 4>& loops, const std::array<bool, 4>& use, int group, Ref current,
             juce::Random& random)
{
    if (current.loop < 0 || current.loop > 3)
        return current;
    const LoopData* home = loops[(size_t) current.loop];
    if (home == nullptr || current.slice < 0 || current.slice >= (int) home->slices.size())
        return current;
    const Slice& here = home->slices[(size_t) current.slice];

    std::vector<std::pair<float, Ref>> near;
    for (const Ref& r : candidates (loops, use, group))
        if (r != current)
            near.push_back ({ siblingDistance (here, loops[(size_t) r.loop]->slices[(size_t) r.slice]), r });
    if (near.empty())
        return current;

    std::stable_sort (near.begin(), near.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    // nextInt(k) gives 0..k-1: with five neighbours one of the three nearest is picked, with one
    // neighbour always that one; equal distances keep candidate order through the stable sort.
    return near[(size_t) random.nextInt (std::min (3, (int) near.size()))].second;
}
} // namespace gk
