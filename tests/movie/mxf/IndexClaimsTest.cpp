// Movies whose index lies only in parts the reader does not use, one value
// each, while its entries (or its byte count) place every frame right: an
// IndexDuration other than the segment's entries, an edit rate other than
// the tracks', an IndexSID or BodySID of no essence stream, a delta entry's
// element offset (the picture's too: the lookup of a frame passes over
// it) or slice, a delta count other than the array holds, more entries
// counted than held, a temporal offset where no element is reordered, a
// second set of a start without entries, a SliceCount other than the
// entries' size or than the segments' before it, a constant-rate duration
// past the movie (that of the set that reaches furthest, whatever the
// order of the sets, beside a set without a duration too). Every frame
// read right and nothing was said, or only the library's own words: other
// readers trust that index. Every frame reads as written, the index is
// named once, whichever frame is read first and however often, and it
// costs no read of its own. A second set repeating a start with other
// entries (be it only in the last byte the two hold for the same frames)
// may be the one that lies: the essence is read from its bytes. Where the
// words are of one piece, they are the whole line's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
using vevido::test::IndexItemSet;

class IndexClaimsTest : public DictionaryTest {
protected:
    static constexpr Int64 N = 8;

    // Frames of pictures of many sizes, each with a whole frame's sound.
    static vevido::test::Bytes Written() { return MovieBytes(N, true, true); }

    // Frames of one size (100-byte pictures, a whole frame's sound) in a
    // constant-rate index: one segment, no entries.
    static vevido::test::Bytes Even()
    {
        vevido::MessageCapture Quiet;
        const vevido::test::Bytes Movie = EvenMovie(N);
        return vevido::test::IndexInSegments(Movie, {{0, 0, std::size_t(N), EvenStep(Movie)}});
    }

    // Opens the bytes, expects a movie of Length frames whose pictures are
    // as written (Even: the even movie's), and no frame after them, in the
    // same words whatever the index, and gives the error and warning lines
    // said.
    static std::string ReadPictures(const vevido::test::Bytes& Lying, Int64 Length, bool Even = true)
    {
        MemoryStream S(Lying);
        vevido::MessageCapture Messages;
        {
            InputFile In(S);
            EXPECT_EQ(In.duration(), Length);
            if (In.duration() != Length) return vevido::test::Errors(Messages.Text());
            for (Int64 f = 0; f < Length; ++f)
                EXPECT_EQ(vevido::test::BytesOf(In.getFrame(f, 1, 2)->parts.at(PictureNumber)->data()),
                          vevido::test::BytesOf(Even ? *Chunk(100, static_cast<UInt8>(f)) : *PictureChunk(f)))
                    << "frame " << f;
            EXPECT_EQ(vevido::test::errorOf<InputExc>([&] { In.getFrame(Length, 1, 2); }),
                      "Frame " + std::to_string(Length) + " lies past the movie's " + std::to_string(Length) +
                          (Length == 1 ? " whole frame" : " whole frames"));
        }
        return vevido::test::Errors(Messages.Text());
    }

    // The movie's index with an edit rate of 30/1, and what the line says
    // of it.
    static vevido::test::Bytes Rated(const vevido::test::Bytes& Movie)
    {
        return IndexItemSet(Movie, vevido::test::IndexEditRateTag, vevido::test::RationalValue(30, 1));
    }
    static std::string RateClaim()
    {
        return "its index table segment starting at edit unit 0 gives IndexEditRate 30/1, where its tracks' edit rate "
               "is 25/1";
    }

    // Frame f's slice offset 8 bytes on, in every set: the sound's delta
    // entry (slice 1, offset 0) lies of that frame alone.
    static vevido::test::Bytes SliceMoved(const vevido::test::Bytes& Movie, Int64 f)
    {
        vevido::test::Bytes Lying = Movie;
        for (const vevido::test::MovieFrames::Entry& E : vevido::test::MovieFrames(Movie).Entries)
            if (E.Frame == f)
                vevido::test::SetFieldAt(Lying, E.StreamOffsetAt + 8,
                                         vevido::test::FieldAt(Movie, E.StreamOffsetAt + 8, 4) + 8, 4);
        return Lying;
    }

    // What the line says of a sound's delta entry that places frame f's
    // sound 8 bytes into its slice, of the movie as written (one set).
    static std::string SoundPlacedPast(const vevido::test::Bytes& Written, Int64 f)
    {
        const vevido::test::MovieFrames::Entry E = vevido::test::MovieFrames(Written).Entries.at(std::size_t(f));
        const Int64 At = static_cast<Int64>(vevido::test::FieldAt(Written, E.StreamOffsetAt) +
                                            vevido::test::FieldAt(Written, E.StreamOffsetAt + 8, 4)) +
                         8;
        return "its delta entry 1 places frame " + std::to_string(f) + "'s element 1 at stream offset 0x" +
               vevido::Int64toHexString(At, 8) + ", where none of its elements starts";
    }
};

