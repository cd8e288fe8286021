#include "movie/codecs/JPEGLSCodec.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include <charls/charls.h>

#include "core/Exceptions.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

using QelMxf::UInt64;

namespace {

std::atomic<UInt64> handedToCharLS{0};

// Images are written as planes, one scan a component: CharLS codes pixels
// interleaved sample by sample at half the speed, and loses the fourth of
// 8-bit pixels so interleaved wherever the first three repeat their
// neighbours' (2.4.1, its run mode). Planes code as fast as lines, from
// samples laid out as every decoder lays them out again.
const charls::interleave_mode written = charls::interleave_mode::none;

// The JPEG-LS image of one frame into a destination of that size; CharLS's
// jpegls_error when it cannot (destination_buffer_too_small among them).
std::size_t encodeInto(const charls::frame_info& frame, charls::interleave_mode mode, const QelMxf::UInt8* samples,
                       std::size_t bytes, void* destination, std::size_t size)
{
    charls::jpegls_encoder encoder;
    encoder.frame_info(frame).near_lossless(0).interleave_mode(mode).encoding_options(charls::encoding_options::none);
    encoder.destination(destination, size);
    return encoder.encode(samples, bytes);
}

// CharLS's room for the image at first: the samples and its headers.
std::size_t firstRoom(const charls::frame_info& image)
{
    return charls::jpegls_encoder().frame_info(image).estimated_destination_size();
}

// Where component c of an image lies in the samples CharLS takes and gives,
// by the interleave mode: pixel after pixel for samples and lines, plane
// after plane for planes. Images of four components or more interleaved by
// line are those this codec wrote before it wrote planes: it laid their
// lines out component after component, and CharLS took them for pixels
// (their samples go back to those places, where other decoders scramble
// them).
struct ComponentPlace {
    std::size_t offset;
    std::size_t xStride;
    std::size_t yStride;
};

ComponentPlace placeOf(charls::interleave_mode mode, int c, const charls::frame_info& image, std::size_t sampleSize)
{
    const std::size_t line = std::size_t(image.width) * sampleSize;
    const std::size_t count = std::size_t(image.component_count);
    if (mode == charls::interleave_mode::line && count >= 4) return ComponentPlace{c * line, sampleSize, line * count};
    if (mode != charls::interleave_mode::none) return ComponentPlace{c * sampleSize, count * sampleSize, line * count};
    return ComponentPlace{c * line * image.height, sampleSize, line};
}

// Whether the image's end-of-image marker follows its last scan (what
// comes after the marker is not read). CharLS 2.4.1 spins for seconds on a
// scan whose bytes run out without it (a 1x1 image of 39 bytes took 6 s)
// and fails at once when it is there. A marker is 0xFF and a byte of 0x80
// or more, after any 0xFF fill bytes; in a scan every 0xFF is followed by
// a stuffed zero bit, and restart markers belong to the scan.
bool endsItsImage(const vevido::DataChunk& data)
{
    const QelMxf::UInt8* b = data.Data;
    const std::size_t size = static_cast<std::size_t>(data.Size);
    bool inScan = false;
    for (std::size_t at = 0; at + 1 < size;) {
        if (b[at] != 0xff || b[at + 1] < 0x80) {
            if (!inScan) return false;
            const void* next = std::memchr(b + at + 1, 0xff, size - at - 1);
            if (!next) return false;
            at = std::size_t(static_cast<const QelMxf::UInt8*>(next) - b);
            continue;
        }
        const QelMxf::UInt8 marker = b[at + 1];
        if (marker == 0xd9) return true;
        if (marker == 0xff) {
            ++at;
        } else if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
        } else {
            if (at + 4 > size) return false;
            at += 2 + (std::size_t(b[at + 2]) << 8 | b[at + 3]);
            inScan = marker == 0xda;
        }
    }
    return false;
}

} // namespace

// ---- Factory --------------------------------------------------------------------------

