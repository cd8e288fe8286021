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
#include <utility>

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

using P = PixelType;
using V = VideoCompression;

// The header every codec case builds and the default world frame both cover box(0, 0, Width - 1,
// Height - 1), so x runs from 0 to 36 and y from 0 to 22.
constexpr int Width = 37, Height = 23;

// The largest sample of an integer type (a small one for UInt32).
double largest(PixelType type)
{
    if (type == P::UInt32) return 3;
    // A b-bit type tops at 2^b - 1. For example, UInt10 gives ldexp(1, 10) - 1 = 1023.
    // UInt16Scale32768 tops at 32768 rather than 65535.
    return type == P::UInt16Scale32768 ? 32768 : std::ldexp(1.0, pixelTypeBits(type)) - 1;
}

// The host's world of the type, 16 bytes after each row.
LaidFrame world(PixelType type, const Imath::Box2i& window = box(0, 0, Width - 1, Height - 1))
{
    // Only the window varies between callers. The type picks the world's layout, and 16 is the gap
    // in bytes after each row.
    return LaidFrame::world(type, window, 16);
}

// Every slice's samples set from the pattern of picture f, in their types'
// ranges, floats a little beyond 0 and 1 and now and then odd.
void paint(LaidFrame& frame, int f)
{
    const Imath::Box2i& w = frame.buffer->dataWindow;
    // c counts slices, so each channel gets its own phase of the pattern and a swapped or missing
    // channel shows up as different bytes.
    int c = 0;
    for (const auto& entry : frame.buffer->slices) {
        const Slice& slice = entry.second;
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x) {
                // u stays within 0.05 to 0.98, since 0.5 ± 0.45 plus at most 0.03. Adding f shifts
                // the pattern, so successive frames differ.
                const double u = 0.5 + 0.45 * std::sin((x + f * 3) / (4.0 + c)) * std::cos((y - f) / 3.0) +
                                 ((x + y + c) % 11 == 0 ? 0.03 : 0.0);
                // Because u stays below 1, the floor stays inside the type's range. For UInt8 the
                // top is floor(0.98 * 255) = 249.
                double v = std::floor(u * largest(slice.type));
                // For half and float samples, v = 1.2u - 0.1 runs from -0.04 to 1.076, which goes
                // a little past 0 and 1 at both ends.
                if (slice.type == P::Half || slice.type == P::Float) v = u * 1.2 - 0.1;
                // About one float sample in 53 is replaced. Where (x + y) % 3 == 0 it becomes NaN.
                // Otherwise it becomes 65510 when x % 3 != 0, 70000 when x is a multiple of 3 and
                // odd, and -1 when x is a multiple of 6. Both 65510 and 70000 lie above the
                // largest finite half, 65504.
                if (slice.type == P::Float && (x * 5 + y * 3 + c) % 53 == 0)
                    v = (x + y) % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                         : (x % 3   ? 65510.0
                                            : x % 2 ? 70000.0
                                                    : -1.0);
                TestFrame::set(slice, x, y, v);
            }
        ++c;
    }
}

// One parameter of the suite. A quality of 0 leaves the header's video quality unset, as headerOf
// shows.
struct CodecCase {
    const char* name;
    VideoCompression compression;
    PixelType type;
    bool alpha;
    int quality;
    // PixelType(-1) marks "no other type". Only when it is set are the G and A channels, where
    // present, inserted again with this type.
    PixelType other = PixelType(-1); // of "G" and "A" where not the type
    bool yCbCr = false;              // "Y", "Cb", "Cr" in place of "R", "G", "B"
};

// Each row's name becomes the test's name, so rows must have distinct names made of characters
// gtest accepts.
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
    {"png_16", V::PNG, P::UInt16, false, 0},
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
    {"openexr_ycbcr", V::OpenEXR, P::Half, true, 0, P::Half, true},
};

// gtest finds this overload by argument-dependent lookup, because it sits in the same namespace as
// CodecCase. It prints the case by name in failure messages.
void PrintTo(const CodecCase& c, std::ostream* out)
{
    *out << c.name;
}

