// OpenEXR pictures: each frame one complete single-part scan-line OpenEXR
// file in memory, of every channel of the frame under its full name, in
// UInt32, Half or Float samples. Lossless PIZ, or lossy DWAB when the header
// carries "videoQuality". Stored images of several parts are read as one
// (Imf::HybridInputFile).
#pragma once

#include <memory>
#include <vector>

#include <ImfHeader.h>
#include <ImfIO.h>

#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"

namespace Imf {
class HybridInputFile;
}

namespace QelFiles {

class OpenEXRCodecInfo : public VideoCodecInfo {
public:
    // UInt32, Half and Float.
    bool canCompressType(PixelType type) const override;
    Int32 capabilities() const override
    {
        return CarriesRGB | CarriesAlpha | VideoCapability04 | VideoCapability08 | CarriesAlphaToo |
               CarriesEveryChannel;
    }
    // Frames are coded side by side, each one's line blocks on its own
    // thread (on a pool thread a file takes none of the pool's): one
    // frame's blocks on the pool leave its setting up and writing on one.
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
    FrameCoding frameDecoding() const override { return FrameCoding::Apart; }
    // The frame converted to the channels' types and the file made of it,
    // a block of lines in the compressor's buffers, and its tables.
    UInt64 codingBytes(const Header& header, const ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
};

class OpenEXRCodec : public VideoCodec {
public:
    // Writing every channel of the list with the header's windows, rates,
    // pixel aspect ratio and "videoQuality". ArgExc "Cannot find image
    // attribute" without "frameRate", "displayWindow" or "pixelAspectRatio".
    OpenEXRCodec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track: one channel per layout entry, named
    // by its code letter (decoded frames carry the full names). NullExc for
    // null, std::bad_cast for another kind of descriptor, InputExc for sizes
    // out of range, ArgExc "Bad EXR pixel type" for a depth code other than
    // 32, 253 and 254.
    OpenEXRCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);
    ~OpenEXRCodec() override;

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // Channels of the frame missing or of another type are converted first
    // (missing ones stored as 0); the frame's window need not be the codec's.
    // ArgExc, in OpenEXR's words as a user reads them, for an image it will
    // not write ("Cannot open the OpenEXR picture: Number of pixels per row
    // in the image's data window is not a multiple of ...").
    void compress(const FrameBuffer& frame) override;
    // The same: channels are converted only where the frame's slices are
    // not of their types, into memory the codec keeps.
    void compressConverting(const FrameBuffer& frame, const ChannelList& channels) override;
    // Queues a frame over the stored image's data window (wherever it lies)
    // with one slice per stored channel. InputExc "Image size out of range"
    // for a window beyond the size limits, and for bad data OpenEXR's words
    // as a user reads them ("Cannot read the OpenEXR picture: Invalid data
    // window in image header."); QelMxf::IoExc "MemoryRead past end of
    // file" for a truncated one.
    void decompress(const vevido::DataChunk& data) override;
    // Decodes a single-part image of unsampled channels straight into a
    // destination of its data window (neither of them Y'CbCr) whose slices of the
    // image's channels have their types or, for half and 32-bit unsigned
    // channels, Float: OpenEXR converts as the frame's copy would. Its other
    // slices take their fill values. Any other image or destination is
    // decoded as decompress decodes it and copied in, the file opened once.
    bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination) override;

private:
    QelMxf::RGBADescriptor rgba;
    std::unique_ptr<Imf::Header> exrHeader; // writing only
    ChannelList channelTypes;               // writing: the channels by name
    UInt64 lastStoredSize;                  // writing: bytes of the last chunk
    ChunkReuse fileMemory{2};                  // the files stored (two: the last may still be being written)
    ChunkReuse frameMemory;                 // the planes of the frames decoded
    std::vector<char> converted;            // compressConverting's planes

    // The file of the frame, whose slices have the channels' types over the
    // data window.
    void storeFile(const FrameBuffer& source);
    // The open file's image as decompress queues it, in frameMemory.
    vevido::SmartPtr<FrameBuffer> readPlanes(Imf::HybridInputFile& file);
    // decompressInto's work, OpenEXR's exceptions left as they are.
    bool decodeInto(MemoryFile& memory, FrameBuffer& destination);
};

// OpenEXR's output stream over a memory file being written (not owned).
class QelOStream : public Imf::OStream {
public:
    explicit QelOStream(MemoryFile* file);
    void write(const char c[], int n) override;
    uint64_t tellp() override;
    // ArgExc "Seeking beyond end of file" past the end of the data.
    void seekp(uint64_t pos) override;

private:
    MemoryFile* file;
};

// OpenEXR's input stream over a memory file being read (not owned). OpenEXR
// reads compressed data straight out of the chunk.
class QelIStream : public Imf::IStream {
public:
    explicit QelIStream(MemoryFile* file);
    bool isMemoryMapped() const override { return true; }
    // Iex::InputExc when fewer than n bytes remain, as OpenEXR's streams do;
    // nothing is read then.
    bool read(char c[], int n) override;
    // QelMxf::IoExc "MemoryRead past end of file" when fewer than n remain.
    char* readMemoryMapped(int n) override;
    uint64_t tellg() override;
    void seekg(uint64_t pos) override;

private:
    MemoryFile* file;
};

} // namespace QelFiles
