// The JPEG 2000 codec: exact lossless round trips at every depth, the
// codestream's settings read from its markers, lossy quality, small
// pictures, codestreams that do not match the window, and movies that
// ffmpeg reads.
#include "movie/codecs/JPEG2000Codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "CodecTestSupport.h"
#include "core/Messages.h"
#include "movie/codecs/CodecRegistry.h"
#include "tests/support/Gate.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

const std::vector<std::string> RGB = {"R", "G", "B"};
const std::vector<std::string> RGBA = {"R", "G", "B", "A"};

Header header(const Imath::Box2i& window, const std::vector<std::string>& channels, PixelType type, int quality = 0)
{
    Header h = movieHeader(window, VideoCompression::JPEG2000, channels, type);
    if (quality) h.setVideoQuality(quality);
    return h;
}

std::unique_ptr<VideoCodec> writer(const Header& h)
{
    return writingCodec(h);
}

vevido::SmartPtr<FrameBuffer> decoded(VideoCodec& writing, const vevido::DataChunk& chunk)
{
    return decodedOrRefused(writing.descriptor(), chunk);
}

std::string refusal(VideoCodec& writing, const vevido::DataChunk& chunk)
{
    std::string error;
    decodedOrRefused(writing.descriptor(), chunk, &error);
    return error;
}

// ---- The codestream's main header ----------------------------------------------

unsigned be16(const std::vector<QelMxf::UInt8>& b, std::size_t at)
{
    return unsigned(b.at(at)) << 8 | b.at(at + 1);
}

std::uint32_t be32(const std::vector<QelMxf::UInt8>& b, std::size_t at)
{
    return std::uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

// Where the segment of the marker starts (at its length field) in the main
// header; 0 when it has none.
std::size_t segmentAt(const std::vector<QelMxf::UInt8>& codestream, unsigned marker)
{
    if (be16(codestream, 0) != 0xff4f) return 0; // SOC
    for (std::size_t at = 2; at + 4 <= codestream.size();) {
        const unsigned found = be16(codestream, at);
        if (found == 0xff90) return 0; // SOT: the first tile
        if (found == marker) return at + 2;
        at += 2 + be16(codestream, at + 2);
    }
    return 0;
}

struct SizMarker {
    unsigned rsiz = 0;
    std::uint32_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0, xtsiz = 0, ytsiz = 0, xtosiz = 0, ytosiz = 0;
    std::vector<std::vector<int>> components; // Ssiz, XRsiz, YRsiz

    explicit SizMarker(const std::vector<QelMxf::UInt8>& codestream)
    {
        const std::size_t at = segmentAt(codestream, 0xff51);
        if (!at) return;
        rsiz = be16(codestream, at + 2);
        std::uint32_t* fields[] = {&xsiz, &ysiz, &xosiz, &yosiz, &xtsiz, &ytsiz, &xtosiz, &ytosiz};
        for (int i = 0; i < 8; ++i) *fields[i] = be32(codestream, at + 4 + 4 * i);
        const unsigned count = be16(codestream, at + 36);
        for (unsigned c = 0; c < count; ++c)
            components.push_back(
                {codestream.at(at + 38 + 3 * c), codestream.at(at + 39 + 3 * c), codestream.at(at + 40 + 3 * c)});
    }
};

struct CodMarker {
    int layers = -1, levels = -1, transform = -1;

    explicit CodMarker(const std::vector<QelMxf::UInt8>& codestream)
    {
        const std::size_t at = segmentAt(codestream, 0xff52);
        if (!at) return;
        layers = int(be16(codestream, at + 4));
        levels = codestream.at(at + 7);
        transform = codestream.at(at + 11); // 0: 9/7 irreversible, 1: 5/3 reversible
    }
};

// ---- Pictures ------------------------------------------------------------------------------

// The largest sample of a type: 1 for floats.
double fullScale(PixelType type)
{
    return type == P::Float ? 1 : std::pow(2.0, pixelTypeBits(type)) - 1;
}

// A smooth picture with a little texture, as a lossy coder meets them: 8
// or 16-bit samples, or floats from 0 to 1.
struct SmoothFrame {
    vevido::SmartPtr<FrameBuffer> buffer;

    SmoothFrame(int width, int height, int count, PixelType type)
        : buffer(new FrameBuffer(width, height)), words(count), bytes(count), floats(count)
    {
        const double peak = fullScale(type);
        const std::size_t size = pixelTypeSize(type);
        for (int c = 0; c < count; ++c) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double v =
                        0.5 + 0.3 * std::sin(x / 9.0 + c) * std::cos(y / 7.0) + 0.02 * std::sin(x * 1.7 + y * 2.3);
                    if (type == P::Float)
                        floats[c].push_back(float(v));
                    else if (type == P::UInt8)
                        bytes[c].push_back(std::uint8_t(std::lround(v * peak)));
                    else
                        words[c].push_back(std::uint16_t(std::lround(v * peak)));
                }
            char* base = type == P::Float   ? reinterpret_cast<char*>(floats[c].data())
                         : type == P::UInt8 ? reinterpret_cast<char*>(bytes[c].data())
                                            : reinterpret_cast<char*>(words[c].data());
            buffer->insert(RGBA[c].c_str(), Slice(type, base, size, size * std::size_t(width)));
        }
    }

