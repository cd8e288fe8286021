// JPEG-LS pictures: each frame one lossless JPEG-LS image (NEAR 0) of the
// samples R, G, B interleaved pixel by pixel, or R, G, B, A interleaved
// line by line, at 8, 10, 12 or 16 bits, made and read by CharLS; images
// of any interleave are read. Builds on the older CharLS with the stream
// calls wrote no pictures with alpha (it refused four components
// interleaved pixel by pixel) and are not known to read these.
#pragma once

#include "movie/codecs/Codec.h"
#include "movie/codecs/RGBAComponents.h"

namespace QelFiles {

class JPEGLSCodecInfo : public VideoCodecInfo {
public:
    // UInt8, UInt10 and UInt12.
    bool canCompressType(PixelType type) const override;
    Int32 capabilities() const override { return CarriesRGB | CarriesAlpha; }
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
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
    // Queues one frame of the data window over the decoded samples, with
    // "A" when the image has four components or more. ArgExc "JPEG-LS
    // decompression error" for anything CharLS refuses and for an image of
    // another size than the window, of fewer than three components, of
    // other bits per sample than the codec's, or without its end-of-image
    // marker after its last scan.
    void decompress(const vevido::DataChunk& data) override;

    // How many images decompress has handed CharLS in this process, so that
    // tests can tell an image refused before CharLS reads it.
    static QelMxf::UInt64 imagesHandedToCharLS();

private:
    QelMxf::RGBADescriptor rgba;
    RGBAComponents components;
};

} // namespace QelFiles
