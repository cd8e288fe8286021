// A PNG picture. The first byte chooses the layout (bits 0-1: RGB, RGBA,
// Y, YA; bit 2: 16 bits), the next 5 the size (up to 65536 by 65536: the
// codec takes memory only for rows its chunk can hold) and window offsets
// (PictureDecoder.h) the datastream must match; the rest is the datastream, and
// the frame is read whole. libpng prints its errors on standard error: the
// target runs with -close_fd_mask=2.
#include "PictureDecoder.h"
#include "movie/codecs/PNGCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 6);
    const uint8_t Layout = Bytes.Next();
    const QelMxf::UInt8 Depth = Layout & 4 ? 16 : 8;
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecPNG);
    switch (Layout & 3) {
    case 0: Descriptor.PixelLayout = {{'R', Depth}, {'G', Depth}, {'B', Depth}}; break;
    case 1: Descriptor.PixelLayout = {{'R', Depth}, {'G', Depth}, {'B', Depth}, {'A', Depth}}; break;
    case 2: Descriptor.PixelLayout = {{'Y', Depth}}; break;
    case 3: Descriptor.PixelLayout = {{'Y', Depth}, {'A', Depth}}; break;
    }
    fuzz::SetPictureSize(Descriptor, Bytes, true);
    fuzz::Decode(QelFiles::PNGCodecInfo(), Descriptor, *Bytes.Chunk());
    return 0;
}
