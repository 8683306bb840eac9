/*
 * Places the LJUDKARTA button and the step Inspector in the INSPEKTÖR panel. The button only
 * forwards to the context's toggleSoundMap, when the owner has set one, and the section owns the
 * Inspector, built on the processor.
 */
#include "editor/sections/InspektorSection.h"

#include "editor/look/DrawPanel.h"
#include "sprak/Sprak.h"

InspektorSection::InspektorSection (EditorContext& context)
    : Section (context, kPanel)
{
    soundMap.setTooltip (sprak::trU ("Alla bitar som prickar, sorterade efter hur de låter. Välj ljud till det valda "
                                     "steget."));
    soundMap.onClick = [this]
    {
        if (ctx.toggleSoundMap)
            ctx.toggleSoundMap();
    };
    inspector = std::make_unique<Inspector> (ctx.proc);
    addAndMakeVisible (soundMap);
    addAndMakeVisible (*inspector);
    place (soundMap, 1160, 287, 96, 22);
    place (*inspector, 902, 316, 352, 256);
}

void InspektorSection::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), juce::String::fromUTF8 ("INSPEKTÖR"), {});
}
