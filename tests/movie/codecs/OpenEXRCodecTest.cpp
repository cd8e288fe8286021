/*
 * Tests the OpenEXR video codec from both ends. A writing codec made from a movie header
 * compresses frames into chunks that each hold one OpenEXR image, and a reading codec made from
 * that writer decodes them again; the tests compare every sample with the test pattern. The
 * helpers read a stored chunk's header through MemoryFile and QelIStream. They also build images
 * directly with OpenEXR's multi-part writer, so the reader also gets files the codec did not
 * write: windows anywhere, several parts, deep parts. Other tests check the words and classes of
 * the exceptions for missing attributes, bad descriptors, damaged, cut or unwritable images, and
 * that a failed call queues no frame or data.
 */
#include "movie/codecs/OpenEXRCodec.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompressionAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfMultiPartInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStandardAttributes.h>
#include <ImfTileDescription.h>

#include "CodecTestSupport.h"
#include "movie/codecs/HybridInputFile.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;


// A reader built from a bare 16 by 16 RGBA descriptor with no pixel layout and a placeholder
// header. The tests that use it decode images of other windows and channels, so they rely on the
// reader taking both from each chunk.
std::unique_ptr<VideoCodec> anyReader()
{
    QelMxf::RGBADescriptor d(Rational(25, 1), 16, 16, QelMxf::CodecOpenEXR);
    ChannelList channels;
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::OpenEXR, AudioCompression::PCM, 0, 0);
    return OpenEXRCodecInfo().createForReading(&d, ignored, channels);
}

// The header of part `part` of a stored image.
Imf::Header storedHeader(const vevido::DataChunk& chunk, int part = 0)
{
    // The header is returned by value, so it stays usable after the memory file and stream over
    // the caller's chunk are gone.
    MemoryFile memory(&chunk);
    QelIStream stream(&memory);
    Imf::MultiPartInputFile file(stream);
    return file.header(part);
}

Imf::PixelType exrType(PixelType type)
{
    // Float maps to FLOAT and UInt32 to UINT; any other type, Half in these tests, maps to HALF.
    return type == P::Float ? Imf::FLOAT : type == P::UInt32 ? Imf::UINT : Imf::HALF;
}

// One part of an image written with OpenEXR itself: its channels of one
// type hold the pattern of frame `pattern`.
struct ExrPart {
    // An empty name leaves the part unnamed, which the single-part images in these tests use.
    std::string name; // none when empty
    Imath::Box2i window;
    std::vector<std::string> channels;
    PixelType type = P::Half;
    int pattern = 0;
    // Scanline parts get pixels; for any other kind only the header is written.
    std::string kind = Imf::SCANLINEIMAGE;
};

vevido::DataChunkPtr exrFile(const std::vector<ExrPart>& parts)
{
    std::vector<Imf::Header> headers;
    for (const ExrPart& part : parts) {
        // Every part shares the display window 0..99 by 0..99, and only the data window comes from
        // the part.
        Imf::Header header(box(0, 0, 99, 99), part.window);
        if (!part.name.empty()) header.setName(part.name);
        header.setType(part.kind);
        // Deep parts are stored without compression, and tiled parts get 16 by 16 tiles at a
        // single level, so the header is complete for its kind.
        if (Imf::isDeepData(part.kind)) header.compression() = Imf::NO_COMPRESSION;
        if (Imf::isTiled(part.kind)) header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
        for (const std::string& name : part.channels) header.channels().insert(name, Imf::Channel(exrType(part.type)));
        headers.push_back(header);
    }
    // The memory file grows in steps of 0x1000 bytes while OpenEXR writes.
    MemoryFile memory(QelMxf::UInt64(0x1000));
    QelOStream stream(&memory);
    {
        // The output file lives only in this block, so whatever it writes when destroyed is in
        // memory before the bytes are taken.
        Imf::MultiPartOutputFile file(stream, headers.data(), int(headers.size()));
        for (std::size_t p = 0; p < parts.size(); ++p) {
            // Parts of other kinds keep their header alone, which is enough for the tests that
            // expect them to be refused or left out.
            if (parts[p].kind != Imf::SCANLINEIMAGE) continue;
            TestFrame frame(parts[p].window, parts[p].channels, parts[p].type, parts[p].pattern);
            Imf::FrameBuffer buffer;
            for (const std::string& name : parts[p].channels) {
                // OpenEXR reads the pattern straight from the test frame's memory, using its base
                // and strides.
                const Slice& s = *frame.buffer->findSlice(name.c_str());
                buffer.insert(name, Imf::Slice(exrType(parts[p].type), s.base, s.xStride, s.yStride));
            }
            Imf::OutputPart out(file, int(p));
            out.setFrameBuffer(buffer);
            // The count is the number of rows: a window from row 0 to row 49 writes 50.
            out.writePixels(parts[p].window.max.y - parts[p].window.min.y + 1);
        }
    }
    return memory.takeData();
}