TEST_F(IndexClaimsTest, LiesWhereTheReaderDoesNotLook)
{
    using vevido::test::Bytes;
    const Bytes Movie = Written(), Constant = Even();
    ASSERT_FALSE(Constant.empty());
    const vevido::test::MovieFrames Frames(Movie);
    ASSERT_EQ(Frames.Deltas.size(), 2u) << "a delta entry for the picture, one for the sound";
    // Delta entry 1 (the sound's: slice 1, offset 0) with byte Byte given
    // Value: 1 its slice, 5 its offset's last byte.
    auto DeltaWith = [&](std::size_t Byte, UInt8 Value) {
        Bytes Lying = Movie;
        Lying[Frames.Deltas[1].At + Byte] = Value;
        return Lying;
    };
    // The delta entry array's count, 8 bytes before its first entry.
    auto DeltasCounted = [&](UInt32 Count) {
        Bytes Lying = Movie;
        vevido::test::SetFieldAt(Lying, Frames.Deltas[0].At - 8, Count, 4);
        return Lying;
    };
    auto Duration = [](UInt64 Value) {
        Bytes Field(8);
        vevido::test::SetFieldAt(Field, 0, Value);
        return Field;
    };
    auto SID = [](UInt32 Value) {
        Bytes Field(4);
        vevido::test::SetFieldAt(Field, 0, Value, 4);
        return Field;
    };
    // The picture's delta entry (sub-item 0) with its offset's last byte 8.
    Bytes PictureDelta = Movie;
    PictureDelta[Frames.Deltas[0].At + 5] = 8;
    // Frame 3's entry with a temporal offset of 2, its delta entries as
    // written (no element reordered).
    Bytes Temporal = Movie;
    ASSERT_EQ(Frames.Entries.size(), std::size_t(N));
    Temporal[Frames.Entries[3].StreamOffsetAt - 3] = 2;
    // The entry array's count, 8 bytes before its first entry, 9 of the 8
    // it holds (and IndexDuration 9, which says nothing of its own).
    Bytes Counted = IndexItemSet(Movie, vevido::test::IndexDurationTag, Duration(9));
    if (!Counted.empty()) vevido::test::SetFieldAt(Counted, Frames.Entries[0].StreamOffsetAt - 3 - 8, 9, 4);
    // Frames of one size, as written, and their byte count.
    const Bytes EvenWritten = EvenMovie(N);
    const UInt32 Step = EvenStep(EvenWritten);
    // Two sets of one start, the second (the shorter, read after the one
    // kept) with its last entry's last byte changed: the last byte the two
    // hold for the same frames.
    const Bytes LastByte =
        vevido::test::EntryLastByteChanged(vevido::test::IndexInSegments(Movie, {{0, 0, N}, {0, 0, 4}}), 3);
    // A set of one start without entries, and a last set without entries
    // of another SliceCount.
    using vevido::test::IndexInSegments;
    const Bytes EmptyFirst = IndexInSegments(Movie, {{0, 0, 0}, {0, 0, N}}),
                EmptyLast = IndexInSegments(Movie, {{0, 0, N}, {0, 0, 0}}),
                OtherFormat =
                    IndexItemSet(IndexInSegments(Movie, {{0, 0, N}, {N, N, 0}}), vevido::test::SliceCountTag, {2}, 1);
    const std::string Segment = "its index table segment starting at edit unit 0";
    const std::string Rate = RateClaim();
    const std::string Slices = Segment + " gives SliceCount 2 and PosTableCount 0, for entries of 19 bytes, and holds "
                                         "entries of 15";
    struct Lie {
        const char* Name;
        Bytes Lying;
        // What the line says after "disagrees with its essence: ", in
        // pieces, the first at its start.
        std::vector<std::string> Words;
        bool Constant = false; // the frames of one size
        bool Aside = false;    // not believed: the essence is read from its bytes
    };
    const Lie Lies[] = {
        {"an IndexDuration of 7",
         IndexItemSet(Movie, vevido::test::IndexDurationTag, Duration(7)),
         {Segment + " gives IndexDuration 7, and counts 8 entries"}},
        {"an IndexDuration of 9",
         IndexItemSet(Movie, vevido::test::IndexDurationTag, Duration(9)),
         {Segment + " gives IndexDuration 9, and counts 8 entries"}},
        {"an edit rate of 30/1",
         IndexItemSet(Movie, vevido::test::IndexEditRateTag, vevido::test::RationalValue(30, 1)),
         {Rate}},
        {"an IndexSID of 3",
         IndexItemSet(Movie, vevido::test::IndexSIDTag, SID(3)),
         {Segment + " gives IndexSID 3 and BodySID 1, where its essence is index stream 2 of body stream 1"}},
        {"a BodySID of 5",
         IndexItemSet(Movie, vevido::test::BodySIDTag, SID(5)),
         {Segment + " gives IndexSID 2 and BodySID 5, where its essence is index stream 2 of body stream 1"}},
        {"the sound's delta entry 8 bytes into its slice",
         DeltaWith(5, 8),
         {"its delta entry 1 places frame ", "'s element 1 at stream offset 0x",
          ", where none of its elements starts"}},
        {"the sound's delta entry in slice 0",
         DeltaWith(1, 0),
         {"its delta entry 1 places frame ", "'s element 1 at stream offset 0x", ", not after element 0's"}},
        {"the sound's delta entry in a slice the entries lack",
         DeltaWith(1, 2),
         {Segment + " gives delta entry 1 Slice 2, where its entries hold 1 slice offset"}},
        {"3 delta entries counted, 2 held", DeltasCounted(3), {Segment + " counts 3 delta entries, and holds 2"}},
        // The table takes the one counted: it places 1 of a frame's 2
        // elements.
        {"1 delta entry counted, 2 held",
         DeltasCounted(1),
         {Segment + " counts 1 delta entry, and holds 2, and its delta entries place 1 of frame ", "'s 2 elements"}},
        {"a second set of the start with other entries",
         vevido::test::IndexInSegments(Movie, {{0, 0, N}, {0, 1, 4}}),
         {Segment + " repeats the start of a segment before it, with other entries"},
         false,
         true},
        {"a second set of the start whose entries differ in their last byte",
         LastByte,
         {Segment + " repeats the start of a segment before it, with other entries"},
         false,
         true},
        {"a second set of the start with another SliceCount",
         IndexItemSet(vevido::test::IndexInSegments(Movie, {{0, 0, N}, {0, 0, 4}}), vevido::test::SliceCountTag, {2},
                      1),
         {Slices}},
        {"an IndexDuration of 7 and an edit rate of 30/1",
         IndexItemSet(IndexItemSet(Movie, vevido::test::IndexDurationTag, Duration(7)), vevido::test::IndexEditRateTag,
                      vevido::test::RationalValue(30, 1)),
         {Segment + " gives IndexDuration 7, and counts 8 entries, and " + Rate}},
        {"a constant rate, an edit rate of 30/1",
         IndexItemSet(Constant, vevido::test::IndexEditRateTag, vevido::test::RationalValue(30, 1)),
         {Rate},
         true},
        {"the only set with another SliceCount",
         IndexItemSet(Movie, vevido::test::SliceCountTag, {2}),
         {Slices},
         false,
         true},
        {"the picture's delta entry 8 bytes into its slice",
         PictureDelta,
         {"its delta entry 0 places frame ", "'s element 0 at stream offset 0x",
          ", where none of its elements starts"}},
        {"a temporal offset where no element is reordered",
         Temporal,
         {"frame 3's entry gives TemporalOffset 2, where no delta entry reorders an element"}},
        {"9 entries counted, 8 held", Counted, {Segment + " counts 9 entries of 15 bytes, and holds 8"}},
        {"a set of the start without entries before the set",
         EmptyFirst,
         {Segment + " repeats the start of a segment before it, one of the two without entries"}},
        {"a set of the start without entries after the set",
         EmptyLast,
         {Segment + " repeats the start of a segment before it, one of the two without entries"}},
        {"a last set without entries of another SliceCount",
         OtherFormat,
         {"its index table segment starting at edit unit 8 gives SliceCount 2 and PosTableCount 0, other than its "
          "segments before it"}},
        {"a constant rate, an IndexDuration of 20",
         IndexInSegments(EvenWritten, {{0, 0, 20, Step}}),
         {"its index table segment covers frames 0 to 19, past the 8 whole frames its edit unit byte count places in "
          "its essence"},
         true},
        {"a constant rate, an IndexDuration of -5",
         IndexItemSet(IndexInSegments(EvenWritten, {{0, 0, N, Step}}), vevido::test::IndexDurationTag,
                      Duration(UInt64(-5))),
         {Segment + " gives IndexDuration -5, below 0"},
         true},
        {"a constant rate, a second segment starting past the last frame",
         IndexInSegments(EvenWritten, {{0, 0, N, Step}, {N, 0, 2, Step}}),
         {"its index table segment starting at edit unit 8 starts past the 8 whole frames its edit unit byte count "
          "places in its essence"},
         true},
        {"a constant rate, a second segment starting 3 frames past the last",
         IndexInSegments(EvenWritten, {{0, 0, N, Step}, {N + 3, 0, 2, Step}}),
         {"its index table segment starting at edit unit 11 starts past the 8 whole frames its edit unit byte count "
          "places in its essence"},
         true},
        {"a constant rate in two segments, reaching frame 11",
         IndexInSegments(EvenWritten, {{0, 0, 4, Step}, {4, 0, 8, Step}}),
         {"its index table segments cover frames 0 to 11, past the 8 whole frames its edit unit byte count places in "
          "its essence"},
         true},
        // The reach is the furthest of all the sets, in whatever order they
        // come: not the last one's.
        {"a constant rate in two segments out of start order, the first reaching frame 11",
         IndexInSegments(EvenWritten, {{4, 0, 8, Step}, {0, 0, 4, Step}}),
         {"its index table segments cover frames 0 to 11, past the 8 whole frames its edit unit byte count places in "
          "its essence"},
         true},
        {"a constant rate reaching frame 19, and a segment inside it after it",
         IndexInSegments(EvenWritten, {{0, 0, 20, Step}, {2, 0, 3, Step}}),
         {"its index table segments cover frames 0 to 19, past the 8 whole frames its edit unit byte count places in "
          "its essence"},
         true},
        // A set without a duration reaches no frame of its own: the others
        // still say how far they reach.
        {"a constant rate reaching frame 19, and a segment of IndexDuration 0 after it",
         IndexInSegments(EvenWritten, {{0, 0, 20, Step}, {4, 0, 0, Step}}),
         {"its index table segments cover frames 0 to 19, past the 8 whole frames its edit unit byte count places in "
          "its essence"},
         true},
        {"a constant rate in a segment of IndexDuration 0, and one of its start reaching frame 19",
         IndexInSegments(EvenWritten, {{0, 0, 0, Step}, {0, 0, 20, Step}}),
         {"its index table segments cover frames 0 to 19, past the 8 whole frames its edit unit byte count places in "
          "its essence"},
         true},
    };

    // What opening the movie as written reads.
    std::size_t Opening[2];
    for (bool Even : {false, true}) {
        MemoryStream S(Even ? Constant : Movie);
        InputFile In(S);
        Opening[Even] = S.ReadCalls;
    }
    for (const Lie& L : Lies) {
        SCOPED_TRACE(L.Name);
        ASSERT_FALSE(L.Lying.empty()) << "the movie is laid out as the lie needs";
        const std::string Rest = L.Aside      ? ": the 8 whole frames of its essence are read from their bytes\n"
                                 : L.Constant ? ": the frames are read where its edit unit byte count places them\n"
                                              : ": the frames are read where its entries place them\n";
        for (const std::vector<Int64>& Order : FrameOrders(N)) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            MemoryStream S(L.Lying);
            vevido::MessageCapture Messages;
            InputFile In(S);
            if (!L.Aside) {
                EXPECT_EQ(S.ReadCalls, Opening[L.Constant]);
            }
            ASSERT_EQ(In.duration(), N);
            // Every frame as written, twice; a frame's read reads no more
            // than the frame.
            for (int Pass = 0; Pass < 2; ++Pass)
                for (Int64 f : Order) {
                    const std::size_t Before = S.ReadCalls;
                    FramePtr Frame = In.getFrame(f, 1, 2);
                    ASSERT_EQ(Frame->parts.size(), 2u) << "frame " << f;
                    ASSERT_EQ(Frame->parts.count(PictureNumber), 1u) << "frame " << f;
                    EXPECT_EQ(vevido::test::BytesOf(Frame->parts[PictureNumber]->data()),
                              vevido::test::BytesOf(L.Constant ? *Chunk(100, static_cast<UInt8>(f)) : *PictureChunk(f)))
                        << "frame " << f;
                    Frame->parts[SoundNumber]->data();
                    if (!L.Aside) {
                        EXPECT_LE(S.ReadCalls - Before, 3u) << "frame " << f;
                    }
                }
            // No frame past the movie's, whatever the index claims, and
            // nothing more said.
            EXPECT_THROW(In.getFrame(N, 1, 2), InputExc);
            // One line names the index; any other is the library's.
            std::vector<std::string> Named;
            for (const std::string& Line : vevido::test::Lines(vevido::test::Errors(Messages.Text())))
                if (Line.rfind(IndexNamed, 0) == 0) Named.push_back(Line);
            EXPECT_EQ(Named.size(), 1u) << vevido::test::Errors(Messages.Text());
            if (Named.size() != 1) continue;
            // Words of one piece are the whole line's.
            if (L.Words.size() == 1) {
                EXPECT_EQ(Named[0], IndexDisagrees + L.Words.front() + Rest);
            }
            EXPECT_EQ(Named[0].rfind(IndexDisagrees + L.Words.front(), 0), 0u) << Named[0];
            for (const std::string& Piece : L.Words) EXPECT_NE(Named[0].find(Piece), std::string::npos) << Named[0];
            EXPECT_EQ(Named[0].substr(Named[0].size() - std::min(Named[0].size(), Rest.size())), Rest) << Named[0];
        }
    }
}

