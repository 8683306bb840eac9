// The block the host stores with its project: parameters, slots, patterns, banks, chain, scenes.
#include "plugin/GruskProcessor.h"

namespace
{
// Host threads call state functions from their own thread; everything they touch belongs to the
// message thread, so the work is run there.
template <typename Fn> void onMessageThread (Fn&& fn)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        fn();
        return;
    }
    mm->callFunctionOnMessageThread (
        [] (void* ctx) -> void*
        {
            (*static_cast<std::remove_reference_t<Fn>*> (ctx))();
            return nullptr;
        },
        &fn);
}

juce::String sceneText (const std::array<std::atomic<float>, GruskProcessor::kSceneValues>& scene)
{
    juce::StringArray parts;
    for (const auto& v : scene)
        parts.add (juce::String (v.load(), 4));
    return parts.joinIntoString (",");
}
} // namespace

void GruskProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    onMessageThread ([this, &dest] { writeState (dest); });
}

void GruskProcessor::setStateInformation (const void* data, int size)
{
    onMessageThread ([this, data, size] { readState (data, size); });
}

void GruskProcessor::writeState (juce::MemoryBlock& dest)
{
    auto tree = parameters.copyState();

    for (int i = 0; i < kNumSlots; ++i)
    {
        const auto& slot = slots[(size_t) i];
        const juce::String n (i);
        // A loop still loading from a restored state is what the slot will hold: keep its path.
        const auto path = slot.restorePath.isNotEmpty() ? slot.restorePath
                                                        : (slot.loop != nullptr ? slot.loop->path : juce::String());
        tree.setProperty ("loop" + n, path, nullptr);
        tree.setProperty ("folder" + n, slot.folder, nullptr);
        tree.setProperty ("use" + n, slot.use, nullptr);
    }

    tree.setProperty ("pattern", copyLivePattern().toString(), nullptr);

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        for (int b = 0; b < (int) banks.size(); ++b)
            tree.setProperty ("bank" + juce::String (b), (b == bankSel ? livePattern : banks[(size_t) b]).toString(),
                              nullptr);
        tree.setProperty ("bankSel", bankSel, nullptr);
        tree.setProperty ("chainOn", chainOn, nullptr);
        tree.setProperty ("chainBars", chainBars, nullptr);
    }

    tree.setProperty ("chain", getChain(), nullptr);
    tree.setProperty ("sceneA", sceneStored[0].load() ? sceneText (scenes[0]) : juce::String(), nullptr);
    tree.setProperty ("sceneB", sceneStored[1].load() ? sceneText (scenes[1]) : juce::String(), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, dest);
}

void GruskProcessor::readState (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    auto xml = getXmlFromBinary (data, size);
    if (xml == nullptr || !xml->hasTagName (parameters.state.getType()))
        return; // not ours: the instance stays as it is

    const auto tree = juce::ValueTree::fromXml (*xml);
    parameters.replaceState (tree);

    // A stored value that is not a number would poison the audio thread; such a parameter gets its default.
    for (auto* p : getParameters())
        if (!std::isfinite (p->getValue()))
            p->setValueNotifyingHost (p->getDefaultValue());

    delaSeen = parameters.getRawParameterValue ("dela")->load() > 0.5f;

    // Patterns first, so loops that arrive later are installed under the restored beat.
    if (tree.hasProperty ("pattern") || tree.hasProperty ("bank0"))
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        const int sel = juce::jlimit (0, 7, (int) tree.getProperty ("bankSel", 0));
        for (int b = 0; b < (int) banks.size(); ++b)
        {
            const auto key = "bank" + juce::String (b);
            if (tree.hasProperty (key))
                banks[(size_t) b] = gk::Pattern::fromString (tree.getProperty (key).toString());
        }
        bankSel = sel;
        livePattern = tree.hasProperty ("pattern") ? gk::Pattern::fromString (tree.getProperty ("pattern").toString())
                                                   : banks[(size_t) sel];
        chainOn = (bool) tree.getProperty ("chainOn", false);
        chainBars = juce::jlimit (1, 16, (int) tree.getProperty ("chainBars", 1));
        ++banksVersion;
        ++patternVersion;
    }
    setChain (tree.getProperty ("chain", juce::String()).toString());
    undoStack.clear();

    for (int s = 0; s < 2; ++s)
    {
        const auto text = tree.getProperty (s == 0 ? "sceneA" : "sceneB", juce::String()).toString();
        const auto parts = juce::StringArray::fromTokens (text, ",", "");
        const bool stored = text.isNotEmpty();
        for (int k = 0; k < kSceneValues; ++k)
        {
            const float v = k < parts.size() ? parts[k].getFloatValue() : 0.0f;
            scenes[(size_t) s][(size_t) k] = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
        }
        sceneStored[(size_t) s] = stored;
    }

    for (int i = 0; i < kNumSlots; ++i)
    {
        const juce::String n (i);
        auto& slot = slots[(size_t) i];
        slot.folder = tree.getProperty ("folder" + n, slot.folder).toString();
        slot.use = (bool) tree.getProperty ("use" + n, slot.use);

        if (!tree.hasProperty ("loop" + n))
            continue;
        const auto path = tree.getProperty ("loop" + n).toString();
        restoreSlotLoop (i, path);
    }

    ++uiVersion;
}
