#include "movie/codecs/PNGCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/CodecTasks.h"
#include "movie/codecs/Windows.h"
#include "movie/model/PixelConversion.h"

namespace QelFiles {

namespace {

// The libpng the codec was written against; libpng compares only the major
// and minor numbers with its own.
const char* const libpngVersion = "1.6.18beta08";

// Deflate gives at most 1032 bytes for each byte of its stream (a match of
// 258 bytes coded in two bits).
const QelMxf::UInt64 maxDeflateRatio = 1032;

struct ModeLayout {
    const char* names[4]; // the channels, in the order of a pixel's components
    std::size_t components;
    int colourType;
};

const ModeLayout modeLayouts[] = {
    {{"R", "G", "B", nullptr}, 3, PNG_COLOR_TYPE_RGB},
    {{"R", "G", "B", "A"}, 4, PNG_COLOR_TYPE_RGB_ALPHA},
    {{"Y", nullptr, nullptr, nullptr}, 1, PNG_COLOR_TYPE_GRAY},
    {{"Y", "A", nullptr, nullptr}, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
};

const ModeLayout& layoutOf(PNGChannelMode mode)
{
    return modeLayouts[mode];
}

PNGChannelMode modeOf(bool grey, bool alpha)
{
    if (grey) return alpha ? PNGModeYA : PNGModeY;
    return alpha ? PNGModeRGBA : PNGModeRGB;
}

// The mode a writer of the channels takes, and whether at 16 bits.
PNGChannelMode modeForWriting(const ChannelList& channels, bool* sixteen)
{
    const bool alpha = channels.findChannel("A") != nullptr;
    PNGChannelMode mode;
    const Channel* first = channels.findChannel("R");
    if (first) {
        mode = modeOf(false, alpha);
    } else if ((first = channels.findChannel("Y"))) {
        mode = modeOf(true, alpha);
    } else {
        throw QelMxf::ArgExc("Invalid PNG channels configuration");
    }
    *sixteen = pixelTypeBits(first->type) > 8;
    return mode;
}

// The colour types the encoder writes; palette images are not expanded.
bool modeOfColourType(int colourType, PNGChannelMode* mode)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        *mode = PNGModeY;
        return true;
    case PNG_COLOR_TYPE_RGB:
        *mode = PNGModeRGB;
        return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        *mode = PNGModeYA;
        return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        *mode = PNGModeRGBA;
        return true;
    }
    return false;
}

// 16-bit samples are handed over in memory order, which is the stored
// order (low byte first) on little-endian machines; others swap.
bool bigEndian()
{
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// libpng's reason for an error, kept for the codec's exception (problem)
// rather than printed: a frame refused where it was decoded ahead is drawn
// again on the caller's thread, and a print would say it twice, away from
// the frame's failure.
constexpr std::size_t reasonSize = 256;

void keepError(png_structp png, png_const_charp message)
{
    if (char* reason = static_cast<char*>(png_get_error_ptr(png)))
        std::snprintf(reason, reasonSize, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// Its warnings name nothing the picture lacks.
void debugWarning(png_structp, png_const_charp message)
{
    try {
        vevido::Debug("libpng warning: %s\n", vevido::PrintableText(message ? message : "").c_str());
    } catch (...) {}
}

// "Problem reading PNG file: bad adaptive filter value".
std::string problem(const char* what, const char* reason)
{
    return reason[0] ? std::string(what) + ": " + vevido::PrintableText(reason) : std::string(what);
}

// Runs library calls; a libpng error (its reason kept by keepError) or a
// failure in our callbacks comes back here through the jump buffer and
// gives false. The jump skips the frames of the calls, so they hold only
// trivially destructible objects.
template<class Calls>
bool pngCalls(png_structp png, const Calls& calls)
{
    if (setjmp(png_jmpbuf(png))) return false;
    calls();
    return true;
}

// The C++ work of a callback: a failure (false, or an exception from the
// memory file) leaves the library with png_error, once the handler is done.
template<class Work>
void callbackWork(png_structp png, const char* failureText, const Work& work)
{
    char failure[256] = "";
    try {
        if (!work()) std::snprintf(failure, sizeof failure, "%s", failureText);
    } catch (const std::exception& e) {
        std::snprintf(failure, sizeof failure, "%s", e.what());
    } catch (...) {
        std::snprintf(failure, sizeof failure, "%s", failureText);
    }
    if (failure[0]) png_error(png, failure);
}

MemoryFile& fileOf(png_structp png)
{
    return *static_cast<MemoryFile*>(png_get_io_ptr(png));
}

void writeData(png_structp png, png_bytep data, std::size_t count)
{
    callbackWork(png, "Write Error", [&] { return fileOf(png).write(data, count) == count; });
}

void flushData(png_structp) {}

// libpng does not check what a reader delivers: a short read is an error.
void readData(png_structp png, png_bytep data, std::size_t count)
{
    callbackWork(png, "Read Error", [&] { return fileOf(png).read(data, count) == count; });
}

// The host's pixels: alpha before red.
const char* const hostNames[4] = {"A", "R", "G", "B"};

// A frame whose every row lies in the one row at start, the names
// interleaved in the type as the datastream's pixels.
vevido::SmartPtr<FrameBuffer> rowBuffer(const Imath::Box2i& window, const char* const* names, std::size_t count,
                                        PixelType type, char* start)
{
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    const std::size_t size = pixelTypeSize(type);
    for (std::size_t c = 0; c < count; ++c)
        frame->insert(names[c], Slice(type, sliceBase(start + c * size, window, size * count, 0), size * count, 0));
    return frame;
}

// The structures of one call, released however it ends.
struct PNGWriting {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char reason[reasonSize] = ""; // libpng's, where it failed
    ~PNGWriting() { png_destroy_write_struct(&png, &info); }
};

struct PNGReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char reason[reasonSize] = ""; // libpng's, where it failed
    ~PNGReading() { png_destroy_read_struct(&png, &info, nullptr); }
};

} // namespace

// ---- Factory ------------------------------------------------------------------------------

QelMxf::UInt64 PNGCodecInfo::codingBytes(const Header& header, const ChannelList& channels) const
{
    // The datastream goes into a chunk of the samples' size grown in steps
    // of that size: noise, which deflate stores, takes a little more than
    // the samples, so the chunk grows once, the first held beside the new
    // one of twice the size while it is copied: three times the samples.
    // Beside them rows of the samples, ours (a row converted on its way in)
    // and libpng's four (the row, the one before and two to filter into),
    // and deflate's window, hash chains and pending buffer with libpng's
    // own: under 320 KiB. All that with room: libpng and zlib hold within
    // a few KiB of it.
    bool sixteen = false;
    const PNGChannelMode mode = modeForWriting(channels, &sixteen);
    const QelMxf::UInt64 row = frameWidth(header) * layoutOf(mode).components * (sixteen ? 2 : 1);
    return withRoom(3 * row * frameHeight(header) + 6 * row + (QelMxf::UInt64(320) << 10));
}

std::unique_ptr<VideoCodec> PNGCodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor, Header&,
                                                           ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new PNGCodec(descriptor, channels));
}