// Until every frame has been read where the index places them, another
// lie may yet show: a movie of which only some frames were read names its
// index once, when it is closed, as the frames read where it places them.
TEST_F(IndexClaimsTest, AnIndexNotReadWholeIsNamedAtClosing)
{
    const vevido::test::Bytes EvenWritten = EvenMovie(N);
    const struct {
        const char* Name;
        vevido::test::Bytes Lying;
        std::string Line; // after "disagrees with its essence: "
    } Lies[] = {
        {"an edit rate of 30/1",
         IndexItemSet(Written(), vevido::test::IndexEditRateTag, vevido::test::RationalValue(30, 1)),
         "its index table segment starting at edit unit 0 gives IndexEditRate 30/1, where its tracks' edit rate is "
         "25/1: the frames are read where its entries place them\n"},
        {"a constant rate, an IndexDuration of 20",
         vevido::test::IndexInSegments(EvenWritten, {{0, 0, 20, EvenStep(EvenWritten)}}),
         "its index table segment covers frames 0 to 19, past the 8 whole frames its edit unit byte count places "
         "in its essence: the frames are read where its edit unit byte count places them\n"},
    };
    for (const auto& L : Lies) {
        SCOPED_TRACE(L.Name);
        ASSERT_FALSE(L.Lying.empty());
        MemoryStream S(L.Lying);
        vevido::MessageCapture Messages;
        {
            InputFile In(S);
            for (Int64 f : {5, 2, 5}) In.getFrame(f, 1, 2);
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
        }
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), IndexDisagrees + L.Line);
    }
}

