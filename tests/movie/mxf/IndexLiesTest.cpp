// Movies whose index lies, one value each, while every byte of their
// essence is there: an entry moved off its frame's first key, pointed at
// another frame's element or past the end of the file, two entries
// swapped, or the edit unit byte count of a constant-rate index changed.
// The essence decides: every frame reads as the same movie without its
// footer reads it, whichever frame is read first, and the disagreement is
// named once. An index that agrees costs no read of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/SegmentedIndex.h"

namespace QelMxf {
namespace {

using namespace test;
using vevido::test::IndexLie;
using vevido::test::PictureItem;
using vevido::test::SoundItem;

class IndexLiesTest : public DictionaryTest {
protected:
    static constexpr Int64 N = 8;

    // Frames of pictures of many sizes, each with a whole frame's sound.
    static vevido::test::Bytes Written() { return MovieBytes(N, true, true); }

    static vevido::test::Bytes EvenAsWritten(Int64 Frames = N) { return EvenMovie(Frames); }

    // Those frames indexed at a constant rate: the entries kept, the byte
    // count set.
    static vevido::test::Bytes Even() { return vevido::test::IndexMadeConstantRate(EvenAsWritten()); }

    static std::vector<std::vector<Int64>> Orders(Int64 Frames = N) { return FrameOrders(Frames); }
};

struct Case {
    const char* Name;
    bool ConstantRate;
    IndexLie Lie;
};

TEST_F(IndexLiesTest, EveryFrameReadsAsWithoutTheFooter)
{
    const vevido::test::Bytes Variable = Written(), Constant = Even();
    ASSERT_FALSE(Constant.empty()) << "the frames are of one size";
    const Int64 PastTheEnd = static_cast<Int64>(Variable.size()) * 2;
    // The byte count that ends each frame at its sound element.
    const vevido::test::MovieFrames Frames(Constant);
    const Int64 ToSound = Frames.StreamOffsetOf(0, SoundItem) - Frames.StreamOffsetOf(0, PictureItem);
    const Int64 Step = Frames.StreamOffsetOf(1, PictureItem) - Frames.StreamOffsetOf(0, PictureItem);
    ASSERT_GT(ToSound, 0);
    const Case Cases[] = {
        {"one entry's stream offset 16 bytes on", false, {IndexLie::EntryMoved, 3, 16}},
        {"one entry's stream offset 16 bytes back", false, {IndexLie::EntryMoved, 3, -16}},
        {"the first entry's 16 bytes on", false, {IndexLie::EntryMoved, 0, 16}},
        {"the last entry's 16 bytes on", false, {IndexLie::EntryMoved, N - 1, 16}},
        {"the last entry's 16 bytes back", false, {IndexLie::EntryMoved, N - 1, -16}},
        {"one entry past the end of the file", false, {IndexLie::EntryMoved, 5, PastTheEnd}},
        {"two entries swapped", false, {IndexLie::EntriesSwapped, 3}},
        {"the first two entries swapped", false, {IndexLie::EntriesSwapped, 0}},
        {"an entry at the next frame's picture", false, {IndexLie::EntryAtElement, 3, 0, 4, PictureItem}},
        {"an entry two frames on", false, {IndexLie::EntryAtElement, 3, 0, 5, PictureItem}},
        {"an entry at the frame before's picture", false, {IndexLie::EntryAtElement, 3, 0, 2, PictureItem}},
        {"an entry at its own frame's sound", false, {IndexLie::EntryAtElement, 3, 0, 3, SoundItem}},
        {"an entry at the frame before's sound", false, {IndexLie::EntryAtElement, 3, 0, 2, SoundItem}},
        {"an entry at the next frame's sound", false, {IndexLie::EntryAtElement, 3, 0, 4, SoundItem}},
        {"the last entry at the frame before's sound", false, {IndexLie::EntryAtElement, N - 1, 0, N - 2, SoundItem}},
        {"a byte count 16 too large", true, {IndexLie::ByteCountMoved, 0, 16}},
        {"a byte count 16 too small", true, {IndexLie::ByteCountMoved, 0, -16}},
        {"a byte count twice what it is", true, {IndexLie::ByteCountTimes, 0, 0, 0, 0, 2}},
        {"a byte count half what it is", true, {IndexLie::ByteCountTimes, 0, 0, 0, 0, 0.5}},
        {"a byte count that ends each frame at its sound", true, {IndexLie::ByteCountMoved, 0, ToSound - Step}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const vevido::test::Bytes Lying = vevido::test::LieIn(C.ConstantRate ? Constant : Variable, C.Lie);
        ASSERT_FALSE(Lying.empty()) << "the movie is laid out as the lie needs";
        for (const std::vector<Int64>& Order : Orders()) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            std::string Named;
            ExpectReadAsWithoutFooter(Lying, Order, &Named);
            // The words name the stream and what disagrees, whatever the
            // frame that found it.
            EXPECT_EQ(Named.rfind(IndexDisagrees, 0), 0u) << Named;
            EXPECT_NE(Named.find(": the 8 whole frames of its essence are read from their bytes\n"), std::string::npos)
                << Named;
        }
    }
}

// Segments that do not give every frame one entry from frame 0 on, and
// entries that do not lie at their frame's first element (frame 0's at the
// stream's first essence item), each alone, while every byte of the
// essence is there. A start one or two too small gave every frame the next
// one's picture and sound without a word, and the movie a frame fewer; one
// too large, or a gap between two segments, refused a frame whose bytes
// are all there ("Frame not in index"); two segments overlapping by one
// frame lost the last; a second segment repeating an entry, or an entry at
// the fill before its frame, went unnamed; frame 0's entry at the fill
// after its picture read it without its picture, as damage of the
// essence. The essence decides: every frame reads as the same movie
// without its footer reads it, whichever frame is read first, the movie
// holds as many, and the index is named once, in words that say what it
// claimed. Segments are found out at opening, from the index alone; two
// that overlap are compared where they do, whole entry by whole entry
// (two may differ in their last byte alone), the words naming the first
// frame they give other entries. Two sets of one start that give other
// entries for the same frames are such segments too: either may lie. Of
// the one that lies read first, the entries were taken, and two lines
// contradicted each other (the frames read where the entries place them,
// then from their bytes); both are compared over the frames the shorter
// holds, whichever comes first. So did two lines name an index that lies
// where the reader does not look (a constant-rate duration past the
// movie, an edit rate other than its tracks') and where it does (a byte
// count, on frames of one size and of many; an entry): one line names
// both, whichever frame finds the second.
TEST_F(IndexLiesTest, SegmentsAndPlacesThatLie)
{
    using vevido::test::IndexInSegments;
    const vevido::test::Bytes Movie = Written(), Equal = EvenAsWritten();
    const UInt32 Step = EvenStep(Equal);
    const vevido::test::MovieFrames Frames(Movie);
    ASSERT_EQ(Frames.Entries.size(), std::size_t(N));
    auto After = [&](std::size_t f, UInt8 Item) { return vevido::test::StreamOffsetAfter(Frames, f, Item); };
    const std::size_t n = std::size_t(N);
    const std::string Segment = "disagrees with its essence: its index table segment starting at edit unit ";
    // Two sets of start 0, the first with frame 3's entry 16 bytes on.
    vevido::test::Bytes FirstLying = IndexInSegments(Movie, {{0, 0, n}, {0, 0, n}});
    const vevido::test::MovieFrames Sets(FirstLying);
    for (const vevido::test::MovieFrames::Entry& E : Sets.Entries)
        if (E.Frame == 3) {
            vevido::test::SetFieldAt(FirstLying, E.StreamOffsetAt,
                                     vevido::test::FieldAt(FirstLying, E.StreamOffsetAt) + 16);
            break;
        }
    const std::string Repeated = Segment + "0 repeats the start of a segment before it, with other entries";
    struct Lie {
        const char* Name;
        vevido::test::Bytes Lying;
        // What the line says after "The index of stream 2 of the movie
        // file ", in pieces; none where the frame read first decides.
        std::vector<std::string> Words;
    };
    const Lie Lies[] = {
        {"the segment's start one too small",
         IndexInSegments(Movie, {{-1, 0, n}}),
         {"disagrees with its essence: its first index table segment starts at edit unit -1, not 0"}},
        {"the segment's start two too small",
         IndexInSegments(Movie, {{-2, 0, n}}),
         {"disagrees with its essence: its first index table segment starts at edit unit -2, not 0"}},
        {"the segment's start one too large",
         IndexInSegments(Movie, {{1, 0, n}}),
         {"disagrees with its essence: its first index table segment starts at edit unit 1, not 0"}},
        {"a gap of a frame between two segments",
         IndexInSegments(Movie, {{0, 0, 4}, {5, 4, n - 4}}),
         {Segment + "5 leaves frame 4 without an entry"}},
        {"a gap of two frames between two segments",
         IndexInSegments(Movie, {{0, 0, 4}, {6, 4, n - 4}}),
         {Segment + "6 leaves frames 4 to 5 without an entry"}},
        {"two segments overlapping by a frame",
         IndexInSegments(Movie, {{0, 0, 4}, {3, 4, n - 4}}),
         {Segment + "3 gives frame 3 another entry than its segment starting at edit unit 0 (stream offset 0x",
          ", for 0x"}},
        {"a segment inside another, its last entry another",
         IndexInSegments(Movie, {{0, 0, n}, {2, 2, 1}, {3, 4, 1}}),
         {Segment + "3 gives frame 3 another entry than its segment starting at edit unit 0"}},
        // Entries are compared whole: their last byte is a slice offset's.
        {"two segments overlapping by a frame, its entry other in its last byte",
         vevido::test::EntryLastByteChanged(IndexInSegments(Movie, {{0, 0, 4}, {3, 3, n - 3}}), 3),
         {Segment + "3 gives frame 3 another entry than its segment starting at edit unit 0 (other flags or "
                    "offsets)"}},
        {"a segment inside another, its last entry other in its last byte",
         vevido::test::EntryLastByteChanged(IndexInSegments(Movie, {{0, 0, n}, {2, 2, 3}}), 4),
         {Segment + "2 gives frame 4 another entry than its segment starting at edit unit 0 (other flags or "
                    "offsets)"}},
        {"a second segment without its first entry",
         IndexInSegments(Movie, {{0, 0, 4}, {4, 5, n - 5}}),
         {"does not cover its essence (too few entries, or entries past the end of the file)"}},
        {"the start repeated, the set that lies first", FirstLying, {Repeated}},
        {"the start repeated with other entries, the longer set first",
         IndexInSegments(Movie, {{0, 0, n}, {0, 1, 4}}),
         {Repeated}},
        {"the start repeated with other entries, the shorter set first",
         IndexInSegments(Movie, {{0, 1, 4}, {0, 0, n}}),
         {Repeated}},
        {"the start repeated with the other entries of the frames after them",
         IndexInSegments(Movie, {{0, 0, 4}, {0, 4, 4}}),
         {Repeated}},
        {"an entry at the fill before its frame",
         vevido::test::IndexEntryPointingAt(Movie, 3, After(2, SoundItem)),
         {"disagrees with its essence: frame 3's entry (stream offset 0x",
          ", a fill item before its first element, at 0x"}},
        {"an entry at the fill after its picture",
         vevido::test::IndexEntryPointingAt(Movie, 3, After(3, PictureItem)),
         {}},
        {"frame 0's entry at the fill after its picture",
         vevido::test::IndexEntryPointingAt(Movie, 0, After(0, PictureItem)),
         {"disagrees with its essence: frame 0's entry (stream offset 0x",
          ", past the stream's first essence item, at 0x"}},
        {"frame 0's entry at the fill before frame 1",
         vevido::test::IndexEntryPointingAt(Movie, 0, After(0, SoundItem)),
         {"disagrees with its essence: frame 0's entry (stream offset 0x",
          ", past the stream's first essence item, at 0x"}},
        {"frame 0's entry at its sound",
         vevido::test::IndexEntryPointingAt(Movie, 0, Frames.StreamOffsetOf(0, SoundItem)),
         {"disagrees with its essence: frame 0's entry (stream offset 0x"}},
        {"frames of one size, an IndexDuration of 20 and a byte count 16 too large",
         IndexInSegments(Equal, {{0, 0, 20, Step + 16}}),
         {"disagrees with its essence: its index table segment covers frames 0 to 19, past the 8 its tracks name, "
          "and frame "}},
        // The byte count places 16 frames in the essence of 8: the set
        // reaches past the tracks' 8, not past its own 16.
        {"frames of one size, an IndexDuration of 10 and a byte count half theirs",
         IndexInSegments(Equal, {{0, 0, 10, Step / 2}}),
         {"disagrees with its essence: its index table segment covers frames 0 to 9, past the 8 its tracks name, "
          "and frame "}},
        {"frames of one size, an IndexDuration of 9 and a byte count twice theirs",
         IndexInSegments(Equal, {{0, 0, 9, Step * 2}}),
         {"disagrees with its essence: its index table segment covers frames 0 to 8, past the 8 its tracks name, "
          "and frame "}},
        {"frames of many sizes, a constant rate of an IndexDuration of 10",
         IndexInSegments(Movie, {{0, 0, 10, 600}}),
         {"disagrees with its essence: its index table segment covers frames 0 to 9, past the 8 its tracks name, "
          "and frame "}},
        {"frames of one size, an edit rate of 30/1 and a byte count twice theirs",
         vevido::test::IndexItemSet(IndexInSegments(Equal, {{0, 0, n, Step * 2}}), vevido::test::IndexEditRateTag,
                                    vevido::test::RationalValue(30, 1)),
         {"disagrees with its essence: its index table segment starting at edit unit 0 gives IndexEditRate 30/1, "
          "where its tracks' edit rate is 25/1, and frame 0's entry (stream offset 0x00000000): its elements do not "
          "end where its edit unit byte count places the next frame"}},
        {"an edit rate of 30/1, and a gap between two segments",
         vevido::test::IndexItemSet(IndexInSegments(Movie, {{0, 0, 4}, {5, 4, n - 4}}), vevido::test::IndexEditRateTag,
                                    vevido::test::RationalValue(30, 1)),
         {"disagrees with its essence: its index table segment starting at edit unit 0 gives IndexEditRate 30/1, "
          "where its tracks' edit rate is 25/1, and its index table segment starting at edit unit 5 leaves frame 4 "
          "without an entry"}},
        {"an edit rate of 30/1, and a second segment without its first entry",
         vevido::test::IndexItemSet(IndexInSegments(Movie, {{0, 0, 4}, {4, 5, n - 5}}), vevido::test::IndexEditRateTag,
                                    vevido::test::RationalValue(30, 1)),
         {"disagrees with its essence: its index table segment starting at edit unit 0 gives IndexEditRate 30/1, "
          "where its tracks' edit rate is 25/1, and it does not cover its essence (too few entries, or entries past "
          "the end of the file)"}},
        {"an edit rate of 30/1, and frame 3's entry 16 bytes on",
         vevido::test::LieIn(
             vevido::test::IndexItemSet(Movie, vevido::test::IndexEditRateTag, vevido::test::RationalValue(30, 1)),
             {IndexLie::EntryMoved, 3, 16}),
         {"disagrees with its essence: its index table segment starting at edit unit 0 gives IndexEditRate 30/1, "
          "where its tracks' edit rate is ",
          ", and frame "}},
    };
    for (const Lie& L : Lies) {
        SCOPED_TRACE(L.Name);
        ASSERT_FALSE(L.Lying.empty()) << "the movie is laid out as the lie needs";
        for (const std::vector<Int64>& Order : Orders()) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            std::string Named;
            EXPECT_NO_THROW(ExpectReadAsWithoutFooter(L.Lying, Order, &Named));
            // The words begin with what the index claimed.
            if (!L.Words.empty()) {
                EXPECT_EQ(Named.rfind(IndexNamed + L.Words.front(), 0), 0u) << Named;
            }
            for (const std::string& Piece : L.Words) EXPECT_NE(Named.find(Piece), std::string::npos) << Named;
            EXPECT_NE(Named.find(": the 8 whole frames of its essence are read from their bytes\n"), std::string::npos)
                << Named;
        }
    }
}

// A constant-rate index (an edit unit byte count, no entries) that does
// not cover the frames the picture tracks name from frame 0 on, or gives
// two byte counts (of two segments that overlap, one without a duration
// among them, in the footer or in the body partitions of a movie with a
// pack before every frame: the first frame they place apart, frame 1 of
// two of start 0, which both place frame 0 at 0), and one whose segments
// mix a constant and a variable rate, each alone, while every byte of the
// essence is there. Segments of 2 or 3 of 4 frames refused frame 2 or 3
// ("Frame not in index"), where the same movie cut before its footer read
// its 4; a constant rate followed by entries from frame 6 was named as a
// first segment starting at frame 6. Where the frames differ in size, a
// short segment was found out by a frame's read. The essence decides:
// every frame reads as the same movie without its footer reads it, and the
// index is named once, at opening, from the index alone. Two sets of one
// start are told apart by where each stands: a whole-stream set in the
// footer beside the set of frame 0's body partition, both of start 0,
// were named "its index table segment starting at edit unit 0 ... its
// segment starting at edit unit 0", which does not say which set gave
// which byte count.
TEST_F(IndexLiesTest, ConstantRateSegmentsThatLie)
{
    using vevido::test::IndexInBodyPartitions;
    using vevido::test::IndexInSegments;
    using vevido::test::PackPerFrame;
    const vevido::test::Bytes Four = EvenAsWritten(4), Eight = EvenAsWritten(), Sizes = Written();
    const UInt32 Step = EvenStep(Four);
    ASSERT_EQ(Step, EvenStep(Eight));
    const std::string Bytes = std::to_string(Step) + " bytes an edit unit";
    // The words that name two byte counts by the first frame they place
    // apart: Count the set starting at Start gives, Other the one starting
    // at OtherStart; of one start, where each stands (Place, OtherPlace).
    auto Apart = [](Int64 Start, Int64 Frame, UInt32 Count, Int64 OtherStart, UInt32 Other,
                    const std::string& Place = "", const std::string& OtherPlace = "") {
        return "its index table segment starting at edit unit " + std::to_string(Start) +
               (Place.empty() ? "" : " (" + Place + ")") + " places frame " + std::to_string(Frame) +
               " at stream offset 0x" + vevido::Int64toHexString(Frame * Count, 8) + " (an edit unit byte count of " +
               std::to_string(Count) + "), its segment starting at edit unit " + std::to_string(OtherStart) +
               (OtherPlace.empty() ? "" : " (" + OtherPlace + ")") + " at 0x" +
               vevido::Int64toHexString(Frame * Other, 8) + " (one of " + std::to_string(Other) + ")";
    };
    // A whole-stream set of another byte count in the footer, beside the
    // set of frame 0's body partition, and where that partition's pack
    // stands.
    const vevido::test::Bytes Beside =
        IndexInBodyPartitions(PackPerFrame(Four), {{0, 0, 1, Step}}, {{0, 0, 0, Step * 2}});
    std::string BodyAt;
    for (const vevido::test::TopKLV& K : vevido::test::ParseKLVs(Beside))
        if (BodyAt.empty() && vevido::test::looping::IsPack(K.Key, 0x03))
            BodyAt = vevido::Int64toHexString(static_cast<Int64>(K.Offset), 8);
    struct Lie {
        const char* Name;
        vevido::test::Bytes Lying;
        Int64 Frames;
        std::string Words; // after "The index of stream 2 of the movie file disagrees with its essence: "
    };
    const Lie Lies[] = {
        {"one segment of 2 of 4 frames", IndexInSegments(Four, {{0, 0, 2, Step}}), 4,
         "its index table segment covers frames 0 to 1 of the 4 its picture tracks name"},
        {"one segment of 3 of 4 frames", IndexInSegments(Four, {{0, 0, 3, Step}}), 4,
         "its index table segment covers frames 0 to 2 of the 4 its picture tracks name"},
        {"two segments of 3 of 4 frames", IndexInSegments(Four, {{0, 0, 1, Step}, {1, 0, 2, Step}}), 4,
         "its index table segments cover frames 0 to 2 of the 4 its picture tracks name"},
        {"a segment of 1 frame", IndexInSegments(Four, {{0, 0, 1, Step}}), 4,
         "its index table segment covers frame 0 of the 4 its picture tracks name"},
        {"a gap of a frame between two segments", IndexInSegments(Four, {{0, 0, 2, Step}, {3, 0, 1, Step}}), 4,
         "its index table segment starting at edit unit 3 leaves frame 2 out"},
        {"the first segment starting at frame 1", IndexInSegments(Four, {{1, 0, 3, Step}}), 4,
         "its first index table segment starts at edit unit 1, not 0"},
        {"two byte counts", IndexInSegments(Four, {{0, 0, 2, Step}, {2, 0, 2, Step + 16}}), 4,
         "its index table segment starting at edit unit 2 gives an edit unit byte count of " +
             std::to_string(Step + 16) + ", its segment starting at edit unit 0 one of " + std::to_string(Step)},
        {"a byte count larger than the essence", IndexInSegments(Four, {{0, 0, 4, 1u << 20}}), 4,
         "its edit unit byte count (1048576) places no whole frame in its essence"},
        {"a constant rate, then entries", IndexInSegments(Eight, {{0, 0, 6, Step}, {6, 6, 2}}), N,
         "its index table segment starting at edit unit 0 gives a constant rate (" + Bytes +
             "), its segment starting at edit unit 6 entries at a variable rate"},
        {"entries, then a constant rate", IndexInSegments(Eight, {{0, 0, 6}, {6, 0, 2, Step}}), N,
         "its index table segment starting at edit unit 0 gives entries at a variable rate, its segment starting "
         "at edit unit 6 a constant rate (" +
             Bytes + ")"},
        {"frames of many sizes, a segment of 6 of 8", IndexInSegments(Sizes, {{0, 0, 6, 600}}), N,
         "its index table segment covers frames 0 to 5 of the 8 its picture tracks name"},
        {"a segment of IndexDuration 0, then one of another byte count",
         IndexInSegments(Four, {{0, 0, 0, Step}, {2, 0, 2, Step + 16}}), 4, Apart(2, 2, Step + 16, 0, Step)},
        {"in the body partitions, one of another byte count inside a segment of IndexDuration 0",
         IndexInBodyPartitions(PackPerFrame(Four), {{0, 0, 0, Step}, {1, 0, 1, Step * 2}}), 4,
         Apart(1, 1, Step * 2, 0, Step)},
        // Of start 0, both place frame 0 at 0: frame 1 is the first apart.
        {"two segments of start 0, of IndexDuration 0 and of another byte count",
         IndexInSegments(Four, {{0, 0, 0, Step}, {0, 0, 4, Step + 16}}), 4,
         Apart(0, 1, Step + 16, 0, Step, "the second set in the footer partition",
               "the first set in the footer partition")},
        {"two segments of start 0 and the movie's duration, of two byte counts",
         IndexInSegments(Four, {{0, 0, 4, Step}, {0, 0, 4, Step * 2}}), 4,
         Apart(0, 1, Step * 2, 0, Step, "the second set in the footer partition",
               "the first set in the footer partition")},
        // The body partition's covers frame 0 alone: no frame past 0 is
        // placed by both.
        {"a whole-stream segment in the footer of another byte count than frame 0's body partition's", Beside, 4,
         "its index table segment starting at edit unit 0 (in the footer partition) gives an edit unit byte count "
         "of " +
             std::to_string(Step * 2) + ", its segment starting at edit unit 0 (in the body partition at 0x" + BodyAt +
             ") one of " + std::to_string(Step)},
    };
    for (const Lie& L : Lies) {
        SCOPED_TRACE(L.Name);
        ASSERT_FALSE(L.Lying.empty()) << "the movie is laid out as the lie needs";
        for (const std::vector<Int64>& Order : Orders(L.Frames)) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            std::string Named;
            EXPECT_NO_THROW(ExpectReadAsWithoutFooter(L.Lying, Order, &Named));
            EXPECT_EQ(Named, IndexDisagrees + L.Words + ": the " + std::to_string(L.Frames) +
                                 " whole frames of its essence are read from their bytes\n");
        }
    }
}

