// One frame's JPEG 2000 codestream decoded by the codec, over a window and
// components the input chooses (PictureDecoder.h).
#include "PictureDecoder.h"
#include "movie/codecs/JPEG2000Codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::DecodeOnePicture(QelFiles::JPEG2000CodecInfo(), QelMxf::CodecJPEG2000, Data, Size);
    return 0;
}