private:
    std::vector<std::vector<std::uint16_t>> words;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::vector<float>> floats;
};

// PSNR over every sample of the named channels, against the full scale.
double psnr(const FrameBuffer& a, const FrameBuffer& b, const std::vector<std::string>& names, PixelType type)
{
    const Imath::Box2i& w = a.dataWindow;
    double squares = 0;
    std::size_t n = 0;
    for (const std::string& name : names)
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x) {
                const double d =
                    sampleAt(*a.findSlice(name.c_str()), x, y) - sampleAt(*b.findSlice(name.c_str()), x, y);
                squares += d * d;
                ++n;
            }
    const double peak = fullScale(type);
    return squares == 0 ? 1000 : 10 * std::log10(peak * peak / (squares / double(n)));
}

// The smooth picture of that size through the file-level output and input
// files at that quality: how close it comes back, and the codestream
// stored.
double storedPsnr(int width, int height, const std::vector<std::string>& channels, PixelType type, int quality,
                  std::vector<QelMxf::UInt8>* codestream = nullptr)
{
    const Imath::Box2i window = box(0, 0, width - 1, height - 1);
    SmoothFrame frame(width, height, int(channels.size()), type);
    MemoryStream stream;
    {
        OutputFile out(stream, header(window, channels, type, quality));
        out.pushFrame(*frame.buffer);
        out.finish();
    }
    if (codestream) {
        MemoryStream stored(stream.Data);
        *codestream = StoredMovie(stored).pictures.at(0);
    }
    MemoryStream reading(stream.Data);
    InputFile in(reading);
    ChannelList wanted;
    for (const std::string& name : channels) wanted.insert(name.c_str(), Channel(type));
    vevido::SmartPtr<FrameBuffer> back = newPlanarFrameBuffer(window, wanted);
    in.getFrame(0, *back);
    return psnr(*frame.buffer, *back, channels, type);
}

} // namespace

TEST(JPEG2000, LosslessAtEveryDepth)
{
    struct Case {
        PixelType type;
        std::vector<std::string> channels;
        Imath::Box2i window;
        int threads;
    };
    const Case cases[] = {
        {P::UInt8, RGB, box(0, 0, 66, 44), 0},
        {P::UInt10, RGBA, box(0, 0, 66, 44), 0},
        {P::UInt12, RGB, box(0, 0, 40, 33), 0},
        {P::UInt16, RGBA, box(0, 0, 40, 33), 0},
        // Windows away from the origin; runs of rows on the pool.
        {P::UInt8, RGBA, box(7, 3, 48, 40), 2},
        {P::UInt16, RGB, box(-5, -9, 250, 150), 4},
        {P::UInt12, RGBA, box(0, 0, 299, 119), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " channels " << c.channels.size() << " window "
                                          << c.window.min.x << "," << c.window.min.y);
        PoolThreads pool(c.threads);
        std::unique_ptr<VideoCodec> codec = writer(header(c.window, c.channels, c.type));
        EXPECT_EQ(codec->dataWindow(), c.window);
        for (int f = 0; f < 2; ++f) {
            TestFrame frame(c.window, c.channels, c.type, f);
            vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
            ASSERT_TRUE(chunk);
            const CodMarker cod(BytesOf(*chunk));
            EXPECT_EQ(cod.layers, 1);
            EXPECT_EQ(cod.transform, 1);
            vevido::SmartPtr<FrameBuffer> back = decoded(*codec, *chunk);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->dataWindow, c.window);
            EXPECT_TRUE(holdsPattern(*back, c.channels, c.type, f));
            for (const auto& slice : back->slices) EXPECT_EQ(slice.second.type, c.type);
            EXPECT_EQ(back->slices.size(), c.channels.size());
        }
    }
}

