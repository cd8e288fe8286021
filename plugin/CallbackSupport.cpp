#include "plugin/CallbackSupport.h"

#include <IlmThread.h>
#include <algorithm>

#include "core/Exceptions.h"
#include "core/Workers.h"
#include "plugin/Entry.h"

namespace plugin {

void SetThreadPool()
{
    // The plug-in's own pool, which its files use. It is OpenEXR's global
    // pool too unless a host that links the libraries installed its copy's
    // later: that pool, and its size, are the host's.
    if (IlmThread::supportsThreads()) vevido::Workers::process().setLimit(processorCount);
}

int PoolThreads()
{
    return std::max(vevido::Workers::process().limit(), 1);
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
