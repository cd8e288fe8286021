// The JPEG-LS codec: exact round trips at 8, 10 and 12 bits with and
// without alpha, images CharLS made in other layouts, and images that do
// not match the window.
#include "movie/codecs/JPEGLSCodec.h"

#include <charls/charls.h>

#include <cmath>
#include <random>
#include <typeinfo>

#include "CodecTestSupport.h"
#include "movie/codecs/CodecRegistry.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

// The position of a name in these lists is the component index: it is the c passed to
// samplePattern and the plane number k checked against the decoded planes.
const std::vector<std::string> RGB = {"R", "G", "B"};
const std::vector<std::string> RGBA = {"R", "G", "B", "A"};

// The window may start away from the origin, as in the (3,-4) and (-6,2) cases; movieHeader gets
// it together with the JPEG-LS compression, the channel names and the sample type.
Header header(const Imath::Box2i& window, const std::vector<std::string>& channels, PixelType type)
{
    return movieHeader(window, VideoCompression::JPEGLS, channels, type);
}

std::unique_ptr<VideoCodec> writer(const Header& h)
{
    return writingCodec(h);
}

// The reading codec is built from the descriptor. The header handed in is a fixed 1x1 one, and the
// channels the descriptor yields are read back from the channels argument, as ConstructionRefusals
// does.
std::unique_ptr<VideoCodec> reader(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::JPEGLS, AudioCompression::PCM, 0, 0);
    return JPEGLSCodecInfo().createForReading(descriptor, ignored, channels);
}

// Gives a null pointer when the chunk is refused, and puts the message in error when one is given;
// the tests expect "JPEG-LS decompression error" for every refusal.
vevido::SmartPtr<FrameBuffer> decoded(const QelMxf::VideoDescriptor* descriptor, const vevido::DataChunk& chunk,
                                      std::string* error = nullptr)
{
    return decodedOrRefused(descriptor, chunk, error);
}

// A JPEG-LS image made by CharLS directly from the samples of the pattern
// (frame 0) laid out as it takes them for the interleave mode: planes, or
// pixel after pixel; but four components or more interleaved by line with
// their lines laid out component after component, as this codec wrote them
// before it wrote planes (and reads them still).
vevido::DataChunkPtr charlsImage(int width, int height, int components, PixelType type, charls::interleave_mode mode)
{
    // Each sample takes size bytes, the size pixelTypeSize gives for the type, so the buffer holds
    // width times height times components of them.
    const std::size_t size = pixelTypeSize(type);
    std::vector<QelMxf::UInt8> samples(std::size_t(width) * height * components * size);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                // Worked example for 23x17 with 4 components and the sample x=2, y=1, c=3: by line
                // (1*4+3)*23+2 = 163; planes (3*17+1)*23+2 = 1198; by sample (1*23+2)*4+3 = 103.
                // Three components by line take the last branch, the by-sample order.
                std::size_t at;
                if (mode == charls::interleave_mode::line && components >= 4)
                    at = (std::size_t(y) * components + c) * width + x;
                else if (mode == charls::interleave_mode::none)
                    at = (std::size_t(c) * height + y) * width + x;
                else
                    at = (std::size_t(y) * width + x) * components + c;
                // Frame 0 of the pattern, the frame that holdsPattern is later asked about for
                // these images.
                const unsigned v = unsigned(samplePattern(type, 0, c, x, y));
                std::memcpy(samples.data() + at * size, &v, size); // low bytes first
            }
    charls::jpegls_encoder encoder;
    // The depth is the type's bit count and no near-lossless value is set, so the image is
    // lossless at pixelTypeBits(type).
    encoder.frame_info({std::uint32_t(width), std::uint32_t(height), pixelTypeBits(type), components})
        .interleave_mode(mode);
    // The encoder writes into a buffer of its own estimated size.
    std::vector<QelMxf::UInt8> out(encoder.estimated_destination_size());
    encoder.destination(out);
    // encode returns the number of bytes written, and the buffer is cut to that count, so the
    // chunk ends at the image's last byte; ImagesEndWithTheirMarker relies on this.
    out.resize(encoder.encode(samples));
    return ChunkOf(out);
}