std::vector<std::string> sliceNames(const FrameBuffer& frame)
{
    // The names come in the order the slice map iterates, which the expectations below give sorted
    // by name.
    std::vector<std::string> names;
    for (const auto& entry : frame.slices) names.push_back(entry.first.text());
    return names;
}

// Every sample of the slice inside `inside` holds the pattern of channel c
// of frame f; every other sample of the window is 0.
::testing::AssertionResult patternOnlyIn(const FrameBuffer& frame, const char* name, PixelType type, int f, int c,
                                         const Imath::Box2i& inside)
{
    const Slice* slice = frame.findSlice(name);
    // A missing slice is reported as a failure instead of being dereferenced.
    if (!slice) return ::testing::AssertionFailure() << "no slice " << name;
    const Imath::Box2i& w = frame.dataWindow;
    for (int y = w.min.y; y <= w.max.y; ++y)
        for (int x = w.min.x; x <= w.max.x; ++x) {
            // A default Imath box is empty, so passing one demands 0 at every pixel of the window.
            const bool in = inside.intersects(Imath::V2i(x, y));
            const double want = in ? samplePattern(type, f, c, x, y) : 0.0;
            const double got = sampleAt(*slice, x, y);
            // Both values pass through float before comparing, so a Float slice matches the
            // pattern it stored exactly.
            if (float(got) != float(want))
                return ::testing::AssertionFailure()
                       << name << " at (" << x << "," << y << "): " << got << " != " << want;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(OpenEXRCodec, PizRoundTripsExactly)
{
    struct Case {
        PixelType type;
        Imath::Box2i window;
        int threads;
    };
    // Windows with odd sizes, a negative origin and an offset origin, each type once without pool
    // threads and Half and Float once with 3.
    const Case cases[] = {
        {P::Half, box(0, 0, 63, 47), 0},  {P::Float, box(0, 0, 40, 17), 0}, {P::UInt32, box(0, 0, 16, 9), 0},
        {P::Half, box(0, 0, 199, 99), 3}, {P::Float, box(5, 9, 70, 40), 3}, {P::UInt32, box(-8, -3, 20, 30), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " threads " << c.threads);
        // The pool's limit holds only for this case, since the object is destroyed at the end of
        // each pass.
        PoolThreads pool(c.threads);
        const std::vector<std::string> names = {"A", "B", "G", "R"};
        // No quality attribute is set, and the stored image is checked to use PIZ.
        Header header = movieHeader(c.window, VideoCompression::OpenEXR, names, c.type);
        std::unique_ptr<VideoCodec> codec = writingCodec(header);
        ChannelList announced;
        // The reader is made from the writer and fills `announced` with the channels it will give,
        // checked after the frames.
        std::unique_ptr<VideoCodec> reader = readingCodec(*codec, announced);

        // Two frames with different patterns go through the same codec pair, so a buffer left
        // holding the previous frame's samples would fail.
        for (int f = 0; f < 2; ++f) {
            TestFrame frame(c.window, names, c.type, f);
            vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
            EXPECT_EQ(storedHeader(*chunk).compression(), Imf::PIZ_COMPRESSION);
            EXPECT_EQ(storedHeader(*chunk).dataWindow(), c.window);
            vevido::SmartPtr<FrameBuffer> back = decompressed(*reader, *chunk);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->dataWindow, c.window);
            EXPECT_EQ(sliceNames(*back), names);
            EXPECT_TRUE(holdsPattern(*back, names, c.type, f));
        }
        for (const std::string& name : names) {
            const Channel* channel = announced.findChannel(name.c_str());
            ASSERT_NE(channel, nullptr) << name;
            EXPECT_EQ(channel->type, c.type);
        }
    }
}

TEST(OpenEXRCodec, FramesOfOtherWindowsAndChannels)
{
    // A larger frame without "G" and with a channel the codec does not
    // carry: the codec takes its own window, "G" stored as 0.
    const Imath::Box2i window = box(2, 3, 33, 20);
    // The codec's window lies inside the frame's and its channels are G and R, while the frame has
    // R and X.
    std::unique_ptr<VideoCodec> codec = writingCodec(movieHeader(window, VideoCompression::OpenEXR, {"G", "R"}, P::Half));
    TestFrame frame(box(0, 0, 40, 30), {"R", "X"}, P::Half, 4);
    ChannelList announced;
    std::unique_ptr<VideoCodec> reader = readingCodec(*codec, announced);
    vevido::SmartPtr<FrameBuffer> back = decompressed(*reader, *compressed(*codec, *frame.buffer));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->dataWindow, window);
    EXPECT_EQ(sliceNames(*back), (std::vector<std::string>{"G", "R"}));
    EXPECT_TRUE(holdsPattern(*back, {"R"}, P::Half, 4));
    // The empty box requires G to be 0 everywhere, since the frame had no G.
    EXPECT_TRUE(patternOnlyIn(*back, "G", P::Half, 4, 0, Imath::Box2i()));
}

