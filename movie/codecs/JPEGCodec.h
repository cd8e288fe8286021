// JPEG pictures: each frame one baseline JPEG datastream of three 8-bit
// components (R, G, B), made and read by libjpeg-turbo through its
// version-62 interface. Alpha is never stored. Synchronous: each compress
// queues one chunk and each decompress one frame.
//
// The library's errors come back to our own frame through a jump buffer
// and are thrown from there; no exception crosses the library's frames.
// Where it gives up, the error manager prints the line "my_error_exit" on
// standard output and the error says why in the library's words; the
// corrupt data it decodes past is one warning of the picture, in the
// library's words, led by the frame's number.
#pragma once

#include "movie/codecs/Codec.h"

namespace QelFiles {

class JPEGCodecInfo : public VideoCodecInfo {
public:
    // UInt8 only.
    bool canCompressType(PixelType type) const override { return type == PixelType::UInt8; }
    Int32 capabilities() const override { return CarriesRGB; }
    // Each frame one datastream of its own, coded on one thread: frames go
    // side by side.
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
    FrameCoding frameDecoding() const override { return FrameCoding::Apart; }
    // The frame converted and laid out as RGB rows, the datastream (as
    // large as noise makes it at the header's quality) in a memory file
    // that grows by copying, and the library's working memory.
    UInt64 codingBytes(const Header& header, const ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
};

class JPEGCodec : public VideoCodec {
public:
    // Writing with the header's "frameRate" and windows, at the quality of
    // its "videoQuality" (100 without one). The channel list is not read.
    JPEGCodec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track: fills channels with "R", "G", "B"
    // of UInt8. NullExc for null, std::bad_cast for another descriptor
    // class, InputExc for sizes out of range.
    JPEGCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // The frame's "R", "G", "B" over the data window (missing ones as 0);
    // read in place when they already lie as 8-bit RGB, ARGB or RGBA
    // pixels. ArgExc "JPEG compression error" when the library fails;
    // ArgExc "fatal libjpeg error" when it cannot even be set up.
    void compress(const FrameBuffer& frame) override;
    // One frame of "R", "G", "B" over the data window. ArgExc "JPEG
    // decompression error: " and why for anything but a three-component
    // image of the data window's size (an empty chunk, data that is not
    // JPEG, a grey or CMYK image, another size): libjpeg's words where it
    // gives up ("Not a JPEG file: starts with 0x42 0x42"), else ours ("its
    // picture is 48x16 of 3 components, not the 32x16 of 3 components of
    // its track"). A datastream cut short is completed the library's way
    // and delivered.
    // Where the library warns of corrupt data it decoded past, says so
    // (a warning, "Frame 4: the JPEG picture's data is damaged: ...").
    void decompress(const vevido::DataChunk& data) override;
    // The frame decompressed next, which its warning names.
    void setFrameNumber(UInt64 number) override;

private:
    QelMxf::RGBADescriptor rgba;
    Int32 quality;              // of the write side
    long long frameNumber = -1; // of the read side; -1 where not told
};

} // namespace QelFiles
