// Movies cut short, as a render or a copy that stopped leaves them: the
// header partition with its metadata, and the body up to the cut. The
// footer, its index and the random index pack are missing or partial. The
// frames come from one walk over the essence: every whole frame reads as
// written, the duration counts them, and one warning names the cut. A file
// that ends in its header metadata or before its first whole frame is
// refused in words that say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/ReadCost.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/SegmentedIndex.h"

namespace QelMxf {
namespace {

using namespace test;
using vevido::test::PictureItem;
using vevido::test::SoundItem;

class CutFileTest : public DictionaryTest {
protected:
    static constexpr Int64 N = 6;

    static std::vector<UInt8> Movie(Int64 Frames = N) { return MovieBytes(Frames); }

    // The movie's items: partition packs by kind (key byte 13), the index
    // table segments.
    struct Layout {
        std::vector<vevido::test::TopKLV> Items;
        std::size_t Body = 0, Footer = 0, Segment = 0;

        explicit Layout(const std::vector<UInt8>& Bytes) : Items(vevido::test::ParseKLVs(vevido::test::Bytes(Bytes)))
        {
            for (std::size_t i = 0; i < Items.size(); ++i) {
                if (vevido::test::looping::IsPack(Items[i].Key, 0x03) && Body == 0) Body = i;
                if (vevido::test::looping::IsPack(Items[i].Key, 0x04) && Footer == 0) Footer = i;
                if (Footer != 0 && Items[i].Key[13] == 0x10 && Segment == 0) Segment = i;
            }
        }
        std::size_t At(std::size_t i) const { return static_cast<std::size_t>(Items[i].Offset); }
    };

    // The bytes of a file in tests/data/movie; empty when it cannot be read.
    static std::vector<UInt8> StoredMovie(const std::string& Name)
    {
        std::ifstream In(std::string(VYR_TEST_DATA_DIR) + "/movie/" + Name, std::ios::binary);
        return std::vector<UInt8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    static std::vector<UInt8> Cut(const std::vector<UInt8>& Bytes, std::size_t Size)
    {
        return std::vector<UInt8>(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Size));
    }

    // Every whole frame reads as written, and the frame after them is
    // refused in words that speak of the frames, not of an index.
    static void ExpectFrames(InputFile& In, Int64 Frames)
    {
        for (Int64 f = Frames - 1; f >= 0; --f) ExpectWrittenFrame(In, f);
        EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(Frames, 1, 2); }),
                  "Frame " + std::to_string(Frames) + " lies past the movie's " + std::to_string(Frames) +
                      (Frames == 1 ? " whole frame" : " whole frames"));
    }

    // Opened, a movie of whole sound (WriteMovie's WholeSound) says Said
    // and holds Frames frames, each with its sound as written, Drawn of
    // them with their picture.
    static void ExpectOpened(const std::vector<UInt8>& Lying, const std::string& Said, Int64 Frames, Int64 Drawn)
    {
        MemoryStream S(Lying);
        vevido::MessageCapture Messages;
        InputFile In(S);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), Said);
        ASSERT_EQ(In.duration(), Frames);
        Int64 Pictures = 0;
        for (Int64 f = 0; f < Frames; ++f) {
            FramePtr Frame = In.getFrame(f, 1, 2);
            Pictures += Int64(Frame->parts.count(PictureNumber));
            ASSERT_EQ(Frame->parts.count(SoundNumber), 1u) << "frame " << f;
            EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*WholeSoundChunk(f))) << "frame " << f;
        }
        EXPECT_EQ(Pictures, Drawn);
    }
};

TEST_F(CutFileTest, EveryWholeFrameIsRead)
{
    const std::vector<UInt8> Whole = Movie();
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(Whole)};
    const Layout L(Whole);
    ASSERT_NE(L.Footer, 0u);
    ASSERT_NE(L.Segment, 0u);
    auto Inside = [&](std::size_t Frame, UInt8 Item) {
        return static_cast<std::size_t>(Frames.OffsetOf(Frame, Item)) + 30;
    };
    using Ends = vevido::test::Cut;
    struct Case {
        const char* Name;
        std::size_t Size;
        Int64 Frames;
        Ends Where;
    };
    // Once the footer's key is there, the essence before it is whole.
    // Before that, a frame whose elements are whole is whole, though its
    // sound falls short of a frame's (as every frame's here does): only an
    // element the cut falls in makes it cut.
    const Case Cases[] = {
        {"at frame 4's first byte", static_cast<std::size_t>(Frames.OffsetOf(4, PictureItem)), 4, Ends::BeforeFooter},
        {"inside frame 3's picture", Inside(3, PictureItem), 3, Ends::BeforeFooter},
        {"inside frame 4's sound", Inside(4, SoundItem), 4, Ends::BeforeFooter},
        {"in the key of frame 5's sound", static_cast<std::size_t>(Frames.OffsetOf(5, SoundItem)) + 7, 5,
         Ends::BeforeFooter},
        {"just after the essence", L.At(L.Footer), N, Ends::BeforeFooter},
        {"in the footer's key", L.At(L.Footer) + 14, N, Ends::InsideFooter},
        {"inside the footer pack", L.At(L.Footer) + 40, N, Ends::InsideFooter},
        {"inside the footer's header metadata", L.At(L.Footer + 4), N, Ends::InsideFooter},
        {"inside the footer's index", L.At(L.Segment) + 60, N, Ends::InsideFooterIndex},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<UInt8> Bytes = Cut(Whole, C.Size);
        vevido::test::BudgetedStream S(Bytes);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        EXPECT_EQ(In.duration(), C.Frames);
        EXPECT_EQ(In.editRate().Numerator, 25);
        ExpectFrames(In, C.Frames);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), vevido::test::CutWarning(Int64(C.Size), C.Frames, C.Where));
    }
}