// A delta entry lies of every frame its segment holds: the line names it
// once, as the first frame read finds it, beside what the index claims of
// its own (", and "), however many frames are read. One that lies of a
// single frame (its slice offset 8 bytes on) is named as that frame is
// read, the last of all too: its claim is held before the frame counts as
// read, which ends the trial. The line is said once every frame has been
// read, the one line for the index.
TEST_F(IndexClaimsTest, ADeltaEntryThatLiesIsOneClaimBesideTheOthers)
{
    using vevido::test::Bytes;
    const Bytes Movie = Written();
    const vevido::test::MovieFrames Frames(Movie);
    ASSERT_EQ(Frames.Entries.size(), std::size_t(N));
    ASSERT_EQ(Frames.Deltas.size(), 2u) << "a delta entry for the picture, one for the sound";
    // The sound's delta entry 8 bytes into its slice.
    Bytes EveryFrame = Movie;
    EveryFrame[Frames.Deltas[1].At + 5] = 8;
    const struct {
        const char* Name;
        bool Rate;   // beside an edit rate of 30/1
        bool Single; // of the last frame read alone
    } Lies[] = {
        {"the sound's delta entry 8 bytes into its slice", false, false},
        {"the sound's delta entry 8 bytes into its slice, and an edit rate of 30/1", true, false},
        {"the last frame read's slice offset 8 bytes on", false, true},
        {"the last frame read's slice offset 8 bytes on, and an edit rate of 30/1", true, true},
    };
    for (const auto& L : Lies) {
        SCOPED_TRACE(L.Name);
        for (const std::vector<Int64>& Order : FrameOrders(N)) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            Bytes Lying = L.Single ? SliceMoved(Movie, Order.back()) : EveryFrame;
            if (L.Rate) Lying = Rated(Lying);
            ASSERT_FALSE(Lying.empty());
            const std::string Line = IndexDisagrees + (L.Rate ? RateClaim() + ", and " : std::string()) +
                                     SoundPlacedPast(Movie, L.Single ? Order.back() : Order.front()) +
                                     ": the frames are read where its entries place them\n";
            MemoryStream S(Lying);
            vevido::MessageCapture Messages;
            {
                InputFile In(S);
                for (int Pass = 0; Pass < 2; ++Pass)
                    for (Int64 f : Order)
                        EXPECT_EQ(vevido::test::BytesOf(In.getFrame(f, 1, 2)->parts.at(PictureNumber)->data()),
                                  vevido::test::BytesOf(*PictureChunk(f)))
                            << "frame " << f;
                EXPECT_EQ(vevido::test::Errors(Messages.Text()), Line);
            }
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), Line) << "at closing";
        }
    }
}

