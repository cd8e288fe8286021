/*
 * Exercises the uncompressed RGBA video codec. A writing codec describes the header's channels as
 * an RGBA pixel layout in R, G, B, A order, and packs each frame passed to compress into one chunk
 * of interleaved big-endian samples. A reading codec takes an RGBADescriptor and puts the channels
 * its layout names into the caller's ChannelList. It then turns each chunk into a queued frame
 * whose slices point into one chunk. Alternatively, decompressInto writes straight into a caller's
 * frame when it can, and returns false otherwise.
 */
#include "movie/codecs/UncompressedVideoCodec.h"

#include "CodecTestSupport.h"
#include "movie/codecs/Windows.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

std::unique_ptr<VideoCodec> writer(const Header& header)
{
    // The writer gets the header's own channel list, so the layout covers exactly that list's RGBA
    // channels.
    return UncompressedVideoCodecInfo().createForWriting(header, header.channels());
}

// A reading codec for the writer's descriptor, as a file would carry it.
std::unique_ptr<VideoCodec> readerFor(VideoCodec& writing, ChannelList& channels)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed,
                   AudioCompression::PCM, 0, 0);
    // Passing the writer's descriptor gives the reader the exact layout and size the writer
    // produces.
    return UncompressedVideoCodecInfo().createForReading(writing.descriptor(), ignored, channels);
}

QelMxf::RGBADescriptor readDescriptor(int w, int h, std::vector<QelMxf::RGBALayoutItem> layout)
{
    // The descriptor is an uncompressed 25 fps RGBA descriptor of w by h, and the given layout
    // replaces whatever the constructor set.
    QelMxf::RGBADescriptor d(Rational(25, 1), w, h, QelMxf::CodecUncompressed);
    d.PixelLayout = layout;
    return d;
}

} // namespace

TEST(UncompressedVideo, LayoutFromTheChannels)
{
    // Header order does not matter: A, B, G, R comes out as R8 G8 B8 A8, and a channel outside R,
    // G, B and A, such as Z, is left out.
    EXPECT_EQ(layoutOf(*writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"A", "B", "G", "R"},
                                           P::UInt8))),
              "R8 G8 B8 A8 ");
    EXPECT_EQ(layoutOf(*writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R", "G", "B", "Z"},
                                           P::UInt8))),
              "R8 G8 B8 ");
    // Depth codes follow the pixel type: 8 for UInt8, 16 for UInt16 and 254 for Float.
    EXPECT_EQ(layoutOf(*writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"B", "A"}, P::Float))),
              "B254 A254 ");
    EXPECT_EQ(layoutOf(*writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"G"}, P::UInt16))),
              "G16 ");
    // Types the codec does not take are still described, 10 bits with fill.
    EXPECT_EQ(layoutOf(*writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt10))),
              "R10 F6 ");

    // A header with no R, G, B or A channel, or with a pixel type the codec does not know, is
    // refused when the writer is created.
    EXPECT_EQ(errorOf([] { writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"Y"}, P::UInt8)); }),
              "Need some RGBA channels please");
    EXPECT_EQ(errorOf([] { writer(movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P(8))); }),
              "Unknown pixel type");
    Header noRate = movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt8);
    noRate.erase("frameRate");
    // Without a frameRate attribute the writer cannot be created.
    EXPECT_EQ(errorOf([&] { writer(noRate); }), "Cannot find image attribute");

    std::unique_ptr<VideoCodec> codec =
        writer(movieHeader(box(0, 0, 719, 485), VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt8,
                           {}, SampleType::Int16, Rational(30000, 1001)));
    const QelMxf::VideoDescriptor& d = *codec->descriptor();
    EXPECT_EQ(d.codec(), QelMxf::CodecUncompressed);
    EXPECT_EQ(d.SampleRate.Numerator, 30000);
    EXPECT_EQ(d.SampleRate.Denominator, 1001);
    // The data window is inclusive, so box(0, 0, 719, 485) is 720 by 486, and the 30000/1001 rate
    // is kept as a fraction.
    EXPECT_EQ(d.StoredWidth, 720u);
    EXPECT_EQ(d.StoredHeight, 486u);
    EXPECT_EQ(d.itemType(), 0x15);
}

