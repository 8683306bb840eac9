// BYGG BEAT and the pattern operations that rewrite the live pattern.
#include "plugin/GruskProcessor.h"

#include "engine/loops/Candidates.h"
#include "engine/patterns/Generate.h"
#include "engine/patterns/KnobDice.h"
#include "engine/patterns/LaneOps.h"
#include "engine/patterns/Recipes.h"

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

void GruskProcessor::applyEuclid (int lane, int hits, int rotation, int lengthOverride)
{
    if (lane < 0 || lane >= gk::kNumLanes)
        return;
    // Every loaded slot counts here, whatever its use flag.
    const auto cands = gk::candidates (slotLoops(), { true, true, true, true }, lane);
    editLivePattern (true,
                     [&] (gk::Pattern& p) { gk::applyEuclid (p.lanes[lane], cands, hits, rotation, lengthOverride); });
}

void GruskProcessor::rotateLane (int lane, int dir)
{
    if (lane < 0 || lane >= gk::kNumLanes)
        return;
    editLivePattern (true, [&] (gk::Pattern& p) { gk::rotateLane (p.lanes[lane], dir); });
}

void GruskProcessor::randomiseLane (int lane)
{
    const float galen = parameters.getRawParameterValue ("galen")->load();
    const float tathet = parameters.getRawParameterValue ("tathet")->load();
    const auto generated = gk::randomLane (slotLoops(), slotUse(), random, lane, galen, tathet);
    if (!generated.has_value())
        return;
    editLivePattern (true, [&] (gk::Pattern& p) { gk::takeGeneratedLane (p.lanes[lane], *generated); });
    laneHistory[(size_t) lane].clear();
}

void GruskProcessor::randomiseSection (int section)
{
    KnobSnapshot snapshot;
    for (const auto& kv : gk::diceSection (section, random))
    {
        auto* param = parameters.getParameter (kv.id);
        if (param == nullptr)
            continue;
        snapshot.emplace_back (kv.id, param->getValue());
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (kv.value)));
    }
    pushKnobSnapshot (std::move (snapshot));
    ++uiVersion;
}

void GruskProcessor::dicePocket()
{
    const auto loops = slotLoops();
    const auto use = slotUse();
    editLivePattern (true, [&] (gk::Pattern& p) { gk::dicePocket (p, loops, use, random); });
}

void GruskProcessor::applyRecipe (int index)
{
    const auto& all = gk::recipes();
    if (index < 0 || index >= (int) all.size())
        return;
    for (const auto& kv : gk::recipeValues (all[(size_t) index]))
        setParameterPlain (kv.id, kv.value, true);
    lastRecipe = index;
    buildBeat (false);
}
