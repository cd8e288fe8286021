// Files cut short or with bytes changed anywhere: opening and reading every
// frame either works or throws one of the library's exceptions, and never
// crashes, hangs or reads outside its buffers (the sanitizers and a budget
// of stream reads watch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/LoopingMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"

namespace QelMxf {
namespace {

using namespace test;

class DamagedFileTest : public DictionaryTest {
protected:
    static std::vector<UInt8> Movie(Int64 Frames = 3) { return MovieBytes(Frames); }

    // The bytes as a stream with a budget of reads that reading them stays
    // far within (tests/support/MemoryStream.h): a read that never ends
    // fails the test instead of hanging it.
    typedef vevido::test::BudgetedStream Budgeted;

    // Opens the bytes and asks for every frame and a few outside the file.
    static void ReadAll(const std::vector<UInt8>& Bytes)
    {
        Budgeted S(Bytes);
        try {
            InputFile In(S.Stream);
            for (Int64 f = -1; f <= 4; ++f) {
                try {
                    FramePtr Frame = In.getFrame(f, 1, 2);
                    for (auto& Part : Frame->parts) Part.second->data();
                } catch (const BaseExc&) {
                }
            }
        } catch (const BaseExc&) {
        }
    }
};

TEST_F(DamagedFileTest, CutShortAnywhere)
{
    const std::vector<UInt8> Whole = Movie();
    for (std::size_t Size = 0; Size < Whole.size(); Size += 29) {
        SCOPED_TRACE(Size);
        ReadAll(std::vector<UInt8>(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Size)));
    }
}

TEST_F(DamagedFileTest, BytesChangedAnywhere)
{
    const std::vector<UInt8> Whole = Movie();
    std::mt19937 Random(1234);
    std::uniform_int_distribution<std::size_t> Where(0, Whole.size() - 1);
    std::uniform_int_distribution<int> Value(0, 255);
    for (int Round = 0; Round < 300; ++Round) {
        std::vector<UInt8> Bytes = Whole;
        for (int Change = 0; Change < 4; ++Change) Bytes[Where(Random)] = static_cast<UInt8>(Value(Random));
        SCOPED_TRACE(Round);
        ReadAll(Bytes);
    }
}

TEST_F(DamagedFileTest, BodyPartitionByteCountsThatOverflow)
{
    // HeaderByteCount and IndexByteCount of every body partition pack made
    // 0x7fff...: added to a position they overflow. Those partitions hold
    // no essence; frames are refused with exceptions, never a crash.
    std::vector<UInt8> Bytes = Movie();
    const UInt8 Body[14] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x03};
    int Packs = 0;
    for (std::size_t At = 0; At + 20 + 48 <= Bytes.size(); ++At) {
        if (std::memcmp(&Bytes[At], Body, sizeof Body) != 0) continue;
        ASSERT_EQ(Bytes[At + 16], 0x83); // 4-byte length: the value at At + 20
        for (std::size_t Field : {32u, 40u}) {
            Bytes[At + 20 + Field] = 0x7f;
            std::fill(&Bytes[At + 20 + Field + 1], &Bytes[At + 20 + Field + 8], 0xff);
        }
        ++Packs;
    }
    ASSERT_GT(Packs, 0);
    ReadAll(Bytes);

    Budgeted S(Bytes);
    InputFile In(S.Stream);
    for (Int64 f : {0, 1, 2, 0}) EXPECT_THROW(In.getFrame(f, 1, 2), InputExc) << f;
}

// BodyOffset of the body partition pack made 0xff..: read as a signed
// offset it is -1, which names no place of a stream. Each frame's seek
// landed a byte into its picture, and every frame was read without it, the
// damage named as places where no item starts (a test that asserted
// nothing let that pass). The stream's first partition starts it: every
// frame reads as written, whole and cut short, and the pack is named once.
TEST_F(DamagedFileTest, BodyOffsetsBelowZero)
{
    std::vector<UInt8> Bytes = Movie(5);
    const UInt8 Body[14] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x03};
    std::vector<std::size_t> Packs;
    for (std::size_t At = 0; At + 20 + 60 <= Bytes.size(); ++At) {
        if (std::memcmp(&Bytes[At], Body, sizeof Body) != 0) continue;
        ASSERT_EQ(Bytes[At + 16], 0x83);
        std::fill(&Bytes[At + 20 + 52], &Bytes[At + 20 + 60], 0xff);
        Packs.push_back(At);
    }
    ASSERT_EQ(Packs.size(), 1u);
    const std::string Named = "vevido Warning: Partition pack at 0x" + vevido::Int64toHexString(Int64(Packs[0]), 8) +
                              " in file \"Existing Open File\" gives BodyOffset -1, below zero: its essence starts "
                              "body stream 1\n";
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(Bytes)};
    const std::size_t Cut = static_cast<std::size_t>(Frames.OffsetOf(3, vevido::test::PictureItem)) + 30;
    for (const std::size_t Size : {Bytes.size(), Cut}) {
        SCOPED_TRACE(Size);
        const std::vector<UInt8> Read(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Size));
        Budgeted S(Read);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        const Int64 Whole = Size == Cut ? 3 : 5;
        ASSERT_EQ(In.duration(), Whole);
        for (Int64 f = Whole - 1; f >= 0; --f) ExpectWrittenFrame(In, f);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  Size == Cut ? Named + vevido::test::CutWarning(Int64(Cut), 3, vevido::test::Cut::BeforeFooter)
                              : Named);
    }
    ReadAll(Bytes);
}

