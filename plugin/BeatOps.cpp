// BYGG BEAT and the pattern operations that rewrite the live pattern.
#include "plugin/GruskProcessor.h"

#include "engine/patterns/Generate.h"

void GruskProcessor::buildBeat (bool kors)
{
    const auto loops = slotLoops();
    const auto use = slotUse();
    bool anyUsable = false;
    for (int i = 0; i < kNumSlots; ++i)
        anyUsable = anyUsable || (loops[(size_t) i] != nullptr && use[(size_t) i]);
    if (!anyUsable)
        return;

    const float galen = parameters.getRawParameterValue ("galen")->load();
    const float tathet = parameters.getRawParameterValue ("tathet")->load();
    const auto built = gk::generate (loops, use, random, galen, tathet, kors);

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        const auto merged = gk::mergeBuilt (livePattern, built);
        pushUndoLocked();
        livePattern = merged;
        ++patternVersion;
    }
    for (auto& h : laneHistory)
        h.clear();
    ++uiVersion;
}
