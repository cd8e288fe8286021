// A Dirac picture over the stand-in decoder. The first byte chooses the
// descriptor (bit 0: RGBA of codec 11 laid out G8 B8 R8; else CDCI of
// codec 10), the next 3 the size and window offsets (PictureDecoder.h);
// the rest is the chunk's parse units, decoded, then the end of the stream.
#include "PictureDecoder.h"
#include "movie/codecs/DiracCodec.h"
#include "platform/Schro.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    // libavcodec's messages go to standard error.
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 4);
    const bool RGB = Bytes.Next() & 1;
    if (RGB) {
        QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecDiracRGB);
        Descriptor.PixelLayout = {{'G', 8}, {'B', 8}, {'R', 8}};
        fuzz::SetPictureSize(Descriptor, Bytes);
        fuzz::Decode(QelFiles::DiracCodecInfo(), Descriptor, *Bytes.Chunk());
    } else {
        QelMxf::CDCIDescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecDiracYCbCr);
        fuzz::SetPictureSize(Descriptor, Bytes);
        fuzz::Decode(QelFiles::DiracCodecInfo(), Descriptor, *Bytes.Chunk());
    }
    return 0;
}
