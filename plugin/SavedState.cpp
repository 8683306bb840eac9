// The block the host stores with its project: parameters, slots, patterns, banks, chain, scenes.
#include "plugin/GruskProcessor.h"

#include "library/SafeXml.h"
#include "plugin/ParameterIds.h"

namespace
{
// Host threads call state functions from their own thread; everything they touch belongs to the
// message thread, so the work is run there.
template <typename Fn> void onMessageThread (Fn&& fn)
{
    // Without a message manager, or already on its thread, the work runs here; otherwise
    // callFunctionOnMessageThread blocks the caller until fn has run, which is why passing fn's
    // address is enough.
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

// A stored scene becomes its values with four decimals joined by commas; an unstored scene becomes
// empty text, which readState takes as not stored.
juce::String sceneText (const Scenes& scenes, int scene)
{
    if (!scenes.isStored (scene))
        return {};
    juce::StringArray parts;
    for (int k = 0; k < Scenes::kValues; ++k)
        parts.add (juce::String (scenes.value (scene, k), 4));
    return parts.joinIntoString (",");
}

// The block copyXmlToBinary writes: magic, length, UTF-8 text, zero byte. Read here rather than with
// getXmlFromBinary, which hands invalid UTF-8 to a parser that then reads past the block.
std::unique_ptr<juce::XmlElement> stateXml (const void* data, int size)
{
    // Nine bytes is the eight-byte header plus at least one byte of text.
    if (data == nullptr || size < 9)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return {};
    // The declared length counts only as far as the block reaches: a 100-byte block that declares
    // 1000 bytes gives 92.
    const auto length = (size_t) juce::jmin ((juce::uint32) (size - 8), juce::ByteOrder::littleEndianInt (bytes + 4));
    const auto* text = bytes + 8;
    // The text ends at the first zero byte within that length, or at the length itself when there
    // is none.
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
        // Valid values are written back as parsed numbers, so later readers see one form.
        if (std::isnan (v))
            param->removeAttribute ("value");
        else
            param->setAttribute ("value", v);
    }
    return xml;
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
    // The slot, pattern, bank, chain and scene data are added as properties of the parameter tree
    // and saved in the same XML.
    auto tree = parameters.copyState();

    for (int i = 0; i < kNumSlots; ++i)
    {
        const juce::String n (i);
        tree.setProperty ("loop" + n, slots.statePath (i), nullptr);
        tree.setProperty ("folder" + n, slots.folder (i), nullptr);
        tree.setProperty ("use" + n, slots.info (i).use, nullptr);
    }

    tree.setProperty ("pattern", patternMemory.live().toString(), nullptr);
    for (int b = 0; b < PatternMemory::kBanks; ++b)
        tree.setProperty ("bank" + juce::String (b), patternMemory.bank (b).toString(), nullptr);
    tree.setProperty ("bankSel", patternMemory.editedBank(), nullptr);
    tree.setProperty ("chainOn", patternMemory.chainOn(), nullptr);
    tree.setProperty ("chainBars", patternMemory.chainBars(), nullptr);
    tree.setProperty ("chain", patternMemory.chain(), nullptr);
    tree.setProperty ("sceneA", sceneText (sceneMemory, Scenes::sceneA), nullptr);
    tree.setProperty ("sceneB", sceneText (sceneMemory, Scenes::sceneB), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, dest);
}

void GruskProcessor::readState (const void* data, int size)
{
    auto xml = stateXml (data, size);
    if (xml == nullptr)
        return; // not ours: the instance stays as it is

    // A flag is true for "true" in any case or for text that parses to 1; a missing key gives the
    // fallback.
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
    delaSeen = values.splitBands();

    // Patterns first, so loops that arrive later are installed under the restored beat.
    if (tree.hasProperty ("pattern") || tree.hasProperty ("bank0"))
    {
        std::array<gk::Pattern, PatternMemory::kBanks> banks;
        for (int b = 0; b < PatternMemory::kBanks; ++b)
        {
            const auto key = "bank" + juce::String (b);
            // A bank that is missing from the state keeps its current contents.
            banks[(size_t) b] = tree.hasProperty (key) ? gk::Pattern::fromString (tree.getProperty (key).toString())
                                                       : patternMemory.bank (b);
        }
        const int edited = integer ("bankSel", 0, PatternMemory::kBanks - 1, 0);
        // Without a stored live pattern, the edited bank becomes the live one.
        const auto live = tree.hasProperty ("pattern")
                              ? gk::Pattern::fromString (tree.getProperty ("pattern").toString())
                              : banks[(size_t) edited];
        patternMemory.restore (banks, edited, live, flag ("chainOn", false),
                               integer ("chainBars", 1, PatternMemory::kMaxChainBars, 1));
    }
    // The chain is set even when the key is absent, which leaves an empty chain.
    patternMemory.setChain (tree.getProperty ("chain", juce::String()).toString());
    // Undo history is dropped, so an undo cannot step back into the instance as it was before
    // loading.
    patternMemory.forgetUndo();

    for (int s = 0; s < 2; ++s)
    {
        const auto text = tree.getProperty (s == 0 ? "sceneA" : "sceneB", juce::String()).toString();
        const auto parts = juce::StringArray::fromTokens (text, ",", "");
        std::array<float, Scenes::kValues> sceneValues{};
        for (int k = 0; k < Scenes::kValues; ++k)
        {
            // Missing or unreadable parts become 0, and every value is clamped to 0..1; an empty
            // text marks the scene as not stored.
            const double v = k < parts.size() ? gk::parseNumber (parts[k], 0.0) : 0.0;
            sceneValues[(size_t) k] = (float) juce::jlimit (0.0, 1.0, v);
        }
        sceneMemory.set (s, sceneValues, text.isNotEmpty());
    }

    for (int i = 0; i < kNumSlots; ++i)
    {
        const juce::String n (i);
        const auto current = slots.info (i);
        // A slot's folder and use fall back to its current ones; its loop is replaced only when
        // the state names one.
        slots.restoreSettings (i, tree.getProperty ("folder" + n, slots.folder (i)).toString(),
                               flag ("use" + n, current.use));
        if (tree.hasProperty ("loop" + n))
            slots.restoreLoop (i, tree.getProperty ("loop" + n).toString());
    }

    // The version is bumped after everything is restored, so a reader of the published state sees
    // one change for the whole load.
    ++publishedState.uiVersion;
}
