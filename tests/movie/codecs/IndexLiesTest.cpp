// Movies whose index lies, one value each, while every byte of their
// essence is there, imported as the plug-in imports them: uncompressed
// pictures indexed at a constant rate (an edit unit byte count too large,
// too small, twice or half what it is) and PNG and JPEG 2000 pictures
// indexed at a variable one (an entry moved 16 bytes either way, two
// entries swapped, an entry at another frame's sound, or past the end of
// the file), each frame with its sound; and the three as written, indexed
// at a variable rate, with the index's segments made to start elsewhere
// than frame 0 or where the one before ends, or an entry at a fill before
// or after its frame's first element. One wrong value refused the movie,
// lost a frame whose bytes were all there, or drew every frame from the
// next one's bytes, where the same movie cut before its footer read every
// frame. The essence decides: the movie reports, draws and sounds as the
// same movie without its footer, and the index is named once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CodecTestSupport.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/SegmentedIndex.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

using vevido::test::IndexLie;
using vevido::test::PictureItem;
using vevido::test::SoundItem;

// How every line that names the index of these movies begins.
const std::string named = "vevido Warning: The index of stream 2 of the movie file ";

// The movie imported as expected was: its duration, every frame drawn,
// its sound and its per-frame sample index.
void expectImportedAs(const Imported& read, const Imported& expected)
{
    EXPECT_EQ(read.duration, expected.duration);
    ASSERT_EQ(read.draws.size(), expected.draws.size());
    for (std::size_t f = 0; f < read.draws.size(); ++f)
        EXPECT_TRUE(read.draws[f] == expected.draws[f]) << "frame " << f << ": " << read.draws[f].substr(0, 80);
    EXPECT_TRUE(read.sound == expected.sound);
    EXPECT_EQ(read.index, expected.index);
}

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

    // As written: its index variable-rate, one entry per frame.
    static vevido::test::Bytes variable(const Movie& movie)
    {
        MemoryStream stream;
        writeMovie(stream, spec(movie));
        return stream.Data;
    }

    static vevido::test::Bytes written(const Movie& movie)
    {
        const vevido::test::Bytes bytes = variable(movie);
        return movie.constantRate ? vevido::test::IndexMadeConstantRate(bytes) : bytes;
    }

    // Reads the movie, each lie alone, and expects every frame and sample
    // of the same movie cut before its footer, and one line that names the
    // index (beginning with words, where given).
    struct Lie {
        const char* name;
        vevido::test::Bytes lying;
        std::string words;
    };
    static void expectAsWithoutTheFooter(const Movie& movie, const vevido::test::Bytes& whole,
                                         const std::vector<Lie>& lies)
    {
        const PatternMovie pattern = spec(movie);
        const vevido::test::Bytes footless = vevido::test::BeforeFooter(whole);
        ASSERT_FALSE(footless.empty());
        MemoryStream cut(footless);
        const Imported expected(cut, pattern.window, pattern.sound);
        ASSERT_EQ(expected.duration, pattern.frames);
        // What the cut says: that it was cut, and nothing of its frames.
        ASSERT_EQ(expected.said, vevido::test::CutWarning(QelMxf::Int64(footless.size()), pattern.frames,
                                                          vevido::test::Cut::BeforeFooter));
        for (const Lie& lie : lies) {
            SCOPED_TRACE(lie.name);
            ASSERT_FALSE(lie.lying.empty()) << "the movie is laid out as the lie needs";
            MemoryStream lying(lie.lying);
            const Imported read(lying, pattern.window, pattern.sound, &expected);
            expectImportedAs(read, expected);
            // Named once, and nothing else said.
            const std::vector<std::string> lines = vevido::test::Lines(read.said);
            ASSERT_EQ(lines.size(), 1u) << read.said;
            EXPECT_EQ(lines[0].rfind(named + lie.words, 0), 0u) << read.said;
            EXPECT_NE(lines[0].find(": the 24 whole frames of its essence are read from their bytes\n"),
                      std::string::npos)
                << read.said;
        }
    }
};

