/*
 * Reads the wall clock with clock_gettime, cutting nanoseconds down to whole milliseconds, and
 * converts seconds to UTC with the reentrant gmtime_r into the caller's struct.
 */
#include "platform/Time.h"

#include <time.h>

namespace platform {

void _ftime64(Timeb64* out)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    out->time = static_cast<std::int64_t>(ts.tv_sec);
    out->millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
}

std::tm* _gmtime64(const std::int64_t* t, std::tm* out)
{
    if (!t || !out) return nullptr;
    time_t tt = static_cast<time_t>(*t);
    return gmtime_r(&tt, out);
}

} // namespace platform
