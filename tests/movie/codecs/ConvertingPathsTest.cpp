// The codecs' shorter paths against the long ones they replace, for every
// codec and frames of many layouts: compressConverting stores what compress
// stores from the frame's copy in the channels' types, and decompressInto
// draws what decompress and copyFromFrame draw (or declines, writing
// nothing), the same codec taking frame after frame.

#include "CodecTestSupport.h"
#include "platform/Clock.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;
typedef VideoCompression V;

const int Width = 37;
const int Height = 23;

// A frame over memory of its own, of slices laid out as a case says.
struct Image {
    std::vector<std::uint8_t> memory;
    vevido::SmartPtr<FrameBuffer> buffer;

    Image(const Imath::Box2i& window, std::size_t bytes) : memory(bytes, 0xa5), buffer(new FrameBuffer(window)) {}

    // Slices of the names, of their types, side by side in pixels of their
    // sizes' sum, rows of the window with gap bytes after them.
    static Image interleaved(const Imath::Box2i& window, const std::vector<std::pair<const char*, PixelType>>& slices,
                             std::size_t gap = 0, double alphaFill = 0)
    {
        std::size_t pixel = 0;
        for (const auto& slice : slices) pixel += pixelTypeSize(slice.second);
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t row = pixel * width + gap;
        Image image(window, row * std::size_t(window.max.y - window.min.y + 1));
        std::size_t offset = 0;
        for (const auto& slice : slices) {
            char* start = reinterpret_cast<char*>(image.memory.data()) + offset;
            image.buffer->insert(slice.first, Slice(slice.second, sliceBase(start, window, pixel, row), pixel, row, 1,
                                                    1, slice.first[0] == 'A' ? alphaFill : 0.0));
            offset += pixelTypeSize(slice.second);
        }
        return image;
    }

    // The host's world: A, R, G, B of one type, 16 bytes after each row.
    static Image world(PixelType type, const Imath::Box2i& window = box(0, 0, Width - 1, Height - 1))
    {
        const double opaque = type == P::UInt8 ? 255 : type == P::Float ? 1 : 32768;
        return interleaved(window, {{"A", type}, {"R", type}, {"G", type}, {"B", type}}, 16, opaque);
    }

    // One plane per slice, side by side in one block.
    static Image planar(const Imath::Box2i& window, const std::vector<std::pair<const char*, PixelType>>& slices)
    {
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t height = std::size_t(window.max.y - window.min.y + 1);
        std::size_t bytes = 0;
        for (const auto& slice : slices) bytes += pixelTypeSize(slice.second) * width * height;
        Image image(window, bytes);
        std::size_t offset = 0;
        for (const auto& slice : slices) {
            const std::size_t size = pixelTypeSize(slice.second);
            char* start = reinterpret_cast<char*>(image.memory.data()) + offset;
            image.buffer->insert(slice.first, Slice(slice.second, sliceBase(start, window, size, size * width), size,
                                                    size * width, 1, 1, 0.25));
            offset += size * width * height;
        }
        return image;
    }

    // Every slice's samples set from the pattern of picture f, in their
    // types' ranges, floats a little beyond 0 and 1 and now and then odd.
    void paint(int f)
    {
        const Imath::Box2i& w = buffer->dataWindow;
        int c = 0;
        for (const auto& entry : buffer->slices) {
            const Slice& slice = entry.second;
            for (int y = w.min.y; y <= w.max.y; ++y)
                for (int x = w.min.x; x <= w.max.x; ++x) {
                    const double u = 0.5 + 0.45 * std::sin((x + f * 3) / (4.0 + c)) * std::cos((y - f) / 3.0) +
                                     ((x + y + c) % 11 == 0 ? 0.03 : 0.0);
                    double v = u;
                    switch (slice.type) {
                    case P::UInt8:
                        v = std::floor(u * 255);
                        break;
                    case P::UInt10:
                        v = std::floor(u * 1023);
                        break;
                    case P::UInt12:
                        v = std::floor(u * 4095);
                        break;
                    case P::UInt16:
                        v = std::floor(u * 65535);
                        break;
                    case P::UInt16Scale32768:
                        v = std::floor(u * 32768);
                        break;
                    case P::UInt32:
                        v = std::floor(u * 3);
                        break;
                    case P::Half:
                        v = u * 1.2 - 0.1;
                        break;
                    case P::Float:
                        v = u * 1.2 - 0.1;
                        if ((x * 5 + y * 3 + c) % 53 == 0)
                            v = (x + y) % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                 : (x % 3   ? 65510.0
                                                    : x % 2 ? 70000.0
                                                            : -1.0);
                        break;
                    }
                    TestFrame::set(slice, x, y, v);
                }
            ++c;
        }
    }
};

