#include "movie/codecs/MPEGCodec.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <typeinfo>

#include "CodecTestSupport.h"
#include "core/Messages.h"
#include "movie/codecs/CodecRegistry.h"
#include "tests/support/MessageLines.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

const std::vector<std::string> rgb = {"R", "G", "B"};

std::unique_ptr<VideoCodec> reader(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::MPEG, AudioCompression::PCM, 0, 0);
    return getVideoCodecInfoForMxfCode(QelMxf::CodecMPEG)->createForReading(descriptor, ignored, channels);
}

// Every sample of the frame's R, G and B over its window is 0.
::testing::AssertionResult black(const FrameBuffer& frame)
{
    const Imath::Box2i& w = frame.dataWindow;
    for (const std::string& name : rgb) {
        const Slice* slice = frame.findSlice(name.c_str());
        if (!slice) return ::testing::AssertionFailure() << "no slice " << name;
        if (slice->type != P::UInt8) return ::testing::AssertionFailure() << name << " of type " << int(slice->type);
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x)
                if (sampleAt(*slice, x, y) != 0)
                    return ::testing::AssertionFailure()
                           << name << " at " << x << "," << y << " is " << sampleAt(*slice, x, y);
    }
    return ::testing::AssertionSuccess();
}

// A stored movie of tests/data as a stream.
MemoryStream storedMovie(const std::string& name)
{
    std::ifstream stored(std::string(VYR_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return MemoryStream(
        std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()));
}

// A destination of R, G, B side by side over memory of w x h pixels.
vevido::SmartPtr<FrameBuffer> rgbDestination(int w, int h, std::vector<QelMxf::UInt8>& memory)
{
    memory.assign(std::size_t(w) * std::size_t(h) * 3, 0x77);
    vevido::SmartPtr<FrameBuffer> destination(new FrameBuffer(w, h));
    for (int c = 0; c < 3; ++c)
        destination->insert(rgb[std::size_t(c)].c_str(),
                            Slice(P::UInt8, reinterpret_cast<char*>(memory.data()) + c, 3, std::size_t(w) * 3));
    return destination;
}

} // namespace

// Whatever a chunk holds, the frame is black at the stored size, from (0, 0);
// the warning names the size shown (the display size), which the frame's
// fill covers where it is larger.
TEST(MPEGCodec, DecodesBlackFramesOfTheStoredSize)
{
    QelMxf::MPEGDescriptor descriptor(Rational(25, 1), 40, 30);
    descriptor.StoredWidth = 36;
    descriptor.StoredHeight = 20;
    descriptor.SampledXOffset = 3;
    descriptor.DisplayYOffset = 2;
    ChannelList channels;
    channels.insert("R", Channel(P::Float));
    vevido::MessageCapture said;
    std::unique_ptr<VideoCodec> codec = reader(&descriptor, channels);
    ASSERT_TRUE(codec);
    EXPECT_EQ(said.Text(),
              "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 40x30\n")
        << "the user is told why the pictures are black";
    said.Clear();
    std::string announced;
    for (const auto& channel : channels)
        announced += std::string(channel.first.text()) + std::to_string(int(channel.second.type)) + " ";
    EXPECT_EQ(announced, "B0 G0 R0 ");
    EXPECT_NE(codec->dataWindow(), box(0, 0, 35, 19));

    const std::vector<QelMxf::UInt8> garbage(500, 0xa5);
    for (const vevido::DataChunkPtr& chunk : {ChunkOf({}), ChunkOf(garbage)}) {
        codec->decompress(*chunk);
        vevido::SmartPtr<FrameBuffer> frame = codec->getNextFrame();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(codec->getNextFrame());
        EXPECT_EQ(frame->dataWindow, box(0, 0, 35, 19));
        EXPECT_TRUE(black(*frame));
    }
    codec->endOfStream();
    EXPECT_FALSE(codec->getNextFrame());
    EXPECT_EQ(said.Text(), "") << "said once, where the codec is made";
}

TEST(MPEGCodec, RefusesToWrite)
{
    const Header header = movieHeader(box(0, 0, 15, 15), VideoCompression::MPEG, rgb, P::UInt8);
    const VideoCodecInfo& info = *getVideoCodecInfo(VideoCompression::MPEG);
    EXPECT_NE(dynamic_cast<const MPEGCodecInfo*>(&info), nullptr);
    EXPECT_EQ(info.capabilities(), CarriesRGB);
    EXPECT_EQ(errorOf([&] { info.createForWriting(header, header.channels()); }), "Implement!");
    EXPECT_THROW(info.createForWriting(header, header.channels()), QelMxf::NoImplExc);
    Header noRate = header;
    noRate.erase("frameRate");
    EXPECT_EQ(errorOf([&] { info.createForWriting(noRate, header.channels()); }), "Cannot find image attribute");

    // Nor does a reading codec compress.
    QelMxf::MPEGDescriptor descriptor(Rational(25, 1), 16, 16);
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = reader(&descriptor, channels);
    TestFrame frame(box(0, 0, 15, 15), rgb, P::UInt8, 0);
    EXPECT_EQ(errorOf([&] { codec->compress(*frame.buffer); }), "This is a fake codec");
    EXPECT_FALSE(codec->getNextData());
}