TEST_P(IndexLies, EveryFrameAndSampleAsWithoutTheFooter)
{
    const Movie& movie = GetParam();
    const vevido::test::Bytes whole = written(movie);
    ASSERT_FALSE(whole.empty()) << "the movie's packages are of one size";
    const QelMxf::Int64 pastTheEnd = QelMxf::Int64(whole.size()) * 2;
    const std::vector<std::pair<const char*, IndexLie>> cases =
        movie.constantRate
            ? std::vector<std::pair<const char*, IndexLie>>{
                  {"a byte count 16 too large", {IndexLie::ByteCountMoved, 0, 16}},
                  {"a byte count 16 too small", {IndexLie::ByteCountMoved, 0, -16}},
                  {"a byte count twice what it is", {IndexLie::ByteCountTimes, 0, 0, 0, 0, 2}},
                  {"a byte count half what it is", {IndexLie::ByteCountTimes, 0, 0, 0, 0, 0.5}}}
            : std::vector<std::pair<const char*, IndexLie>>{
                  {"frame 5's entry 16 bytes on", {IndexLie::EntryMoved, 5, 16}},
                  {"frame 5's entry 16 bytes back", {IndexLie::EntryMoved, 5, -16}},
                  {"frames 5 and 6's entries swapped", {IndexLie::EntriesSwapped, 5}},
                  {"frame 5's entry at frame 4's sound", {IndexLie::EntryAtElement, 5, 0, 4, SoundItem}},
                  {"frame 5's entry at frame 7's picture", {IndexLie::EntryAtElement, 5, 0, 7, PictureItem}},
                  {"frame 5's entry past the end of the file", {IndexLie::EntryMoved, 5, pastTheEnd}},
                  {"the last entry 16 bytes on", {IndexLie::EntryMoved, 23, 16}}};
    std::vector<Lie> lies;
    for (const auto& c : cases)
        lies.push_back({c.first, vevido::test::LieIn(whole, c.second), "disagrees with its essence: "});
    expectAsWithoutTheFooter(movie, whole, lies);
}

// The index's segments and where it places frames, as written (a variable
// rate), each lie alone: a start one or two too small showed every frame
// the next one's picture and sound without a word, the movie a frame
// short; one too large, or a gap between two segments, refused the movie
// ("Frame not in index"); two segments overlapping by a frame lost the
// last; a second segment that lacks its first entry, and an entry at the
// fill before its frame, went unnamed; frame 0's entry after its picture
// drew frame 0 without it. They import as the same movie without its
// footer. A second segment that repeats an entry as the first gives it
// was set aside with them: it imports as written.
TEST_P(IndexLies, SegmentsAndPlacesAsWithoutTheFooter)
{
    using vevido::test::IndexInSegments;
    const Movie& movie = GetParam();
    const vevido::test::Bytes whole = variable(movie);
    const vevido::test::MovieFrames frames(whole);
    ASSERT_EQ(frames.Entries.size(), 24u);
    auto after = [&](std::size_t f, std::uint8_t item) { return vevido::test::StreamOffsetAfter(frames, f, item); };
    const std::string first = "disagrees with its essence: its first index table segment starts at edit unit ";
    const std::string segment = "disagrees with its essence: its index table segment starting at edit unit ";
    const std::vector<Lie> lies = {
        {"the segment's start one too small", IndexInSegments(whole, {{-1, 0, 24}}), first + "-1, not 0"},
        {"the segment's start two too small", IndexInSegments(whole, {{-2, 0, 24}}), first + "-2, not 0"},
        {"the segment's start one too large", IndexInSegments(whole, {{1, 0, 24}}), first + "1, not 0"},
        {"a gap between two segments", IndexInSegments(whole, {{0, 0, 12}, {13, 12, 12}}),
         segment + "13 leaves frame 12 without an entry"},
        {"two segments overlapping by a frame", IndexInSegments(whole, {{0, 0, 12}, {11, 12, 12}}),
         segment + "11 gives frame 11 another entry than its segment starting at edit unit 0"},
        {"a second segment without its first entry", IndexInSegments(whole, {{0, 0, 12}, {12, 13, 11}}),
         "does not cover its essence"},
        {"frame 5's entry at the fill before it", vevido::test::IndexEntryPointingAt(whole, 5, after(4, SoundItem)),
         "disagrees with its essence: frame 5's entry"},
        {"frame 5's entry at the fill after its picture",
         vevido::test::IndexEntryPointingAt(whole, 5, after(5, PictureItem)), "disagrees with its essence: frame "},
        {"frame 0's entry at the fill after its picture",
         vevido::test::IndexEntryPointingAt(whole, 0, after(0, PictureItem)),
         "disagrees with its essence: frame 0's entry"},
    };
    expectAsWithoutTheFooter(movie, whole, lies);

    // A second segment that repeats an entry as the first gives it agrees
    // with its essence: the movie imports as written, and nothing is said.
    const PatternMovie pattern = spec(movie);
    MemoryStream asWritten(whole), repeating(IndexInSegments(whole, {{0, 0, 12}, {11, 11, 13}}));
    ASSERT_FALSE(repeating.Data.empty());
    const Imported expected(asWritten, pattern.window, pattern.sound);
    const Imported read(repeating, pattern.window, pattern.sound, &expected);
    expectImportedAs(read, expected);
    EXPECT_EQ(read.said, "");
}