// The movies above as written, the first in two segments, each starting
// where the one before ends, in two sets of one start, the one read
// second repeating the first's entries or the first repeating the second's
// (as a partial index in a body partition repeats the footer's, whichever
// is read first), with its edit rate written 50/2, and without one;
// the frames of one size indexed at a constant rate in one segment (with
// no duration, or the movie's, or without an edit rate), in two, in two
// out of start order, in two of which one lies inside the other, in two of
// one start, and in one per partition of a movie with a pack before every
// frame, each starting at its partition's first frame, with no entries; a
// last segment without a duration covers every frame from its start on, as
// a single one does (the movie of a segment per partition, its last of
// IndexDuration 0, was refused at its last frame: "Frame not in index"),
// and so does one that others follow, or one of the same start with a
// duration (of 5 frames: frames 5 to 7 were refused); segments that
// overlap and give the frames both hold the same entries, one inside
// another among them (a partial index in each body partition, the whole
// in the footer, was read from its bytes);
// and those segments each in its partition, after its pack, the footer
// holding none, the same, or one of the movie's duration (a partial index
// in each body partition). Their index agrees with their essence, and is
// taken at its word. A frame's read reads no more than the frame: its
// first bytes, the rest of its sound, and (the last, whose end no entry
// gives) the key after it. Nothing is said.
TEST_F(IndexLiesTest, AnIndexThatAgreesIsTakenAtItsWord)
{
    using vevido::test::IndexInBodyPartitions;
    using vevido::test::IndexInSegments;
    const vevido::test::Bytes Uneven = Written(), Equal = EvenAsWritten(), Split = vevido::test::PackPerFrame(Equal);
    const UInt32 Step = EvenStep(Equal);
    std::vector<vevido::test::IndexRun> PerPack;
    for (Int64 f = 0; f < N; ++f) PerPack.push_back({f, 0, 1, Step});
    std::vector<vevido::test::IndexRun> LastOpen = PerPack, EveryOtherOpen = PerPack;
    LastOpen.back().Count = 0;
    for (std::size_t f = 1; f < EveryOtherOpen.size(); f += 2) EveryOtherOpen[f].Count = 0;
    const std::size_t n = std::size_t(N);
    const struct {
        const char* Name;
        vevido::test::Bytes Movie;
        bool Equal; // of the frames of one size
    } Movies[] = {
        {"variable-rate", Uneven, false},
        {"constant-rate, the entries kept", Even(), true},
        {"two segments", IndexInSegments(Uneven, {{0, 0, 3}, {3, 3, N - 3}}), false},
        {"a start repeated with the same entries", IndexInSegments(Uneven, {{0, 0, 3}, {0, 0, N}}), false},
        {"a start repeated with the same entries, the longer set first",
         IndexInSegments(Uneven, {{0, 0, N}, {0, 0, 3}}), false},
        {"a second segment repeating the first's last two entries", IndexInSegments(Uneven, {{0, 0, 4}, {2, 2, n - 2}}),
         false},
        {"a segment inside another, with the same entries", IndexInSegments(Uneven, {{0, 0, n}, {2, 2, 3}}), false},
        {"a partial index in each body partition, the whole in the footer",
         IndexInBodyPartitions(vevido::test::PackPerFrame(Uneven),
                               {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {7, 7, 1}},
                               {{0, 0, n}}),
         false},
        {"its edit rate as 50/2",
         vevido::test::IndexItemSet(Uneven, vevido::test::IndexEditRateTag, vevido::test::RationalValue(50, 2)), false},
        {"a constant rate in one segment", IndexInSegments(Equal, {{0, 0, std::size_t(N), Step}}), true},
        {"a constant rate without a duration", IndexInSegments(Equal, {{0, 0, 0, Step}}), true},
        {"a constant rate in two segments", IndexInSegments(Equal, {{0, 0, 3, Step}, {3, 0, N - 3, Step}}), true},
        {"a constant rate in a segment per partition", IndexInSegments(Split, PerPack), true},
        {"a constant rate in a segment per partition, the last of IndexDuration 0", IndexInSegments(Split, LastOpen),
         true},
        {"a constant rate in a segment in each body partition", IndexInBodyPartitions(Split, PerPack), true},
        {"a constant rate in a segment in each body partition, the last of IndexDuration 0",
         IndexInBodyPartitions(Split, LastOpen), true},
        {"a constant rate in a segment in each body partition and the same in the footer, the last of "
         "IndexDuration 0",
         IndexInBodyPartitions(Split, LastOpen, LastOpen), true},
        {"a constant rate in a segment in each body partition, the last of IndexDuration 0, and one in the footer",
         IndexInBodyPartitions(Split, LastOpen, {{0, 0, std::size_t(N), Step}}), true},
        {"a constant rate in two segments, the last of IndexDuration 0",
         IndexInSegments(Equal, {{0, 0, 3, Step}, {3, 0, 0, Step}}), true},
        {"a constant rate without IndexDuration",
         IndexInSegments(Equal, {{0, 0, std::size_t(N), Step}}, {vevido::test::IndexDurationTag}), true},
        {"a constant rate in two segments out of start order",
         IndexInSegments(Equal, {{3, 0, N - 3, Step}, {0, 0, 3, Step}}), true},
        {"a constant rate in two segments, the second inside the first",
         IndexInSegments(Equal, {{0, 0, std::size_t(N), Step}, {2, 0, 3, Step}}), true},
        {"a constant rate in two segments of one start, the first of IndexDuration 0",
         IndexInSegments(Equal, {{0, 0, 0, Step}, {0, 0, std::size_t(N), Step}}), true},
        {"a constant rate in two segments of one start, of IndexDuration 0 and of 5",
         IndexInSegments(Equal, {{0, 0, 0, Step}, {0, 0, 5, Step}}), true},
        {"a constant rate in two segments of one start, of IndexDuration 5 and of 0",
         IndexInSegments(Equal, {{0, 0, 5, Step}, {0, 0, 0, Step}}), true},
        {"a constant rate in a segment of IndexDuration 0, then one of the rest",
         IndexInSegments(Equal, {{0, 0, 0, Step}, {2, 0, n - 2, Step}}), true},
        {"a constant rate in two segments without IndexDuration",
         IndexInSegments(Equal, {{0, 0, 3, Step}, {3, 0, n - 3, Step}}, {vevido::test::IndexDurationTag}), true},
        {"a constant rate in a segment per partition, every other of IndexDuration 0",
         IndexInSegments(Split, EveryOtherOpen), true},
        {"a constant rate in a segment in each body partition, every other of IndexDuration 0",
         IndexInBodyPartitions(Split, EveryOtherOpen), true},
        {"a constant rate in the body partitions, a segment of IndexDuration 0, then one of the rest",
         IndexInBodyPartitions(Split, {{0, 0, 0, Step}, {2, 0, n - 2, Step}}), true},
        {"a constant rate in a segment in each body partition, and one of IndexDuration 0 in the footer",
         IndexInBodyPartitions(Split, PerPack, {{0, 0, 0, Step}}), true},
        {"a constant rate without an edit rate",
         IndexInSegments(Equal, {{0, 0, std::size_t(N), Step}}, {vevido::test::IndexEditRateTag}), true},
        {"without an edit rate", IndexInSegments(Uneven, {{0, 0, std::size_t(N)}}, {vevido::test::IndexEditRateTag}),
         false},
    };
    for (const auto& Each : Movies) {
        SCOPED_TRACE(Each.Name);
        const vevido::test::Bytes& Movie = Each.Movie;
        ASSERT_FALSE(Movie.empty());
        MemoryStream S(Movie);
        vevido::MessageCapture Messages;
        InputFile In(S);
        ASSERT_EQ(In.duration(), N);
        for (const std::vector<Int64>& Order : Orders()) {
            for (Int64 f : Order) {
                const std::size_t Before = S.ReadCalls;
                FramePtr Frame = In.getFrame(f, 1, 2);
                ASSERT_EQ(Frame->parts.size(), 2u);
                ASSERT_EQ(Frame->parts.count(PictureNumber), 1u);
                EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()),
                          Bytes(Each.Equal ? *Chunk(100, static_cast<UInt8>(f)) : *PictureChunk(f)))
                    << "frame " << f;
                Frame->parts[SoundNumber]->data();
                EXPECT_LE(S.ReadCalls - Before, 3u) << "frame " << f;
            }
        }
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
    }
}