TEST(UncompressedVideo, GoldenBytes)
{
    // 8-bit RGB, 2 x 1: R, G, B of the left pixel, then of the right one.
    {
        Header header = movieHeader(box(0, 0, 1, 0), VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt8);
        std::unique_ptr<VideoCodec> codec = writer(header);
        // Each slice starts at its own channel's byte, with a pixel stride of 3 and a row stride
        // of 6, so the chunk must equal the memory as laid.
        std::vector<QelMxf::UInt8> rgb = {1, 2, 3, 4, 5, 6}; // interleaved
        vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(box(0, 0, 1, 0)));
        for (int c = 0; c < 3; ++c)
            frame->insert(std::string(1, "RGB"[c]).c_str(),
                          Slice(P::UInt8, reinterpret_cast<char*>(rgb.data() + c), 3, 6));
        codec->compress(*frame);
        vevido::DataChunkPtr chunk = codec->getNextData();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(BytesOf(*chunk), rgb);
        EXPECT_FALSE(codec->getNextData());
    }
    // 16-bit RGB, 2 x 2: 12 bytes a row, high byte first.
    {
        Header header = movieHeader(box(0, 0, 1, 1), VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt16);
        std::unique_ptr<VideoCodec> codec = writer(header);
        TestFrame frame(box(0, 0, 1, 1), {"R", "G", "B"}, P::UInt16, 0);
        codec->compress(*frame.buffer);
        vevido::DataChunkPtr chunk = codec->getNextData();
        ASSERT_TRUE(chunk);
        // 2 by 2 pixels times 3 channels times 2 bytes gives 24 bytes: a row is 12 bytes and a
        // pixel 6.
        ASSERT_EQ(chunk->Size, 24u);
        const char* names[] = {"R", "G", "B"};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Each TestFrame sample must appear high byte first at y * 12 + x * 6 + c * 2.
                    const unsigned v = unsigned(sampleAt(*frame.buffer->findSlice(names[c]), x, y));
                    const QelMxf::UInt8* at = chunk->Data + y * 12 + x * 6 + c * 2;
                    EXPECT_EQ(at[0], v >> 8) << x << y << c;
                    EXPECT_EQ(at[1], v & 0xff) << x << y << c;
                }
    }
    // Float RGBA: 16 bytes a pixel, 1.0 in A is 3f 80 00 00 at offset 12.
    {
        Header header =
            movieHeader(box(0, 0, 0, 0), VideoCompression::Uncompressed, {"R", "G", "B", "A"}, P::Float);
        std::unique_ptr<VideoCodec> codec = writer(header);
        float values[4] = {0.5f, -2.0f, 0.0f, 1.0f}; // R, G, B, A
        vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(box(0, 0, 0, 0)));
        for (int c = 0; c < 4; ++c)
            frame->insert(std::string(1, "RGBA"[c]).c_str(),
                          Slice(P::Float, reinterpret_cast<char*>(values + c), 16, 16));
        codec->compress(*frame);
        vevido::DataChunkPtr chunk = codec->getNextData();
        ASSERT_TRUE(chunk);
        // Big-endian IEEE floats: 0.5 is 3f 00 00 00, -2.0 is c0 00 00 00 and 0.0 is all zero.
        EXPECT_EQ(BytesOf(*chunk), (std::vector<QelMxf::UInt8>{0x3f, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00,
                                                              0x00, 0x00, 0x00, 0x3f, 0x80, 0x00, 0x00}));
    }
}

TEST(UncompressedVideo, FramesOfAnotherWindowAreRefused)
{
    Header header = movieHeader(box(0, 0, 719, 485), VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt8);
    std::unique_ptr<VideoCodec> codec = writer(header);
    // Windows shorter than, shifted from or wider than the header's 720 by 486 each throw and
    // queue nothing.
    for (const Imath::Box2i& window : {box(0, 0, 719, 479), box(1, 0, 720, 485), box(0, 0, 720, 485)}) {
        vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
        EXPECT_EQ(errorOf([&] { codec->compress(*frame); }), "Frame buffer doesn't match expected dimensions");
        EXPECT_FALSE(codec->getNextData());
    }
}