// An uncompressed movie of 4 frames (or as many as given), every frame of
// one byte count (its step; 0 where they differ), with their sound or
// without.
struct EvenFrames {
    PatternMovie pattern;
    vevido::test::Bytes whole;
    std::uint32_t step = 0;

    explicit EvenFrames(bool sound, int count = 4)
    {
        pattern.window = box(0, 0, 15, 8);
        pattern.frames = count;
        if (sound)
            pattern.samples = std::uint64_t(pattern.frames) * 1920;
        else
            pattern.sound.clear();
        MemoryStream stream;
        writeMovie(stream, pattern);
        whole = stream.Data;
        const vevido::test::MovieFrames frames(whole);
        // Of one frame, its bytes up to the footer.
        if (count == 1 && frames.Frames.size() == 1 && frames.PackAfter.front() > 0)
            step = std::uint32_t(frames.PackAfter.front() - frames.Frames.front().front().Offset);
        if (vevido::test::IndexMadeConstantRate(whole).empty()) return;
        step = std::uint32_t(frames.StreamOffsetOf(1, PictureItem) - frames.StreamOffsetOf(0, PictureItem));
    }
};

// An uncompressed movie of 4 frames with their sound, every frame of one
// byte count, indexed at a constant rate in one segment (its edit unit
// byte count, no entries) whose duration is 2 or 3, imported as the
// plug-in imports it: the movie was refused ("Frame not in index"), though
// every frame is whole in its essence and the same movie cut before its
// footer draws its 4. It reports, draws and sounds as that movie, and the
// index is named once; the segment that covers the 4 frames says nothing,
// and so do two whose last has IndexDuration 0 (every frame from its
// start on), which refused the movie the same way.
TEST(ConstantRateIndex, ShortOfTheMovieReadsAsWithoutTheFooter)
{
    const EvenFrames even(true);
    const PatternMovie& pattern = even.pattern;
    const vevido::test::Bytes& whole = even.whole;
    ASSERT_NE(even.step, 0u) << "every frame of one byte count";
    const std::uint32_t step = even.step;

    MemoryStream cut(vevido::test::BeforeFooter(whole));
    const Imported expected(cut, pattern.window, pattern.sound);
    ASSERT_EQ(expected.duration, 4);
    for (std::size_t covered : {std::size_t(2), std::size_t(3), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(covered) + " frames covered");
        MemoryStream lying(vevido::test::IndexInSegments(whole, {{0, 0, covered, step}}));
        ASSERT_FALSE(lying.Data.empty());
        const Imported read(lying, pattern.window, pattern.sound, &expected);
        expectImportedAs(read, expected);
        EXPECT_EQ(read.said, covered == 4 ? std::string()
                                          : named +
                                                "disagrees with its essence: its index table segment covers "
                                                "frames 0 to " +
                                                std::to_string(covered - 1) +
                                                " of the 4 its picture tracks name: the 4 whole frames of its "
                                                "essence are read from their bytes\n");
    }
    // A segment in each body partition of the movie with a pack before
    // every frame, the last of IndexDuration 0 (alone, or the footer
    // holding them too), reads as the footer's do, and so does one of
    // IndexDuration 0 before another of its byte count; one of another
    // byte count is named.
    const vevido::test::Bytes split = vevido::test::PackPerFrame(whole);
    std::vector<vevido::test::IndexRun> perFrame;
    for (QelMxf::Int64 f = 0; f < 4; ++f) perFrame.push_back({f, 0, f == 3 ? 0u : 1u, step});
    const struct {
        const char* name;
        vevido::test::Bytes movie;
        std::string said;
    } open[] = {
        {"two segments, the last of IndexDuration 0",
         vevido::test::IndexInSegments(whole, {{0, 0, 2, step}, {2, 0, 0, step}}), ""},
        {"a segment in each body partition, the last of IndexDuration 0",
         vevido::test::IndexInBodyPartitions(split, perFrame), ""},
        {"a segment in each body partition and in the footer, the last of IndexDuration 0",
         vevido::test::IndexInBodyPartitions(split, perFrame, perFrame), ""},
        {"in the body partitions, a segment of IndexDuration 0 before another",
         vevido::test::IndexInBodyPartitions(split, {{0, 0, 0, step}, {2, 0, 2, step}}), ""},
        {"in the body partitions, a segment of IndexDuration 0 before one of another byte count",
         vevido::test::IndexInBodyPartitions(split, {{0, 0, 0, step}, {2, 0, 2, step + 16}}),
         named +
             "disagrees with its essence: its index table segment starting at edit unit 2 places frame 2 at "
             "stream offset 0x" +
             vevido::Int64toHexString(2 * (step + 16), 8) + " (an edit unit byte count of " +
             std::to_string(step + 16) + "), its segment starting at edit unit 0 at 0x" +
             vevido::Int64toHexString(2 * step, 8) + " (one of " + std::to_string(step) +
             "): the 4 whole frames of its essence are read from their bytes\n"},
    };
    for (const auto& each : open) {
        SCOPED_TRACE(each.name);
        MemoryStream movie(each.movie);
        ASSERT_FALSE(movie.Data.empty());
        const Imported read(movie, pattern.window, pattern.sound, &expected);
        expectImportedAs(read, expected);
        EXPECT_EQ(read.said, each.said);
    }
}

