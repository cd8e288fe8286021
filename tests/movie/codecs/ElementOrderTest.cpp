// A frame is the elements between its place and the next frame's, in
// whatever order they come: a movie whose content packages hold their
// elements in another order, in one frame or in all, reads as written,
// every picture and every sample, with nothing said. A frame's read
// depends on the file alone, not on the frames read before it.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "movie/codecs/InputFile.h"
#include "movie/mxf/OutputFile.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

const int Frames = 8;
const std::int32_t Width = 4, Height = 2;

// A picture of 4x2 8-bit RGB and two mono tracks of 16-bit sound, written
// with the MXF-level writer: every pixel and sample its own.
vevido::test::Bytes threeTrackMovie()
{
    MemoryStream stream;
    QelMxf::RGBADescriptor picture(Rational(25, 1), Width, Height, QelMxf::CodecUncompressed);
    picture.PixelLayout = {{'R', 8}, {'G', 8}, {'B', 8}};
    QelMxf::WaveAudioDescriptor first(Rational(25, 1), Rational(48000, 1), 1, 16);
    QelMxf::WaveAudioDescriptor second(Rational(25, 1), Rational(48000, 1), 1, 16);
    QelMxf::DescriptorMap map;
    map[0x15010200] = &picture;
    map[0x16020100] = &first;
    map[0x16020101] = &second;
    QelMxf::OutputFile out(stream, map, Rational(25, 1));
    for (int f = 0; f < Frames; ++f) {
        vevido::DataChunkPtr pixels(new vevido::DataChunk(Width * Height * 3));
        for (int i = 0; i < Width * Height * 3; ++i) pixels->Data[i] = QelMxf::UInt8(f * 31 + i);
        out.pushFrame(0x15010200, pixels);
        vevido::DataChunkPtr a(new vevido::DataChunk(1920 * 2)), b(new vevido::DataChunk(1920 * 2));
        for (int s = 0; s < 1920; ++s) {
            const std::int16_t l = std::int16_t(soundPattern(0, std::uint64_t(f) * 1920 + s));
            const std::int16_t r = std::int16_t(soundPattern(1, std::uint64_t(f) * 1920 + s));
            std::memcpy(a->Data + 2 * s, &l, 2);
            std::memcpy(b->Data + 2 * s, &r, 2);
        }
        out.pushFrame(0x16020100, a);
        out.pushFrame(0x16020101, b);
    }
    out.close();
    return stream.Data;
}

std::vector<std::size_t> reversed(std::size_t count)
{
    std::vector<std::size_t> order(count);
    std::iota(order.rbegin(), order.rend(), std::size_t(0));
    return order;
}

std::vector<std::size_t> rotated(std::size_t count)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(1));
    order.back() = 0;
    return order;
}

// Picture first, then the second sound track before the first.
std::vector<std::size_t> soundsSwapped(std::size_t count)
{
    return count == 3 ? std::vector<std::size_t>{0, 2, 1} : std::vector<std::size_t>();
}

// Frame f as drawn holds its own pixels.
::testing::AssertionResult holdsFrame(const FrameBuffer& frame, int f)
{
    const std::vector<std::string> rgb = {"R", "G", "B"};
    for (std::size_t ch = 0; ch < rgb.size(); ++ch) {
        const Slice* slice = frame.findSlice(rgb[ch].c_str());
        if (!slice) return ::testing::AssertionFailure() << "no slice " << rgb[ch];
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (sampleAt(*slice, x, y) != (f * 31 + (y * Width + x) * 3 + int(ch)) % 256)
                    return ::testing::AssertionFailure() << rgb[ch] << " at " << x << "," << y;
    }
    return ::testing::AssertionSuccess();
}

bool frame0(std::size_t f)
{
    return f == 0;
}
bool frame5(std::size_t f)
{
    return f == 5;
}
bool every(std::size_t)
{
    return true;
}

} // namespace

