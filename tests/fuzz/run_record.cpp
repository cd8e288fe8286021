// The harness's reading of the record of what its runs wrote in an output
// folder, a file there and so outside input: whole lines it writes are
// taken, any other line names nothing, and what it took, written, reads
// back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "host/OutputFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    host::RunRecord Record;
    if (!host::RunRecord::Read(Text, Record)) return 0;
    const std::string Written = Record.Text();
    host::RunRecord Again;
    if (!host::RunRecord::Read(Written, Again) || Again.Text() != Written) std::abort();
    struct stat St {};
    St.st_mode = S_IFREG;
    for (const char* Name : {"frame-0000.png", ".sound.wav.partial", "messages.log", "movie.vyr"})
        Record.Left(Name, St);
    if (Record.MovieOnly().Text().size() > Written.size()) std::abort();
    return 0;
}
