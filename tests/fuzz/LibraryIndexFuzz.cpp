#include "library/Library.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Any index text loads into entries that keep the invariants and survive a save and reload unchanged.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As the library reads its file: UTF-8 when valid, otherwise byte by byte.
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto entries = gk::parseIndex (text);

    for (const auto& e : entries)
    {
        if (e.path.isEmpty() || e.cat < 0 || e.cat >= gk::kNumLibCats)
            std::abort();
        if (!std::isfinite (e.bpm) || e.bpm < 0.0f || !std::isfinite (e.sek) || e.sek < 0.0f)
            std::abort();
    }

    const auto again = gk::parseIndex (gk::indexDocument (entries)->toString());
    if (again != entries)
        std::abort();

    juce::Random random (7);
    const auto kit = gk::pickKit (entries, 120.0f, random);
    for (size_t i = 0; i < kit.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (kit[i].isNotEmpty() && kit[i] == kit[j])
                std::abort();
    return 0;
}
