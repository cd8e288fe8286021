// The harness's reading of how a stored frame keeps its pictures (a J2K
// codestream's coding style, an OpenEXR header's compression, the
// quantisers of every Dirac slice), which it also does for a movie the
// user imports. The first byte chooses the compression (JPEG 2000,
// OpenEXR, Dirac by its remainder); the rest is the frame.
#include <cstddef>
#include <cstdint>

#include "host/StoredMovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    static const QelFiles::VideoCompression Compressions[] = {QelFiles::VideoCompression::JPEG2000,
                                                              QelFiles::VideoCompression::OpenEXR,
                                                              QelFiles::VideoCompression::Dirac};
    host::FrameCoding(Compressions[Data[0] % 3], Data + 1, Size - 1);
    return 0;
}
