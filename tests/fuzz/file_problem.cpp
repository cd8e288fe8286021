// The harness's reading of a file the libraries refuse, for what to say
// beside their words: where the first partition pack starts, whether the
// file ends in a random index pack, and a walk over its items to the
// footer partition pack and the counts it gives. Every read is bounded by
// the file's size; the walk moves on by a whole item each time, or to the
// next key past a length that does not hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/StoredMovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    host::FileProblem(Size, [&](std::uint64_t At, std::uint8_t* To, std::size_t n) {
        if (At > Size) return std::size_t(0);
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size - At));
        std::memcpy(To, Data + At, n);
        return n;
    });
    return 0;
}
