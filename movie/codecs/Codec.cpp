/*
 * Gives video and audio codecs their shared base. Each codec keeps first-in, first-out queues: its
 * work stores coded chunks, frames or audio through storeData, storeFrame and storeAudio, and
 * callers drain them oldest first through the getNext calls, getting null once a queue is empty.
 * The factory side finds the nearest pixel or sample type a codec accepts and sizes a frame from
 * the header's data window. It also picks a default compression from losslessness, pixel type and
 * alpha.
 */
#include "movie/codecs/Codec.h"

#include <algorithm>
#include <cstdint>

#include "core/Exceptions.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

namespace {

typedef PixelType P;

// Nearest accepted type: upward first, then downward. UInt16Scale32768
// searches as UInt16; UInt16Scale32768 and UInt32 are never results.
struct TypeSearch {
    PixelType from;
    // Tried first to last; the first type the codec accepts is the result.
    std::initializer_list<PixelType> order;
};

// For UInt10, with a codec that accepts only UInt8 and Half, UInt10, UInt12 and UInt16 are refused
// and Half is chosen.
const TypeSearch typeSearches[] = {
    {P::UInt8, {P::UInt8, P::UInt10, P::UInt12, P::UInt16, P::Half, P::Float}},
    {P::UInt10, {P::UInt10, P::UInt12, P::UInt16, P::Half, P::Float, P::UInt8}},
    {P::UInt12, {P::UInt12, P::UInt16, P::Half, P::Float, P::UInt10, P::UInt8}},
    {P::UInt16, {P::UInt16, P::Half, P::Float, P::UInt12, P::UInt10, P::UInt8}},
    {P::UInt16Scale32768, {P::UInt16, P::Half, P::Float, P::UInt12, P::UInt10, P::UInt8}},
    {P::Half, {P::Half, P::Float, P::UInt16, P::UInt12, P::UInt10, P::UInt8}},
    {P::Float, {P::Float, P::Half, P::UInt16, P::UInt12, P::UInt10, P::UInt8}},
};

// Removes and returns the oldest queued item; null when there is none.
template <class T>
vevido::SmartPtr<T> takeOldest(std::deque<vevido::SmartPtr<T>>& queue)
{
    // The default SmartPtr is the null that tells a caller the queue is drained.
    if (queue.empty()) return vevido::SmartPtr<T>();
    vevido::SmartPtr<T> item = queue.front();
    queue.pop_front();
    return item;
}

} // namespace

void frameNotGot(const std::string& reason)
{
    throw QelMxf::InputExc(std::string(FrameNotGot) + ": " + reason);
}

// ---- VideoCodec ---------------------------------------------------------------

VideoCodec::VideoCodec() {}

VideoCodec::~VideoCodec() {}

Imath::Box2i VideoCodec::dataWindow()
{
    // All three windows come from descriptor(), so a subclass's descriptor decides them.
    return descriptorDataWindow(descriptor());
}

Imath::Box2i VideoCodec::displayWindow()
{
    return descriptorDisplayWindow(descriptor());
}

Imath::Box2i VideoCodec::sampledWindow()
{
    return descriptorSampledWindow(descriptor());
}

void VideoCodec::setFrameNumber(UInt64) {}

vevido::SmartPtr<vevido::DataChunk> VideoCodec::getNextData()
{
    return takeOldest(dataQueue);
}

void VideoCodec::compressConverting(const FrameBuffer& frame, const ChannelList& channels)
{
    // Where convertForChannels gives null, the frame is compressed as it is.
    vevido::SmartPtr<FrameBuffer> converted = convertForChannels(frame, channels);
    compress(converted ? *converted : frame);
}

bool VideoCodec::decompressInto(const vevido::DataChunk&, FrameBuffer&)
{
    return false;
}

vevido::SmartPtr<FrameBuffer> VideoCodec::getNextFrame()
{
    return takeOldest(frameQueue);
}

void VideoCodec::endOfStream() {}

void VideoCodec::storeData(vevido::SmartPtr<vevido::DataChunk> data)
{
    // New items go to the back, so takeOldest hands them out in the order they were stored.
    dataQueue.push_back(data);
}

void VideoCodec::storeFrame(vevido::SmartPtr<FrameBuffer> frame)
{
    frameQueue.push_back(frame);
}

// ---- AudioCodec ---------------------------------------------------------------

AudioCodec::AudioCodec() {}

AudioCodec::~AudioCodec() {}

vevido::SmartPtr<vevido::DataChunk> AudioCodec::getNextData()
{
    return takeOldest(dataQueue);
}

vevido::SmartPtr<AudioBuffer> AudioCodec::getNextAudio()
{
    return takeOldest(audioQueue);
}

void AudioCodec::endOfStream() {}

