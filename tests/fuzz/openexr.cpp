// An OpenEXR picture through the multi-part reader, at 0 pool threads: the
// whole input is the chunk, and the frame (over the file's own data window)
// is read whole. Frames above fuzz::MaxExrSamples are refused before the
// codec takes their memory (PictureDecoder.h says why).
#include <Iex.h>

#include "PictureDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 0);
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecOpenEXR);
    Descriptor.PixelLayout = {{'R', 253}, {'G', 253}, {'B', 253}, {'A', 253}};
    try {
        fuzz::Decode(fuzz::BoundedOpenEXRCodecInfo(), Descriptor, *Bytes.Chunk());
    } catch (const Iex::BaseExc&) {}
    return 0;
}