// A frame read again before the others counts once: the index stays on
// trial until every frame it places has been read there. Frame 0 read
// twice as often as the movie has frames, then every frame in order: the
// lie a later frame shows joins what the index claims of its own in one
// line, be it an entry that sets the index aside (frame 3's 16 bytes on,
// which frame 2's read finds) or a delta entry of that frame alone (frame
// 5's slice offset 8 bytes on). Counted as often as read, frame 0 ended
// the trial: the claims were said alone, and the later lie apart, or
// never.
TEST_F(IndexClaimsTest, AFrameReadAgainCountsOnce)
{
    using vevido::test::Bytes;
    const Bytes Movie = Written(), Rate = Rated(Movie);
    const vevido::test::MovieFrames Frames(Movie);
    ASSERT_EQ(Frames.Entries.size(), std::size_t(N));
    auto Offset = [&](std::size_t f, Int64 Moved) {
        return "(stream offset 0x" +
               vevido::Int64toHexString(
                   static_cast<Int64>(vevido::test::FieldAt(Movie, Frames.Entries[f].StreamOffsetAt)) + Moved, 8) +
               ")";
    };
    const struct {
        const char* Name;
        Bytes Lying;
        std::string Words; // after the edit rate's claim and ", and "
    } Lies[] = {
        {"frame 3's entry 16 bytes on", vevido::test::LieIn(Rate, {vevido::test::IndexLie::EntryMoved, 3, 16}),
         "frame 2's entry " + Offset(2, 0) + ": its elements do not end where frame 3's entry places it " +
             Offset(3, 16) + ": the 8 whole frames of its essence are read from their bytes\n"},
        {"frame 5's slice offset 8 bytes on", SliceMoved(Rate, 5),
         SoundPlacedPast(Movie, 5) + ": the frames are read where its entries place them\n"},
    };
    for (const auto& L : Lies) {
        SCOPED_TRACE(L.Name);
        ASSERT_FALSE(L.Lying.empty());
        MemoryStream S(L.Lying);
        vevido::MessageCapture Messages;
        {
            InputFile In(S);
            for (Int64 Again = 0; Again < 2 * N; ++Again) In.getFrame(0, 1, 2);
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
            for (Int64 f = 0; f < N; ++f)
                EXPECT_EQ(vevido::test::BytesOf(In.getFrame(f, 1, 2)->parts.at(PictureNumber)->data()),
                          vevido::test::BytesOf(*PictureChunk(f)))
                    << "frame " << f;
        }
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), IndexDisagrees + RateClaim() + ", and " + L.Words);
    }
}

// A constant-rate index on trial counts the frames it places, no more than
// the essence holds: tracks that name 2^40 frames asked a bit for each of
// them, and the movie was told 2^40 frames long. It is the 8 its byte
// count places in the essence, and the tracks' count is named beside
// them, in the words every index gets.
TEST_F(IndexClaimsTest, AnIndexOnTrialCountsNoMoreFramesThanTheFileHolds)
{
    const vevido::test::Bytes Even = EvenMovie(N);
    const vevido::test::Bytes Lying =
        vevido::test::DurationsSetTo(IndexItemSet(vevido::test::IndexInSegments(Even, {{0, 0, 0, EvenStep(Even)}}),
                                                  vevido::test::IndexEditRateTag, vevido::test::RationalValue(30, 1)),
                                     N, UInt64(1) << 40);
    ASSERT_FALSE(Lying.empty());
    EXPECT_EQ(ReadPictures(Lying, N),
              std::string("vevido Warning: The tracks of the movie file name 1099511627776 frames, and its essence "
                          "holds 8 whole frames: the 8 whole frames it holds are read\n") +
                  IndexDisagrees +
                  "its index table segment starting at edit unit 0 gives IndexEditRate 30/1, where its tracks' edit "
                  "rate is 25/1: the frames are read where its edit unit byte count places them\n");
}

// Frames that start with a system item, the index giving it no delta entry
// (tests/support/RelaidMovies.h SystemItemBeforeEveryFrame): delta entry 0
// places each frame's picture at the start of slice 1, past the system
// item, whose size varies from frame to frame, and delta entry 1 its sound
// in slice 1 too. The index is right: every frame reads as written and
// nothing is said. Taken in slice 0, the picture's delta entry would place
// it at the system item, and the index would be named for placing 1 of a
// frame's 2 elements. With every slice offset 16 bytes on, the picture's
// delta entry places it where no element starts, named once.
TEST_F(IndexClaimsTest, ADeltaEntryInAnotherSliceIsFollowedThere)
{
    using vevido::test::Bytes;
    const Bytes Movie = vevido::test::SystemItemBeforeEveryFrame(EvenMovie(N), {1, 2});
    ASSERT_FALSE(Movie.empty()) << "the movie is laid out as the change needs";
    Bytes Lying = Movie;
    for (const vevido::test::MovieFrames::Entry& E : vevido::test::MovieFrames(Movie).Entries)
        vevido::test::SetFieldAt(Lying, E.StreamOffsetAt + 8,
                                 vevido::test::FieldAt(Movie, E.StreamOffsetAt + 8, 4) + 16, 4);
    const struct {
        const char* Name;
        Bytes Laid;
        bool Lies;
    } Cases[] = {{"as laid out", Movie, false}, {"its slice offsets 16 bytes on", Lying, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const std::vector<Int64>& Order : FrameOrders(N)) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            MemoryStream S(C.Laid);
            vevido::MessageCapture Messages;
            InputFile In(S);
            ASSERT_EQ(In.duration(), N);
            for (Int64 f : Order) {
                FramePtr Frame = In.getFrame(f, 1, 2);
                ASSERT_EQ(Frame->parts.size(), 2u) << "frame " << f;
                EXPECT_EQ(vevido::test::BytesOf(Frame->parts.at(PictureNumber)->data()),
                          vevido::test::BytesOf(*Chunk(100, static_cast<UInt8>(f))))
                    << "frame " << f;
                EXPECT_EQ(vevido::test::BytesOf(Frame->parts.at(SoundNumber)->data()),
                          vevido::test::BytesOf(*WholeSoundChunk(f)))
                    << "frame " << f;
            }
            const std::string Said = vevido::test::Errors(Messages.Text());
            if (!C.Lies) {
                EXPECT_EQ(Said, "");
                continue;
            }
            // The frame read first finds it.
            const std::string Lead = IndexDisagrees + std::string("its delta entry 0 places frame ") +
                                     std::to_string(Order.front()) + "'s element 0 at stream offset 0x";
            EXPECT_EQ(Said.rfind(Lead, 0), 0u) << Said;
            EXPECT_EQ(vevido::test::Lines(Said).size(), 1u) << Said;
            EXPECT_NE(Said.find(", where none of its elements starts: the frames are read where its entries place "
                                "them\n"),
                      std::string::npos)
                << Said;
        }
    }
}

