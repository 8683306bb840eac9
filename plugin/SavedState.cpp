// The block the host stores with its project: parameters, slots, patterns, banks, chain, scenes.
#include "plugin/GruskProcessor.h"

#include "library/SafeXml.h"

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

std::unique_ptr<juce::XmlElement> GruskProcessor::stateXml (const void* data, int size)
{
    // The block copyXmlToBinary writes: magic, length, UTF-8 text, zero byte. Read here rather than
    // with getXmlFromBinary, which hands invalid UTF-8 to a parser that then reads past the block.
    if (data == nullptr || size < 9)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return {};
    const auto length = (size_t) juce::jmin ((juce::uint32) (size - 8), juce::ByteOrder::littleEndianInt (bytes + 4));
    const auto* text = bytes + 8;
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, length));
    auto xml = gk::parseXmlSafely (text, nul != nullptr ? (size_t) (nul - text) : length);
    if (xml == nullptr || !xml->hasTagName ("GRUSK"))
        return {};

    // Numbers are read here, once, so that nothing later parses a damaged one: parameter values
    // that are not finite numbers are dropped (the parameter then takes its default).
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const double v =
            gk::parseNumber (param->getStringAttribute ("value"), std::numeric_limits<double>::quiet_NaN());
        if (std::isnan (v))
            param->removeAttribute ("value");
        else
            param->setAttribute ("value", v);
    }
    return xml;
}

void GruskProcessor::readState (const void* data, int size)
{
    auto xml = stateXml (data, size);
    if (xml == nullptr)
        return; // not ours: the instance stays as it is

    auto flag = [&xml] (const juce::String& key, bool fallback)
    {
        if (!xml->hasAttribute (key))
            return fallback;
        const auto text = xml->getStringAttribute (key).trim();
        return text.equalsIgnoreCase ("true") || gk::parseInteger (text, 0, 1, 0) != 0;
    };
    auto integer = [&xml] (const juce::String& key, int lo, int hi, int fallback)
    { return gk::parseInteger (xml->getStringAttribute (key), lo, hi, fallback); };

    const auto tree = juce::ValueTree::fromXml (*xml);
    parameters.replaceState (tree);

    delaSeen = parameters.getRawParameterValue ("dela")->load() > 0.5f;

    // Patterns first, so loops that arrive later are installed under the restored beat.
    if (tree.hasProperty ("pattern") || tree.hasProperty ("bank0"))
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        const int sel = integer ("bankSel", 0, 7, 0);
        for (int b = 0; b < (int) banks.size(); ++b)
        {
            const auto key = "bank" + juce::String (b);
            if (tree.hasProperty (key))
                banks[(size_t) b] = gk::Pattern::fromString (tree.getProperty (key).toString());
        }
        bankSel = sel;
        livePattern = tree.hasProperty ("pattern") ? gk::Pattern::fromString (tree.getProperty ("pattern").toString())
                                                   : banks[(size_t) sel];
        chainOn = flag ("chainOn", false);
        chainBars = integer ("chainBars", 1, 16, 1);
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
            const double v = k < parts.size() ? gk::parseNumber (parts[k], 0.0) : 0.0;
            scenes[(size_t) s][(size_t) k] = (float) juce::jlimit (0.0, 1.0, v);
        }
        sceneStored[(size_t) s] = stored;
    }

    for (int i = 0; i < kNumSlots; ++i)
    {
        const juce::String n (i);
        auto& slot = slots[(size_t) i];
        slot.folder = tree.getProperty ("folder" + n, slot.folder).toString();
        slot.use = flag ("use" + n, slot.use);

        if (!tree.hasProperty ("loop" + n))
            continue;
        const auto path = tree.getProperty ("loop" + n).toString();
        restoreSlotLoop (i, path);
    }

    ++uiVersion;
}
