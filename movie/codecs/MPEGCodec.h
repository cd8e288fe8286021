// MPEG pictures, read only and never decoded: a track with an MPEG
// descriptor opens, and every frame comes out black at the stored size.
// Writing is refused.
#pragma once

#include "movie/codecs/Codec.h"
#include "movie/codecs/RGB8CodecInfo.h"

namespace QelFiles {

class MPEGCodec : public VideoCodec {
public:
    // Builds the descriptor from the header's "frameRate" and
    // "displayWindow", then throws NoImplExc "Implement!".
    MPEGCodec(const Header& header, const ChannelList& channels);
    // Announces "R", "G", "B" of UInt8, and warns that the pictures will
    // read black, naming the display size (where the descriptor leaves it
    // out, the sampled size, else the stored one). NullExc "NULL descriptor";
    // std::bad_cast for a descriptor that is not an MPEGDescriptor; InputExc
    // for sizes out of range.
    MPEGCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &mpeg; }
    // Always NoImplExc "This is a fake codec".
    void compress(const FrameBuffer& frame) override;
    // Queues a black frame of StoredWidth x StoredHeight at (0, 0), whatever
    // the chunk holds. InputExc "Image size out of range" for stored sizes
    // outside the size limits.
    void decompress(const vevido::DataChunk& data) override;

private:
    QelMxf::MPEGDescriptor mpeg;
};

// Takes UInt8 only; creating a codec for writing always throws "Implement!".
class MPEGCodecInfo : public RGB8CodecInfo<MPEGCodec> {};

} // namespace QelFiles
