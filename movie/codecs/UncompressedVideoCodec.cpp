#include "movie/codecs/UncompressedVideoCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <type_traits>
#include <vector>

#include "core/Exceptions.h"
#include "core/TaskRuns.h"
#include "movie/codecs/CodecTasks.h"
#include "movie/codecs/Windows.h"
#include "movie/model/PixelConversion.h"

namespace QelFiles {

using QelMxf::UInt8;
using QelMxf::UInt64;

namespace {

const char paddingCode = 'F';

const QelMxf::RGBADescriptor& rgbaOf(const QelMxf::VideoDescriptor* descriptor)
{
    if (!descriptor) throw QelMxf::NullExc("NULL descriptor");
    const QelMxf::RGBADescriptor* rgba = dynamic_cast<const QelMxf::RGBADescriptor*>(descriptor);
    if (!rgba) throw QelMxf::InputExc("Uncompressed pictures need an RGBA descriptor");
    return *rgba;
}

// Bits a layout entry counts: half 16, float 32, any other code its own value.
unsigned layoutBits(UInt8 depth)
{
    if (depth == DepthFloat) return 32;
    if (depth == DepthHalf) return 16;
    return depth;
}

// Samples are moved as whole unsigned words of their size; floats and
// halves are their bit patterns.
template <std::size_t N> struct Word;
template <> struct Word<1> { typedef std::uint8_t Type; };
template <> struct Word<2> { typedef std::uint16_t Type; };
template <> struct Word<4> { typedef std::uint32_t Type; };

template <std::size_t N>
inline typename Word<N>::Type loadNative(std::uintptr_t address)
{
    typename Word<N>::Type v;
    std::memcpy(&v, reinterpret_cast<const void*>(address), N);
    return v;
}

template <std::size_t N>
inline void storeNative(std::uintptr_t address, typename Word<N>::Type v)
{
    std::memcpy(reinterpret_cast<void*>(address), &v, N);
}

inline std::uint8_t swapBytes(std::uint8_t v) { return v; }
inline std::uint16_t swapBytes(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }
inline std::uint32_t swapBytes(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

inline bool littleEndian()
{
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Whole words in and out: the compiler turns these into single loads,
// stores and byte swaps.
template <std::size_t N>
inline void storeBigEndian(UInt8* out, typename Word<N>::Type v)
{
    if (littleEndian()) v = swapBytes(v);
    std::memcpy(out, &v, N);
}

template <std::size_t N>
inline typename Word<N>::Type loadBigEndian(const UInt8* in)
{
    typename Word<N>::Type v;
    std::memcpy(&v, in, N);
    return littleEndian() ? swapBytes(v) : v;
}

// n samples from a slice row (source step apart) into a chunk row (step apart).
template <std::size_t N>
void packRow(UInt8* out, std::size_t step, std::uintptr_t in, std::size_t inStep, std::int64_t n)
{
    for (std::int64_t x = 0; x < n; ++x, out += step, in += inStep) storeBigEndian<N>(out, loadNative<N>(in));
}

template <std::size_t N>
void unpackRow(std::uintptr_t out, std::size_t outStep, const UInt8* in, std::size_t step, std::int64_t n)
{
    for (std::int64_t x = 0; x < n; ++x, out += outStep, in += step) storeNative<N>(out, loadBigEndian<N>(in));
}

void packChannelRow(std::size_t size, UInt8* out, std::size_t step, std::uintptr_t in, std::size_t inStep,
                    std::int64_t n)
{
    switch (size) {
    case 1: packRow<1>(out, step, in, inStep, n); break;
    case 2: packRow<2>(out, step, in, inStep, n); break;
    case 4: packRow<4>(out, step, in, inStep, n); break;
    }
}

void unpackChannelRow(std::size_t size, std::uintptr_t out, std::size_t outStep, const UInt8* in,
                      std::size_t step, std::int64_t n)
{
    switch (size) {
    case 1: unpackRow<1>(out, outStep, in, step, n); break;
    case 2: unpackRow<2>(out, outStep, in, step, n); break;
    case 4: unpackRow<4>(out, outStep, in, step, n); break;
    }
}

// Address of pixel (x, y) of a slice, in absolute coordinates.
inline std::uintptr_t sampleAddress(const Slice& slice, std::int64_t x, std::int64_t y)
{
    return reinterpret_cast<std::uintptr_t>(slice.base) + std::uint64_t(x) * std::uint64_t(slice.xStride) +
           std::uint64_t(y) * std::uint64_t(slice.yStride);
}

// Rows of n words of N bytes laid side by side, between machine order and
// big-endian (a copy for single bytes).
// The two never overlap (chunk and frame memory are separate): restrict
// lets the compiler swap many words at once.
// The words within one 64-bit lane swapped in place, a lane at a time.
inline std::uint64_t swapLanes(std::uint64_t v, std::size_t n)
{
    if (n == 2) return ((v & 0x00ff00ff00ff00ffull) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffull);
    v = ((v & 0x00ff00ff00ff00ffull) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffull);
    return ((v & 0x0000ffff0000ffffull) << 16) | ((v >> 16) & 0x0000ffff0000ffffull);
}

template <std::size_t N>
void swapWords(UInt8* __restrict out, const UInt8* __restrict in, std::size_t n)
{
    typedef typename Word<N>::Type W;
    std::size_t i = 0;
    if (littleEndian()) {
        for (; i + 8 / N <= n; i += 8 / N) {
            std::uint64_t v;
            std::memcpy(&v, in + i * N, 8);
            v = swapLanes(v, N);
            std::memcpy(out + i * N, &v, 8);
        }
    }
    for (; i < n; ++i) {
        W v;
        std::memcpy(&v, in + i * N, N);
        if (littleEndian()) v = swapBytes(v);
        std::memcpy(out + i * N, &v, N);
    }
}

// Rows of `words` words of `size` bytes each, between chunk and frame
// memory laid alike: copied, or swapped between the orders; as one run
// when both sides lay the rows end to end.
void swapRows(UInt8* out, UInt64 outStride, const UInt8* in, UInt64 inStride, Int32 rows, std::size_t words,
              std::size_t size)
{
    if (rows > 1 && outStride == words * size && inStride == outStride) {
        words *= std::size_t(rows);
        rows = 1;
    }
    for (Int32 y = 0; y < rows; ++y, out += outStride, in += inStride) {
        switch (size) {
        case 1: std::memcpy(out, in, words); break;
        case 2: swapWords<2>(out, in, words); break;
        case 4: swapWords<4>(out, in, words); break;
        }
    }
}

std::size_t pixelStep(const std::vector<UncompressedChannel>& channels)
{
    std::size_t step = 0;
    for (const UncompressedChannel& channel : channels) step += pixelTypeSize(channel.type);
    return step;
}

// Where the first channel's sample of the window's first pixel lies when
// the frame's slices lay each row as the chunk does: every channel of one
// size, side by side in channel order, pixel after pixel, and every row the
// same distance apart. 0 otherwise.
std::uintptr_t chunkLikeRows(const FrameBuffer& frame, const std::vector<UncompressedChannel>& channels,
                             std::size_t step, std::size_t* yStride)
{
    const Imath::Box2i& window = frame.dataWindow;
    std::uintptr_t first = 0;
    std::size_t offset = 0;
    for (const UncompressedChannel& channel : channels) {
        const std::size_t size = pixelTypeSize(channel.type);
        const Slice* slice = frame.findSlice(channel.name.c_str());
        if (!slice || slice->type != channel.type || size != pixelTypeSize(channels.front().type) ||
            slice->xStride != step)
            return 0;
        const std::uintptr_t at = sampleAddress(*slice, window.min.x, window.min.y);
        if (offset == 0) {
            first = at;
            *yStride = slice->yStride;
        } else if (at != first + offset || slice->yStride != *yStride) {
            return 0;
        }
        offset += size;
    }
    return first;
}

// A channel's slice in a frame (null: none) and its sample's place and
// type in the chunk's pixel.
struct Placed {
    const Slice* slice;
    std::size_t offset;
    std::size_t size;
    PixelType type;
};

// The channels the frame has a slice for, and with withMissing those it
// has none for.
std::vector<Placed> placedChannels(const FrameBuffer& frame, const std::vector<UncompressedChannel>& channels,
                                   bool withMissing = false)
{
    std::vector<Placed> placed;
    std::size_t offset = 0;
    for (const UncompressedChannel& channel : channels) {
        const std::size_t size = pixelTypeSize(channel.type);
        const Slice* slice = frame.findSlice(channel.name.c_str());
        if (slice || withMissing) placed.push_back(Placed{slice, offset, size, channel.type});
        offset += size;
    }
    return placed;
}

// Where a channel's byte lies in a pixel of four 8-bit samples, on each
// side, as the shift of that byte in the pixel loaded as a 32-bit word.
struct BytePlaces {
    unsigned chunk[4];
    unsigned frame[4];
};

unsigned byteShift(std::size_t offset)
{
    return unsigned(8 * (littleEndian() ? offset : 3 - offset));
}

// Four 8-bit channels, filling the chunk's pixel and the frame's in some
// order, rows of the frame alike: the base of the frame's pixels (as a
// slice's), with the order; 0 otherwise.
std::uintptr_t fourBytesReordered(const std::vector<Placed>& placed, std::size_t step, BytePlaces& order)
{
    if (step != 4 || placed.size() != 4) return 0;
    std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(placed.front().slice->base);
    for (const Placed& p : placed) {
        if (p.size != 1 || p.slice->xStride != 4 || p.slice->yStride != placed.front().slice->yStride) return 0;
        lowest = std::min(lowest, reinterpret_cast<std::uintptr_t>(p.slice->base));
    }
    for (const Placed& p : placed)
        if (p.slice->type != p.type) return 0;
    unsigned taken = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(placed[c].slice->base) - lowest;
        if (at > 3 || (taken & (1u << at))) return 0;
        taken |= 1u << at;
        order.chunk[c] = byteShift(placed[c].offset);
        order.frame[c] = byteShift(at);
    }
    return lowest;
}

// n pixels of four bytes, each byte moved from its place in the source's
// pixel to its place in the destination's.
void reorderRow(UInt8* __restrict out, const unsigned to[4], const UInt8* __restrict in, const unsigned from[4],
                std::int64_t n)
{
    const unsigned f0 = from[0], f1 = from[1], f2 = from[2], f3 = from[3];
    const unsigned t0 = to[0], t1 = to[1], t2 = to[2], t3 = to[3];
    for (std::int64_t x = 0; x < n; ++x) {
        std::uint32_t v;
        std::memcpy(&v, in + 4 * x, 4);
        const std::uint32_t w = (((v >> f0) & 0xffu) << t0) | (((v >> f1) & 0xffu) << t1) |
                                (((v >> f2) & 0xffu) << t2) | (((v >> f3) & 0xffu) << t3);
        std::memcpy(out + 4 * x, &w, 4);
    }
}

// Rows per pool task: long runs where the frame lays its rows as the chunk
// does or reorders bytes of a pixel (copies, byte swaps), shorter ones of
// sample by sample work.
std::size_t rowsPerTask(const FrameBuffer& frame, const std::vector<UncompressedChannel>& channels, UInt64 rowSize)
{
    std::size_t yStride = 0;
    BytePlaces order;
    const std::size_t step = pixelStep(channels);
    const bool copies = chunkLikeRows(frame, channels, step, &yStride) != 0 ||
                        fourBytesReordered(placedChannels(frame, channels), step, order) != 0;
    return vevido::ItemsPerTask(static_cast<std::size_t>(rowSize),
                                copies ? vevido::kMinCopyTaskBytes : vevido::kMinConversionTaskBytes);
}

bool tooShort(const vevido::DataChunk& data, UInt64 size)
{
    return data.Size < size || (size != 0 && !data.Data);
}

// Rows [first, last) between the chunk and the frame's slices: packed into
// the chunk when it is writable (compress), unpacked from it when it is
// not (decompress), the rows of the slices listed in fills (may be null)
// then filled.
template <class ChunkBytes>
void moveRows(ChunkBytes* chunk, UInt64 rowSize, const std::vector<UncompressedChannel>& channels,
              const FrameBuffer& frame, Int32 first, Int32 last, const std::vector<const Slice*>* fills = nullptr)
{
    const std::vector<const Slice*> none;
    if (!fills) fills = &none;
    auto fill = [&](Int32 y, Int32 rows) {
        for (const Slice* slice : *fills)
            FillTask(nullptr, slice, &frame.dataWindow, frame.dataWindow.min.y + y, rows).execute();
    };

    constexpr bool pack = !std::is_const<ChunkBytes>::value;
    const Imath::Box2i& window = frame.dataWindow;
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::size_t step = pixelStep(channels);

    std::size_t yStride = 0;
    if (const std::uintptr_t rows = chunkLikeRows(frame, channels, step, &yStride)) {
        UInt8* frameRows = reinterpret_cast<UInt8*>(rows + std::uint64_t(first) * yStride);
        ChunkBytes* chunkRows = chunk + UInt64(first) * rowSize;
        const std::size_t words = std::size_t(width) * channels.size();
        const std::size_t size = pixelTypeSize(channels.front().type);
        if constexpr (pack)
            swapRows(chunkRows, rowSize, frameRows, yStride, last - first, words, size);
        else
            swapRows(frameRows, yStride, chunkRows, rowSize, last - first, words, size);
        fill(first, last - first);
        return;
    }

    // Row by row, every channel of a row while it is in the cache.
    const std::vector<Placed> placed = placedChannels(frame, channels);
    BytePlaces order;
    if (const std::uintptr_t base = fourBytesReordered(placed, step, order)) {
        const Slice pixels(PixelType::UInt8, reinterpret_cast<char*>(base), 4, placed.front().slice->yStride);
        for (Int32 y = first; y < last; ++y) {
            UInt8* frameRow =
                reinterpret_cast<UInt8*>(sampleAddress(pixels, window.min.x, std::int64_t(window.min.y) + y));
            ChunkBytes* chunkRow = chunk + UInt64(y) * rowSize;
            if constexpr (pack)
                reorderRow(chunkRow, order.chunk, frameRow, order.frame, width);
            else
                reorderRow(frameRow, order.frame, chunkRow, order.chunk, width);
            fill(y, 1);
        }
        return;
    }
    // Slices of another type than their channel go through a row of the
    // channel's type, converted on its way; a channel without a slice is
    // packed as 0.
    const std::vector<Placed> all = pack ? placedChannels(frame, channels, true) : placed;
    std::vector<char> converted;
    for (const Placed& p : all)
        if (!p.slice || p.slice->type != p.type) converted.resize(std::max(converted.size(), p.size * std::size_t(width)));
    for (Int32 y = first; y < last; ++y) {
        for (const Placed& p : all) {
            ChunkBytes* bytes = chunk + UInt64(y) * rowSize + p.offset;
            if (!p.slice) {
                fillSamples(p.type, converted.data(), p.size, width, 0.0);
                if constexpr (pack)
                    packChannelRow(p.size, bytes, step, reinterpret_cast<std::uintptr_t>(converted.data()), p.size,
                                   width);
                continue;
            }
            const std::uintptr_t samples = sampleAddress(*p.slice, window.min.x, std::int64_t(window.min.y) + y);
            if (p.slice->type == p.type) {
                if constexpr (pack)
                    packChannelRow(p.size, bytes, step, samples, p.slice->xStride, width);
                else
                    unpackChannelRow(p.size, samples, p.slice->xStride, bytes, step, width);
                continue;
            }
            const std::uintptr_t row = reinterpret_cast<std::uintptr_t>(converted.data());
            if constexpr (pack) {
                convertSamples(p.type, converted.data(), p.size, p.slice->type, reinterpret_cast<const char*>(samples),
                               p.slice->xStride, width);
                packChannelRow(p.size, bytes, step, row, p.size, width);
            } else {
                unpackChannelRow(p.size, row, p.size, bytes, step, width);
                convertSamples(p.slice->type, reinterpret_cast<char*>(samples), p.slice->xStride, p.type,
                               converted.data(), p.size, width);
            }
        }
        fill(y, 1);
    }
}

} // namespace

// ---- Depth codes ------------------------------------------------------------------

UInt8 pixelTypeToLayoutDepth(PixelType type)
{
    switch (type) {
    case PixelType::UInt8: return DepthUInt8;
    case PixelType::UInt10: return DepthUInt10;
    case PixelType::UInt12: return DepthUInt12;
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768: return DepthUInt16;
    case PixelType::UInt32: return DepthUInt32;
    case PixelType::Half: return DepthHalf;
    case PixelType::Float: return DepthFloat;
    }
    throw QelMxf::ArgExc("Unknown pixel type");
}

PixelType layoutDepthToPixelType(UInt8 depth)
{
    switch (depth) {
    case DepthUInt8: return PixelType::UInt8;
    case DepthUInt10: return PixelType::UInt10;
    case DepthUInt12: return PixelType::UInt12;
    case DepthUInt16: return PixelType::UInt16;
    case DepthUInt32: return PixelType::UInt32;
    case DepthHalf: return PixelType::Half;
    case DepthFloat: return PixelType::Float;
    }
    throw QelMxf::ArgExc("Unknown pixel type");
}

// ---- Factory --------------------------------------------------------------------------

bool UncompressedVideoCodecInfo::canCompressType(PixelType type) const
{
    return type == PixelType::UInt8 || type == PixelType::UInt16 || type == PixelType::Float;
}

std::unique_ptr<VideoCodec> UncompressedVideoCodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor,
                                                                         Header&, ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new UncompressedVideoCodec(descriptor, channels));
}

