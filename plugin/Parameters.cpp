/*
 * Builds the parameter layout in the order the host will list it: the BYGG BEAT knobs, the twelve
 * WONKY amounts, the scene and groove knobs, the drag times, then the friction and GLUE settings
 * and the output level. Each float parameter is linear over its range and shows its value through
 * one of the text functions here. The choice label lists, a fixed table of plain values and the
 * list of friction IDs serve other code. setPlain and getPlain read and write a parameter by ID in
 * plain units, and both tolerate an unknown ID.
 */
#include "plugin/Parameters.h"

#include "plugin/ParameterIds.h"

#include "engine/effects/FxTable.h"

#include <cmath>

namespace gk::params
{
namespace
{
    using APVTS = juce::AudioProcessorValueTreeState;
    using TextFn = juce::String (*) (float);

    // Names and labels contain letters such as å, ä and ö, so the literals are decoded as UTF-8.
    juce::String u8 (const char* s)
    {
        return juce::String::fromUTF8 (s);
    }

    std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name, float lo, float hi,
                                                           float def, TextFn text)
    {
        // The length limit JUCE passes is ignored; the text function alone decides the display.
        auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction ([text] (float v, int)
                                                                                             { return text (v); });
        // An interval of 0 keeps the range continuous and a skew of 1 keeps it linear, so plain
        // values map straight onto 0..1.
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ id, 1 }, u8 (name),
                                                            juce::NormalisableRange<float> (lo, hi, 0.0f, 1.0f), def,
                                                            attributes);
    }

    std::unique_ptr<juce::AudioParameterFloat> unitParam (const char* id, const char* name, float def,
                                                          TextFn text = percentText)
    {
        return floatParam (id, name, 0.0f, 1.0f, def, text);
    }

    juce::StringArray utf8Array (std::initializer_list<const char*> items)
    {
        juce::StringArray a;
        for (auto* s : items)
            a.add (u8 (s));
        return a;
    }

    juce::String oneDecimal (double v)
    {
        return juce::String (v, 1);
    }
} // namespace

//==============================================================================
juce::String percentText (float v)
{
    // 0.35 shows as "35 %".
    return juce::String (juce::roundToInt (v * 100.0f)) + " %";
}

juce::String swingText (float v)
{
    // Maps 0..1 onto 50..66.5 %, so 0.2 shows as "53.3 %".
    return oneDecimal (16.5 * v + 50.0) + " %";
}

juce::String toneText (float v)
{
    // Centred on 0.5: 0.25 gives a = -50 and "mörkt 50 %", 0.75 gives "tunt 50 %", and anything
    // rounding to 0 shows "av".
    const int a = juce::roundToInt ((v - 0.5f) * 200.0f);
    if (a == 0)
        return "av";
    return u8 (a < 0 ? "mörkt " : "tunt ") + juce::String (std::abs (a)) + " %";
}

juce::String sceneText (float v)
{
    // 0.25 shows as "A 75 / B 25".
    return "A " + juce::String (juce::roundToInt ((1.0f - v) * 100.0f)) + " / B " +
           juce::String (juce::roundToInt (v * 100.0f));
}

juce::String millisecondsText (float v)
{
    return oneDecimal (v) + " ms";
}

juce::String jitterText (float v)
{
    return u8 ("± ") + oneDecimal (v) + " ms";
}

juce::String cutoffText (float v)
{
    // Above 0.995 the filter shows as open; below that the display runs exponentially from 20 Hz
    // at 0 towards 20 kHz.
    if (v > 0.995f)
        return u8 ("öppet");
    // v = 0.5 gives about 632 Hz, and v = 0.9 about 10024 Hz, shown as "10.0 kHz".
    const double f = 20.0 * std::pow (1000.0, (double) v);
    if (f < 1000.0)
        return juce::String (juce::roundToInt (f)) + " Hz";
    return oneDecimal (f / 1000.0) + " kHz";
}

juce::String shapeText (float v)
{
    // The knob is split into five display regions, with mixed shapes between the pure ones.
    if (v < 0.17f)
        return "LP";
    if (v < 0.42f)
        return "LP/BP";
    if (v < 0.58f)
        return "BP";
    if (v < 0.83f)
        return "BP/HP";
    return "HP";
}

juce::String envelopeText (float v)
{
    // Only positive values get a "+"; negative ones carry the minus from the number and 0 shows "0
    // %".
    return juce::String (v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v * 100.0f)) + " %";
}

juce::String decibelsText (float v)
{
    return oneDecimal (v) + " dB";
}

const juce::StringArray& driftChoices()
{
    // Built once on first use and returned by reference; a label's position is the choice index
    // that ParameterValues rounds out of the stored float.
    static const auto a =
        utf8Array ({ "av", "var 16:e takt", "var 8:e takt", "var 4:e takt", "varannan takt", "varje takt" });
    return a;
}

const juce::StringArray& ettanChoices()
{
    static const auto a = utf8Array ({ "av", "varje takt", "var 2:a takt", "var 4:e takt", "var 8:e takt" });
    return a;
}

const juce::StringArray& dnaChoices()
{
    // Index 0 is "AV", which grooveKnobs treats as no DNA table; entry k selects table k-1.
    static const auto a =
        utf8Array ({ "AV", "909 RAK", "909 SHUFFLE", "MPC SLAPP", "PERLON GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT" });
    return a;
}

