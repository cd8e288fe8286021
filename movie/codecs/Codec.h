// The codec interfaces: a VideoCodec per picture track, an AudioCodec per
// sound track, and the stateless factories (VideoCodecInfo, AudioCodecInfo)
// that say what a codec takes and create it for writing or for reading.
//
// A codec delivers its results through queues: compress and endOfStream
// leave chunks for getNextData, decompress leaves frames or sound for
// getNextFrame / getNextAudio. Over a whole stream a video codec yields one
// chunk per compressed frame in frame order (it may hold some back until
// later calls or endOfStream); an audio codec yields one chunk per compress
// and one buffer per decompress. A codec that fails a decode queues nothing.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <ImathBox.h>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "movie/model/AudioBuffer.h"
#include "movie/model/ChannelList.h"
#include "movie/model/Compression.h"
#include "movie/model/FrameBuffer.h"
#include "movie/model/Header.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/FrameShare.h"

namespace QelFiles {

using QelMxf::Int32;
using QelMxf::UInt64;

// Capability bits of a factory, as the file-level output file reads them.
enum VideoCapability : Int32 {
    CarriesRGB = 0x01,         // "R", "G" and "B"
    CarriesAlpha = 0x02,       // "A"
    VideoCapability04 = 0x04,  // set by some codecs, read by nothing
    VideoCapability08 = 0x08,  // set by some codecs, read by nothing
    CarriesAlphaToo = 0x10,    // "A", as CarriesAlpha
    CarriesEveryChannel = 0x20 // every image channel of the header
};

enum AudioCapability : Int32 {
    AudioCapability01 = 0x01,      // set by the PCM codec, read by nothing
    AudioCapability02 = 0x02,
    AudioCapability04 = 0x04,
    CarriesEveryAudioChannel = 0x08 // required of every sound codec
};

// The words of a frame that cannot be had: the input file's for one no
// codec delivers, and the start of what a codec raises for a picture it
// cannot decode.
inline constexpr char FrameNotGot[] = "Can't get requested frame";
// The input file's reason for a frame that holds none of its pictures.
inline constexpr char FrameHoldsNoPicture[] = "the frame holds no picture";
// Raises InputExc "Can't get requested frame: " and the reason.
[[noreturn]] void frameNotGot(const std::string& reason);

// One picture track's codec. Used by one thread at a time.
class VideoCodec {
public:
    virtual ~VideoCodec();
    VideoCodec(const VideoCodec&) = delete;
    VideoCodec& operator=(const VideoCodec&) = delete;

    // Owned by the codec, never null for a constructed codec.
    virtual QelMxf::VideoDescriptor* descriptor() = 0;
    // From the descriptor (descriptorDataWindow and the others, Windows.h):
    // NullExc "NULL descriptor" without one, InputExc when a window does not
    // fit Int32.
    virtual Imath::Box2i dataWindow();
    virtual Imath::Box2i displayWindow();
    virtual Imath::Box2i sampledWindow();

    virtual void compress(const FrameBuffer& frame) = 0;
    // Compresses the frame as compress would its copy in the types of the
    // channels the codec was made for (convertForChannels, Windows.h): what
    // the output file asks of a codec for each frame. By default that copy
    // is made when the frame's slices lack a channel or have another type;
    // codecs override it to convert in the pass that lays the frame out for
    // their library.
    virtual void compressConverting(const FrameBuffer& frame, const ChannelList& channels);
    // The place in the stream of the frame compressed next, for a codec
    // whose chunks carry it: codecs made alike coding frames side by side
    // are each told, so that a frame's bytes are those one codec coding
    // every frame in turn would give. Without it a codec counts the frames
    // it compressed. A reading codec is told the frame it decompresses
    // next, which its words may name. Ignored by default.
    virtual void setFrameNumber(UInt64 number);
    // The oldest queued chunk; null when there is none.
    virtual vevido::SmartPtr<vevido::DataChunk> getNextData();
    virtual void decompress(const vevido::DataChunk& data) = 0;
    // Decodes one frame straight into the destination, leaving in it what
    // decompress, getNextFrame and destination.copyFromFrame would, and
    // queues nothing. False, having done nothing, when the codec cannot for
    // this chunk and destination or has frames queued: the caller then
    // takes that path. A chunk whose damage shows only part way raises what
    // decompress raises, having drawn the rows before it. False by default.
    virtual bool decompressInto(const vevido::DataChunk& data, FrameBuffer& destination);
    // The oldest queued frame; null when there is none.
    virtual vevido::SmartPtr<FrameBuffer> getNextFrame();
    // Flushes frames or chunks held back; does nothing by default.
    virtual void endOfStream();
    virtual void storeData(vevido::SmartPtr<vevido::DataChunk> data);
    virtual void storeFrame(vevido::SmartPtr<FrameBuffer> frame);

protected:
    VideoCodec();
    bool framesQueued() const { return !frameQueue.empty(); }

private:
    std::deque<vevido::SmartPtr<vevido::DataChunk>> dataQueue;
    std::deque<vevido::SmartPtr<FrameBuffer>> frameQueue;
};

// One sound track's codec. Used by one thread at a time.
class AudioCodec {
public:
    virtual ~AudioCodec();
    AudioCodec(const AudioCodec&) = delete;
    AudioCodec& operator=(const AudioCodec&) = delete;

