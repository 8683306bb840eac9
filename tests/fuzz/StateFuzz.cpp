#include "plugin/GruskProcessor.h"

#include <cstdint>
#include <cstdlib>

// Restoring any block leaves a working instance: every parameter finite, the pattern valid, and a
// block of audio renders without NaN. Inputs that are not a JUCE binary block are wrapped as one.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static GruskProcessor* proc = []
    {
        // The fuzzer's thread is the message thread, as a host's would be.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        auto* p = new GruskProcessor();
        p->prepareToPlay (48000.0, 256);
        return p;
    }();

    juce::MemoryBlock block;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
        block.append (data, size);
    else
    {
        const auto len = (uint32_t) size;
        block.append ("VC2!", 4);
        block.append (&len, 4);
        block.append (data, size);
        block.append ("", 1);
    }

    proc->setStateInformation (block.getData(), (int) block.getSize());

    for (auto* p : proc->getParameters())
        if (!std::isfinite (p->getValue()))
            std::abort();
    const auto pat = proc->copyLivePattern();
    if (gk::Pattern::fromString (pat.toString()).toString() != pat.toString())
        std::abort();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    proc->processBlock (buffer, midi);
    if (!std::isfinite (buffer.getMagnitude (0, 256)) || !std::isfinite (buffer.getMagnitude (1, 256)))
        std::abort();
    return 0;
}