// An uncompressed movie of 4 frames, every frame of one byte count, whose
// tracks name 5, indexed at a constant rate by one segment of no duration
// (alone in the footer, or the last of one per body partition): with its
// sound the movie was refused ("Frame 4 lies past the movie's 4 whole
// frames", after a line saying the 4 are read from their bytes), without
// it the host was told 5 frames and the draw of frame 4 failed; tracks
// of 2,147,483,647 frames beside a segment that covers 2^40 told the host
// 2,147,483,647. The movie is the 4 frames its essence holds where the
// byte count places them, and the tracks' count is named once; the
// segment is named for the frames it covers past those 4. Beside a
// segment of its true duration, or the movie's own variable-rate index,
// it read so already, but the index was named for the frames the tracks
// lack ("covers frames 0 to 3 of the 5", "does not cover its essence"):
// the tracks lie, not the index, and the one line on the tracks' count
// says so, in the same words beside every index.
TEST(ConstantRateIndex, TracksThatNameMoreFramesThanTheEssenceHolds)
{
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        const EvenFrames even(sound);
        const PatternMovie& pattern = even.pattern;
        const vevido::test::Bytes& whole = even.whole;
        ASSERT_NE(even.step, 0u) << "every frame of one byte count";
        const std::uint32_t step = even.step;
        const vevido::test::Bytes five = vevido::test::DurationsSetTo(whole, 4, 5);
        const vevido::test::Bytes most = vevido::test::DurationsSetTo(whole, 4, 2147483647);
        std::vector<vevido::test::IndexRun> perFrame;
        for (QelMxf::Int64 f = 0; f < 4; ++f) perFrame.push_back({f, 0, f == 3 ? 0u : 1u, step});

        const std::string tracks = "vevido Warning: The tracks of the movie file name ";
        const std::string holds =
            " frames, and its essence holds 4 whole frames: the 4 whole frames it holds are read\n";
        const struct {
            const char* name;
            vevido::test::Bytes movie;
            std::string said;
        } cases[] = {
            {"a segment of no duration", vevido::test::IndexInSegments(five, {{0, 0, 0, step}}), tracks + "5" + holds},
            {"a segment in each body partition, the last of no duration",
             vevido::test::IndexInBodyPartitions(vevido::test::PackPerFrame(five), perFrame), tracks + "5" + holds},
            {"tracks of 2147483647 frames beside a segment of 2^40",
             vevido::test::IndexInSegments(most, {{0, 0, std::size_t(1) << 40, step}}),
             tracks + "2147483647" + holds + named +
                 "disagrees with its essence: its index table segment covers frames 0 to 1099511627775, past the 4 "
                 "whole frames its edit unit byte count places in its essence: the frames are read where its edit "
                 "unit byte count places them\n"},
            {"a segment of the true duration", vevido::test::IndexInSegments(five, {{0, 0, 4, step}}),
             tracks + "5" + holds},
            {"the movie's own index", five, tracks + "5" + holds},
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            ASSERT_FALSE(each.movie.empty()) << "the movie is laid out as the change needs";
            MemoryStream movie(each.movie);
            if (sound) {
                MemoryStream asWritten(whole);
                const Imported expected(asWritten, pattern.window, pattern.sound);
                const Imported read(movie, pattern.window, pattern.sound, &expected);
                expectImportedAs(read, expected);
                EXPECT_EQ(read.said, each.said);
                continue;
            }
            vevido::MessageCapture messages;
            {
                InputFile in(movie);
                ASSERT_EQ(in.header.duration(), 4);
                vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(pattern.window, in.header.channels());
                for (int f = 0; f < 4; ++f) {
                    in.getFrame(f, *frame);
                    EXPECT_TRUE(holdsPattern(*frame, pattern.channels, pattern.type, f)) << "frame " << f;
                }
            }
            EXPECT_EQ(vevido::test::Errors(messages.Text()), each.said);
        }
    }
}