// A delta entry that names a pos-table entry the index entries do not
// hold (they hold none): every frame's lookup said "VEVIDO ERROR: Delta
// entry 1 of an index segment names pos-table entry 1, but index entries
// hold 0" beside the index's own line, and a delta entry of a slice the
// entries lack the same of its slice. Each is one of the index's claims,
// in its one line (beside its edit rate's, where that lies too), and
// nothing else is said, whatever frame is read first, however often. A
// delta entry of a slice the entries lack was named only as the frame read
// first found it ("its delta entries place 1 of frame 0's 2 elements"),
// and nowhere beside a constant rate (whose set gives SliceCount 0): it is
// named as what it names, beside a constant rate too, as is a constant
// rate's delta entry that names a pos-table entry.
TEST_F(IndexClaimsTest, ADeltaEntryTheEntriesCannotAnswerIsOneClaimOfTheLine)
{
    using vevido::test::Bytes;
    const Bytes Movie = Written();
    const vevido::test::MovieFrames Frames(Movie);
    ASSERT_EQ(Frames.Deltas.size(), 2u) << "a delta entry for the picture, one for the sound";
    // A constant rate with the delta entries of the movie's frames of one
    // size, the sound's in slice 0 at its place in the edit unit.
    const Bytes EvenWritten = EvenMovie(N);
    const Bytes Constant =
        vevido::test::IndexInSegments(EvenWritten, {{0, 0, std::size_t(N), EvenStep(EvenWritten), true}});
    const vevido::test::MovieFrames Units(Constant);
    ASSERT_EQ(Units.Deltas.size(), 2u) << "a constant rate with the movie's delta entries";
    Bytes Placed = Constant;
    Placed[Units.Deltas[1].At + 1] = 0;
    vevido::test::SetFieldAt(
        Placed, Units.Deltas[1].At + 2,
        static_cast<UInt64>(vevido::test::MovieFrames(EvenWritten).StreamOffsetOf(0, vevido::test::SoundItem)), 4);
    // Delta entry D of Of with byte Byte given Value: 0 its PosTableIndex,
    // 1 its slice.
    auto DeltaWith = [&](const Bytes& Of, std::size_t D, std::size_t Byte, UInt8 Value) {
        Bytes Lying = Of;
        Lying[vevido::test::MovieFrames(Of).Deltas.at(D).At + Byte] = Value;
        return Lying;
    };
    const std::string Segment = "its index table segment starting at edit unit 0";
    const struct {
        const char* Name;
        Bytes Lying;
        std::string Words; // after "disagrees with its essence: "
        bool Rate;
        bool Constant = false;
    } Lies[] = {
        {"the sound's delta entry naming pos-table entry 1", DeltaWith(Movie, 1, 0, 1),
         Segment + " gives delta entry 1 PosTableIndex 1, where its entries hold no pos-table entry", false},
        {"the picture's delta entry naming pos-table entry 3", DeltaWith(Movie, 0, 0, 3),
         Segment + " gives delta entry 0 PosTableIndex 3, where its entries hold no pos-table entry", false},
        {"the sound's delta entry naming pos-table entry 1, and an edit rate of 30/1", Rated(DeltaWith(Movie, 1, 0, 1)),
         Segment + " gives delta entry 1 PosTableIndex 1, where its entries hold no pos-table entry", true},
        {"the sound's delta entry in slice 2, where the entries hold 1 slice offset", DeltaWith(Movie, 1, 1, 2),
         Segment + " gives delta entry 1 Slice 2, where its entries hold 1 slice offset", false},
        {"the sound's delta entry in slice 3", DeltaWith(Movie, 1, 1, 3),
         Segment + " gives delta entry 1 Slice 3, where its entries hold 1 slice offset", false},
        {"the picture's delta entry in slice 3", DeltaWith(Movie, 0, 1, 3),
         Segment + " gives delta entry 0 Slice 3, where its entries hold 1 slice offset", false},
        {"the sound's delta entry in slice 3, and an edit rate of 30/1", Rated(DeltaWith(Movie, 1, 1, 3)),
         Segment + " gives delta entry 1 Slice 3, where its entries hold 1 slice offset", true},
        {"a constant rate's delta entry naming pos-table entry 1", DeltaWith(Placed, 1, 0, 1),
         Segment + " gives delta entry 1 PosTableIndex 1, where its entries hold no pos-table entry", false, true},
        {"a constant rate's delta entry in slice 3", DeltaWith(Placed, 1, 1, 3),
         Segment + " gives delta entry 1 Slice 3 and SliceCount 0", false, true},
    };
    for (const auto& L : Lies) {
        SCOPED_TRACE(L.Name);
        ASSERT_FALSE(L.Lying.empty());
        for (const std::vector<Int64>& Order : FrameOrders(N)) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            MemoryStream S(L.Lying);
            vevido::MessageCapture Messages;
            {
                InputFile In(S);
                for (int Pass = 0; Pass < 2; ++Pass)
                    for (Int64 f : Order) {
                        FramePtr Frame = In.getFrame(f, 1, 2);
                        ASSERT_EQ(Frame->parts.size(), 2u) << "frame " << f;
                        EXPECT_EQ(
                            vevido::test::BytesOf(Frame->parts.at(PictureNumber)->data()),
                            vevido::test::BytesOf(L.Constant ? *Chunk(100, static_cast<UInt8>(f)) : *PictureChunk(f)))
                            << "frame " << f;
                        EXPECT_EQ(vevido::test::BytesOf(Frame->parts.at(SoundNumber)->data()),
                                  vevido::test::BytesOf(*WholeSoundChunk(f)))
                            << "frame " << f;
                    }
            }
            EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                      IndexDisagrees + (L.Rate ? RateClaim() + ", and " : std::string()) + L.Words +
                          (L.Constant ? ": the frames are read where its edit unit byte count places them\n"
                                      : ": the frames are read where its entries place them\n"));
        }
    }
    // Without its delta entries' faults, the constant rate is believed, and
    // nothing is said.
    EXPECT_EQ(ReadPictures(Placed, N), "");
}