TEST(JPEG2000, FramesOfOtherTypesAndWindowsAreConverted)
{
    // A 16-bit codec given 8-bit samples and no "B": scaled up, B stored as 0.
    const Imath::Box2i window = box(0, 0, 39, 29);
    std::unique_ptr<VideoCodec> codec = writer(header(window, RGB, P::UInt16));
    TestFrame frame(window, {"R", "G"}, P::UInt8, 0);
    vevido::SmartPtr<FrameBuffer> back = decoded(*codec, *compressed(*codec, *frame.buffer));
    ASSERT_TRUE(back);
    for (int y = 0; y <= 29; ++y)
        for (int x = 0; x <= 39; ++x) {
            ASSERT_EQ(sampleAt(*back->findSlice("R"), x, y), samplePattern(P::UInt8, 0, 0, x, y) * 257);
            ASSERT_EQ(sampleAt(*back->findSlice("B"), x, y), 0);
        }

    // A frame of a smaller window: what it lacks is 0.
    TestFrame part(box(0, 0, 19, 29), RGB, P::UInt16, 1);
    back = decoded(*codec, *compressed(*codec, *part.buffer));
    ASSERT_TRUE(back);
    EXPECT_EQ(sampleAt(*back->findSlice("G"), 19, 5), samplePattern(P::UInt16, 1, 1, 19, 5));
    EXPECT_EQ(sampleAt(*back->findSlice("G"), 20, 5), 0);
}

TEST(JPEG2000, DescriptorAndSubDescriptorFromTheCodestream)
{
    struct Case {
        PixelType type;
        std::vector<std::string> channels;
        Imath::Box2i window;
        std::string layout;
    };
    const Case cases[] = {
        {P::UInt8, RGB, box(0, 0, 63, 47), "R8 G8 B8 "},
        {P::UInt10, RGBA, box(0, 0, 63, 47), "R10 G10 B10 A10 "},
        {P::UInt12, RGB, box(5, 6, 44, 30), "R12 G12 B12 "},
        {P::UInt16, RGBA, box(0, 0, 9, 4), "R16 G16 B16 A16 "},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VideoCodec> codec = writer(header(c.window, c.channels, c.type));
        EXPECT_EQ(layoutOf(*codec), c.layout);
        const QelMxf::VideoDescriptor& d = *codec->descriptor();
        EXPECT_EQ(d.codec(), QelMxf::CodecJPEG2000);
        EXPECT_EQ(d.elementType(), 0x08);

        TestFrame frame(c.window, c.channels, c.type, 0);
        const SizMarker siz(BytesOf(*compressed(*codec, *frame.buffer)));
        ASSERT_EQ(siz.components.size(), c.channels.size()) << c.layout;
        EXPECT_EQ(siz.xsiz, std::uint32_t(c.window.max.x - c.window.min.x + 1));
        EXPECT_EQ(siz.ysiz, std::uint32_t(c.window.max.y - c.window.min.y + 1));
        EXPECT_EQ(
            std::vector<std::int64_t>({d.Rsiz, d.Xsiz, d.Ysiz, d.XOsiz, d.YOsiz, d.XTsiz, d.YTsiz, d.XTOsiz, d.YTOsiz}),
            std::vector<std::int64_t>(
                {siz.rsiz, siz.xsiz, siz.ysiz, siz.xosiz, siz.yosiz, siz.xtsiz, siz.ytsiz, siz.xtosiz, siz.ytosiz}))
            << c.layout;
        std::vector<std::vector<int>> sizing;
        for (const QelMxf::PictureComponentSize& s : d.PictureComponentSizing)
            sizing.push_back({s.Ssiz, s.XRsiz, s.YRsiz});
        EXPECT_EQ(sizing, siz.components) << c.layout;
        EXPECT_EQ(siz.components[0], (std::vector<int>{pixelTypeBits(c.type) - 1, 1, 1}));
    }
}