std::unique_ptr<VideoCodec> UncompressedVideoCodecInfo::createForWriting(const Header& header,
                                                                         const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new UncompressedVideoCodec(header, channels));
}

// ---- Codec -------------------------------------------------------------------------------

UncompressedVideoCodec::UncompressedVideoCodec(const Header& header, const ChannelList& list)
    : rgba(header.frameRate(), header.width(), header.height(), QelMxf::CodecUncompressed), channels(),
      paddingBits(0), channelTypes()
{
    setDescriptorWindows(rgba, header);
    for (const char* name : {"R", "G", "B", "A"}) {
        const Channel* channel = list.findChannel(name);
        if (channel) channels.push_back(UncompressedChannel{name, name[0], channel->type});
    }
    if (channels.empty()) throw QelMxf::ArgExc("Need some RGBA channels please");

    std::vector<QelMxf::RGBALayoutItem> layout;
    unsigned bits = 0;
    for (const UncompressedChannel& channel : channels) {
        const UInt8 depth = pixelTypeToLayoutDepth(channel.type);
        layout.push_back(QelMxf::RGBALayoutItem{static_cast<UInt8>(channel.code), depth});
        bits += layoutBits(depth);
        channelTypes.insert(channel.name.c_str(), Channel(channel.type));
    }
    if (bits % 8 != 0) {
        paddingBits = static_cast<UInt8>(8 - bits % 8);
        layout.push_back(QelMxf::RGBALayoutItem{static_cast<UInt8>(paddingCode), paddingBits});
    }
    rgba.PixelLayout = layout;
}

