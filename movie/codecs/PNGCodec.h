// PNG pictures, lossless: each frame one PNG datastream of 8 or 16 bits per
// sample, grey or colour, with or without alpha, made and read by libpng
// with its defaults (no compression level or filter set; the only
// transformations move the host's alpha, which leaves the datastream as
// it is). 16-bit samples are stored low byte first, not in PNG's usual
// order.
// Synchronous: each compress queues one chunk and each decompress one frame.
//
// libpng's errors come back to our own frame through its jump buffer, and
// their reason in the codec's exception ("Problem reading PNG file: bad
// adaptive filter value"); nothing is printed. Its warnings are debug
// lines. No exception crosses the library's frames.
#pragma once

#include <vector>

#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"

namespace QelFiles {

// The channels of a frame, in the order of a pixel's components.
enum PNGChannelMode : Int32 {
    PNGModeRGB = 0,  // "R", "G", "B": colour type 2
    PNGModeRGBA = 1, // "R", "G", "B", "A": colour type 6
    PNGModeY = 2,    // "Y": colour type 0
    PNGModeYA = 3    // "Y", "A": colour type 4
};

class PNGCodecInfo : public VideoCodecInfo {
public:
    // UInt8 and UInt16.
    bool canCompressType(PixelType type) const override
    {
        return type == PixelType::UInt8 || type == PixelType::UInt16;
    }
    Int32 capabilities() const override
    {
        return CarriesRGB | CarriesAlpha | VideoCapability04 | VideoCapability08 | CarriesAlphaToo;
    }
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
    FrameCoding frameDecoding() const override { return FrameCoding::Apart; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
    // The datastream, in a chunk that grows by copying, and libpng's and
    // deflate's working memory. ArgExc for channels the codec refuses.
    UInt64 codingBytes(const Header& header, const ChannelList& channels) const override;
};

class PNGCodec : public VideoCodec {
public:
    // Writing with the header's "frameRate" and windows: colour when the
    // list has "R" (16 bits when its type has more than 8), else grey when
    // it has "Y"; with alpha when it has "A". ArgExc "Invalid PNG channels
    // configuration" with neither "R" nor "Y".
    PNGCodec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track: the mode and depth from its
    // layout, and the mode's channels in channels. NullExc for null,
    // std::bad_cast for another descriptor class, InputExc for sizes out
    // of range.
    PNGCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // The mode's channels of the frame over the data window (missing ones
    // as 0); read in place when they already lie as the datastream's
    // pixels. IoExc "Problem writing PNG file" when libpng fails (with its
    // reason after a colon).
    void compress(const FrameBuffer& frame) override;
    // A frame of the data window whose channels the list gives in the
    // codec's type: read in place when its samples lie as the datastream's
    // pixels or as the host's (alpha first, or a byte before red where there
    // is no alpha: libpng moves or drops it), else converted a row at a time
    // into a row the codec keeps; others as the base converts them.
    void compressConverting(const FrameBuffer& frame, const ChannelList& channels) override;
    // One frame of the datastream's own channels over the data window.
    // InputExc "Stored data is wrong width" / "... height" for another
    // size, "Stored data too short for its size" for more rows than the
    // chunk's bytes can inflate to (before memory is taken for them);
    // IoExc "Problem reading PNG file" for anything libpng refuses, with
    // its reason after a colon (bad signature or CRC, data cut short), and
    // for palette images or depths below 8, which the encoder never writes.
    void decompress(const vevido::DataChunk& data) override;
    // A datastream of the data window's size, not interlaced, straight into
    // a destination of that window (not a Y'CbCr one): rows read in place
    // where the destination lays the datastream's pixels out as they are or
    // as the host's (libpng moves the alpha first, or puts the "A" slice's
    // fill value before red where there is no alpha, at 8 bits); else each row
    // converted from a row the codec keeps. Slices the datastream lacks take
    // their fill values.
    bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination) override;

    PNGChannelMode mode() const { return channelMode; }
    bool sixteenBits() const { return sixteenBit != 0; }

private:
    QelMxf::RGBADescriptor rgba;
    PNGChannelMode channelMode;
    Int32 sixteenBit; // 1 for 16 bits per sample, 0 for 8
    ChunkReuse fileMemory;  // the datastreams stored
    ChunkReuse frameMemory; // the samples of the frames decoded
    std::vector<char> row;  // a row converted on its way in or out

    // The datastream of rows of the mode's samples (rowAt(y) gives row y),
    // libpng's transformations set by transform once it has the header.
    template <class Rows, class Transform>
    void storeRows(const Rows& rowAt, const Transform& transform);
};

} // namespace QelFiles