// A header partition pack whose IndexByteCount (its IndexSID set) says an
// index runs from the end of its metadata to near the end of the file,
// over the body: opening read all those bytes in one read, into one buffer
// of their size. The index is read ahead a block at a time, as far as its
// read needs: one read asks for no more than a fraction of the file, the
// reads in all stay far below its size, the segment that is not there is
// named and the movie reads as written.
TEST_F(DamagedFileTest, AnIndexByteCountRunningOverTheBody)
{
    MemoryStream Written;
    WriteMovie(Written, 600, true, true);
    const std::vector<UInt8>& Whole = Written.Data;
    const std::vector<vevido::test::TopKLV> Items = vevido::test::ParseKLVs(vevido::test::Bytes(Whole));
    ASSERT_GT(Items.size(), 3u);
    const std::size_t Pack = Items[0].ValueAt;
    // The header metadata starts after the pack and its fill.
    const std::size_t IndexAt = static_cast<std::size_t>(Items[2].Offset + vevido::test::FieldAt(Whole, Pack + 32));
    std::vector<UInt8> Bytes = Whole;
    vevido::test::SetFieldAt(Bytes, Pack + 40, Bytes.size() - 2000 - IndexAt); // IndexByteCount
    vevido::test::SetFieldAt(Bytes, Pack + 48, 2, 4);                          // IndexSID
    ASSERT_GT(Bytes.size(), std::size_t(4) << 20);
    MemoryStream S(Bytes);
    vevido::MessageCapture Messages;
    InputFile In(S);
    EXPECT_LT(S.LargestRead, Bytes.size() / 4);
    EXPECT_LT(S.BytesRead, Bytes.size() / 4);
    EXPECT_EQ(In.duration(), 600);
    for (Int64 f : {0, 299, 599}) {
        FramePtr Frame = In.getFrame(f, 1, 2);
        ASSERT_EQ(Frame->parts.size(), 2u) << f;
        EXPECT_EQ(QelMxf::Bytes(Frame->parts.at(PictureNumber)->data()), QelMxf::Bytes(*PictureChunk(f))) << f;
        EXPECT_EQ(QelMxf::Bytes(Frame->parts.at(SoundNumber)->data()), QelMxf::Bytes(*WholeSoundChunk(f))) << f;
    }
    EXPECT_NE(Messages.Text().find("Expected to find an IndexTableSegment"), std::string::npos) << Messages.Text();
}

TEST_F(DamagedFileTest, LengthsAndCountsMadeHuge)
{
    // Runs of four 0x00 bytes that could be the top of a length or a count
    // become 0xff.., one at a time; about 150 of them, spread over the file.
    const std::vector<UInt8> Whole = Movie();
    std::vector<std::size_t> Runs;
    for (std::size_t At = 0; At + 4 <= Whole.size(); ++At) {
        if (Whole[At] || Whole[At + 1] || Whole[At + 2] || Whole[At + 3]) continue;
        Runs.push_back(At);
        At += 3;
    }
    const std::size_t Step = Runs.size() / 150 + 1;
    for (std::size_t i = 0; i < Runs.size(); i += Step) {
        std::vector<UInt8> Bytes = Whole;
        Bytes[Runs[i]] = 0xff;
        SCOPED_TRACE(Runs[i]);
        ReadAll(Bytes);
    }
}

// A movie of a picture track and that many mono sound tracks, frames of a
// few samples each.
std::vector<UInt8> MonoTracksMovie(UInt32 Tracks)
{
    MovieDescriptors D;
    std::vector<std::unique_ptr<WaveAudioDescriptor>> Sounds;
    DescriptorMap Map = D.Map(false);
    const UInt32 SoundKeys = 0x16000100 | Tracks << 16;
    for (UInt32 t = 0; t < Tracks; ++t) {
        Sounds.emplace_back(new WaveAudioDescriptor(Rational(25, 1), Rational(48000, 1), 1, 16));
        Map[SoundKeys + t] = Sounds.back().get();
    }
    MemoryStream S;
    OutputFile Out(S, Map, Rational(25, 1));
    for (Int64 f = 0; f < 3; ++f) {
        Out.pushFrame(PictureKey, PictureChunk(f), 0, 0, -1);
        for (UInt32 t = 0; t < Tracks; ++t) Out.pushFrame(SoundKeys + t, Chunk(8, UInt8(t)), 0, 0, -1);
    }
    Out.close();
    return S.Data;
}

// A sound descriptor claiming more channels than any writer makes: the
// readers above keep an entry per channel, and such a count cost gigabytes
// for a file of kilobytes. Refused at opening; up to the bound it opens.
// The bound is over all the sound tracks: 16 mono tracks claiming 65 each
// are refused, though each claims fewer than it.
TEST_F(DamagedFileTest, SoundChannelsNoWriterMakes)
{
    const std::vector<UInt8> OneTrack = Movie(), SixteenTracks = MonoTracksMovie(16);
    const struct {
        const std::vector<UInt8>& Movie;
        UInt32 Channels; // each track claims
        UInt64 Claimed;  // in all; 0: it opens
    } Cases[] = {{OneTrack, 1024, 0},    {OneTrack, 1025, 1025},    {OneTrack, 0xffffffffu, 0xffffffffu},
                 {SixteenTracks, 64, 0}, {SixteenTracks, 65, 1040}, {SixteenTracks, 0xffffffffu, 0xfffffffful * 16}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Movie.size()) + " bytes, " + std::to_string(Case.Channels));
        const vevido::test::Bytes Claimed = vevido::test::ChannelCountsSetTo(Case.Movie, Case.Channels);
        ASSERT_FALSE(Claimed.empty());
        MemoryStream S(Claimed);
        const std::string Error = vevido::test::errorOf<InputExc>([&] { InputFile In(S); });
        if (Case.Claimed == 0) {
            EXPECT_EQ(Error, "(nothing thrown)");
            continue;
        }
        EXPECT_EQ(Error, "The sound tracks of the movie file claim " + std::to_string(Case.Claimed) +
                             " channels, more than the 1024 the reader takes");
    }
}