UncompressedVideoCodec::UncompressedVideoCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& list)
    : rgba(rgbaOf(descriptor)), channels(), paddingBits(0), channelTypes()
{
    checkDescriptorSizes(rgba);
    for (const QelMxf::RGBALayoutItem& item : rgba.PixelLayout) {
        if (item.Code == paddingCode) {
            paddingBits = item.Depth;
            continue;
        }
        const std::string name(1, static_cast<char>(item.Code));
        const PixelType type = layoutDepthToPixelType(item.Depth);
        channels.push_back(UncompressedChannel{name, static_cast<char>(item.Code), type});
        list.insert(name.c_str(), Channel(type, 1, 1, 0));
        channelTypes.insert(name.c_str(), Channel(type));
    }
}

UInt64 UncompressedVideoCodec::rowBytes() const
{
    UInt64 bits = paddingBits;
    for (const UncompressedChannel& channel : channels) bits += layoutBits(pixelTypeToLayoutDepth(channel.type));
    return bits / 8 * UInt64(rgba.StoredWidth);
}

bool UncompressedVideoCodec::packable() const
{
    if (paddingBits != 0) return false;
    std::set<char> codes;
    for (const UncompressedChannel& channel : channels) {
        if (channel.type == PixelType::UInt10 || channel.type == PixelType::UInt12) return false;
        // A frame has one slice per name: a component named twice has no
        // place of its own.
        if (!codes.insert(channel.code).second) return false;
    }
    return true;
}

