/*
 * Composes a six-lane beat from slice candidates and adjusts patterns when a build lands or a
 * slot's loop changes. generate gathers candidates per lane and lets empty lanes borrow another
 * lane's list. It then picks a primary and an alternative Ref per lane, narrowed to one loop per
 * lane under kors, and swaps in the strongest kick. Finally it writes each lane through
 * Builder::place, followed by variation, a snare fill and the texture bed. Builder holds the
 * pattern under construction, the chosen Refs and the shared generator, so all draws come from one
 * sequence in a fixed order. mergeBuilt folds a built pattern into the live one, and remap
 * re-points one slot's Refs after its loop is replaced.
 */
#include "engine/patterns/Generate.h"

#include "engine/effects/FxTable.h"
#include "engine/loops/Candidates.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace gk
{
namespace
{
    // Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4), independent of the FPU rounding mode.
    int nearestEven (float x) noexcept
    {
        const float f = std::floor (x);
        const float d = x - f;
        const int i = (int) f;
        if (d > 0.5f)
            return i + 1;
        if (d < 0.5f)
            return i;
        // An exact half goes to the even neighbour: -2.5 floors to -3 with d = 0.5, and -3 % 2 is
        // -1 in C++, so the result is -2.
        return (i % 2 == 0) ? i : i + 1;
    }

    bool chance (juce::Random& random, float p)
    {
        // One draw per call whatever p is, which keeps the draw sequence fixed. A p of zero or
        // less never hits.
        return random.nextFloat() < p;
    }

    class Builder
    {
    public:
        Builder (juce::Random& r, float g)
            : random (r)
            , galen (g)
        {
        }

        Pattern pattern;
        Ref primary[kNumLanes]{};
        Ref alternative[kNumLanes]{};

        // The one routine most hits go through: two draws (alternative slice, reverse).
        void place (int lane, int step, int pitch, float velocity)
        {
            // Both draws happen on every call, even at galen 0, where neither can hit. At galen 1
            // the alternative slice plays 35% of the time and a reverse happens 12% of the time.
            // Fields place does not set, such as condition, ratchet, fx and smear, keep their
            // values.
            const bool alt = random.nextFloat() < galen * 0.35f;
            Step& s = pattern.lanes[lane].steps[step];
            s.on = true;
            s.ref = alt ? alternative[lane] : primary[lane];
            s.velocity = std::clamp (velocity, 0.2f, 1.0f);
            s.pitch = pitch;
            s.reverse = random.nextFloat() < galen * 0.12f;
        }

    private:
        juce::Random& random;
        float galen;
    };

    const Slice& sliceOf (const SlotLoops& loops, Ref r)
    {
        // Indexes without checks: r.loop must name a non-null slot and r.slice an existing slice
        // of it.
        return loops[(size_t) r.loop]->slices[(size_t) r.slice];
    }
} // namespace

Pattern generate (const SlotLoops& loops, const SlotUse& use, juce::Random& random, float galen, float tathet,
                  bool kors)
{
    // Knob values come from parameters, but keep the maths sane for any caller.
    galen = std::isfinite (galen) ? std::clamp (galen, 0.0f, 1.0f) : 0.0f;
    tathet = std::isfinite (tathet) ? std::clamp (tathet, 0.0f, 1.0f) : 0.0f;

    Builder b (random, galen);
    Pattern& p = b.pattern;

    std::vector<Ref> lists[kNumLanes];
    bool any = false;
    for (int g = 0; g < kNumLanes; ++g)
    {
        lists[g] = candidates (loops, use, g);
        any = any || !lists[g].empty();
    }
    // Returning here, before any draw, leaves the default pattern and the generator untouched.
    if (!any)
        return p;

    // A group no used loop can play borrows PERC's slices, else KICK's, else the first lane that has some.
    for (int g = 0; g < kNumLanes; ++g)
    {
        if (!lists[g].empty())
            continue;
        // Example: TON has no candidates while PERC has some, so TON gets a copy of PERC's list
        // and plays percussion slices. Because some lane is non-empty, every lane ends this loop
        // with at least one entry.
        if (!lists[kGroupPerc].empty())
            lists[g] = lists[kGroupPerc];
        else if (!lists[kGroupKick].empty())
            lists[g] = lists[kGroupKick];
        else
            for (int o = 0; o < kNumLanes; ++o)
                if (!lists[o].empty())
                {
                    lists[g] = lists[o];
                    break;
                }
    }

    for (int g = 0; g < kNumLanes; ++g)
    {
        const int n = (int) lists[g].size();
        // Every list is non-empty here, so nextInt(n) is valid. The two picks are independent and
        // may be the same Ref.
        b.primary[g] = lists[g][(size_t) random.nextInt (n)];
        b.alternative[g] = lists[g][(size_t) random.nextInt (n)];
    }

    // KORS: each lane takes its slices from another loop, round-robin from a random start.
    if (kors)
    {
        std::vector<int> usable;
        for (int i = 0; i < 4; ++i)
            if (use[(size_t) i] && loops[(size_t) i] != nullptr && !loops[(size_t) i]->slices.empty())
                usable.push_back (i);
        const int count = (int) usable.size();
        // With fewer than two usable loops nothing is spread and no draw is made.
        if (count >= 2)
        {
            const int s0 = random.nextInt (count);
            for (int g = 0; g < kNumLanes; ++g)
            {
                // Example: usable slots {0, 2, 3} with s0 = 1 send lanes 0..5 to slots 2, 3, 0, 2,
                // 3, 0. A lane with no candidate in its slot keeps the picks made above.
                const int slot = usable[(size_t) ((s0 + g) % count)];
                std::vector<Ref> sub;
                for (const Ref& r : lists[g])
                    if (r.loop == slot)
                        sub.push_back (r);
                if (sub.empty())
                    continue;
                b.primary[g] = sub[(size_t) random.nextInt ((int) sub.size())];
                b.alternative[g] = sub[(size_t) random.nextInt ((int) sub.size())];
            }
        }
    }

    // The main kick is the punchiest candidate (earliest wins a tie); under KORS it stays in its loop.
    {
        float best = groupScore (sliceOf (loops, b.primary[kGroupKick]), kGroupKick);
        for (const Ref& r : lists[kGroupKick])
        {
            // The loop filter follows the flag alone, so it also applies when KORS spread nothing
            // because fewer than two loops were usable.
            if (kors && r.loop != b.primary[kGroupKick].loop)
                continue;
            const float score = groupScore (sliceOf (loops, r), kGroupKick);
            if (score > best)
            {
                best = score;
                b.primary[kGroupKick] = r;
            }
        }
    }

    // KICK: four on the floor, plus a pickup and a late push when crazy.
    for (int s : { 0, 4, 8, 12 })
        b.place (kGroupKick, s, 0, 1.0f);
    // The reverse draws inside place still happen; only their result is cleared, so the floor
    // always plays forward.
    for (int s : { 0, 4, 8, 12 })
        p.lanes[kGroupKick].steps[s].reverse = false;
    if (chance (random, galen * 0.6f))
        b.place (kGroupKick, random.nextFloat() < 0.5f ? 14 : 7, 0, 0.7f);
    if (chance (random, galen * 0.3f))
        b.place (kGroupKick, 10, 0, 0.55f);

    // VIRVEL: backbeat, a ghost, and a stray hit.
    if (chance (random, 0.45f + tathet * 0.3f))
    {
        b.place (kGroupVirvel, 4, 0, 0.9f);
        b.place (kGroupVirvel, 12, 0, 0.95f);
    }
    if (chance (random, tathet * 0.5f))
        b.place (kGroupVirvel, random.nextBool() ? 7 : 15, 0, 0.45f);
    if (chance (random, galen * 0.4f))
        b.place (kGroupVirvel, 4 * random.nextInt (4) + 2, 0, 0.6f);

    // HAT: off-beat eighths always, the rest by density (odd sixteenths more often).
    for (int j = 0; j < 16; ++j)
    {
        // Steps 2, 6, 10 and 14 always sound. Odd steps sound with chance tathet × 0.7, and steps
        // 0, 4, 8 and 12 with chance tathet × 0.3.
        if (j % 4 == 2)
        {
            const float v = 0.9f + 0.1f * random.nextFloat();
            b.place (kGroupHat, j, 0, v);
        }
        else if (chance (random, tathet * ((j % 2 == 1) ? 0.7f : 0.3f)))
        {
            const float v = 0.35f + 0.3f * random.nextFloat();
            b.place (kGroupHat, j, 0, v);
        }
    }

    // PERC: a Euclidean line with a length of its own, for polyrhythm when crazy.
    {
        static constexpr int lengths[7]{ 16, 12, 13, 14, 15, 10, 11 };
        // Below galen 0.25 no length draw is made, so the draw count depends on galen.
        const int n = galen < 0.25f ? 16 : lengths[random.nextInt (7)];
        // Example: tathet 0.5 gives nearestEven(2.5) = 2, so k is 5 or 6. k spans 3..9 overall,
        // below every possible n - 1.
        int k = random.nextInt (2) + nearestEven (tathet * 5.0f) + 3;
        k = (k <= 1) ? 2 : std::min (k, n - 1);
        const int rot = random.nextInt (n);
        Lane& lane = p.lanes[kGroupPerc];
        lane.length = n;
        if (chance (random, galen * 0.45f))
            lane.rate = random.nextBool() ? Rate::sixteenthTriplet : Rate::quintuplet;
        for (int j = 0; j < n; ++j)
        {
            const int x = (((rot + j) % n) + n) % n;
            // (x·k) % n < k marks exactly k of the n positions. Example: n = 16, k = 5, rot = 0
            // gives hits on steps 0, 4, 7, 10 and 13; a non-zero rot shifts that line earlier by
            // rot steps.
            if ((x * k) % n < k)
            {
                const float v = 0.55f + 0.45f * random.nextFloat();
                b.place (kGroupPerc, j, 0, v);
            }
        }
    }

    // TON: a few notes walking a small scale.
    {
        static constexpr int scale[8]{ 0, 3, 5, 7, 10, 12, -2, -5 };
        Lane& lane = p.lanes[kGroupTon];
        lane.length = chance (random, galen * 0.7f) ? (random.nextBool() ? 12 : 14) : 16;
        // Example: tathet 0.5 gives nearestEven(2.0) + 2 = 4 notes. Positions are drawn
        // independently, so a later note can overwrite an earlier one on the same step and fewer
        // notes remain.
        const int notes = nearestEven (tathet * 4.0f) + 2;
        // With m = 5 only the offsets 0, 3, 5, 7 and 10 are reachable; with m = 8 the 12, -2 and
        // -5 are too.
        const int m = galen > 0.5f ? 8 : 5;
        int pitch = 0;
        for (int i = 0; i < notes; ++i)
        {
            // Per note the draws run velocity, position, alternative, reverse, then the next
            // pitch. The first note always has pitch 0, and no pitch is drawn after the last note.
            const float velocity = 0.6f + 0.4f * random.nextFloat();
            const int pos = random.nextInt (lane.length);
            const bool alt = random.nextFloat() < galen * 0.35f;
            Step& s = lane.steps[pos];
            s.on = true;
            s.ref = alt ? b.alternative[kGroupTon] : b.primary[kGroupTon];
            s.velocity = velocity;
            s.pitch = pitch;
            s.reverse = random.nextFloat() < galen * 0.12f;
            if (i + 1 < notes)
                pitch = scale[random.nextInt (m)];
        }
    }

    // Variation on everything but the kick: conditions, rolls and the odd effect lock.
    {
        // With mult 3 a hat ratchet is 2, 3 or 4; otherwise it is always 2.
        const int mult = galen > 0.6f ? 3 : 1;
        static constexpr int lockFx[5]{ fxStamma, fxBaklanges, fxHacka, fxGlitch, fxTonhojd };
        static constexpr Condition ofTwo[2]{ Condition::firstOfTwo, Condition::secondOfTwo };
        static constexpr Condition ofFour[4]{ Condition::firstOfFour, Condition::secondOfFour, Condition::thirdOfFour,
                                              Condition::fourthOfFour };
        static constexpr Condition odds[2]{ Condition::chance75, Condition::chance50 };
        for (int g = 0; g < kNumLanes; ++g)
        {
            if (isKickLane (g))
                continue;
            for (Step& s : p.lanes[g].steps)
            {
                if (!s.on)
                    continue;
                const float r = random.nextFloat();
                // One draw chooses among the bands. At galen 1 that is 12% for a two-bar
                // condition, 10% for a four-bar one, 10% for a chance condition and 68% for none,
                // which leaves any existing condition as it is.
                if (r < galen * 0.12f)
                    s.condition = ofTwo[random.nextInt (2)];
                else if (r < galen * 0.22f)
                    s.condition = ofFour[random.nextInt (4)];
                else if (r < galen * 0.32f)
                    s.condition = odds[random.nextInt (2)];
                // The && skips the chance draw on other lanes, so hat and perc steps draw more
                // than the rest.
                if (g == kGroupHat && chance (random, tathet * galen * 0.35f))
                    s.ratchet = 2 + random.nextInt (mult);
                if (g == kGroupPerc && chance (random, galen * 0.15f))
                    s.ratchet = 2;
                if (chance (random, galen * 0.1f))
                {
                    s.fx[0] = lockFx[random.nextInt (5)];
                    s.fxAmount[0] = 0.5f + 0.5f * random.nextFloat();
                }
            }
        }
    }

    // Snare fill in the last beat, only where the snare is silent.
    if (tathet > 0.3f)
    {
        static constexpr float vel[4]{ 0.55f, 0.65f, 0.75f, 0.85f };
        static constexpr int rat[4]{ 1, 1, 2, 2 };
        for (int i = 0; i < 4; ++i)
        {
            Step& s = p.lanes[kGroupVirvel].steps[12 + i];
            // Step 12 usually already holds the backbeat and is skipped. Only silent steps get
            // fill hits, at rising velocity with ratchets on the last two.
            if (s.on)
                continue;
            b.place (kGroupVirvel, 12 + i, 0, vel[i]);
            s.reverse = false;
            s.condition = Condition::fill;
            s.ratchet = rat[i];
        }
    }

    // TEXTUR: a bed on the one, maybe smeared.
    b.place (kGroupTextur, 0, 0, 0.7f);
    if (chance (random, 0.5f))
        p.lanes[kGroupTextur].steps[0].smear = 4 + 4 * random.nextInt (2);

    for (Step& s : p.lanes[kGroupTon].steps)
        if (s.on && chance (random, galen * 0.3f))
            s.smear = 2 + random.nextInt (3);

    // The second texture hit comes 30% of the time at galen 0 and 70% at galen 1. It lands on step
    // 8, 10, 12 or 14, an octave of -12 down with chance galen.
    if (chance (random, galen * 0.4f + 0.3f))
    {
        const int pitch = random.nextFloat() < galen ? -12 : 0;
        const int step = 8 + 2 * random.nextInt (4);
        b.place (kGroupTextur, step, pitch, 0.5f);
    }

    p.lanes[kGroupTextur].gain = 0.6f;
    return p;
}

Pattern mergeBuilt (const Pattern& live, const Pattern& built) noexcept
{
    Pattern out = built;
    for (int i = 0; i < kNumLanes; ++i)
    {
        const Lane& old = live.lanes[i];
        Lane& lane = out.lanes[i];
        // A locked lane is taken whole from the live pattern, steps included, so the build leaves
        // no trace on it.
        if (old.lock)
        {
            lane = old;
            continue;
        }
        lane.gain = old.gain;
        lane.mute = old.mute;
        lane.sweep = old.sweep;
        lane.filter = old.filter;
        lane.drive = old.drive;
        lane.echo = old.echo;
        lane.logic = old.logic;
        lane.pick = old.pick;
        lane.call = old.call;
        lane.echoFill = old.echoFill;
        lane.accentPitch = old.accentPitch;
        lane.reverseOffAccent = old.reverseOffAccent;
        lane.lock = old.lock;
    }
    return out;
}

void remap (Pattern& pattern, int slot, const LoopData& loop, juce::Random& random)
{
    if (loop.slices.empty() || slot < 0 || slot > 3)
        return;
    for (int g = 0; g < kNumLanes; ++g)
    {
        // This overload returns slice indices of the one loop, not Refs; a lane with none keeps
        // its old slice numbers.
        const std::vector<int> cands = candidates (loop, g);
        if (cands.empty())
            continue;
        // The map is per lane, so each distinct old slice costs one draw, in step order. Example:
        // slices 3, 3, 7 make two draws, and both 3s get the same new slice.
        std::map<int, int> mapped;
        for (Step& s : pattern.lanes[g].steps)
        {
            if (s.ref.loop != slot || s.ref.slice < 0)
                continue;
            auto it = mapped.find (s.ref.slice);
            if (it == mapped.end())
                it = mapped.emplace (s.ref.slice, cands[(size_t) random.nextInt ((int) cands.size())]).first;
            s.ref.slice = it->second;
        }
    }
}
} // namespace gk