// What each frame spans, told without reading: from the index, its place
// to the next frame's (not known for the last, whose end the index does not
// give); from the walk over a cut movie's essence, its place to the next
// item's, the last whole frame's included. Frames outside the
// movie, and another index, tell nothing.
TEST_F(CutFileTest, FrameBytesWithoutReading)
{
    const std::vector<UInt8> Whole = Movie();
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(Whole)};
    auto Span = [&](Int64 f) {
        return Frames.OffsetOf(std::size_t(f + 1), PictureItem) - Frames.OffsetOf(std::size_t(f), PictureItem);
    };
    {
        MemoryStream Stored(Whole);
        vevido::test::CountingStream S(Stored);
        InputFile In(S);
        const std::size_t Reads = S.ReadCalls;
        for (Int64 f = 0; f + 1 < N; ++f) EXPECT_EQ(In.frameBytes(f, 1, 2), Span(f)) << "frame " << f;
        EXPECT_EQ(In.frameBytes(N - 1, 1, 2), -1);
        for (Int64 f : {Int64(-1), N, Int64(1) << 40}) EXPECT_EQ(In.frameBytes(f, 1, 2), -1) << f;
        EXPECT_EQ(In.frameBytes(0, 1, 7), -1) << "no such index";
        EXPECT_EQ(S.ReadCalls, Reads);
    }
    // Cut inside frame 4's picture: its key and length show frame 3 whole.
    const std::vector<UInt8> Bytes = Cut(Whole, static_cast<std::size_t>(Frames.OffsetOf(4, PictureItem)) + 30);
    MemoryStream S(Bytes);
    vevido::MessageCapture Messages;
    InputFile In(S);
    ASSERT_EQ(In.duration(), 4);
    for (Int64 f = 0; f < 4; ++f) EXPECT_EQ(In.frameBytes(f, 1, 2), Span(f)) << "frame " << f << " walked";
    EXPECT_EQ(In.frameBytes(4, 1, 2), -1);
}

TEST_F(CutFileTest, WithoutAWholeFrameTheFileIsRefusedInWords)
{
    const std::vector<UInt8> Whole = Movie();
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(Whole)};
    const Layout L(Whole);
    const std::size_t HeaderPack = L.At(1);
    struct Case {
        const char* Name;
        std::size_t Size;
        const char* Where;
    };
    // Where the file ends is said wherever it ends. Cut between the header
    // metadata and frame 0's picture, or in the header partition pack, the
    // file was refused with no more than the first words; cut in the pack's
    // value, it was said to end inside its header metadata.
    const Case Cases[] = {
        {"in the header partition pack's key", 16, "inside its header partition pack"},
        {"in the header partition pack's length", 18, "inside its header partition pack"},
        {"inside the header partition pack", 59, "inside its header partition pack"},
        {"at the header partition pack's last byte", HeaderPack - 1, "inside its header partition pack"},
        {"inside the header metadata", L.At(3), "inside its header metadata"},
        {"at the body pack", L.At(L.Body), "before its first whole frame"},
        {"inside the body pack", L.At(L.Body) + 30, "before its first whole frame"},
        {"after the body pack", L.At(L.Body + 1), "before its first whole frame"},
        {"inside frame 0's picture", static_cast<std::size_t>(Frames.OffsetOf(0, PictureItem)) + 30,
         "before its first whole frame"},
        {"inside frame 0", static_cast<std::size_t>(Frames.OffsetOf(0, SoundItem)) + 20,
         "before its first whole frame"},
    };
    for (const vevido::test::Bytes& Movie : {vevido::test::Bytes(Whole), vevido::test::HeaderClosed(Whole)}) {
        SCOPED_TRACE(Movie[14] == 0x04 ? "header closed" : "header open");
        for (const Case& C : Cases) {
            SCOPED_TRACE(C.Name);
            const std::vector<UInt8> Bytes = Cut(Movie, C.Size);
            vevido::test::BudgetedStream S(Bytes);
            vevido::MessageCapture Messages;
            EXPECT_EQ(errorOf<InputExc>([&] { InputFile In(S.Stream); }),
                      "Couldn't get master partition: the file ends at byte " + std::to_string(C.Size) + ", " +
                          C.Where);
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
        }
    }
    EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
}

// A header that says closed and complete, naming its footer, as writers
// that rewrite their header when they end leave it (ffmpeg and GStreamer
// among them): cut short, the file was taken for whole, its table rebuilt
// from its packs. Cut between two items it read its whole frames without a
// word; cut inside an item, it said no more than the libraries' "Unexpected
// end of file in KLV". Now it reads as one whose header is open: its whole
// frames, each as the movie uncut reads it, and the cut named, with the
// frames its header names (GStreamer's names its own).
TEST_F(CutFileTest, AHeaderThatSaysClosed)
{
    const vevido::test::Bytes Closed = vevido::test::HeaderClosed(Movie());
    ASSERT_FALSE(Closed.empty());
    const vevido::test::MovieFrames Frames(Closed);
    ExpectReadAsUncut(Closed, Frames.OffsetOf(4, PictureItem), 4);
    ExpectReadAsUncut(Closed, Frames.OffsetOf(3, PictureItem) + 30, 3);

    // Naming no footer, its metadata the movie's whole length: it was read
    // without a word cut between two items, and with the libraries'
    // "Unexpected end of file in KLV" cut inside one.
    const vevido::test::Bytes Unnamed = vevido::test::HeaderClosedNamingNoFooter(Movie());
    ASSERT_FALSE(Unnamed.empty());
    const vevido::test::MovieFrames Moved(Unnamed);
    ExpectReadAsUncut(Unnamed, Moved.OffsetOf(4, PictureItem), 4, N);
    ExpectReadAsUncut(Unnamed, Moved.OffsetOf(3, PictureItem) + 30, 3, N);
    // Frame 3's sound element holds no sample: the fill after it, cut in its
    // key, adds nothing to the frame, which is whole.
    ExpectReadAsUncut(Unnamed, Moved.OffsetOf(3, SoundItem) + 30, 4, N);

    // 10 pictures in 11 edit units of sound, its pictures' track names 10.
    const std::vector<UInt8> Stored = StoredMovie("gstreamer_2997_pcm.mxf");
    ASSERT_FALSE(Stored.empty());
    const vevido::test::MovieFrames Theirs{vevido::test::Bytes(Stored)};
    ASSERT_EQ(Theirs.Frames.size(), 10u);
    ExpectReadAsUncut(Stored, Theirs.OffsetOf(6, PictureItem), 6, 10);
    ExpectReadAsUncut(Stored, Theirs.OffsetOf(6, PictureItem) + 100, 6, 10);
    ExpectReadAsUncut(Stored, Theirs.OffsetOf(6, SoundItem) + 100, 6, 10);
}

