/*
 * Checks barsUntilLanesMeet, which counts the bars until every lane that plays starts its cycle on
 * the same bar line again. In each case the expected number is the least common multiple of the
 * playing lanes' spans, divided by the span of one bar.
 */
#include "engine/patterns/Meet.h"

#include <gtest/gtest.h>

namespace
{
struct LaneSpec
{
    int length;
    gk::Rate rate = gk::Rate::sixteenth;
    bool active = true;
    bool mute = false;
};

gk::Pattern patternOf (std::initializer_list<LaneSpec> specs)
{
    gk::Pattern p;
    // Step 0 is cleared in every lane first, so lanes left out of the list do not play that step.
    for (auto& lane : p.lanes)
        lane.steps[0].on = false;
    int i = 0;
    for (const auto& s : specs)
    {
        auto& lane = p.lanes[i++];
        lane.length = s.length;
        lane.rate = s.rate;
        lane.mute = s.mute;
        lane.steps[0].on = s.active;
    }
    return p;
}
} // namespace

TEST (Meet, BarsUntilThePlayingLanesMeet)
{
    using R = gk::Rate;
    struct Case
    {
        const char* what;
        gk::Pattern pattern;
        int bars;
    } cases[]{
        { "16, 12 and 9 sixteenths", patternOf ({ { 16 }, { 12 }, { 9 } }), 9 },
        { "16 and 16 meet every bar", patternOf ({ { 16 }, { 16 } }), 1 },
        { "a 32-step lane needs two bars", patternOf ({ { 16 }, { 32 } }), 2 },
        { "8 and 4 sixteenths meet every bar", patternOf ({ { 8 }, { 4 } }), 1 },
        { "13 on 1/16T against 16", patternOf ({ { 16 }, { 13, R::sixteenthTriplet } }), 13 },
        { "a muted lane does not count", patternOf ({ { 16 }, { 7, R::sixteenth, true, true } }), 1 },
        { "a lane without active steps does not count", patternOf ({ { 16 }, { 7, R::sixteenth, false } }), 1 },
        { "TAKT fits every bar", patternOf ({ { 16 }, { 5, R::takt } }), 1 },
        { "the start kit lengths", patternOf ({ { 16 }, { 16 }, { 15 }, { 13 }, { 11 }, { 13 } }), 2145 },
    };
    // Worked case: lanes of 16, 12 and 9 sixteenths all restart after lcm 144 sixteenths, which is
    // 9 bars. The start kit's 16·15·13·11 = 34320 sixteenths gives 2145 bars.
    for (const auto& c : cases)
        EXPECT_EQ (gk::barsUntilLanesMeet (c.pattern), c.bars) << c.what;

    // The second argument caps the search. 31, 29 and 23 only line up after 20677 bars, so the
    // result is 0.
    EXPECT_EQ (gk::barsUntilLanesMeet (patternOf ({ { 31 }, { 29 }, { 23 } }), 9999), 0) << "never within 9999 bars";
}