TEST(UncompressedVideo, ChannelsFromTheLayout)
{
    struct Case {
        std::vector<QelMxf::RGBALayoutItem> layout;
        std::vector<std::pair<std::string, PixelType>> channels;
    };
    // Layout order does not matter, since the list comes back ordered by name, which is why the
    // expected pairs are sorted. Depth 253 gives Half and 32 gives UInt32, Z becomes a channel
    // too, and F fill items make none.
    const Case cases[] = {
        {{{'R', 8}, {'G', 8}, {'B', 8}}, {{"B", P::UInt8}, {"G", P::UInt8}, {"R", P::UInt8}}},
        {{{'R', 254}, {'G', 254}, {'B', 254}, {'A', 254}},
         {{"A", P::Float}, {"B", P::Float}, {"G", P::Float}, {"R", P::Float}}},
        {{{'Z', 32}, {'R', 253}, {'G', 16}}, {{"G", P::UInt16}, {"R", P::Half}, {"Z", P::UInt32}}},
        {{{'R', 10}, {'F', 6}}, {{"R", P::UInt10}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QelMxf::RGBADescriptor d = readDescriptor(4, 4, c.layout);
        ChannelList list;
        // A layout naming R replaces this entry, and the empty layout leaves it, which is why want
        // adds R as Float when a case has no R.
        list.insert("R", Channel(P::Float)); // replaced
        list.insert("Q", Channel(P::Half));  // kept
        Header header(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM,
                      0, 0);
        ASSERT_TRUE(UncompressedVideoCodecInfo().createForReading(&d, header, list));
        std::vector<std::pair<std::string, PixelType>> got;
        // Every entry except the preset Q is collected, in the list's iteration order.
        for (const auto& entry : list)
            if (std::string(entry.first.text()) != "Q" || entry.second.type != P::Half)
                got.emplace_back(entry.first.text(), entry.second.type);
        std::vector<std::pair<std::string, PixelType>> want = c.channels;
        if (std::find_if(want.begin(), want.end(), [](const auto& e) { return e.first == "R"; }) == want.end())
            want.emplace_back("R", P::Float);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }

    ChannelList list;
    Header header(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM, 0,
                  0);
    QelMxf::RGBADescriptor seven = readDescriptor(4, 4, {{'R', 7}});
    // A depth with no pixel type (7), a zero width, a Y'CbCr descriptor and a null descriptor are
    // each refused when the reader is created.
    EXPECT_EQ(errorOf([&] { UncompressedVideoCodecInfo().createForReading(&seven, header, list); }),
              "Unknown pixel type");
    QelMxf::RGBADescriptor empty = readDescriptor(0, 4, {{'R', 8}});
    EXPECT_EQ(errorOf([&] { UncompressedVideoCodecInfo().createForReading(&empty, header, list); }),
              "Image size out of range");
    QelMxf::CDCIDescriptor cdci(Rational(25, 1), 4, 4, QelMxf::CodecCDCIUncompressed);
    EXPECT_THROW(UncompressedVideoCodecInfo().createForReading(&cdci, header, list), QelMxf::InputExc);
    EXPECT_EQ(errorOf([&] { UncompressedVideoCodecInfo().createForReading(nullptr, header, list); }),
              "NULL descriptor");
}

// Every type the codec writes, and the two more it reads, survive a trip
// through the bytes; frames of many rows are split into several tasks.
TEST(UncompressedVideo, RoundTrips)
{
    struct Case {
        PixelType type;
        Imath::Box2i window;
        std::vector<std::string> names;
        int threads;
    };
    // The cases with threads use windows of a few hundred rows, so the work splits into several
    // tasks; the last case has a negative x origin and is 138 by 388 pixels.
    const Case cases[] = {
        {P::UInt8, box(0, 0, 6, 4), {"R", "G", "B", "A"}, 0},
        {P::UInt16, box(0, 0, 2, 8), {"R", "G", "B"}, 0},
        {P::Float, box(0, 0, 4, 2), {"A", "G"}, 0},
        {P::UInt8, box(0, 0, 299, 256), {"R", "G", "B", "A"}, 4},
        {P::Float, box(0, 0, 511, 100), {"R", "G", "B"}, 4},
        {P::UInt16, box(-7, 13, 130, 400), {"R", "G", "B", "A"}, 3},
    };
    for (const Case& c : cases) {
        PoolThreads pool(c.threads);
        Header header = movieHeader(c.window, VideoCompression::Uncompressed, c.names, c.type);
        std::unique_ptr<VideoCodec> codec = writer(header);
        ChannelList channels;
        std::unique_ptr<VideoCodec> reading = readerFor(*codec, channels);
        // Both frames are compressed before any chunk is taken, so chunks must come back in
        // compression order, frame 0 first.
        for (int f = 0; f < 2; ++f) {
            TestFrame frame(c.window, c.names, c.type, f);
            codec->compress(*frame.buffer);
        }
        for (int f = 0; f < 2; ++f) {
            vevido::DataChunkPtr chunk = codec->getNextData();
            ASSERT_TRUE(chunk);
            const QelMxf::UInt64 w = c.window.max.x - c.window.min.x + 1, h = c.window.max.y - c.window.min.y + 1;
            // The chunk size is width times height times channels times sample size, with no
            // padding; for example, 7 by 5 UInt8 RGBA gives 140 bytes.
            EXPECT_EQ(chunk->Size, w * h * c.names.size() * pixelTypeSize(c.type));
            reading->decompress(*chunk);
            vevido::SmartPtr<FrameBuffer> decoded = reading->getNextFrame();
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->dataWindow, c.window);
            ASSERT_EQ(decoded->chunks.size(), 1u); // one chunk, slices point into it
            EXPECT_TRUE(holdsPattern(*decoded, c.names, c.type, f)) << int(c.type) << " threads " << c.threads;
            // The decoded frame lies as the chunk does: encoding it again
            // gives the same bytes.
            reading->compress(*decoded);
            vevido::DataChunkPtr again = reading->getNextData();
            ASSERT_TRUE(again);
            EXPECT_EQ(BytesOf(*again), BytesOf(*chunk)) << int(c.type);
        }
        // After two chunks and two frames, both queues are empty.
        EXPECT_FALSE(codec->getNextData());
        EXPECT_FALSE(reading->getNextFrame());
    }

    // Half and UInt32 layouts of other writers decode too.
    for (PixelType type : {P::Half, P::UInt32}) {
        // Layouts with Half and UInt32 R and G, which the writer does not produce, are built by
        // hand here.
        QelMxf::RGBADescriptor d = readDescriptor(3, 2, {{'R', pixelTypeToLayoutDepth(type)},
                                                          {'G', pixelTypeToLayoutDepth(type)}});
        ChannelList list;
        Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed,
                       AudioCompression::PCM, 0, 0);
        std::unique_ptr<VideoCodec> reading = UncompressedVideoCodecInfo().createForReading(&d, ignored, list);
        const std::size_t size = pixelTypeSize(type);
        vevido::DataChunkPtr chunk(new vevido::DataChunk(3 * 2 * 2 * size));
        TestFrame frame(box(0, 0, 2, 1), {"R", "G"}, type, 5);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 2; ++c) {
                    const char* name = c ? "G" : "R";
                    // The offset relies on TestFrame laying each channel in a plane of its own,
                    // with size bytes a sample and 3 * size bytes a row of the 3 by 2 window.
                    const char* p = frame.buffer->findSlice(name)->base + x * size + y * 3 * size;
                    for (std::size_t k = 0; k < size; ++k) // big-endian in the chunk
                        chunk->Data[(y * 3 + x) * 2 * size + c * size + k] = QelMxf::UInt8(p[size - 1 - k]);
                }
        reading->decompress(*chunk);
        vevido::SmartPtr<FrameBuffer> decoded = reading->getNextFrame();
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(holdsPattern(*decoded, {"R", "G"}, type, 5)) << int(type);
    }
}