TEST(JPEG2000, ConstructionRefusals)
{
    EXPECT_EQ(errorOf([] { writer(header(box(0, 0, 9, 9), {"G", "B", "A"}, P::UInt8)); }), "Expected RGB(A) channels");
    Header noRate = header(box(0, 0, 9, 9), RGB, P::UInt8);
    noRate.erase("frameRate");
    EXPECT_EQ(errorOf([&] { writer(noRate); }), "Cannot find image attribute");

    // Reading: the layout names alpha and the depth.
    QelMxf::RGBADescriptor d(Rational(25, 1), 16, 8, QelMxf::CodecJPEG2000);
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::JPEG2000, AudioCompression::PCM, 0, 0);
    ChannelList channels;
    JPEG2000CodecInfo().createForReading(&d, ignored, channels);
    EXPECT_EQ(channels.findChannel("R")->type, P::UInt10); // no layout: 10 bits
    EXPECT_FALSE(channels.findChannel("A"));
    d.PixelLayout = {{'R', 12}, {'G', 12}, {'B', 12}, {'A', 12}};
    ChannelList withAlpha;
    JPEG2000CodecInfo().createForReading(&d, ignored, withAlpha);
    EXPECT_EQ(withAlpha.findChannel("A")->type, P::UInt12);
    d.PixelLayout = {{'R', 32}, {'G', 32}, {'B', 32}};
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { JPEG2000CodecInfo().createForReading(&d, ignored, channels); }),
              "Unexpected bit depth");
    d.PixelLayout.clear();
    d.StoredWidth = 0;
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { JPEG2000CodecInfo().createForReading(&d, ignored, channels); }),
              "Image size out of range");
    QelMxf::CDCIDescriptor cdci(Rational(25, 1), 16, 8, QelMxf::CodecDiracYCbCr);
    EXPECT_THROW(JPEG2000CodecInfo().createForReading(&cdci, ignored, channels), std::bad_cast);
    EXPECT_EQ(errorOf<QelMxf::NullExc>([&] { JPEG2000CodecInfo().createForReading(nullptr, ignored, channels); }),
              "NULL descriptor");
}

TEST(JPEG2000, LossyLayersWaveletAndQuality)
{
    // OpenJPEG aims its layers at their targets through the wavelet
    // domain; the decoded picture lands within about 2 dB of the last.
    const double margin = 2.5;
    struct Case {
        PixelType type;
        int quality;
    };
    const Case cases[] = {{P::UInt8, 1},  {P::UInt8, 50},  {P::UInt8, 80},
                          {P::UInt16, 1}, {P::UInt16, 80}, {P::UInt16, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " quality " << c.quality);
        SmoothFrame frame(96, 80, 3, c.type);
        std::unique_ptr<VideoCodec> codec = writer(header(box(0, 0, 95, 79), RGB, c.type, c.quality));
        vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
        const CodMarker cod(BytesOf(*chunk));
        EXPECT_EQ(cod.layers, 10);
        EXPECT_EQ(cod.transform, 0);
        EXPECT_EQ(cod.levels, 5);
        vevido::SmartPtr<FrameBuffer> back = decoded(*codec, *chunk);
        ASSERT_TRUE(back);
        const double target = c.quality / 4.0 + 25;
        EXPECT_GE(psnr(*frame.buffer, *back, RGB, c.type), target - margin);
    }

    // Quality 1 keeps far less than quality 100.
    SmoothFrame frame(96, 80, 3, P::UInt8);
    std::unique_ptr<VideoCodec> low = writer(header(box(0, 0, 95, 79), RGB, P::UInt8, 1));
    std::unique_ptr<VideoCodec> high = writer(header(box(0, 0, 95, 79), RGB, P::UInt8, 100));
    vevido::DataChunkPtr lowChunk = compressed(*low, *frame.buffer);
    vevido::DataChunkPtr highChunk = compressed(*high, *frame.buffer);
    EXPECT_LT(lowChunk->Size * 3, highChunk->Size);
    EXPECT_LT(psnr(*frame.buffer, *decoded(*low, *lowChunk), RGB, P::UInt8) + 10,
              psnr(*frame.buffer, *decoded(*high, *highChunk), RGB, P::UInt8));
}

