// What the import and export callbacks share: the host memory handles a
// call holds, the process-wide maps of open files by spec, and the thread
// pool's size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/HostInterface.h"
#include "plugin/ErrThrower.h"
#include "plugin/SuiteHandler.h"

namespace plugin {

// Sets the process's pool (core/Workers.h, also OpenEXR's global pool) to
// processorCount threads, where threads are supported: every thread of the
// libraries and of the files' decoding and coding comes from it.
void SetThreadPool();

// The threads a file decodes or codes pictures on unless told otherwise:
// the pool's limit, at least one (the file's own thread at limit 0).
int PoolThreads();

// Host memory handles one callback has locked, or must free. The guarded
// section locks, unlocks and frees through it with host errors leaving as
// ErrThrowers; ReleaseAll, run after the section on both paths, unlocks
// what is still locked and frees what the call was to free, ignoring the
// host's answers.
class HeldHandles {
public:
    HeldHandles() = default;
    HeldHandles(const HeldHandles&) = delete;
    HeldHandles& operator=(const HeldHandles&) = delete;

    // Memory member 2; the pointer to the handle's bytes. NullExc with the
    // text given when the host locks the handle without giving its bytes.
    void* Lock(SuiteHandler& suites, ErrThrower& err, platform::MemHandle handle,
               const char* noMemory = "Locked handle without memory");
    // Memory member 2 with its result ignored: null when the lock failed.
    void* TryLock(SuiteHandler& suites, platform::MemHandle handle);
    // Memory member 3, when the handle is locked here.
    void Unlock(SuiteHandler& suites, ErrThrower& err, platform::MemHandle handle);
    // The handle is this call's to free: ReleaseAll frees it unless Free did.
    void Own(platform::MemHandle handle);
    // Unlocks the handle when it is locked here, then memory member 1.
    void Free(SuiteHandler& suites, ErrThrower& err, platform::MemHandle handle);
    void ReleaseAll(SuiteHandler& suites) noexcept;

private:
    std::vector<platform::MemHandle> Locked;   // one entry per lock
    std::vector<platform::MemHandle> Owned;
};

// Ordered map of records by spec handle (compared as an unsigned
// pointer-sized integer). It owns its records, but the map is never
// destroyed: unloading the library, or the process's exit, leaves them as
// they are (their files need the libraries' process-wide state, which may
// be gone by then), still reachable, so that a host that quits with files
// open leaks nothing.
template<class Record>
class RecordMap {
public:
    typedef std::map<std::uintptr_t, std::unique_ptr<Record>> Map;

    RecordMap() = default;
    RecordMap(const RecordMap&) = delete;
    RecordMap& operator=(const RecordMap&) = delete;

    template<class Handle>
    static std::uintptr_t Key(Handle spec)
    {
        return reinterpret_cast<std::uintptr_t>(spec);
    }

    Map& Records = *new Map;
};

} // namespace plugin
