// JPEG-LS pictures: each frame one lossless JPEG-LS image (NEAR 0) of the
// samples R, G, B (and A) as planes, one scan a component, at 8, 10, 12 or
// 16 bits, made and read by CharLS; images of any interleave are read.
// Earlier builds wrote R, G, B interleaved pixel by pixel, and R, G, B, A
// interleaved line by line from lines laid out component after component,
// which CharLS took for pixels: four components or more interleaved by line
// are read so. Builds on the older CharLS with the stream calls wrote no
// pictures with alpha (it refused four components interleaved pixel by
// pixel) and are not known to read these.
#pragma once

#include <vector>

#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/RGBAComponents.h"

namespace QelFiles {

class JPEGLSCodecInfo : public VideoCodecInfo {
public:
    // UInt8, UInt10 and UInt12.
    bool canCompressType(PixelType type) const override;
    Int32 capabilities() const override { return CarriesRGB | CarriesAlpha; }
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
    FrameCoding frameDecoding() const override { return FrameCoding::Apart; }
    // The frame laid out as planes and the image coded from them, coded
    // again into twice the room where it does not fit. ArgExc "Expected
    // RGB(A) channels" without "R".
    UInt64 codingBytes(const Header& header, const ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
};

class JPEGLSCodec : public VideoCodec {
public:
    // Writing "R", "G", "B" (and "A" when the list has it) at the bits of
    // "R" with the header's "frameRate" and windows; "videoQuality" plays
    // no part. ArgExc "Expected RGB(A) channels".
    JPEGLSCodec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track; fills channels from its layout.
    // InputExc "Unexpected bit depth" for a depth other than 8, 10, 12, 16.
    JPEGLSCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // Queues one image of the data window; the frame is converted to the
    // codec's type (a channel it lacks is 0). ArgExc "JPEG-LS compression
    // error" when CharLS fails.
    void compress(const FrameBuffer& frame) override;
    // The frame's channels, when the list gives them the codec's type,
    // converted into the image's layout in memory the codec keeps; others as
    // the base converts them.
    void compressConverting(const FrameBuffer& frame, const ChannelList& channels) override;
    // Queues one frame of the data window over the decoded samples, with
    // "A" when the image has four components or more. ArgExc "JPEG-LS
    // decompression error" for anything CharLS refuses and for an image of
    // another size than the window, of fewer than three components, of
    // other bits per sample than the codec's, or without its end-of-image
    // marker after its last scan.
    void decompress(const vevido::DataChunk& data) override;
    // Decodes into memory the codec keeps and converts from there into a
    // destination of the data window (not a Y'CbCr one), refusing what
    // decompress refuses.
    bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination) override;

    // How many images decompress has handed CharLS in this process, so that
    // tests can tell an image refused before CharLS reads it.
    static QelMxf::UInt64 imagesHandedToCharLS();

private:
    QelMxf::RGBADescriptor rgba;
    RGBAComponents components;
    ChunkReuse fileMemory;        // the images stored
    ChunkReuse frameMemory;       // the samples of the frames decoded
    std::vector<QelMxf::UInt8> samples; // the samples of a frame on its way in or out

    // The image of samples laid out for the codec's interleave mode, stored.
    void storeImage(const QelMxf::UInt8* samples, std::size_t size);
    // The image checked and decoded into the memory memoryOf(bytes) gives;
    // a frame of its components over that memory.
    template <class Memory>
    vevido::SmartPtr<FrameBuffer> decode(const vevido::DataChunk& data, const Memory& memoryOf);
};

} // namespace QelFiles
