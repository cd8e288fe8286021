// JPEG 2000 pictures: each frame one J2K codestream (no JP2 boxes) of the
// components R, G, B and optionally A, unsigned, 8, 10, 12 or 16 bits,
// made and read by OpenJPEG. Lossless (reversible wavelet, one layer)
// without "videoQuality" and for pictures with a side shorter than three
// pixels; otherwise ten layers of rising PSNR targets over the
// irreversible wavelet.
#pragma once

#include <IlmThreadPool.h>
#include <ImathBox.h>

#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/RGBAComponents.h"

struct opj_image_comp;

namespace QelFiles {

class JPEG2000CodecInfo : public VideoCodecInfo {
public:
    // UInt8, UInt10, UInt12 and UInt16.
    bool canCompressType(PixelType type) const override;
    Int32 capabilities() const override { return CarriesRGB | CarriesAlpha; }
    // Frames are coded side by side, each on one thread: OpenJPEG's own
    // threads leave much of a frame's time (the memory it makes afresh for
    // each) on one of them.
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
    // A frame's planes of 32-bit samples, OpenJPEG's code-blocks and the
    // codestream.
    UInt64 codingBytes(const Header& header, const ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override;
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override;
};

class JPEG2000Codec : public VideoCodec {
public:
    // Writing "R", "G", "B" (and "A" when the list has it) at the bits of
    // "R" with the header's "frameRate", windows and "videoQuality". The
    // descriptor's JPEG 2000 sub-descriptor holds the values of the SIZ
    // marker every codestream carries. ArgExc "Expected RGB(A) channels".
    JPEG2000Codec(const Header& header, const ChannelList& channels);
    // Reading an RGBA descriptor's track; fills channels from its layout.
    // InputExc "Unexpected bit depth" for a depth other than 8, 10, 12, 16.
    JPEG2000Codec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);

    QelMxf::VideoDescriptor* descriptor() override { return &rgba; }
    // Queues one codestream of the data window; the frame is converted to
    // the codec's type first where it differs (a channel it lacks is 0).
    // ArgExc "JPEG 2000 compression error" when OpenJPEG fails.
    void compress(const FrameBuffer& frame) override;
    // The frame's channels, when the list gives them the codec's type,
    // converted into OpenJPEG's samples row by row as they are moved there;
    // others as the base converts them.
    void compressConverting(const FrameBuffer& frame, const ChannelList& channels) override;
    // Queues one planar frame of the data window. ArgExc "JPEG 2000
    // decompression error" for anything OpenJPEG refuses and for a
    // codestream that does not match the window: fewer components than the
    // codec carries, a component of another size, subsampled or deeper
    // than 16 bits, and more than 16384 tile-components (tiles times
    // components), which OpenJPEG would set up before anything else.
    void decompress(const vevido::DataChunk& data) override;
    // The same codestream straight into a destination of the data window
    // (not a Y'CbCr one), OpenJPEG's samples converted row by row into its
    // slices; refusing what decompress refuses.
    bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination) override;

private:
    QelMxf::RGBADescriptor rgba;
    RGBAComponents components;
    bool lossless;
    Int32 quality;
    UInt64 lastStoredSize;  // bytes of the last codestream
    ChunkReuse fileMemory{2};  // the codestreams stored (two: the last may still be being written)
    ChunkReuse frameMemory; // the planes of the frames decoded

    // The codestream of the frame's components (R, G, B, A; a slice
    // missing is 0), converted from their slices' types to the codec's.
    void storeCodestream(const FrameBuffer& frame);
    // The codestream decoded and its components moved into the
    // destination's slices of their names, converted from the codec's type
    // to the slices'; its other slices filled.
    void decodeInto(const vevido::DataChunk& data, const FrameBuffer& destination);
};

// Moves rows [first, last) of a slice into a component's samples (row 0
// is the top of the window), converted first to the codec's type where the
// slice has another; a null slice gives 0.
class CopyToJP2Buffer : public IlmThread::Task {
public:
    CopyToJP2Buffer(IlmThread::TaskGroup* group, opj_image_comp* component, const Slice* slice, PixelType type,
                    const Imath::Box2i* window, Int32 first, Int32 last);
    void execute() override;

private:
    opj_image_comp* component;
    const Slice* slice;
    PixelType type;
    const Imath::Box2i* window;
    Int32 first;
    Int32 last;
};

// Moves rows [first, last) of a component's samples into a slice, keeping
// their low 8 or 16 bits as samples of the codec's type, converted then to
// the slice's type where it has another.
class CopyFromJP2Buffer : public IlmThread::Task {
public:
    CopyFromJP2Buffer(IlmThread::TaskGroup* group, const Slice* slice, const opj_image_comp* component, PixelType type,
                      const Imath::Box2i* window, Int32 first, Int32 last);
    void execute() override;

private:
    const Slice* slice;
    const opj_image_comp* component;
    PixelType type;
    const Imath::Box2i* window;
    Int32 first;
    Int32 last;
};

} // namespace QelFiles