void UncompressedVideoCodec::compress(const FrameBuffer& frame)
{
    const Imath::Box2i window = dataWindow();
    if (frame.dataWindow != window) throw QelMxf::ArgExc("Frame buffer doesn't match expected dimensions");
    if (!packable()) throw QelMxf::ArgExc("Unsupported pixel layout");

    vevido::SmartPtr<FrameBuffer> converted = convertForChannels(frame, channelTypes);
    pack(converted ? *converted : frame);
}

void UncompressedVideoCodec::compressConverting(const FrameBuffer& frame, const ChannelList& list)
{
    // Slices of other types are converted row by row as they are packed.
    bool own = std::distance(list.begin(), list.end()) == std::distance(channelTypes.begin(), channelTypes.end());
    for (const auto& entry : list) {
        const Channel* channel = channelTypes.findChannel(entry.first.text());
        own = own && channel && channel->type == entry.second.type;
    }
    if (!own || frame.dataWindow != dataWindow() || !packable() || frame.hasYCbCr())
        return VideoCodec::compressConverting(frame, list);
    pack(frame);
}

void UncompressedVideoCodec::pack(const FrameBuffer& frame)
{
    const UInt64 row = rowBytes();
    const Int32 height = static_cast<Int32>(rgba.StoredHeight);
    vevido::DataChunkPtr chunk = fileMemory.take(row * UInt64(height));
    runTasks<CompressChannelBits>(Int32(0), height, rowsPerTask(frame, channels, row), chunk->Data, row, &channels,
                                  &frame);
    storeData(chunk);
}

