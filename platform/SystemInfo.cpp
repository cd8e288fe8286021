#include "platform/SystemInfo.h"

#include <unistd.h>

namespace platform {

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (!info) return;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    long page = sysconf(_SC_PAGESIZE);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<std::uint32_t>(processors) : 1;
    info->dwPageSize = page > 0 ? static_cast<std::uint32_t>(page) : 4096;
    // Windows reserves address space in 64 KiB steps.
    info->dwAllocationGranularity = 65536;
}

} // namespace platform
