// One frame's JPEG-LS image decoded by the codec, over a window and
// components the input chooses (PictureDecoder.h).
#include "PictureDecoder.h"
#include "movie/codecs/JPEGLSCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::DecodeOnePicture(QelFiles::JPEGLSCodecInfo(), QelMxf::CodecJPEGLS, Data, Size);
    return 0;
}