bool UncompressedVideoCodec::unpackable() const
{
    return packable() && rgba.ImageStartOffset == 0 && rgba.ImageAlignmentOffset == 0;
}

void UncompressedVideoCodec::decompress(const vevido::DataChunk& data)
{
    if (!packable()) throw QelMxf::InputExc("Unsupported pixel layout");
    if (!unpackable()) throw QelMxf::InputExc("Unsupported image offsets");

    const Imath::Box2i window = dataWindow();
    const UInt64 row = rowBytes();
    const Int32 height = static_cast<Int32>(rgba.StoredHeight);
    const UInt64 size = row * UInt64(height);
    if (tooShort(data, size)) throw QelMxf::InputExc("Frame data too short");

    const std::size_t step = pixelStep(channels);
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    vevido::DataChunkPtr chunk = frameMemory.take(size);
    frame->attachChunk(chunk);
    char* start = reinterpret_cast<char*>(chunk->Data);
    for (const UncompressedChannel& channel : channels) {
        frame->insert(channel.name.c_str(),
                      Slice(channel.type, sliceBase(start, window, step, static_cast<std::size_t>(row)), step,
                            static_cast<std::size_t>(row), 1, 1, 0.0, false, false));
        start += pixelTypeSize(channel.type);
    }
    runTasks<DecompressChannelBits>(Int32(0), height, rowsPerTask(*frame, channels, row), frame.GetPtr(),
                                    static_cast<const UInt8*>(data.Data), row, &channels, nullptr);
    storeFrame(frame);
}

