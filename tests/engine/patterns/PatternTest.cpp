#include "engine/patterns/Pattern.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
const juce::String kDefaultStep = "0,-1,1,0,0,0,0,1,0,-1,0,-1,0,1;";
const juce::String kDefaultHeader = "16:0:1:0:0:0:0:0:0:0:0:0.5:0:0:0|";

juce::String defaultLaneText()
{
    juce::String s = kDefaultHeader;
    for (int i = 0; i < 32; ++i)
        s << kDefaultStep;
    return s + "/";
}

bool laneKeepsInvariants (const gk::Lane& ln)
{
    if (ln.length < 1 || ln.length > 32 || ln.rate < 0 || ln.rate > 7 || ln.logic < 0 || ln.logic > 5 || ln.pick < 0 ||
        ln.pick > 2 || ln.call < 0 || ln.call > 2 || !(ln.gain >= 0.0f && ln.gain <= 1.5f))
        return false;
    for (const auto& st : ln.steps)
        if (st.ratchet < 1 || st.smear < 1 || st.smear > 8 || st.condition < 0 || st.condition > 12 ||
            st.ref.loop < 0 || st.ref.loop > 3 || st.ref.slice < -1 || !(st.velocity >= 0.0f && st.velocity <= 1.0f) ||
            st.fx[0] < -1 || st.fx[0] > 11 || st.fx[1] < -1 || st.fx[1] > 11 ||
            !(st.offset >= 0.0f && st.offset <= 0.9f))
            return false;
    return true;
}

gk::Pattern randomPattern (std::mt19937& rng)
{
    auto ui = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    auto uf = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    gk::Pattern p;
    for (auto& ln : p.lanes)
    {
        ln.length = ui (1, 32);
        ln.rate = ui (0, 7);
        ln.gain = uf (0.0f, 1.5f);
        ln.mute = ui (0, 1) != 0;
        ln.sweep = uf (0, 1);
        ln.filter = uf (0, 1);
        ln.drive = uf (0, 1);
        ln.echo = uf (0, 1);
        ln.logic = ui (0, 5);
        ln.pick = ui (0, 2);
        ln.call = ui (0, 2);
        ln.echoFill = ui (0, 1) != 0;
        ln.accentPitch = ui (-12, 12);
        ln.reverseOffAccent = ui (0, 1) != 0;
        ln.lock = ui (0, 1) != 0;
        for (auto& st : ln.steps)
        {
            st.on = ui (0, 1) != 0;
            st.ref = { ui (0, 3), ui (-1, 40) };
            st.velocity = uf (0.1f, 1.0f);
            st.pitch = ui (-24, 24);
            st.reverse = ui (0, 1) != 0;
            st.condition = ui (0, 12);
            st.ratchet = ui (1, 4);
            st.offset = uf (0.0f, 0.9f);
            st.fx[0] = ui (-1, 11);
            st.fx[1] = ui (-1, 11);
            st.fxAmount[0] = uf (0, 1);
            st.fxAmount[1] = uf (0, 1);
            st.smear = ui (1, 8);
        }
    }
    return p;
}
} // namespace

TEST (PatternText, DefaultIsSixDefaultLanes)
{
    const auto lane = defaultLaneText();
    EXPECT_EQ (gk::Pattern().toString(), lane + lane + lane + lane + lane + lane);
}

TEST (PatternText, NumberAndSignFormats)
{
    gk::Pattern p;
    auto& ln = p.lanes[2];
    ln.length = 5;
    ln.gain = 1.5f;
    ln.accentPitch = -7;
    auto& st = ln.steps[3];
    st.on = true;
    st.ref = { 2, 11 };
    st.velocity = 2.0f / 3.0f;
    st.pitch = -12;
    st.fx[0] = 4;
    st.fxAmount[0] = 0.8f;

    const auto text = p.toString();
    const auto lanes = juce::StringArray::fromTokens (text, "/", "");
    const auto lane2 = lanes[2];
    EXPECT_TRUE (lane2.startsWith ("5:0:1.5:0:0:0:0:0:-7:0:0:0.5:0:0:0|"));

    // All 32 step records are written even though the lane plays five.
    const auto steps = juce::StringArray::fromTokens (lane2.fromFirstOccurrenceOf ("|", false, false), ";", "");
    EXPECT_EQ (steps.size(), 33); // 32 records and the empty tail after the last ';'
    EXPECT_EQ (steps[3], "1,11,0.666667,-12,0,2,0,1,0,4,0.8,-1,0,1");
}