bool JPEGLSCodecInfo::canCompressType(PixelType type) const
{
    return type == PixelType::UInt8 || type == PixelType::UInt10 || type == PixelType::UInt12;
}

UInt64 JPEGLSCodecInfo::codingBytes(const Header& header, const ChannelList& channels) const
{
    // The frame laid out as planes in the codec's type (kept by the codec),
    // and the image coded into CharLS's first room for it, the size of
    // those samples. Noise takes about a bit a sample more than its depth:
    // 10 and 12 bits in 16 leave room for it, 8 do not, and the image is
    // coded again into twice that room, the first given back before.
    // Beside them CharLS's lines of a component and its state. All that
    // with room: CharLS holds within a few KiB of it.
    const RGBAComponents components = componentsForWriting(channels);
    const UInt64 width = frameWidth(header), height = frameHeight(header);
    if (width == 0 || height == 0) return 0;
    const UInt64 samples = width * height * UInt64(components.count());
    const UInt64 room = firstRoom(
        charls::frame_info{std::uint32_t(width), std::uint32_t(height), components.bits(), components.count()});
    const UInt64 noise = samples * UInt64(components.bits() + 1) / 8;
    return withRoom(samples * pixelTypeSize(components.type) + (noise > room ? 2 : 1) * room + 16 * width +
                    (UInt64(64) << 10));
}

std::unique_ptr<VideoCodec> JPEGLSCodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor, Header&,
                                                              ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new JPEGLSCodec(descriptor, channels));
}

std::unique_ptr<VideoCodec> JPEGLSCodecInfo::createForWriting(const Header& header, const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new JPEGLSCodec(header, channels));
}

// ---- Codec -------------------------------------------------------------------------------

JPEGLSCodec::JPEGLSCodec(const Header& header, const ChannelList& channels)
    : rgba(writableRGBA(header, QelMxf::CodecJPEGLS)), components(componentsForWriting(channels))
{
    rgba.PixelLayout = components.layout();
}

JPEGLSCodec::JPEGLSCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
    : rgba(readableRGBA(descriptor)), components(componentsFromLayout(rgba, PixelType::UInt8))
{
    components.insertInto(channels);
}

namespace {

// A frame of the image's components (R, G, B and A for count 4) over
// samples at start laid out for the mode.
vevido::SmartPtr<FrameBuffer> componentFrame(const Imath::Box2i& window, charls::interleave_mode mode,
                                             const charls::frame_info& image, int count, PixelType type, char* start)
{
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    const std::size_t size = pixelTypeSize(type);
    for (int c = 0; c < count; ++c) {
        const ComponentPlace place = placeOf(mode, c, image, size);
        frame->insert(RGBAComponents::name(c),
                      Slice(type, sliceBase(start + place.offset, window, place.xStride, place.yStride), place.xStride,
                            place.yStride, 1, 1, 0.0, false, false));
    }
    return frame;
}

} // namespace

void JPEGLSCodec::compress(const FrameBuffer& frame)
{
    const Imath::Box2i window = dataWindow();
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);
    const std::size_t size = pixelTypeSize(components.type);
    const charls::frame_info image{std::uint32_t(width), std::uint32_t(height), components.bits(), components.count()};

    // The frame's samples in the codec's type, laid out for the mode.
    const UInt64 bytes = height * width * size * std::size_t(components.count());
    vevido::DataChunkPtr laidOut(new vevido::DataChunk(bytes));
    componentFrame(window, written, image, components.count(), components.type, reinterpret_cast<char*>(laidOut->Data))
        ->copyFromFrame(frame);
    storeImage(laidOut->Data, std::size_t(bytes));
}

