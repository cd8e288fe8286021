// A module file as a host reads it before loading it: its resource section
// and its exported symbols. Both read files by name, so the input is
// written to a memory file that is named through /proc.
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Resources.h"

namespace {
int Memory = -1;
std::string Path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Memory = memfd_create("module", 0);
    Path = "/proc/self/fd/" + std::to_string(Memory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (ftruncate(Memory, 0) != 0 || pwrite(Memory, Data, Size, 0) != static_cast<ssize_t>(Size)) return 0;
    std::vector<platform::Resource> Resources;
    std::vector<std::string> Symbols;
    std::string Error;
    platform::ReadModuleResources(Path, Resources, Error);
    platform::ReadExportedSymbols(Path, Symbols, Error);
    return 0;
}