bool UncompressedVideoCodec::decompressInto(const vevido::DataChunk& data, FrameBuffer& destination)
{
    // What decompress refuses, and destinations that take more than the
    // samples unpacked and converted (other windows, Y'CbCr), go through a
    // decoded frame.
    if (framesQueued() || !unpackable()) return false;
    if (destination.dataWindow != dataWindow() || destination.hasYCbCr()) return false;
    const UInt64 row = rowBytes();
    const Int32 height = static_cast<Int32>(rgba.StoredHeight);
    if (tooShort(data, row * UInt64(height))) return false;

    std::vector<const Slice*> fills; // slices no channel names
    for (const auto& entry : destination.slices) {
        auto named = std::find_if(channels.begin(), channels.end(), [&](const UncompressedChannel& channel) {
            return channel.name == entry.first.text();
        });
        if (named == channels.end()) fills.push_back(&entry.second);
    }
    runTasks<DecompressChannelBits>(Int32(0), height, rowsPerTask(destination, channels, row), &destination,
                                    static_cast<const UInt8*>(data.Data), row, &channels, &fills);
    return true;
}

// ---- Tasks ---------------------------------------------------------------------------------

CompressChannelBits::CompressChannelBits(IlmThread::TaskGroup* group, UInt8* destination, UInt64 rowSize,
                                         const std::vector<UncompressedChannel>* channels, const FrameBuffer* frame,
                                         Int32 first, Int32 last)
    : IlmThread::Task(group), destination(destination), rowSize(rowSize), channels(channels), frame(frame),
      first(first), last(last)
{}

void CompressChannelBits::execute()
{
    moveRows(destination, rowSize, *channels, *frame, first, last);
}

DecompressChannelBits::DecompressChannelBits(IlmThread::TaskGroup* group, FrameBuffer* frame, const UInt8* source,
                                             UInt64 rowSize, const std::vector<UncompressedChannel>* channels,
                                             const std::vector<const Slice*>* fills, Int32 first, Int32 last)
    : IlmThread::Task(group), frame(frame), source(source), rowSize(rowSize), channels(channels), fills(fills),
      first(first), last(last)
{}

void DecompressChannelBits::execute()
{
    moveRows(source, rowSize, *channels, *frame, first, last, fills);
}

} // namespace QelFiles
