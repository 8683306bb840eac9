#pragma once

#include <cstdint>

namespace gk
{
// Stateless random source of the scheduler: one hash of seed, lane, stream and step index, so the
// same seed always gives the same groove and nothing random has to be stored or reset.
namespace salt
{
    constexpr std::uint64_t dejavu = 0xd45831624c19e11cull;
    constexpr std::uint64_t mutation = 0x76a52f2759734286ull;
    constexpr std::uint64_t mutationDejavu = 0x69287b1d5f4af307ull;
    constexpr std::uint64_t kickMutation = 0xb7578e26ca45471ull;
    constexpr std::uint64_t condition = 0x875395b11908c26cull;
    constexpr std::uint64_t fill = 0xa045c29d7fd5665cull;
    constexpr std::uint64_t pick = 0xe70dd31399335c10ull;
    constexpr std::uint64_t turing = 0x3847bed85873a8aeull;
    constexpr std::uint64_t turingKind = 0xcd1808936ba4ba99ull;
    constexpr std::uint64_t turingPitch = 0xf6b89c099206de6full;
    constexpr std::uint64_t turingSwap = 0x61e8524e7ed5cc84ull;
    constexpr std::uint64_t turingStart = 0x8b88e5c4a537f05aull;
    constexpr std::uint64_t roll = 0x16eaf1c4d948a8e2ull;
    constexpr std::uint64_t rollCount = 0xabbb3b7fec79bacdull;
    constexpr std::uint64_t jitter = 0x9801fc3ad89e4252ull;
    constexpr std::uint64_t interlock = 0xd88d8175d8490f0aull;
    constexpr std::uint64_t interlockSize = 0x6d5dcb30eb7a20f5ull;
    constexpr std::uint64_t tail = 0x86aa027185e5bdcull;
    constexpr std::uint64_t tailLength = 0x9d3ae9e22b8f6dc7ull;
    constexpr std::uint64_t dwell = 0x6824dd899888f580ull;
    constexpr std::uint64_t dwellKind = 0xfcf52744abba076bull;
    constexpr std::uint64_t dwellCount = 0x91c570ffbeeb1956ull;
    constexpr std::uint64_t echoFill = 0x46c81076195df5b4ull;
} // namespace salt

struct GrooveHash
{
    std::uint64_t seedHash = 0;
    std::uint64_t laneTag = 0;

    GrooveHash (int seed, int lane) noexcept
        : seedHash ((std::uint64_t) (std::int64_t) seed * 0x9e3779b97f4a7c15ull)
        , laneTag ((std::uint64_t) (lane + 1) << 40)
    {
    }

    // SplitMix64's multipliers with shifts of its own; the top 24 bits give a float in [0, 1).
    static float mix (std::uint64_t x) noexcept
    {
        x ^= x >> 31;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 29;
        x *= 0x94d049bb133111ebull;
        x ^= x >> 32;
        return (float) (x >> 40) / 16777216.0f;
    }

    float u (std::uint64_t streamSalt, std::int64_t index) const noexcept
    {
        return mix (((std::uint64_t) index * 0xbf58476d1ce4e5b9ull) ^ seedHash ^ laneTag ^ streamSalt);
    }
};
} // namespace gk