// Two tracks of the material package sharing a TrackID: the later one
// took the earlier one's place, and a movie whose sound track took its
// picture track's number imported as sound alone, with no word. Each track
// is read, the later under a number no track holds, and named.
TEST_F(DamagedFileTest, TracksSharingATrackIDAreEachRead)
{
    // The writer numbers its tracks timecode 1, picture 2, sound 3.
    const struct {
        UInt32 From, To, ReadAs;
    } Cases[] = {{3, 2, 3}, {2, 3, 4}, {1, 3, 4}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.From);
        const vevido::test::Bytes Shared = vevido::test::MaterialTrackIDsSetTo(Movie(), Case.From, Case.To);
        ASSERT_FALSE(Shared.empty());
        MemoryStream S(Shared);
        vevido::MessageCapture Messages;
        InputFile In(S);
        std::map<std::string, int> Kinds;
        for (const auto& Entry : In.tracks) {
            const Track* T = Entry.second.get();
            ++Kinds[dynamic_cast<const PictureTrack*>(T) ? "picture"
                    : dynamic_cast<const SoundTrack*>(T) ? "sound"
                                                         : "timecode"];
        }
        EXPECT_EQ(Kinds, (std::map<std::string, int>{{"picture", 1}, {"sound", 1}, {"timecode", 1}}));
        EXPECT_EQ(In.tracks.count(Case.ReadAs), 1u);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "vevido Warning: Two tracks of the movie file have TrackID " +
                                                             std::to_string(Case.To) + ": the later is read as track " +
                                                             std::to_string(Case.ReadAs) + "\n");
        EXPECT_EQ(In.duration(), 3);
        MemoryStream Kept(Movie());
        InputFile Whole(Kept);
        for (UInt32 Number : {PictureNumber, SoundNumber})
            EXPECT_EQ(QelMxf::Bytes(In.getFrame(1, 1, 2)->parts.at(Number)->data()),
                      QelMxf::Bytes(Whole.getFrame(1, 1, 2)->parts.at(Number)->data()));
    }
}

// Packs that, followed as they say, would send the read back over what it
// has read or keep it standing (tests/support/LoopingMovies.h). The last
// frame, whose elements no next index entry bounds, had its read go on for
// ever or come back without its sound. Its read now ends at a body pack
// whose BodyOffset does not go on with the stream, and at the footer (the
// copy after it is never reached): the frame comes back without its sound,
// named. The first frame is read whole.
TEST_F(DamagedFileTest, PacksSendingTheReadBackEndTheLastFrame)
{
    const vevido::test::Bytes Whole = Movie();
    struct Case {
        const char* Name;
        vevido::test::Bytes (*Change)(const vevido::test::Bytes&);
    };
    const Case Cases[] = {
        {"body pack naming an earlier place", vevido::test::BodyPackNamingAnEarlierPlace},
        {"footer pack copied after the footer", vevido::test::FooterPackCopiedAfterTheFooter},
        {"packs naming each other", vevido::test::PacksNamingEachOther},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<UInt8> Changed = C.Change(Whole);
        ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the shape needs";
        Budgeted S(Changed);
        InputFile In(S.Stream);
        vevido::MessageCapture Messages;
        FramePtr Last = In.getFrame(2, 1, 2);
        ASSERT_EQ(Last->parts.size(), 1u);
        EXPECT_EQ(Bytes(Last->parts[PictureNumber]->data()), Bytes(*PictureChunk(2)));
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  "vevido Warning: Frame 2 ends without its element of track 3 (sound, GC track number "
                  "0x16010101)\n");

        FramePtr First = In.getFrame(0, 1, 2);
        ASSERT_EQ(First->parts.size(), 2u);
        EXPECT_EQ(Bytes(First->parts[PictureNumber]->data()), Bytes(*PictureChunk(0)));
        EXPECT_EQ(Bytes(First->parts[SoundNumber]->data()), Bytes(*SoundChunk(0)));
    }
}

// A frame whose read ends without one of its elements is named in the
// libraries' log, once however often it is read; the other frames read
// whole, whatever was read before them. (An index entry that points into
// the frame before is the index's damage, not the essence's:
// IndexLiesTest.cpp.)
TEST_F(DamagedFileTest, FramesWithoutAnElementAreNamed)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const vevido::test::Bytes Whole = Movie(5);
    struct Case {
        const char* Name;
        vevido::test::Bytes Changed;
        std::map<Int64, std::set<UInt32>> Lacking;     // frame: track numbers
        std::map<Int64, std::vector<Int64>> SoundOf;   // frame: the frames whose sound it holds, in order
        std::string Log;
    };
    const Case Cases[] = {
        {"frame 2's sound element filled out",
         vevido::test::ElementFilledOut(Whole, 2, SoundItem),
         {{2, {SoundNumber}}},
         {},
         "vevido Warning: Frame 2 ends without its element of track 3 (sound, GC track number 0x16010101)\n"},
        {"the last frame's sound element filled out",
         vevido::test::ElementFilledOut(Whole, 4, SoundItem),
         {{4, {SoundNumber}}},
         {},
         "vevido Warning: Frame 4 ends without its element of track 3 (sound, GC track number 0x16010101)\n"},
        {"frame 2's picture element filled out",
         vevido::test::ElementFilledOut(Whole, 2, PictureItem),
         {{2, {PictureNumber}}},
         {},
         "vevido Warning: Frame 2 ends without its element of track 2 (picture, GC track number 0x15010201)\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Changed.empty()) << "the movie is laid out as the change needs";
        Budgeted S(C.Changed);
        InputFile In(S.Stream);
        vevido::MessageCapture Messages;
        for (int Round = 0; Round < 2; ++Round) {
            // In both orders: a frame reads the same whatever was read before it.
            for (Int64 i = 0; i < 5; ++i) {
                const Int64 f = Round == 0 ? i : 4 - i;
                SCOPED_TRACE(f);
                FramePtr Frame = In.getFrame(f, 1, 2);
                const auto Lacking = C.Lacking.find(f);
                std::set<UInt32> Held = {PictureNumber, SoundNumber};
                if (Lacking != C.Lacking.end())
                    for (UInt32 Number : Lacking->second) Held.erase(Number);
                ASSERT_EQ(Frame->parts.size(), Held.size());
                if (Held.count(PictureNumber)) {
                    EXPECT_EQ(Bytes(Frame->parts.at(PictureNumber)->data()), Bytes(*PictureChunk(f)));
                }
                const auto Sound = C.SoundOf.find(f);
                if (Held.count(SoundNumber)) {
                    std::vector<UInt8> Expected;
                    for (Int64 Of : Sound != C.SoundOf.end() ? Sound->second : std::vector<Int64>{f}) {
                        const std::vector<UInt8> Piece = Bytes(*SoundChunk(Of));
                        Expected.insert(Expected.end(), Piece.begin(), Piece.end());
                    }
                    EXPECT_EQ(Bytes(Frame->parts.at(SoundNumber)->data()), Expected);
                }
            }
        }
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), C.Log);
    }
}

