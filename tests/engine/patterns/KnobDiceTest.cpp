/*
 * Tests gk::diceSection, which returns id and value pairs for one knob section and takes its
 * randomness from a juce::Random. For each section the tests check the id order and each value's
 * range. Optional knobs must be either 0 or inside a window, and a few rates are held over
 * thousands of spread seeds. Where a value comes from the first draw, a twin generator replays
 * that draw. Unknown sections must return nothing and draw nothing.
 */
#include "engine/patterns/KnobDice.h"
#include "engine/effects/FxTable.h"
#include "tests/engine/patterns/HandLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
std::vector<std::string> idsOf (const std::vector<gk::KnobValue>& values)
{
    std::vector<std::string> out;
    for (const auto& v : values)
        out.push_back (v.id);
    return out;
}

// Returns the value of the first matching id. A missing id records a non-fatal failure and returns
// NaN, which makes every comparison made with it fail as well.
float valueOf (const std::vector<gk::KnobValue>& values, const char* id)
{
    for (const auto& v : values)
        if (std::strcmp (v.id, id) == 0)
            return v.value;
    ADD_FAILURE() << "missing " << id;
    return NAN;
}

// True only for whole numbers: 3.0 passes, while 3.5 and NaN fail.
bool isWhole (float v)
{
    return v == std::floor (v);
}

// A knob drawn with "chance p: lo + span·u, else 0".
void expectOffOrIn (float v, float lo, float span, const char* id)
{
    // Accepts exactly 0, or a value from lo to lo + span with 1e-6 of slack at the top. For
    // example, lo 0.1 with span 0.4 accepts 0 and 0.1 to 0.5, but rejects 0.05.
    EXPECT_TRUE (v == 0.0f || (v >= lo && v < lo + span + 1e-6f)) << id << " = " << v;
}
} // namespace

// Over 4000 seeds the groove section must list its twelve ids in this order. drift, dna and seed
// must be whole numbers in their ranges. The optional knobs must be 0 or inside their windows.
// drift must be 0 in about 40% of seeds and dna in about 20%.
TEST (KnobDice, GrooveValuesOrderAndOdds)
{
    const std::vector<std::string> order{ "svang", "drift",  "ratchet", "fyll", "mutera",   "accent",
                                          "pump",  "dejavu", "rulle",   "dna",  "dnamangd", "seed" };
    int driftOff = 0, dnaOff = 0;
    const int n = 4000;
    for (int seed = 0; seed < n; ++seed)
    {
        juce::Random r (gk::test::seedFor (seed)), first (gk::test::seedFor (seed));
        const auto v = gk::diceSection (gk::sectionGroove, r);
        ASSERT_EQ (idsOf (v), order);
        // first replays the same seed, so svang must come from the very first nextFloat; a first
        // draw of 0.5 gives 0.05 + 0.2 = 0.25.
        EXPECT_EQ (valueOf (v, "svang"), 0.05f + 0.4f * first.nextFloat()); // the first draw
        EXPECT_GE (valueOf (v, "svang"), 0.05f);
        const float drift = valueOf (v, "drift"), dna = valueOf (v, "dna"), s = valueOf (v, "seed");
        EXPECT_TRUE (isWhole (drift) && drift >= 0 && drift <= 5);
        EXPECT_TRUE (isWhole (dna) && dna >= 0 && dna <= 7);
        EXPECT_TRUE (isWhole (s) && s >= 1 && s <= 9999) << s;
        driftOff += drift == 0 ? 1 : 0;
        dnaOff += dna == 0 ? 1 : 0;
        expectOffOrIn (valueOf (v, "ratchet"), 0.05f, 0.25f, "ratchet");
        expectOffOrIn (valueOf (v, "fyll"), 0.1f, 0.4f, "fyll");
        expectOffOrIn (valueOf (v, "mutera"), 0.05f, 0.2f, "mutera");
        expectOffOrIn (valueOf (v, "accent"), 0.2f, 0.45f, "accent");
        expectOffOrIn (valueOf (v, "pump"), 0.1f, 0.4f, "pump");
        expectOffOrIn (valueOf (v, "rulle"), 0.1f, 0.35f, "rulle");
        EXPECT_GE (valueOf (v, "dejavu"), 0.3f);
        EXPECT_LT (valueOf (v, "dejavu"), 0.9f);
        EXPECT_GE (valueOf (v, "dnamangd"), 0.5f);
        if (HasFailure())
            return;
    }
    EXPECT_NEAR (driftOff / (double) n, 0.4, 0.03);
    EXPECT_NEAR (dnaOff / (double) n, 0.2, 0.03);
}

