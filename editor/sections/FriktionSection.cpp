/*
 * Lays out the FRIKTION panel: sixteen knobs taken from a fixed table, the POCKET dice button, the
 * LÅS GROOVET toggle and the weave view. Each table row names a parameter ID. Knob::attach binds
 * the knob to that parameter, and knobRect places it by its table index into three groups (five,
 * six and five knobs). paint draws the panel, then three subheadings over those groups, each
 * followed by a thin rule.
 */
#include "editor/sections/FriktionSection.h"

#include "editor/look/DrawPanel.h"
#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/UndoRouting.h"
#include "engine/loops/SoundGroup.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

namespace
{
// One row of the knob table: parameter ID, UTF-8 label, fill colour for the rotary track, and a
// tooltip passed through sprak::trU.
struct FriktionKnob
{
    const char* id;
    const char* label;
    juce::Colour fill;
    const char* tooltip;
};

// The array's order is its layout: knobRect puts indices 0-4 under the first subheading, 5-10
// under the second and 11-15 under the third. The size is fixed to kKnobs, so more than 16
// initializers will not compile.
const FriktionKnob kFriktionKnobs[FriktionSection::kKnobs]{
    { gk::pid::drag1, "VIRVEL", GkColours::group (gk::kGroupVirvel),
      "Hur sent virveln landar bakom rutnätet. Kicken släpar aldrig, den är ankaret." },
    { gk::pid::drag2, "HAT", GkColours::group (gk::kGroupHat), "Hur sent hatten landar bakom rutnätet." },
    { gk::pid::drag3, "PERC", GkColours::group (gk::kGroupPerc), "Hur sent percussion landar bakom rutnätet." },
    { gk::pid::drag4, "TON", GkColours::group (gk::kGroupTon), "Hur sent tonen landar bakom rutnätet." },
    { gk::pid::drag5, "TEXTUR", GkColours::group (gk::kGroupTextur), "Hur sent texturen landar bakom rutnätet." },
    { gk::pid::troghet, "TRÖGHET", GkColours::sodium,
      "Täta slag i följd släpar mer och mer: +8, +18, +30 ms. Som att dras genom sirap. Kicken rörs inte." },
    { gk::pid::jitter, "JITTER", GkColours::concrete,
      "1-3 ms fladder per slag, så att inget slag landar exakt likadant två gånger." },
    { gk::pid::interlock, "INTERLOCK", GkColours::cold,
      "Spåren lyssnar på varandra. Ett starkare spår duckar de svagare och skär ur sitt eget band ur dem. Över 50 % "
      "flyttas krockande slag 1/32 eller 1/64 bakåt som spökslag. Över 60 % klipps svansar av. Ordning: KICK, "
      "VIRVEL, HAT, PERC, TON, TEXTUR." },
    { gk::pid::dwell, "DWELL", GkColours::sodium,
      "Chans att nålen hakar upp sig på en 1/32 eller 1/64 av biten, 2-4 gånger, och att nästa slag sedan rusar "
      "ikapp som en kvintol." },
    { gk::pid::turing, "TURING", GkColours::violet,
      "Chans att biten byts mot en granne i samma grupp, eller spelas baklänges, en oktav ner eller från ett annat "
      "ställe. LÅS GROOVET fryser det." },
    { gk::pid::svans, "SVANS", GkColours::coldDk,
      "Chans att slaget får en slumpad svans: från torra 35 ms klick till 350 ms rumssvansar som läser vidare in i "
      "loopen." },
    { gk::pid::gfilter, "FILTER", GkColours::sodium, "LIM-masterns filter. Helt öppet = av." },
    { gk::pid::greso, "RESO", GkColours::sodium, "Resonans. Längst upp tjuter filtret av sig självt." },
    { gk::pid::gform, "FORM", GkColours::cold, "Lågpass, bandpass eller högpass, och allt däremellan." },
    { gk::pid::genv, "KUVERT", GkColours::cold,
      "Slagen öppnar (plus) eller stänger (minus) filtret. Hela beatet andas." },
    { gk::pid::gtejp, "TEJP", GkColours::lightOrange,
      "Varm, asymmetrisk bandmättnad som lyfter fram rumssvansar och mikrodetaljer." },
};

struct SubHeading
{
    const char* text;
    juce::Rectangle<int> rect;
};
// Each heading starts 2 px left of its knob group (x 30, 336 and 964 in knobRect) and spans
// roughly that group's width.
const SubHeading kSubHeadings[]{ { "SLÄP PER SPÅR", { 28, 776, 290, 14 } },
                                 { "RÖRELSE", { 334, 776, 384, 14 } },
                                 { "LIM-MASTER", { 962, 776, 290, 14 } } };
} // namespace