// A whole movie whose closed header gives a FooterPartition past the end of
// the file, its footer where the random index pack that ends it lists it:
// it was taken for a movie cut before its footer, its index passed over
// and its frames walked, the cut named. The bytes win: the movie reads as
// whole, every frame as written, and the field is named in one line.
TEST_F(CutFileTest, AClosedHeaderNamingAFooterPastTheEndOfAWholeFile)
{
    vevido::test::Bytes Closed = vevido::test::HeaderClosed(Movie());
    ASSERT_FALSE(Closed.empty());
    const Layout L(Closed);
    const UInt64 Named = Closed.size() + 1000;
    vevido::test::SetFieldAt(Closed, L.Items[0].ValueAt + 24, Named); // FooterPartition
    vevido::test::BudgetedStream S(Closed);
    vevido::MessageCapture Messages;
    InputFile In(S.Stream);
    EXPECT_EQ(In.duration(), N);
    for (Int64 f = N - 1; f >= 0; --f) ExpectWrittenFrame(In, f);
    // As a whole movie refuses it.
    EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(N, 1, 2); }),
              "Frame " + std::to_string(N) + " lies past the movie's " + std::to_string(N) + " whole frames");
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              "vevido Warning: Header partition of file \"Existing Open File\" gives FooterPartition 0x" +
                  vevido::Int64toHexString(Int64(Named), 8) +
                  ", where the file holds no whole footer pack: the footer at 0x" +
                  vevido::Int64toHexString(Int64(L.At(L.Footer)), 8) + ", which its random index pack lists, is read\n");
}

// A movie cut in the last bytes of the file, its random index pack: its
// footer and index are whole, every frame reads through the index as
// written, and the cut is named in one line. A movie that ends with its
// footer, which needs no random index pack after it, is whole.
TEST_F(CutFileTest, ACutInsideTheRandomIndexPackIsNamed)
{
    const std::vector<UInt8> Whole = Movie();
    const Layout L(Whole);
    const std::size_t Rip = L.At(L.Items.size() - 1);
    for (const std::size_t Size : {Rip + 1, Rip + 15, Rip + 20, Whole.size() - 4, Whole.size() - 1, Rip}) {
        SCOPED_TRACE(Size);
        const std::vector<UInt8> Bytes = Cut(Whole, Size);
        vevido::test::BudgetedStream S(Bytes);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        EXPECT_EQ(In.duration(), N);
        for (Int64 f = N - 1; f >= 0; --f) ExpectWrittenFrame(In, f);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  Size == Rip ? ""
                              : vevido::test::CutWarning(Int64(Size), N, vevido::test::Cut::InsideRandomIndexPack));
    }
}

// A movie of 12 frames whose every frame holds its whole sound, with one
// fault in frame 2, cut inside frame 10, reads its 10 whole frames as the
// same movie uncut reads them through its index: each frame's parts, where
// they lie and their bytes, and what reading them says; opening names the
// cut besides. The faults: an element's length 16 bytes long or short (the
// read goes on from the next key), frame 2's sound in two elements, an
// element's key made a fill's (the frame lacks that element), and frames
// 0 and 1 without sound (the sound starts at frame 2, a valid layout). The
// walk took {sound 2, picture 3} for frame 2 and every later frame one
// off, stopped at a length that does not hold, stopped at a frame without
// its sound or refused the movie, and took frame 2's second piece of sound
// for the start of frame 3. A movie with a pack before every frame, frame
// 2 lacking its picture, and one whose frames hold their sound before
// their picture read so too. So do the faults in a movie without fill,
// each element right after the one before: there frame 2's sound 16 bytes
// long points past frame 3's picture key, and the walk, searching on from
// where the length pointed, paired every later picture with the sound of
// the frame before. The cut's count says the frames that can be drawn:
// it counted a frame without its picture among the whole.
TEST_F(CutFileTest, AFaultBeforeTheCutReadsAsUncut)
{
    const Int64 Count = 12, Cut = 10, Whole = 10;
    MemoryStream Written;
    WriteMovie(Written, Count, true, true);
    const vevido::test::Bytes Movie(Written.Data);
    const vevido::test::TopKLV Picture = vevido::test::ElementOf(Movie, 2, PictureItem);
    const vevido::test::TopKLV Sound = vevido::test::ElementOf(Movie, 2, SoundItem);
    ASSERT_EQ(Sound.Length, 1920u * 4);
    const vevido::test::Bytes Pieces = vevido::test::InTwoPieces(Sound, 1000);
    const vevido::test::Bytes NoSound0 = vevido::test::ElementReplaced(Movie, 0, SoundItem, {}, true);
    // Each element right after the one before: a length too long points
    // past the next key.
    const vevido::test::Bytes Unfilled = vevido::test::WithoutFill(Movie);
    struct Case {
        const char* Name;
        vevido::test::Bytes Faulty;
        bool Picture2;           // frame 2 holds its picture
        bool SoundFirst = false; // frame 10's sound before its picture
    };
    const Case Cases[] = {
        {"picture 16 bytes long", vevido::test::ElementLengthSetTo(Movie, 2, PictureItem, Picture.Length + 16), true},
        {"picture 16 bytes short", vevido::test::ElementLengthSetTo(Movie, 2, PictureItem, Picture.Length - 16), true},
        {"sound 16 bytes long", vevido::test::ElementLengthSetTo(Movie, 2, SoundItem, Sound.Length + 16), true},
        {"sound 16 bytes short", vevido::test::ElementLengthSetTo(Movie, 2, SoundItem, Sound.Length - 16), true},
        {"sound in two elements", vevido::test::ElementReplaced(Movie, 2, SoundItem, Pieces), true},
        {"the picture's key a fill's", vevido::test::ElementFilledOut(Movie, 2, PictureItem), false},
        {"the sound's key a fill's", vevido::test::ElementFilledOut(Movie, 2, SoundItem), true},
        {"no sound in frames 0 and 1", vevido::test::ElementReplaced(NoSound0, 1, SoundItem, {}, true), true},
        // A pack before every frame ends the frame before it: frame 2's
        // sound is its own.
        {"no picture in frame 2, a pack before every frame",
         vevido::test::PackPerFrame(vevido::test::ElementReplaced(Movie, 2, PictureItem, {}, true)), false},
        // Valid, though not as the Generic Container lays frames out.
        {"sound before picture", vevido::test::SoundFirst(Movie), true, true},
        {"no fill, picture 16 bytes long",
         vevido::test::ElementLengthSetTo(Unfilled, 2, PictureItem, Picture.Length + 16), true},
        {"no fill, picture 16 bytes short",
         vevido::test::ElementLengthSetTo(Unfilled, 2, PictureItem, Picture.Length - 16), true},
        {"no fill, sound 16 bytes long", vevido::test::ElementLengthSetTo(Unfilled, 2, SoundItem, Sound.Length + 16),
         true},
        {"no fill, sound 16 bytes short", vevido::test::ElementLengthSetTo(Unfilled, 2, SoundItem, Sound.Length - 16),
         true},
        {"no fill, sound in two elements", vevido::test::ElementReplaced(Unfilled, 2, SoundItem, Pieces), true},
        {"no fill, the sound's key a fill's", vevido::test::ElementFilledOut(Unfilled, 2, SoundItem), true},
        {"no fill, no sound in frames 0 and 1",
         vevido::test::ElementReplaced(vevido::test::ElementReplaced(Unfilled, 0, SoundItem, {}), 1, SoundItem, {}),
         true},
    };
    for (const Case& C : Cases)
        [&] {
            SCOPED_TRACE(C.Name);
            ASSERT_FALSE(C.Faulty.empty()) << "the movie is laid out as the fault needs";
            MemoryStream Uncut(C.Faulty);
            InputFile All(Uncut);
            ASSERT_EQ(All.duration(), Count);

            // Inside frame 10's first element, at its second, inside its second.
            const FramePtr Last = All.getFrame(Cut, 1, 2);
            ASSERT_EQ(Last->parts.size(), 2u);
            const Int64 PictureAt = Last->parts.at(PictureNumber)->klv->GetLocation();
            const Int64 SoundAt = Last->parts.at(SoundNumber)->klv->GetLocation();
            const Int64 First = std::min(PictureAt, SoundAt), Second = std::max(PictureAt, SoundAt);
            // A frame without its picture is no whole frame: the cut's
            // count says the frames that can be drawn. Cut after frame
            // 10's whole sound, before its picture or inside it, the frame
            // holds its sound alone: no element but its picture could join
            // it, and that is not in the file.
            const Int64 Drawn = C.Picture2 ? Whole : Whole - 1;
            ExpectReadAsUncut(C.Faulty, First + 100, Whole, 0, Drawn);
            for (const Int64 Size : {Second, Second + 100})
                ExpectReadAsUncut(C.Faulty, Size, Whole, 0, Drawn, C.SoundFirst ? 1 : 0);
            // The faults are seen where they are.
            EXPECT_EQ(All.getFrame(2, 1, 2)->parts.count(PictureNumber), C.Picture2 ? 1u : 0u);
            EXPECT_EQ(Bytes(All.getFrame(3, 1, 2)->parts.at(PictureNumber)->data()), Bytes(*PictureChunk(3)));
        }();
}

