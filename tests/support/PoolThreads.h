// The process's pool (core/Workers.h, also OpenEXR's global pool) at a
// limit for a scope, and the processor count the benchmarks compare 0
// threads with:
//
//   vevido::test::PoolThreads pool(vevido::test::processorCount());
//
// Header only; the user links core.
#pragma once

#include <dirent.h>
#include <sched.h>

#include <thread>

#include "core/Workers.h"

namespace vevido {
namespace test {

// The pool at n threads while it lives, then at the limit it had (the
// outermost at 0: its threads gone).
struct PoolThreads {
    const int before = vevido::Workers::process().limit();
    explicit PoolThreads(int n) { vevido::Workers::process().setLimit(n); }
    ~PoolThreads() { vevido::Workers::process().setLimit(before); }
    PoolThreads(const PoolThreads&) = delete;
    PoolThreads& operator=(const PoolThreads&) = delete;
};

// The processors this process may run on (a benchmark under taskset
// compares with what it has).
inline int processorCount()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

inline int threadsOfProcess()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

} // namespace test
} // namespace vevido
