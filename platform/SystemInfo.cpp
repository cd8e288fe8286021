#include "platform/SystemInfo.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (!info) return;
    // The processors this process may run on: a process confined to some
    // cores (taskset, a container's share) sizes its threads to them.
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        processors = CPU_COUNT(&allowed);
    long page = sysconf(_SC_PAGESIZE);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<std::uint32_t>(processors) : 1;
    info->dwPageSize = page > 0 ? static_cast<std::uint32_t>(page) : 4096;
    // Windows reserves address space in 64 KiB steps.
    info->dwAllocationGranularity = 65536;
}

namespace {

// The memory limit of the process's control group (a container's share);
// 0 where none is set.
std::uint64_t groupLimit()
{
    std::uint64_t limit = 0;
    if (std::FILE* file = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long value = 0;
        if (std::fscanf(file, "%llu", &value) == 1) limit = value;
        std::fclose(file);
    }
    return limit;
}

} // namespace

int GlobalMemoryStatusEx(MEMORYSTATUSEX* status)
{
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return 0;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long free = sysconf(_SC_AVPHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    std::uint64_t total = pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
    std::uint64_t available = free > 0 && page > 0 ? std::uint64_t(free) * std::uint64_t(page) : 0;
    // A process confined to a share of the memory has that much.
    const std::uint64_t group = groupLimit();
    if (group > 0 && group < total) total = group;
    if (available > total) available = total;
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    status->dwMemoryLoad = total > 0 ? std::uint32_t(100 - available * 100 / total) : 0;
    return 1;
}

} // namespace platform