std::unique_ptr<VideoCodec> PNGCodecInfo::createForWriting(const Header& header, const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new PNGCodec(header, channels));
}

// ---- Codec -----------------------------------------------------------------------------------

PNGCodec::PNGCodec(const Header& header, const ChannelList& channels)
    : rgba(header.frameRate(), header.width(), header.height(), QelMxf::CodecPNG), channelMode(PNGModeRGB),
      sixteenBit(0)
{
    setDescriptorWindows(rgba, header);
    bool sixteen = false;
    channelMode = modeForWriting(channels, &sixteen);
    sixteenBit = sixteen ? 1 : 0;

    const ModeLayout& layout = layoutOf(channelMode);
    rgba.PixelLayout.clear();
    for (std::size_t c = 0; c < layout.components; ++c)
        rgba.PixelLayout.push_back(
            QelMxf::RGBALayoutItem{QelMxf::UInt8(layout.names[c][0]), QelMxf::UInt8(sixteenBit ? 16 : 8)});
}

PNGCodec::PNGCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
    : rgba(checkedRGBADescriptor(descriptor)), channelMode(PNGModeRGB), sixteenBit(0)
{
    bool grey = false, alpha = false;
    for (const QelMxf::RGBALayoutItem& item : rgba.PixelLayout) {
        if (item.Depth > 8) sixteenBit = 1;
        if (item.Code == 'Y') grey = true;
        if (item.Code == 'A') alpha = true;
    }
    channelMode = modeOf(grey, alpha);
    const ModeLayout& layout = layoutOf(channelMode);
    const PixelType type = sixteenBit ? PixelType::UInt16 : PixelType::UInt8;
    for (std::size_t c = 0; c < layout.components; ++c) channels.insert(layout.names[c], Channel(type, 1, 1, 0));
}