// A length that runs past the end of the file does not make the file end
// inside its item where an item the walk knows starts after the item's key
// and length: frame 2's picture or sound 0xffffff bytes long, cut inside
// frame 10, reads its 10 whole frames as the movie uncut reads them. The
// walk stopped at frame 2's element, read 2 frames and named the cut as
// lying there.
TEST_F(CutFileTest, ALengthPastTheEndOfTheFileBeforeTheCutReadsAsUncut)
{
    MemoryStream Written;
    WriteMovie(Written, 12, true, true);
    const vevido::test::Bytes Movie(Written.Data);
    for (const UInt8 Item : {PictureItem, SoundItem}) {
        SCOPED_TRACE(Item == PictureItem ? "picture" : "sound");
        const vevido::test::Bytes Faulty = vevido::test::ElementLengthSetTo(Movie, 2, Item, 0xffffff);
        ASSERT_FALSE(Faulty.empty());
        ASSERT_GT(vevido::test::ElementOf(Movie, 2, Item).ValueAt + 0xffffffu, Faulty.size());
        const vevido::test::MovieFrames Frames(Movie);
        ExpectReadAsUncut(Faulty, Frames.OffsetOf(10, PictureItem) + 100, 10);
        ExpectReadAsUncut(Faulty, Frames.OffsetOf(10, SoundItem) + 100, 10);
    }
}