// Every frame but the last without its sound element: those frames read
// without it, and the log names the first three; the others are counted in
// one line when the file is closed, however often they are read.
TEST_F(DamagedFileTest, DamageOfEveryFrameIsToldInAFewLines)
{
    const Int64 N = 20;
    vevido::test::Bytes Changed = Movie(N);
    for (Int64 f = 0; f + 1 < N; ++f)
        Changed = vevido::test::ElementFilledOut(Changed, static_cast<std::size_t>(f), vevido::test::SoundItem);
    ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the change needs";
    vevido::MessageCapture Messages;
    {
        Budgeted S(Changed);
        InputFile In(S.Stream);
        for (int Round = 0; Round < 2; ++Round) {
            for (Int64 f = 0; f < N; ++f) {
                FramePtr Frame = In.getFrame(f, 1, 2);
                ASSERT_EQ(Frame->parts.size(), f + 1 < N ? 1u : 2u) << f;
                EXPECT_EQ(Bytes(Frame->parts.at(PictureNumber)->data()), Bytes(*PictureChunk(f))) << f;
            }
        }
    }
    auto Lacking = [](int f) {
        return "vevido Warning: Frame " + std::to_string(f) +
               " ends without its element of track 3 (sound, GC track number 0x16010101)";
    };
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              Lacking(0) + "\n" + Lacking(1) + "\n" + Lacking(2) + "\n" + "vevido Warning: 16 more warnings like \"" +
                  Lacking(0).substr(16) + "\" (the same words, other values) were left out\n");
}

