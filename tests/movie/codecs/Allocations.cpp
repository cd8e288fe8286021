#include "Allocations.h"

#include <cstdlib>
#include <new>

namespace {

// The allocations left before one fails on this thread; -1: none fails,
// -2: one failed.
thread_local long allocationsBeforeFailure = -1;
thread_local unsigned long long allocated = 0;

} // namespace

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
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