// Whether an image holds a 0xFF byte followed by a stuffed bit: one in a
// scan, where a marker must not be seen.
bool holdsStuffedBytes(const std::vector<QelMxf::UInt8>& bytes)
{
    // The bound i + 1 < size keeps bytes[i + 1] in range and makes an empty or one-byte image give
    // false. Example: ff 7f counts, since 0x7f < 0x80; ff d9 does not, since 0xd9 has its high bit
    // set, so a trailing marker alone is never counted.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] < 0x80) return true;
    return false;
}

// The pixel layout comes from RGBAComponents for the type and the alpha flag, so the reader sees
// the depth and whether A is present just as for a track this codec wrote.
QelMxf::RGBADescriptor descriptorOf(int width, int height, PixelType type, bool alpha)
{
    QelMxf::RGBADescriptor d(Rational(25, 1), width, height, QelMxf::CodecJPEGLS);
    RGBAComponents components{alpha, type};
    d.PixelLayout = components.layout();
    return d;
}

} // namespace

TEST(JPEGLS, LosslessAtEveryDepthWithAndWithoutAlpha)
{
    struct Case {
        PixelType type;
        std::vector<std::string> channels;
        Imath::Box2i window;
        int threads;
    };
    const Case cases[] = {
        {P::UInt8, RGB, box(0, 0, 40, 27), 0},     {P::UInt8, RGBA, box(0, 0, 40, 27), 0},
        {P::UInt10, RGB, box(0, 0, 17, 60), 0},    {P::UInt10, RGBA, box(0, 0, 17, 60), 0},
        {P::UInt12, RGB, box(0, 0, 1, 1), 0},      {P::UInt12, RGBA, box(0, 0, 63, 31), 0},
        {P::UInt12, RGBA, box(3, -4, 130, 90), 3}, {P::UInt8, RGB, box(-6, 2, 200, 120), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " channels " << c.channels.size() << " window "
                                          << c.window.min.x << "," << c.window.min.y);
        // The thread count holds for this case's scope. The last two cases run with three threads
        // and the others with zero, and each must still decode to the pattern.
        PoolThreads pool(c.threads);
        std::unique_ptr<VideoCodec> codec = writer(header(c.window, c.channels, c.type));
        // Each layout item becomes its code letter followed by its depth, so RGBA at UInt10 must
        // read "R10G10B10A10", in the same order as the channel list.
        std::string layout;
        for (const QelMxf::RGBALayoutItem& item :
             dynamic_cast<QelMxf::RGBADescriptor&>(*codec->descriptor()).PixelLayout)
            layout += char(item.Code) + std::to_string(item.Depth);
        std::string want;
        for (const std::string& name : c.channels) want += name + std::to_string(pixelTypeBits(c.type));
        EXPECT_EQ(layout, want);
        // Two frames go through one codec, and each frame index gives a different pattern, so
        // frame 1 checks that nothing carries over from frame 0.
        for (int f = 0; f < 2; ++f) {
            TestFrame frame(c.window, c.channels, c.type, f);
            vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
            ASSERT_TRUE(chunk);
            // What CharLS reads back: one frame of the window, in planes of
            // the pattern, as any decoder lays them out.
            charls::jpegls_decoder check(chunk->Data, std::size_t(chunk->Size), true);
            // CharLS's own reading of the chunk checks the written format apart from the codec's
            // decoder: component count, depth, planar layout and lossless.
            EXPECT_EQ(check.frame_info().component_count, int(c.channels.size()));
            EXPECT_EQ(check.frame_info().bits_per_sample, pixelTypeBits(c.type));
            EXPECT_EQ(check.interleave_mode(), charls::interleave_mode::none);
            EXPECT_EQ(check.near_lossless(), 0);
            std::vector<QelMxf::UInt8> planes(check.destination_size());
            check.decode(planes);
            const std::size_t size = pixelTypeSize(c.type);
            // Example: box(-6,2,200,120) gives width 207 and height 119.
            const int width = c.window.max.x - c.window.min.x + 1, height = c.window.max.y - c.window.min.y + 1;
            std::size_t wrong = 0;
            for (std::size_t k = 0; k < c.channels.size(); ++k)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        unsigned v = 0;
                        // Plane k starts at k*height*width samples. The pattern is keyed on window
                        // coordinates, so plane position x matches window.min.x + x.
                        std::memcpy(&v, &planes[((k * height + y) * width + x) * size], size);
                        // Mismatches are counted, not asserted one by one, so a bad image gives
                        // one failure and not thousands.
                        wrong += v != unsigned(samplePattern(c.type, f, int(k), c.window.min.x + x, c.window.min.y + y));
                    }
            EXPECT_EQ(wrong, 0u);

            // The JPEG-LS frame holds only width and height, so an origin such as (3,-4) in
            // dataWindow has to come back through the codec's descriptor.
            vevido::SmartPtr<FrameBuffer> back = decoded(codec->descriptor(), *chunk);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->dataWindow, c.window);
            EXPECT_EQ(back->slices.size(), c.channels.size());
            EXPECT_TRUE(holdsPattern(*back, c.channels, c.type, f));
        }
    }
}

