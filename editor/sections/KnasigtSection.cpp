/*
 * Lays out the twelve effect knobs in two rows of six, plus KAOS and the two dice; each die
 * randomises one parameter section and then tells the undo routing. tick copies the published
 * effect levels into levelsShown, but only when a level moved noticeably, and repaints just those
 * knobs' arc boxes. paintOverChildren then draws an arc over each knob whose shown level differs
 * from the knob's own position, so the arc is seen only when the effect is being driven away from
 * the knob.
 */
#include "editor/sections/KnasigtSection.h"

#include "editor/look/DrawPanel.h"
#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/UndoRouting.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

#include <cmath>

namespace
{
// There is one colour per effect, in effect order.
const juce::Colour kEffectColour[gk::kNumEffects]{
    GkColours::concrete,    GkColours::cold,        GkColours::sodiumDk, GkColours::sodium,
    GkColours::lightOrange, GkColours::cold,        GkColours::coldDk,   GkColours::sodium,
    GkColours::coldDk,      GkColours::lightOrange, GkColours::sodium,   GkColours::cold,
};

constexpr int kPerRow = 6;
const juce::Rectangle<int> kKaos{ 809, 1002, 90, 110 };
} // namespace

juce::Rectangle<int> KnasigtSection::knobRect (int i)
{
    // For example, i = 7 is column 1 of the second row: x = 56 + 127 = 183, y = 1065.
    return { 56 + 127 * (i % kPerRow), i < kPerRow ? 962 : 1065, 70, 81 };
}

KnasigtSection::KnasigtSection (EditorContext& context)
    : Section (context, kPanel)
{
    auto& proc = ctx.proc;

    knasigt.setTooltip (sprak::trU ("Slumpa KNASIGT: två eller tre effekter i taget, resten av. ÅNGRA tar tillbaka."));
    knasigt.onClick = [this, &proc]
    {
        proc.randomiseSection (gk::sectionKnasigt);
        // This is reported after the randomisation, so ÅNGRA can take it back.
        ctx.undo.knobDiceDone();
    };
    buss.setTooltip (sprak::trU ("Slumpa BUSS: LIM och BAND. ÅNGRA tar tillbaka."));
    buss.onClick = [this, &proc]
    {
        proc.randomiseSection (gk::sectionBuss);
        ctx.undo.knobDiceDone();
    };

    for (int i = 0; i < gk::kNumEffects; ++i)
    {
        auto& k = knobs[(size_t) i];
        k.attach (proc.parameters, gk::fxId (i), juce::String::fromUTF8 (gk::fxName (i)));
        k.getSlider().setColour (juce::Slider::rotarySliderFillColourId, kEffectColour[i]);
        addAndMakeVisible (k);
        k.setBounds (local (knobRect (i)));
    }
    kaos.attach (proc.parameters, gk::pid::kaos, "KAOS");
    addAndMakeVisible (kaos);
    kaos.setBounds (local (kKaos));

    addAndMakeVisible (knasigt);
    addAndMakeVisible (buss);
    place (knasigt, 112, 931, 100, 22);
    place (buss, 220, 931, 84, 22);
}

void KnasigtSection::tick()
{
    // Only the knobs whose arc moved: the panel is a fifth of the window.
    const auto& levels = ctx.proc.published().effectLevels;
    for (size_t k = 0; k < levelsShown.size(); ++k)
    {
        const float level = levels[k].load();
        // Small moves are skipped and levelsShown keeps its old value. For example, 0.500 → 0.503
        // does not repaint, but a later 0.505 does, because the gap is measured from the value
        // last shown.
        if (std::abs (level - levelsShown[k]) <= 0.004f)
            continue;
        levelsShown[k] = level;
        // The box is widened by the stroke so that the 2 px line on its edge is repainted too.
        repaint (arcBox ((int) k).getSmallestIntegerContainer().expanded (kArcStrokePx));
    }
}

juce::Rectangle<float> KnasigtSection::arcBox (int i) const
{
    const auto b = knobs[(size_t) i].getBounds();
    const auto dialArea = b.withTrimmedBottom (Knob::kLabelBandPx + Knob::kValueBandPx);
    // For a 70×81 knob: min(70, 55) − 4 + 8 = 59 px, centred on the dial area above the label and
    // value bands.
    const float diameter = (float) juce::jmin (b.getWidth(), b.getHeight() - 26) - 4.0f + 8.0f;
    return juce::Rectangle<float> (diameter, diameter).withCentre (dialArea.getCentre().toFloat());
}

void KnasigtSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), "KNASIGT",
               juce::String::fromUTF8 ("allt går i takt · KAOS vrider på rattarna själv, en knuff per slag"));

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (9.5f));
    for (int i = 0; i < gk::kNumEffects; ++i)
    {
        const auto k = local (knobRect (i));
        // The hint's width reaches to the next knob's centre less 4 (127 − 4 = 123 px). The last
        // knob in a row uses 76 px instead, so the first knob of the next row is never used as its
        // neighbour.
        const bool lastInRow = (i % kPerRow) == kPerRow - 1;
        const int width = lastInRow ? 76 : local (knobRect (i + 1)).getCentreX() - k.getCentreX() - 4;
        g.drawFittedText (sprak::trU (gk::fxHint (i)), { k.getCentreX() - width / 2, k.getBottom(), width, 24 },
                          juce::Justification::centredTop, 2, 1.0f);
    }
    const auto kaosBox = local (kKaos);
    g.drawFittedText (sprak::trU ("vrider på allt"),
                      { kaosBox.getX() - 6, kaosBox.getBottom(), kaosBox.getWidth() + 12, 22 },
                      juce::Justification::centredTop, 2, 1.0f);
}

void KnasigtSection::paintOverChildren (juce::Graphics& g)
{
    g.setColour (GkColours::cold.withAlpha (0.85f));
    for (int i = 0; i < gk::kNumEffects; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const float level = levelsShown[(size_t) i];
        const float value = (float) knob.getSlider().valueToProportionOfLength (knob.getSlider().getValue());
        // No arc is drawn when the effect plays about where the knob points, or when it is silent.
        if (std::abs (level - value) < 0.01f || level <= 0.0f)
            continue;
        const auto box = arcBox (i);
        const auto c = box.getCentre();
        const float d = box.getWidth();
        // The arc starts at 1.25π and sweeps up to 1.5π. For example, a level of 0.5 sweeps 0.75π
        // and ends at 2π, straight up; values are clamped to 0..1.
        const float start = 1.25f * juce::MathConstants<float>::pi;
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, d * 0.5f, d * 0.5f, 0.0f, start,
                           start + 1.5f * juce::MathConstants<float>::pi * juce::jlimit (0.0f, 1.0f, level), true);
        g.strokePath (arc, juce::PathStrokeType (2.0f));
    }
}