TEST(OpenEXRCodec, DwabLevelFromTheQuality)
{
    struct Case {
        int quality;
        float level;
    };
    // The expected levels rise tenfold for every 25 steps of quality down: 100 gives 10.9648, 80
    // gives 10.9648 times 10 to the 0.8, about 69.18, and 1 gives 100000.
    const Case cases[] = {{100, 10.9648f}, {80, 69.1831f}, {50, 1096.48f}, {1, 100000.0f}};
    const std::vector<std::string> names = {"B", "G", "R"};
    const Imath::Box2i window = box(0, 0, 63, 63);
    TestFrame frame(window, names, P::Half, 1);
    std::size_t previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        Header header = movieHeader(window, VideoCompression::OpenEXR, names, P::Half);
        // A quality attribute makes the writer store DWAB instead of PIZ.
        header.insert("videoQuality", IntAttribute(c.quality));
        std::unique_ptr<VideoCodec> codec = writingCodec(header);
        vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
        const Imf::Header stored = storedHeader(*chunk);
        EXPECT_EQ(stored.compression(), Imf::DWAB_COMPRESSION);
        const Imf::FloatAttribute* level = stored.findTypedAttribute<Imf::FloatAttribute>("dwaCompressionLevel");
        ASSERT_NE(level, nullptr);
        // The tolerance is relative: one part in 100000 of the expected level.
        EXPECT_NEAR(level->value(), c.level, c.level * 1e-5);
        if (c.quality == 1) {
            // The lowest quality must give its level exactly, not just within the tolerance.
            EXPECT_EQ(level->value(), 100000.0f);
        }

        // Lossy, within bounds: the samples lie in [0, 1).
        ChannelList announced;
        vevido::SmartPtr<FrameBuffer> back = decompressed(*readingCodec(*codec, announced), *chunk);
        ASSERT_TRUE(back);
        double worst = 0;
        for (std::size_t n = 0; n < names.size(); ++n)
            for (int y = 0; y <= 63; ++y)
                for (int x = 0; x <= 63; ++x)
                    worst = std::max(worst, std::fabs(sampleAt(*back->findSlice(names[n].c_str()), x, y) -
                                                      samplePattern(P::Half, 1, int(n), x, y)));
        // Quality 80 and above must stay within half a unit of each sample; lower ones only within
        // 1.
        EXPECT_LT(worst, c.quality >= 80 ? 0.5 : 1.0);
        // Lower qualities store less.
        if (previous) {
            EXPECT_LE(chunk->Size, previous);
        }
        previous = chunk->Size;
    }
}

