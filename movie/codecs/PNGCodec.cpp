#include "movie/codecs/PNGCodec.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <png.h>

#include "core/Exceptions.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/Windows.h"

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

// Runs library calls; a libpng error (printed by its default handler) or a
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

// The structures of one call, released however it ends.
struct PNGWriting {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGWriting() { png_destroy_write_struct(&png, &info); }
};

struct PNGReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGReading() { png_destroy_read_struct(&png, &info, nullptr); }
};

} // namespace

// ---- Factory ------------------------------------------------------------------------------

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
    const bool alpha = channels.findChannel("A") != nullptr;
    const Channel* first = channels.findChannel("R");
    if (first) {
        channelMode = modeOf(false, alpha);
    } else if ((first = channels.findChannel("Y"))) {
        channelMode = modeOf(true, alpha);
    } else {
        throw QelMxf::ArgExc("Invalid PNG channels configuration");
    }
    sixteenBit = pixelTypeBits(first->type) > 8 ? 1 : 0;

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
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(first + y * yStride));

    MemoryFile file(QelMxf::UInt64(rowBytes * height));
    PNGWriting writing;
    writing.png = png_create_write_struct(libpngVersion, nullptr, nullptr, nullptr);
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
            png_write_image(png, rows.data());
            png_write_end(png, info);
        }))
        throw QelMxf::IoExc("Problem writing PNG file");
    storeData(file.takeData());
}

void PNGCodec::decompress(const vevido::DataChunk& data)
{
    const Imath::Box2i window = dataWindow();
    MemoryFile file(&data);
    PNGReading reading;
    reading.png = png_create_read_struct(libpngVersion, nullptr, nullptr, nullptr);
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
        throw QelMxf::IoExc("Problem reading PNG file");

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
    vevido::DataChunkPtr chunk(new vevido::DataChunk(rowBytes * height));
    vevido::SmartPtr<FrameBuffer> frame =
        newInterleavedFrameBuffer(window, layout.names, layout.components, type, chunk);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = chunk->Data + y * rowBytes;
    if (!pngCalls(png, [&] {
            if (depth == 16 && bigEndian()) png_set_swap(png);
            png_read_image(png, rows.data());
        }))
        throw QelMxf::IoExc("Problem reading PNG file");
    storeFrame(frame);
}

} // namespace QelFiles