// A random index pack that lists places in the body where no partition
// pack stands (tests/support/RelaidMovies.h): every byte of it, which its
// numbers tell, or places a pack's size or more apart, which only reading
// there tells. The movie reads as it was made, from its own packs; the log
// says the damage in one line, the partition table never holds more
// entries than the file has room for packs, and the reads stay within the
// budget.
TEST_F(DamagedFileTest, RandomIndexPackNamingPlacesInTheBody)
{
    const Int64 N = 20;
    const vevido::test::Bytes Whole = Movie(N);
    const std::size_t Body = vevido::test::relaid::Parts(Whole).Essence.size();
    struct Case {
        const char* Name;
        std::size_t Step;
        const char* Said;
    };
    const Case Cases[] = {
        {"every byte", 1, "is not used: "},
        {"a pack's size apart", 105, "where no partition pack stands: the partitions are found from their packs\n"},
        {"a kilobyte apart", 1024, "where no partition pack stands: the partitions are found from their packs\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const vevido::test::Bytes Changed = vevido::test::RipListingPlacesInTheBody(Whole, Body / C.Step, C.Step);
        ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the layout needs";
        ASSERT_GT(Body / C.Step, 5u);
        vevido::MessageCapture Messages;
        {
            Budgeted S(Changed);
            InputFile In(S.Stream);
            for (Int64 f = 0; f < N; ++f) ExpectWrittenFrame(In, f);
        }
        const std::string Text = Messages.Text(), Said = vevido::test::Errors(Text);
        EXPECT_NE(Said.find(C.Said), std::string::npos) << Said;
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
        // Each entry of a table is made with a debug line.
        std::size_t Made = 0;
        for (std::size_t At = Text.find("Generating new PartitionInfo"); At != std::string::npos;
             At = Text.find("Generating new PartitionInfo", At + 1))
            ++Made;
        EXPECT_LE(Made, Changed.size() / 105 + 10);
    }
}

// Random index packs that disagree with the packs they list
// (tests/support/RelaidMovies.h): an entry of another body stream than its
// pack's, entries that leave out body packs (whose frames the index counts
// as the packs do), and over 1 MiB of entries naming nothing, which put
// the footer beyond the scan from the end of the file. Each movie was
// refused. The partitions are found from their packs: every frame reads as
// it was written, and the damage is said in one line.
TEST_F(DamagedFileTest, RandomIndexPacksThatDisagreeWithThePacks)
{
    using vevido::test::RipEntries;
    const Int64 N = 120;
    const vevido::test::Bytes Whole = Movie(N), Split = vevido::test::PackPerFrame(Whole);
    const RipEntries Listed = vevido::test::RipOf(Whole), SplitListed = vevido::test::RipOf(Split);
    ASSERT_EQ(Listed.size(), 3u);
    ASSERT_EQ(SplitListed.size(), static_cast<std::size_t>(N + 2));
    RipEntries EveryOther(SplitListed.begin(), SplitListed.begin() + 2);
    for (std::size_t e = 3; e + 1 < SplitListed.size(); e += 2) EveryOther.push_back(SplitListed[e]);
    EveryOther.push_back(SplitListed.back());
    auto Hex = [](UInt64 At) { return "0x" + vevido::Int64toHexString(static_cast<Int64>(At), 8); };
    // A copy of the footer pack in the fill after the header pack, its
    // index running past the end of the file, listed as the partition it
    // seems; the footer listed as of stream 1. What the refused table said
    // of the copy's index is not the file's: the footer's index is read.
    vevido::test::Bytes Planted = Whole;
    std::size_t PlantedAt = 0;
    {
        const std::vector<vevido::test::TopKLV> Items = vevido::test::ParseKLVs(Whole);
        ASSERT_GE(Items.size(), 2u);
        ASSERT_TRUE(vevido::test::looping::IsFill(Items[1].Key));
        PlantedAt = Items[1].ValueAt;
        const std::size_t FooterAt = static_cast<std::size_t>(Listed[2].second);
        const vevido::test::TopKLV* Footer = nullptr;
        for (const vevido::test::TopKLV& Item : Items)
            if (Item.Offset == static_cast<Int64>(FooterAt)) Footer = &Item;
        ASSERT_TRUE(Footer);
        const std::size_t Size = Footer->ValueAt - FooterAt + static_cast<std::size_t>(Footer->Length);
        ASSERT_LE(Size, Items[1].Length);
        std::copy(Whole.begin() + static_cast<std::ptrdiff_t>(FooterAt),
                  Whole.begin() + static_cast<std::ptrdiff_t>(FooterAt + Size),
                  Planted.begin() + static_cast<std::ptrdiff_t>(PlantedAt));
        const std::size_t Value = PlantedAt + (Footer->ValueAt - FooterAt);
        vevido::test::SetFieldAt(Planted, Value + vevido::test::relaid::ThisPartition, PlantedAt);
        vevido::test::SetFieldAt(Planted, Value + 40, 0x7fffffff); // IndexByteCount
        Planted = vevido::test::WithRip(Planted, {Listed[0], {0, PlantedAt}, Listed[1], {1, Listed[2].second}});
    }
    const std::string File = "Random index pack in file \"Existing Open File\" ";
    const std::string Rebuilt = ": the partitions are found from their packs\n";
    struct Case {
        const char* Name;
        vevido::test::Bytes Changed;
        std::string Said;
    };
    const Case Cases[] = {
        {"the body pack listed as of stream 2",
         vevido::test::WithRip(Whole, {Listed[0], {2, Listed[1].second}, Listed[2]}),
         "VEVIDO ERROR: " + File + "lists the partition pack at " + Hex(Listed[1].second) +
             " as of body stream 2, where the pack says 1" + Rebuilt},
        {"the footer listed as of stream 1",
         vevido::test::WithRip(Whole, {Listed[0], Listed[1], {1, Listed[2].second}}),
         "VEVIDO ERROR: " + File + "lists the partition pack at " + Hex(Listed[2].second) +
             " as of body stream 1, where the pack says 0" + Rebuilt},
        {"the header listed as the body, the body pack left out", vevido::test::WithRip(Whole, {{1, 0}, Listed[2]}),
         "VEVIDO ERROR: " + File + "lists the partition pack at 0x00000000 as of body stream 1, where the pack says 0" +
             Rebuilt},
        {"body packs left out", vevido::test::WithRip(Split, {SplitListed[0], SplitListed[1], SplitListed.back()}),
         "VEVIDO ERROR: " + File + "leaves out the partition pack at " +
             Hex(SplitListed[SplitListed.size() - 2].second) + Rebuilt},
        {"every other body pack left out", vevido::test::WithRip(Split, EveryOther),
         "VEVIDO ERROR: " + File + "leaves out the partition pack at " + Hex(SplitListed[2].second) + Rebuilt},
        {"over 1 MiB of entries naming nothing", vevido::test::RipListingPlacesInTheBody(Whole, 100000),
         "VEVIDO ERROR: " + File + "is not used: "},
        {"a footer pack copied into the header's fill, its index cut short, listed", Planted,
         "VEVIDO ERROR: " + File + "lists the partition pack at " + Hex(Listed[2].second) +
             " as of body stream 1, where the pack says 0" + Rebuilt},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Changed.empty()) << "the movie is laid out as the change needs";
        vevido::MessageCapture Messages;
        [&] {
            Budgeted S(C.Changed);
            try {
                InputFile In(S.Stream);
                for (Int64 f = 0; f < N; ++f) ExpectWrittenFrame(In, f);
            } catch (const BaseExc& E) {
                FAIL() << E.what();
            }
        }();
        const std::string Said = vevido::test::Errors(Messages.Text());
        EXPECT_EQ(Said.compare(0, C.Said.size(), C.Said), 0) << Said;
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
    }
}

// The last frame's sound element made an item no reader knows, whose
// length runs to the end of the file (tests/support/LoopingMovies.h): the
// read of that frame comes to the end of the file without the sound, and
// the frame ends there, named. Read within a budget of stream reads, a read
// that went on at the end of the file fails instead of hanging. The other
// frames are read whole.
TEST_F(DamagedFileTest, ReadComingToTheEndOfTheFileEndsTheFrame)
{
    const vevido::test::Bytes Changed = vevido::test::LastSoundRunningToTheEnd(Movie());
    ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the shape needs";
    Budgeted S(Changed);
    InputFile In(S.Stream);
    vevido::MessageCapture Messages;
    FramePtr Last = In.getFrame(2, 1, 2);
    ASSERT_EQ(Last->parts.size(), 1u);
    EXPECT_EQ(Bytes(Last->parts[PictureNumber]->data()), Bytes(*PictureChunk(2)));
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              "vevido Warning: Frame 2 ends without its element of track 3 (sound, GC track number 0x16010101)\n");
    for (Int64 f : {0, 1}) {
        FramePtr Frame = In.getFrame(f, 1, 2);
        ASSERT_EQ(Frame->parts.size(), 2u) << f;
        EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()), Bytes(*PictureChunk(f))) << f;
        EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*SoundChunk(f))) << f;
    }
}