// An uncompressed movie of 6 whole frames, with its sound and without,
// whose tracks name 0 frames (as a header written when a render started
// does), all bits set (-1, which writers use for "unknown"), 5, 7, or the
// 6 they hold; beside each kind of index: its own variable-rate one in the
// footer, none at all (the essence walked), a constant rate in one set
// without a duration, in one of its true duration, in one set per body
// partition (the last without a duration) and in the header partition
// alone, and the file cut inside its footer's index. Beside a constant
// rate, 0 told the host 0 frames and -1 refused the movie ("Duration out
// of range"), where the variable-rate index and the walk read 6; 5 was
// named beside the body partitions' sets and the set of 6 as the index's
// fault, silent beside the others; 7 was "does not cover its essence"
// beside the variable-rate index, silent beside none; cut, "the 5 whole
// frames of its essence" were said to be read of 6. The movie is the
// frames both the tracks name and the essence holds, all it holds where
// the tracks name none; where the two differ, one line names both, the
// same beside every index, and nothing else is said (cut, the cut's line
// names both, where a second line said the 6 were read and the 5 named
// were). Every frame draws, and its sound is the movie's as written. So
// with a movie of 1 frame whose tracks name 2 ("the whole frame it holds is
// read"), and
// one of 6 whose tracks name 1 ("the frame they name is read").
TEST(TracksLength, OneRuleBesideEveryIndex)
{
    using vevido::test::IndexInBodyPartitions;
    using vevido::test::IndexInSegments;
    const std::string tracks = "vevido Warning: The tracks of the movie file name ";
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        for (const int holds : {6, 1}) {
            const EvenFrames even(sound, holds);
            ASSERT_NE(even.step, 0u) << "every frame of one byte count";
            const std::uint32_t step = even.step;
            const std::size_t frames = std::size_t(holds);
            // The sample index of the movie as written.
            std::vector<QelMxf::UInt64> samples;
            if (sound) {
                MemoryStream asWritten(even.whole);
                InputFile in(asWritten);
                samples = in.audioTracks.front().sampleIndex;
                ASSERT_EQ(samples.size(), frames + 1);
            }
            std::vector<vevido::test::IndexRun> perFrame;
            for (QelMxf::Int64 f = 0; f < holds; ++f) perFrame.push_back({f, 0, f == holds - 1 ? 0u : 1u, step});
            const std::vector<QelMxf::Int64> named =
                holds == 6 ? std::vector<QelMxf::Int64>{0, -1, 5, 7, 6, 1} : std::vector<QelMxf::Int64>{2};
            for (const QelMxf::Int64 tracksName : named) {
                SCOPED_TRACE("the tracks name " + std::to_string(tracksName) + " of " + std::to_string(holds));
                const vevido::test::Bytes movie =
                    tracksName == holds
                        ? even.whole
                        : vevido::test::DurationsSetTo(even.whole, QelMxf::UInt64(holds), QelMxf::UInt64(tracksName));
                ASSERT_FALSE(movie.empty());
                // Where the footer's index starts: the file cut 30 bytes on.
                std::size_t index = 0;
                for (const vevido::test::TopKLV& k : vevido::test::ParseKLVs(movie))
                    if (std::memcmp(k.Key.data(), vevido::test::IndexSegmentKey, 16) == 0)
                        index = std::size_t(k.Offset) + 30;
                ASSERT_NE(index, 0u);
                const vevido::test::Bytes cut(movie.begin(), movie.begin() + std::ptrdiff_t(index));
                const struct {
                    const char* name;
                    vevido::test::Bytes bytes;
                } kinds[] = {
                    {"its variable-rate index", movie},
                    {"no index", IndexInBodyPartitions(movie, {})},
                    {"a constant rate without a duration", IndexInSegments(movie, {{0, 0, 0, step}})},
                    {"a constant rate of its true duration", IndexInSegments(movie, {{0, 0, frames, step}})},
                    {"a constant rate in every body partition",
                     IndexInBodyPartitions(vevido::test::PackPerFrame(movie), perFrame)},
                    {"a constant rate in the header partition alone",
                     vevido::test::IndexInHeader(movie, {{0, 0, 0, step}})},
                    {"cut inside its footer's index", cut},
                };
                const QelMxf::Int64 length = tracksName > 0 ? std::min<QelMxf::Int64>(tracksName, holds) : holds;
                for (const auto& kind : kinds) {
                    SCOPED_TRACE(kind.name);
                    ASSERT_FALSE(kind.bytes.empty()) << "the movie is laid out as the kind needs";
                    // The cut's line says which frames are read.
                    const bool cutShort = &kind == &kinds[6];
                    std::string expected =
                        cutShort ? vevido::test::CutWarning(QelMxf::Int64(index), holds,
                                                            vevido::test::Cut::InsideFooterIndex, tracksName)
                                 : std::string();
                    if (tracksName > 0 && tracksName != holds && !cutShort)
                        expected +=
                            tracks + std::to_string(tracksName) + (tracksName == 1 ? " frame" : " frames") +
                            ", and its essence holds " + std::to_string(holds) +
                            (holds == 1 ? " whole frame: " : " whole frames: ") +
                            (tracksName > holds
                                 ? (holds == 1 ? std::string("the whole frame it holds is read")
                                               : "the " + std::to_string(holds) + " whole frames it holds are read")
                             : tracksName == 1 ? std::string("the frame they name is read")
                                               : "the " + std::to_string(tracksName) + " frames they name are read") +
                            "\n";
                    MemoryStream stream(kind.bytes);
                    vevido::MessageCapture messages;
                    {
                        InputFile in(stream);
                        ASSERT_EQ(in.header.duration(), length);
                        vevido::SmartPtr<FrameBuffer> frame =
                            newPlanarFrameBuffer(even.pattern.window, in.header.channels());
                        for (int f = 0; f < length; ++f) {
                            in.getFrame(f, *frame);
                            EXPECT_TRUE(holdsPattern(*frame, even.pattern.channels, even.pattern.type, f))
                                << "frame " << f;
                        }
                        if (sound) {
                            EXPECT_EQ(in.audioTracks.front().sampleIndex,
                                      std::vector<QelMxf::UInt64>(samples.begin(),
                                                                  samples.begin() + std::ptrdiff_t(length) + 1));
                        }
                    }
                    EXPECT_EQ(vevido::test::Errors(messages.Text()), expected);
                }
            }
        }
    }
}

