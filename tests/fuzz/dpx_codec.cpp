// One frame's DPX file decoded by the DPX codec, over a window and
// components the input chooses (PictureDecoder.h).
#include "PictureDecoder.h"
#include "movie/codecs/DPXCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::DecodeOnePicture(QelFiles::DPXCodecInfo(), QelMxf::CodecDPX, Data, Size);
    return 0;
}
