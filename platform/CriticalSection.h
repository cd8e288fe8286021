// Per-object lock standing in for the Win32 critical section.
#pragma once

#include <mutex>

namespace platform {

// One lock per object; never taken twice by the same thread.
class CriticalSection {
public:
    constexpr CriticalSection() noexcept = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { Mutex.lock(); }
    void Leave() { Mutex.unlock(); }

    // BasicLockable, so std::lock_guard works on it.
    void lock() { Mutex.lock(); }
    void unlock() { Mutex.unlock(); }

private:
    std::mutex Mutex;
};

} // namespace platform
