/*
 * Builds the GROOVE panel: a recipe list, a DNA choice bound to its parameter, the GROOVE dice,
 * SEED, RUNDGÅNG, ten knobs with hint lines, the ring view and a line saying when the lanes meet
 * again. Most controls act on the processor directly; tick is polled by the editor's timer and
 * pulls state back. It syncs the recipe selection, SEED label and RUNDGÅNG text, catches a changed
 * "ettan" value and fades a flash whenever the published rollChanges counter moves. patternChanged
 * sets the ring's pattern and rebuilds the meet text, repainting only kMeet when that text
 * changes.
 */
#include "editor/sections/GrooveSection.h"

#include "editor/look/DrawPanel.h"
#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/UndoRouting.h"
#include "engine/patterns/Meet.h"
#include "engine/patterns/Recipes.h"
#include "engine/player/Groove.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

namespace
{
// One knob: parameter ID, UTF-8 label, fill colour and the short hint drawn under it.
struct GrooveKnob
{
    const char* id;
    const char* label;
    juce::Colour fill;
    const char* hint;
};

// Index order is the left-to-right position given by knobRect; index 0 is also the knob the roll
// flash is drawn on.
const GrooveKnob kGrooveKnobs[GrooveSection::kKnobs]{
    { gk::pid::rulle, "RULLEN", GkColours::sodium, "mönstret lever, varje takt" },
    { gk::pid::drift, "DRIFT", GkColours::cold, "spåren roterar mot kicken" },
    { gk::pid::ratchet, "RATCHET", GkColours::sodium, "slag rullas i 2–4 delar" },
    { gk::pid::fyll, "FYLL", GkColours::lightOrange, "fill i sista takten av 8" },
    { gk::pid::mutera, "MUTERA", GkColours::coldDk, "steg vänds varannan takt" },
    { gk::pid::accent, "ACCENT", GkColours::concrete, "svaga slag tystare, kortare" },
    { gk::pid::pump, "PUMP", GkColours::sodiumDk, "kicken trycker ner resten" },
    { gk::pid::ettan, "ETTAN", GkColours::sodium, "alla spår börjar om på ettan" },
    { gk::pid::dejavu, "DÉJÀ VU", GkColours::violet, "variationerna kommer tillbaka" },
    { gk::pid::dnamangd, "DNA", GkColours::cold, "hur mycket DNA:t svänger" },
};

juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Reads the parameter's current plain (not normalised) value from the processor's parameter tree.
float raw (GruskProcessor& proc, const char* id)
{
    return proc.parameters.getRawParameterValue (id)->load();
}

// Rounds the parameter and clamps it to 0 to kNumEttan - 1, so it can index gk::ettanBars; a value
// of 2.6 becomes 3.
int ettanChoiceOf (GruskProcessor& proc)
{
    return juce::jlimit (0, gk::kNumEttan - 1, juce::roundToInt (raw (proc, gk::pid::ettan)));
}
} // namespace

