// Frames without their picture at the end of a movie's essence, and the
// sound written after the last picture: a movie reads them alike through
// its index and, cut before its footer, from its essence: the same frames,
// the same sound sample for sample, and the same words for what is missing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

const std::vector<std::string> mono = {"Mono"};

// Every index entry at stream offset 0, and the body made of frame 0's
// picture, 40 fill items and frame 0's sound (tests/support/RelaidMovies.h
// StandingIndex; tests/fuzz/corpus/movie_file/
// regression_index_entries_standing_still.mxf is such a movie). The first
// fill stands on the writer's grid where frame 0's sound stood; the others
// do not, so the sound element, a whole frame's, is frame 1's: the tracks
// name 3 frames, and a frame they name that holds its sound is a frame
// without its picture. Read through the index set aside, the movie held 2
// frames, the second's draw failing with the bare "Can't get requested
// frame"; cut before its footer, 1, its sound lost. Both hold 2 frames
// now, frame 0's sound silent and frame 1's as written, the lack of each
// named, and frame 1's draw says it holds no picture; the tracks' 3
// frames are named beside them.
TEST(SoundPastPictures, AFrameOfSoundAloneReadsAlikeWithAndWithoutTheFooter)
{
    PatternMovie spec;
    spec.window = box(0, 0, 15, 8);
    spec.frames = 3;
    spec.sound = mono;
    spec.sampleRate = Rational(8000, 1);
    spec.samples = 3 * 320;
    MemoryStream written;
    writeMovie(written, spec);
    const vevido::test::Bytes standing = vevido::test::StandingIndex(written.Data, 40);
    ASSERT_FALSE(standing.empty()) << "the movie is laid out as the layout needs";
    const vevido::test::Bytes footless = vevido::test::BeforeFooter(standing);
    ASSERT_FALSE(footless.empty());

    MemoryStream uncut(written.Data), indexedStream(standing), cutStream(footless);
    const Imported whole(uncut, spec.window, mono);
    // The cut's sound is read as far as the index spans.
    const Imported indexed(indexedStream, spec.window, mono), cut(cutStream, spec.window, mono, &indexed);
    const std::string lacking =
        "vevido Warning: Frame 0 ends without its element of track 3 (sound, GC track number 0x16010101)\n"
        "vevido Warning: Frame 1 ends without its element of track 2 (picture, GC track number 0x15010201)\n";
    EXPECT_EQ(indexed.said, "vevido Warning: The index of stream 2 of the movie file disagrees with its essence: frame "
                            "1's entry (stream offset 0x00000000) does not lie after frame 0's (0x00000000): the 2 "
                            "frames of its essence, 1 of them whole, are read from their bytes, of the 3 its tracks "
                            "name\n" +
                                lacking);
    EXPECT_EQ(cut.said,
              vevido::test::CutWarning(QelMxf::Int64(footless.size()), 1, vevido::test::Cut::BeforeFooter) + lacking);
    for (const Imported* read : {&indexed, &cut}) {
        SCOPED_TRACE(read == &indexed ? "with its footer" : "cut before its footer");
        ASSERT_EQ(read->duration, 2);
        EXPECT_EQ(read->draws[0], whole.draws[0]);
        EXPECT_EQ(read->draws[1], "failed: Can't get requested frame: the frame holds no picture");
        EXPECT_EQ(read->index, (std::vector<QelMxf::UInt64>{0, 320, 640}));
        ASSERT_EQ(read->sound.size(), 640u);
        for (std::size_t s = 0; s < read->sound.size(); ++s)
            ASSERT_EQ(read->sound[s], s < 320 ? 0 : std::int16_t(soundPattern(0, s - 320))) << "sample " << s;
    }
}

// tests/data/movie/gstreamer_2997_s24.mxf (tests/movie/codecs/
// InputFileTest.cpp tells its making): 5 frames, and after the last
// frame's elements the sound that runs past the last picture, 267 and 3
// samples, of which the movie's span takes 3. That sound laid out anew in
// its own bytes, after a fill item, or its first sample before one and
// the rest after it: the sound after the last frame passes over fill, in
// the movie read through its index and in its copy cut before the footer,
// and every sample is the file's, in file order, up to the span. Without
// the pass-over those samples were silent. Cut before its footer, the
// movie as GStreamer writes it held 6 frames, the sixth without its
// picture and its sound past the span. So with the last frame's sound
// before its picture: the sound after it starts where the frame's last
// element, its picture, ends.
TEST(SoundPastPictures, SoundAfterTheLastPicturePassesOverFill)
{
    std::ifstream stored(std::string(VYR_TEST_DATA_DIR) + "/movie/gstreamer_2997_s24.mxf", std::ios::binary);
    ASSERT_TRUE(stored);
    const vevido::test::Bytes movie(
        std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()));
    const std::size_t spanned = 1335, sample = 6;
    const struct {
        const char* name;
        vevido::test::Bytes bytes;
    } layouts[] = {
        {"as GStreamer writes it", movie},
        {"after a fill item", vevido::test::FillInSoundAfter(movie, 4, sample, false)},
        {"its first sample before a fill item", vevido::test::FillInSoundAfter(movie, 4, sample, true)},
        {"its last frame's sound before its picture", vevido::test::SoundBeforeItsPicture(movie, 4)},
    };
    const std::string pictures =
        "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x16\n";
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_EQ(layout.bytes.size(), movie.size());
        const std::vector<std::int32_t> held = storedStereo24(layout.bytes);
        ASSERT_GE(held.size(), spanned * 2);
        const vevido::test::Bytes footless = vevido::test::BeforeFooter(layout.bytes);
        for (const bool cut : {false, true})
            [&] {
                SCOPED_TRACE(cut ? "cut before its footer" : "with its footer");
                MemoryStream stream(cut ? footless : layout.bytes);
                vevido::MessageCapture said;
                InputFile in(stream);
                ASSERT_EQ(in.header.duration(), 5);
                EXPECT_EQ(in.audioTracks.front().sampleIndex,
                          (std::vector<QelMxf::UInt64>{0, 266, 533, 799, 1066, 1332, 1335}));
                const std::size_t count = spanned + 20;
                const std::vector<std::vector<std::int32_t>> planes = readStereo24(in, 0, count);
                for (std::size_t s = 0; s < count; ++s)
                    for (std::size_t ch = 0; ch < 2; ++ch)
                        ASSERT_EQ(planes[ch][s], s < spanned ? held[s * 2 + ch] : 0)
                            << "sample " << s << ", channel " << ch;
                EXPECT_EQ(
                    vevido::test::Errors(said.Text()),
                    (cut ? vevido::test::CutWarning(QelMxf::Int64(footless.size()), 5, vevido::test::Cut::BeforeFooter)
                         : std::string()) +
                        pictures);
            }();
    }
}

} // namespace