// Index entries that all say stream offset 0 (tests/support/RelaidMovies.h):
// the essence is one frame, its picture, 2,000 fill items and a sound
// element, and every later frame would be read from its place, over all
// the fill, every time; later each was refused. The index disagrees with
// the essence, and the essence decides, walked once whichever frame is
// read first: the movie is the one frame the walk finds before the footer
// (its picture, the fill on the writer's grid holding the place of its
// sound, which is then sound after the last picture), and the frames past
// it are refused. The disagreement is named once, in one line with the
// tracks' length of 20 frames beside the essence's one.
TEST_F(DamagedFileTest, IndexEntriesThatStandStill)
{
    const vevido::test::Bytes Standing = vevido::test::StandingIndex(Movie(20), 2000);
    ASSERT_FALSE(Standing.empty()) << "the movie is laid out as the layout needs";
    for (Int64 First : {0, 7}) {
        SCOPED_TRACE(First);
        Budgeted S(Standing);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        if (First != 0) {
            EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(First, 1, 2); }),
                      "Frame 7 lies past the movie's 1 whole frame");
        }
        ExpectWrittenFrame(In, 0, false);
        EXPECT_EQ(In.duration(), 1);
        for (Int64 f : {1, 19})
            EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(f, 1, 2); }),
                      "Frame " + std::to_string(f) + " lies past the movie's 1 whole frame");
        // Frame 0's read finds frame 1's entry out of order; frame 7's its own.
        const Int64 Named = First == 0 ? 1 : First;
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  IndexDisagrees +
                      ("frame " + std::to_string(Named) +
                       "'s entry (stream offset 0x00000000) does not lie after frame " + std::to_string(Named - 1) +
                       "'s (0x00000000): the 1 whole frame of its essence is read from its bytes, of the 20 "
                       "its tracks name\n") +
                      "vevido Warning: Frame 0 ends without its element of track 3 (sound, GC track number "
                      "0x16010101)\n");
    }
}

// The same, with the movie's sound whole (1,920 samples a frame) and a
// body of 3 frames' tracks, but 40 fill items: the first stands on the
// writer's grid where frame 0's sound stood, the rest off it, and the
// sound element after them is frame 1's, a frame the tracks name that
// holds its sound, without its picture. With 2,000, many stand on the
// grid: frames that hold nothing but places held, and no frame after
// them. Read from its essence, the movie reads as its copy cut before the
// footer, in any order: 2 frames, or 1, the tracks' 3 named beside them
// in the index's line.
// Cut, the first read 1 frame (frame 1's sound lost), the second 9, a
// frame for each pair of places held.
TEST_F(DamagedFileTest, IndexEntriesThatStandStillReadAsTheMovieCut)
{
    const struct {
        std::size_t Fills;
        Int64 Frames;
    } Cases[] = {{40, 2}, {2000, 1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Fills) + " fill items");
        const vevido::test::Bytes Standing = vevido::test::StandingIndex(MovieBytes(3, true, true), C.Fills);
        ASSERT_FALSE(Standing.empty()) << "the movie is laid out as the layout needs";
        // Its tracks name 3 frames: the index's line says so, and which
        // frames are read.
        const std::string Read = C.Frames == 2 ? ": the 2 frames of its essence, 1 of them whole, are read from "
                                                 "their bytes, of the 3 its tracks name\n"
                                               : ": the 1 whole frame of its essence is read from its bytes, of the "
                                                 "3 its tracks name\n";
        for (const std::vector<Int64>& Order : FrameOrders(C.Frames)) {
            std::string Named, Length;
            ExpectReadAsWithoutFooter(Standing, Order, &Named, &Length);
            EXPECT_EQ(Length, "");
            EXPECT_EQ(Named.substr(Named.size() - std::min(Named.size(), Read.size())), Read) << Named;
        }
        MemoryStream S(vevido::test::BeforeFooter(Standing));
        vevido::MessageCapture Messages;
        InputFile In(S);
        ASSERT_EQ(In.duration(), C.Frames);
        if (C.Frames < 2) continue;
        FramePtr Sounding = In.getFrame(1, 1, 2);
        ASSERT_EQ(Sounding->parts.size(), 1u);
        EXPECT_EQ(Bytes(Sounding->parts.at(SoundNumber)->data()), Bytes(*WholeSoundChunk(0)));
    }
}

// Frames 1 to F-2 hold no elements: each index entry points at a fill
// followed by a pack that the random index pack leaves out and that holds
// no essence, the last frame's elements after the last pack
// (tests/support/RelaidMovies.h). The packs' BodyOffsets say the stream
// goes on after them, or where it stood, or starts again at 0. Each frame's read
// walked on to the end of the file, every frame's again (time grew with
// the square of the frames), and took the last frame's elements: frames 1
// to F-2 were drawn as the last one, with nothing said. A frame's read now
// ends where the next frame's read begins, and at a pack that does not go
// on with the stream: the empty frames are named, the others their own,
// and every frame is read within the budget.
TEST_F(DamagedFileTest, FramesNeverShareBytes)
{
    using Offsets = vevido::test::relaid::Parts::Offsets;
    const std::pair<Offsets, const char*> Layouts[] = {
        {Offsets::InBody, "BodyOffsets past the packs"},
        {Offsets::InEssence, "BodyOffsets going on with the stream"},
        {Offsets::Zero, "BodyOffsets 0"},
    };
    for (const auto& Layout : Layouts) {
        for (Int64 N : {3, 40}) {
            SCOPED_TRACE(std::string(Layout.second) + ", " + std::to_string(N) + " frames");
            const std::vector<UInt8> Packed = vevido::test::FillThenPack(Movie(N), Layout.first);
            ASSERT_FALSE(Packed.empty()) << "the movie is laid out as the layout needs";
            Budgeted S(Packed);
            InputFile In(S.Stream);
            vevido::MessageCapture Messages;
            // A few lines of a kind, a picture's and a sound's apart; the
            // rest are counted when the file closes.
            std::string Named;
            Int64 Told = 0;
            for (Int64 f = 0; f < N; ++f) {
                SCOPED_TRACE(f);
                FramePtr Frame = In.getFrame(f, 1, 2);
                const Int64 Own = f == 0 ? 0 : N - 1;
                if (f != Own) {
                    EXPECT_TRUE(Frame->parts.empty());
                    if (Told++ < 3)
                        Named += "vevido Warning: Frame " + std::to_string(f) +
                                 " ends without its element of track 2 (picture, GC track number 0x15010201)\n"
                                 "vevido Warning: Frame " + std::to_string(f) +
                                 " ends without its element of track 3 (sound, GC track number 0x16010101)\n";
                    continue;
                }
                ASSERT_EQ(Frame->parts.size(), 2u);
                EXPECT_EQ(Bytes(Frame->parts.at(PictureNumber)->data()), Bytes(*PictureChunk(Own)));
                EXPECT_EQ(Bytes(Frame->parts.at(SoundNumber)->data()), Bytes(*SoundChunk(Own)));
            }
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), Named);
        }
    }
}

