#include "plugin/CallbackSupport.h"

#include <IlmThread.h>
#include <ImfThreading.h>
#include <algorithm>

#include "core/Exceptions.h"
#include "core/Workers.h"
#include "plugin/Entry.h"

namespace plugin {

void SetThreadPool()
{
    // The process's pool is OpenEXR's global pool (installed first). Set
    // directly too: in a host that links the libraries as well, the global
    // pool may be its copy's.
    vevido::Workers& pool = vevido::Workers::process();
    if (!IlmThread::supportsThreads()) return;
    pool.setLimit(processorCount);
    Imf::setGlobalThreadCount(processorCount);
}

void* HeldHandles::Lock(SuiteHandler& suites, ErrThrower& err, platform::MemHandle handle, const char* noMemory)
{
    void* pointer = nullptr;
    err = suites.MemorySuite1()->LockHandle(handle, &pointer);
    Locked.push_back(handle);
    if (!pointer) throw QelMxf::NullExc(noMemory);
    return pointer;
}

void* HeldHandles::TryLock(SuiteHandler& suites, platform::MemHandle handle)
{
    void* pointer = nullptr;
    if (suites.MemorySuite1()->LockHandle(handle, &pointer) != 0) return nullptr;
    Locked.push_back(handle);
    return pointer;
}

void HeldHandles::Unlock(SuiteHandler& suites, ErrThrower& err, platform::MemHandle handle)
{
    auto found = std::find(Locked.begin(), Locked.end(), handle);
    if (found == Locked.end()) return;
    Locked.erase(found);
    err = suites.MemorySuite1()->UnlockHandle(handle);
}

void HeldHandles::Own(platform::MemHandle handle)
{
    if (handle) Owned.push_back(handle);
}

void HeldHandles::Free(SuiteHandler& suites, ErrThrower& err, platform::MemHandle handle)
{
    // The host frees only unlocked handles.
    while (std::find(Locked.begin(), Locked.end(), handle) != Locked.end()) Unlock(suites, err, handle);
    Owned.erase(std::remove(Owned.begin(), Owned.end(), handle), Owned.end());
    err = suites.MemorySuite1()->FreeHandle(handle);
}

void HeldHandles::ReleaseAll(SuiteHandler& suites) noexcept
{
    if (Locked.empty() && Owned.empty()) return;
    try {
        const platform::MemorySuite1* memory = suites.MemorySuite1();
        for (auto handle = Locked.rbegin(); handle != Locked.rend(); ++handle) memory->UnlockHandle(*handle);
        for (platform::MemHandle handle : Owned) memory->FreeHandle(handle);
    } catch (...) {
        // The memory suite was acquired for the lock; nothing is left to do.
    }
    Locked.clear();
    Owned.clear();
}

} // namespace plugin
