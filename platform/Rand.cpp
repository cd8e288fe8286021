#include "platform/Rand.h"

#include <cstdint>
#include <mutex>

namespace platform {

int Rand()
{
    // Linear congruential generator; a fixed start, as an unseeded rand().
    static std::mutex lock;
    static std::uint32_t state = 1;
    std::lock_guard<std::mutex> guard(lock);
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fffu);
}

} // namespace platform