TEST (PatternText, RoundTripsRandomPatterns)
{
    std::mt19937 rng (1234);
    for (int i = 0; i < 200; ++i)
    {
        const auto p = randomPattern (rng);
        const auto text = p.toString();
        const auto q = gk::Pattern::fromString (text);
        // Six significant digits: the text of the parsed pattern is identical, values within 1e-5.
        ASSERT_EQ (q.toString(), text);
        for (int l = 0; l < gk::kNumLanes; ++l)
            for (int s = 0; s < gk::kMaxSteps; ++s)
                ASSERT_NEAR (q.lanes[l].steps[s].velocity, p.lanes[l].steps[s].velocity, 1e-5f);
    }
    const gk::Pattern d;
    EXPECT_EQ (gk::Pattern::fromString (d.toString()), d);
}

TEST (PatternText, BadTextGivesValidPatterns)
{
    const auto good = gk::Pattern().toString();
    const char* const cases[] = {
        "",
        "garbage",
        "////////////",
        "99:1:7:42:-3:9:9:1:100:1:nan:inf:-5:5:1|1,5,9,99,1,7,99,-4,3,77,9,-9,-9,0;",
        "0:0:-1|",
        "16:0:1|1,3;1,4,0.5;",
        "16::::::::::::::|;;;;;;;;/",
        "1e39:0:1e39:0|1,1,1e-50,0,0,0,0,1e12,0,0,0,0,0,1e12;",
    };
    for (const char* c : cases)
    {
        const auto p = gk::Pattern::fromString (c);
        for (const auto& ln : p.lanes)
            EXPECT_TRUE (laneKeepsInvariants (ln)) << c;
    }

    // Missing fields keep defaults, present ones are read.
    const auto p = gk::Pattern::fromString ("8:1|1,3;");
    EXPECT_EQ (p.lanes[0].length, 8);
    EXPECT_TRUE (p.lanes[0].mute);
    EXPECT_EQ (p.lanes[0].gain, 1.0f);
    EXPECT_TRUE (p.lanes[0].steps[0].on);
    EXPECT_EQ (p.lanes[0].steps[0].ref.slice, 3);
    EXPECT_EQ (p.lanes[0].steps[0].velocity, 1.0f);
    EXPECT_EQ (p.lanes[1], gk::Lane());

    // Truncating a valid text anywhere still yields a valid pattern.
    for (int cut = 0; cut < good.length(); cut += 97)
        for (const auto& ln : gk::Pattern::fromString (good.substring (0, cut)).lanes)
            ASSERT_TRUE (laneKeepsInvariants (ln));

    // Oversized: extra lanes and steps are ignored.
    juce::String big;
    for (int i = 0; i < 10; ++i)
        big << "3:0:1:0:0:0:0:0:0:0:0:0.5:0:0:0|" << juce::String::repeatedString ("1,0,1,0,0,0,0,1,0,-1,0,-1,0,1;", 40)
            << "/";
    const auto q = gk::Pattern::fromString (big);
    EXPECT_EQ (q.lanes[5].length, 3);
    EXPECT_TRUE (q.lanes[5].steps[31].on);
}

TEST (PatternModel, ResetGrooveRulesKeepsStepsAndShape)
{
    gk::Lane ln;
    ln.length = 7;
    ln.rate = 3;
    ln.gain = 0.4f;
    ln.mute = true;
    ln.lock = true;
    ln.logic = 2;
    ln.pick = 1;
    ln.call = 2;
    ln.echoFill = true;
    ln.accentPitch = 5;
    ln.reverseOffAccent = true;
    ln.sweep = 0.3f;
    ln.filter = 0.1f;
    ln.drive = 0.7f;
    ln.echo = 0.2f;
    ln.steps[2].on = true;
    auto expected = ln;
    ln.resetGrooveRules();
    expected.logic = expected.pick = expected.call = expected.accentPitch = 0;
    expected.echoFill = expected.reverseOffAccent = false;
    expected.sweep = expected.drive = expected.echo = 0.0f;
    expected.filter = 0.5f;
    EXPECT_EQ (ln, expected);
}
