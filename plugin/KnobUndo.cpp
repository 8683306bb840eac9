/*
 * Keeps at most twenty snapshots and drops the oldest first, then restores the newest on undo. An
 * empty snapshot is ignored and is not counted as a push.
 */
#include "plugin/KnobUndo.h"

void KnobUndo::push (Snapshot snapshot)
{
    if (snapshot.empty())
        return;
    entries.push_back (std::move (snapshot));
    ++pushCount;
    if (entries.size() > kMaxEntries)
        entries.erase (entries.begin());
}

bool KnobUndo::undo (juce::AudioProcessorValueTreeState& state)
{
    if (entries.empty())
        return false;
    const auto snapshot = std::move (entries.back());
    entries.pop_back();
    for (const auto& [id, normalised] : snapshot)
        if (auto* p = state.getParameter (id))
            p->setValueNotifyingHost (normalised);
    return true;
}
