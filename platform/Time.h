// Current time and UTC conversion standing in for _ftime64 and _gmtime64.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

struct Timeb64 {
    std::int64_t time;          // seconds since 1970-01-01 UTC
    unsigned short millitm;     // milliseconds, 0..999
};

// Reads the current wall-clock time.
void _ftime64(Timeb64* out);

// Broken-down UTC time of t into *out; returns out, or nullptr when t
// cannot be represented.
std::tm* _gmtime64(const std::int64_t* t, std::tm* out);

} // namespace platform