// Alpha that changes where the colour does not: CharLS 2.4.1 loses it in
// 8-bit pixels interleaved pixel by pixel, which the codec never writes.
// Every depth, flat black with opaque alpha and with an alpha edge.
TEST(JPEGLS, AlphaUnderFlatColour)
{
    // The three depths the codec writes each get a colour-flat RGBA frame.
    for (PixelType type : {P::UInt8, P::UInt10, P::UInt12}) {
        const Imath::Box2i window = box(0, 0, 95, 53);
        std::unique_ptr<VideoCodec> codec = writer(header(window, RGBA, type));
        TestFrame frame(window, RGBA, type, 0);
        // Full scale for the depth: 255, 1023 and 4095 for 8, 10 and 12 bits.
        const double opaque = std::pow(2.0, pixelTypeBits(type)) - 1;
        // The bounds 53 and 95 are the window's inclusive maxima, so every pixel of the pattern
        // frame is overwritten.
        for (int y = 0; y <= 53; ++y)
            for (int x = 0; x <= 95; ++x)
                for (int c = 0; c < 4; ++c)
                    TestFrame::set(*frame.buffer->findSlice(RGBA[c].c_str()), x, y,
                                   c < 3 ? 0 : (y < 20 || x > 40 ? opaque : 0));
        vevido::SmartPtr<FrameBuffer> back = decoded(codec->descriptor(), *compressed(*codec, *frame.buffer));
        ASSERT_TRUE(back);
        // The frame no longer holds the pattern, so the decoded samples are compared with the
        // buffer that was compressed.
        EXPECT_TRUE(sameSamples(*back, *frame.buffer, RGBA)) << int(type);
    }
}

TEST(JPEGLS, QualityIsIgnoredAndNoiseStillFits)
{
    // Noise needs more than CharLS's estimate: the second, larger
    // destination takes it, and the image is still exact.
    const Imath::Box2i window = box(0, 0, 255, 127);
    Header h = header(window, RGBA, P::UInt8);
    // A quality of 10 is set, yet the sample-by-sample check below still requires an exact image.
    h.setVideoQuality(10);
    std::unique_ptr<VideoCodec> codec = writer(h);
    TestFrame frame(window, RGBA, P::UInt8, 0);
    // A fixed seed makes the noise, and so the compressed size, the same on every run.
    std::mt19937 random(7);
    for (auto& plane : frame.planes)
        for (auto& byte : plane) byte = std::uint8_t(random());
    vevido::DataChunkPtr chunk = compressed(*codec, *frame.buffer);
    ASSERT_TRUE(chunk);
    // The estimate is computed for the same 256x128 frame of four 8-bit components, so a larger
    // chunk shows the image did not fit the first destination.
    EXPECT_GT(chunk->Size, charls::jpegls_encoder().frame_info({256, 128, 8, 4}).estimated_destination_size());
    vevido::SmartPtr<FrameBuffer> back = decoded(codec->descriptor(), *chunk);
    ASSERT_TRUE(back);
    // ASSERT_EQ stops at the first wrong sample rather than reporting all 131072 of them.
    for (std::size_t c = 0; c < 4; ++c)
        for (int y = 0; y <= 127; ++y)
            for (int x = 0; x <= 255; ++x)
                ASSERT_EQ(sampleAt(*back->findSlice(RGBA[c].c_str()), x, y), frame.planes[c][y * 256 + x]);
}

