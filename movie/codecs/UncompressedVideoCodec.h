// Uncompressed pictures: each frame one chunk of raw samples, pixel after
// pixel, the components of a pixel side by side in layout order, each
// sample most significant byte first, rows of the data window top to
// bottom with nothing between them. Takes UInt8, UInt16 and Float samples.
#pragma once

#include <string>
#include <vector>

#include <IlmThreadPool.h>

#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"

namespace QelFiles {

// RGBA layout depth codes: 8, 10, 12, 16, 32 as they are, 253 half, 254 float.
enum LayoutDepth : QelMxf::UInt8 {
    DepthUInt8 = 8,
    DepthUInt10 = 10,
    DepthUInt12 = 12,
    DepthUInt16 = 16,
    DepthUInt32 = 32,
    DepthHalf = 253,
    DepthFloat = 254
};

// ArgExc "Unknown pixel type" outside the codes above.
QelMxf::UInt8 pixelTypeToLayoutDepth(PixelType type);
PixelType layoutDepthToPixelType(QelMxf::UInt8 depth);

struct UncompressedChannel {
    std::string name; // "R", "G", "B" or "A" when writing; the code letter when reading
    char code;        // the layout entry's component letter
    PixelType type;
};

class UncompressedVideoCodecInfo : public VideoCodecInfo {
public:
    // UInt8, UInt16 and Float.
    bool canCompressType(PixelType type) const override;
    Int32 capabilities() const override { return CarriesRGB | CarriesAlpha | CarriesAlphaToo; }
    // One pass over the samples, on the global pool: a copy would cost as much.
    FrameCoding frameCoding() const override { return FrameCoding::OnCaller; }
    // The chunk is the frame's samples: written behind the caller, the same
    // bytes went through another thread, a fifth slower than on one.
    bool writtenBehind() const override { return false; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
};

class UncompressedVideoCodec : public VideoCodec {
public:
    // Writing "R", "G", "B", "A" of the list (in that order) with the
    // header's "frameRate" and windows. ArgExc "Need some RGBA channels
    // please" without any; ArgExc "Unknown pixel type".
    UncompressedVideoCodec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track: channels named by the layout's
    // code letters. InputExc for another kind of descriptor or sizes out of
    // range; ArgExc "Unknown pixel type" for an unknown depth code.
    UncompressedVideoCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // ArgExc "Frame buffer doesn't match expected dimensions" for a frame of
    // another data window. Channels without a slice, or with a slice of
    // another type, are converted first (missing ones stored as 0).
    void compress(const FrameBuffer& frame) override;
    // Slices of other types than the channels' (of the list the codec was
    // made with), and channels the frame lacks, are converted (filled with
    // 0) row by row as they are packed.
    void compressConverting(const FrameBuffer& frame, const ChannelList& list) override;
    // Queues one frame over the data window, interleaved in machine order.
    // Its memory is the last frame's once nothing holds that any more.
    // InputExc for a chunk shorter than a frame, image offsets, and layouts
    // of 10 or 12 bits, with fill bits or naming a component twice.
    void decompress(const vevido::DataChunk& data) override;
    // Unpacks straight into a destination of the data window (any layout
    // and types, converted row by row), filling its other slices; not into
    // a Y'CbCr one.
    bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination) override;

private:
    QelMxf::RGBADescriptor rgba;
    std::vector<UncompressedChannel> channels;
    QelMxf::UInt8 paddingBits;
    ChannelList channelTypes; // the channels by name, for converting frames
    ChunkReuse fileMemory{2};    // the chunks stored (two: the last may still be being written)
    ChunkReuse frameMemory;   // the memory of the frames decoded

    // Bytes of one row: whole bytes of a pixel times StoredWidth.
    QelMxf::UInt64 rowBytes() const;
    // Every sample whole bytes, no fill bits and each component once: the
    // only layouts packed.
    bool packable() const;
    // No image offsets either: the only layouts unpacked.
    bool unpackable() const;
    // Packs the frame of the data window into a chunk and stores it.
    void pack(const FrameBuffer& frame);
};

// Packs a run of rows [first, last) of the data window into the chunk.
class CompressChannelBits : public IlmThread::Task {
public:
    CompressChannelBits(IlmThread::TaskGroup* group, QelMxf::UInt8* destination, QelMxf::UInt64 rowSize,
                        const std::vector<UncompressedChannel>* channels, const FrameBuffer* frame, Int32 first,
                        Int32 last);
    void execute() override;

private:
    QelMxf::UInt8* destination;
    QelMxf::UInt64 rowSize;
    const std::vector<UncompressedChannel>* channels;
    const FrameBuffer* frame;
    Int32 first;
    Int32 last;
};

// Unpacks a run of rows [first, last) of the chunk into the frame, and
// fills those rows of the slices listed (may be null).
class DecompressChannelBits : public IlmThread::Task {
public:
    DecompressChannelBits(IlmThread::TaskGroup* group, FrameBuffer* frame, const QelMxf::UInt8* source,
                          QelMxf::UInt64 rowSize, const std::vector<UncompressedChannel>* channels,
                          const std::vector<const Slice*>* fills, Int32 first, Int32 last);
    void execute() override;

private:
    FrameBuffer* frame;
    const QelMxf::UInt8* source;
    QelMxf::UInt64 rowSize;
    const std::vector<UncompressedChannel>* channels;
    const std::vector<const Slice*>* fills;
    Int32 first;
    Int32 last;
};

} // namespace QelFiles