// Frame 2's sound element given a length that does not lead to the next
// item, no byte moved: one short, 4 and 16 short, none, and 16 more,
// running into the fill after it. The bytes after a short one begin no
// key: the read has lost its place. The longer one ends where the fill
// inside its claim starts, its own bytes whole: a claim that no whole item
// follows lies, however little it claims (it held the fill's key, and the
// read lost its place after it). Each is named with the frame and the
// offset, the element is marked as one whose length does not hold (the
// file-level reader then gives the frame the sound its slot holds), and
// every other frame reads whole.
TEST_F(DamagedFileTest, ElementLengthsThatLieAreNamed)
{
    using vevido::test::SoundItem;
    const vevido::test::Bytes Whole = Movie(5);
    const vevido::test::TopKLV Element = vevido::test::ElementOf(Whole, 2, SoundItem);
    const Int64 Length = static_cast<Int64>(Element.Length);
    ASSERT_EQ(Length, static_cast<Int64>(SoundSize(2)));
    for (Int64 Changed : {Length - 1, Length - 4, Length - 16, Int64(0), Length + 16}) {
        SCOPED_TRACE(Changed);
        const vevido::test::Bytes Lying =
            vevido::test::ElementLengthSetTo(Whole, 2, SoundItem, static_cast<UInt64>(Changed));
        ASSERT_FALSE(Lying.empty());
        const Int64 End = static_cast<Int64>(Element.ValueAt) + Changed;
        Budgeted S(Lying);
        InputFile In(S.Stream);
        vevido::MessageCapture Messages;
        for (int Round = 0; Round < 2; ++Round) {
            for (Int64 f = 0; f < 5; ++f) {
                SCOPED_TRACE(f);
                FramePtr Frame = In.getFrame(f, 1, 2);
                ASSERT_EQ(Frame->parts.size(), 2u);
                EXPECT_EQ(Bytes(Frame->parts.at(PictureNumber)->data()), Bytes(*PictureChunk(f)));
                const FramePartPtr& Sound = Frame->parts.at(SoundNumber);
                EXPECT_EQ(Sound->lengthLies, f == 2);
                if (f != 2 || Changed > Length) {
                    EXPECT_EQ(Bytes(Sound->data()), Bytes(*SoundChunk(f)));
                }
            }
        }
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  Changed > Length
                      ? vevido::test::SoundCutLine(2, 3, static_cast<unsigned long long>(Changed),
                                                   static_cast<unsigned long long>(Length), Element.ValueAt + Length)
                      : vevido::test::SoundLostPlaceLine(2, 3, End));
    }
}

// Frame 2's picture element made shorter, so that its length lands inside
// its own bytes, on the start of a key whose length cannot be read, is too
// large for 63 bits, too large to be added to its place, runs past the
// end of the file, or past where frame 3 starts. The place is lost, whatever follows the key: frame 2 is named,
// its picture marked, and its sound and every other frame read whole. A
// length that cannot be read refused the whole movie.
TEST_F(DamagedFileTest, AFalseKeyIsALostPlace)
{
    using vevido::test::PictureItem;
    const vevido::test::Bytes Whole = Movie(5);
    const vevido::test::TopKLV Picture = vevido::test::ElementOf(Whole, 2, PictureItem);
    const vevido::test::MovieFrames Frames(Whole);
    const std::size_t Cut = 40, Planted = Picture.ValueAt + Cut;
    ASSERT_GT(Picture.Length, Cut + 25);
    const UInt64 PastFrame3 = static_cast<UInt64>(Frames.OffsetOf(3, PictureItem)) - (Planted + 20) + 8;
    struct Case {
        const char* Name;
        std::vector<UInt8> Length;
    };
    const Case Cases[] = {
        {"a length of 127 bytes", {0xff}},
        {"a length beyond 63 bits", {0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"a length of 63 bits, past every position", {0x88, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"a length past the end of the file", {0x83, 0x7f, 0xff, 0xff}},
        {"a length past frame 3's start",
         {0x83, UInt8(PastFrame3 >> 16), UInt8(PastFrame3 >> 8), UInt8(PastFrame3)}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        vevido::test::Bytes Changed = vevido::test::ElementLengthSetTo(Whole, 2, PictureItem, Cut);
        ASSERT_FALSE(Changed.empty());
        std::copy(Picture.Key.begin(), Picture.Key.end(), Changed.begin() + static_cast<std::ptrdiff_t>(Planted));
        std::copy(C.Length.begin(), C.Length.end(), Changed.begin() + static_cast<std::ptrdiff_t>(Planted + 16));
        Budgeted S(Changed);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        for (Int64 f : {0, 1, 3, 4}) ExpectWrittenFrame(In, f);
        FramePtr Frame = In.getFrame(2, 1, 2);
        ASSERT_EQ(Frame->parts.size(), 2u);
        EXPECT_TRUE(Frame->parts.at(PictureNumber)->lengthLies);
        EXPECT_EQ(Bytes(Frame->parts.at(SoundNumber)->data()), Bytes(*SoundChunk(2)));
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  "vevido Warning: Frame 2: no item starts at 0x" + vevido::Int64toHexString(Int64(Planted), 8) +
                      ", where its picture element of track 2 ends: that element's length does not hold, the frame "
                      "has no picture, and the read goes on from the next key\n");
    }
}

// Frame 2's sound element given the picture's key: frame 2 holds two
// picture elements. The first is its picture; the second is named and left,
// and so is the sound the frame lacks. The frames around it read whole.
TEST_F(DamagedFileTest, ASecondPictureElementIsNamed)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const vevido::test::Bytes Whole = Movie(5);
    const vevido::test::TopKLV Picture = vevido::test::ElementOf(Whole, 2, PictureItem);
    const vevido::test::TopKLV Sound = vevido::test::ElementOf(Whole, 2, SoundItem);
    vevido::test::Bytes Changed = Whole;
    std::copy(Picture.Key.begin(), Picture.Key.end(), Changed.begin() + Sound.Offset);
    Budgeted S(Changed);
    vevido::MessageCapture Messages;
    InputFile In(S.Stream);
    for (Int64 f : {4, 3, 1, 0}) ExpectWrittenFrame(In, f);
    ExpectWrittenFrame(In, 2, false);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              "vevido Warning: Frame 2 holds a second picture element of track 2 at 0x" +
                  vevido::Int64toHexString(Sound.Offset, 8) +
                  ": only the first is taken\n"
                  "vevido Warning: Frame 2 ends without its element of track 3 (sound, GC track number "
                  "0x16010101)\n");
}