// Here is one trace. jpegls_mixed yields R, G, B and A as UInt12, then inserts G and A again as
// UInt8. openexr_ycbcr yields Y, Cb, Cr and A as Half. It has no G, so only A is inserted again.
Header headerOf(const CodecCase& c)
{
    std::vector<std::string> names = {"R", "G", "B"};
    if (c.yCbCr) names = {"Y", "Cb", "Cr"};
    if (c.alpha) names.push_back("A");
    Header header = movieHeader(box(0, 0, Width - 1, Height - 1), c.compression, names, c.type);
    if (c.other != PixelType(-1))
        for (const char* name : {"G", "A"})
            if (header.channels().findChannel(name)) header.channels().insert(name, Channel(c.other));
    if (c.quality > 0) header.setVideoQuality(c.quality);
    return header;
}

const Imath::Box2i whole = box(0, 0, Width - 1, Height - 1);

// A frame's layout: the host's world (of the first slice's type), planes,
// or slices interleaved with gap bytes after each row.
enum class Kind { World, Planar, Interleaved };

// gap is read only for Interleaved layouts.
struct Layout {
    const char* name;
    Kind kind;
    std::vector<std::pair<const char*, PixelType>> slices;
    Imath::Box2i window;
    std::size_t gap;
};

// World takes only the first slice's type and ignores the other slices and the gap. Planar ignores
// the gap. Interleaved uses every field.
LaidFrame laidOut(const Layout& layout)
{
    switch (layout.kind) {
    case Kind::World:
        return world(layout.slices.front().second, layout.window);
    case Kind::Planar:
        return LaidFrame::planar(layout.window, layout.slices);
    case Kind::Interleaved:
        break;
    }
    return LaidFrame::interleaved(layout.window, layout.slices, layout.gap);
}

const std::vector<std::pair<const char*, PixelType>> rgba(PixelType type)
{
    return {{"R", type}, {"G", type}, {"B", type}, {"A", type}};
}

const std::vector<std::pair<const char*, PixelType>> rgb(PixelType type)
{
    return {{"R", type}, {"G", type}, {"B", type}};
}

// Frames a codec is handed to store: the host's worlds, the channels' own
// layouts, and the odd ones.
const std::vector<Layout> sourceFrames = {
    {"world 8", Kind::World, {{"A", P::UInt8}}, whole, 0},
    {"world 16", Kind::World, {{"A", P::UInt16Scale32768}}, whole, 0},
    {"world float", Kind::World, {{"A", P::Float}}, whole, 0},
    {"world of 16-bit words", Kind::World, {{"A", P::UInt16}}, whole, 0},
    {"planar 8", Kind::Planar, rgba(P::UInt8), whole, 0},
    {"planar 10", Kind::Planar, rgba(P::UInt10), whole, 0},
    {"planar 12", Kind::Planar, rgb(P::UInt12), whole, 0},
    {"interleaved RGBA 16", Kind::Interleaved, rgba(P::UInt16), whole, 0},
    {"interleaved RGB half", Kind::Interleaved, rgb(P::Half), whole, 0},
    {"interleaved RGBA float", Kind::Interleaved, rgba(P::Float), whole, 8},
    {"interleaved RGB uint", Kind::Interleaved, rgb(P::UInt32), whole, 0},
    {"without G and A", Kind::Interleaved, {{"B", P::UInt8}, {"R", P::UInt8}}, whole, 0},
    {"mixed types",
     Kind::Planar,
     {{"R", P::UInt8}, {"G", P::Float}, {"B", P::UInt16Scale32768}, {"A", P::UInt16}},
     whole,
     0},
    {"Y'CbCr", Kind::Planar, {{"Y", P::UInt8}, {"Cb", P::UInt8}, {"Cr", P::UInt8}, {"A", P::UInt8}}, whole, 0},
    {"other window", Kind::World, {{"A", P::UInt8}}, box(3, -2, Width + 1, Height - 4), 0},
};

