// A DPX picture through the DPX codec. The first byte chooses alpha (bit
// 0) and the depth (bits 1-2: 8 10 12 16), the next 3 the size and window
// offsets (CodecFuzz.h) the file must match; the rest is the file, and the
// frame is read whole.
#include "CodecFuzz.h"
#include "movie/codecs/DPXCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareCodecs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 4);
    const uint8_t Shape = Bytes.Next();
    const QelMxf::UInt8 Depths[] = {8, 10, 12, 16};
    const QelMxf::UInt8 Depth = Depths[(Shape >> 1) & 3];
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecDPX);
    Descriptor.PixelLayout = {{'R', Depth}, {'G', Depth}, {'B', Depth}};
    if (Shape & 1) Descriptor.PixelLayout.push_back({'A', Depth});
    fuzz::SetPictureSize(Descriptor, Bytes);
    try {
        QelFiles::Header Header(1, 1, vevido::Rational(25, 1), vevido::Rational(48000, 1),
                                QelFiles::VideoCompression::DPX, QelFiles::AudioCompression::PCM, 0, 0);
        QelFiles::ChannelList Channels;
        QelFiles::DPXCodec Codec(&Descriptor, Header, Channels);
        Codec.decompress(*Bytes.Chunk());
        if (vevido::SmartPtr<QelFiles::FrameBuffer> Frame = Codec.getNextFrame()) fuzz::ReadWhole(*Frame);
    } catch (const QelMxf::BaseExc&) {}
    return 0;
}