// Cut inside the frame that holds the fault, a movie reads as uncut up to
// its last whole frame. A false item inside frame 2's picture (a key of
// the sound track and a length of 32), cut after it, still inside the
// picture: the picture's length, past the end of the file, was taken for
// one that does not hold, and frame 2 for whole, its sound the false
// item; so with a key of the picture track, which started a frame 3.
// Frame 2's sound 16 bytes longer than its bytes, cut inside the fill
// after it or inside frame 3: frame 2 was read without its sound. Frame
// 2's sound in two elements, cut inside the second's key or length: that
// item adds nothing to frame 2, whose elements are whole: it is read, its
// sound the first element's bytes alone (silence makes up its slot).
TEST_F(CutFileTest, ACutInsideTheFaultyFrameReadsAsUncut)
{
    MemoryStream Written;
    WriteMovie(Written, 12, true, true);
    const vevido::test::Bytes Movie(Written.Data);
    const vevido::test::TopKLV Picture = vevido::test::ElementOf(Movie, 2, PictureItem);
    const vevido::test::TopKLV Sound = vevido::test::ElementOf(Movie, 2, SoundItem);
    const std::size_t Planted = Picture.ValueAt + static_cast<std::size_t>(Picture.Length / 2);
    const vevido::test::Bytes FalseKey = vevido::test::KeyPlantedInside(
        Movie, 2, PictureItem, static_cast<std::size_t>(Picture.Length / 2), Sound.Key.data(), 32);
    const vevido::test::Bytes FalsePicture = vevido::test::KeyPlantedInside(
        Movie, 2, PictureItem, static_cast<std::size_t>(Picture.Length / 2), Picture.Key.data(), 32);
    const vevido::test::Bytes Split =
        vevido::test::ElementReplaced(Movie, 2, SoundItem, vevido::test::InTwoPieces(Sound, 1000));
    const std::size_t Second = static_cast<std::size_t>(Sound.Offset) + 20 + 1000;
    const vevido::test::Bytes Longer = vevido::test::ElementLengthSetTo(Movie, 2, SoundItem, Sound.Length + 16);
    const vevido::test::MovieFrames Frames(Movie);
    struct Case {
        const char* Name;
        const vevido::test::Bytes& Faulty;
        std::size_t Size;
        Int64 Whole;
    };
    const Case Cases[] = {
        {"a false key, cut inside its item", FalseKey, Planted + 20 + 10, 2},
        {"a false key, cut at its item's end", FalseKey, Planted + 20 + 32, 2},
        {"a false key, cut after its item", FalseKey, Planted + 20 + 32 + 30, 2},
        {"a false picture key, cut inside its item", FalsePicture, Planted + 20 + 10, 2},
        {"a false picture key, cut at its item's end", FalsePicture, Planted + 20 + 32, 2},
        {"a false picture key, cut after its item", FalsePicture, Planted + 20 + 32 + 30, 2},
        {"sound 16 bytes long, cut inside the fill after it", Longer, Sound.ValueAt + Sound.Length + 30, 3},
        {"sound 16 bytes long, cut inside frame 3's picture", Longer,
         static_cast<std::size_t>(Frames.OffsetOf(3, PictureItem)) + 100, 3},
        {"sound 16 bytes long, cut inside frame 3's sound", Longer,
         static_cast<std::size_t>(Frames.OffsetOf(3, SoundItem)) + 100, 3},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Faulty.empty()) << "the movie is laid out as the fault needs";
        ExpectReadAsUncut(C.Faulty, static_cast<Int64>(C.Size), C.Whole);
    }

    ASSERT_FALSE(Split.empty());
    MemoryStream Uncut(Split);
    InputFile All(Uncut);
    const Reading Expected(All, 3);
    for (const std::size_t Into : {std::size_t(5), std::size_t(18)}) {
        SCOPED_TRACE("sound in two, cut " + std::to_string(Into) + " bytes into the second's key and length");
        const std::size_t Size = Second + Into;
        vevido::test::BudgetedStream S(Cut(Split, Size));
        vevido::MessageCapture Messages;
        InputFile Copy(S.Stream);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  vevido::test::CutWarning(Int64(Size), 3, vevido::test::Cut::BeforeFooter));
        ASSERT_EQ(Copy.duration(), 3);
        const Reading Read(Copy, 3);
        std::vector<Reading::Part> Parts = Expected.Frames[2];
        for (Reading::Part& P : Parts)
            if (P.Number == SoundNumber) {
                P.Pieces = 1;
                P.Data.resize(1000);
            }
        EXPECT_TRUE(Read.Frames[0] == Expected.Frames[0]);
        EXPECT_TRUE(Read.Frames[1] == Expected.Frames[1]);
        EXPECT_TRUE(Read.Frames[2] == Parts);
    }
}

// The frame the file ends in is whole where nothing could have joined it:
// where every track has its element and the file holds no more, or where
// the item the file ends inside would have started the next frame. Frame
// 10's sound in two elements, cut inside the second: the frame, holding
// every track, was taken whole with the first piece alone. Frame 10
// without its sound element (as the uncut movie reads it), cut inside
// frame 11's picture: it is whole, its sound named missing; cut just
// after its picture, it may lack a sound that was not written yet, and is
// dropped. Frames that hold their sound before their picture, frame 10's
// in two elements, cut between them or inside the second: the frame is
// cut, its picture not yet written, not a frame without its picture that
// holds part of its sound.
TEST_F(CutFileTest, TheFrameTheFileEndsInIsWholeWhereNothingCouldJoinIt)
{
    MemoryStream Written;
    WriteMovie(Written, 12, true, true);
    const vevido::test::Bytes Movie(Written.Data);
    const vevido::test::TopKLV Sound = vevido::test::ElementOf(Movie, 10, SoundItem);
    const vevido::test::Bytes Pieces = vevido::test::InTwoPieces(Sound, 1000);
    const vevido::test::Bytes Split = vevido::test::ElementReplaced(Movie, 10, SoundItem, Pieces);
    ASSERT_FALSE(Split.empty());
    const Int64 Second = vevido::test::ElementOf(Movie, 10, SoundItem).Offset + 1020;
    ExpectReadAsUncut(Split, Second + 20 + 500, 10);

    // Every frame's sound before its picture, frame 10's in two pieces: cut
    // between them or inside the second, the picture not yet written.
    const vevido::test::Bytes SoundFirst =
        vevido::test::ElementReplaced(vevido::test::SoundFirst(Movie), 10, SoundItem, Pieces);
    ASSERT_FALSE(SoundFirst.empty());
    // The packages keep their places: the first piece starts frame 10's
    // (the test helpers count it to frame 9, whose picture it follows).
    const vevido::test::TopKLV First = vevido::test::ElementOf(SoundFirst, 9, SoundItem);
    ASSERT_EQ(First.Offset, vevido::test::MovieFrames(Movie).OffsetOf(10, PictureItem));
    ASSERT_EQ(First.Length, 1000u);
    const Int64 Between = First.Offset + 1020;
    for (const Int64 Size : {Between, Between + 8, Between + 20 + 500}) ExpectReadAsUncut(SoundFirst, Size, 10);

    const vevido::test::Bytes Lacking = vevido::test::ElementReplaced(Movie, 10, SoundItem, {}, true);
    ASSERT_FALSE(Lacking.empty());
    const vevido::test::MovieFrames Frames(Lacking);
    ExpectReadAsUncut(Lacking, Frames.OffsetOf(11, PictureItem) + 30, 11);
    ExpectReadAsUncut(Lacking, Frames.OffsetOf(11, PictureItem), 10);
}