    virtual QelMxf::AudioDescriptor* descriptor() = 0;
    virtual void compress(const AudioBuffer& buffer) = 0;
    virtual vevido::SmartPtr<vevido::DataChunk> getNextData();
    // Samples per channel in a stored chunk of that many bytes.
    virtual UInt64 samplesInSize(UInt64 bytes) = 0;
    virtual void decompress(const vevido::DataChunk& data) = 0;
    virtual vevido::SmartPtr<AudioBuffer> getNextAudio();
    virtual void endOfStream();
    virtual void storeData(vevido::SmartPtr<vevido::DataChunk> data);
    virtual void storeAudio(vevido::SmartPtr<AudioBuffer> audio);

protected:
    AudioCodec();

private:
    std::deque<vevido::SmartPtr<vevido::DataChunk>> dataQueue;
    std::deque<vevido::SmartPtr<AudioBuffer>> audioQueue;
};

// How a codec's frames may be coded off the caller's thread.
enum class FrameCoding {
    // A chunk may depend on the frames before (or come later): one codec
    // codes them all, in order.
    InTurn,
    // A frame's chunk depends on that frame alone: compress yields it at
    // once, nothing is held back and nothing carried to the next frame
    // changes its bytes. Codecs made alike may code frames side by side;
    // they describe their pictures alike (one descriptor serves for all).
    Apart,
    // A frame's coding keeps every core busy already (its rows on the
    // global pool, or the library's threads lent by it), or takes less
    // time than the copy a worker needs: handing frames to other threads
    // would add copies, and the memory of frames coded at once (fresh pages
    // for every frame in flight at an export's start), for little time or
    // none. The caller's thread codes them.
    OnCaller
};

// Factory of one picture compression; stateless, owned by the registry
// (CodecRegistry.h).
class VideoCodecInfo {
public:
    virtual ~VideoCodecInfo();

    virtual bool canCompressType(PixelType type) const = 0;
    // The nearest type the codec takes, for a type it refuses: upward first
    // (0 1 2 3 6 7; 4 searches as 3), then downward. LogicExc "Trying to
    // push ID channel to incompatible codec" for UInt32 when refused,
    // LogicExc "Unable to find a compressed type" when nothing is found.
    virtual PixelType compressedType(PixelType type) const;
    virtual Int32 capabilities() const = 0;
    // How an output file coding beside the caller (on the process's pool)
    // may code the frames (InTurn unless a codec says otherwise).
    virtual FrameCoding frameCoding() const { return FrameCoding::InTurn; }
    // Whether an output file with threads writes the frames this codec
    // codes on the caller's thread behind it, a batch at a time (true
    // unless a codec says otherwise).
    virtual bool writtenBehind() const { return true; }
    // How an input file decoding ahead may decode the frames: Apart where
    // each chunk decodes alone, so that codecs made alike decode frames
    // side by side; otherwise the caller's thread decodes each frame as it
    // is asked for (OnCaller unless a codec says otherwise: where one
    // frame's decoding keeps every core busy already, on the global pool or
    // the library's threads lent by it, frames decoded at once only add a
    // copy each, and their memory).
    virtual FrameCoding frameDecoding() const { return FrameCoding::OnCaller; }
    // A codec decoding the track of the descriptor; fills channels with what
    // its frames will hold. Null when no codec can be made. Every read
    // constructor checks its descriptor's sizes first (checkDescriptorSizes).
    virtual std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor,
                                                         Header& header, ChannelList& channels) const = 0;
    // A codec writing the channels (of types it takes) with the header's
    // windows, rates and "videoQuality".
    virtual std::unique_ptr<VideoCodec> createForWriting(const Header& header,
                                                         const ChannelList& channels) const = 0;
    // About what coding one frame of the channels holds besides the frame
    // handed to it: the coded picture and the library's working memory. An
    // export coding frames side by side counts it for each frame in flight
    // in the process's budget (AheadBudget). By default the frame's samples
    // in the channels' types, as a picture coded without gain would hold.
    virtual UInt64 codingBytes(const Header& header, const ChannelList& channels) const;

protected:
    VideoCodecInfo() {}
    // The samples of a frame of the channels over the header's data window.
    static UInt64 frameSamples(const Header& header, const ChannelList& channels);
    // The width and the height of the header's data window (0 where empty).
    static UInt64 frameWidth(const Header& header);
    static UInt64 frameHeight(const Header& header);
    // A claim reckoned closely from how a library grows its memory, and a
    // quarter more: a release of the library, or an allocator, that holds a
    // little more than this one must not leave the budget short.
    static UInt64 withRoom(UInt64 reckoned) { return reckoned + reckoned / 4; }
};

// Factory of one sound compression; stateless, owned by the registry.
class AudioCodecInfo {
public:
    virtual ~AudioCodecInfo();

    virtual bool canCompressType(SampleType type) const = 0;
    // Upward from the type through Float32, then downward through UInt8;
    // LogicExc "Unable to find a compressed type" when nothing is found.
    virtual SampleType compressedType(SampleType type) const;
    virtual Int32 capabilities() const = 0;
    virtual std::unique_ptr<AudioCodec> createForReading(const QelMxf::AudioDescriptor* descriptor,
                                                         Header& header, AudioChannelList& channels) const = 0;
    virtual std::unique_ptr<AudioCodec> createForWriting(const Header& header,
                                                         const AudioChannelList& channels) const = 0;

protected:
    AudioCodecInfo() {}
};

// The compression used when the export options leave the codec to us.
VideoCompression chooseVideoCompression(bool lossless, PixelType type, bool alpha);

// The samples sound frame k may hold (movie/mxf/FrameShare.h).
using QelMxf::FrameShare;
using QelMxf::frameShare;
using QelMxf::samplesBefore;
using QelMxf::samplesInFrame;
using QelMxf::slotCycle;

} // namespace QelFiles