// What an index claims beside the lie that sets it aside stays in the one
// line that names it: beside entries the table refuses (the only set's
// SliceCount another than its entries' size), and beside the lie the read
// of its last frame meets at opening (tracks that name 9 frames, an index
// of 8 whose last entry is 16 bytes on), the edit rate of 30/1 it gives is
// named too. An IndexDuration below 0 is named as such beside a set that
// reaches past the movie, whose words it takes the place of. Beside a byte
// count that lies, two sets of start 0, one without an IndexDuration and
// one of 20, in either order, reach past the tracks' frames: the furthest
// set's reach is named, though the table's duration, of a set without
// one, is unknown.
TEST_F(IndexClaimsTest, ClaimsBesideTheLieThatSetsTheIndexAside)
{
    using vevido::test::Bytes;
    const Bytes Movie = Written(), EvenWritten = EvenMovie(N);
    const UInt32 Step = EvenStep(EvenWritten);
    Bytes Duration(8);
    vevido::test::SetFieldAt(Duration, 0, UInt64(-5));
    const Bytes Refused = IndexItemSet(Rated(Movie), vevido::test::SliceCountTag, {2});
    const Bytes LastOff = vevido::test::LieIn(vevido::test::DurationsSetTo(Rated(Movie), N, N + 1),
                                              {vevido::test::IndexLie::EntryMoved, N - 1, 16});
    const Bytes Below = IndexItemSet(vevido::test::IndexInSegments(EvenWritten, {{0, 0, 20, Step}, {0, 0, N, Step}}),
                                     vevido::test::IndexDurationTag, Duration, 1);
    const std::string Aside = ": the 8 whole frames of its essence are read from their bytes\n";
    const UInt32 Lying = Step + 16;
    const Bytes UndatedFirst =
        vevido::test::IndexInSegments(EvenWritten, {{0, 0, 0, Lying, false, true}, {0, 0, 20, Lying}});
    const Bytes UndatedLast =
        vevido::test::IndexInSegments(EvenWritten, {{0, 0, 20, Lying}, {0, 0, 0, Lying, false, true}});
    const std::string PastTheTracks = IndexDisagrees + std::string("its index table segments cover frames 0 to 19, "
                                                                   "past the 8 its tracks name, and frame ");
    const struct {
        const char* Name;
        Bytes Lying;
        std::string Said;
        bool Even;
    } Cases[] = {
        {"entries refused", Refused,
         IndexDisagrees + RateClaim() +
             ", and its index table segment starting at edit unit 0 gives SliceCount 2 and PosTableCount 0, for "
             "entries of 19 bytes, and holds entries of 15" +
             Aside,
         false},
        {"the last frame's entry 16 bytes on, the tracks naming 9", LastOff,
         IndexDisagrees + RateClaim() + ", and frame 7's entry (stream offset 0x", false},
        {"an IndexDuration of -5 beside a set reaching frame 19", Below,
         IndexDisagrees +
             std::string("its index table segment starting at edit unit 0 gives IndexDuration -5, below 0: the "
                         "frames are read "
                         "where its edit unit byte count places them\n"),
         true},
        {"a set without an IndexDuration, then one of 20, a byte count 16 too large", UndatedFirst, PastTheTracks,
         true},
        {"a set of an IndexDuration of 20, then one without, a byte count 16 too large", UndatedLast, PastTheTracks,
         true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Lying.empty()) << "the movie is laid out as the case needs";
        const std::string Said = ReadPictures(C.Lying, N, C.Even);
        // The one line that names the index (the library names the entries
        // it refuses in its own words).
        std::vector<std::string> Named;
        for (const std::string& Line : vevido::test::Lines(Said))
            if (Line.rfind(IndexNamed, 0) == 0) Named.push_back(Line);
        ASSERT_EQ(Named.size(), 1u) << Said;
        EXPECT_EQ(Named[0].rfind(C.Said, 0), 0u) << Named[0];
    }
}

