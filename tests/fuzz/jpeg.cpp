// A JPEG picture. The first 3 bytes choose the size and window offsets
// (PictureDecoder.h) of the RGB descriptor the datastream must match; the
// rest is the datastream. The codec's error manager prints lines on
// standard output: the target runs with -close_fd_mask=1.
#include "PictureDecoder.h"
#include "movie/codecs/JPEGCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 3);
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecJPEG);
    Descriptor.PixelLayout = {{'R', 8}, {'G', 8}, {'B', 8}};
    fuzz::SetPictureSize(Descriptor, Bytes);
    fuzz::Decode(QelFiles::JPEGCodecInfo(), Descriptor, *Bytes.Chunk());
    return 0;
}
