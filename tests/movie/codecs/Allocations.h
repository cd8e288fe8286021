// The allocation functions of a test program that replaces them
// (Allocations.cpp, linked into that program alone): an allocation on a
// thread armed to fail throws bad_alloc, and each thread counts the bytes
// it asks for. The heap of the whole process is counted too (HeapCount).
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

// The bytes the process holds on the heap, counted while one lives: every
// thread's and the C libraries' (OpenJPEG's, libavcodec's), all that malloc
// and its kin give (their usable size; under a sanitizer, the size asked of
// its allocator, through its hooks). Held and most held count from what was
// held when it began: a block held from before and freed since lowers them.
// One at a time. Memory mapped apart from the heap (core/LargeBlock) is
// not counted.
//
//   HeapCount heap;
//   ... code a frame, nothing else at work ...
//   heap.most(); // the most the coding held at once
class HeapCount {
public:
    HeapCount();
    ~HeapCount();
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;
    long long held() const;
    long long most() const;
    // Whether every allocation is counted: not under ThreadSanitizer, whose
    // allocator tells of no aligned one.
    static bool countsAll();
};

} // namespace test
} // namespace QelFiles
