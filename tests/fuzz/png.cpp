// A PNG picture. The first byte chooses the layout (bits 0-1: RGB, RGBA,
// Y, YA; bit 2: 16 bits), the next 5 the size (up to 65536 by 65536: the
// codec takes memory only for rows its chunk can hold) and window offsets
// (PictureDecoder.h) the datastream must match; the rest is the datastream, and
// the frame is read whole. libpng prints its errors on standard error: the
// target runs with -close_fd_mask=2.
#include "PictureDecoder.h"
#include "movie/codecs/PNGCodec.h"

namespace {
const char* const Modes[] = {"RGB", "RGBA", "Y", "YA"};
} // namespace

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
    for (const char* Code = Modes[Layout & 3]; *Code; ++Code)
        Descriptor.PixelLayout.push_back(QelMxf::RGBALayoutItem{static_cast<QelMxf::UInt8>(*Code), Depth});
    fuzz::SetPictureSize(Descriptor, Bytes, true);
    fuzz::Decode(QelFiles::PNGCodecInfo(), Descriptor, *Bytes.Chunk());
    return 0;
}
