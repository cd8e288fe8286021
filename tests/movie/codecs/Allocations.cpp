#include "Allocations.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

// Where a sanitizer's allocator serves malloc, its hooks count the heap;
// elsewhere malloc and its kin are replaced here over the C library's own.
// ThreadSanitizer's calls no hook for the aligned allocations
// (posix_memalign, libavcodec's), though it does when they are freed.
#if defined(__SANITIZE_ADDRESS__)
#define VYR_HEAP_HOOKS 1
#elif defined(__SANITIZE_THREAD__)
#define VYR_HEAP_HOOKS 1
#define VYR_HEAP_PARTLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYR_HEAP_HOOKS 1
#elif __has_feature(thread_sanitizer)
#define VYR_HEAP_HOOKS 1
#define VYR_HEAP_PARTLY 1
#endif
#endif

namespace {

std::atomic<bool> heapCounting{false};
std::atomic<long long> heapHeld{0};
std::atomic<long long> heapMost{0};

void heapTook(std::size_t bytes) noexcept
{
    if (!heapCounting.load(std::memory_order_relaxed)) return;
    const long long now = heapHeld.fetch_add(static_cast<long long>(bytes)) + static_cast<long long>(bytes);
    long long most = heapMost.load();
    while (now > most && !heapMost.compare_exchange_weak(most, now)) {
    }
}

void heapGave(std::size_t bytes) noexcept
{
    if (heapCounting.load(std::memory_order_relaxed)) heapHeld.fetch_sub(static_cast<long long>(bytes));
}

// The allocations left before one fails on this thread; -1: none fails,
// -2: one failed.
thread_local long allocationsBeforeFailure = -1;
thread_local unsigned long long allocated = 0;

} // namespace

#ifdef VYR_HEAP_HOOKS
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*took)(const volatile void*, std::size_t),
                                              void (*gave)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace {

void hookTook(const volatile void*, std::size_t size)
{
    heapTook(size);
}

// Called before the block is released: its size is still known.
void hookGave(const volatile void* p)
{
    if (heapCounting.load(std::memory_order_relaxed)) heapGave(__sanitizer_get_allocated_size(p));
}

} // namespace
#endif

namespace QelFiles {
namespace test {

FailingAllocations::FailingAllocations(long after)
{
    allocationsBeforeFailure = after;
}

FailingAllocations::~FailingAllocations()
{
    allocationsBeforeFailure = -1;
}

bool FailingAllocations::came()
{
    return allocationsBeforeFailure == -2;
}

unsigned long long bytesAllocated()
{
    return allocated;
}

HeapCount::HeapCount()
{
#ifdef VYR_HEAP_HOOKS
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(hookTook, hookGave) != 0;
    if (!hooked) throw std::runtime_error("the sanitizer's allocator took no hooks");
#endif
    heapHeld = 0;
    heapMost = 0;
    heapCounting = true;
}

HeapCount::~HeapCount()
{
    heapCounting = false;
}

bool HeapCount::countsAll()
{
#ifdef VYR_HEAP_PARTLY
    return false;
#else
    return true;
#endif
}

long long HeapCount::held() const
{
    return heapHeld.load();
}

long long HeapCount::most() const
{
    return heapMost.load();
}

} // namespace test
} // namespace QelFiles

void* operator new(std::size_t size)
{
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
        allocationsBeforeFailure = -2;
        throw std::bad_alloc();
    }
    allocated += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Replaced too, so that what it gives goes back through the delete below
// (a sanitizer's own would tell its blocks from malloc's).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

#ifndef VYR_HEAP_HOOKS
// The C library's allocator, counted.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void __libc_free(void* p) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* p, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void* __libc_valloc(std::size_t size) noexcept;
void* __libc_pvalloc(std::size_t size) noexcept;
}

namespace {

void* took(void* p) noexcept
{
    if (p) heapTook(malloc_usable_size(p));
    return p;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) noexcept
{
    return took(__libc_malloc(size));
}
void free(void* p) noexcept
{
    if (p) heapGave(malloc_usable_size(p));
    __libc_free(p);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    return took(__libc_calloc(count, size));
}
void* realloc(void* p, std::size_t size) noexcept
{
    const std::size_t before = p ? malloc_usable_size(p) : 0;
    void* moved = __libc_realloc(p, size);
    if (!moved) {
        // Freed (size 0), or refused and left as it was.
        if (p && size == 0) heapGave(before);
        return moved;
    }
    // A block moved was held beside the old one for a while.
    if (moved != p) {
        took(moved);
        heapGave(before);
    } else {
        heapGave(before);
        took(moved);
    }
    return moved;
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    return took(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return took(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = took(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept
{
    return took(__libc_valloc(size));
}
void* pvalloc(std::size_t size) noexcept
{
    return took(__libc_pvalloc(size));
}
}
#endif
