// Movies long enough that opening takes each frame's count of samples
// from the index, and reads only a few frames, laid out as other writers
// lay them out: length fields of another size than the first frames',
// and an index whose entries reorder frames. Every picture and every
// sample comes back as the file's bytes hold them, and nothing is said
// but what the index claims falsely.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "movie/codecs/InputFile.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

using vevido::test::SoundItem;

// Frames of 2x2 with stereo sound at 48 kHz filling each frame's slot.
PatternMovie slottedMovie(int frames, const Rational& frameRate)
{
    PatternMovie spec;
    spec.window = box(0, 0, 1, 1);
    spec.frames = frames;
    spec.frameRate = frameRate;
    for (int f = 0; f < frames; ++f) spec.samples += samplesInFrame(frameRate, spec.sampleRate, f);
    return spec;
}

vevido::test::Bytes written(const PatternMovie& spec)
{
    MemoryStream stream;
    writeMovie(stream, spec);
    return stream.Data;
}

// Entry k + 1: the samples of frames 0 to k, frame f holding those of
// frame Shown[f]'s slot (its own where Shown does not name it).
std::vector<QelMxf::UInt64> slotsOf(const PatternMovie& spec, const std::map<int, int>& shown = {})
{
    std::vector<QelMxf::UInt64> index = {0};
    for (int f = 0; f < spec.frames; ++f) {
        const auto other = shown.find(f);
        const int held = other == shown.end() ? f : other->second;
        index.push_back(index.back() + samplesInFrame(spec.frameRate, spec.sampleRate, held));
    }
    return index;
}

// Opening counts each frame's samples as written, every sample and picture
// reads as written, and nothing is said but what each opening is to say.
void expectReadAsWritten(const vevido::test::Bytes& movie, const PatternMovie& spec,
                         const std::string& said = std::string())
{
    MemoryStream stream(movie);
    vevido::MessageCapture messages;
    {
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, slotsOf(spec));
    }
    EXPECT_EQ(vevido::test::Errors(messages.Text()), said);
    messages.Clear();
    expectWholeMovie(stream, spec, spec.type);
    EXPECT_EQ(vevido::test::Errors(messages.Text()), said);
}

// What an index whose entries give frame f a temporal offset, where its
// pictures are coded each alone, is named with.
std::string offsetNamed(int frame, int offset)
{
    return "vevido Warning: The index of stream 2 of the movie file disagrees with its essence: frame " +
           std::to_string(frame) + "'s entry gives TemporalOffset " + std::to_string(offset) +
           ", where each of its pictures is coded alone: the frames are read where its entries place them\n";
}

} // namespace

// Movies at 29.97 fps (frames of 1602 and 1601 samples, taking turns) laid
// out without fill, whose sound elements have 4-byte length fields in the
// first five frames (which opening reads) and 8-byte ones in the rest, or
// the other way round: the place of a frame's element and of the item
// after it tell its count only with the size of its own length field.
// Taken as frame 0's, it gave frames of 1601 samples 1602 (or 1602 ones
// 1601), and each later sample came a sample late (early), the frames
// named when drawn. Opening sees the last frame's length field differ
// from frame 0's and reads every frame: every sample and picture is the
// movie's as written, and nothing is said.
TEST(OpeningFromTheIndex, LengthFieldsOfAnotherSize)
{
    const PatternMovie spec = slottedMovie(40, Rational(30000, 1001));
    const vevido::test::Bytes packed = vevido::test::WithoutFill(written(spec));
    ASSERT_FALSE(packed.empty());
    ASSERT_EQ(vevido::test::ElementOf(packed, 0, SoundItem).ValueAt -
                  std::size_t(vevido::test::ElementOf(packed, 0, SoundItem).Offset),
              20u)
        << "sound elements are written with 4-byte length fields";
    struct Case {
        const char* name;
        int from, to; // the frames given length fields of 8 bytes
    };
    const Case cases[] = {{"8-byte length fields from frame 5 on", 5, 40},
                          {"8-byte length fields in frames 0 to 4", 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vevido::test::Bytes movie = packed;
        for (int f = c.from; f < c.to && !movie.empty(); ++f)
            movie = vevido::test::ElementReplaced(
                movie, std::size_t(f), SoundItem,
                vevido::test::WithLengthOfSize(vevido::test::ElementOf(movie, std::size_t(f), SoundItem), 8));
        ASSERT_FALSE(movie.empty()) << "the movie is laid out as the change needs";
        expectReadAsWritten(movie, spec);
    }
}

// A movie at 29.97 fps laid out without fill, whose index says its sound
// (and not its pictures) is reordered, and gives frames 20 and 21
// temporal offsets of 1 and -1: a lookup of frame 21's sound answers with
// frame 20's element. Sound is never stored out of the order it is heard,
// nor are pictures coded each alone: every frame is read whole where its
// entry places its package. The other frame's element, taken for frame
// 21's, gave it (a frame of 1601 samples) 1602, and each later sample came
// a sample late. Opening reads those frames: every sample and picture is
// the movie's as written, and the offsets are named.
TEST(OpeningFromTheIndex, SoundTheIndexReorders)
{
    const PatternMovie spec = slottedMovie(40, Rational(30000, 1001));
    const vevido::test::Bytes movie =
        vevido::test::IndexReordering(vevido::test::WithoutFill(written(spec)), {{20, 1}, {21, -1}}, {1});
    ASSERT_FALSE(movie.empty()) << "the movie is laid out as the change needs";
    expectReadAsWritten(movie, spec, offsetNamed(20, 1));
}

// A movie whose index reorders its pictures and its sound (the delta
// entries of both say so), giving frames 10 and 11 temporal offsets of 1
// and -1, as an index of pictures stored out of the order they are shown
// in does. Opening took the places of the frames as shown for those of the
// frames as stored, and refused the movie, its entries out of order; then
// frame 10 showed the content package stored 11th, its picture and its
// sound. Its pictures are coded each alone, and none is stored out of the
// order shown: each frame draws and sounds as the package stored for it,
// at 25 fps and at 29.97 fps (where the two hold 1602 and 1601 samples),
// and the offsets are named.
TEST(OpeningFromTheIndex, FramesTheIndexReorders)
{
    for (const Rational& rate : {Rational(25, 1), Rational(30000, 1001)}) {
        SCOPED_TRACE(::testing::Message() << rate.Numerator << "/" << rate.Denominator << " fps");
        const PatternMovie spec = slottedMovie(24, rate);
        const vevido::test::Bytes movie = vevido::test::IndexReordering(written(spec), {{10, 1}, {11, -1}}, {0, 1});
        ASSERT_FALSE(movie.empty()) << "the movie is laid out as the change needs";
        MemoryStream stream(movie);
        vevido::MessageCapture messages;
        {
            InputFile in(stream);
            const std::vector<QelMxf::UInt64> index = slotsOf(spec);
            EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
            vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
            for (int f = spec.frames - 1; f >= 0; --f) {
                in.getFrame(f, *frame);
                EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, f)) << "frame " << f;
            }
            const std::vector<std::vector<std::int16_t>> got =
                readSound(in, spec.sound, 0, std::size_t(index.back()));
            for (std::size_t c = 0; c < spec.sound.size(); ++c)
                for (std::size_t s = 0; s < std::size_t(index.back()); ++s)
                    ASSERT_EQ(got[c][s], std::int16_t(soundPattern(int(c), s))) << spec.sound[c] << " sample " << s;
        }
        EXPECT_EQ(vevido::test::Errors(messages.Text()), offsetNamed(10, 1));
    }
}