// Frames a codec draws into.
const std::vector<Layout> destinationFrames = {
    {"world 8", Kind::World, {{"A", P::UInt8}}, whole, 0},
    {"world 16", Kind::World, {{"A", P::UInt16Scale32768}}, whole, 0},
    {"world float", Kind::World, {{"A", P::Float}}, whole, 0},
    {"world of 16-bit words", Kind::World, {{"A", P::UInt16}}, whole, 0},
    {"planar 16 with Z",
     Kind::Planar,
     {{"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}, {"A", P::UInt16}, {"Z", P::Float}},
     whole,
     0},
    {"interleaved RGBA 8", Kind::Interleaved, rgba(P::UInt8), whole, 0},
    {"interleaved BGR half", Kind::Interleaved, {{"B", P::Half}, {"G", P::Half}, {"R", P::Half}}, whole, 6},
    {"interleaved RGB uint", Kind::Interleaved, rgb(P::UInt32), whole, 0},
    {"mixed types",
     Kind::Planar,
     {{"R", P::UInt8}, {"G", P::Float}, {"B", P::UInt16Scale32768}, {"A", P::UInt12}},
     whole,
     0},
    {"G only", Kind::Planar, {{"G", P::UInt10}}, whole, 0},
    {"Y'CbCr", Kind::Planar, {{"Y", P::UInt8}, {"Cb", P::UInt8}, {"Cr", P::UInt8}, {"A", P::UInt8}}, whole, 0},
    {"larger window", Kind::World, {{"A", P::UInt8}}, box(-2, -1, Width + 2, Height), 0},
    {"smaller window", Kind::World, {{"A", P::Float}}, box(1, 2, Width - 3, Height - 2), 0},
};

// The two paths' outputs are compared byte for byte. The clock is therefore pinned, so a creation
// time that a codec writes into its bytes is the same for both. TearDown hands the clock back for
// other suites.
class ConvertingPaths : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override { platform::SetClock(1000000000); } // the DPX header's creation time
    void TearDown() override { platform::UseSystemClock(); }
};

// What one codec stores of a frame, or the error it raises.
std::string storedOrError(const std::function<void()>& compress, VideoCodec& codec)
{
    // errorOf yields "(nothing thrown)" when the call returns. Any other text is a thrown message,
    // so the two paths match only if they throw the same message.
    const std::string error = errorOf([&] { compress(); });
    if (error != "(nothing thrown)") return "error: " + error;
    const vevido::DataChunkPtr chunk = codec.getNextData();
    // Storing nothing, or queuing a second chunk, is reported as a fixed string instead of bytes.
    // That way a difference in how many chunks each path queues still makes got and want differ.
    if (!chunk || codec.getNextData()) return "not one chunk";
    return std::string(reinterpret_cast<const char*>(chunk->Data), std::size_t(chunk->Size));
}

// Two codecs, each taking every frame in turn (Dirac numbers its pictures).
TEST_P(ConvertingPaths, CompressConvertingStoresWhatTheConvertedCopyStores)
{
    PoolThreads pool(3);
    const Header header = headerOf(GetParam());
    // Both codecs come from one header and take the same frames in the same order, so any state a
    // codec keeps from picture to picture advances alike on both paths.
    std::unique_ptr<VideoCodec> shortPath = writingCodec(header);
    std::unique_ptr<VideoCodec> longPath = writingCodec(header);
    int f = 0;
    for (const Layout& source : sourceFrames) {
        SCOPED_TRACE(source.name);
        LaidFrame frame = laidOut(source);
        paint(frame, f++);
        const std::string got =
            storedOrError([&] { shortPath->compressConverting(*frame.buffer, header.channels()); }, *shortPath);
        const std::string want = storedOrError(
            [&] {
                // When convertForChannels returns null, the long path compresses the frame as it
                // was handed.
                vevido::SmartPtr<FrameBuffer> converted = convertForChannels(*frame.buffer, header.channels());
                longPath->compress(converted ? *converted : *frame.buffer);
            },
            *longPath);
        // The stored bytes are binary, so only their sizes are printed, plus the long path's error
        // when it raised one.
        EXPECT_TRUE(got == want) << got.size() << " bytes stored, " << want.size() << " wanted"
                                 << (want.compare(0, 7, "error: ") == 0 ? " (" + want + ")" : "");
    }
}

TEST_P(ConvertingPaths, DecompressIntoDrawsWhatTheDecodedFrameDraws)
{
    PoolThreads pool(3);
    const Header header = headerOf(GetParam());
    std::vector<vevido::DataChunkPtr> chunks;
    // The two chunks come from different worlds, first UInt16Scale32768 and then Float. Each is
    // made by a fresh writing codec.
    for (int f = 0; f < 2; ++f) {
        LaidFrame frame = world(f == 0 ? P::UInt16Scale32768 : P::Float);
        paint(frame, f);
        chunks.push_back(compressed(*writingCodec(header), *frame.buffer));
    }
    std::unique_ptr<VideoCodec> writing = writingCodec(header);
    ChannelList channels;
    // The single short-path codec decodes both chunks into every destination in turn, so it takes
    // frame after frame. The writing codec only supplies what the reading codecs are built from.
    std::unique_ptr<VideoCodec> shortPath = readingCodec(*writing, channels);
    int f = 0;
    for (const Layout& destination : destinationFrames)
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(::testing::Message() << destination.name << ", frame " << k);
            LaidFrame got = laidOut(destination);
            // got and want are painted with the same f, so they start identical. Samples that
            // decoding leaves alone, such as Z or pixels outside the picture, must then stay
            // equal. f advances once per pair.
            paint(got, f);
            LaidFrame want = laidOut(destination);
            paint(want, f++);
            const vevido::DataChunk& chunk = *chunks[std::size_t(k)];
            // A false return means the codec declined. got must still hold its painting, proving
            // nothing was written. Then the long route fills it from the codec's own decoded
            // frame.
            if (!shortPath->decompressInto(chunk, *got.buffer)) {
                EXPECT_TRUE(got.memory == want.memory) << "declined, having drawn";
                shortPath->decompress(chunk);
                vevido::SmartPtr<FrameBuffer> decoded = shortPath->getNextFrame();
                ASSERT_TRUE(decoded);
                got.buffer->copyFromFrame(*decoded);
            }
            // Neither route may leave a frame queued. A successful decompressInto queues none, and
            // the fallback has taken its own.
            EXPECT_FALSE(shortPath->getNextFrame());

            ChannelList ignored;
            // A fresh long-path codec decodes each chunk on its own, giving the reference the
            // short path is held to.
            std::unique_ptr<VideoCodec> longPath = readingCodec(*writing, ignored);
            longPath->decompress(chunk);
            vevido::SmartPtr<FrameBuffer> decoded = longPath->getNextFrame();
            ASSERT_TRUE(decoded);
            want.buffer->copyFromFrame(*decoded);
            EXPECT_TRUE(got.memory == want.memory);
        }
}