// Movies of pictures coded each alone (uncompressed and JPEG 2000), with
// their sound, whose index gives temporal offsets, with delta entries that
// say the picture (or the picture and the sound) is reordered, or with no
// delta entries, as some writers leave them: an offset of 1 on frame 1,
// which shows the picture stored for frame 2 twice; 1 and -1 on frames 1
// and 2, a swap; 3 on frame 2 of 6, which shows frame 5 twice. The import
// said nothing, and drew frame 1 from frame 2's picture and sounded it
// with frame 2's sound. No such picture is stored out of the order shown:
// every frame draws and sounds as written, and the offsets are named once.
TEST(TemporalOffsets, PicturesCodedEachAloneAreReadAsStored)
{
    using vevido::test::IndexReordering;
    for (VideoCompression compression : {VideoCompression::Uncompressed, VideoCompression::JPEG2000}) {
        SCOPED_TRACE(int(compression));
        PatternMovie pattern;
        pattern.compression = compression;
        pattern.window = box(0, 0, 15, 8);
        pattern.frames = 6;
        pattern.samples = std::uint64_t(pattern.frames) * 1920;
        MemoryStream stream;
        writeMovie(stream, pattern);
        const vevido::test::Bytes whole = stream.Data;
        // The same index without its delta entries.
        auto noDeltas = [](const vevido::test::Bytes& movie) {
            return vevido::test::IndexInSegments(movie, {{0, 0, 6}}, {vevido::test::DeltaEntriesTag});
        };
        const struct {
            const char* name;
            vevido::test::Bytes movie;
            int frame, offset; // the offset named
        } cases[] = {
            {"1 on frame 1, the picture reordered", IndexReordering(whole, {{1, 1}}, {0}), 1, 1},
            {"1 on frame 1, no delta entries", noDeltas(IndexReordering(whole, {{1, 1}}, {})), 1, 1},
            {"frames 1 and 2 swapped, picture and sound reordered", IndexReordering(whole, {{1, 1}, {2, -1}}, {0, 1}),
             1, 1},
            {"frames 1 and 2 swapped, no delta entries", noDeltas(IndexReordering(whole, {{1, 1}, {2, -1}}, {})), 1,
             1},
            {"3 on frame 2, the picture reordered", IndexReordering(whole, {{2, 3}}, {0}), 2, 3},
        };
        MemoryStream asWritten(whole);
        const Imported expected(asWritten, pattern.window, pattern.sound);
        ASSERT_EQ(expected.said, "");
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            ASSERT_FALSE(each.movie.empty()) << "the movie is laid out as the change needs";
            MemoryStream movie(each.movie);
            const Imported read(movie, pattern.window, pattern.sound, &expected);
            expectImportedAs(read, expected);
            EXPECT_EQ(read.said, named + "disagrees with its essence: frame " + std::to_string(each.frame) +
                                     "'s entry gives TemporalOffset " + std::to_string(each.offset) +
                                     ", where each of its pictures is coded alone: the frames are read where its "
                                     "entries place them\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, IndexLies,
                         ::testing::Values(Movie{"Uncompressed", VideoCompression::Uncompressed, true},
                                           Movie{"PNG", VideoCompression::PNG, false},
                                           Movie{"JPEG2000", VideoCompression::JPEG2000, false}),
                         [](const ::testing::TestParamInfo<Movie>& info) { return std::string(info.param.name); });

} // namespace