struct CodecCase {
    const char* name;
    VideoCompression compression;
    PixelType type;
    bool alpha;
    int quality;
    PixelType other = PixelType(-1); // of "G" and "A" where not the type
};

const CodecCase codecCases[] = {
    {"uncompressed_8", V::Uncompressed, P::UInt8, true, 0},
    {"uncompressed_16", V::Uncompressed, P::UInt16, false, 0},
    {"uncompressed_float", V::Uncompressed, P::Float, true, 0},
    {"jpeg_80", V::JPEG, P::UInt8, false, 80},
    {"jpeg2000_8", V::JPEG2000, P::UInt8, true, 0},
    {"jpeg2000_10", V::JPEG2000, P::UInt10, false, 0},
    {"jpeg2000_16_q80", V::JPEG2000, P::UInt16, true, 80},
    {"jpegls_8", V::JPEGLS, P::UInt8, false, 0},
    {"jpegls_8_alpha", V::JPEGLS, P::UInt8, true, 0},
    {"jpegls_12", V::JPEGLS, P::UInt12, false, 0},
    {"png_8", V::PNG, P::UInt8, false, 0},
    {"png_8_alpha", V::PNG, P::UInt8, true, 0},
    {"png_16_alpha", V::PNG, P::UInt16, true, 0},
    {"dpx_8", V::DPX, P::UInt8, true, 0},
    {"dpx_10", V::DPX, P::UInt10, false, 0},
    {"dpx_10_alpha", V::DPX, P::UInt10, true, 0},
    {"dpx_12", V::DPX, P::UInt12, false, 0},
    {"dpx_16", V::DPX, P::UInt16, true, 0},
    {"openexr_half", V::OpenEXR, P::Half, true, 0},
    {"openexr_float", V::OpenEXR, P::Float, false, 0},
    {"openexr_uint", V::OpenEXR, P::UInt32, false, 0},
    {"openexr_half_q80", V::OpenEXR, P::Half, false, 80},
    {"dirac", V::Dirac, P::UInt8, false, 0},
    {"dirac_q80", V::Dirac, P::UInt8, false, 80},
    // Channels of two types, as no export makes them.
    {"uncompressed_mixed", V::Uncompressed, P::UInt8, true, 0, P::Float},
    {"jpeg2000_mixed", V::JPEG2000, P::UInt8, true, 0, P::UInt12},
    {"jpegls_mixed", V::JPEGLS, P::UInt12, true, 0, P::UInt8},
    {"png_mixed", V::PNG, P::UInt16, true, 0, P::UInt8},
    {"dpx_mixed", V::DPX, P::UInt10, true, 0, P::UInt16},
    {"openexr_mixed", V::OpenEXR, P::Half, true, 0, P::Float},
};

void PrintTo(const CodecCase& c, std::ostream* out)
{
    *out << c.name;
}

Header headerOf(const CodecCase& c)
{
    std::vector<std::string> names = {"R", "G", "B"};
    if (c.alpha) names.push_back("A");
    Header header = movieHeader(box(0, 0, Width - 1, Height - 1), c.compression, names, c.type);
    if (c.other != PixelType(-1))
        for (const char* name : {"G", "A"})
            if (header.channels().findChannel(name)) header.channels().insert(name, Channel(c.other));
    if (c.quality > 0) header.setVideoQuality(c.quality);
    return header;
}

