/*
 * Parses arbitrary bytes as UTF-8 pattern text, aborts if any lane or step falls outside its
 * allowed range, then checks that printing and reparsing is stable; std::abort turns each broken
 * invariant into a crash the fuzzer records.
 */
#include "engine/patterns/Pattern.h"

#include <cstdint>
#include <cstdlib>

// Any text parses into a pattern that keeps the invariants and survives a second round trip.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto p = gk::Pattern::fromString (text);

    for (const auto& ln : p.lanes)
    {
        if (ln.length < 1 || ln.length > gk::kMaxSteps || gk::indexOf (ln.rate) < 0 ||
            gk::indexOf (ln.rate) >= gk::kNumRates)
            std::abort();
        for (const auto& st : ln.steps)
            if (st.ratchet < 1 || st.smear < 1 || st.smear > 8 || gk::indexOf (st.condition) < 0 ||
                gk::indexOf (st.condition) >= gk::kNumConditions)
                std::abort();
    }
    // The reprint is compared with the first print rather than with the input, because the input
    // text need not be in printed form.
    const auto again = gk::Pattern::fromString (p.toString());
    if (again.toString() != p.toString())
        std::abort();
    return 0;
}
