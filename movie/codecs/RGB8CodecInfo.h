// The factory of a picture codec that takes 8-bit samples of "R", "G" and
// "B" and is made by its write constructor (header, channel list) or its
// read constructor (descriptor, channel list to fill).
#pragma once

#include "movie/codecs/Codec.h"

namespace QelFiles {

template<class Codec>
class RGB8CodecInfo : public VideoCodecInfo {
public:
    bool canCompressType(PixelType type) const override { return type == PixelType::UInt8; }
    Int32 capabilities() const override { return CarriesRGB; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header&,
                                                 ChannelList& channels) const override
    {
        return std::unique_ptr<VideoCodec>(new Codec(descriptor, channels));
    }
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override
    {
        return std::unique_ptr<VideoCodec>(new Codec(header, channels));
    }
};

} // namespace QelFiles