TEST(JPEG2000, SmallPicturesTakeFewerResolutions)
{
    struct Case {
        int width, height, levels;
    };
    const Case cases[] = {{1, 1, 0}, {2, 7, 1}, {5, 3, 1}, {16, 40, 4}, {31, 31, 4}, {40, 32, 5}, {32, 1000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        for (int quality : {0, 80}) {
            const Imath::Box2i window = box(0, 0, c.width - 1, c.height - 1);
            std::unique_ptr<VideoCodec> codec = writer(header(window, RGBA, P::UInt8, quality));
            TestFrame frame(window, RGBA, P::UInt8, 3);
            vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
            ASSERT_TRUE(chunk);
            EXPECT_EQ(CodMarker(BytesOf(*chunk)).levels, c.levels);
            vevido::SmartPtr<FrameBuffer> back = decoded(*codec, *chunk);
            ASSERT_TRUE(back);
            if (!quality) {
                EXPECT_TRUE(holdsPattern(*back, RGBA, P::UInt8, 3));
            }
        }
    }
}

// Lossy pictures with a side of one or two pixels come back at least as
// close as the same picture does at a normal size and the same quality,
// through the files at 8 bits with alpha, 16 bits and float (stored as 16
// bits): they are coded losslessly (OpenJPEG's layers dropped whole bands
// of them: a 2x2 picture at quality 100 came back at 18 dB). From three
// pixels a side they keep the lossy layers.
TEST(JPEG2000, TinyLossyPicturesComeBackAsCloseAsNormalOnes)
{
    struct Depth {
        PixelType type;
        std::vector<std::string> channels;
    };
    const Depth depths[] = {{P::UInt8, RGBA}, {P::UInt16, RGB}, {P::Float, RGBA}};
    struct Size {
        int width, height;
        bool layered;
    };
    const Size sizes[] = {{1, 1, false},  {2, 1, false}, {1, 2, false}, {2, 2, false}, {1, 9, false},
                          {40, 2, false}, {3, 3, true},  {3, 40, true}, {9, 5, true}};
    for (const Depth& d : depths)
        for (int quality : {100, 60, 1}) {
            const double normal = storedPsnr(96, 80, d.channels, d.type, quality);
            for (const Size& size : sizes) {
                SCOPED_TRACE(::testing::Message()
                             << size.width << "x" << size.height << " type " << int(d.type) << " quality " << quality);
                std::vector<QelMxf::UInt8> codestream;
                // The layers of a normal picture land within a dB or so of
                // each other from one picture to the next.
                EXPECT_GE(storedPsnr(size.width, size.height, d.channels, d.type, quality, &codestream), normal - 1.0);
                const CodMarker cod(codestream);
                EXPECT_EQ(cod.layers, size.layered ? 10 : 1);
                EXPECT_EQ(cod.transform, size.layered ? 0 : 1);
            }
        }
}

TEST(JPEG2000, PoolThreadsChangeNoByte)
{
    for (int quality : {0, 60}) {
        SmoothFrame frame(320, 200, 4, P::UInt12);
        Header h = header(box(0, 0, 319, 199), RGBA, P::UInt12, quality);
        std::vector<QelMxf::UInt8> alone;
        {
            PoolThreads pool(0);
            alone = BytesOf(*compressed(*writer(h), *frame.buffer));
        }
        PoolThreads pool(4);
        for (int run = 0; run < 3; ++run)
            EXPECT_TRUE(BytesOf(*compressed(*writer(h), *frame.buffer)) == alone) << "quality " << quality;
    }
}

// OpenJPEG borrows the pool's free threads for a picture, none where
// fewer than two are free: one would only stand in for the calling thread,
// which waits for it, while a task of the pool's waited for the loan. The
// loan is read where OpenJPEG says which tile it codes, and where it reads
// a codestream's header, both within the loan.
TEST(JPEG2000, NoLoneThreadIsBorrowed)
{
    struct Loans {
        std::mutex lock;
        std::vector<int> seen;
        static void write(const char* text, std::size_t length, void* context)
        {
            Loans& loans = *static_cast<Loans*>(context);
            const std::string line(text, length);
            if (line.find("tile number") == std::string::npos && line.find("main header") == std::string::npos)
                return;
            std::lock_guard<std::mutex> guard(loans.lock);
            loans.seen.push_back(vevido::Workers::process().lentThreads());
        }
    };
    struct Case {
        int limit;
        int held; // pool threads kept at work meanwhile
        int lent;
    };
    const Case cases[] = {{1, 0, 0}, {2, 1, 0}, {2, 0, 2}, {4, 3, 0}, {4, 2, 2}};
    SmoothFrame frame(64, 48, 3, P::UInt8);
    const Header h = header(box(0, 0, 63, 47), RGB, P::UInt8);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", " << c.held << " at work");
        PoolThreads pool(c.limit);
        vevido::test::Gate gate;
        for (int t = 0; t < c.held; ++t) ASSERT_TRUE(vevido::Workers::process().post([&] { gate.pass(); }));
        const bool held = gate.waitFor(c.held);
        if (!held) gate.release();
        ASSERT_TRUE(held);
        Loans loans;
        std::unique_ptr<VideoCodec> codec = writer(h);
        vevido::DataChunkPtr chunk;
        {
            vevido::MessageCapture restoring; // the writer before it, once done
            vevido::SetMessageWriter(&Loans::write, &loans);
            chunk = compressed(*codec, *frame.buffer);
            decoded(*codec, *chunk);
        }
        gate.release();
        vevido::Workers::process().waitIdle();
        ASSERT_GE(loans.seen.size(), 2u);
        for (int lent : loans.seen) EXPECT_EQ(lent, c.lent);
    }

    // On one of the pool's threads (a frame coded beside others, which the
    // pool's other threads code) nothing is borrowed, however many are free.
    SCOPED_TRACE("on a pool thread");
    PoolThreads pool(4);
    Loans loans;
    std::unique_ptr<VideoCodec> codec = writer(h);
    vevido::DataChunkPtr chunk;
    {
        vevido::MessageCapture restoring;
        vevido::SetMessageWriter(&Loans::write, &loans);
        ASSERT_TRUE(vevido::Workers::process().post([&] { chunk = compressed(*codec, *frame.buffer); }));
        vevido::Workers::process().waitIdle();
    }
    ASSERT_TRUE(chunk);
    ASSERT_GE(loans.seen.size(), 1u);
    for (int lent : loans.seen) EXPECT_EQ(lent, 0);
}