const std::array<ConstructionValue, 12>& constructionValues()
{
    // Plain values in each parameter's own units: the drags and the jitter in ms, the rest as 0..1
    // amounts.
    static const std::array<ConstructionValue, 12> values{ { { pid::drag1, 12.0f },
                                                             { pid::drag2, 21.0f },
                                                             { pid::drag3, 27.0f },
                                                             { pid::drag4, 8.0f },
                                                             { pid::drag5, 17.0f },
                                                             { pid::troghet, 0.6f },
                                                             { pid::jitter, 1.5f },
                                                             { pid::interlock, 0.45f },
                                                             { pid::dwell, 0.12f },
                                                             { pid::turing, 0.12f },
                                                             { pid::svans, 0.3f },
                                                             { pid::gtejp, 0.25f } } };
    return values;
}

//==============================================================================
APVTS::ParameterLayout createLayout()
{
    // The order of the add calls is the order the host sees.
    APVTS::ParameterLayout layout;

    layout.add (unitParam (pid::galen, "Galenskap", 0.35f), unitParam (pid::tathet, "Täthet", 0.5f),
                unitParam (pid::svang, "Sväng", 0.2f, swingText), unitParam (pid::sens, "Känslighet", 0.6f));

    // The twelve WONKY amounts in effect order; FILTER rests at 0.5 (off).
    for (int k = 0; k < gk::kNumEffects; ++k)
    {
        // FILTER's default of 0.5 is the centre that toneText shows as "av".
        const bool isFilter = k == gk::fxFilter;
        layout.add (
            unitParam (gk::fxId (k), gk::fxName (k), isFilter ? 0.5f : 0.0f, isFilter ? toneText : percentText));
    }

    layout.add (
        unitParam (pid::kaos, "Kaos", 0.0f), unitParam (pid::lim, "Lim", 0.0f), unitParam (pid::band, "Band", 0.0f),
        unitParam (pid::xfade, "Scen A till B", 0.0f, sceneText),
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ pid::drift, 1 }, "Drift", driftChoices(), 0),
        unitParam (pid::ratchet, "Ratchet", 0.0f), unitParam (pid::fyll, "Fyll", 0.0f),
        unitParam (pid::mutera, "Mutera", 0.0f), unitParam (pid::accent, "Accent", 0.0f),
        unitParam (pid::pump, "Pump", 0.0f),
        std::make_unique<juce::AudioParameterInt> (juce::ParameterID{ pid::seed, 1 }, "Seed", 1, 9999, 1),
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ pid::ettan, 2 }, "Ettan", ettanChoices(), 0),
        unitParam (pid::dejavu, "Déjà vu", 0.0f), unitParam (pid::rulle, "Rullen", 0.0f),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ pid::dela, 1 }, u8 ("Dela först"), false),
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ pid::dna, 1 }, "Groove-DNA", dnaChoices(), 0),
        unitParam (pid::dnamangd, "DNA-mängd", 0.8f));

    // Names are indexed by lane - 1 because the lanes start at 1; entry 0 of pid::dragOfLane is
    // null and never used.
    const char* const dragNames[]{ "Släp virvel", "Släp hat", "Släp perc", "Släp ton", "Släp textur" };
    for (int lane = 1; lane < 6; ++lane)
        layout.add (floatParam (pid::dragOfLane[lane], dragNames[lane - 1], 0.0f, 45.0f, 0.0f, millisecondsText));

    // Ranges are not all 0..1: jitter runs 0..3 ms, the GLUE envelope -1..1 and the output -24..+6
    // dB with 0 dB as default.
    layout.add (
        unitParam (pid::troghet, "Tröghet", 0.0f), floatParam (pid::jitter, "Jitter", 0.0f, 3.0f, 0.0f, jitterText),
        unitParam (pid::interlock, "Interlock", 0.0f), unitParam (pid::dwell, "Dwell och burst", 0.0f),
        unitParam (pid::turing, "Turing", 0.0f), unitParam (pid::svans, "Svans", 0.0f),
        unitParam (pid::gfilter, "Lim filter", 1.0f, cutoffText), unitParam (pid::greso, "Lim reso", 0.1f),
        unitParam (pid::gform, "Lim form", 0.0f, shapeText),
        floatParam (pid::genv, "Lim kuvert", -1.0f, 1.0f, 0.0f, envelopeText), unitParam (pid::gtejp, "Lim tejp", 0.0f),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ pid::lasgroove, 1 }, u8 ("Lås groovet"), false),
        floatParam (pid::out, "Ut", -24.0f, 6.0f, 0.0f, decibelsText));

    return layout;
}

const juce::StringArray& friktionIds()
{
    // Besides the five drags and the friction knobs, the list takes in the GLUE filter, shape,
    // envelope and tape settings and LÅS GROOVET.
    static const juce::StringArray ids{ pid::drag1,   pid::drag2,    pid::drag3,     pid::drag4, pid::drag5,
                                        pid::troghet, pid::jitter,   pid::interlock, pid::dwell, pid::turing,
                                        pid::svans,   pid::gfilter,  pid::greso,     pid::gform, pid::genv,
                                        pid::gtejp,   pid::lasgroove };
    return ids;
}

//==============================================================================
bool setPlain (APVTS& state, const juce::String& id, float plainValue, bool withGesture)
{
    // An unknown ID changes nothing and returns false.
    auto* p = state.getParameter (id);
    if (p == nullptr)
        return false;

    // The value is clamped after conversion: asking for +12 dB on the output maps to 1.2 and is
    // held at 1.0, that is +6 dB.
    const float normalised = juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (plainValue));
    // The begin and end calls bracket the change, so the host takes it as one touch of the
    // control.
    if (withGesture)
        p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    if (withGesture)
        p->endChangeGesture();
    return true;
}

float getPlain (const APVTS& state, const juce::String& id)
{
    // An unknown ID reads as 0.
    if (auto* raw = state.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}
} // namespace gk::params