const Imath::Box2i whole = box(0, 0, Width - 1, Height - 1);

// Frames a codec is handed to store: the host's worlds, the channels' own
// layouts, and the odd ones.
const std::vector<std::pair<const char*, std::function<Image()>>>& sourceFrames()
{
    static const std::vector<std::pair<const char*, std::function<Image()>>> frames = {
        {"world 8", [] { return Image::world(P::UInt8); }},
        {"world 16", [] { return Image::world(P::UInt16Scale32768); }},
        {"world float", [] { return Image::world(P::Float); }},
        {"planar 8",
         [] {
             return Image::planar(whole, {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}, {"A", P::UInt8}});
         }},
        {"planar 10",
         [] {
             return Image::planar(whole, {{"R", P::UInt10}, {"G", P::UInt10}, {"B", P::UInt10}, {"A", P::UInt10}});
         }},
        {"planar 12",
         [] {
             return Image::planar(whole, {{"R", P::UInt12}, {"G", P::UInt12}, {"B", P::UInt12}});
         }},
        {"interleaved RGBA 16",
         [] {
             return Image::interleaved(whole, {{"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}, {"A", P::UInt16}});
         }},
        {"interleaved RGB half",
         [] {
             return Image::interleaved(whole, {{"R", P::Half}, {"G", P::Half}, {"B", P::Half}});
         }},
        {"interleaved RGBA float",
         [] {
             return Image::interleaved(whole, {{"R", P::Float}, {"G", P::Float}, {"B", P::Float}, {"A", P::Float}}, 8);
         }},
        {"interleaved RGB uint",
         [] {
             return Image::interleaved(whole, {{"R", P::UInt32}, {"G", P::UInt32}, {"B", P::UInt32}});
         }},
        {"without G and A",
         [] {
             return Image::interleaved(whole, {{"B", P::UInt8}, {"R", P::UInt8}});
         }},
        {"mixed types",
         [] {
             return Image::planar(whole,
                                  {{"R", P::UInt8}, {"G", P::Float}, {"B", P::UInt16Scale32768}, {"A", P::UInt16}});
         }},
        {"Y'CbCr",
         [] {
             return Image::planar(whole, {{"Y", P::UInt8}, {"Cb", P::UInt8}, {"Cr", P::UInt8}, {"A", P::UInt8}});
         }},
        {"other window", [] { return Image::world(P::UInt8, box(3, -2, Width + 1, Height - 4)); }},
    };
    return frames;
}

// Frames a codec draws into.
const std::vector<std::pair<const char*, std::function<Image()>>>& destinationFrames()
{
    static const std::vector<std::pair<const char*, std::function<Image()>>> frames = {
        {"world 8", [] { return Image::world(P::UInt8); }},
        {"world 16", [] { return Image::world(P::UInt16Scale32768); }},
        {"world float", [] { return Image::world(P::Float); }},
        {"planar 16 with Z",
         [] {
             return Image::planar(
                 whole, {{"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}, {"A", P::UInt16}, {"Z", P::Float}});
         }},
        {"interleaved RGBA 8",
         [] {
             return Image::interleaved(whole, {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}, {"A", P::UInt8}});
         }},
        {"interleaved BGR half",
         [] {
             return Image::interleaved(whole, {{"B", P::Half}, {"G", P::Half}, {"R", P::Half}}, 6);
         }},
        {"interleaved RGB uint",
         [] {
             return Image::interleaved(whole, {{"R", P::UInt32}, {"G", P::UInt32}, {"B", P::UInt32}});
         }},
        {"mixed types",
         [] {
             return Image::planar(whole,
                                  {{"R", P::UInt8}, {"G", P::Float}, {"B", P::UInt16Scale32768}, {"A", P::UInt12}});
         }},
        {"G only",
         [] {
             return Image::planar(whole, {{"G", P::UInt10}});
         }},
        {"Y'CbCr",
         [] {
             return Image::planar(whole, {{"Y", P::UInt8}, {"Cb", P::UInt8}, {"Cr", P::UInt8}, {"A", P::UInt8}});
         }},
        {"larger window", [] { return Image::world(P::UInt8, box(-2, -1, Width + 2, Height)); }},
        {"smaller window", [] { return Image::world(P::Float, box(1, 2, Width - 3, Height - 2)); }},
    };
    return frames;
}

class ConvertingPaths : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override { platform::SetClock(1000000000); } // the DPX header's creation time
    void TearDown() override { platform::UseSystemClock(); }
};

// What one codec stores of a frame, or the error it raises.
std::string storedOrError(const std::function<void()>& compress, VideoCodec& codec)
{
    const std::string error = errorOf([&] { compress(); });
    if (error != "(nothing thrown)") return "error: " + error;
    const vevido::DataChunkPtr chunk = codec.getNextData();
    if (!chunk || codec.getNextData()) return "not one chunk";
    return std::string(reinterpret_cast<const char*>(chunk->Data), std::size_t(chunk->Size));
}

// Two codecs, each taking every frame in turn (Dirac numbers its pictures).
TEST_P(ConvertingPaths, CompressConvertingStoresWhatTheConvertedCopyStores)
{
    PoolThreads pool(3);
    const Header header = headerOf(GetParam());
    std::unique_ptr<VideoCodec> shortPath = writingCodec(header);
    std::unique_ptr<VideoCodec> longPath = writingCodec(header);
    int f = 0;
    for (const auto& source : sourceFrames()) {
        SCOPED_TRACE(source.first);
        Image frame = source.second();
        frame.paint(f++);
        const std::string got =
            storedOrError([&] { shortPath->compressConverting(*frame.buffer, header.channels()); }, *shortPath);
        const std::string want = storedOrError(
            [&] {
                vevido::SmartPtr<FrameBuffer> converted = convertForChannels(*frame.buffer, header.channels());
                longPath->compress(converted ? *converted : *frame.buffer);
            },
            *longPath);
        EXPECT_TRUE(got == want) << got.size() << " bytes stored, " << want.size() << " wanted"
                                 << (want.compare(0, 7, "error: ") == 0 ? " (" + want + ")" : "");
    }
}

TEST_P(ConvertingPaths, DecompressIntoDrawsWhatTheDecodedFrameDraws)
{
    PoolThreads pool(3);
    const Header header = headerOf(GetParam());
    std::vector<vevido::DataChunkPtr> chunks;
    for (int f = 0; f < 2; ++f) {
        Image frame = Image::world(f == 0 ? P::UInt16Scale32768 : P::Float);
        frame.paint(f);
        chunks.push_back(compressed(*writingCodec(header), *frame.buffer));
    }
    std::unique_ptr<VideoCodec> writing = writingCodec(header);
    ChannelList channels;
    std::unique_ptr<VideoCodec> shortPath = readingCodec(*writing, channels);
    int f = 0;
    for (const auto& destination : destinationFrames())
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(::testing::Message() << destination.first << ", frame " << k);
            Image got = destination.second();
            got.paint(f);
            Image want = destination.second();
            want.paint(f++);
            const vevido::DataChunk& chunk = *chunks[std::size_t(k)];
            if (!shortPath->decompressInto(chunk, *got.buffer)) {
                EXPECT_TRUE(got.memory == want.memory) << "declined, having drawn";
                shortPath->decompress(chunk);
                vevido::SmartPtr<FrameBuffer> decoded = shortPath->getNextFrame();
                ASSERT_TRUE(decoded);
                got.buffer->copyFromFrame(*decoded);
            }
            EXPECT_FALSE(shortPath->getNextFrame());

            ChannelList ignored;
            std::unique_ptr<VideoCodec> longPath = readingCodec(*writing, ignored);
            longPath->decompress(chunk);
            vevido::SmartPtr<FrameBuffer> decoded = longPath->getNextFrame();
            ASSERT_TRUE(decoded);
            want.buffer->copyFromFrame(*decoded);
            EXPECT_TRUE(got.memory == want.memory);
        }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ConvertingPaths, ::testing::ValuesIn(codecCases),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

} // namespace