void AudioCodec::storeData(vevido::SmartPtr<vevido::DataChunk> data)
{
    dataQueue.push_back(data);
}

void AudioCodec::storeAudio(vevido::SmartPtr<AudioBuffer> audio)
{
    audioQueue.push_back(audio);
}

// ---- Factories ------------------------------------------------------------------

VideoCodecInfo::~VideoCodecInfo() {}

PixelType VideoCodecInfo::compressedType(PixelType type) const
{
    // UInt32 is never converted: both branches throw, and the message tells a codec that refuses
    // it apart from one that accepts it.
    if (type == P::UInt32) {
        if (!canCompressType(type)) throw QelMxf::LogicExc("Trying to push ID channel to incompatible codec");
        throw QelMxf::LogicExc("Unable to find a compressed type");
    }
    // A type with no entry in the table falls through to the throw.
    for (const TypeSearch& search : typeSearches) {
        if (search.from != type) continue;
        for (PixelType candidate : search.order)
            if (canCompressType(candidate)) return candidate;
    }
    throw QelMxf::LogicExc("Unable to find a compressed type");
}

UInt64 VideoCodecInfo::codingBytes(const Header& header, const ChannelList& channels) const
{
    UInt64 pixel = 0;
    // Where the channels' sizes are 2, 2 and 2, a pixel takes 6 bytes, and a 1920 by 1080 window
    // takes 12,441,600.
    for (const auto& entry : channels) pixel += pixelTypeSize(entry.second.type);
    return frameWidth(header) * frameHeight(header) * pixel;
}

UInt64 VideoCodecInfo::frameSamples(const Header& header, const ChannelList& channels)
{
    UInt64 count = 0;
    // Each channel gives one sample per pixel, so three channels at 1920 by 1080 give 6,220,800.
    for (auto entry = channels.begin(); entry != channels.end(); ++entry) ++count;
    return frameWidth(header) * frameHeight(header) * count;
}

UInt64 VideoCodecInfo::frameWidth(const Header& header)
{
    const Imath::Box2i& window = header.typedAttribute<Imath::Box2i>("dataWindow").value();
    // The box is inclusive: min.x 0 and max.x 1919 give 1920. The subtraction is done in 64 bits
    // so extreme coordinates cannot overflow, and a box with max below min gives 0.
    return UInt64(std::max<std::int64_t>(std::int64_t(window.max.x) - window.min.x + 1, 0));
}

UInt64 VideoCodecInfo::frameHeight(const Header& header)
{
    const Imath::Box2i& window = header.typedAttribute<Imath::Box2i>("dataWindow").value();
    // Rows are counted the same way as columns.
    return UInt64(std::max<std::int64_t>(std::int64_t(window.max.y) - window.min.y + 1, 0));
}

AudioCodecInfo::~AudioCodecInfo() {}

SampleType AudioCodecInfo::compressedType(SampleType type) const
{
    const Int32 from = static_cast<Int32>(type);
    const Int32 last = static_cast<Int32>(SampleType::Float32);
    // Sample types are taken in their enum order, from 0 to Float32; a value outside that range
    // throws.
    if (from >= 0 && from <= last) {
        // The search goes upward from the requested type first, then downward. For type 1 where
        // the codec accepts only type 0, the upward walk fails and the downward one tries 1, then
        // 0.
        for (Int32 t = from; t <= last; ++t)
            if (canCompressType(static_cast<SampleType>(t))) return static_cast<SampleType>(t);
        for (Int32 t = from; t >= 0; --t)
            if (canCompressType(static_cast<SampleType>(t))) return static_cast<SampleType>(t);
    }
    throw QelMxf::LogicExc("Unable to find a compressed type");
}

// ---- Default compression ------------------------------------------------------------

VideoCompression chooseVideoCompression(bool lossless, PixelType type, bool alpha)
{
    const bool floating = type == P::Half || type == P::Float;
    if (!lossless) {
        // A lossy float goes to OpenEXR and UInt8 to Dirac; every other integer type, including
        // UInt16Scale32768 and UInt32, goes to JPEG2000.
        if (floating) return VideoCompression::OpenEXR;
        if (type == P::UInt8) return VideoCompression::Dirac;
        return VideoCompression::JPEG2000;
    }
    // In lossless coding, UInt8 with alpha goes to PNG and without it to Dirac. UInt10 and UInt12
    // go to DPX and floats to OpenEXR. Every other type falls through to PNG.
    if (type == P::UInt8) return alpha ? VideoCompression::PNG : VideoCompression::Dirac;
    if (type == P::UInt10 || type == P::UInt12) return VideoCompression::DPX;
    if (floating) return VideoCompression::OpenEXR;
    return VideoCompression::PNG;
}

} // namespace QelFiles