void PNGCodec::compress(const FrameBuffer& frame)
{
    const Imath::Box2i window = dataWindow();
    const png_uint_32 width = png_uint_32(std::int64_t(window.max.x) - window.min.x + 1);
    const png_uint_32 height = png_uint_32(std::int64_t(window.max.y) - window.min.y + 1);
    const ModeLayout& layout = layoutOf(channelMode);
    const PixelType type = sixteenBit ? PixelType::UInt16 : PixelType::UInt8;
    const std::size_t rowBytes = pixelTypeSize(type) * layout.components * width;

    // A frame laid out as libpng wants its rows is read in place; any other
    // is copied into that layout first.
    std::size_t yStride = 0;
    const char* first = interleavedRows(frame, window, layout.names, layout.components, type, &yStride);
    vevido::DataChunkPtr raw;
    if (!first) {
        raw = new vevido::DataChunk(rowBytes * height);
        newInterleavedFrameBuffer(window, layout.names, layout.components, type, raw)->copyFromFrame(frame);
        first = reinterpret_cast<const char*>(raw->Data);
        yStride = rowBytes;
    }
    storeRows([&](png_uint_32 y) { return first + y * yStride; }, [](png_structp) {});
}

void PNGCodec::compressConverting(const FrameBuffer& frame, const ChannelList& channels)
{
    const Imath::Box2i window = dataWindow();
    const ModeLayout& layout = layoutOf(channelMode);
    const PixelType type = sixteenBit ? PixelType::UInt16 : PixelType::UInt8;
    bool alike = frame.dataWindow == window;
    for (std::size_t c = 0; c < layout.components; ++c) {
        const Channel* channel = channels.findChannel(layout.names[c]);
        alike = alike && channel && channel->type == type;
    }
    if (!alike) return VideoCodec::compressConverting(frame, channels);

    // In place, as the datastream's pixels or as the host's: alpha (or a
    // byte of it, dropped) before red.
    std::size_t yStride = 0;
    const char* first = interleavedRows(frame, window, layout.names, layout.components, type, &yStride);
    if (first) return storeRows([&](png_uint_32 y) { return first + y * yStride; }, [](png_structp) {});
    const bool colour = channelMode == PNGModeRGB || channelMode == PNGModeRGBA;
    first = colour ? interleavedRows(frame, window, hostNames, 4, type, &yStride) : nullptr;
    if (first) {
        const bool alpha = channelMode == PNGModeRGBA;
        return storeRows([&](png_uint_32 y) { return first + y * yStride; },
                         [alpha](png_structp png) {
                             if (alpha)
                                 png_set_swap_alpha(png);
                             else
                                 png_set_filler(png, 0, PNG_FILLER_BEFORE);
                         });
    }

    // Else each row converted into the codec's row as libpng asks for it.
    const std::size_t width = std::size_t(std::int64_t(window.max.x) - window.min.x + 1);
    row.resize(pixelTypeSize(type) * layout.components * width);
    vevido::SmartPtr<FrameBuffer> rowFrame = rowBuffer(window, layout.names, layout.components, type, row.data());
    if (!rowsMatchCopy(*rowFrame, frame)) return VideoCodec::compressConverting(frame, channels);
    const RowConversion conversion = rowConversion(*rowFrame, frame);
    storeRows(
        [&](png_uint_32 y) {
            conversion.convert(window, window.min.y + int(y));
            return row.data();
        },
        [](png_structp) {});
}