TEST(OpenEXRCodec, ChannelsUnderTheirFullNames)
{
    const Imath::Box2i window = box(0, 0, 23, 11);
    Header header = movieHeader(window, VideoCompression::OpenEXR, {"B", "G", "R"}, P::Half);
    // A Float channel with a dotted name is added beside the three Half colours.
    header.channels().insert("depth.Z", Channel(P::Float));
    std::unique_ptr<VideoCodec> codec = writingCodec(header);

    // The descriptor's layout lists each channel by a single letter and a code, so depth.Z is
    // recorded as d alone.
    EXPECT_EQ(layoutOf(*codec), "B253 G253 R253 d254 ");
    EXPECT_EQ(codec->descriptor()->codec(), QelMxf::CodecOpenEXR);

    FrameBuffer frame(window);
    TestFrame colour(window, {"B", "G", "R"}, P::Half, 2);
    TestFrame depth(window, {"depth.Z"}, P::Float, 3);
    // The frame's slices point into the two test frames' memory, which lives until the end of the
    // test.
    for (const char* name : {"B", "G", "R"}) frame.insert(name, *colour.buffer->findSlice(name));
    frame.insert("depth.Z", *depth.buffer->findSlice("depth.Z"));
    vevido::DataChunkPtr chunk = compressed(*codec, frame);
    const Imf::Header storedImage = storedHeader(*chunk);
    const Imf::ChannelList& stored = storedImage.channels();
    ASSERT_NE(stored.findChannel("depth.Z"), nullptr);
    EXPECT_EQ(stored.findChannel("depth.Z")->type, Imf::FLOAT);
    // The stored image carries the full name, never the layout's letter.
    EXPECT_EQ(stored.findChannel("d"), nullptr);

    // The reading codec announces the layout's letters; frames carry the
    // full names.
    ChannelList announced;
    std::unique_ptr<VideoCodec> reader = readingCodec(*codec, announced);
    std::vector<std::pair<std::string, PixelType>> channels;
    for (const auto& entry : announced) channels.emplace_back(entry.first.text(), entry.second.type);
    EXPECT_EQ(channels, (std::vector<std::pair<std::string, PixelType>>{
                            {"B", P::Half}, {"G", P::Half}, {"R", P::Half}, {"d", P::Float}}));
    vevido::SmartPtr<FrameBuffer> back = decompressed(*reader, *chunk);
    ASSERT_TRUE(back);
    EXPECT_EQ(sliceNames(*back), (std::vector<std::string>{"B", "G", "R", "depth.Z"}));
    EXPECT_TRUE(holdsPattern(*back, {"B", "G", "R"}, P::Half, 2));
    EXPECT_TRUE(holdsPattern(*back, {"depth.Z"}, P::Float, 3));
}

// A sampled channel is stored at every second pixel and comes back on those
// pixels, inside its memory, with the window anywhere.
TEST(OpenEXRCodec, SampledChannelsLandOnTheirPixels)
{
    // The window is 32 by 16 with even corners, so a channel sampled every second pixel in x and y
    // fits it.
    const Imath::Box2i window = box(10, 20, 41, 35);
    Header header = movieHeader(window, VideoCompression::OpenEXR, {"Y"}, P::Half);
    header.channels().insert("C", Channel(P::Half, 2, 2));
    std::unique_ptr<VideoCodec> codec = writingCodec(header);
    TestFrame frame(window, {"Y", "C"}, P::Half, 5);
    ChannelList announced;
    vevido::SmartPtr<FrameBuffer> back =
        decompressed(*readingCodec(*codec, announced), *compressed(*codec, *frame.buffer));
    ASSERT_TRUE(back);
    EXPECT_TRUE(holdsPattern(*back, {"Y"}, P::Half, 5));
    const Slice& c = *back->findSlice("C");
    EXPECT_EQ(c.xSampling, 2);
    for (int y = window.min.y; y <= window.max.y; ++y)
        for (int x = window.min.x; x <= window.max.x; ++x)
            ASSERT_EQ(sampleAt(c, x, y), x % 2 == 0 && y % 2 == 0 ? samplePattern(P::Half, 5, 1, x, y) : 0.0)
                << x << "," << y;
}

