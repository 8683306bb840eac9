/*
 * Tests the pattern model's text form and its memory layout. toString writes lanes closed by '/';
 * each lane is a ':'-separated header ended by '|', then 32 step records each ended by ';'.
 * fromString reads that form back. The tests pin the form against a stored fixture and the default
 * text, check number formatting and round-trip random patterns. They also require fromString to
 * stay within range on broken, truncated or oversized text, check which fields resetGrooveRules
 * resets, and check that enum fields keep the byte layout of ints.
 */
#include "engine/patterns/Pattern.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>

namespace
{
// Text of one default step and of one default lane header, as toString writes them.
const juce::String kDefaultStep = "0,-1,1,0,0,0,0,1,0,-1,0,-1,0,1;";
const juce::String kDefaultHeader = "16:0:1:0:0:0:0:0:0:0:0:0.5:0:0:0|";

// A default lane: the header, all 32 steps, and the '/' that closes every lane, including the
// last.
juce::String defaultLaneText()
{
    juce::String s = kDefaultHeader;
    for (int i = 0; i < 32; ++i)
        s << kDefaultStep;
    return s + "/";
}

bool inTable (int index, int count)
{
    return index >= 0 && index < count;
}

// Ranges that fromString must enforce. Each float test is written as !(x >= lo && x <= hi), so NaN
// fails it too.
bool laneKeepsInvariants (const gk::Lane& ln)
{
    using gk::indexOf;
    if (ln.length < 1 || ln.length > 32 || !inTable (indexOf (ln.rate), gk::kNumRates) ||
        !inTable (indexOf (ln.logic), gk::kNumLogic) || !inTable (indexOf (ln.pick), gk::kNumPick) ||
        !inTable (indexOf (ln.call), gk::kNumCall) || !(ln.gain >= 0.0f && ln.gain <= 1.5f))
        return false;
    // Slice has only a lower bound of −1, so slice numbers past a loop's end still count as valid.
    for (const auto& st : ln.steps)
        if (st.ratchet < 1 || st.smear < 1 || st.smear > 8 || !inTable (indexOf (st.condition), gk::kNumConditions) ||
            st.ref.loop < 0 || st.ref.loop > 3 || st.ref.slice < -1 || !(st.velocity >= 0.0f && st.velocity <= 1.0f) ||
            st.fx[0] < -1 || st.fx[0] > 11 || st.fx[1] < -1 || st.fx[1] > 11 ||
            !(st.offset >= 0.0f && st.offset <= 0.9f))
            return false;
    return true;
}

// Draws each field uniformly over its whole valid range, including slices up to 40.
gk::Pattern randomPattern (std::mt19937& rng)
{
    auto ui = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    auto uf = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    gk::Pattern p;
    for (auto& ln : p.lanes)
    {
        ln.length = ui (1, 32);
        ln.rate = static_cast<gk::Rate> (ui (0, gk::kNumRates - 1));
        ln.gain = uf (0.0f, 1.5f);
        ln.mute = ui (0, 1) != 0;
        ln.sweep = uf (0, 1);
        ln.filter = uf (0, 1);
        ln.drive = uf (0, 1);
        ln.echo = uf (0, 1);
        ln.logic = static_cast<gk::Logic> (ui (0, gk::kNumLogic - 1));
        ln.pick = static_cast<gk::Pick> (ui (0, gk::kNumPick - 1));
        ln.call = static_cast<gk::Call> (ui (0, gk::kNumCall - 1));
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
            st.condition = static_cast<gk::Condition> (ui (0, gk::kNumConditions - 1));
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
// A pattern built by plain arithmetic from its variant: together the variants use every value of
// every coded field (rate, logic, pick, call, condition, effect lock) and numbers of every shape.
gk::Pattern fixturePattern (int variant)
{
    static const int accentPitches[] = { 12, 7, 5, 0, -5, -7, -12 };
    gk::Pattern p;
    for (int l = 0; l < gk::kNumLanes; ++l)
    {
        auto& ln = p.lanes[l];
        // v numbers the lane across all variants, so each variant and lane pair gets its own
        // values. For example, v = 8 gives gain (8·37 mod 151)/100 = 1.45.
        const int v = variant * gk::kNumLanes + l;
        ln.length = 1 + (v * 7) % gk::kMaxSteps;
        ln.rate = static_cast<gk::Rate> (v % gk::kNumRates);
        // The remainder is at most 150, so gain stays within 0 to 1.5.
        ln.gain = (float) ((v * 37) % 151) / 100.0f;
        ln.mute = v % 3 == 1;
        ln.sweep = (float) (v % 11) / 10.0f;
        ln.filter = (float) ((v * 5) % 21) / 20.0f;
        // Drive is 0 or one of 1/3, 1/4 and 1/5.
        ln.drive = v % 4 == 0 ? 0.0f : 1.0f / (float) (v % 4 + 2);
        ln.echo = (float) (v % 6) / 7.0f;
        ln.logic = static_cast<gk::Logic> (v % gk::kNumLogic);
        ln.pick = static_cast<gk::Pick> (v % gk::kNumPick);
        ln.call = static_cast<gk::Call> ((v / 2) % gk::kNumCall);
        ln.echoFill = v % 2 == 0;
        ln.accentPitch = accentPitches[v % 7];
        ln.reverseOffAccent = v % 4 == 3;
        ln.lock = v % 5 == 2;
        for (int i = 0; i < gk::kMaxSteps; ++i)
        {
            auto& st = ln.steps[i];
            // w numbers the step across all lanes and variants.
            const int w = v * gk::kMaxSteps + i;
            st.on = w % 3 != 0;
            // Slice runs from −1 to 41.
            st.ref = { w % 4, (w * 5) % 43 - 1 };
            // Every ninth step is exactly 2/3, a repeating decimal. Other velocities run from 0.10
            // to 1.00.
            st.velocity = w % 9 == 4 ? 2.0f / 3.0f : 0.1f + (float) ((w * 13) % 91) / 100.0f;
            st.pitch = (w * 5) % 49 - 24;
            st.reverse = w % 7 == 2;
            st.condition = static_cast<gk::Condition> ((w + v) % gk::kNumConditions);
            st.ratchet = 1 + w % 4;
            // Offset takes multiples of 0.09 from 0 to 0.81.
            st.offset = (float) ((w * 3) % 10) * 0.09f;
            // fx runs from −1 to kNumFx − 1, and fxAmount is 0 whenever its fx is −1.
            st.fx[0] = (w * 5) % (gk::kNumFx + 1) - 1;
            st.fx[1] = (w * 7 + 3) % (gk::kNumFx + 1) - 1;
            st.fxAmount[0] = st.fx[0] < 0 ? 0.0f : (float) (w % 10) / 9.0f;
            st.fxAmount[1] = st.fx[1] < 0 ? 0.0f : 0.8f;
            st.smear = 1 + (w * 3) % 8;
        }
    }
    return p;
}
} // namespace

TEST (PatternText, StoredTextFormIsUnchanged)
{
    // Saved projects hold this text form: the fixture was written once and must never change. Each
    // line is one pattern; building it again and reading the stored line back both give the line.
    const auto file = gk::test::sourceDir().getChildFile ("tests/engine/patterns/fixtures/text-form.txt");
    constexpr int kVariants = 12;
    // Setting GRUSK_WRITE_TEXT_FORM_FIXTURE rewrites the fixture from fixturePattern before the
    // checks, so the checks below then pass by construction.
    if (juce::SystemStats::getEnvironmentVariable ("GRUSK_WRITE_TEXT_FORM_FIXTURE", {}).isNotEmpty())
    {
        juce::String text;
        for (int v = 0; v < kVariants; ++v)
            text << fixturePattern (v).toString() << "\n";
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    // Drops blank lines, such as a trailing empty line.
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), kVariants);
    for (int v = 0; v < kVariants; ++v)
    {
        // Writing must match the stored line, and reading then writing the stored line must give
        // it back unchanged.
        EXPECT_EQ (fixturePattern (v).toString(), lines[v]) << "variant " << v;
        EXPECT_EQ (gk::Pattern::fromString (lines[v]).toString(), lines[v]) << "variant " << v;
    }
}

TEST (PatternText, DefaultIsSixDefaultLanes)
{
    const auto lane = defaultLaneText();
    // Six lanes, each one the default lane text.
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
    // Split on '/', token 2 is the third lane.
    const auto lanes = juce::StringArray::fromTokens (text, "/", "");
    const auto lane2 = lanes[2];
    // Gain 1.5 and accentPitch −7 appear with no trailing zeros and with their sign.
    EXPECT_TRUE (lane2.startsWith ("5:0:1.5:0:0:0:0:0:-7:0:0:0.5:0:0:0|"));

    // All 32 step records are written even though the lane plays five.
    const auto steps = juce::StringArray::fromTokens (lane2.fromFirstOccurrenceOf ("|", false, false), ";", "");
    EXPECT_EQ (steps.size(), 33); // 32 records and the empty tail after the last ';'
    // 2/3 is written with six significant digits as 0.666667, and −12 keeps its sign.
    EXPECT_EQ (steps[3], "1,11,0.666667,-12,0,2,0,1,0,4,0.8,-1,0,1");
}

TEST (PatternText, RoundTripsRandomPatterns)
{
    // A fixed seed, so every run tests the same 200 patterns.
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
    // The default pattern must come back exactly equal.
    EXPECT_EQ (gk::Pattern::fromString (d.toString()), d);
}

TEST (PatternText, BadTextGivesValidPatterns)
{
    const auto good = gk::Pattern().toString();
    // Empty text, junk, separators only, out-of-range and nan/inf fields, short headers, steps
    // with few fields, empty fields and exponents that overflow a float.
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
    // Ten lanes of 40 steps each. Lane 5 still reads length 3 and an on step 31, while the lanes
    // and steps past the model's size are dropped.
    for (int i = 0; i < 10; ++i)
        big << "3:0:1:0:0:0:0:0:0:0:0:0.5:0:0:0|" << juce::String::repeatedString ("1,0,1,0,0,0,0,1,0,-1,0,-1,0,1;", 40)
            << "/";
    const auto q = gk::Pattern::fromString (big);
    EXPECT_EQ (q.lanes[5].length, 3);
    EXPECT_TRUE (q.lanes[5].steps[31].on);
}

TEST (PatternModel, ResetGrooveRulesKeepsStepsAndShape)
{
    // Every groove rule and shape field is set away from its default before the reset.
    gk::Lane ln;
    ln.length = 7;
    ln.rate = gk::Rate::eighthTriplet;
    ln.gain = 0.4f;
    ln.mute = true;
    ln.lock = true;
    ln.logic = gk::Logic::orKick;
    ln.pick = gk::Pick::nextInGroup;
    ln.call = gk::Call::answer;
    ln.echoFill = true;
    ln.accentPitch = 5;
    ln.reverseOffAccent = true;
    ln.sweep = 0.3f;
    ln.filter = 0.1f;
    ln.drive = 0.7f;
    ln.echo = 0.2f;
    ln.steps[2].on = true;
    // The copy keeps length, rate, gain, mute, lock and steps. Only the groove rules set below
    // change, and filter goes to 0.5 rather than 0.
    auto expected = ln;
    ln.resetGrooveRules();
    expected.logic = gk::Logic::own;
    expected.pick = gk::Pick::stepSlice;
    expected.call = gk::Call::always;
    expected.accentPitch = 0;
    expected.echoFill = expected.reverseOffAccent = false;
    expected.sweep = expected.drive = expected.echo = 0.0f;
    expected.filter = 0.5f;
    EXPECT_EQ (ln, expected);
}

namespace
{
// The model as it was when its coded fields were plain ints.
struct StepOfInts
{
    bool on;
    gk::Ref ref;
    float velocity;
    int pitch;
    bool reverse;
    int condition;
    int ratchet;
    float offset;
    int fx[2];
    float fxAmount[2];
    int smear;
};

// Holds rate, logic, pick and call as int; it is used only for the size and offset checks below.
struct LaneOfInts
{
    int length;
    int rate;
    float gain;
    bool mute;
    float sweep, filter, drive, echo;
    StepOfInts steps[gk::kMaxSteps];
    int logic, pick, call;
    bool echoFill;
    int accentPitch;
    bool reverseOffAccent, lock;
};
} // namespace

TEST (PatternModel, CodedFieldsKeepTheLayoutOfInts)
{
    // The audio thread copies patterns as plain bytes; the coded fields take the place of the ints
    // they replaced.
    static_assert (std::is_trivially_copyable_v<gk::Pattern>);
    // Equal size and offsets mean a Step has the same byte layout as StepOfInts.
    static_assert (sizeof (gk::Step) == sizeof (StepOfInts));
    static_assert (offsetof (gk::Step, condition) == offsetof (StepOfInts, condition));
    static_assert (offsetof (gk::Step, smear) == offsetof (StepOfInts, smear));
    static_assert (sizeof (gk::Lane) == sizeof (LaneOfInts));
    static_assert (offsetof (gk::Lane, rate) == offsetof (LaneOfInts, rate));
    static_assert (offsetof (gk::Lane, logic) == offsetof (LaneOfInts, logic));
    static_assert (offsetof (gk::Lane, pick) == offsetof (LaneOfInts, pick));
    static_assert (offsetof (gk::Lane, call) == offsetof (LaneOfInts, call));
    static_assert (offsetof (gk::Lane, lock) == offsetof (LaneOfInts, lock));
    // Pattern is exactly its lanes, with no extra bytes.
    static_assert (sizeof (gk::Pattern) == gk::kNumLanes * sizeof (LaneOfInts));

    // A coded value's number is its index in its name table.
    EXPECT_STREQ (gk::rateName[gk::indexOf (gk::Rate::takt)], "TAKT");
    EXPECT_STREQ (gk::condName[gk::indexOf (gk::Condition::firstPass)], "första");
    EXPECT_STREQ (gk::condName[gk::indexOf (gk::Condition::chance50)], "50 %");
    EXPECT_STREQ (gk::logicName[gk::indexOf (gk::Logic::echoOfKick)], "EKO AV KICK");
    EXPECT_STREQ (gk::pickName[gk::indexOf (gk::Pick::randomInGroup)], "HOPP");
    EXPECT_STREQ (gk::callName[gk::indexOf (gk::Call::answer)], "SVAR");
    EXPECT_STREQ (gk::groupName[gk::kGroupTextur], "TEXTUR");
    // clamped brings out-of-range numbers back into the enum: 42 gives takt and −3 gives always.
    EXPECT_EQ (gk::clamped (static_cast<gk::Rate> (42)), gk::Rate::takt);
    EXPECT_EQ (gk::clamped (static_cast<gk::Condition> (-3)), gk::Condition::always);
}
