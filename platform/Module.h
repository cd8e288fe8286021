// Module handles and the library entry function. A module handle is the
// load address of a program or shared object, as Windows' are; the entry
// function runs when the module is loaded and unloaded.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

typedef void* HINSTANCE;

constexpr std::uint32_t DLL_PROCESS_DETACH = 0;
constexpr std::uint32_t DLL_PROCESS_ATTACH = 1;

typedef int (*DllEntryFunction)(HINSTANCE module, std::uint32_t reason, void* reserved);

// The loaded module holding address, or null.
HINSTANCE ModuleOf(const void* address);

// The file a loaded module came from; empty when unknown.
std::string ModulePath(HINSTANCE module);

} // namespace platform

// Calls entry(module, DLL_PROCESS_ATTACH, nullptr) when the module holding
// this line is loaded, and DLL_PROCESS_DETACH when it is unloaded. Once per
// module, in one of its source files.
#define PLATFORM_DLL_ENTRY(entry)                                                             \
    namespace {                                                                               \
    __attribute__((constructor)) void PlatformDllAttach()                                     \
    {                                                                                         \
        entry(::platform::ModuleOf(reinterpret_cast<const void*>(&PlatformDllAttach)),       \
              ::platform::DLL_PROCESS_ATTACH, nullptr);                                       \
    }                                                                                         \
    __attribute__((destructor)) void PlatformDllDetach()                                      \
    {                                                                                         \
        entry(::platform::ModuleOf(reinterpret_cast<const void*>(&PlatformDllDetach)),       \
              ::platform::DLL_PROCESS_DETACH, nullptr);                                       \
    }                                                                                         \
    }