TEST(OpenEXRCodec, ConstructorsRefuse)
{
    Header header = movieHeader(box(0, 0, 7, 7), VideoCompression::OpenEXR, {"R"}, P::Half);
    // Each of the three attributes is removed in turn from a copy, so each refusal comes from that
    // attribute alone.
    for (const char* name : {"frameRate", "displayWindow", "pixelAspectRatio"}) {
        Header missing = header;
        missing.erase(name);
        EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { writingCodec(missing); }), "Cannot find image attribute") << name;
    }

    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::OpenEXR, AudioCompression::PCM, 0, 0);
    ChannelList channels;
    QelMxf::RGBADescriptor d(Rational(25, 1), 8, 8, QelMxf::CodecOpenEXR);
    // A layout entry whose code the EXR reader does not know is refused before any size check.
    d.PixelLayout = {{'R', 16}};
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { OpenEXRCodecInfo().createForReading(&d, ignored, channels); }),
              "Bad EXR pixel type");
    d.PixelLayout = {{'R', 32}, {'G', 253}, {'B', 254}};
    // A valid layout with a stored width of 70000 is refused as out of range.
    d.StoredWidth = 70000;
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { OpenEXRCodecInfo().createForReading(&d, ignored, channels); }),
              "Image size out of range");
    EXPECT_EQ(errorOf<QelMxf::NullExc>([&] { OpenEXRCodecInfo().createForReading(nullptr, ignored, channels); }),
              "NULL descriptor");
    QelMxf::CDCIDescriptor cdci(Rational(25, 1), 8, 8, QelMxf::CodecJPEG);
    // A descriptor of another class throws std::bad_cast rather than a codec exception.
    EXPECT_THROW(OpenEXRCodecInfo().createForReading(&cdci, ignored, channels), std::bad_cast);
}

TEST(OpenEXRCodec, ChunksThatAreNoImage)
{
    std::unique_ptr<VideoCodec> reader = anyReader();
    vevido::DataChunk empty;
    // An empty chunk fails in the memory file, with the same words that MemoryFile gives with no
    // data.
    EXPECT_EQ(errorOf<QelMxf::LogicExc>([&] { reader->decompress(empty); }), "Read Data is NULL");
    vevido::DataChunkPtr text = ChunkOf({'n', 'o', ' ', 'E', 'X', 'R', ' ', 'h', 'e', 'r', 'e'});
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader->decompress(*text); }),
              "Cannot read the OpenEXR picture: File is not an image file.");
    // After both failures no frame is queued.
    EXPECT_FALSE(reader->getNextFrame());
}

// OpenEXR's words of an image it refuses carry the image's bytes (here a
// channel's name, made a control character or a byte of no UTF-8
// character, and its pixel type one OpenEXR does not know) and the name
// of the stream it reads: they came to the user as they were, with
// "QelIStream". Now they come as the system's exception, in printable
// words that call the image the OpenEXR picture, decoded into the codec's
// frame or into the caller's.
TEST(OpenEXRCodec, RefusalsInPrintableWords)
{
    const Imath::Box2i window = box(0, 0, 7, 3);
    const std::vector<std::string> names = {"B"};
    std::unique_ptr<VideoCodec> codec = writingCodec(movieHeader(window, VideoCompression::OpenEXR, names, P::Half));
    TestFrame frame(window, names, P::Half, 0);
    const vevido::test::Bytes whole = BytesOf(*compressed(*codec, *frame.buffer));
    ChannelList announced;
    std::unique_ptr<VideoCodec> reader = readingCodec(*codec, announced);
    // The attribute's name and type, its size, then each channel's name
    // and pixel type.
    const std::string list("channels\0chlist\0", 16);
    const auto found = std::search(whole.begin(), whole.end(), list.begin(), list.end());
    ASSERT_NE(found, whole.end());
    // The channel list attribute is followed by its 4-byte size, then the first channel's name;
    // the name B plus its terminator is two bytes, so its pixel type starts at name + 2.
    const std::size_t name = std::size_t(found - whole.begin()) + list.size() + 4;
    ASSERT_EQ(whole[name], 'B');

    struct Case {
        std::uint8_t Byte;
        const char* Shown;
    };
    // Control characters and bytes that start no UTF-8 character are shown as \x escapes, while a
    // printable byte such as '%' is kept as it is.
    for (const Case& c : {Case{0x01, "\\x01"}, Case{0x1b, "\\x1b"}, Case{0x7f, "\\x7f"}, Case{0xc3, "\\xc3"},
                          Case{0xff, "\\xff"}, Case{'%', "%"}}) {
        SCOPED_TRACE(c.Shown);
        vevido::test::Bytes damaged = whole;
        damaged[name] = c.Byte;
        // This sets the low byte of the pixel type to 9, a value OpenEXR does not know, so the
        // header is refused at that channel.
        damaged[name + 2] = 9;
        const std::string words =
            std::string("Cannot read the OpenEXR picture: Pixel type of \"") + c.Shown + "\" image channel is invalid.";
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader->decompress(*ChunkOf(damaged)); }), words);
        EXPECT_FALSE(reader->getNextFrame());
        TestFrame into(window, names, P::Half, 1);
        // Decoding into the caller's frame fails with the same words.
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader->decompressInto(*ChunkOf(damaged), *into.buffer); }), words);
    }
    // A header cut short: what the stream itself says, under the same name.
    const vevido::test::Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(name));
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader->decompress(*ChunkOf(cut)); }),
              "Cannot read the OpenEXR picture: Early end of file: fewer bytes than requested remain");
}

