#include "platform/SystemInfo.h"

#include <sched.h>
#include <unistd.h>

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

} // namespace platform
