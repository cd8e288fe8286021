// GetSystemInfo and GlobalMemoryStatusEx, with the fields the system reads.
#pragma once

#include "platform/Export.h"

#include <cstdint>

namespace platform {

struct SYSTEM_INFO {
    std::uint32_t dwPageSize;
    std::uint32_t dwNumberOfProcessors;     // online processors, at least 1
    std::uint32_t dwAllocationGranularity;
};

PLATFORM_EXPORT void GetSystemInfo(SYSTEM_INFO* info);

struct MEMORYSTATUSEX {
    std::uint32_t dwLength;     // sizeof(MEMORYSTATUSEX), set by the caller
    std::uint32_t dwMemoryLoad; // percent of the physical memory in use
    std::uint64_t ullTotalPhys; // the memory the process may use: the machine's, or its share's where less
    std::uint64_t ullAvailPhys;
};

// Fills the record; 0 (FALSE) where dwLength is not its size.
PLATFORM_EXPORT int GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

} // namespace platform