// What a copy cut anywhere holds whole, as the tests count it
// (MovieFrames::WholeFrames, from the copy and from the whole movie), is
// what the reader reads: cut at each item's key, length, value and last
// byte, of a movie whose frames hold their whole sound, of the same movie
// with frame 3's sound element left out (as a render killed between a
// picture and its sound leaves its last frame), and of one whose sound
// holds fewer samples. The tests counted a frame whole where the cut fell
// after its picture, its sound not written (a killed render's test flaked
// so), where the reader rightly drops it. A frame whose sound is shorter
// than a frame's is whole where the cut falls in the key or length of the
// item after it: that item adds nothing to it (the reader dropped it).
TEST_F(CutFileTest, TheTestsCountWholeFramesAsTheReaderDoes)
{
    MemoryStream Written;
    WriteMovie(Written, 6, true, true);
    const vevido::test::Bytes WholeSound(Written.Data);
    const vevido::test::Bytes Lacking = vevido::test::ElementReplaced(WholeSound, 3, SoundItem, {}, true);
    ASSERT_FALSE(Lacking.empty());
    for (const vevido::test::Bytes& Whole : {WholeSound, Lacking, vevido::test::Bytes(Movie())}) {
        const vevido::test::MovieFrames Frames(Whole);
        const Layout L(Whole);
        std::vector<std::size_t> Cuts;
        for (std::size_t i = L.Body; i <= L.Footer; ++i) {
            const vevido::test::TopKLV& Item = L.Items[i];
            for (std::size_t In : {std::size_t(0), std::size_t(1), std::size_t(16), std::size_t(17), std::size_t(21),
                                   static_cast<std::size_t>(Item.Length / 2) + 20})
                Cuts.push_back(static_cast<std::size_t>(Item.Offset) + In);
            Cuts.push_back(Item.ValueAt + static_cast<std::size_t>(Item.Length) - 1);
        }
        for (const std::size_t Size : Cuts) {
            SCOPED_TRACE("cut at " + std::to_string(Size) + " of a movie of " + std::to_string(Whole.size()));
            const std::vector<UInt8> Bytes = Cut(Whole, Size);
            const Int64 Held = Frames.WholeFrames(Int64(Size));
            // Counted from the copy, once it holds an element of every track.
            const vevido::test::MovieFrames Copy{vevido::test::Bytes(Bytes)};
            if (Copy.Tracks() == Frames.Tracks()) {
                EXPECT_EQ(Copy.WholeFrames(Int64(Size)), Held);
            }
            vevido::test::BudgetedStream S(Bytes);
            vevido::MessageCapture Messages;
            try {
                InputFile In(S.Stream);
                EXPECT_EQ(In.duration(), Held);
            } catch (const InputExc& E) {
                EXPECT_EQ(Held, 0) << E.what();
            }
        }
    }
}

// A movie cut short after a partition of another essence stream that
// holds elements of the same track numbers (a copy of the body, its pack
// naming stream 2): the walk takes the frames of the movie's own stream
// alone, and the duration counts them.
TEST_F(CutFileTest, TheWalkTakesOnlyTheMoviesStream)
{
    const std::vector<UInt8> Whole = Movie();
    const Layout L(Whole);
    const std::size_t Body = L.At(L.Body), Footer = L.At(L.Footer);
    std::vector<UInt8> Bytes(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Footer));
    Bytes.insert(Bytes.end(), Whole.begin() + static_cast<std::ptrdiff_t>(Body),
                 Whole.begin() + static_cast<std::ptrdiff_t>(Footer));
    const std::size_t Other = Footer + L.Items[L.Body].ValueAt - Body;
    vevido::test::SetFieldAt(Bytes, Other + 8, Footer); // ThisPartition
    vevido::test::SetFieldAt(Bytes, Other + 16, Body);  // PreviousPartition
    vevido::test::SetFieldAt(Bytes, Other + 52, 0);     // BodyOffset
    vevido::test::SetFieldAt(Bytes, Other + 60, 2, 4);  // BodySID
    vevido::test::BudgetedStream S(Bytes);
    vevido::MessageCapture Messages;
    InputFile In(S.Stream);
    EXPECT_EQ(In.duration(), N);
    ExpectFrames(In, N);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              vevido::test::CutWarning(Int64(Bytes.size()), N, vevido::test::Cut::BeforeFooter));
}

// An export still running: what its writer has written so far, after each
// element it was given, opens with its whole frames as the tests count
// them (MovieFrames::WholeFrames), every frame the writer was given whole
// once it is written (the sound of each, shorter than a frame's, whole),
// and the cut named; before the writer has
// written anything it is refused, and before its first whole frame it is
// refused in words that say where it ends. "Couldn't get master partition"
// passed at every step: so did refusing every file being written.
TEST_F(CutFileTest, AMovieStillBeingWritten)
{
    MemoryStream S;
    MovieDescriptors D;
    OutputFile Out(S, D.Map(true), Rational(25, 1));
    std::vector<Int64> Held;
    for (Int64 f = 0; f < 8; ++f) {
        for (bool Sound : {false, true}) {
            SCOPED_TRACE(std::to_string(f) + (Sound ? ", with its sound" : ", its picture"));
            if (Sound)
                Out.pushFrame(SoundKey, SoundChunk(f), 0, 0, -1);
            else
                Out.pushFrame(PictureKey, PictureChunk(f), 0, 0, -1);
            const std::vector<UInt8> SoFar = S.Data;
            const Int64 Size = static_cast<Int64>(SoFar.size());
            Held.push_back(vevido::test::MovieFrames(vevido::test::Bytes(SoFar)).WholeFrames(Size));
            vevido::test::BudgetedStream Copy(SoFar);
            vevido::MessageCapture Messages;
            if (SoFar.empty()) {
                EXPECT_EQ(errorOf<IoExc>([&] { InputFile In(Copy.Stream); }), "Error opening file");
            } else if (Held.back() == 0) {
                EXPECT_EQ(errorOf<InputExc>([&] { InputFile In(Copy.Stream); }),
                          "Couldn't get master partition: the file ends at byte " + std::to_string(Size) +
                              ", before its first whole frame");
            } else {
                InputFile In(Copy.Stream);
                EXPECT_EQ(In.duration(), Held.back());
                ExpectFrames(In, Held.back());
                EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                          vevido::test::CutWarning(Size, Held.back(), vevido::test::Cut::BeforeFooter));
            }
        }
    }
    Out.close();
    EXPECT_EQ(Held, (std::vector<Int64>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8}));
}

