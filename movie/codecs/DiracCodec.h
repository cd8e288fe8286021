// Dirac pictures through the Dirac library (platform/Schro.h): intra-only,
// 4:4:4, lossless unless the header holds "videoQuality". A channel list
// with "R" is coded as RGB, green, blue and red in the picture's three
// planes, under an RGBA descriptor with codec number 11; any other list as
// Y'CbCr ("Y", "Cb", "Cr") under a CDCI descriptor with codec number 10.
//
// A chunk holds one picture's parse units as the encoder hands them out:
// the sequence header and auxiliary data before it, then the picture unit.
// With every picture intra-coded and behind a sequence header of its own,
// each chunk decodes alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "movie/codecs/Codec.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/RGB8CodecInfo.h"

struct SchroEncoder;
struct SchroDecoder;
struct SchroFrame;

namespace QelFiles {

class DiracCodec : public VideoCodec {
public:
    // Writing the header's data window at its "frameRate" and
    // "pixelAspectRatio" (ArgExc "Cannot find image attribute" without
    // them). NullExc "Error creating encoder"; ArgExc "Unsupported pixel
    // type" for an "R" deeper than 12 bits or not an integer.
    DiracCodec(const Header& header, const ChannelList& channels);
    // Reading a track of codec number 11 (announces the layout's channels)
    // or 10 (announces "Y", "Cb" and "Cr", 8-bit). ArgExc "Bad descriptor
    // input" for another codec number or descriptor class, "Unknown pixel
    // type" for an unknown depth code; InputExc for sizes out of range,
    // "Unsupported pixel layout" for layouts no picture holds, and for
    // Y'CbCr of other than 8-bit samples or with colour subsampling
    // ("Dirac Y'CbCr pictures with 10-bit samples are not read: ..."); NullExc
    // "Error creating decoder".
    DiracCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels);
    ~DiracCodec() override;

    QelMxf::VideoDescriptor* descriptor() override { return desc.get(); }
    // Codes the frame and queues its chunk. ArgExc "Frame buffer doesn't
    // match expected dimensions" for a frame of another data window; NullExc
    // "Error allocating frame"; LogicExc "Error encoding frame" when the
    // library cannot code it.
    void compress(const FrameBuffer& frame) override;
    // The picture number the next frame's picture carries (modulo 2^32):
    // by default the frames compressed before it.
    void setFrameNumber(UInt64 number) override;
    // Queues the chunk's picture over the data window. When the chunk holds
    // none that decodes, queues nothing and raises InputExc "Can't get
    // requested frame: the Dirac picture cannot be decoded: " and why (bytes
    // that are no whole parse unit, no picture among them, the library's
    // refusal, a size that disagrees); a picture coded smaller than the
    // window is refused before memory of the window's size is taken.
    void decompress(const vevido::DataChunk& data) override;
    // The chunk's picture converted straight from the library's planes into
    // a destination of the data window, where the frame decompress queues
    // would be copied into it name for name (not between RGB and Y'CbCr);
    // raises what decompress raises for a chunk that holds no picture that
    // decodes.
    bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination) override;
    // Writing: ends the stream and queues what the encoder still holds, one
    // picture per call. Reading: queues nothing more.
    void endOfStream() override;

    struct EncoderDeleter {
        void operator()(SchroEncoder* encoder) const;
    };
    struct DecoderDeleter {
        void operator()(SchroDecoder* decoder) const;
    };
    struct FrameDeleter {
        void operator()(SchroFrame* frame) const;
    };
    typedef std::unique_ptr<SchroFrame, FrameDeleter> FramePtr;

private:
    // One channel of a picture: its name, its type as decoded, its plane.
    struct Plane {
        std::string name;
        PixelType type;
        int index;
    };

    std::unique_ptr<QelMxf::VideoDescriptor> desc;
    std::unique_ptr<SchroEncoder, EncoderDeleter> encoder;
    std::unique_ptr<SchroDecoder, DecoderDeleter> decoder;
    std::vector<Plane> planes;
    FramePtr spareOutput;   // the last picture decoded into, to decode into again
    ChunkReuse frameMemory; // the planes of the frames decoded
    UInt64 nextNumber = 0;  // the next picture's number (writing)

    void pullChunk();
    // The chunk's whole parse units to a decoder reset, then the end of the
    // stream; why the bytes after the last whole unit are none, empty when
    // there are no such bytes.
    std::string pushUnits(const vevido::DataChunk& data);
    // Decodes what was pushed: the picture, or null when none decodes, with
    // why in *why where the library or the picture's size says (empty when
    // the stream simply held no picture).
    FramePtr pullPicture(std::string* why);
    // The chunk's picture; raises InputExc with why when none decodes.
    FramePtr decodedPicture(const vevido::DataChunk& data);
    // The picture's planes queued as a frame in memory of the codec's.
    void queueFrame(FramePtr picture);
    // The picture's planes as slices of the channels.
    vevido::SmartPtr<FrameBuffer> pictureFrame(const SchroFrame& picture);
};

// Takes UInt8 only. Each chunk decodes alone, the decoder reset before it.
class DiracCodecInfo : public RGB8CodecInfo<DiracCodec> {
public:
    // Each picture stands alone (intra-only, behind a sequence header of
    // its own, numbered by its place): frames are coded side by side, each
    // one's slices on its own thread (on a pool thread they run there).
    FrameCoding frameCoding() const override { return FrameCoding::Apart; }
    FrameCoding frameDecoding() const override { return FrameCoding::Apart; }
    // The frame converted to the channels' type where it has another; the
    // picture's planes and libavcodec's coefficients, 32 bits a sample with
    // its buffers (about ten bytes a sample); the coded picture, for noise
    // coded losslessly about twice the samples, held twice over while it is
    // copied out of libavcodec's packet; and the encoder's own (under 1 MiB).
    UInt64 codingBytes(const Header& header, const ChannelList& channels) const override
    {
        return 5 * VideoCodecInfo::codingBytes(header, channels) + frameSamples(header, channels) * 10 +
               (UInt64(1) << 20);
    }
};

} // namespace QelFiles