// Frames of one size, 12 whole in the essence, whose tracks name 0 (as a
// header written when a render started holds), all bits set (-1,
// "unknown"), 11, 12 or 13, beside each kind of index: the movie's own
// variable-rate one, none (the essence walked), one constant-rate set of
// the essence's 12 frames, and one whose IndexDuration is the tracks'
// (none where they name none). Beside a constant rate whose IndexDuration
// was the tracks' 11, nothing was said (the read of the essence's last
// frame, past the set, failed and the essence went uncounted); beside
// one of 13, the set was judged against the tracks and named nothing of
// the 13 frames it claims that the essence lacks, and a set of 13 beside
// tracks of 11 was named "past the 11 its tracks name". One rule beside
// every index: the movie is the frames both the tracks name and the
// essence holds (all it holds where they name none), one line names both
// counts where they differ, in the same words whatever the index; a set
// that claims frames past the essence is named for that, whatever the
// tracks say, in the index's one line. The tracks name the length in one
// of two ways: every track's Duration, or (its picture naming none, its
// timecode all bits set) its sound track's alone, at an edit rate of
// 48000/1: the count of its samples, reaching into the last frame named
// by one sample. Those samples were taken for frames ("The tracks of the
// movie file name 23040 frames"). Where the essence is read from its bytes
// (its index set aside, or the file cut inside it), the line that says so
// says which frames are read, the tracks' count beside the essence's;
// those frames were named twice, once as the essence's 12 and once as the
// tracks' 11. An index of the first 5 frames, beside tracks that name
// none, was taken for the movie's length: 7 frames lost, nothing said.
// No frame is read past the movie, in the same words beside every index.
TEST_F(IndexClaimsTest, TheTracksLengthIsOneRuleBesideEveryIndex)
{
    using vevido::test::Bytes;
    const Int64 Held = 12;
    const Bytes Movie = EvenMovie(Held);
    const UInt32 Step = EvenStep(Movie);
    const std::string Tracks = "vevido Warning: The tracks of the movie file name ";
    const std::string PastTheEssence = IndexDisagrees + std::string("its index table segment covers frames 0 to 12, "
                                                                    "past the 12 whole frames its edit unit byte "
                                                                    "count places in its essence: the frames are read "
                                                                    "where its edit unit byte count places them\n");
    // The file cut 30 bytes into its footer's index.
    auto CutInsideIndex = [](const Bytes& Whole) {
        for (const vevido::test::TopKLV& K : vevido::test::ParseKLVs(Whole))
            if (std::memcmp(K.Key.data(), vevido::test::IndexSegmentKey, 16) == 0)
                return Bytes(Whole.begin(), Whole.begin() + K.Offset + 30);
        return Bytes();
    };
    const std::vector<UInt8> Sound = vevido::test::EssenceDefinition(vevido::test::SoundTrackKind),
                             Picture = vevido::test::EssenceDefinition(vevido::test::PictureTrackKind);
    for (const Int64 Named : {Int64(0), Int64(-1), Int64(11), Int64(12), Int64(13)}) {
        SCOPED_TRACE("the tracks name " + std::to_string(Named));
        const UInt64 Samples = Named > 0 ? UInt64(Named - 1) * 1920 + 1 : static_cast<UInt64>(Named);
        const struct {
            const char* Name;
            Bytes Tracked;
        } Namers[] = {
            {"every track", Named == Held ? Movie : vevido::test::DurationsSetTo(Movie, UInt64(Held), UInt64(Named))},
            {"the sound track alone, in samples",
             vevido::test::TrackDurationsSetTo(
                 vevido::test::TrackDurationsSetTo(
                     vevido::test::TrackDurationsSetTo(Movie, Sound.data(), Samples,
                                                       vevido::test::RationalValue(48000, 1)),
                     Picture.data(), 0),
                 vevido::test::TimecodeDefinition, UInt64(-1))},
        };
        const std::size_t Claimed = Named > 0 ? std::size_t(Named) : 0;
        const Int64 Length = Named > 0 ? std::min(Named, Held) : Held;
        std::string Line;
        if (Named > 0 && Named != Held)
            Line = Tracks + std::to_string(Named) + " frames, and its essence holds 12 whole frames: " +
                   (Named > Held ? "the 12 whole frames it holds are read"
                                 : "the " + std::to_string(Named) + " frames they name are read") +
                   "\n";
        // Which frames are read from their bytes.
        const std::string Read = Named <= 0 || Named == Held
                                     ? "the 12 whole frames of its essence are read from their bytes\n"
                                 : Named < Held ? "the " + std::to_string(Named) +
                                                      " frames its tracks name are read from their bytes, of the 12 "
                                                      "whole frames of its essence\n"
                                                : "the 12 whole frames of its essence are read from their bytes, of "
                                                  "the " +
                                                      std::to_string(Named) + " its tracks name\n";
        for (const auto& T : Namers) {
            SCOPED_TRACE(T.Name);
            ASSERT_FALSE(T.Tracked.empty());
            const Bytes Cut = CutInsideIndex(T.Tracked);
            ASSERT_FALSE(Cut.empty());
            const struct {
                const char* Name;
                Bytes Lying;
                std::string Said;   // the index's line, after the tracks'
                bool Reads = false; // that line says which frames are read: the tracks' is not said
            } Kinds[] = {
                {"its variable-rate index", T.Tracked, ""},
                {"its variable-rate index of the first 5 frames", vevido::test::IndexInSegments(T.Tracked, {{0, 0, 5}}),
                 IndexNamed +
                     std::string("does not cover its essence (too few entries, or entries past the end of "
                                 "the file): ") +
                     Read,
                 true},
                {"no index", vevido::test::IndexInBodyPartitions(T.Tracked, {}), ""},
                {"a constant rate of the essence's 12 frames",
                 vevido::test::IndexInSegments(T.Tracked, {{0, 0, std::size_t(Held), Step}}), ""},
                {"a constant rate of the tracks' duration",
                 vevido::test::IndexInSegments(T.Tracked, {{0, 0, Claimed, Step}}), Named > Held ? PastTheEssence : ""},
                {"a constant rate of 13 frames", vevido::test::IndexInSegments(T.Tracked, {{0, 0, 13, Step}}),
                 PastTheEssence},
                {"its index's segment one frame late",
                 vevido::test::IndexInSegments(T.Tracked, {{1, 0, std::size_t(Held)}}),
                 IndexDisagrees + std::string("its first index table segment starts at edit unit 1, not 0: ") + Read,
                 true},
                {"cut inside its footer's index", Cut,
                 "vevido Warning: The movie file ends at byte " + std::to_string(Cut.size()) +
                     ", inside its footer's index, as a render or a copy that stopped leaves it: " + Read,
                 true},
            };
            for (const auto& K : Kinds) {
                SCOPED_TRACE(K.Name);
                ASSERT_FALSE(K.Lying.empty()) << "the movie is laid out as the kind needs";
                EXPECT_EQ(ReadPictures(K.Lying, Length), (K.Reads ? std::string() : Line) + K.Said);
            }
        }
    }
}

} // namespace
} // namespace QelMxf
