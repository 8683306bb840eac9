#pragma once

#include <cstdint>

class GruskProcessor;

// What "Ångra" takes back. The knob dice keep their own history beside the pattern's: one click after
// a knob dice takes back only the knobs, one click after DICE // POCKET takes back the knobs and the
// pattern together, and any other action in between (a new beat, an edit, a recipe) makes the click
// take back that action instead.
class UndoRouting
{
public:
    explicit UndoRouting (GruskProcessor& processor)
        : proc (processor)
    {
    }

    // Called right after the action.
    void knobDiceDone() noexcept { remember (Last::knobDice); }
    void pocketDone() noexcept { remember (Last::pocket); }

    bool canUndo() const noexcept;
    void undo();

private:
    enum class Last
    {
        other,
        knobDice,
        pocket
    };
    void remember (Last kind) noexcept;
    bool nothingSince() const noexcept;

    GruskProcessor& proc;
    Last last = Last::other;
    uint64_t knobPushesThen = 0, patternPushesThen = 0;
};
