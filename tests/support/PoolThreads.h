// The global thread pool at a size for a scope, and the processor count the
// benchmarks compare 0 threads with:
//
//   vevido::test::PoolThreads pool(vevido::test::processorCount());
//
// Header only; the user links OpenEXR's IlmThread (every layer with tasks
// does).
#pragma once

#include <dirent.h>
#include <sched.h>

#include <thread>

#include <IlmThreadPool.h>

namespace vevido {
namespace test {

// The global pool at n threads while it lives, at 0 after.
struct PoolThreads {
    explicit PoolThreads(int n) { IlmThread::ThreadPool::globalThreadPool().setNumThreads(n); }
    ~PoolThreads() { IlmThread::ThreadPool::globalThreadPool().setNumThreads(0); }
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
