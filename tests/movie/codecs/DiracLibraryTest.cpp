// The Dirac codec over a library that hands back a picture of another size
// than the output picture it was given to decode into. The library's pull
// is wrapped by the linker (this program's CMakeLists.txt): while a test
// asks it to, the wrapper hands back a picture of the size asked in place
// of the one decoded.
#include <atomic>

#include "CodecTestSupport.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"
#include "platform/Schro.h"

namespace {

// What the wrapper adds to the width and height of each picture pulled; 0
// and 0 pass the picture on.
std::atomic<int> widthAdded{0}, heightAdded{0};

} // namespace

// The library's own pull, and the wrapper every call of the codec's goes
// to, under the names the linker's wrapping of the pull (a C++ function,
// by its mangled name) gives them.
SchroFrame* realPull(SchroDecoder* decoder) asm("__real__Z18schro_decoder_pullP12SchroDecoder");
SchroFrame* wrappedPull(SchroDecoder* decoder) asm("__wrap__Z18schro_decoder_pullP12SchroDecoder");

SchroFrame* wrappedPull(SchroDecoder* decoder)
{
    SchroFrame* picture = realPull(decoder);
    const int width = widthAdded, height = heightAdded;
    if (!picture || (width == 0 && height == 0)) return picture;
    SchroFrame* other = schro_frame_new_and_alloc(picture->format, picture->width + width, picture->height + height);
    schro_frame_unref(picture);
    return other;
}

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

const std::vector<std::string> rgb = {"R", "G", "B"};

// Pictures pulled from the library are of another size while it lives.
class OtherSize {
public:
    OtherSize(int width, int height)
    {
        widthAdded = width;
        heightAdded = height;
    }
    ~OtherSize()
    {
        widthAdded = 0;
        heightAdded = 0;
    }
    OtherSize(const OtherSize&) = delete;
    OtherSize& operator=(const OtherSize&) = delete;
};

struct SizeCase {
    int width, height; // added to the picture's
    const char* decoded;
};
const SizeCase sizes[] = {{1, 0, "49x34"}, {0, 1, "48x35"}, {-1, 0, "47x34"}, {0, -1, "48x33"}, {16, 16, "64x50"}};

// A picture the library decodes to another size than the movie's 48x34,
// wider, taller, narrower or shorter, is not read as the movie's (over
// rows of another length, past its memory where it is smaller): decoded
// through the codec's frames or straight into a frame of the window, it
// is refused with the size it decoded to, no frame is queued and the
// frame is left as it was. The next picture of the right size decodes as
// coded.
TEST(DiracLibrary, APictureDecodedToAnotherSizeIsRefused)
{
    const Imath::Box2i window = box(0, 0, 47, 33);
    Header header = movieHeader(window, VideoCompression::Dirac, rgb, P::UInt8);
    std::unique_ptr<VideoCodec> writing =
        getVideoCodecInfo(VideoCompression::Dirac)->createForWriting(header, header.channels());
    TestFrame frame(window, rgb, P::UInt8, 3);
    writing->compress(*frame.buffer);
    vevido::DataChunkPtr chunk = writing->getNextData();
    ASSERT_TRUE(chunk);

    ChannelList announced;
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Dirac, AudioCompression::PCM, 0, 0);
    const QelMxf::VideoDescriptor* descriptor = writing->descriptor();
    std::unique_ptr<VideoCodec> reading =
        getVideoCodecInfoForMxfCode(descriptor->codec())->createForReading(descriptor, ignored, announced);
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.decoded);
        const std::string refusal =
            std::string("Can't get requested frame: the Dirac picture cannot be decoded: the picture decoded is ") +
            c.decoded + ", not the movie's 48x34";
        {
            OtherSize other(c.width, c.height);
            EXPECT_EQ(vevido::test::errorOf<QelMxf::InputExc>([&] { reading->decompress(*chunk); }), refusal);
            EXPECT_FALSE(reading->getNextFrame());
            TestFrame into(window, rgb, P::UInt8, 0);
            EXPECT_EQ(vevido::test::errorOf<QelMxf::InputExc>([&] { reading->decompressInto(*chunk, *into.buffer); }),
                      refusal);
            EXPECT_TRUE(holdsPattern(*into.buffer, rgb, P::UInt8, 0)) << "the frame is left as it was";
        }
        reading->decompress(*chunk);
        vevido::SmartPtr<FrameBuffer> decoded = reading->getNextFrame();
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(holdsPattern(*decoded, rgb, P::UInt8, 3));
        TestFrame into(window, rgb, P::UInt8, 0);
        ASSERT_TRUE(reading->decompressInto(*chunk, *into.buffer));
        EXPECT_TRUE(holdsPattern(*into.buffer, rgb, P::UInt8, 3));
    }
}

// A Dirac movie whose picture the library decodes to another size: the
// frame drawn says so, with the codec's words.
TEST(DiracLibrary, AFrameDecodedToAnotherSizeSaysSo)
{
    PatternMovie spec;
    spec.compression = VideoCompression::Dirac;
    spec.window = box(0, 0, 47, 33);
    spec.channels = rgb;
    spec.frames = 3;
    spec.samples = 3 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
    {
        OtherSize other(2, 0);
        EXPECT_EQ(vevido::test::errorOf<QelMxf::InputExc>([&] { in.getFrame(1, *frame); }),
                  "Can't get requested frame: the Dirac picture cannot be decoded: the picture decoded is 50x34, not "
                  "the movie's 48x34");
    }
    in.getFrame(1, *frame);
    EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, 1));
}

} // namespace
