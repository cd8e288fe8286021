// Movies whose index lies, one value each, while every byte of their
// essence is there, imported as the plug-in imports them: uncompressed
// pictures indexed at a constant rate (an edit unit byte count too large,
// too small, twice or half what it is) and PNG and JPEG 2000 pictures
// indexed at a variable one (an entry moved 16 bytes either way, two
// entries swapped, an entry at another frame's sound, or past the end of
// the file), each frame with its sound. One wrong value refused the movie
// or lost a frame whose bytes were all there, where the same movie cut
// before its footer read every frame. The essence decides: the movie
// reports, draws and sounds as the same movie without its footer, and the
// disagreement is named once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

using vevido::test::IndexLie;
using vevido::test::PictureItem;
using vevido::test::SoundItem;

const std::string disagrees = "vevido Warning: The index of stream 2 of the movie file disagrees with its essence: ";

struct Movie {
    const char* name;
    VideoCompression compression;
    bool constantRate; // the index made constant-rate: every package of one size
};

class IndexLies : public ::testing::TestWithParam<Movie> {
protected:
    static PatternMovie spec(const Movie& movie)
    {
        PatternMovie spec;
        spec.compression = movie.compression;
        spec.window = box(0, 0, 15, 8);
        // Long enough that opening counts each frame's samples from the
        // index, and reads only a few frames.
        spec.frames = 24;
        spec.samples = std::uint64_t(spec.frames) * 1920; // 25 fps at 48 kHz: 1920 a frame
        return spec;
    }

    static vevido::test::Bytes written(const Movie& movie)
    {
        MemoryStream stream;
        writeMovie(stream, spec(movie));
        return movie.constantRate ? vevido::test::IndexMadeConstantRate(stream.Data) : stream.Data;
    }
};

TEST_P(IndexLies, EveryFrameAndSampleAsWithoutTheFooter)
{
    const Movie& movie = GetParam();
    const PatternMovie pattern = spec(movie);
    const vevido::test::Bytes whole = written(movie);
    ASSERT_FALSE(whole.empty()) << "the movie's packages are of one size";
    const vevido::test::Bytes footless = vevido::test::BeforeFooter(whole);
    ASSERT_FALSE(footless.empty());
    MemoryStream cut(footless);
    const Imported expected(cut, pattern.window, pattern.sound);
    ASSERT_EQ(expected.duration, pattern.frames);
    // What the cut says: that it was cut, and nothing of its frames.
    ASSERT_EQ(expected.said, vevido::test::CutWarning(QelMxf::Int64(footless.size()), pattern.frames,
                                                      vevido::test::Cut::BeforeFooter));

    struct Case {
        const char* name;
        IndexLie lie;
    };
    const QelMxf::Int64 pastTheEnd = QelMxf::Int64(whole.size()) * 2;
    const std::vector<Case> cases =
        movie.constantRate
            ? std::vector<Case>{{"a byte count 16 too large", {IndexLie::ByteCountMoved, 0, 16}},
                                {"a byte count 16 too small", {IndexLie::ByteCountMoved, 0, -16}},
                                {"a byte count twice what it is", {IndexLie::ByteCountTimes, 0, 0, 0, 0, 2}},
                                {"a byte count half what it is", {IndexLie::ByteCountTimes, 0, 0, 0, 0, 0.5}}}
            : std::vector<Case>{
                  {"frame 5's entry 16 bytes on", {IndexLie::EntryMoved, 5, 16}},
                  {"frame 5's entry 16 bytes back", {IndexLie::EntryMoved, 5, -16}},
                  {"frames 5 and 6's entries swapped", {IndexLie::EntriesSwapped, 5}},
                  {"frame 5's entry at frame 4's sound", {IndexLie::EntryAtElement, 5, 0, 4, SoundItem}},
                  {"frame 5's entry at frame 7's picture", {IndexLie::EntryAtElement, 5, 0, 7, PictureItem}},
                  {"frame 5's entry past the end of the file", {IndexLie::EntryMoved, 5, pastTheEnd}},
                  {"the last entry 16 bytes on", {IndexLie::EntryMoved, 23, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream lying(vevido::test::LieIn(whole, c.lie));
        ASSERT_FALSE(lying.Data.empty()) << "the movie is laid out as the lie needs";
        const Imported read(lying, pattern.window, pattern.sound, &expected);
        EXPECT_EQ(read.duration, expected.duration);
        ASSERT_EQ(read.draws.size(), expected.draws.size());
        for (std::size_t f = 0; f < read.draws.size(); ++f)
            EXPECT_TRUE(read.draws[f] == expected.draws[f]) << "frame " << f << ": " << read.draws[f].substr(0, 80);
        EXPECT_TRUE(read.sound == expected.sound);
        EXPECT_EQ(read.index, expected.index);
        // Named once, and nothing else said.
        const std::vector<std::string> lines = vevido::test::Lines(read.said);
        ASSERT_EQ(lines.size(), 1u) << read.said;
        EXPECT_EQ(lines[0].rfind(disagrees, 0), 0u) << read.said;
        EXPECT_NE(lines[0].find(": the 24 whole frames of its essence are read from their bytes\n"), std::string::npos)
            << read.said;
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, IndexLies,
                         ::testing::Values(Movie{"Uncompressed", VideoCompression::Uncompressed, true},
                                           Movie{"PNG", VideoCompression::PNG, false},
                                           Movie{"JPEG2000", VideoCompression::JPEG2000, false}),
                         [](const ::testing::TestParamInfo<Movie>& info) { return std::string(info.param.name); });

} // namespace