// The black frame is sized from the descriptor: the sizes are bounded where
// the codec is made and where the frame is allocated.
TEST(MPEGCodec, SizesFromTheDescriptorAreBounded)
{
    ChannelList channels;
    QelMxf::MPEGDescriptor wide(Rational(25, 1), 16, 16);
    wide.StoredWidth = 65536;
    EXPECT_EQ(errorOf([&] { reader(&wide, channels); }), "Image size out of range");
    QelMxf::MPEGDescriptor none(Rational(25, 1), 16, 16);
    none.StoredHeight = 0;
    EXPECT_EQ(errorOf([&] { reader(&none, channels); }), "Image size out of range");

    QelMxf::MPEGDescriptor fine(Rational(25, 1), 16, 16);
    std::unique_ptr<VideoCodec> codec = reader(&fine, channels);
    codec->descriptor()->StoredWidth = 0xffffffffu;
    EXPECT_EQ(errorOf([&] { codec->decompress(*ChunkOf({})); }), "Image size out of range");
    EXPECT_THROW(codec->decompress(*ChunkOf({})), QelMxf::InputExc);
    EXPECT_FALSE(codec->getNextFrame());

    EXPECT_EQ(errorOf([&] { reader(nullptr, channels); }), "NULL descriptor");
    const QelMxf::RGBADescriptor other(Rational(25, 1), 16, 16, QelMxf::CodecUncompressed);
    EXPECT_THROW(reader(&other, channels), std::bad_cast);
}

// tests/data/mxf/ffmpeg_mpeg2_3frames.mxf: three 16 x 16 MPEG-2 pictures
// written by ffmpeg, read through the file-level input file.
TEST(MPEGCodec, FfmpegMovieGivesBlackFrames)
{
    MemoryStream stream = storedMovie("mxf/ffmpeg_mpeg2_3frames.mxf");
    ASSERT_FALSE(stream.Data.empty());
    vevido::MessageCapture said;
    InputFile in(stream);
    EXPECT_EQ(in.header.duration(), 3);
    EXPECT_EQ(in.header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(0, 0, 15, 15));
    ASSERT_EQ(in.videoTracks.size(), 1u);
    EXPECT_EQ(in.header.channels().findChannel("R")->type, P::UInt8);

    std::vector<QelMxf::UInt8> memory;
    vevido::SmartPtr<FrameBuffer> destination = rgbDestination(16, 16, memory);
    for (int f = 0; f < 3; ++f) {
        std::fill(memory.begin(), memory.end(), 0x77);
        in.getFrame(f, *destination);
        EXPECT_TRUE(black(*destination)) << "frame " << f;
    }
    EXPECT_EQ(vevido::test::Errors(said.Text()),
              "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x16\n")
        << "one warning for the movie";
    EXPECT_EQ(errorOf([&] { in.getFrame(3, *destination); }), "Can't get requested frame");
}

// ffmpeg stores MPEG-2 pictures in whole macroblocks, 16x8 ones as 16x16:
// the warning names the size the header gives and the movie is drawn at,
// not the stored one.
TEST(MPEGCodec, FfmpegPicturesStoredLargerAreNamedAtTheSizeShown)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_mpeg2_16x8.mxf");
    std::remove(path.c_str());
    toolOutput("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=16x8:rate=25 -frames:v 2 -c:v mpeg2video "
               "-f mxf '" +
               path + "'");
    std::ifstream stored(path, std::ios::binary);
    MemoryStream stream(
        std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()));
    ASSERT_FALSE(stream.Data.empty());
    vevido::MessageCapture said;
    InputFile in(stream);
    ASSERT_EQ(in.videoTracks.size(), 1u);
    EXPECT_EQ(in.videoTracks.front().codec->descriptor()->StoredHeight, 16u) << "stored in whole macroblocks";
    EXPECT_EQ(in.header.width(), 16);
    EXPECT_EQ(in.header.height(), 8);
    EXPECT_EQ(vevido::test::Errors(said.Text()),
              "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x8\n");

    std::vector<QelMxf::UInt8> memory;
    vevido::SmartPtr<FrameBuffer> destination = rgbDestination(16, 8, memory);
    in.getFrame(1, *destination);
    EXPECT_TRUE(black(*destination));
}

// tests/data/movie/gstreamer_mpeg2.mxf: eight 32 x 32 MPEG-2 pictures that
// GStreamer 1.22 wrote, its descriptor giving the stored size alone (no
// sampled or display size). It was refused, "Image size out of range": the
// display size read as 0. The sizes left out are the stored one, and every
// frame reads black at it.
TEST(MPEGCodec, StoredSizeAloneFromGStreamer)
{
    MemoryStream stream = storedMovie("movie/gstreamer_mpeg2.mxf");
    ASSERT_FALSE(stream.Data.empty());
    vevido::MessageCapture said;
    InputFile in(stream);
    ASSERT_EQ(in.videoTracks.size(), 1u);
    const QelMxf::VideoDescriptor& descriptor = *in.videoTracks.front().codec->descriptor();
    EXPECT_EQ(descriptor.StoredWidth, 32u);
    EXPECT_EQ(descriptor.StoredHeight, 32u);
    EXPECT_EQ(in.header.typedAttribute<Imath::Box2i>("displayWindow").value(), box(0, 0, 31, 31));
    EXPECT_EQ(in.header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(0, 0, 31, 31));
    EXPECT_EQ(in.header.duration(), 8);

    std::vector<QelMxf::UInt8> memory;
    vevido::SmartPtr<FrameBuffer> destination = rgbDestination(32, 32, memory);
    for (int f : {0, 7}) {
        std::fill(memory.begin(), memory.end(), 0x77);
        in.getFrame(f, *destination);
        EXPECT_TRUE(black(*destination)) << "frame " << f;
    }
    EXPECT_EQ(vevido::test::Errors(said.Text()),
              "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 32x32\n");

    // A descriptor of ours leaving either size out: the sampled size, else
    // the stored one.
    QelMxf::MPEGDescriptor sampled(Rational(25, 1), 40, 30);
    sampled.DisplayWidth = sampled.DisplayHeight = 0;
    sampled.SampledWidth = 36;
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = reader(&sampled, channels);
    EXPECT_EQ(codec->displayWindow(), box(0, 0, 35, 29));
}
