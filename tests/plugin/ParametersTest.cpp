/*
 * Checks the processor's parameter layout: the exact order of all 51 IDs, their version hints,
 * ranges, defaults and parameter types, the text shown for chosen values, and how plain-value
 * writes reach host listeners in normalised form. Values are given in plain units and converted
 * with convertTo0to1 or convertFrom0to1, so the tests stay independent of how each range is
 * mapped. Some parameters get construction values that differ from their host defaults, and two
 * tests check these apart from the defaults.
 */
#include "plugin/Parameters.h"
#include "plugin/GruskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Converts the plain value to the normalised 0..1 value the parameter stores, then asks for its
// text limited to 64 characters.
juce::String textFor (GruskProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    return param->getText (param->convertTo0to1 (plain), 64);
}

struct TextCase
{
    const char* id;
    float plain;
    const char* expected; // UTF-8
};
} // namespace

TEST (Parameters, LayoutHasFiftyOneInOrder)
{
    GruskProcessor p;
    const auto& all = p.getParameters();
    // The loop below reads ids by parameter index, so the array must hold exactly this many
    // entries, in this order.
    ASSERT_EQ (all.size(), gk::params::kNumParameters);

    const char* const ids[]{ "galen",     "tathet",    "svang",  "sens",   "gate",      "filter",  "kross",   "hacka",
                             "glitch",    "tonhojd",   "frys",   "stamma", "baklanges", "tejp",    "scratch", "dubb",
                             "kaos",      "lim",       "band",   "xfade",  "drift",     "ratchet", "fyll",    "mutera",
                             "accent",    "pump",      "seed",   "ettan",  "dejavu",    "rulle",   "dela",    "dna",
                             "dnamangd",  "drag1",     "drag2",  "drag3",  "drag4",     "drag5",   "troghet", "jitter",
                             "interlock", "dwell",     "turing", "svans",  "gfilter",   "greso",   "gform",   "genv",
                             "gtejp",     "lasgroove", "out" };
    for (int i = 0; i < all.size(); ++i)
    {
        // Every parameter must carry an ID, so a parameter of any other kind fails here.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (ids[i])) << i;
        // ettan alone has version hint 2, and every other parameter has 1.
        EXPECT_EQ (withId->getVersionHint(), withId->paramID == "ettan" ? 2 : 1) << ids[i];
    }
}

TEST (Parameters, TypesRangesAndDefaults)
{
    GruskProcessor p;
    auto range = [&p] (const char* id) { return p.parameters.getParameterRange (id); };
    EXPECT_EQ (range ("drag1").start, 0.0f);
    EXPECT_EQ (range ("drag1").end, 45.0f);
    EXPECT_EQ (range ("jitter").end, 3.0f);
    EXPECT_EQ (range ("genv").start, -1.0f);
    EXPECT_EQ (range ("out").start, -24.0f);
    EXPECT_EQ (range ("out").end, 6.0f);
    EXPECT_EQ (range ("seed").start, 1.0f);
    EXPECT_EQ (range ("seed").end, 9999.0f);

    auto def = [&p] (const char* id)
    {
        auto* param = p.parameters.getParameter (id);
        // Defaults are stored normalised, so they are converted back to plain units before the
        // comparison.
        return param->convertFrom0to1 (param->getDefaultValue());
    };
    EXPECT_FLOAT_EQ (def ("galen"), 0.35f);
    EXPECT_FLOAT_EQ (def ("svang"), 0.2f);
    EXPECT_FLOAT_EQ (def ("filter"), 0.5f);
    EXPECT_FLOAT_EQ (def ("dnamangd"), 0.8f);
    EXPECT_FLOAT_EQ (def ("gfilter"), 1.0f);
    EXPECT_FLOAT_EQ (def ("greso"), 0.1f);
    EXPECT_FLOAT_EQ (def ("drag1"), 0.0f);
    EXPECT_FLOAT_EQ (def ("seed"), 1.0f);

    // The casts pin each parameter's type, because choice, int and bool parameters normalise and
    // display their values differently.
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("drift")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p.parameters.getParameter ("seed")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter ("dela")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter ("lasgroove")), nullptr);

    auto* dna = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("dna"));
    ASSERT_NE (dna, nullptr);
    EXPECT_EQ (dna->choices.size(), 8);
    EXPECT_EQ (dna->choices[7], "DETROIT");
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("ettan"))->choices[2],
               "var 2:a takt");
}