TEST(JPEG2000, CodestreamsThatDoNotFitAreRefused)
{
    const Imath::Box2i window = box(0, 0, 47, 31);
    std::unique_ptr<VideoCodec> rgb = writer(header(window, RGB, P::UInt16));
    std::unique_ptr<VideoCodec> rgba = writer(header(window, RGBA, P::UInt16));
    TestFrame frame(window, RGBA, P::UInt16, 0);
    const std::vector<QelMxf::UInt8> good = BytesOf(*compressed(*rgb, *frame.buffer));
    const std::size_t siz = segmentAt(good, 0xff51);
    ASSERT_NE(siz, 0u);

    auto patched = [&](std::size_t at, std::vector<QelMxf::UInt8> bytes) {
        std::vector<QelMxf::UInt8> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return ChunkOf(b);
    };
    const std::string error = "JPEG 2000 decompression error";
    struct Case {
        const char* what;
        VideoCodec* codec;
        vevido::DataChunkPtr chunk;
    };
    const Case cases[] = {
        {"fewer components than the codec", rgba.get(), ChunkOf(good)},
        {"a wider picture", rgb.get(),
         patched(siz + 4, {0, 0, 0, 49, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 49})},
        {"a narrower picture", rgb.get(),
         patched(siz + 4, {0, 0, 0, 40, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40})},
        {"a shorter picture", rgb.get(),
         patched(siz + 4, {0, 0, 0, 48, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 20})},
        {"a subsampled component", rgb.get(), patched(siz + 39 + 3, {2})},
        {"17-bit samples", rgb.get(), patched(siz + 38 + 6, {16})},
        {"cut short", rgb.get(), ChunkOf(std::vector<QelMxf::UInt8>(good.begin(), good.begin() + good.size() / 2))},
        {"cut in the main header", rgb.get(),
         ChunkOf(std::vector<QelMxf::UInt8>(good.begin(), good.begin() + siz + 20))},
        {"no codestream", rgb.get(), ChunkOf(std::vector<QelMxf::UInt8>(200, 0x5a))},
        {"one byte", rgb.get(), ChunkOf({0xff})},
        {"empty", rgb.get(), vevido::DataChunkPtr(new vevido::DataChunk)},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(*c.codec, *c.chunk), error) << c.what;

    // The same codestream fits a codec of its own kind.
    vevido::SmartPtr<FrameBuffer> back = decoded(*rgb, *ChunkOf(good));
    ASSERT_TRUE(back);
    EXPECT_TRUE(holdsPattern(*back, RGB, P::UInt16, 0));
}