// A disagreement whose essence holds no frame the walk can find: the
// frame is refused, in words that name the disagreement, and every later
// read is refused at once, without another walk.
TEST_F(IndexLiesTest, AnEssenceWithoutFramesRefusesOnce)
{
    vevido::test::Bytes Lying = vevido::test::LieIn(Written(), {IndexLie::EntriesSwapped, 3});
    ASSERT_FALSE(Lying.empty());
    // Every element's key made no key at all.
    const vevido::test::MovieFrames Frames(Lying);
    for (const auto& Frame : Frames.Frames)
        for (const auto& Element : Frame)
            std::fill(Lying.begin() + Element.Offset, Lying.begin() + Element.Offset + 4, UInt8(0xa5));
    MemoryStream S(Lying);
    InputFile In(S);
    vevido::MessageCapture Messages;
    const std::string Refused = errorOf<InputExc>([&] { In.getFrame(3, 1, 2); });
    EXPECT_EQ(Refused.rfind("The index of the movie file disagrees with its essence, which holds no frame: frame 4's "
                            "entry (stream offset 0x",
                            0),
              0u)
        << Refused;
    const std::size_t Reads = S.ReadCalls;
    for (Int64 f : {0, 5, 3}) EXPECT_THROW(In.getFrame(f, 1, 2), InputExc) << f;
    EXPECT_LT(S.ReadCalls - Reads, 8u);
}

