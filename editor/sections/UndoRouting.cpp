/*
 * Routes "Ångra" between the knob history and the pattern history. remember() stores the kind of
 * action together with both push counters, and undo() acts on that kind only while neither counter
 * has moved; otherwise it takes back the pattern first and the knobs after.
 */
#include "editor/sections/UndoRouting.h"

#include "plugin/GruskProcessor.h"

void UndoRouting::remember (Last kind) noexcept
{
    last = kind;
    knobPushesThen = proc.knobHistory().pushes();
    patternPushesThen = proc.patterns().undoPushes();
}

bool UndoRouting::nothingSince() const noexcept
{
    return proc.knobHistory().pushes() == knobPushesThen && proc.patterns().undoPushes() == patternPushesThen;
}

bool UndoRouting::canUndo() const noexcept
{
    return proc.patterns().canUndo() || proc.knobHistory().canUndo();
}

void UndoRouting::undo()
{
    // The kind is read and cleared before acting, so a second click goes down the ordinary
    // pattern-first path.
    const bool fresh = nothingSince();
    const auto kind = last;
    last = Last::other;

    if (fresh && kind == Last::pocket)
    {
        if (proc.knobHistory().canUndo())
            proc.undoKnobs();
        if (proc.patterns().canUndo())
            proc.undo();
        return;
    }
    if (fresh && kind == Last::knobDice && proc.knobHistory().canUndo())
    {
        proc.undoKnobs();
        return;
    }
    if (proc.patterns().canUndo())
        proc.undo();
    else if (proc.knobHistory().canUndo())
        proc.undoKnobs(); // only knob history left: take that back
}