template <class Rows, class Transform>
void PNGCodec::storeRows(const Rows& rowAt, const Transform& transform)
{
    const Imath::Box2i window = dataWindow();
    const png_uint_32 width = png_uint_32(std::int64_t(window.max.x) - window.min.x + 1);
    const png_uint_32 height = png_uint_32(std::int64_t(window.max.y) - window.min.y + 1);
    const ModeLayout& layout = layoutOf(channelMode);
    const QelMxf::UInt64 bytes = QelMxf::UInt64(sixteenBit ? 2 : 1) * layout.components * width * height;

    MemoryFile file(fileMemory.take(bytes), bytes);
    PNGWriting writing;
    writing.png = png_create_write_struct(libpngVersion, writing.reason, keepError, debugWarning);
    if (writing.png) writing.info = png_create_info_struct(writing.png);
    if (!writing.info) throw QelMxf::IoExc("Problem writing PNG file");
    png_structp png = writing.png;
    png_infop info = writing.info;
    const int depth = sixteenBit ? 16 : 8;
    if (!pngCalls(png, [&] {
            png_set_write_fn(png, &file, writeData, flushData);
            png_set_IHDR(png, info, width, height, depth, layout.colourType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            if (depth == 16 && bigEndian()) png_set_swap(png);
            transform(png);
            for (png_uint_32 y = 0; y < height; ++y)
                png_write_row(png, reinterpret_cast<png_const_bytep>(rowAt(y)));
            png_write_end(png, info);
        }))
        throw QelMxf::IoExc(problem("Problem writing PNG file", writing.reason));
    storeData(file.takeData());
}

void PNGCodec::decompress(const vevido::DataChunk& data)
{
    const Imath::Box2i window = dataWindow();
    MemoryFile file(&data);
    PNGReading reading;
    reading.png = png_create_read_struct(libpngVersion, reading.reason, keepError, debugWarning);
    if (reading.png) reading.info = png_create_info_struct(reading.png);
    if (!reading.info) throw QelMxf::IoExc("Problem reading PNG file");
    png_structp png = reading.png;
    png_infop info = reading.info;

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    if (!pngCalls(png, [&] {
            png_set_read_fn(png, &file, readData);
            png_read_info(png, info);
            png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
        }))
        throw QelMxf::IoExc(problem("Problem reading PNG file", reading.reason));

    if (std::int64_t(width) != std::int64_t(window.max.x) - window.min.x + 1)
        throw QelMxf::InputExc("Stored data is wrong width");
    if (std::int64_t(height) != std::int64_t(window.max.y) - window.min.y + 1)
        throw QelMxf::InputExc("Stored data is wrong height");
    PNGChannelMode mode;
    if ((depth != 8 && depth != 16) || !modeOfColourType(colourType, &mode))
        throw QelMxf::IoExc("Problem reading PNG file");

    const ModeLayout& layout = layoutOf(mode);
    const PixelType type = depth == 16 ? PixelType::UInt16 : PixelType::UInt8;
    const std::size_t rowBytes = pixelTypeSize(type) * layout.components * width;
    // The rows come deflated out of the chunk: memory is taken only for
    // rows it can hold.
    if (QelMxf::UInt64(rowBytes) * height > maxDeflateRatio * data.Size)
        throw QelMxf::InputExc("Stored data too short for its size");
    vevido::DataChunkPtr chunk = frameMemory.take(rowBytes * height);
    vevido::SmartPtr<FrameBuffer> frame =
        newInterleavedFrameBuffer(window, layout.names, layout.components, type, chunk);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = chunk->Data + y * rowBytes;
    if (!pngCalls(png, [&] {
            if (depth == 16 && bigEndian()) png_set_swap(png);
            png_read_image(png, rows.data());
        }))
        throw QelMxf::IoExc(problem("Problem reading PNG file", reading.reason));
    storeFrame(frame);
}

bool PNGCodec::decompressInto(const vevido::DataChunk& data, FrameBuffer& destination)
{
    const Imath::Box2i window = dataWindow();
    if (framesQueued() || destination.hasYCbCr() || destination.dataWindow != window) return false;
    MemoryFile file(&data);
    PNGReading reading;
    reading.png = png_create_read_struct(libpngVersion, reading.reason, keepError, debugWarning);
    if (reading.png) reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return false;
    png_structp png = reading.png;
    png_infop info = reading.info;

    // What decompress refuses or reads otherwise goes that way.
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    if (!data.Data || !pngCalls(png, [&] {
            png_set_read_fn(png, &file, readData);
            png_read_info(png, info);
            png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
        }))
        return false;
    PNGChannelMode mode;
    if (std::int64_t(width) != std::int64_t(window.max.x) - window.min.x + 1 ||
        std::int64_t(height) != std::int64_t(window.max.y) - window.min.y + 1 || (depth != 8 && depth != 16) ||
        !modeOfColourType(colourType, &mode) || interlace != PNG_INTERLACE_NONE)
        return false;
    const ModeLayout& layout = layoutOf(mode);
    const PixelType type = depth == 16 ? PixelType::UInt16 : PixelType::UInt8;
    const std::size_t rowBytes = pixelTypeSize(type) * layout.components * width;
    if (QelMxf::UInt64(rowBytes) * height > maxDeflateRatio * data.Size) return false;

    // Rows in place, as the datastream's pixels or as the host's (the
    // alpha moved first, or the "A" slice's fill before red); else through
    // the codec's row.
    std::size_t yStride = 0;
    char* first = const_cast<char*>(interleavedRows(destination, window, layout.names, layout.components, type, &yStride));
    const char* const* written = layout.names;
    std::size_t writtenCount = layout.components;
    png_uint_32 filler = 0;
    // libpng puts a 16-bit filler in its own byte order: only 8-bit
    // fillers go before red.
    if (!first && (mode == PNGModeRGBA || (mode == PNGModeRGB && depth == 8))) {
        first = const_cast<char*>(interleavedRows(destination, window, hostNames, 4, type, &yStride));
        written = hostNames;
        writtenCount = 4;
    }
    if (first && written == hostNames && mode == PNGModeRGB) {
        std::uint8_t fill = 0;
        fillSamples(type, reinterpret_cast<char*>(&fill), 0, 1, destination.findSlice("A")->fillValue);
        filler = fill;
    }
    vevido::SmartPtr<FrameBuffer> rowFrame;
    std::unique_ptr<RowConversion> conversion;
    if (!first) {
        row.resize(rowBytes);
        rowFrame = rowBuffer(window, layout.names, layout.components, type, row.data());
        conversion.reset(new RowConversion(rowConversion(destination, *rowFrame)));
    }
    if (!pngCalls(png, [&] {
            if (depth == 16 && bigEndian()) png_set_swap(png);
            if (first && written == hostNames) {
                if (mode == PNGModeRGBA)
                    png_set_swap_alpha(png);
                else
                    png_set_filler(png, filler, PNG_FILLER_BEFORE);
            }
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, reinterpret_cast<png_bytep>(first ? first + y * yStride : row.data()), nullptr);
                if (!first) conversion->convert(window, window.min.y + int(y));
            }
        }))
        throw QelMxf::IoExc(problem("Problem reading PNG file", reading.reason));

    // The slices the rows did not reach take their fill values.
    if (first)
        for (const auto& entry : destination.slices) {
            if (std::find_if(written, written + writtenCount, [&](const char* name) {
                    return entry.first == FixedName(name);
                }) != written + writtenCount)
                continue;
            fillSlice(entry.second, window);
        }
    return true;
}

} // namespace QelFiles