TEST(JPEGLS, SixteenBitChannelsArriveAsTwelve)
{
    const VideoCodecInfo& info = *getVideoCodecInfo(VideoCompression::JPEGLS);
    EXPECT_NE(dynamic_cast<const JPEGLSCodecInfo*>(&info), nullptr);
    // The same codec info is found both by compression and by MXF codec code.
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecJPEGLS), &info);
    EXPECT_EQ(info.capabilities(), 0x03);
    // UInt16 channels are compressed as UInt12.
    EXPECT_EQ(info.compressedType(P::UInt16), P::UInt12);
    // Of the PixelType values 0 to 7, only the first three are accepted for compression.
    for (int type = 0; type <= 7; ++type) EXPECT_EQ(info.canCompressType(P(type)), type <= 2) << type;

    // Through the output file: the track is 12-bit.
    MemoryStream stream;
    {
        Header h = header(box(0, 0, 15, 9), RGB, P::UInt16);
        // The output file lives in an inner block, so it is finished and destroyed before the
        // stream is read back.
        OutputFile out(stream, h);
        TestFrame frame(box(0, 0, 15, 9), RGB, P::UInt16, 0);
        out.pushFrame(*frame.buffer);
        out.finish();
    }
    InputFile in(stream);
    // The channel is UInt12 on reading although UInt16 was written.
    EXPECT_EQ(in.header.channels().findChannel("R")->type, P::UInt12);
}

TEST(JPEGLS, ImagesInOtherLayoutsFromCharLS)
{
    for (charls::interleave_mode mode :
         {charls::interleave_mode::none, charls::interleave_mode::line, charls::interleave_mode::sample}) {
        for (int components : {3, 4}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " components " << components);
            // The descriptor declares alpha exactly when the image has four components.
            const QelMxf::RGBADescriptor d = descriptorOf(23, 17, P::UInt10, components == 4);
            vevido::SmartPtr<FrameBuffer> back = decoded(&d, *charlsImage(23, 17, components, P::UInt10, mode));
            ASSERT_TRUE(back);
            EXPECT_TRUE(holdsPattern(*back, components == 4 ? RGBA : RGB, P::UInt10, 0));
        }
    }
    // Four components read by a codec without alpha still give "A".
    const QelMxf::RGBADescriptor d = descriptorOf(23, 17, P::UInt8, false);
    vevido::SmartPtr<FrameBuffer> back =
        decoded(&d, *charlsImage(23, 17, 4, P::UInt8, charls::interleave_mode::sample));
    ASSERT_TRUE(back);
    EXPECT_TRUE(holdsPattern(*back, RGBA, P::UInt8, 0));
}