// OpenEXR's words of an image it will not write (a channel sampled every
// second pixel across a window 7 pixels wide) carry the caller's channel
// name and named the stream by its class, "QelOStream", passing as
// OpenEXR's own exception. Now they come as the system's, in printable
// words that call the image the OpenEXR picture, and nothing is queued.
TEST(OpenEXRCodec, WriteRefusalsInPrintableWords)
{
    // The window is 7 pixels wide, so a channel sampled every second pixel in x cannot be written.
    const Imath::Box2i window = box(0, 0, 6, 3);
    // A control-character name and a plain one, to check how each is shown in the words.
    for (const char* name : {"\x01", "C"}) {
        SCOPED_TRACE(name);
        Header header = movieHeader(window, VideoCompression::OpenEXR, {"Y"}, P::Half);
        header.channels().insert(name, Channel(P::Half, 2, 1));
        std::unique_ptr<VideoCodec> codec = writingCodec(header);
        TestFrame frame(window, {"Y", name}, P::Half, 0);
        const std::string words = std::string("Cannot open the OpenEXR picture: Number of pixels per row in the "
                                              "image's data window is not a multiple of the x subsampling factor of "
                                              "the \"") +
                                  (name[0] == 'C' ? "C" : "\\x01") + "\" channel.";
        EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { codec->compress(*frame.buffer); }), words);
        EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { codec->compressConverting(*frame.buffer, header.channels()); }),
                  words);
        // Neither failed call leaves data queued.
        EXPECT_FALSE(codec->getNextData());
    }
}

// Every cut of a stored image fails with an exception and queues nothing.
TEST(OpenEXRCodec, TruncatedChunksAreRefused)
{
    const Imath::Box2i window = box(0, 0, 47, 39);
    const std::vector<std::string> names = {"B", "G", "R"};
    std::unique_ptr<VideoCodec> codec = writingCodec(movieHeader(window, VideoCompression::OpenEXR, names, P::Half));
    TestFrame frame(window, names, P::Half, 0);
    const vevido::test::Bytes whole = BytesOf(*compressed(*codec, *frame.buffer));
    ChannelList announced;
    std::unique_ptr<VideoCodec> reader = readingCodec(*codec, announced);
    // Every cut under 400 bytes is tried, covering the whole header byte by byte; beyond that the
    // cuts step by 37 through the pixel data.
    for (std::size_t size = 0; size < whole.size(); size += size < 400 ? 1 : 37) {
        vevido::DataChunkPtr cut = ChunkOf(vevido::test::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        bool thrown = false;
        try {
            reader->decompress(*cut);
        } catch (const std::exception&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << size;
        // ASSERT stops the loop at the first cut that leaves a frame behind, so later cuts do not
        // see a stale one.
        ASSERT_FALSE(reader->getNextFrame()) << size;
    }
}

// OpenEXR takes a short read for an error only when the stream throws.
TEST(OpenEXRCodec, StreamsOverMemory)
{
    // The stream serves the chunk's bytes in place, which is what the memory-mapped reads below
    // return.
    vevido::DataChunkPtr chunk = ChunkOf({1, 2, 3, 4, 5});
    MemoryFile in(chunk.GetPtr());
    QelIStream stream(&in);
    EXPECT_TRUE(stream.isMemoryMapped());
    char bytes[8] = {};
    EXPECT_TRUE(stream.read(bytes, 2));
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(stream.tellg(), 2u);
    // Asking for 4 bytes when 3 remain throws and leaves the position at 2.
    EXPECT_THROW(stream.read(bytes, 4), Iex::InputExc);
    EXPECT_EQ(stream.tellg(), 2u);
    // The pointer is to the byte at position 2, whose value is 3, and the position moves to the
    // end.
    EXPECT_EQ(*stream.readMemoryMapped(3), 3);
    EXPECT_EQ(errorOf<QelMxf::IoExc>([&] { stream.readMemoryMapped(1); }), "MemoryRead past end of file");
    stream.seekg(1);
    EXPECT_EQ(stream.tellg(), 1u);
    // Seeking to 5, the size, is allowed; 6 is beyond it.
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { stream.seekg(6); }), "Seeking beyond end of file");

    MemoryFile out((QelMxf::UInt64(0)));
    QelOStream ostream(&out);
    ostream.write("abcdef", 6);
    ostream.seekp(2);
    // Writing after a seek back overwrites in place, so the size stays 6 and the position ends at
    // 4.
    ostream.write("XY", 2);
    EXPECT_EQ(ostream.tellp(), 4u);
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { ostream.seekp(7); }), "Seeking beyond end of file");
    EXPECT_EQ(BytesOf(*out.takeData()), vevido::test::Bytes({'a', 'b', 'X', 'Y', 'e', 'f'}));
}

