// The allocation functions of a test program that replaces them
// (Allocations.cpp, linked into that program alone): an allocation on a
// thread armed to fail throws bad_alloc, and each thread counts the bytes
// it asks for.
#pragma once

#include <cstddef>

namespace QelFiles {
namespace test {

// While it lives, the allocation after the first `after` on this thread
// fails (one only).
struct FailingAllocations {
    explicit FailingAllocations(long after);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    // Whether the failure came.
    static bool came();
};

// The bytes this thread has asked operator new for since it began.
unsigned long long bytesAllocated();

} // namespace test
} // namespace QelFiles
