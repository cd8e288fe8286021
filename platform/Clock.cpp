/*
 * Answers _time64 from the seconds given to SetClock while the flag is set, and otherwise from the
 * system realtime clock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <time.h>

namespace platform {

namespace {

std::atomic<bool> ClockIsSet{false};
std::atomic<std::int64_t> SetSeconds{0};

} // namespace

std::int64_t _time64(std::int64_t* out)
{
    std::int64_t now;
    if (ClockIsSet.load(std::memory_order_acquire)) {
        now = SetSeconds.load(std::memory_order_relaxed);
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = static_cast<std::int64_t>(ts.tv_sec);
    }
    if (out) *out = now;
    return now;
}

void SetClock(std::int64_t seconds)
{
    // The seconds are stored before the flag is raised with release order, so a reader that
    // acquires the flag also sees these seconds.
    SetSeconds.store(seconds, std::memory_order_relaxed);
    ClockIsSet.store(true, std::memory_order_release);
}

void UseSystemClock()
{
    ClockIsSet.store(false, std::memory_order_release);
}

} // namespace platform