TEST(UncompressedVideo, SlicesOfOtherTypesOrMissingAreConverted)
{
    Header header = movieHeader(box(0, 0, 3, 1), VideoCompression::Uncompressed, {"R", "G"}, P::UInt8);
    std::unique_ptr<VideoCodec> codec = writer(header);
    // Full-scale 16-bit R covers the 4 by 2 window, at 2 bytes a sample and 8 a row, and there is
    // no G slice.
    std::vector<std::uint16_t> red(8, 65535); // full scale
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(box(0, 0, 3, 1)));
    frame->insert("R", Slice(P::UInt16, reinterpret_cast<char*>(red.data()), 2, 8));
    codec->compress(*frame);
    vevido::DataChunkPtr chunk = codec->getNextData();
    ASSERT_TRUE(chunk);
    std::vector<QelMxf::UInt8> want;
    for (int i = 0; i < 8; ++i) want.insert(want.end(), {255, 0});
    // 65535 scales down to 255, and the missing G is 0, in each of the 8 pixels.
    EXPECT_EQ(BytesOf(*chunk), want);
}

TEST(UncompressedVideo, DecodingRefusesWhatItCannotPlace)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM, 0,
                   0);
    // 128 zero bytes is more than any case's size, so each case's chunk can be built from the
    // first size bytes.
    vevido::DataChunkPtr plenty(new vevido::DataChunk(4 * 4 * 8));
    std::memset(plenty->Data, 0, plenty->Size);

    struct Case {
        std::vector<QelMxf::RGBALayoutItem> layout;
        QelMxf::UInt32 start, alignment;
        QelMxf::UInt64 size;
        const char* error;
    };
    // 4 by 4 with R8 G8 needs 2 times 16 = 32 bytes, so 31 and 0 are short. The float-R case is 4
    // + 1 + 1 + 1 = 7 bytes times 16 = 112, so its size suffices and only its layout is refused.
    // All these refusals come from decompress, not from creating the reader.
    const Case cases[] = {
        {{{'R', 8}, {'G', 8}}, 0, 0, 32, nullptr},
        {{{'R', 8}, {'G', 8}}, 0, 0, 40, nullptr}, // trailing bytes are not read
        {{{'R', 8}, {'G', 8}}, 0, 0, 31, "Frame data too short"},
        {{{'R', 8}, {'G', 8}}, 0, 0, 0, "Frame data too short"},
        {{{'R', 8}, {'G', 8}}, 16, 0, 32, "Unsupported image offsets"},
        {{{'R', 8}, {'G', 8}}, 0, 4, 32, "Unsupported image offsets"},
        {{{'R', 10}, {'G', 10}, {'F', 4}}, 0, 0, 48, "Unsupported pixel layout"},
        {{{'R', 12}, {'F', 4}}, 0, 0, 32, "Unsupported pixel layout"},
        {{{'R', 8}, {'F', 8}}, 0, 0, 32, "Unsupported pixel layout"},
        // A component named twice has one slice: the float R was unpacked
        // into the byte R's, past the end of the frame.
        {{{'R', 254}, {'R', 8}, {'A', 8}, {'R', 8}}, 0, 0, 112, "Unsupported pixel layout"},
        {{{'G', 8}, {'G', 8}}, 0, 0, 32, "Unsupported pixel layout"},
    };
    for (const Case& c : cases) {
        QelMxf::RGBADescriptor d = readDescriptor(4, 4, c.layout);
        d.ImageStartOffset = c.start;
        d.ImageAlignmentOffset = c.alignment;
        ChannelList list;
        std::unique_ptr<VideoCodec> reading = UncompressedVideoCodecInfo().createForReading(&d, ignored, list);
        // Each case's chunk is c.size bytes built over plenty's memory.
        vevido::DataChunk data(c.size, plenty->Data);
        const std::string error = errorOf([&] { reading->decompress(data); });
        // A case without an error expects the text errorOf gives for a call that did not throw.
        EXPECT_EQ(error, c.error ? c.error : "(nothing thrown)") << c.size;
        if (c.error) {
            // A refused chunk throws InputExc again when retried, and never queues a frame.
            EXPECT_THROW(reading->decompress(data), QelMxf::InputExc);
            EXPECT_FALSE(reading->getNextFrame());
        } else {
            EXPECT_TRUE(reading->getNextFrame());
        }
    }
}

