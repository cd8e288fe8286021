// DPX pictures: each frame one complete DPX file in the machine's byte order
// holding one RGB or RGBA element of 8, 10, 12 or 16 bits per sample
// (10 and 12 bits filled, method A), lossless.
#pragma once

#include <memory>
#include <vector>

#include "dpx/Streams.h"
#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"

namespace QelFiles {

class DPXCodecInfo : public VideoCodecInfo {
public:
    // UInt8, UInt10, UInt12 and UInt16.
    bool canCompressType(PixelType type) const override;
    Int32 capabilities() const override { return CarriesRGB | CarriesAlpha; }
    // A frame's lines are converted and packed in runs on the global pool,
    // into the file's memory: coding frames apart would add a copy of each.
    FrameCoding frameCoding() const override { return FrameCoding::OnCaller; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
};

class DPXCodec : public VideoCodec {
public:
    // Writing "R", "G", "B" and, when the list has it, "A" at the bit depth
    // of the "R" channel's type (10 for a type of another depth).
    // ArgExc "Expected RGB(A) channels" without "R"; ArgExc "Cannot find
    // image attribute" without "frameRate", "displayWindow" or
    // "pixelAspectRatio".
    DPXCodec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track: "R", "G", "B" and, with an "A"
    // entry, "A", of the type of the last entry's depth. NullExc for null,
    // std::bad_cast for another kind of descriptor, InputExc for sizes out of
    // range and "Unexpected bit depth" for a depth other than 8, 10, 12, 16.
    DPXCodec(const QelMxf::VideoDescriptor* descriptor, Header& header, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // ArgExc "Error writing header", "Error writing image" or "Error writing
    // finish" when the DPX library fails.
    void compress(const FrameBuffer& frame) override;
    // A frame of the data window whose channels the list gives R, G, B (and
    // A) of the codec's depth goes to the DPX library line by line, each
    // line converted from the frame's slices as it is packed; others as the
    // base converts them.
    void compressConverting(const FrameBuffer& frame, const ChannelList& channels) override;
    // Queues a frame over the data window, in UInt8 samples at 8 bits and
    // UInt16 otherwise (10 and 12 bits with their top bits repeated below).
    // InputExc "Stored data is wrong width" or "... wrong height" for another
    // size, "Stored data has too few components" for an element of fewer
    // components than the channels. Data that is no DPX file or fails to
    // decode queues nothing and raises InputExc "Can't get requested frame:
    // the DPX picture cannot be read: " and why (the DPX library's reason,
    // or where the element's data ends past the chunk).
    void decompress(const vevido::DataChunk& data) override;

private:
    QelMxf::RGBADescriptor rgba;
    Int32 alpha;     // 1 when the codec carries "A"
    Int32 depthCode; // 0 8 bits, 1 10 bits, 2 12 bits, 3 16 bits
    Rational pixelAspectRatio;
    Rational frameRate;
    ChunkReuse fileMemory{2};   // the files stored (two: the last may still be being written)
    ChunkReuse frameMemory;  // the samples of the frames decoded

    PixelType pixelType() const;
    Int32 components() const { return alpha ? 4 : 3; }
    // Slices of the codec's channels in the type over pixels of `stored`
    // components, R, G, B (, A) first, rows next to each other (rows 1) or
    // all in one (rows 0), the frame's first sample at start.
    void insertInterleaved(FrameBuffer& frame, char* start, int stored, PixelType type, std::size_t rows = 1) const;
    // The first sample of a frame whose slices lie as insertInterleaved
    // lays them over its window, in a type the DPX library writes at the
    // codec's depth as the conversion to the codec's type would (its type
    // then in *type); null otherwise.
    const char* elementSamples(const FrameBuffer& frame, PixelType* type) const;
    // The DPX file of the data window, element 0 written by writeElement
    // (a dpx::Writer call), stored.
    template <class WriteElement>
    void storeFile(const WriteElement& writeElement);
};

// The DPX library's output stream over a memory file being written.
class DPXCodec_OutStream : public OutStream {
public:
    explicit DPXCodec_OutStream(MemoryFile* file) : file(file) {}
    size_t write(const void* buf, size_t size) override;
    // The memory file's room (MemoryFile::room).
    void* room(size_t size) override;
    // False, the position kept, for a target outside the data (its end
    // allowed).
    bool seek(long offset, int origin) override;
    void flush() override {}

private:
    MemoryFile* file;
};

// The DPX library's input stream over a memory file being read.
class DPXCodec_InStream : public InStream {
public:
    explicit DPXCodec_InStream(MemoryFile* file) : file(file) {}
    void rewind() override;
    size_t read(void* buf, size_t size) override;
    // The memory file's bytes in place (MemoryFile::readPointer).
    const void* view(size_t size) override;
    bool endOfFile() const override;
    // False, the position kept, for a target outside the data or at its end.
    bool seek(long offset, int origin) override;

private:
    MemoryFile* file;
};

} // namespace QelFiles