TEST(ElementOrder, AnyOrderReadsAsWritten)
{
    const vevido::test::Bytes written = threeTrackMovie();
    struct Case {
        const char* name;
        bool (*which)(std::size_t);
        std::vector<std::size_t> (*order)(std::size_t);
    };
    const Case cases[] = {
        {"frame 0 reversed", frame0, reversed},
        {"frame 0 rotated", frame0, rotated},
        {"frame 5 reversed", frame5, reversed},
        {"every frame reversed", every, reversed},
        {"the sound tracks swapped in frame 0", frame0, soundsSwapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vevido::test::Bytes changed = vevido::test::ElementsReordered(written, c.which, c.order);
        ASSERT_FALSE(changed.empty()) << "the movie is laid out as the change needs";
        ASSERT_NE(changed, written);
        MemoryStream stream(changed);
        vevido::MessageCapture messages;
        InputFile in(stream);
        ASSERT_EQ(in.header.duration(), Frames);
        for (const InputFile::AudioTrackEntry& track : in.audioTracks) {
            ASSERT_EQ(track.sampleIndex.size(), std::size_t(Frames) + 1);
            EXPECT_EQ(track.sampleIndex.back(), std::uint64_t(Frames) * 1920);
        }

        // Last frame first: no frame is read after the one it depends on.
        vevido::SmartPtr<FrameBuffer> frame =
            newPlanarFrameBuffer(box(0, 0, Width - 1, Height - 1), in.header.channels());
        for (int f = Frames - 1; f >= 0; --f) {
            in.getFrame(f, *frame);
            EXPECT_TRUE(holdsFrame(*frame, f)) << "frame " << f;
        }
        std::vector<std::vector<std::int16_t>> got = readSound(in, {"Left", "Right"}, 0, Frames * 1920);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t s = 0; s < got[ch].size(); ++s)
                ASSERT_EQ(got[ch][s], std::int16_t(soundPattern(ch, s))) << "channel " << ch << " sample " << s;
        EXPECT_EQ(vevido::test::Errors(messages.Text()), "");
    }
}

// Frame 0's elements unreadable (their keys overwritten): the movie opens,
// frame 0 is named, its picture refused and its sound silent, and every
// other frame and sample is as written. A frame whose place began no key
// refused the whole movie.
TEST(ElementOrder, AnUnreadableFirstFrameLosesOnlyItself)
{
    const vevido::test::Bytes written = threeTrackMovie();
    vevido::test::Bytes changed = written;
    const vevido::test::MovieFrames frames(written);
    ASSERT_EQ(frames.Frames.size(), std::size_t(Frames));
    for (const auto& element : frames.Frames[0])
        std::fill(changed.begin() + element.Offset, changed.begin() + element.Offset + 16, QelMxf::UInt8(0xa5));
    MemoryStream stream(changed);
    vevido::MessageCapture messages;
    InputFile in(stream);
    ASSERT_EQ(in.header.duration(), Frames);
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(box(0, 0, Width - 1, Height - 1), in.header.channels());
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { in.getFrame(0, *frame); }),
              "Can't get requested frame: the frame holds no picture");
    for (int f = Frames - 1; f >= 1; --f) {
        in.getFrame(f, *frame);
        EXPECT_TRUE(holdsFrame(*frame, f)) << "frame " << f;
    }
    std::vector<std::vector<std::int16_t>> got = readSound(in, {"Left", "Right"}, 0, Frames * 1920);
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t s = 0; s < got[ch].size(); ++s)
            ASSERT_EQ(got[ch][s], s < 1920 ? 0 : std::int16_t(soundPattern(ch, s))) << "channel " << ch << " sample " << s;
    const std::string said = vevido::test::Errors(messages.Text());
    for (const char* track : {"track 2 (picture", "track 3 (sound", "track 4 (sound"})
        EXPECT_NE(said.find(std::string("Frame 0 ends without its element of ") + track), std::string::npos) << said;
}