namespace {

typedef std::vector<std::pair<std::string, PixelType>> Samples;

// Memory laid out by a test: the named samples (of their types; "-" room
// that no slice takes) interleaved in that order, rows rowGap bytes apart
// beyond their pixels, or each sample in a plane of its own. Filled with
// 0xee, so that bytes nobody writes can be told.
struct Laid {
    // Filled with 0xee before any slice is made, so bytes that no slice covers stay recognisable.
    std::vector<std::uint8_t> memory;
    // Every slice of this buffer points into memory.
    vevido::SmartPtr<FrameBuffer> buffer;

    Laid(const Imath::Box2i& window, const Samples& samples, std::size_t rowGap, bool planar, double fill = 0)
        : buffer(new FrameBuffer(window))
    {
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t height = std::size_t(window.max.y - window.min.y + 1);
        std::size_t pixel = 0;
        for (const auto& sample : samples) pixel += pixelTypeSize(sample.second);
        // An interleaved row is all its pixels plus rowGap; planar layouts set row to rowGap alone
        // and give each plane its own yStride.
        const std::size_t row = (planar ? 0 : pixel * width) + rowGap;
        // For example, 37 by 11 RGB bytes in planes with rowGap 1 give plane rows of 38 bytes and
        // planes of 418, for (3 * 37 + 3 * 1) * 11 = 1254 bytes in all.
        memory.assign(planar ? (pixel * width + rowGap * samples.size()) * height : row * height, 0xee);
        std::size_t offset = 0;
        for (const auto& sample : samples) {
            const std::size_t size = pixelTypeSize(sample.second);
            const std::size_t xStride = planar ? size : pixel;
            const std::size_t yStride = planar ? size * width + rowGap : row;
            // An interleaved sample starts offset bytes into the pixel; a plane starts offset *
            // height bytes in, offset being the running sum of plane row lengths.
            char* start = reinterpret_cast<char*>(memory.data()) + (planar ? offset * height : offset);
            // A "-" entry takes room in each pixel but gets no slice, so its bytes keep 0xee
            // unless something writes between slices.
            if (sample.first != "-")
                buffer->insert(sample.first.c_str(), Slice(sample.second, sliceBase(start, window, xStride, yStride),
                                                           xStride, yStride, 1, 1, sample.first == "A" ? fill : 0));
            // The offset advances by one sample in interleaved memory, or by one whole plane row
            // in planar memory.
            offset += planar ? size * width + rowGap : size;
        }
    }
};

// Bytes of no pattern, floats of every kind among them.
void scramble(vevido::DataChunk& chunk, std::uint64_t seed)
{
    // Each byte comes from one 64-bit linear congruential step, keeping the top byte, so the same
    // seed always gives the same bytes.
    for (QelMxf::UInt64 i = 0; i < chunk.Size; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        chunk.Data[i] = QelMxf::UInt8(seed >> 56);
    }
}

std::unique_ptr<VideoCodec> readerOf(const QelMxf::RGBADescriptor& descriptor)
{
    // The channel list is local and discarded; callers use only the codec.
    ChannelList list;
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM, 0,
                   0);
    return UncompressedVideoCodecInfo().createForReading(&descriptor, ignored, list);
}

} // namespace

