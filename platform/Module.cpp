/*
 * Answers, through dladdr, which loaded object holds an address and which file a module handle's
 * object came from.
 */
#include "platform/Module.h"

#include <dlfcn.h>

namespace platform {

HINSTANCE ModuleOf(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

std::string ModulePath(HINSTANCE module)
{
    Dl_info info{};
    // Refuses a handle that is only an address inside a module rather than its base.
    if (!module || dladdr(module, &info) == 0 || info.dli_fbase != module || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

} // namespace platform