GrooveSection::GrooveSection (EditorContext& context)
    : Section (context, kPanel)
{
    auto& proc = ctx.proc;
    // Seeded from the system, so each editor draws a different sequence of seeds.
    seedRandom.setSeedRandomly();

    // Recipes by category, each under its translated heading.
    recipes.setTextWhenNothingSelected ("RECEPT");
    recipes.setTooltip (sprak::trU ("Färdiga lägen för GROOVE, KNASIGT och BUSS. Ljuden kommer från dina loopar. Ett "
                                    "nytt beat byggs direkt."));
    // Items get the recipe index + 1 as their ID, because ComboBox IDs must be nonzero and 0
    // stands for no selection.
    const auto& all = gk::recipes();
    for (const auto* category : gk::kRecipeCats)
    {
        recipes.addSectionHeading (sprak::trU (category));
        // Recipes are matched to a heading by comparing the translated category strings.
        for (size_t r = 0; r < all.size(); ++r)
            if (sprak::trU (all[r].category) == sprak::trU (category))
                recipes.addItem (sprak::trU (all[r].name), (int) r + 1);
    }
    recipes.onChange = [this, &proc]
    {
        // Converts the ID back to the recipe index.
        if (const int id = recipes.getSelectedId(); id > 0)
            proc.applyRecipe (id - 1);
    };

    // The items come from the choice parameter's own list starting at ID 1, which is the numbering
    // ComboBoxParameterAttachment expects; none of this happens unless the parameter is an
    // AudioParameterChoice.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (proc.parameters.getParameter (gk::pid::dna)))
    {
        dna.addItemList (choice->choices, 1);
        dnaAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*choice, dna);
    }
    dna.setTooltip (sprak::trU ("GROOVE-DNA: samma sväng som i KNARR, TROMB och STAMPA. Flyttar och betonar slagen i "
                                "16-delarna. Kicken rörs aldrig."));

    grooveDice.setTooltip (sprak::trU ("Slumpa GROOVE: sväng, DNA, RULLEN, ratchet, fyll ... alltid något som svänger, "
                                       "aldrig allt på max. ÅNGRA tar tillbaka."));
    // Randomises the knobs first, then records the step with the undo routing through
    // knobDiceDone.
    grooveDice.onClick = [this, &proc]
    {
        proc.randomiseSection (gk::sectionGroove);
        ctx.undo.knobDiceDone();
    };

    seed.setTooltip (
        sprak::trU ("Ny seed = nya ratchets, mutationer och fills. Samma seed låter alltid likadant, så en "
                    "bra variant kommer tillbaka."));
    // nextInt(9999) returns 0 to 9998, so the new seed is always between 1 and 9999 and never 0.
    seed.onClick = [this, &proc] { proc.setParameterPlain (gk::pid::seed, (float) (seedRandom.nextInt (9999) + 1)); };

    rundgang.setButtonText (sprak::trU ("RUNDGÅNG"));
    rundgang.setColour (juce::TextButton::buttonOnColourId, GkColours::cold);
    rundgang.setTooltip (sprak::trU ("Spelar in nästa takt av GRUSK själv (med effekterna) och laddar den som loop 4. "
                                     "Filen sparas i Musik/GRUSK/Rundgang. Klicka igen för att avbryta."));
    rundgang.onClick = [&proc] { proc.clickRundgang(); };

    for (int i = 0; i < kKnobs; ++i)
    {
        auto& k = knobs[(size_t) i];
        k.attach (proc.parameters, kGrooveKnobs[i].id, u8 (kGrooveKnobs[i].label));
        k.getSlider().setColour (juce::Slider::rotarySliderFillColourId, kGrooveKnobs[i].fill);
        addAndMakeVisible (k);
        k.setBounds (local (knobRect (i)));
    }

    ring = std::make_unique<RingView> (proc);
    for (auto* c : std::initializer_list<juce::Component*>{ &recipes, &dna, &grooveDice, &seed, &rundgang, ring.get() })
        addAndMakeVisible (c);
    place (recipes, 104, 599, 230, 22);
    place (dna, 342, 599, 150, 22);
    place (grooveDice, 500, 599, 92, 22);
    place (seed, 932, 626, 180, 30);
    place (rundgang, 932, 662, 180, 30);
    place (*ring, 1132, 602, 116, 116);

    // Starts from the current counter, so opening the editor doesn't trigger a flash.
    shownRollChanges = proc.published().rollChanges.load();
    // Sets the ring and meet text from a snapshot of the live pattern; tick then syncs everything
    // else once before the first timer call.
    patternChanged (proc.copyLivePattern());
    tick();
}

// 88 px pitch across the panel; knob 9 starts at x = 39 + 792 = 831.
juce::Rectangle<int> GrooveSection::knobRect (int i) const
{
    return { 39 + 88 * i, 626, 66, 70 };
}

// The first knob's area grown by 4 px, the only region repainted while the flash fades.
juce::Rectangle<int> GrooveSection::flashArea() const
{
    return local (knobRect (0)).expanded (4);
}

// Picks one of three base texts: bars == 1, bars > 1 with its count, or bars <= 0 for never. A
// drift above 0.5 appends a note, and an active "ettan" restart then replaces the whole text,
// drift note included. Example: bars = 3 and a restart every 2 bars gives the "var 2:e takt" text.
juce::String GrooveSection::meetText (int bars, float drift, int ettanChoice)
{
    using sprak::trU;
    juce::String text;
    if (bars == 1)
        text = trU ("alla spår går jämnt upp varje takt");
    else if (bars > 1)
        text = trU ("alla spår möts igen efter ") + juce::String (bars) + trU (" takter");
    else
        text = trU ("spåren möts aldrig igen");
    if (drift > 0.5f)
        text << trU (" · DRIFT flyttar dem ändå");

    // The choice is clamped again here because this static function can be called with any int.
    const int restartBars = gk::ettanBars[juce::jlimit (0, gk::kNumEttan - 1, ettanChoice)];
    // Skipped when bars == 1, since then the lanes already line up every bar; only restart lengths
    // of 1 or more override.
    if (restartBars >= 1 && bars != 1)
        text = restartBars == 1
                   ? trU ("ETTAN: alla spår börjar om varje takt")
                   : trU ("ETTAN: alla spår börjar om var ") + juce::String (restartBars) + trU (":e takt");
    return text;
}

void GrooveSection::patternChanged (const gk::Pattern& pattern)
{
    auto& proc = ctx.proc;
    ring->setPattern (pattern);
    // Remembers the "ettan" choice used, so tick can tell when it changes.
    shownEttan = ettanChoiceOf (proc);
    const auto text = meetText (gk::barsUntilLanesMeet (pattern), raw (proc, gk::pid::drift), shownEttan);
    // Repaints only the meet area, and only when the text is new.
    if (text != meet)
    {
        meet = text;
        repaint (local (kMeet));
    }
}