// Frame 2's sound element a false item planted in its picture, whose
// length runs to the end of the true one: no item starts where the index's
// delta entry places the sound. Planted after a picture whose length lands
// inside its own bytes, where no key starts (the read loses its place and
// goes on from the next key), or after a second picture element planted
// there too. The frame's read finds its items amiss and names that; its
// delta entries are not judged by it, and the index is not named besides.
// The frames around it read whole.
TEST_F(DamagedFileTest, AFrameReadAmissIsNotAlsoAnIndexLie)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const vevido::test::Bytes Whole = Movie(5);
    const vevido::test::TopKLV Picture = vevido::test::ElementOf(Whole, 2, PictureItem);
    const vevido::test::TopKLV Sound = vevido::test::ElementOf(Whole, 2, SoundItem);
    const std::size_t Planted = 60, PlantedEnd = Picture.ValueAt + Planted + 20;
    ASSERT_GT(Picture.Length, Planted + 20);
    const vevido::test::Bytes FalseSound =
        vevido::test::KeyPlantedInside(Whole, 2, PictureItem, Planted, Sound.Key.data(),
                                       static_cast<UInt32>(Sound.ValueAt + Sound.Length - PlantedEnd));
    ASSERT_FALSE(FalseSound.empty());
    const vevido::test::Bytes SecondPicture =
        vevido::test::KeyPlantedInside(FalseSound, 2, PictureItem, 20, Picture.Key.data(), 20);
    struct Case {
        const char* Name;
        vevido::test::Bytes Damaged;
        std::string Said;
    };
    const Case Cases[] = {
        {"after a picture whose length lands in its own bytes",
         vevido::test::ElementLengthSetTo(FalseSound, 2, PictureItem, 10),
         "vevido Warning: Frame 2: no item starts at 0x" + vevido::Int64toHexString(Int64(Picture.ValueAt + 10), 8) +
             ", where its picture element of track 2 ends: that element's length does not hold, the frame has no "
             "picture, and the read goes on from the next key\n"},
        {"after a second picture element", vevido::test::ElementLengthSetTo(SecondPicture, 2, PictureItem, 20),
         "vevido Warning: Frame 2 holds a second picture element of track 2 at 0x" +
             vevido::Int64toHexString(Int64(Picture.ValueAt + 20), 8) + ": only the first is taken\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Damaged.empty());
        for (bool Damage : {true, false}) {
            SCOPED_TRACE(Damage ? "the damaged frame read first" : "the damaged frame read last");
            Budgeted S(C.Damaged);
            vevido::MessageCapture Messages;
            InputFile In(S.Stream);
            if (Damage) In.getFrame(2, 1, 2);
            for (Int64 f : {0, 1, 3, 4}) ExpectWrittenFrame(In, f);
            FramePtr Frame = In.getFrame(2, 1, 2);
            ASSERT_EQ(Frame->parts.size(), 2u);
            EXPECT_EQ(Frame->parts.at(SoundNumber)->klv->GetLocation(), Int64(PlantedEnd - 20));
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), C.Said);
        }
    }
}

// Frame 0's elements unreadable (their keys overwritten): frame 0 is named,
// without its elements, and every later frame reads whole and the same,
// whether frame 0 was read first or not at all. A frame whose place begins
// no key refused the whole movie, which reads every frame when it opens.
TEST_F(DamagedFileTest, FrameZeroUnreadable)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const vevido::test::Bytes Whole = Movie(5);
    vevido::test::Bytes Changed = Whole;
    for (UInt8 Item : {PictureItem, SoundItem}) {
        const vevido::test::TopKLV Element = vevido::test::ElementOf(Whole, 0, Item);
        ASSERT_GE(Element.Offset, 0);
        std::fill(Changed.begin() + Element.Offset, Changed.begin() + Element.Offset + 16, UInt8(0xa5));
    }
    const vevido::test::TopKLV Picture0 = vevido::test::ElementOf(Whole, 0, PictureItem);
    const vevido::test::TopKLV Sound0 = vevido::test::ElementOf(Whole, 0, SoundItem);
    for (bool FirstFrameFirst : {true, false}) {
        SCOPED_TRACE(FirstFrameFirst);
        Budgeted S(Changed);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        if (FirstFrameFirst) {
            EXPECT_TRUE(In.getFrame(0, 1, 2)->parts.empty());
        }
        for (Int64 f = 4; f >= 1; --f) ExpectWrittenFrame(In, f);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  FirstFrameFirst
                      ? "vevido Warning: Frame 0: no item starts at 0x" +
                            vevido::Int64toHexString(Picture0.Offset, 8) +
                            ", where one should: the read goes on from the next key\n"
                            "vevido Warning: Frame 0: no item starts at 0x" +
                            vevido::Int64toHexString(Sound0.Offset, 8) +
                            ", where one should: the read goes on from the next key\n"
                            "vevido Warning: Frame 0 ends without its element of track 2 (picture, GC track number "
                            "0x15010201)\n"
                            "vevido Warning: Frame 0 ends without its element of track 3 (sound, GC track number "
                            "0x16010101)\n"
                      : "");
    }
}

} // namespace
} // namespace QelMxf