// Knasigt lists every fxId in index order, followed by kaos. The filter effect is off at exactly
// 0.5 and on anywhere in [0.3, 0.7). The other effects are off at 0 and on in [0.1, 0.55]. Each
// seed must turn on one to three effects, and each count from 1 to 3 must occur.
TEST (KnobDice, KnasigtTurnsOneToThreeEffectsOn)
{
    std::vector<std::string> order;
    for (int i = 0; i < gk::kNumEffects; ++i)
        order.push_back (gk::fxId (i));
    order.push_back ("kaos");
    int counts[4]{};
    for (int seed = 0; seed < 3000; ++seed)
    {
        juce::Random r (gk::test::seedFor (seed));
        const auto v = gk::diceSection (gk::sectionKnasigt, r);
        ASSERT_EQ (idsOf (v), order);
        int on = 0;
        for (int i = 0; i < gk::kNumEffects; ++i)
        {
            const float x = v[(size_t) i].value;
            if (i == gk::fxFilter)
            {
                EXPECT_TRUE (x == 0.5f || (x >= 0.3f && x < 0.7f)) << x;
                on += x != 0.5f ? 1 : 0;
            }
            else
            {
                expectOffOrIn (x, 0.1f, 0.45f, gk::fxId (i));
                on += x != 0.0f ? 1 : 0;
            }
        }
        EXPECT_GE (on, 1) << seed;
        EXPECT_LE (on, 3) << seed;
        // clamp keeps the counts index in range even when the bound checks above have already
        // failed.
        counts[std::clamp (on, 0, 3)]++;
        expectOffOrIn (v.back().value, 0.05f, 0.3f, "kaos");
        if (HasFailure())
            return;
    }
    EXPECT_GT (counts[1], 0); // three picks can land on the same effect
    EXPECT_GT (counts[2], 0);
    EXPECT_GT (counts[3], 0);
}

// lim must be 0.2 + 0.5 times the first draw, and band must be 0 or in [0.1, 0.55].
TEST (KnobDice, Buss)
{
    for (int seed = 0; seed < 500; ++seed)
    {
        juce::Random r (gk::test::seedFor (seed)), first (gk::test::seedFor (seed));
        const auto v = gk::diceSection (gk::sectionBuss, r);
        ASSERT_EQ (idsOf (v), (std::vector<std::string>{ "lim", "band" }));
        EXPECT_EQ (v[0].value, 0.2f + 0.5f * first.nextFloat());
        expectOffOrIn (v[1].value, 0.1f, 0.45f, "band");
    }
}

// Replays the first draw as base = 6 + 16u, so base lies in [6, 22). Each drag must lie inside its
// ratio window times base, with tiny relative slack, and never above 45. For example, base 20 lets
// drag2 run from 18 to 36. drag3 must also reach at least base.
TEST (KnobDice, FriktionDragsFollowOneBaseAndStayUnder45ms)
{
    const std::vector<std::string> order{ "drag1",  "drag2",     "drag3", "drag4",  "drag5", "troghet",
                                          "jitter", "interlock", "dwell", "turing", "svans" };
    for (int seed = 0; seed < 2000; ++seed)
    {
        juce::Random r (gk::test::seedFor (seed)), first (gk::test::seedFor (seed));
        const float base = 6.0f + 16.0f * first.nextFloat();
        const auto v = gk::diceSection (gk::sectionFriktion, r);
        ASSERT_EQ (idsOf (v), order);
        struct Ratio
        {
            const char* id;
            float lo, hi;
        };
        for (const Ratio& q :
             { Ratio{ "drag1", 0.5f, 1.1f }, Ratio{ "drag2", 0.9f, 1.8f }, Ratio{ "drag3", 1.0f, 2.0f },
               Ratio{ "drag4", 0.2f, 0.8f }, Ratio{ "drag5", 0.6f, 1.6f } })
        {
            const float d = valueOf (v, q.id);
            EXPECT_LE (d, 45.0f);
            EXPECT_GE (d, q.lo * base * 0.9999f) << q.id;
            EXPECT_LE (d, std::min (45.0f, q.hi * base * 1.0001f)) << q.id;
        }
        EXPECT_GE (valueOf (v, "drag3"), base);
        EXPECT_GE (valueOf (v, "jitter"), 0.5f);
        EXPECT_LT (valueOf (v, "jitter"), 2.5f);
        expectOffOrIn (valueOf (v, "dwell"), 0.04f, 0.21f, "dwell");
        expectOffOrIn (valueOf (v, "turing"), 0.05f, 0.25f, "turing");
        if (HasFailure())
            return;
    }
}

// Sections 4 and -1 are not among the known ones; both must return empty lists and leave the
// generator untouched.
TEST (KnobDice, UnknownSectionWritesNothingAndDrawsNothing)
{
    juce::Random r (9), untouched (9);
    EXPECT_TRUE (gk::diceSection (4, r).empty());
    EXPECT_TRUE (gk::diceSection (-1, r).empty());
    EXPECT_EQ (r.nextInt(), untouched.nextInt());
}

// Sections 0 to 3 run on twin generators seeded 31 and must produce lists of equal size with equal
// values.
TEST (KnobDice, SameStateSameValues)
{
    for (int section = 0; section < 4; ++section)
    {
        juce::Random a (31), b (31);
        const auto x = gk::diceSection (section, a), y = gk::diceSection (section, b);
        ASSERT_EQ (x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ (x[i].value, y[i].value);
    }
}
