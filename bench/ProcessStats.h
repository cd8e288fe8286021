// What the process holds and spends while a benchmark measures it: resident
// memory from /proc, and processor time of all its threads.
#pragma once

#include <time.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// Resident bytes of the process (field "VmRSS": now, "VmHWM": at most since
// resetPeak).
inline std::int64_t statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stoll(line.substr(length + 1)) * 1024;
    return 0;
}

// The peak ("VmHWM") starts again from what is resident now.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Processor time of every thread of the process, in seconds.
inline double processSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace bench