// A main header that sets a tile per pixel over the window: OpenJPEG would
// set up 49152 tile-components (hundreds of MiB) before anything else.
TEST(JPEG2000, TinyTilesAreRefusedBeforeOpenJPEG)
{
    auto mainHeader = [](int width, int height, int tile) {
        vevido::test::Bytes b;
        b.U16(0xff4f).U16(0xff51).U16(47).U16(0).U32(width).U32(height).U32(0).U32(0).U32(tile).U32(tile).U32(0).U32(0);
        b.U16(3).Raw({7, 1, 1, 7, 1, 1, 7, 1, 1});
        b.U16(0xff52).U16(12).Raw({0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
        b.U16(0xff5c).U16(4).Raw({0x40, 0x40}).U16(0xffd9);
        return ChunkOf(b);
    };
    std::unique_ptr<VideoCodec> codec = writer(header(box(0, 0, 127, 127), RGB, P::UInt8));
    vevido::MessageCapture capture;
    EXPECT_EQ(refusal(*codec, *mainHeader(128, 128, 1)), "JPEG 2000 decompression error");
    EXPECT_EQ(capture.Text(), ""); // refused before OpenJPEG read a byte
    // Tiles of 2 x 2 are within the bound: OpenJPEG reads the header and
    // finds no tile data.
    EXPECT_EQ(refusal(*codec, *mainHeader(128, 128, 2)), "JPEG 2000 decompression error");
    EXPECT_NE(capture.Text(), "");
}

// A tiled codestream ffmpeg wrote (16 x 16 tiles, reversible wavelet)
// decodes to the picture ffmpeg encoded (skipped without ffmpeg).
TEST(JPEG2000, TiledCodestreamFromFfmpeg)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string input = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 ";
    const std::string picture = toolOutput(input + "-pix_fmt rgb24 -f rawvideo -");
    const std::string path = scratchPath("tiled.j2c");
    std::remove(path.c_str());
    toolOutput(input + "-c:v jpeg2000 -format j2k -tile_width 16 -tile_height 16 -pred 1 -pix_fmt rgb24 -f image2 '" +
               path + "'");
    std::ifstream file(path, std::ios::binary);
    const std::vector<QelMxf::UInt8> codestream((std::istreambuf_iterator<char>(file)),
                                                std::istreambuf_iterator<char>());
    ASSERT_EQ(picture.size(), 64u * 48 * 3);
    ASSERT_FALSE(codestream.empty());
    EXPECT_EQ(SizMarker(codestream).xtsiz, 16u);

    std::unique_ptr<VideoCodec> codec = writer(header(box(0, 0, 63, 47), RGB, P::UInt8));
    vevido::SmartPtr<FrameBuffer> back = decoded(*codec, *ChunkOf(codestream));
    ASSERT_TRUE(back);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(sampleAt(*back->findSlice(RGB[c].c_str()), x, y),
                          QelMxf::UInt8(picture[(std::size_t(y) * 64 + x) * 3 + c]))
                    << x << "," << y;
}

// ffmpeg decodes the frames of tiny lossy movies to the samples we wrote
// (skipped without ffmpeg).
TEST(JPEG2000, FfmpegReadsTinyLossyMovies)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        Imath::Box2i window;
        std::vector<std::string> channels;
        PixelType type;
        const char* pixelFormat; // ffmpeg's raw output of the samples, low bytes first
    };
    const Case cases[] = {
        {box(0, 0, 1, 1), RGBA, P::UInt8, "rgba"},
        {box(0, 0, 0, 4), RGB, P::UInt16, "rgb48le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        PatternMovie spec;
        spec.compression = VideoCompression::JPEG2000;
        spec.window = c.window;
        spec.channels = c.channels;
        spec.type = c.type;
        spec.quality = 60;
        spec.frames = 3;
        spec.sound = {};
        MemoryStream stream;
        writeMovie(stream, spec);
        const std::string path = scratchFile(std::string("tiny_") + c.pixelFormat + ".mxf", stream.Data);
        const std::string pictures =
            toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt " + c.pixelFormat + " -");
        const int width = c.window.max.x + 1, height = c.window.max.y + 1;
        const std::size_t count = c.channels.size(), size = pixelTypeSize(c.type);
        ASSERT_EQ(pictures.size(), std::size_t(spec.frames) * width * height * count * size);
        for (int f = 0; f < spec.frames; ++f)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (std::size_t ch = 0; ch < count; ++ch) {
                        unsigned v = 0;
                        std::memcpy(&v, pictures.data() + (((f * height + y) * width + x) * count + ch) * size, size);
                        ASSERT_EQ(v, samplePattern(c.type, f, int(ch), x, y)) << f << " " << x << "," << y;
                    }
    }
}

TEST(JPEG2000, LibraryMessagesGoToTheSinks)
{
    std::unique_ptr<VideoCodec> codec = writer(header(box(0, 0, 7, 7), RGB, P::UInt8));
    vevido::MessageCapture capture;
    EXPECT_EQ(refusal(*codec, *ChunkOf(std::vector<QelMxf::UInt8>(64, 0x5a))), "JPEG 2000 decompression error");
    EXPECT_EQ(capture.Text().rfind("openjpeg error: ", 0), 0u) << capture.Text();
}

namespace {

// The most threads the pool had lent while a line was said, and the lines.
struct LentWhileSaid {
    std::string text;
    int most = -1;

    static void write(const char* text, std::size_t length, void* context)
    {
        LentWhileSaid& seen = *static_cast<LentWhileSaid*>(context);
        seen.text.append(text, length);
        seen.most = std::max(seen.most, vevido::Workers::process().lentThreads());
    }
};

} // namespace

