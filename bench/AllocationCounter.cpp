/*
 * The global operator new and delete, in their plain, array, nothrow and sized forms, are replaced
 * so that each allocation comes from malloc and each release goes to free. Each allocation adds
 * the block's usable size to a running live total, and each release subtracts it. The peak rises
 * whenever the live total passes it. LiveBytes and PeakBytes read those two totals, and StartPeak
 * lowers the peak to the live total so that a later peak is read against it.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> Live{0};
std::atomic<long long> Peak{0};

void* Counted(std::size_t Size)
{
    // A request for zero bytes asks malloc for one, so new still returns a distinct non-null
    // pointer; a failed malloc throws as a throwing new must.
    void* P = std::malloc(Size ? Size : 1);
    if (!P) throw std::bad_alloc();
    // The usable size can exceed Size, and it is counted instead of Size because delete has only
    // the pointer: Uncounted then subtracts exactly what was added.
    const long long Now = Live.load(std::memory_order_relaxed) + static_cast<long long>(malloc_usable_size(P));
    Live.store(Now, std::memory_order_relaxed);
    if (Now > Peak.load(std::memory_order_relaxed)) Peak.store(Now, std::memory_order_relaxed);
    return P;
}

void Uncounted(void* P) noexcept
{
    if (!P) return;
    Live.store(Live.load(std::memory_order_relaxed) - static_cast<long long>(malloc_usable_size(P)),
               std::memory_order_relaxed);
    std::free(P);
}

} // namespace

namespace bench {

long long LiveBytes()
{
    return Live.load();
}

long long PeakBytes()
{
    return Peak.load();
}

long long StartPeak()
{
    const long long Now = Live.load();
    Peak.store(Now);
    return Now;
}

} // namespace bench

void* operator new(std::size_t Size)
{
    return Counted(Size);
}
void* operator new[](std::size_t Size)
{
    return Counted(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc from Counted into nullptr.
    try {
        return Counted(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return Counted(Size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* P) noexcept
{
    Uncounted(P);
}
void operator delete[](void* P) noexcept
{
    Uncounted(P);
}
// The size passed in is ignored; the block is uncounted by its usable size to match Counted.
void operator delete(void* P, std::size_t) noexcept
{
    Uncounted(P);
}
void operator delete[](void* P, std::size_t) noexcept
{
    Uncounted(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept
{
    Uncounted(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept
{
    Uncounted(P);
}
