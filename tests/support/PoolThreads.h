// The process's pool (core/Workers.h, also OpenEXR's global pool) at a
// limit for a scope, and the processor count the benchmarks compare 0
// threads with:
//
//   vevido::test::PoolThreads pool(vevido::test::processorCount());
//
// Also the threads of the process, and whether one of them sleeps (a
// thread seen asleep after a mark it set just before a wait is in that
// wait):
//
//   ids[t] = vevido::test::threadId(); queue.stop();       // on the thread
//   eventually([&] { return threadSleeps(ids[t]); });     // on the test's
//
// Header only; the user links core.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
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

// The state and flags of the thread of that id, as its stat gives them (0
// where they cannot be read); false where it is gone.
inline bool threadStat(const char* id, char* state, unsigned long* flags)
{
    *state = 0;
    *flags = 0;
    const std::string path = std::string("/proc/self/task/") + id + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char text[1024];
    const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = 0;
    // The name in parentheses may hold anything; the fields after it are
    // state, parent, group, session, terminal, terminal group, flags.
    const char* after = std::strrchr(text, ')');
    int skipped;
    if (!after || std::sscanf(after + 1, " %c %d %d %d %d %d %lu", state, &skipped, &skipped, &skipped, &skipped,
                              &skipped, flags) != 7) {
        *state = 0;
        *flags = 0;
    }
    return true;
}

// Whether the thread of that id is ending: gone, or flagged as exiting
// (PF_EXITING in the flags of its stat). A thread that pthread_join has
// seen end stays listed for a moment while the kernel finishes its exit.
inline bool threadIsEnding(const char* id)
{
    char state;
    unsigned long flags;
    if (!threadStat(id, &state, &flags)) return true;
    const unsigned long exiting = 0x4;
    return state == 'Z' || state == 'X' || (flags & exiting) != 0;
}

// The calling thread's id, as threadSleeps takes it.
inline long threadId()
{
    return long(syscall(SYS_gettid));
}

// Whether the thread of that id sleeps: waits for something (a lock, a
// condition) rather than running or ready to run.
inline bool threadSleeps(long id)
{
    char state;
    unsigned long flags;
    return threadStat(std::to_string(id).c_str(), &state, &flags) && state == 'S';
}

// Threads of this process, those ending aside: a count taken right after
// threads were joined is the count without them.
inline int threadsOfProcess()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.' && !threadIsEnding(entry->d_name)) ++count;
        closedir(tasks);
    }
    return count;
}

} // namespace test
} // namespace vevido