TEST (Parameters, ValueTexts)
{
    GruskProcessor p;
    // Each case gives an ID, a plain value and the exact text, with non-ASCII letters and ±
    // written as UTF-8. svang maps 0..1 onto 50..66.5 %, so 0.2 gives 50 + 0.2 × 16.5 = 53.3 %.
    // xfade 0.25 gives A 75 / B 25, and out at -3.25 shows with one decimal as -3.2 dB.
    const TextCase cases[]{
        { "filter", 0.5f, "av" },        { "filter", 0.0f, "mörkt 100 %" }, { "filter", 1.0f, "tunt 100 %" },
        { "gfilter", 1.0f, "öppet" },    { "gfilter", 0.0f, "20 Hz" },      { "gfilter", 0.5f, "632 Hz" },
        { "gfilter", 0.9f, "10.0 kHz" }, { "xfade", 0.0f, "A 100 / B 0" },  { "xfade", 0.25f, "A 75 / B 25" },
        { "genv", 0.0f, "0 %" },         { "genv", -0.5f, "-50 %" },        { "genv", 0.5f, "+50 %" },
        { "svang", 0.2f, "53.3 %" },     { "svang", 0.0f, "50.0 %" },       { "svang", 1.0f, "66.5 %" },
        { "galen", 0.35f, "35 %" },      { "drag3", 27.0f, "27.0 ms" },     { "jitter", 1.5f, "± 1.5 ms" },
        { "gform", 0.1f, "LP" },         { "gform", 0.3f, "LP/BP" },        { "gform", 0.5f, "BP" },
        { "gform", 0.7f, "BP/HP" },      { "gform", 0.9f, "HP" },           { "out", -3.25f, "-3.2 dB" },
        { "out", 6.0f, "6.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFor (p, c.id, c.plain), juce::String::fromUTF8 (c.expected)) << c.id << " " << c.plain;
}

TEST (Parameters, ConstructionValuesAreSetButDefaultsStay)
{
    GruskProcessor p;
    auto* drag1 = p.parameters.getParameter ("drag1");
    // drag1 starts at 12 ms from construction while its host default remains 0.
    EXPECT_EQ (drag1->getCurrentValueAsText(), "12.0 ms");
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "troghet"), 0.6f);
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "jitter"), 1.5f);
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "gtejp"), 0.25f);

    // Resetting to the host default gives 0, not 12.
    drag1->setValueNotifyingHost (drag1->getDefaultValue());
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "drag1"), 0.0f);
}

TEST (Parameters, PlainWritesAreNormalisedAndReachListeners)
{
    GruskProcessor p;
    struct Listener : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> seen;
        // Records each parameter index together with the normalised value the host would receive.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
        {
            seen.emplace_back (index, v);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    p.addListener (&listener);

    EXPECT_TRUE (p.setParameterPlain ("drag2", 22.5f));
    EXPECT_TRUE (p.setParameterPlain ("seed", 5000.0f));
    EXPECT_TRUE (p.setParameterPlain ("drift", 3.0f));
    // An unknown ID returns false and notifies no one, which is why exactly three entries follow.
    EXPECT_FALSE (p.setParameterPlain ("nonexistent", 1.0f));
    p.removeListener (&listener);

    ASSERT_EQ (listener.seen.size(), 3u);
    // 22.5 ms is half of drag2's range, so it normalises to 0.5.
    EXPECT_FLOAT_EQ (listener.seen[0].second, 0.5f);
    // seed spans 1..9999, so 5000 becomes (5000 − 1) / 9998.
    EXPECT_NEAR (listener.seen[1].second, (5000.0f - 1.0f) / 9998.0f, 1e-6f);
    // The choice index 3 normalises to 3/5, which means drift offers six choices.
    EXPECT_FLOAT_EQ (listener.seen[2].second, 3.0f / 5.0f);
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "drag2"), 22.5f);
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "seed"), 5000.0f);
    EXPECT_FLOAT_EQ (gk::params::getPlain (p.parameters, "drift"), 3.0f);
}

TEST (Parameters, FriktionIds)
{
    // friktionIds returns one shared list on every call, as the address check below shows; it
    // holds 17 IDs, from drag1 to lasgroove.
    const auto& ids = GruskProcessor::friktionIds();
    ASSERT_EQ (ids.size(), 17);
    EXPECT_EQ (ids[0], "drag1");
    EXPECT_EQ (ids[11], "gfilter");
    EXPECT_EQ (ids[16], "lasgroove");
    EXPECT_EQ (&ids, &GruskProcessor::friktionIds());
}
