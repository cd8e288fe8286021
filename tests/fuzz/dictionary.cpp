// A dictionary file through the three loaders: XML types, XML dictionary
// and RXI register. They read files by name, so the input is written to a
// memory file that is named through /proc.
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "mxf/dictionary/RXIDictionary.h"
#include "mxf/dictionary/XMLDictionary.h"

namespace {
int Memory = -1;
std::string Path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Prepare();
    Memory = memfd_create("dictionary", 0);
    Path = "/proc/self/fd/" + std::to_string(Memory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (ftruncate(Memory, 0) != 0 || pwrite(Memory, Data, Size, 0) != static_cast<ssize_t>(Size)) return 0;
    vevido::LoadTypesFile(Path);
    vevido::LoadDictionaryFile(Path);
    vevido::LoadRXIFile(Path);
    return 0;
}