// Images written elsewhere with a data window anywhere come back in place.
TEST(OpenEXRCodec, StoredWindowsAnywhere)
{
    std::unique_ptr<VideoCodec> reader = anyReader();
    // A window with a negative origin, one far from the origin, and a single pixel.
    for (const Imath::Box2i& window : {box(-30, -7, 10, 4), box(1000, 2000, 1010, 2001), box(0, 0, 0, 0)}) {
        vevido::SmartPtr<FrameBuffer> back = decompressed(*reader, *exrFile({{"", window, {"G", "R"}, P::Float, 7}}));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->dataWindow, window);
        EXPECT_TRUE(holdsPattern(*back, {"G", "R"}, P::Float, 7));
    }

    // Beyond the size limits, alone or merged.
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] {
                  // A row 65536 pixels wide is refused.
                  reader->decompress(*exrFile({{"", box(0, 0, 65535, 0), {"R"}}}));
              }),
              "Image size out of range");
    EXPECT_EQ(
        errorOf<QelMxf::InputExc>([&] {
            // Each part is small, but the merged window spans rows 0 to 70003 and is refused.
            reader->decompress(*exrFile({{"near", box(0, 0, 9, 9), {"R"}}, {"far", box(0, 70000, 9, 70003), {"R"}}}));
        }),
        "Image size out of range");
    EXPECT_FALSE(reader->getNextFrame());
}

TEST(OpenEXRCodec, MultiPartImagesMerged)
{
    // Two pool threads are allowed while the parts are read.
    PoolThreads pool(2);
    const vevido::DataChunkPtr chunk = exrFile({{"beauty", box(0, 0, 99, 49), {"A", "B", "G", "R"}, P::Half, 1},
                                                {"depth", box(0, 50, 99, 99), {"Z"}, P::Float, 2}});
    std::unique_ptr<VideoCodec> reader = anyReader();
    vevido::SmartPtr<FrameBuffer> back = decompressed(*reader, *chunk);
    ASSERT_TRUE(back);
    // The merged data window is the union of the two parts' windows.
    EXPECT_EQ(back->dataWindow, box(0, 0, 99, 99));
    // The first part's channels keep their own names, while the second part's are prefixed with
    // the part's name.
    EXPECT_EQ(sliceNames(*back), (std::vector<std::string>{"A", "B", "G", "R", "depth.Z"}));
    // Each part's rows from its own part, the rest 0.
    const std::vector<std::string> beauty = {"A", "B", "G", "R"};
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(patternOnlyIn(*back, beauty[c].c_str(), P::Half, 1, c, box(0, 0, 99, 49)));
    EXPECT_TRUE(patternOnlyIn(*back, "depth.Z", P::Float, 2, 0, box(0, 50, 99, 99)));

    // The reader itself: windows, names, and a slice no channel matches.
    MemoryFile memory(chunk.GetPtr());
    QelIStream stream(&memory);
    // The reader that merges the parts, opened over the same chunk.
    Imf::HybridInputFile file(stream, 0);
    EXPECT_EQ(file.parts(), 2);
    EXPECT_EQ(file.dataWindow(), box(0, 0, 99, 99));
    EXPECT_EQ(file.displayWindow(), box(0, 0, 99, 99)); // shared by every part
    std::vector<std::string> merged;
    for (Imf::ChannelList::ConstIterator i = file.channels().begin(); i != file.channels().end(); ++i)
        merged.push_back(i.name());
    EXPECT_EQ(merged, (std::vector<std::string>{"A", "B", "G", "R", "depth.Z"}));
    std::vector<float> x(100 * 100, -1.0f), z(100 * 100, -1.0f);
    Imf::FrameBuffer buffer;
    // No channel is named X, so this slice is filled with its fill value 0.5; strides are 4 bytes
    // per pixel and 400 per row of 100 floats.
    buffer.insert("X", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(x.data()), 4, 400, 1, 1, 0.5));
    buffer.insert("depth.Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(z.data()), 4, 400));
    file.setFrameBuffer(buffer);
    // Rows 40 to 59 straddle the border between the parts at row 49.
    file.readPixels(40, 59);
    for (int y = 0; y < 100; ++y) {
        // X is filled only on the rows read within part 0's window, 40 to 49; the rows read from
        // part 1 leave it at -1.
        EXPECT_EQ(x[y * 100 + 3], y >= 40 && y <= 49 ? 0.5f : -1.0f) << y; // filled within part 0's rows read
        // Z is written only on rows 50 to 59, the rows read inside the depth part, and column 3 is
        // checked against its pattern.
        EXPECT_EQ(z[y * 100 + 3], y >= 50 && y <= 59 ? float(samplePattern(P::Float, 2, 0, 3, y)) : -1.0f) << y;
    }
}