// A whole file whose index does not cover its essence: entries for fewer
// frames than the tracks count, or a last entry past the end of the file.
// The essence is read from its bytes, every frame as written, and the
// index named. Frames past the index were refused, and the last one's
// seek failed. The essence ends at the footer: a copy of the body
// partition after it, before the random index pack, adds no frames.
TEST_F(CutFileTest, AnIndexThatDoesNotCoverTheEssence)
{
    const std::vector<UInt8> Whole = Movie();
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(Whole)};
    ASSERT_EQ(Frames.Entries.size(), static_cast<std::size_t>(N));
    vevido::test::Bytes Fewer(Whole);
    // The entry array's count: 8 bytes before the first entry, whose
    // stream offset is its 4th byte.
    vevido::test::SetFieldAt(Fewer, Frames.Entries[0].StreamOffsetAt - 3 - 8, N - 2, 4);
    const vevido::test::Bytes PastTheEnd =
        vevido::test::IndexEntryPointingAt(Whole, N - 1, static_cast<Int64>(Whole.size()) * 4);
    ASSERT_FALSE(PastTheEnd.empty());
    const Layout L(Fewer);
    const std::size_t RipAt = L.At(L.Items.size() - 1);
    vevido::test::Bytes BodyAfterFooter(Fewer.begin(), Fewer.begin() + static_cast<std::ptrdiff_t>(RipAt));
    BodyAfterFooter.insert(BodyAfterFooter.end(), Fewer.begin() + static_cast<std::ptrdiff_t>(L.At(L.Body)),
                           Fewer.begin() + static_cast<std::ptrdiff_t>(L.At(L.Footer)));
    BodyAfterFooter.insert(BodyAfterFooter.end(), Fewer.begin() + static_cast<std::ptrdiff_t>(RipAt), Fewer.end());
    const vevido::test::Bytes* Cases[] = {&Fewer, &PastTheEnd, &BodyAfterFooter};
    for (const vevido::test::Bytes* Bytes : Cases) {
        SCOPED_TRACE(Bytes == &Fewer        ? "fewer entries"
                     : Bytes == &PastTheEnd ? "an entry past the end"
                                            : "a body partition after the footer");
        vevido::test::BudgetedStream S(*Bytes);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        EXPECT_EQ(In.duration(), N);
        ExpectFrames(In, N);
        // The count that disagrees with the array is the index reader's to
        // name too; the duration it disagrees with is named in the line.
        const std::string Said = vevido::test::Errors(Messages.Text()),
                          Named = std::string("vevido Warning: The index of stream 2 of the movie file ") +
                                  (Bytes == &PastTheEnd ? "does not cover its essence ("
                                                        : "disagrees with its essence: its index table segment "
                                                          "starting at edit unit 0 gives IndexDuration 6, and "
                                                          "counts 4 entries, and it does not cover its essence (") +
                                  "too few entries, or entries past the end of the file): the 6 whole frames of its "
                                  "essence are read from their bytes\n";
        if (Bytes != &PastTheEnd)
            EXPECT_NE(Said.find(Named), std::string::npos) << Said;
        else
            EXPECT_EQ(Said, Named);
    }
}

// A frame without its picture (a fill holding the place of its element)
// is a frame of the movie, but cannot be drawn: every line that counts the
// whole frames read from the essence leaves it out. Of 9 frames, frames 2
// to 5 without their picture: cut before the footer, "its 9 whole frames
// are read" was said of a movie that draws 5.
TEST_F(CutFileTest, TheCountSaysTheFramesThatCanBeDrawn)
{
    const Int64 Frames = 9, Drawn = 5;
    MemoryStream Written;
    WriteMovie(Written, Frames, true, true);
    vevido::test::Bytes Lacking(Written.Data);
    for (std::size_t f = 5; f >= 2; --f) Lacking = vevido::test::ElementFilledOut(Lacking, f, PictureItem);
    ASSERT_FALSE(Lacking.empty());
    const Layout L(Lacking);
    const std::size_t Footer = L.At(L.Footer), InIndex = L.At(L.Segment) + 30;
    const std::string Index = "vevido Warning: The index of stream 2 of the movie file ";
    const std::string Read = ": the 5 whole frames of its essence are read from their bytes\n";
    struct Case {
        const char* Name;
        std::vector<UInt8> Bytes;
        std::string Said;
    };
    const Case Cases[] = {
        {"cut before its footer", Cut(Lacking, Footer),
         vevido::test::CutWarning(Int64(Footer), Drawn, vevido::test::Cut::BeforeFooter)},
        {"cut inside its footer's index", Cut(Lacking, InIndex),
         vevido::test::CutWarning(Int64(InIndex), Drawn, vevido::test::Cut::InsideFooterIndex)},
        {"its index's segment one frame late", vevido::test::IndexInSegments(Lacking, {{1, 0, 9}}),
         Index + "disagrees with its essence: its first index table segment starts at edit unit 1, not 0" + Read},
        {"its last entry past the end", vevido::test::IndexEntryPointingAt(Lacking, 8, Int64(Lacking.size()) * 4),
         Index + "does not cover its essence (too few entries, or entries past the end of the file)" + Read},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Bytes.empty());
        // The frames stay the movie's, those without their picture too.
        ExpectOpened(C.Bytes, C.Said, Frames, Drawn);
    }
}

// A movie of 6 frames whose tracks name 4, read from its essence (its
// index set aside, not covering it, or cut inside): the frames past the 4
// are no frames of the movie, and the line that names the index or the
// cut says which frames are read: the tracks' 4 of the essence's frames,
// those that can be drawn among them. Frame 4, past the named duration,
// without its picture: the essence holds 6 frames, 5 whole (the tracks' 4
// were counted as the essence's). That line said "the 5 whole frames of
// its essence are read", and another that the 4 the tracks name are: one
// line says it. Frames 3 to 5 without their picture end the essence
// before the footer, as sound past the last picture does: frame 3 is one
// of the 4 all the same, and the movie holds 4 frames, 3 of them whole, as
// the tracks name. It held 3, frame 3's sound lost.
TEST_F(CutFileTest, TheCountOfAMovieLongerThanItsTracksName)
{
    const Int64 Frames = 6, Named = 4;
    MemoryStream Written;
    WriteMovie(Written, Frames, true, true);
    const vevido::test::Bytes Fewer = vevido::test::DurationsSetTo(Written.Data, Frames, Named);
    ASSERT_FALSE(Fewer.empty());
    vevido::test::Bytes TrailingWithoutPictures = Fewer;
    for (std::size_t f = 5; f >= 3; --f)
        TrailingWithoutPictures = vevido::test::ElementFilledOut(TrailingWithoutPictures, f, PictureItem);
    const struct {
        const char* Name;
        vevido::test::Bytes Movie;
        Int64 Drawn;      // of the movie's frames
        std::string Read; // which frames are read
    } Movies[] = {
        {"frame 4 without its picture", vevido::test::ElementFilledOut(Fewer, 4, PictureItem), Named,
         ": the 4 frames its tracks name are read from their bytes, of the 6 frames of its essence, 5 of them "
         "whole\n"},
        {"frames 3 to 5 without their picture", TrailingWithoutPictures, Named - 1,
         ": the 3 whole frames of its essence are read from their bytes\n"},
    };
    for (const auto& M : Movies) {
        SCOPED_TRACE(M.Name);
        ASSERT_FALSE(M.Movie.empty());
        const Layout L(M.Movie);
        const std::size_t InIndex = L.At(L.Segment) + 30;
        const std::string Index = "vevido Warning: The index of stream 2 of the movie file ";
        const struct {
            const char* Name;
            std::vector<UInt8> Bytes;
            std::string Said;
        } Cases[] = {
            {"its index's segment one frame late",
             vevido::test::IndexInSegments(M.Movie, {{1, 0, std::size_t(Frames)}}),
             Index + "disagrees with its essence: its first index table segment starts at edit unit 1, not 0" + M.Read},
            {"its last entry past the end",
             vevido::test::IndexEntryPointingAt(M.Movie, Frames - 1, Int64(M.Movie.size()) * 4),
             Index + "does not cover its essence (too few entries, or entries past the end of the file)" + M.Read},
            {"cut inside its footer's index", Cut(M.Movie, InIndex),
             "vevido Warning: The movie file ends at byte " + std::to_string(InIndex) +
                 ", inside its footer's index, as a render or a copy that stopped leaves it" + M.Read},
        };
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Name);
            ASSERT_FALSE(C.Bytes.empty());
            ExpectOpened(C.Bytes, C.Said, Named, M.Drawn);
        }
    }
}