// Three runs of knobs: 58 px pitch for 0-4, 64 px for 5-10, and 58 px again from x = 964. For
// example, i = 4 gives x = 262, i = 5 gives 336, i = 10 gives 656 and i = 15 gives 964 + 232 =
// 1196.
juce::Rectangle<int> FriktionSection::knobRect (int i)
{
    if (i < 5)
        return { 30 + 58 * i, 790, 54, 116 };
    if (i < 11)
        return { 336 + 64 * (i - 5), 790, 60, 116 };
    return { 964 + 58 * (i - 11), 790, 54, 116 };
}

FriktionSection::FriktionSection (EditorContext& context)
    : Section (context, kPanel)
{
    auto& proc = ctx.proc;

    pocket.setTooltip (sprak::trU ("Nya polyrytmiska längder (11, 13, 15, 16), nya euklidiska slag och nytt släp, som "
                                   "svänger utan att spåra ur. Låsta spår rörs inte. ÅNGRA tar tillbaka både rattar "
                                   "och mönster."));
    // Randomises the section's knobs and dices the pocket patterns; only after both have run is
    // the undo routing told through pocketDone.
    pocket.onClick = [this, &proc]
    {
        proc.randomiseSection (gk::sectionFriktion);
        proc.dicePocket();
        ctx.undo.pocketDone();
    };

    lockGroove.setButtonText (sprak::trU ("LÅS GROOVET"));
    lockGroove.setClickingTogglesState (true);
    lockGroove.setColour (juce::TextButton::buttonOnColourId, GkColours::cold);
    lockGroove.setTooltip (sprak::trU ("Fryser all slump (TURING, DWELL, jitter, mutationer, RULLEN) till en loop som "
                                       "upprepas exakt. Tryck när du hör ett guld-groove."));
    // The attachment is made only when the parameter exists; without it the button just toggles
    // its own state.
    if (auto* p = proc.parameters.getParameter (gk::pid::lasgroove))
        lockAttachment = std::make_unique<juce::ButtonParameterAttachment> (*p, lockGroove);

    for (int i = 0; i < kKnobs; ++i)
    {
        auto& k = knobs[(size_t) i];
        // Labels are stored as raw UTF-8 bytes and contain non-ASCII letters, so they are
        // converted with fromUTF8 rather than read as ASCII.
        k.attach (proc.parameters, kFriktionKnobs[i].id, juce::String::fromUTF8 (kFriktionKnobs[i].label));
        k.getSlider().setColour (juce::Slider::rotarySliderFillColourId, kFriktionKnobs[i].fill);
        k.getSlider().setTooltip (sprak::trU (kFriktionKnobs[i].tooltip));
        addAndMakeVisible (k);
        k.setBounds (local (knobRect (i)));
    }

    // The weave view reads the processor's published state; the header's tick forwards the timer
    // to it.
    weave = std::make_unique<WeaveView> (proc.published());
    for (auto* c : std::initializer_list<juce::Component*>{ &pocket, &lockGroove, weave.get() })
        addAndMakeVisible (c);
    place (pocket, 112, 743, 150, 22);
    place (lockGroove, 270, 743, 116, 22);
    place (*weave, 734, 776, 212, 130);
}

void FriktionSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), "FRIKTION",
               juce::String::fromUTF8 ("allt på noll = rakt rutnät · kicken är ankaret"));

    const auto font = GkFonts::regular (9.5f);
    g.setFont (font);
    for (const auto& h : kSubHeadings)
    {
        const auto r = local (h.rect);
        const auto text = sprak::trU (h.text);
        g.setColour (GkColours::muted);
        g.drawText (text, r, juce::Justification::centredLeft, false);
        // The rule starts 10 px after the measured text and ends 4 px before the rectangle's right
        // edge. For a 290 px heading with 80 px of text, it runs from x + 90 to x + 286, which is
        // 196 px.
        const float ruleFrom = (float) r.getX() + font.getStringWidthFloat (text) + 10.0f;
        const float ruleTo = (float) r.getRight() - 4.0f;
        // If the text fills the rectangle, no rule is drawn.
        if (ruleTo > ruleFrom)
        {
            g.setColour (GkColours::line2);
            g.fillRect (ruleFrom, (float) r.getCentreY(), ruleTo - ruleFrom, 1.0f);
        }
    }
}
