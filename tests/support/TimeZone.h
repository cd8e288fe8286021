// The time zone for a scope, for tests of what is written in local time:
//
//   vevido::test::ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
//
// It sets TZ and tells the C library; the zone the process had (or none)
// comes back when it ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace vevido {
namespace test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

} // namespace test
} // namespace vevido