TEST(OpenEXRCodec, DeepPartsAreLeftOut)
{
    std::unique_ptr<VideoCodec> reader = anyReader();
    // Both deep kinds are refused with the same words when every part is deep.
    for (const std::string& kind : {Imf::DEEPTILE, Imf::DEEPSCANLINE}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] {
                      reader->decompress(*exrFile({{"deep", box(0, 0, 15, 15), {"Z"}, P::Float, 0, kind},
                                                   {"deeper", box(0, 0, 15, 15), {"R"}, P::Half, 0, kind}}));
                  }),
                  "DeepTile images not supported");
        // The refusal queues no frame.
        EXPECT_FALSE(reader->getNextFrame());
        // Beside a flat part, the flat part is read.
        vevido::SmartPtr<FrameBuffer> back =
            decompressed(*reader, *exrFile({{"deep", box(0, 0, 15, 15), {"Z"}, P::Float, 0, kind},
                                            {"flat", box(2, 2, 9, 9), {"R"}, P::Half, 3}}));
        ASSERT_TRUE(back);
        // The deep part's window is left out of the merge, so only the flat part's window remains.
        EXPECT_EQ(back->dataWindow, box(2, 2, 9, 9));
        // The flat part is the second part, so its channel comes under its part's name.
        EXPECT_EQ(sliceNames(*back), std::vector<std::string>{"flat.R"});
        EXPECT_TRUE(patternOnlyIn(*back, "flat.R", P::Half, 3, 0, box(2, 2, 9, 9)));
    }
}

// What another tool makes of our chunks (skipped without ffmpeg).
TEST(OpenEXRCodec, FfmpegReadsOurChunk)
{
    // Without ffmpeg the test is skipped, not failed.
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const Imath::Box2i window = box(0, 0, 31, 15);
    const std::vector<std::string> names = {"A", "B", "G", "R"};
    std::unique_ptr<VideoCodec> codec = writingCodec(movieHeader(window, VideoCompression::OpenEXR, names, P::Half));
    TestFrame frame(window, names, P::Half, 6);
    const std::string path = scratchFile("piz_half.exr", BytesOf(*compressed(*codec, *frame.buffer)));
    const std::string pixels =
        toolOutput("ffmpeg -v error -nostdin -apply_trc linear -i '" + path + "' -f rawvideo -pix_fmt gbrapf32le -");
    // 32 by 16 pixels, 4 planes, 4 bytes a sample.
    ASSERT_EQ(pixels.size(), 32u * 16 * 4 * 4);
    // Planes G, B, R, A.
    const int planeOf[] = {3, 1, 0, 2}; // A B G R
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                float v;
                // The sample's offset is its plane, then its row of 32, then its column, each
                // sample 4 bytes.
                std::memcpy(&v, pixels.data() + ((planeOf[c] * 16 + y) * 32 + x) * 4, 4);
                ASSERT_EQ(v, float(samplePattern(P::Half, 6, c, x, y))) << names[c] << " " << x << "," << y;
            }
}