// A stream whose reads fail where they touch the bytes from From to To,
// while Failing.
class PatchyStream : public MemoryStream {
public:
    explicit PatchyStream(std::vector<UInt8> Bytes) : MemoryStream(std::move(Bytes)) {}
    UInt64 From = 0, To = 0;
    bool Failing = true;

    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        if (Failing && Position < To && Position + Count > From) return -1;
        return MemoryStream::read(Buffer, Count);
    }
};

// Frames of one size in a constant-rate index without a duration, whose
// tracks name 9 frames of the 8 its byte count places in the essence: the
// first and the last of those are read at opening, to see the byte count
// holds. Where the last one's read fails, not for a lie of the index but
// for the stream's, it tells nothing of the essence: the movie stays the
// tracks' 9 frames, and no line counts the essence's. Had the failure
// bounded the movie, it would be 8, the tracks' count named. Read whole,
// it is the 8, and the line names both counts.
TEST_F(IndexLiesTest, AReadThatFailsDoesNotBoundTheMovieByTheEssence)
{
    const vevido::test::Bytes Even = EvenAsWritten();
    const vevido::test::Bytes Movie = vevido::test::DurationsSetTo(
        vevido::test::IndexInSegments(Even, {{0, 0, 0, EvenStep(Even)}}), UInt64(N), UInt64(N + 1));
    ASSERT_FALSE(Movie.empty());
    const vevido::test::MovieFrames Frames(Movie);
    ASSERT_EQ(Frames.Frames.size(), std::size_t(N));
    const std::string Tracks = "vevido Warning: The tracks of the movie file name 9 frames, and its essence holds 8 "
                               "whole frames: the 8 whole frames it holds are read\n";
    for (bool Failing : {true, false}) {
        SCOPED_TRACE(Failing ? "the last frame's read failing" : "read whole");
        PatchyStream S(Movie);
        S.From = UInt64(Frames.Frames.back().front().Offset);
        S.To = S.From + 16;
        S.Failing = Failing;
        vevido::MessageCapture Messages;
        InputFile In(S);
        EXPECT_EQ(In.duration(), Failing ? N + 1 : N);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()).find(Tracks) != std::string::npos, !Failing)
            << vevido::test::Errors(Messages.Text());
        S.Failing = false;
        for (Int64 f = 0; f < N; ++f)
            EXPECT_EQ(vevido::test::BytesOf(In.getFrame(f, 1, 2)->parts.at(PictureNumber)->data()),
                      vevido::test::BytesOf(*Chunk(100, static_cast<UInt8>(f))))
                << "frame " << f;
    }
}

} // namespace
} // namespace QelMxf