// OpenEXR opens an image once whatever it is drawn into: what it cannot
// read straight into the destination (half into 8- or 16-bit worlds, Y'CbCr,
// other windows) it decodes as decompress does and copies in, queuing
// nothing, rather than declining and having the caller open it again.
TEST(ConvertingPathsOpenEXR, DecompressIntoTakesEveryDestination)
{
    PoolThreads pool(3);
    // Only the OpenEXR rows are run, each with a Float world encoded once. The reading codec must
    // accept every destination and queue no frame, whatever the window, channels or types.
    for (const CodecCase& c : codecCases) {
        if (c.compression != V::OpenEXR) continue;
        SCOPED_TRACE(c.name);
        const Header header = headerOf(c);
        LaidFrame frame = world(P::Float);
        paint(frame, 0);
        std::unique_ptr<VideoCodec> writing = writingCodec(header);
        const vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
        ChannelList channels;
        std::unique_ptr<VideoCodec> reading = readingCodec(*writing, channels);
        for (const Layout& destination : destinationFrames) {
            SCOPED_TRACE(destination.name);
            LaidFrame into = laidOut(destination);
            EXPECT_TRUE(reading->decompressInto(*chunk, *into.buffer));
            EXPECT_FALSE(reading->getNextFrame());
        }
    }
}

// The test names come from the row names, such as
// Codecs/ConvertingPaths.DecompressIntoDrawsWhatTheDecodedFrameDraws/png_16_alpha.
INSTANTIATE_TEST_SUITE_P(Codecs, ConvertingPaths, ::testing::ValuesIn(codecCases),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

} // namespace
