// BYGG BEAT and the pattern operations that rewrite the live pattern, and the knob dice.
#include "plugin/GruskProcessor.h"

#include "engine/loops/Candidates.h"
#include "engine/patterns/Generate.h"
#include "engine/patterns/LaneOps.h"
#include "engine/patterns/Recipes.h"

namespace
{
bool validLane (int lane)
{
    // Every lane index is checked here before p.lanes is indexed with it.
    return lane >= 0 && lane < gk::kNumLanes;
}
} // namespace

void GruskProcessor::buildBeat (bool kors)
{
    // With no usable slot the pattern and the RULLEN history are left as they are.
    if (!slots.anyUsable())
        return;
    const auto built = gk::generate (slots.loops(), slots.use(), random, values.galenskap(), values.density(), kors);
    // mergeBuilt combines the freshly generated pattern with the current one inside a single
    // pattern-memory edit.
    patternMemory.edit (true, [&built] (gk::Pattern& p) { p = gk::mergeBuilt (p, built); });
    // The whole pattern may have changed, so every lane's history is dropped. randomiseLane drops
    // only its own lane's.
    rullenDriver.forgetHistory();
}

void GruskProcessor::applyEuclid (int lane, int hits, int rotation, int lengthOverride)
{
    if (!validLane (lane))
        return;
    // Every loaded slot counts here, whatever its use flag.
    const auto cands = gk::candidates (slots.loops(), { true, true, true, true }, lane);
    patternMemory.edit (true, [&] (gk::Pattern& p)
                        { gk::applyEuclid (p.lanes[lane], cands, hits, rotation, lengthOverride); });
}

void GruskProcessor::rotateLane (int lane, int dir)
{
    if (!validLane (lane))
        return;
    patternMemory.edit (true, [&] (gk::Pattern& p) { gk::rotateLane (p.lanes[lane], dir); });
}

void GruskProcessor::randomiseLane (int lane)
{
    const auto generated =
        gk::randomLane (slots.loops(), slots.use(), random, lane, values.galenskap(), values.density());
    // An empty result means nothing was generated for the lane, so the pattern and that lane's
    // history stay untouched.
    if (!generated.has_value())
        return;
    patternMemory.edit (true, [&] (gk::Pattern& p) { gk::takeGeneratedLane (p.lanes[lane], *generated); });
    rullenDriver.forgetHistory (lane);
}

void GruskProcessor::randomiseSection (gk::KnobSection section)
{
    // The snapshot keeps each touched parameter's previous normalised value, so one undoKnobs call
    // restores the whole dice. Ids with no parameter are neither set nor recorded.
    KnobUndo::Snapshot snapshot;
    for (const auto& kv : gk::diceSection (section, random))
    {
        auto* param = parameters.getParameter (kv.id);
        if (param == nullptr)
            continue;
        snapshot.emplace_back (kv.id, param->getValue());
        // The dice value is plain; it is converted to 0..1 and clamped, so a value outside the
        // parameter's range lands on its nearest end.
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (kv.value)));
    }
    knobUndo.push (std::move (snapshot));
    ++publishedState.uiVersion;
}

void GruskProcessor::dicePocket()
{
    const auto loops = slots.loops();
    const auto use = slots.use();
    patternMemory.edit (true, [&] (gk::Pattern& p) { gk::dicePocket (p, loops, use, random); });
}

void GruskProcessor::applyRecipe (int index)
{
    const auto& all = gk::recipes();
    if (index < 0 || index >= (int) all.size())
        return;
    // The recipe's values are set with a gesture. The beat is then built from them, and
    // lastRecipeApplied is set even when buildBeat finds no usable slot.
    for (const auto& kv : gk::recipeValues (all[(size_t) index]))
        setParameterPlain (kv.id, kv.value, true);
    lastRecipeApplied = index;
    buildBeat (false);
}