// Decoding straight into the caller's frame leaves there, byte for byte,
// what the decoded frame copied into it leaves (samples swapped from the
// stored order or not, converted to the slices' types, the caller's other
// slices filled, nothing written between them); Y'CbCr destinations are
// declined and left alone.
TEST(UncompressedVideo, DecodingIntoTheCallersFrame)
{
    typedef QelMxf::RGBALayoutItem L;
    const std::vector<L> rgb8 = {{'R', 8}, {'G', 8}, {'B', 8}};
    const std::vector<L> bgra16 = {{'B', 16}, {'G', 16}, {'R', 16}, {'A', 16}};
    const std::vector<L> rgbFloat = {{'R', 254}, {'G', 254}, {'B', 254}};
    const std::vector<L> halves = {{'R', 253}, {'A', 253}};
    const std::vector<L> mixed = {{'R', 16}, {'G', 8}, {'B', 32}};
    const std::vector<L> rgba8 = {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}};
    const std::vector<L> bgra8 = {{'B', 8}, {'G', 8}, {'R', 8}, {'A', 8}};
    const Samples rgbaS8 = {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}, {"A", P::UInt8}};
    const Samples rgbS8 = {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}};
    const Samples argb8 = {{"A", P::UInt8}, {"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}};
    const Samples rgbRoom8 = {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}, {"-", P::UInt8}};
    const Samples bgraS16 = {{"B", P::UInt16}, {"G", P::UInt16}, {"R", P::UInt16}, {"A", P::UInt16}};
    const Samples argb16 = {{"A", P::UInt16}, {"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}};
    const Samples rgbF = {{"R", P::Float}, {"G", P::Float}, {"B", P::Float}};
    const Samples argbF = {{"A", P::Float}, {"R", P::Float}, {"G", P::Float}, {"B", P::Float}};
    const Samples halvesS = {{"R", P::Half}, {"A", P::Half}};
    const Samples mixedS = {{"R", P::UInt16}, {"G", P::UInt8}, {"B", P::UInt32}};
    const Samples rgb16 = {{"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}};
    const Samples yuv8 = {{"Y", P::UInt8}, {"Cb", P::UInt8}, {"Cr", P::UInt8}};
    const Samples argbHost16 = {
        {"A", P::UInt16Scale32768}, {"R", P::UInt16Scale32768}, {"G", P::UInt16Scale32768}, {"B", P::UInt16Scale32768}};
    struct Case {
        const char* name;
        std::vector<L> layout;
        int width, height, xOffset; // the data window: (-xOffset, 0) on
        Samples destination;
        std::size_t rowGap;
        bool planar;
        bool direct; // decoded straight into the destination
    };
    // Each case pairs a stored layout with a destination in the same or another order, with extra
    // room, in planes, of other types, or with rows apart. The 700 by 600 and 1100 by 2000 cases
    // are large enough for several tasks, and only the Y'CbCr case is expected to be declined.
    const Case cases[] = {
        {"8-bit RGB as stored", rgb8, 37, 11, 0, rgbS8, 0, false, true},
        {"8-bit RGB as stored, rows apart", rgb8, 37, 11, 0, rgbS8, 3, false, true},
        {"8-bit RGB into ARGB, A filled", rgb8, 37, 11, 2, argb8, 0, false, true},
        {"8-bit RGB into RGB and room", rgb8, 37, 11, 0, rgbRoom8, 0, false, true},
        {"8-bit RGB into planes", rgb8, 37, 11, 0, rgbS8, 1, true, true},
        {"16-bit BGRA as stored", bgra16, 29, 9, 0, bgraS16, 0, false, true},
        {"16-bit BGRA into ARGB", bgra16, 29, 9, 5, argb16, 4, false, true},
        {"float RGB as stored", rgbFloat, 13, 7, 0, rgbF, 0, false, true},
        {"float RGB into ARGB, A filled", rgbFloat, 13, 7, 0, argbF, 0, false, true},
        {"half RA into planes", halves, 13, 7, 3, halvesS, 0, true, true},
        {"samples of three sizes", mixed, 17, 5, 0, mixedS, 0, false, true},
        {"8-bit RGBA as stored", rgba8, 21, 6, 0, rgbaS8, 0, false, true},
        {"8-bit RGBA into ARGB", rgba8, 21, 6, 2, argb8, 0, false, true},
        {"8-bit BGRA into ARGB, rows apart", bgra8, 19, 7, 3, argb8, 5, false, true},
        {"8-bit BGRA into RGBA", bgra8, 19, 7, 0, rgbaS8, 0, false, true},
        {"8-bit RGBA into RGB and room", rgba8, 21, 6, 0, rgbRoom8, 0, false, true},
        {"8-bit RGBA into ARGB, rows of several tasks", rgba8, 700, 600, 1, argb8, 0, false, true},
        {"8-bit RGB, rows of several tasks", rgb8, 700, 600, 0, argb8, 0, false, true},
        {"16-bit BGRA as stored, several tasks", bgra16, 1100, 2000, 0, bgraS16, 0, false, true},
        {"8-bit RGB into 16-bit", rgb8, 37, 11, 0, rgb16, 0, false, true},
        {"16-bit BGRA into the host's 16-bit ARGB", bgra16, 29, 9, 0, argbHost16, 4, false, true},
        {"float RGB into the host's 8-bit ARGB", rgbFloat, 13, 7, 0, argb8, 0, false, true},
        {"8-bit RGB into Y'CbCr", rgb8, 37, 11, 0, yuv8, 0, true, false},
    };
    for (const Case& c : cases) {
        // Each case runs once without pool threads and once with three.
        for (int threads : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", threads " << threads);
            PoolThreads pool(threads);
            QelMxf::RGBADescriptor d = readDescriptor(c.width, c.height, c.layout);
            d.SampledXOffset = c.xOffset;
            std::unique_ptr<VideoCodec> direct = readerOf(d);
            std::unique_ptr<VideoCodec> queued = readerOf(d);
            // SampledXOffset moves the window's origin left: width 37 with xOffset 2 gives box(-2,
            // 0, 34, 10).
            const Imath::Box2i window = direct->dataWindow();
            ASSERT_EQ(window, box(-c.xOffset, 0, c.width - c.xOffset - 1, c.height - 1));

            std::size_t pixel = 0;
            for (const L& item : c.layout) pixel += pixelTypeSize(layoutDepthToPixelType(item.Depth));
            // The chunk size is the layout's bytes per pixel times the area: rgb8 at 37 by 11 is 3
            // times 407 = 1221 bytes, and mixed is 7 bytes a pixel.
            vevido::DataChunkPtr chunk(new vevido::DataChunk(pixel * std::size_t(c.width) * std::size_t(c.height)));
            // The seed comes from the size, so each case gets its own fixed bytes.
            scramble(*chunk, std::uint64_t(c.width) * 31 + std::uint64_t(c.height));

            // Both destinations use a fill of 0.5 for A, so when the layout lacks A it is filled
            // alike on either path.
            Laid into(window, c.destination, c.rowGap, c.planar, 0.5);
            const std::vector<std::uint8_t> untouched = into.memory;
            // decompressInto reports whether it wrote the frame, and it queues nothing either way.
            ASSERT_EQ(direct->decompressInto(*chunk, *into.buffer), c.direct);
            EXPECT_FALSE(direct->getNextFrame());
            if (!c.direct) {
                // A declined destination keeps every 0xee byte.
                EXPECT_EQ(into.memory, untouched);
                continue;
            }
            Laid copied(window, c.destination, c.rowGap, c.planar, 0.5);
            queued->decompress(*chunk);
            // The reference path decodes to a queued frame and then copies it into an identically
            // laid destination; the two memories must match byte for byte, gaps included.
            copied.buffer->copyFromFrame(*queued->getNextFrame());
            EXPECT_EQ(into.memory, copied.memory);
        }
    }

    // Another window, and a codec with a frame queued, decline too.
    QelMxf::RGBADescriptor d = readDescriptor(8, 4, rgb8);
    std::unique_ptr<VideoCodec> codec = readerOf(d);
    vevido::DataChunkPtr chunk(new vevido::DataChunk(8 * 4 * 3));
    scramble(*chunk, 7);
    // A window one column narrower than the 8 by 4 frame is declined.
    Laid narrower(box(0, 0, 6, 3), rgbS8, 0, false);
    EXPECT_FALSE(codec->decompressInto(*chunk, *narrower.buffer));
    codec->decompress(*chunk);
    Laid whole(box(0, 0, 7, 3), rgbS8, 0, false);
    // With a frame already queued, decompressInto declines; once that frame is taken, the same
    // destination is accepted.
    EXPECT_FALSE(codec->decompressInto(*chunk, *whole.buffer));
    EXPECT_TRUE(codec->getNextFrame());
    EXPECT_TRUE(codec->decompressInto(*chunk, *whole.buffer));
}

// What decompress refuses, decompressInto declines, doing nothing; the
// queued path then raises the error.
TEST(UncompressedVideo, DecodingIntoTheCallersFrameDeclinesWhatDecodingRefuses)
{
    vevido::DataChunkPtr plenty(new vevido::DataChunk(4 * 4 * 8));
    std::memset(plenty->Data, 0, plenty->Size);
    struct Case {
        std::vector<QelMxf::RGBALayoutItem> layout;
        QelMxf::UInt32 start;
        QelMxf::UInt64 size;
    };
    // The cases are a chunk 1 byte short, an empty chunk, a start offset of 16, 12-bit packing and
    // G named twice; each must leave the destination unchanged and queue no frame.
    const Case cases[] = {
        {{{'R', 8}, {'G', 8}}, 0, 31},  {{{'R', 8}, {'G', 8}}, 0, 0},  {{{'R', 8}, {'G', 8}}, 16, 32},
        {{{'R', 12}, {'F', 4}}, 0, 32}, {{{'G', 8}, {'G', 8}}, 0, 32},
    };
    for (const Case& c : cases) {
        QelMxf::RGBADescriptor d = readDescriptor(4, 4, c.layout);
        d.ImageStartOffset = c.start;
        std::unique_ptr<VideoCodec> reading = readerOf(d);
        vevido::DataChunk data(c.size, plenty->Data);
        Laid into(box(0, 0, 3, 3), {{"R", P::UInt8}, {"G", P::UInt8}}, 0, false);
        const std::vector<std::uint8_t> untouched = into.memory;
        EXPECT_FALSE(reading->decompressInto(data, *into.buffer)) << c.size;
        EXPECT_EQ(into.memory, untouched);
        EXPECT_FALSE(reading->getNextFrame());
    }
}

// Decoded frames take again the memory of frames nobody holds any more,
// and never that of a frame, or of its chunk, still held.
TEST(UncompressedVideo, FramesStillHeldAreNeverOverwritten)
{
    // A 10 by 6 window of 16-bit RGB; five distinct frames are compressed up front.
    const Imath::Box2i window = box(0, 0, 9, 5);
    Header header = movieHeader(window, VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt16);
    std::unique_ptr<VideoCodec> codec = writer(header);
    ChannelList channels;
    std::unique_ptr<VideoCodec> reading = readerFor(*codec, channels);
    std::vector<vevido::DataChunkPtr> chunks;
    for (int f = 0; f < 5; ++f)
        chunks.push_back(compressed(*codec, *TestFrame(window, {"R", "G", "B"}, P::UInt16, f).buffer));
    const std::vector<std::string> names = {"R", "G", "B"};

    // held is kept to the end, and it must keep frame 0's pattern through every later decode.
    vevido::SmartPtr<FrameBuffer> held = decompressed(*reading, *chunks[0]);
    ASSERT_TRUE(held);
    vevido::SmartPtr<FrameBuffer> next = decompressed(*reading, *chunks[1]);
    ASSERT_TRUE(next);
    // While held is still alive, the next frame gets other memory.
    EXPECT_NE(next->findSlice("R")->base, held->findSlice("R")->base);
    EXPECT_TRUE(holdsPattern(*held, names, P::UInt16, 0));
    EXPECT_TRUE(holdsPattern(*next, names, P::UInt16, 1));

    // Released: its memory serves the next frame.
    const char* released = next->findSlice("R")->base;
    // Dropping the only reference before decoding lets the codec reuse that memory, so the next R
    // base is the same address.
    next = nullptr;
    next = decompressed(*reading, *chunks[2]);
    EXPECT_EQ(next->findSlice("R")->base, released);
    EXPECT_TRUE(holdsPattern(*next, names, P::UInt16, 2));
    EXPECT_TRUE(holdsPattern(*held, names, P::UInt16, 0));

    // The frame gone but its chunk still held: the chunk keeps its bytes.
    vevido::DataChunkPtr memory = next->chunks.front();
    const std::vector<QelMxf::UInt8> kept = BytesOf(*memory);
    next = nullptr;
    next = decompressed(*reading, *chunks[3]);
    EXPECT_TRUE(holdsPattern(*next, names, P::UInt16, 3));
    EXPECT_EQ(BytesOf(*memory), kept);
    EXPECT_TRUE(holdsPattern(*held, names, P::UInt16, 0));

    // Two frames queued before either is taken are two.
    next = nullptr;
    // Two chunks decoded before either frame is taken need two separate buffers, returned in
    // decode order.
    reading->decompress(*chunks[4]);
    reading->decompress(*chunks[0]);
    vevido::SmartPtr<FrameBuffer> first = reading->getNextFrame();
    vevido::SmartPtr<FrameBuffer> second = reading->getNextFrame();
    EXPECT_TRUE(holdsPattern(*first, names, P::UInt16, 4));
    EXPECT_TRUE(holdsPattern(*second, names, P::UInt16, 0));
}

// Frames laid out in any way, the channels' bytes interleaved in the
// stored order or another, or in planes, compress to the same chunk.
TEST(UncompressedVideo, EveryLayoutCompressesAlike)
{
    struct Case {
        PixelType type;
        std::vector<std::string> names; // of the header
        Imath::Box2i window;
    };
    // The windows have negative and nonzero origins, and cover UInt8 with and without A as well as
    // UInt16 RGBA.
    const Case cases[] = {
        {P::UInt8, {"R", "G", "B", "A"}, box(-2, 3, 40, 9)},
        {P::UInt8, {"R", "G", "B"}, box(0, 0, 17, 4)},
        {P::UInt16, {"R", "G", "B", "A"}, box(1, -1, 12, 6)},
    };
    for (const Case& c : cases) {
        for (int threads : {0, 3}) {
            PoolThreads pool(threads);
            Header header = movieHeader(c.window, VideoCompression::Uncompressed, c.names, c.type);
            std::unique_ptr<VideoCodec> codec = writer(header);
            // The TestFrame's own slices give the reference chunk for pattern 4.
            TestFrame planar(c.window, c.names, c.type, 4);
            const std::vector<QelMxf::UInt8> expected = BytesOf(*compressed(*codec, *planar.buffer));
            Samples stored, reversed;
            for (const std::string& name : c.names) stored.push_back({name, c.type});
            // The same channels are taken in header order and reversed.
            reversed.assign(stored.rbegin(), stored.rend());
            for (const Samples& order : {stored, reversed}) {
                for (std::size_t rowGap : {std::size_t(0), std::size_t(3)}) {
                    // Interleaved memory with no row gap or 3 bytes between rows, filled by
                    // copying the reference frame.
                    Laid laid(c.window, order, rowGap, false);
                    laid.buffer->copyFromFrame(*planar.buffer);
                    // Every arrangement must compress to the reference bytes.
                    EXPECT_EQ(BytesOf(*compressed(*codec, *laid.buffer)), expected)
                        << int(c.type) << " " << order.front().first << " " << rowGap << " threads " << threads;
                }
            }
        }
    }
}