// A movie of 6 frames, frame 4 without its picture, whose tracks name 7,
// without an index: the line on the movie's length says which frames are
// read, the 6 the essence holds (5 of them whole), in words that cannot
// be taken for the tracks' 7 ("those frames are read").
TEST_F(CutFileTest, TheCountOfAMovieShorterThanItsTracksName)
{
    const Int64 Frames = 6;
    MemoryStream Written;
    WriteMovie(Written, Frames, true, true);
    const vevido::test::Bytes More = vevido::test::DurationsSetTo(Written.Data, Frames, Frames + 1);
    const vevido::test::Bytes Movie =
        vevido::test::IndexInBodyPartitions(vevido::test::ElementFilledOut(More, 4, PictureItem), {});
    ASSERT_FALSE(Movie.empty());
    ExpectOpened(Movie,
                 "vevido Warning: The tracks of the movie file name 7 frames, and its essence holds 6 frames, 5 of "
                 "them whole: the 6 frames it holds are read\n",
                 Frames, Frames - 1);
}

// Where each read of a stream fell.
class RecordingStream : public MemoryStream {
public:
    explicit RecordingStream(std::vector<UInt8> Bytes) : MemoryStream(std::move(Bytes)) {}
    std::vector<std::pair<UInt64, UInt64>> Reads; // from, to

    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        const UInt64 From = Position;
        const Int64 Got = MemoryStream::read(Buffer, Count);
        if (Got > 0) Reads.emplace_back(From, From + static_cast<UInt64>(Got));
        return Got;
    }
};

// The walk reads each element's key once, in blocks that the values do
// not fill: each key is read whole in one read (where the search for a
// footer, over the last MiB, does not read it too), and a movie of four
// times the frames costs no more reads and bytes per frame.
TEST_F(CutFileTest, TheWalkReadsEachKeyOnce)
{
    using vevido::test::ReadCost;
    ReadCost::PerFrame Costs[2];
    const Int64 Lengths[2] = {400, 1600};
    for (int i = 0; i < 2; ++i) {
        const std::vector<UInt8> Whole = Movie(Lengths[i]);
        const Layout L(Whole);
        const std::vector<UInt8> Bytes = Cut(Whole, L.At(L.Footer));
        RecordingStream S(Bytes);
        vevido::test::CountingStream Counted(S, Bytes.size() / 8 + 256);
        const ReadCost Cost(Counted);
        vevido::MessageCapture Messages;
        InputFile In(Counted);
        // The last frame's sound is shorter than a frame's, and whole.
        EXPECT_EQ(In.duration(), Lengths[i]);
        Costs[i] = Cost.Per(Lengths[i]);

        const vevido::test::MovieFrames Frames{vevido::test::Bytes(Bytes)};
        ASSERT_EQ(static_cast<Int64>(Frames.Frames.size()), Lengths[i]);
        const UInt64 Searched = Bytes.size() > 0x100000 ? Bytes.size() - 0x100000 : 0;
        std::size_t Elements = 0, ReadOnce = 0;
        for (const auto& Frame : Frames.Frames)
            for (const auto& Element : Frame) {
                const UInt64 Key = static_cast<UInt64>(Element.Offset);
                if (Key + 16 > Searched) continue;
                std::size_t Whole = 0;
                for (const auto& Read : S.Reads) Whole += Read.first <= Key && Key + 16 <= Read.second;
                ++Elements;
                ReadOnce += Whole == 1;
            }
        EXPECT_EQ(ReadOnce, Elements);
        if (i == 1) {
            EXPECT_GT(Elements, 1000u);
        }
    }
    EXPECT_TRUE(vevido::test::NoMorePerFrame(Costs[1], Costs[0]));
}

// Where sound is most of each frame, the rule for where a sound element
// ends looks at each claim's end, which is often past the block read: the
// walk's blocks still grow to the largest, as where it reads every byte
// itself (a look there read a block of the size asked last, and the blocks
// stayed at their smallest).
TEST_F(CutFileTest, TheWalksBlocksGrowWhereSoundFillsTheFrames)
{
    const Int64 Frames = 400;
    const std::vector<UInt8> Bytes = vevido::test::IndexRemoved(EvenMovie(Frames));
    ASSERT_FALSE(Bytes.empty());
    RecordingStream S(Bytes);
    vevido::MessageCapture Messages;
    InputFile In(S);
    EXPECT_EQ(In.duration(), Frames);
    // The essence is walked forward from the body partition; the blocks
    // start at 4 KiB and double up to 64 KiB.
    const Layout L(Bytes);
    std::size_t Walked = 0;
    for (const auto& Read : S.Reads)
        Walked += Read.first >= L.At(L.Body) && Read.first < L.At(L.Footer) && Read.second - Read.first >= 4096;
    const std::size_t Largest = 65536, Essence = L.At(L.Footer) - L.At(L.Body);
    EXPECT_LE(Walked, Essence / Largest + 8) << "of " << Essence << " bytes";
}

} // namespace
} // namespace QelMxf