void GrooveSection::tick()
{
    auto& proc = ctx.proc;

    // A change to "ettan" alone doesn't come through patternChanged, so it is polled here and the
    // text is rebuilt from a fresh snapshot of the live pattern.
    if (ettanChoiceOf (proc) != shownEttan)
        patternChanged (proc.copyLivePattern());
    ring->tick();

    const int recipe = proc.lastRecipe();
    // lastRecipe of -1 maps to ID 0, which clears the selection. dontSendNotification keeps
    // onChange from applying the recipe again.
    if (recipes.getSelectedId() != recipe + 1)
        recipes.setSelectedId (recipe >= 0 ? recipe + 1 : 0, juce::dontSendNotification);

    // The seed is shown through the dice button's name, which is compared first so the button
    // isn't renamed and repainted on every tick.
    const auto seedName = "SEED " + juce::String (juce::roundToInt (raw (proc, gk::pid::seed)));
    if (seed.getName() != seedName)
    {
        seed.setName (seedName);
        seed.repaint();
    }

    const auto state = proc.rundgang().state();
    // Counts as playing when either the host is playing or the plugin is playing on its own, which
    // decides between the two armed texts.
    const bool playing = proc.published().hostPlaying.load() || proc.playingSelf();
    const char* text = "RUNDGÅNG";
    switch (state)
    {
    case RundgangCapture::State::armed:
        text = playing ? "VÄNTAR PÅ ETTAN" : "TRYCK PLAY";
        break;
    case RundgangCapture::State::capturing:
        text = "SPELAR IN …";
        break;
    case RundgangCapture::State::finished:
        text = "SPARAR …";
        break;
    case RundgangCapture::State::idle:
        break;
    }
    // Compares against the translated text, so setButtonText runs only when the shown label really
    // changes.
    if (const auto translated = sprak::trU (text); rundgang.getButtonText() != translated)
        rundgang.setButtonText (translated);
    // The button is lit in every state except idle.
    rundgang.setToggleState (state != RundgangCapture::State::idle, juce::dontSendNotification);

    // flashShown is taken before the update so the tick on which the flash drops under 0.02 still
    // repaints once to erase the dot.
    const bool flashShown = rollFlash > 0.02f;
    const int changes = proc.published().rollChanges.load();
    // A new counter value restarts the flash at 1.0; otherwise it shrinks by a factor of 0.9 per
    // tick and falls under 0.02 after 38 ticks (0.9^37 ≈ 0.0203, 0.9^38 ≈ 0.0183).
    rollFlash = changes != shownRollChanges ? 1.0f : rollFlash * 0.9f;
    shownRollChanges = changes;
    if (flashShown || rollFlash > 0.02f)
        repaint (flashArea());
}

void GrooveSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), "GROOVE", {});

    g.setColour (GkColours::muted);
    g.setFont (GkFonts::regular (9.5f));
    g.drawText (sprak::trU ("allt på noll = som vanligt · spårets egna regler: klicka på namnet"),
                local (596, 602, 508, 16), juce::Justification::centredLeft, true);

    for (int i = 0; i < kKnobs; ++i)
    {
        const auto k = local (knobRect (i));
        // A hint is as wide as the gap between its knob's centre and the next one's, minus 4 px,
        // which is 88 - 4 = 84 px. The last knob has no neighbour and gets a fixed 80 px.
        const int width = i + 1 < kKnobs ? local (knobRect (i + 1)).getCentreX() - k.getCentreX() - 4 : 80;
        // The hint is centred under the knob, 22 px tall, and fits onto at most two lines.
        const juce::Rectangle<int> hint (k.getCentreX() - width / 2, k.getBottom(), width, 22);
        g.drawFittedText (sprak::trU (kGrooveKnobs[i].hint), hint, juce::Justification::centredTop, 2, 1.0f);
    }

    g.setColour (GkColours::text);
    g.setFont (GkFonts::regular (10.0f));
    g.drawFittedText (meet, local (kMeet), juce::Justification::centredLeft, 2, 1.0f);
}

void GrooveSection::paintOverChildren (juce::Graphics& g)
{
    // Stops at the same 0.02 threshold tick uses, so nothing is drawn once the flash has faded.
    if (rollFlash <= 0.02f)
        return;
    const auto k = local (knobRect (0));
    g.setColour (GkColours::sodium.withAlpha (rollFlash));
    // A 7 px dot near the top-right corner of the first knob, with its alpha set by the flash
    // strength.
    g.fillEllipse ((float) k.getRight() - 10.0f - 3.5f, (float) k.getY() + 2.0f, 7.0f, 7.0f);
}