TEST(JPEGLS, ImagesThatDoNotFitAreRefused)
{
    // The descriptor every case is checked against: 23x17, 10 bits, with alpha.
    const QelMxf::RGBADescriptor d = descriptorOf(23, 17, P::UInt10, true);
    const vevido::DataChunkPtr good = charlsImage(23, 17, 4, P::UInt10, charls::interleave_mode::sample);
    const std::vector<QelMxf::UInt8> bytes = BytesOf(*good);
    struct Case {
        const char* what;
        vevido::DataChunkPtr chunk;
    };
    // Each image differs from the descriptor or from a whole image in one way: width, height,
    // component count, depth, truncation, bytes that are no image, or no bytes at all. "taller"
    // also has three components.
    const Case cases[] = {
        {"wider", charlsImage(24, 17, 4, P::UInt10, charls::interleave_mode::sample)},
        {"narrower", charlsImage(22, 17, 4, P::UInt10, charls::interleave_mode::sample)},
        {"taller", charlsImage(23, 18, 3, P::UInt10, charls::interleave_mode::sample)},
        {"two components", charlsImage(23, 17, 2, P::UInt10, charls::interleave_mode::line)},
        {"one component", charlsImage(23, 17, 1, P::UInt10, charls::interleave_mode::none)},
        {"8 bits", charlsImage(23, 17, 4, P::UInt8, charls::interleave_mode::sample)},
        {"12 bits", charlsImage(23, 17, 4, P::UInt12, charls::interleave_mode::sample)},
        {"16 bits", charlsImage(23, 17, 3, P::UInt16, charls::interleave_mode::sample)},
        {"cut short", ChunkOf(std::vector<QelMxf::UInt8>(bytes.begin(), bytes.begin() + bytes.size() / 2))},
        {"cut in the header", ChunkOf(std::vector<QelMxf::UInt8>(bytes.begin(), bytes.begin() + 12))},
        {"no image", ChunkOf(std::vector<QelMxf::UInt8>(300, 0xa5))},
        {"empty", vevido::DataChunkPtr(new vevido::DataChunk)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decoded(&d, *c.chunk, &error)) << c.what;
        EXPECT_EQ(error, "JPEG-LS decompression error") << c.what;
    }
    // The unaltered image still decodes, so each refusal above comes from its one difference.
    EXPECT_TRUE(decoded(&d, *good));
}

// Every image the codec and CharLS write decodes, whatever follows its
// end-of-image marker (zero or 0xFF padding, other bytes) and with 0xFF
// fill bytes before the marker; cut before the marker, it is refused.
// Most of their scans hold 0xFF bytes, each followed by a stuffed bit.
TEST(JPEGLS, ImagesEndWithTheirMarker)
{
    struct Image {
        std::string what;
        vevido::DataChunkPtr chunk;
        QelMxf::RGBADescriptor descriptor;
        std::vector<std::string> channels;
        PixelType type;
    };
    std::vector<Image> images;
    // The codec's six images: three depths, each without and with alpha.
    for (PixelType type : {P::UInt8, P::UInt10, P::UInt12})
        for (const std::vector<std::string>& channels : {RGB, RGBA}) {
            std::unique_ptr<VideoCodec> codec = writer(header(box(0, 0, 63, 39), channels, type));
            TestFrame frame(box(0, 0, 63, 39), channels, type, 0);
            images.push_back({"the codec's", compressed(*codec, *frame.buffer),
                              dynamic_cast<QelMxf::RGBADescriptor&>(*codec->descriptor()), channels, type});
        }
    // CharLS gives 24 more: three modes, two component counts and four types, including UInt16,
    // which the codec does not write; 30 images in all.
    for (charls::interleave_mode mode :
         {charls::interleave_mode::none, charls::interleave_mode::line, charls::interleave_mode::sample})
        for (int components : {3, 4})
            for (PixelType type : {P::UInt8, P::UInt10, P::UInt12, P::UInt16})
                images.push_back({"CharLS's, mode " + std::to_string(int(mode)),
                                  charlsImage(64, 40, components, type, mode),
                                  descriptorOf(64, 40, type, components == 4), components == 4 ? RGBA : RGB, type});

    std::size_t stuffed = 0;
    for (const Image& image : images) {
        SCOPED_TRACE(::testing::Message()
                     << image.what << ", " << image.channels.size() << " components of type " << int(image.type));
        const std::vector<QelMxf::UInt8> bytes = BytesOf(*image.chunk);
        // Four bytes is the least length that leaves room for the two marker bytes checked next.
        ASSERT_GE(bytes.size(), 4u);
        ASSERT_EQ(std::vector<QelMxf::UInt8>(bytes.end() - 2, bytes.end()), (std::vector<QelMxf::UInt8>{0xff, 0xd9}));
        // The bool adds 0 or 1 to the count.
        stuffed += holdsStuffedBytes(bytes);

        // No tail, zero padding, 0xFF padding and other bytes after the marker.
        const std::vector<std::vector<QelMxf::UInt8>> tails = {{},     {0},          {0, 0, 0, 0},
                                                               {0xff}, {0xff, 0xff}, {0x12, 0x34}};
        for (const std::vector<QelMxf::UInt8>& tail : tails) {
            std::vector<QelMxf::UInt8> padded = bytes;
            padded.insert(padded.end(), tail.begin(), tail.end());
            vevido::SmartPtr<FrameBuffer> back = decoded(&image.descriptor, *ChunkOf(padded));
            ASSERT_TRUE(back) << tail.size() << " bytes after the marker";
            EXPECT_TRUE(holdsPattern(*back, image.channels, image.type, 0));
        }
        std::vector<QelMxf::UInt8> filled = bytes;
        // The two 0xFF bytes go in just before the final two, so the image ends ff ff ff d9.
        filled.insert(filled.end() - 2, {0xff, 0xff});
        EXPECT_TRUE(decoded(&image.descriptor, *ChunkOf(filled))) << "fill bytes before the marker";

        // Cutting one byte leaves half the marker, and cutting two removes it.
        for (std::size_t cut : {1, 2}) {
            std::string error;
            EXPECT_FALSE(decoded(&image.descriptor,
                                 *ChunkOf(std::vector<QelMxf::UInt8>(bytes.begin(), bytes.end() - std::ptrdiff_t(cut))),
                                 &error));
            EXPECT_EQ(error, "JPEG-LS decompression error") << cut << " bytes cut";
        }
    }
    // More than half: with 30 images, at least 16 must hold a stuffed 0xFF.
    EXPECT_GT(stuffed * 2, images.size());
}

