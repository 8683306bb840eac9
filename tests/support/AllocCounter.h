#pragma once

#include <cstddef>

namespace gk::test
{
// Counts heap allocations and frees made through operator new/delete on the calling thread
// while an instance is alive. Real-time code must leave both counts at zero.
class AllocCounter
{
public:
    AllocCounter() noexcept;
    ~AllocCounter();

    AllocCounter (const AllocCounter&) = delete;
    AllocCounter& operator= (const AllocCounter&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t frees() const noexcept;

private:
    std::size_t startAllocs = 0, startFrees = 0;
    bool wasActive = false;
};
} // namespace gk::test
