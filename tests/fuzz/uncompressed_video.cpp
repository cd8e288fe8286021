// An uncompressed picture. The first 12 bytes choose the RGBA layout and
// size: a byte of the entry count (0 to 4, the byte modulo 5; bit 6 sets
// ImageStartOffset, bit 7 ImageAlignmentOffset), four pairs of a letter
// and a depth (R G B A F and 8 10 12 16 32 253 254 by the byte's
// remainder, the byte itself from 0xe0 on), then width, height and window
// offsets (PictureDecoder.h). The rest is the chunk decoded; the frame is read
// whole. The chunk is also decoded straight into planes of the channels,
// and into the channels interleaved in another order, each then read whole.
#include "PictureDecoder.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "movie/codecs/Windows.h"

namespace {

uint8_t Letter(uint8_t Byte)
{
    return Byte < 0xe0 ? "RGBAF"[Byte % 5] : Byte;
}

uint8_t Depth(uint8_t Byte)
{
    const uint8_t Depths[] = {8, 10, 12, 16, 32, 253, 254};
    return Byte < 0xe0 ? Depths[Byte % 7] : Byte;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 12);
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), 1, 1, QelMxf::CodecUncompressed);
    const uint8_t Shape = Bytes.Next();
    Descriptor.ImageStartOffset = (Shape >> 6) & 1;
    Descriptor.ImageAlignmentOffset = Shape >> 7;
    for (int Entry = 0; Entry < 4; ++Entry) {
        const uint8_t Code = Letter(Bytes.Next());
        const uint8_t Bits = Depth(Bytes.Next());
        if (Entry < (Shape & 0x3f) % 5) Descriptor.PixelLayout.push_back(QelMxf::RGBALayoutItem{Code, Bits});
    }
    fuzz::SetPictureSize(Descriptor, Bytes);
    const vevido::DataChunkPtr Chunk = Bytes.Chunk();
    fuzz::Decode(QelFiles::UncompressedVideoCodecInfo(), Descriptor, *Chunk);
    try {
        QelFiles::Header Ignored(1, 1, vevido::Rational(25, 1), vevido::Rational(48000, 1),
                                 QelFiles::VideoCompression::Uncompressed, QelFiles::AudioCompression::PCM, 0, 0);
        QelFiles::ChannelList Channels;
        std::unique_ptr<QelFiles::VideoCodec> Reading =
            QelFiles::UncompressedVideoCodecInfo().createForReading(&Descriptor, Ignored, Channels);
        vevido::SmartPtr<QelFiles::FrameBuffer> Planes =
            QelFiles::newPlanarFrameBuffer(Reading->dataWindow(), Channels);
        if (Reading->decompressInto(*Chunk, *Planes)) fuzz::ReadWhole(*Planes);

        // Channels of one type interleaved, in the reverse of their name order.
        std::vector<const char*> Names;
        bool OneType = true;
        for (auto Channel = Channels.begin(); Channel != Channels.end(); ++Channel) {
            Names.insert(Names.begin(), Channel->first.text());
            OneType = OneType && Channel->second.type == Channels.begin()->second.type;
        }
        if (!OneType || Names.empty()) return 0;
        const QelFiles::PixelType Type = Channels.begin()->second.type;
        const QelMxf::UInt64 Total = QelMxf::UInt64(Descriptor.StoredWidth) * Descriptor.StoredHeight * Names.size() *
                                     QelFiles::pixelTypeSize(Type);
        vevido::SmartPtr<QelFiles::FrameBuffer> Interleaved = QelFiles::newInterleavedFrameBuffer(
            Reading->dataWindow(), Names.data(), Names.size(), Type, new vevido::DataChunk(Total));
        if (Reading->decompressInto(*Chunk, *Interleaved)) fuzz::ReadWhole(*Interleaved);
    } catch (const QelMxf::BaseExc&) {}
    return 0;
}
