// GetSystemInfo, with the fields the system reads.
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

} // namespace platform