void JPEGLSCodec::compressConverting(const FrameBuffer& frame, const ChannelList& channels)
{
    const Imath::Box2i window = dataWindow();
    // Tested before any memory is touched. The laid-out frame is never
    // Y'CbCr, so a Y'CbCr frame goes the default way (rowsMatchCopy).
    bool alike = frame.dataWindow == window && !frame.hasYCbCr();
    for (int c = 0; c < components.count(); ++c) {
        const Channel* channel = channels.findChannel(RGBAComponents::name(c));
        alike = alike && channel && channel->type == components.type;
    }
    if (!alike) return VideoCodec::compressConverting(frame, channels);
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);
    const std::size_t size = pixelTypeSize(components.type);
    const charls::frame_info image{std::uint32_t(width), std::uint32_t(height), components.bits(), components.count()};
    samples.resize(std::size_t(width) * size * std::size_t(components.count()) * std::size_t(height));
    componentFrame(window, written, image, components.count(), components.type, reinterpret_cast<char*>(samples.data()))
        ->copyFromFrame(frame);
    storeImage(samples.data(), samples.size());
}

void JPEGLSCodec::storeImage(const QelMxf::UInt8* laidOut, std::size_t bytes)
{
    const Imath::Box2i window = dataWindow();
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);
    const charls::frame_info image{std::uint32_t(width), std::uint32_t(height), components.bits(), components.count()};
    try {
        // CharLS's estimate, and twice that once when an image needs more.
        std::size_t capacity = firstRoom(image);
        for (int attempt = 0;; ++attempt) {
            vevido::DataChunkPtr out = fileMemory.take(capacity);
            try {
                out->Resize(encodeInto(image, written, laidOut, bytes, out->Data, capacity));
                storeData(out);
                return;
            } catch (const charls::jpegls_error& error) {
                if (attempt > 0 || error.code() != charls::jpegls_errc::destination_buffer_too_small) throw;
            }
            capacity *= 2;
        }
    } catch (const charls::jpegls_error&) {
        throw QelMxf::ArgExc("JPEG-LS compression error");
    }
}

UInt64 JPEGLSCodec::imagesHandedToCharLS()
{
    return handedToCharLS.load(std::memory_order_relaxed);
}

template <class Memory>
vevido::SmartPtr<FrameBuffer> JPEGLSCodec::decode(const vevido::DataChunk& data, const Memory& memoryOf)
{
    if (!data.Data || !endsItsImage(data)) throw QelMxf::ArgExc("JPEG-LS decompression error");
    const Imath::Box2i window = dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    const std::size_t size = pixelTypeSize(components.type);

    handedToCharLS.fetch_add(1, std::memory_order_relaxed);
    try {
        charls::jpegls_decoder decoder(data.Data, static_cast<std::size_t>(data.Size), true);
        const charls::frame_info& image = decoder.frame_info();
        if (image.width != width || image.height != height || image.component_count < 3 ||
            image.bits_per_sample != components.bits())
            throw QelMxf::ArgExc("JPEG-LS decompression error");

        const UInt64 bytes = UInt64(width) * UInt64(height) * UInt64(image.component_count) * size;
        char* start = memoryOf(bytes);
        decoder.decode(start, static_cast<std::size_t>(bytes));
        return componentFrame(window, decoder.interleave_mode(), image, image.component_count >= 4 ? 4 : 3,
                              components.type, start);
    } catch (const charls::jpegls_error&) {
        throw QelMxf::ArgExc("JPEG-LS decompression error");
    }
}

void JPEGLSCodec::decompress(const vevido::DataChunk& data)
{
    vevido::DataChunkPtr memory;
    vevido::SmartPtr<FrameBuffer> frame = decode(data, [&](UInt64 bytes) {
        memory = frameMemory.take(bytes);
        return reinterpret_cast<char*>(memory->Data);
    });
    frame->attachChunk(memory);
    storeFrame(frame);
}

bool JPEGLSCodec::decompressInto(const vevido::DataChunk& data, FrameBuffer& destination)
{
    if (framesQueued() || destination.hasYCbCr() || destination.dataWindow != dataWindow()) return false;
    vevido::SmartPtr<FrameBuffer> frame = decode(data, [&](UInt64 bytes) {
        samples.resize(static_cast<std::size_t>(bytes));
        return reinterpret_cast<char*>(samples.data());
    });
    destination.copyFromFrame(*frame);
    return true;
}

} // namespace QelFiles