// Images whose scan runs out without the end-of-image marker are refused
// before CharLS reads them: it spun for seconds on these two, a 1x1 image
// of three components interleaved by line and a near-lossless one whose
// scan names a component its frame lacks, and then gave the same error.
// With the marker there CharLS is handed them and refuses them at once.
TEST(JPEGLS, ScansWithoutTheEndOfImageAreRefused)
{
    const vevido::test::Bytes frame = {0xff, 0xd8, 0xff, 0xf7, 0x00, 0x11, 0x08, 0x00, 0x01, 0x00, 0x01,
                                       0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
    const vevido::test::Bytes lineInterleaved =
        vevido::test::Bytes(frame)
            .Raw({0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00})
            .Raw({0x01, 0x00, 0x08, 0x00});
    const vevido::test::Bytes undeclaredComponent =
        vevido::test::Bytes(frame)
            .Raw({0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00})
            .Raw({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4e});
    // These sizes guard the byte lists: 21 frame bytes plus 14 and 4 make 39, and plus 14 and 7
    // make 42.
    ASSERT_EQ(lineInterleaved.size(), 39u);
    ASSERT_EQ(undeclaredComponent.size(), 42u);

    // A 1x1 8-bit descriptor without alpha, to be checked against the three-component frame.
    const QelMxf::RGBADescriptor d = descriptorOf(1, 1, P::UInt8, false);
    for (const vevido::test::Bytes& image : {lineInterleaved, undeclaredComponent})
        for (bool ended : {false, true}) {
            vevido::test::Bytes bytes = image;
            if (ended) bytes.Raw({0xff, 0xd9});
            // The counter is read before and after each decode, so only this image is counted: 1
            // when the marker is appended and 0 when it is not.
            const QelMxf::UInt64 handed = JPEGLSCodec::imagesHandedToCharLS();
            std::string error;
            EXPECT_FALSE(decoded(&d, *ChunkOf(bytes), &error)) << image.size() << " bytes";
            EXPECT_EQ(error, "JPEG-LS decompression error") << image.size() << " bytes";
            EXPECT_EQ(JPEGLSCodec::imagesHandedToCharLS() - handed, ended ? 1u : 0u)
                << image.size() << " bytes, " << (ended ? "ended" : "not ended");
        }
}

// Images ffmpeg's JPEG-LS encoder wrote from RGB and BGR samples, lossless
// and near-lossless (its -pred is the NEAR value), interleaved by line,
// with 0xFF bytes in their scans, decode (skipped without ffmpeg); the
// lossless ones of RGB samples to the pixels given, each in its place.
TEST(JPEGLS, ImagesFromFfmpeg)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const int width = 64, height = 48;
    std::vector<QelMxf::UInt8> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) samples.push_back(QelMxf::UInt8(samplePattern(P::UInt8, 0, c, x, y)));
    // The raw file holds the pattern's frame 0 as 8-bit R, G, B samples, pixel after pixel, 64x48.
    const std::string source = scratchFile("jpegls_source.rgb", samples);
    const QelMxf::RGBADescriptor d = descriptorOf(width, height, P::UInt8, false);
    for (const char* format : {"rgb24", "bgr24"})
        for (int nearLossless : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << format << " NEAR " << nearLossless);
            // The input is always read as rgb24, and only the encoded pixel format changes. The
            // path is in single quotes for the shell, and the image comes back on standard output.
            const std::string image = toolOutput("ffmpeg -v error -nostdin -f rawvideo -pix_fmt rgb24 -s 64x48 -i '" +
                                                 source + "' -c:v jpegls -pred " + std::to_string(nearLossless) +
                                                 " -pix_fmt " + format + " -f image2pipe -");
            ASSERT_FALSE(image.empty());
            const std::vector<QelMxf::UInt8> bytes(image.begin(), image.end());
            // CharLS parses only the header here, to confirm what ffmpeg wrote before the codec
            // reads it.
            charls::jpegls_decoder check(bytes, true);
            EXPECT_EQ(check.near_lossless(), nearLossless);
            EXPECT_EQ(check.interleave_mode(), charls::interleave_mode::line);
            EXPECT_TRUE(holdsStuffedBytes(bytes));
            vevido::SmartPtr<FrameBuffer> back = decoded(&d, *ChunkOf(bytes));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->dataWindow, box(0, 0, width - 1, height - 1));
            EXPECT_EQ(back->slices.size(), 3u);
            // Near-lossless samples may differ from the pattern by up to NEAR, and the bgr24
            // images hold blue first, so only the lossless rgb24 image is compared sample by
            // sample.
            if (nearLossless == 0 && std::string(format) == "rgb24") {
                EXPECT_TRUE(holdsPattern(*back, RGB, P::UInt8, 0));
            }
        }
}

TEST(JPEGLS, ConstructionRefusals)
{
    // Two of the three colour channels are not enough for the writing codec.
    EXPECT_EQ(errorOf([] { writer(header(box(0, 0, 9, 9), {"G", "B"}, P::UInt8)); }), "Expected RGB(A) channels");
    QelMxf::RGBADescriptor d = descriptorOf(16, 8, P::UInt8, false);
    // A fourth layout item at depth 9 makes the reader refuse the layout.
    d.PixelLayout.push_back({'Z', 9});
    ChannelList channels;
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader(&d, channels); }), "Unexpected bit depth");
    d.PixelLayout = {{'R', 16}, {'G', 16}, {'B', 16}};
    reader(&d, channels);
    // At 16 bits the reader types the channels UInt16; the drop to UInt12 applies only when
    // compressing.
    EXPECT_EQ(channels.findChannel("G")->type, P::UInt16);
    QelMxf::CDCIDescriptor cdci(Rational(25, 1), 16, 8, QelMxf::CodecDiracYCbCr);
    // Reading needs an RGBA descriptor: a CDCI one fails the cast with std::bad_cast.
    EXPECT_THROW(reader(&cdci, channels), std::bad_cast);
}
