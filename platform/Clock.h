// The C runtime's _time64, beside _ftime64 (platform/Time.h), from a clock
// that tests can set. One clock for the whole process: a module that loads
// later reads the same time.
#pragma once

#include "platform/Export.h"

#include <cstdint>

namespace platform {

// Seconds since 1970-01-01 UTC; stored in *out too when given.
PLATFORM_EXPORT std::int64_t _time64(std::int64_t* out);

// From now on _time64 answers seconds until the clock is set again or
// UseSystemClock is called.
PLATFORM_EXPORT void SetClock(std::int64_t seconds);
PLATFORM_EXPORT void UseSystemClock();

} // namespace platform
