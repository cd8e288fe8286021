// Splitting per-row, per-channel and per-line work into pool tasks.
#pragma once

#include <cstddef>

namespace vevido {

// Queuing a pool task and waking a worker costs microseconds; a task that
// moves fewer bytes than this is slower on threads than on the calling
// thread, so work is queued in runs of at least this many bytes.
constexpr std::size_t kMinTaskBytes = 64 * 1024;

// Work on whole frames: sample by sample conversions take runs of at least
// kMinConversionTaskBytes (a 1920x1080 RGBA frame split into planes in
// runs of 64 KiB took 30 % longer on 8 threads sharing a core than on the
// calling thread, in runs of 1 MiB under 10 %, and half as long on 8 free
// cores); copies and byte swaps, bound by memory bandwidth rather than the
// processor, kMinCopyTaskBytes (a 6 MB frame copied in runs of 64 KiB took
// three times as long on 8 threads sharing a core).
constexpr std::size_t kMinConversionTaskBytes = std::size_t(1) << 20;
constexpr std::size_t kMinCopyTaskBytes = std::size_t(16) << 20;

// Items per task when each item is itemBytes of work: at least 1, and all
// of them in one task when an item costs nothing.
inline std::size_t ItemsPerTask(std::size_t itemBytes, std::size_t minBytes = kMinTaskBytes)
{
    if (itemBytes == 0)
        return static_cast<std::size_t>(-1);
    return itemBytes >= minBytes ? 1 : (minBytes + itemBytes - 1) / itemBytes;
}

// Calls run(first, last) for consecutive runs [first, last) of at most
// perTask items covering [begin, end); nothing when begin >= end.
template <typename Int, typename Run>
void ForEachRun(Int begin, Int end, std::size_t perTask, Run run)
{
    if (perTask == 0)
        perTask = 1;
    while (begin < end) {
        const auto left = static_cast<unsigned long long>(end - begin);
        const Int last = left > perTask ? static_cast<Int>(begin + static_cast<Int>(perTask)) : end;
        run(begin, last);
        begin = last;
    }
}

} // namespace vevido