// OpenJPEG's threads are lent by the pool while its codec object lives, as
// many as are free; one would only stand in for the calling thread, which
// waits for it: at a limit of one, none. Seen while OpenJPEG says how its
// decoding goes.
TEST(JPEG2000, OpenJPEGBorrowsNoThreadBelowTwo)
{
    const Imath::Box2i window = box(0, 0, 63, 47);
    SmoothFrame frame(64, 48, 3, P::UInt8);
    std::unique_ptr<VideoCodec> codec = writer(header(window, RGB, P::UInt8));
    const vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
    ChannelList channels;
    std::unique_ptr<VideoCodec> reading = readingCodec(*codec, channels);
    for (int limit : {1, 2, 4}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        PoolThreads pool(limit);
        LentWhileSaid seen;
        {
            vevido::MessageCapture restoring; // the writer before it, once done
            vevido::SetMessageWriter(&LentWhileSaid::write, &seen);
            EXPECT_TRUE(decompressed(*reading, *chunk));
        }
        EXPECT_NE(seen.text.find("openjpeg info: "), std::string::npos) << "nothing said while decoding";
        EXPECT_EQ(seen.most, limit < 2 ? 0 : limit);
    }
}

TEST(JPEG2000, Registered)
{
    const VideoCodecInfo* info = getVideoCodecInfo(VideoCompression::JPEG2000);
    EXPECT_NE(dynamic_cast<const JPEG2000CodecInfo*>(info), nullptr);
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecJPEG2000), info);
    EXPECT_EQ(info->capabilities(), 0x03);
    for (int type = 0; type <= 7; ++type) EXPECT_EQ(info->canCompressType(P(type)), type <= 3) << type;
}

// A movie through the file-level files: frame-wrapped JPEG 2000 elements
// (element type 0x08 in key and TrackNumber) and a sub-descriptor that
// says what the codestreams' SIZ markers say. A file whose JPEG 2000
// elements carry element type 2 still opens.
TEST(JPEG2000, MoviesCarryElementType8AndTheCodestreamSize)
{
    PatternMovie spec;
    spec.compression = VideoCompression::JPEG2000;
    spec.type = P::UInt12;
    spec.window = box(0, 0, 39, 23);
    spec.frames = 3;
    spec.samples = 3 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);

    const std::vector<QelMxf::UInt8> elementKey = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                   0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x08, 0x01};
    auto count = [](const std::vector<QelMxf::UInt8>& bytes, const std::vector<QelMxf::UInt8>& key) {
        int n = 0;
        for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), key.begin(), key.end())) != bytes.end(); ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(count(stream.Data, elementKey), spec.frames);

    {
        MemoryStream reading(stream.Data);
        QelMxf::InputFile in(reading);
        const QelMxf::PictureTrack* picture = nullptr;
        for (const auto& entry : in.tracks)
            if (!picture) picture = dynamic_cast<const QelMxf::PictureTrack*>(entry.second.get());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->trackNumber, 0x15010801u);
        const auto& d = dynamic_cast<const QelMxf::VideoDescriptor&>(*picture->descriptor());
        const SizMarker siz(BytesOf(in.getFrame(0, picture->bodySID, picture->indexSID)->parts.at(0x15010801)->data()));
        EXPECT_EQ(
            std::vector<std::int64_t>({d.Rsiz, d.Xsiz, d.Ysiz, d.XOsiz, d.YOsiz, d.XTsiz, d.YTsiz, d.XTOsiz, d.YTOsiz}),
            std::vector<std::int64_t>(
                {siz.rsiz, siz.xsiz, siz.ysiz, siz.xosiz, siz.yosiz, siz.xtsiz, siz.ytsiz, siz.xtosiz, siz.ytosiz}));
        std::vector<std::vector<int>> sizing;
        for (const QelMxf::PictureComponentSize& s : d.PictureComponentSizing)
            sizing.push_back({s.Ssiz, s.XRsiz, s.YRsiz});
        EXPECT_EQ(sizing, std::vector<std::vector<int>>(4, {11, 1, 1}));
        EXPECT_EQ(sizing, siz.components);
    }

    // Element type 2 where 0x08 was, in the keys and the TrackNumbers.
    std::vector<QelMxf::UInt8> older = stream.Data;
    const std::vector<QelMxf::UInt8> number = {0x15, 0x01, 0x08, 0x01};
    for (auto at = older.begin(); (at = std::search(at, older.end(), number.begin(), number.end())) != older.end();)
        *(at + 2) = 0x02;
    MemoryStream reading(older);
    InputFile in(reading);
    ASSERT_EQ(in.videoTracks.size(), 1u);
    EXPECT_EQ(in.videoTracks.front().key, 0x15010201u);
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
    for (int f = 0; f < spec.frames; ++f) {
        in.getFrame(f, *frame);
        EXPECT_TRUE(holdsPattern(*frame, RGBA, P::UInt12, f)) << f;
    }
}
