/*
 * Replaces the global operator new and delete so that each allocation and free on a thread is
 * counted while an AllocCounter on that thread is alive. The counters are thread-local, so work on
 * other threads never shows up. An AllocCounter takes a snapshot of the counts when it is built
 * and reports the difference. On destruction it restores the previous active flag, so nested
 * counters keep working.
 */
#include "tests/support/AllocCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Read by every replaced operator on this thread; it is set only while an AllocCounter here is
// alive.
thread_local bool tlActive = false;
thread_local std::size_t tlAllocs = 0;
thread_local std::size_t tlFrees = 0;

void* countedAlloc (std::size_t n, std::size_t align)
{
    if (tlActive)
        ++tlAllocs;
    // A zero-byte request still gets a real, distinct block, as operator new requires a non-null
    // result.
    if (n == 0)
        n = 1;
    // Plain new passes align 0 and takes malloc. For a larger alignment the size is rounded up to
    // a multiple of it for aligned_alloc: n = 100 with align = 64 gives 163 / 64 * 64 = 128.
    void* p = align > alignof (std::max_align_t) ? std::aligned_alloc (align, (n + align - 1) / align * align)
                                                 : std::malloc (n);
    // Failure throws as plain new does; the nothrow variants catch this and return null.
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void countedFree (void* p) noexcept
{
    // Freeing null is not counted, matching that no allocation produced it.
    if (p != nullptr && tlActive)
        ++tlFrees;
    // Every block comes from malloc or aligned_alloc, and free releases both.
    std::free (p);
}
} // namespace

void* operator new (std::size_t n)
{
    return countedAlloc (n, 0);
}
void* operator new[] (std::size_t n)
{
    return countedAlloc (n, 0);
}
void* operator new (std::size_t n, std::align_val_t a)
{
    return countedAlloc (n, (std::size_t) a);
}
void* operator new[] (std::size_t n, std::align_val_t a)
{
    return countedAlloc (n, (std::size_t) a);
}
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (n, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (n, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p) noexcept
{
    countedFree (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    countedFree (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    countedFree (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree (p);
}

namespace gk::test
{
AllocCounter::AllocCounter() noexcept
    : startAllocs (tlAllocs)
    , startFrees (tlFrees)
    , wasActive (tlActive)
{
    tlActive = true;
}

// Restoring the previous flag, rather than clearing it, lets an outer counter keep counting after
// an inner one ends.
AllocCounter::~AllocCounter()
{
    tlActive = wasActive;
}

std::size_t AllocCounter::allocations() const noexcept
{
    // The totals are never reset, so this difference also includes anything counted while a nested
    // counter was alive.
    return tlAllocs - startAllocs;
}
std::size_t AllocCounter::frees() const noexcept
{
    return tlFrees - startFrees;
}
} // namespace gk::test
