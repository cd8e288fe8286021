// The MXF-level input file over files the output file wrote: tracks and
// descriptors, duration and rate, frames in any order through the index,
// and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "movie/mxf/CodecLabels.h"
#include "movie/mxf/InputFile.h"
#include "mxf/file/Partition.h"
#include "mxf/file/RIP.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/ReadCost.h"
#include "tests/support/RelaidMovies.h"

namespace QelMxf {
namespace {

using namespace test;
using vevido::MessageCapture;

class InputFileTest : public DictionaryTest {
protected:
    static std::vector<UInt8> Movie(Int64 Frames, bool WithSound = true) { return MovieBytes(Frames, WithSound); }
};

// As written.
void ExpectFrame(InputFile& In, Int64 f, bool WithSound = true)
{
    ExpectWrittenFrame(In, f, WithSound);
}

// Frames 0 to N - 1 in an order of the seed.
std::vector<Int64> Shuffled(Int64 N, unsigned Seed)
{
    std::vector<Int64> Order;
    for (Int64 f = 0; f < N; ++f) Order.push_back(f);
    std::shuffle(Order.begin(), Order.end(), std::mt19937(Seed));
    return Order;
}

TEST_F(InputFileTest, TracksDescriptorsDurationAndRate)
{
    const Int64 N = 9;
    MemoryStream S(Movie(N));
    MessageCapture Messages;
    InputFile In(S);
    EXPECT_EQ(In.duration(), N);
    EXPECT_EQ(In.editRate().Numerator, 25);
    EXPECT_EQ(In.editRate().Denominator, 1);
    ASSERT_EQ(In.tracks.size(), 3u);
    ASSERT_TRUE(dynamic_cast<TimecodeTrack*>(In.tracks[1].get()));
    TimecodeTrack* Timecode = dynamic_cast<TimecodeTrack*>(In.tracks[1].get());
    EXPECT_EQ(Timecode->length, N);
    EXPECT_EQ(Timecode->roundedTimecodeBase, 25u);
    EXPECT_FALSE(Timecode->dropFrame);
    EXPECT_EQ(Timecode->kind, 1);

    PictureTrack* Picture = dynamic_cast<PictureTrack*>(In.tracks[2].get());
    SoundTrack* Sound = dynamic_cast<SoundTrack*>(In.tracks[3].get());
    ASSERT_TRUE(Picture);
    ASSERT_TRUE(Sound);
    EXPECT_EQ(Picture->kind, 3);
    EXPECT_EQ(Sound->kind, 4);
    EXPECT_EQ(Picture->trackNumber, PictureNumber);
    EXPECT_EQ(Sound->trackNumber, SoundNumber);
    EXPECT_EQ(Picture->bodySID, 1u);
    EXPECT_EQ(Picture->indexSID, 2u);
    EXPECT_EQ(Picture->duration(), N);
    EXPECT_EQ(Picture->editRate().Numerator, 25);

    RGBADescriptor* PD = dynamic_cast<RGBADescriptor*>(Picture->descriptor());
    ASSERT_TRUE(PD);
    EXPECT_EQ(PD->codec(), CodecJPEG);
    EXPECT_EQ(PD->StoredWidth, 64u);
    ASSERT_EQ(PD->PixelLayout.size(), 3u);
    WaveAudioDescriptor* SD = dynamic_cast<WaveAudioDescriptor*>(Sound->descriptor());
    ASSERT_TRUE(SD);
    EXPECT_FALSE(dynamic_cast<AES3Descriptor*>(Sound->descriptor()));
    EXPECT_EQ(SD->AudioSamplingRate.Numerator, 48000);
    EXPECT_EQ(SD->ChannelCount, 2u);
    EXPECT_EQ(SD->BlockAlign, 4);
    EXPECT_TRUE(Sound->descriptorObject());

    ASSERT_EQ(In.indexTables.size(), 1u);
    EXPECT_TRUE(In.indexTables.count(2));
    EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
}

TEST_F(InputFileTest, EveryFrameInRandomOrder)
{
    const Int64 N = 23;
    MemoryStream S(Movie(N));
    InputFile In(S);
    for (Int64 f : Shuffled(N, 1234)) ExpectFrame(In, f);
    // And again, each once more: the reads leave nothing behind.
    ExpectFrame(In, N - 1);
    ExpectFrame(In, 0);
}

TEST_F(InputFileTest, AFrameIsOneReadOfTheFile)
{
    // Each frame, its elements' values included, comes from one read at
    // the offset the index gives; the file is asked for its size at most
    // once more, when the values are handed out.
    const Int64 N = 23;
    MemoryStream S(Movie(N));
    InputFile In(S);
    // The first frame read also reads the pack of its partition.
    ExpectFrame(In, 0);
    for (Int64 f : Shuffled(N, 99)) {
        const std::size_t Reads = S.ReadCalls, Sizes = S.SizeCalls;
        ExpectFrame(In, f);
        EXPECT_EQ(S.ReadCalls - Reads, 1u) << "frame " << f;
        EXPECT_LE(S.SizeCalls - Sizes, 1u) << "frame " << f;
    }
}

// A body partition pack before every frame (tests/support/RelaidMovies.h):
// every frame reads as in the movie it was made from, in order and then at
// random, and what reading costs grows with the frames alone. The reads
// and seeks of the file, the bytes read and the entries of the partition
// table stepped through, per frame, are no more at 1,000 frames than at
// 250 (the steps grew with the partitions before), and reading again at
// random steps through none of the entries stepped through before.
TEST_F(InputFileTest, APackBeforeEveryFrameCostsTheSamePerFrame)
{
    using vevido::test::ReadCost;
    auto ReadAll = [this](Int64 N, ReadCost::PerFrame& PerFrame) {
        const vevido::test::Bytes Split = vevido::test::PackPerFrame(Movie(N));
        ASSERT_FALSE(Split.empty()) << "the movie is laid out as the layout needs";
        MemoryStream S(Split);
        vevido::test::CountingStream Counted(S);
        const ReadCost Cost(Counted);
        InputFile In(Counted);
        for (Int64 f = 0; f < N; ++f) ExpectFrame(In, f);
        PerFrame = Cost.Per(N);

        // At most the last partition and the footer are stepped through
        // once more, to the table's end.
        const UInt64 InOrder = vevido::RIP::EntriesStepped;
        for (Int64 f : Shuffled(N, 5)) ExpectFrame(In, f);
        EXPECT_LE(vevido::RIP::EntriesStepped - InOrder, 2u);
    };
    ReadCost::PerFrame Short, Long;
    ReadAll(250, Short);
    ReadAll(1000, Long);
    EXPECT_TRUE(vevido::test::NoMorePerFrame(Long, Short));

    // Once open, a frame's read takes in no more bytes than in the movie as
    // written: it ends at the pack before the next frame, never reading
    // that partition's pack and fill.
    auto FrameBytes = [this](const vevido::test::Bytes& Bytes, Int64 N) {
        MemoryStream S(Bytes);
        vevido::test::CountingStream Counted(S);
        InputFile In(Counted);
        const UInt64 Opened = Counted.BytesRead;
        for (Int64 f = 0; f < N; ++f) In.getFrame(f, 1, 2);
        return static_cast<double>(Counted.BytesRead - Opened) / static_cast<double>(N);
    };
    const Int64 N = 100;
    const vevido::test::Bytes Written(Movie(N));
    const double Split = FrameBytes(vevido::test::PackPerFrame(Written), N), Plain = FrameBytes(Written, N);
    EXPECT_LE(Split, Plain * 1.05) << Split << " bytes per frame, as written " << Plain;
}

// Frames 1 to F-2 without elements, each index entry at a fill before a
// pack that the random index pack leaves out and that holds no essence
// (tests/support/RelaidMovies.h). Each frame's read went on over every
// pack after it: the reads per frame grew with the frames. Now a frame's
// read ends where the next one's begins, so reading every frame costs,
// per frame, no more at 4,000 frames than at 1,000, and about what the
// same movie laid out plainly costs.
TEST_F(InputFileTest, FillThenPackCostsTheSamePerFrame)
{
    using vevido::test::ReadCost;
    auto ReadAll = [this](Int64 N, bool Packed, ReadCost::PerFrame& PerFrame) {
        const vevido::test::Bytes Bytes = Packed ? vevido::test::FillThenPack(Movie(N)) : Movie(N);
        ASSERT_FALSE(Bytes.empty()) << "the movie is laid out as the layout needs";
        MemoryStream S(Bytes);
        vevido::test::CountingStream Counted(S, Bytes.size() / 8 + 256);
        const ReadCost Cost(Counted);
        MessageCapture Messages;
        InputFile In(Counted);
        for (Int64 f = 0; f < N; ++f) {
            FramePtr Frame = In.getFrame(f, 1, 2);
            EXPECT_EQ(Frame->parts.size(), !Packed || f == 0 || f == N - 1 ? 2u : 0u) << f;
        }
        PerFrame = Cost.Per(N);
    };
    ReadCost::PerFrame Plain, Short, Long;
    ReadAll(1000, false, Plain);
    ReadAll(1000, true, Short);
    ReadAll(4000, true, Long);
    EXPECT_TRUE(vevido::test::NoMorePerFrame(Long, Short));
    EXPECT_LE(Short.Reads, 3 * Plain.Reads);
    EXPECT_LE(Short.Seeks, 3 * Plain.Seeks);
}

// A whole movie whose footer holds no copy of the header metadata (a
// footer need not): its header, open, is the only metadata, and its tracks
// name no duration. It was taken for a movie cut inside its footer, its
// index passed over. It reads quietly from its header, its frames the
// index's; cut inside that index, it says so.
TEST_F(InputFileTest, AFooterWithoutHeaderMetadata)
{
    const Int64 N = 7;
    const vevido::test::Bytes Bare = vevido::test::FooterWithoutMetadata(Movie(N));
    ASSERT_FALSE(Bare.empty()) << "the movie is laid out as the layout needs";
    {
        MemoryStream S(Bare);
        MessageCapture Messages;
        InputFile In(S);
        EXPECT_EQ(In.duration(), N);
        for (Int64 f : Shuffled(N, 5)) ExpectFrame(In, f);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
    }
    std::size_t Segment = 0;
    for (const vevido::test::TopKLV& Item : vevido::test::ParseKLVs(Bare))
        if (Item.Key[13] == 0x10 && Item.Key[4] == 0x02) Segment = static_cast<std::size_t>(Item.Offset);
    ASSERT_GT(Segment, 0u);
    const std::vector<UInt8> Cut(Bare.begin(), Bare.begin() + static_cast<std::ptrdiff_t>(Segment + 40));
    MemoryStream S(Cut);
    MessageCapture Messages;
    InputFile In(S);
    EXPECT_EQ(In.duration(), N);
    for (Int64 f = 0; f < N; ++f) ExpectWrittenFrame(In, f);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              vevido::test::CutWarning(Int64(Cut.size()), N, vevido::test::Cut::InsideFooterIndex));
}

// The last frame's sound in two elements, as a writer that puts sound in
// pieces leaves it, in a movie whose sound holds a whole frame's samples
// and in one whose elements hold fewer: the index says where the last frame
// starts but not where it ends, and the second piece was read as the start
// of a frame after it, its bytes lost without a word. Both pieces are the
// frame's sound. A sound element after a last frame that holds its whole
// sound (GStreamer writes the sound that runs past the pictures so) is no
// piece of it: the frame's sound stays its own.
TEST_F(InputFileTest, TheLastFramesSoundInPieces)
{
    const Int64 N = 6;
    for (bool Whole : {false, true}) {
        SCOPED_TRACE(Whole ? "whole sound" : "fewer samples");
        MemoryStream Written;
        WriteMovie(Written, N, true, Whole);
        const vevido::test::TopKLV Sound = vevido::test::ElementOf(Written.Data, N - 1, vevido::test::SoundItem);
        ASSERT_GT(Sound.Length, 20u);
        const std::size_t First = static_cast<std::size_t>(Sound.Length / 2);
        const vevido::test::Bytes Split = vevido::test::ElementReplaced(Written.Data, N - 1, vevido::test::SoundItem,
                                                                        vevido::test::InTwoPieces(Sound, First));
        ASSERT_FALSE(Split.empty()) << "the movie is laid out as the layout needs";
        MemoryStream S(Split);
        MessageCapture Messages;
        InputFile In(S);
        ASSERT_EQ(In.duration(), N);
        const FramePtr Last = In.getFrame(N - 1, 1, 2);
        ASSERT_EQ(Last->parts.count(SoundNumber), 1u);
        EXPECT_EQ(Last->parts.at(SoundNumber)->more.size(), 1u);
        EXPECT_EQ(Bytes(Last->parts.at(SoundNumber)->data()), Sound.Value);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
    }

    MemoryStream Written;
    WriteMovie(Written, N, true, true);
    const vevido::test::TopKLV Sound = vevido::test::ElementOf(Written.Data, N - 1, vevido::test::SoundItem);
    vevido::test::Bytes Beyond;
    Beyond.Add(Sound.Key)
        .BER(Sound.Length, 4)
        .Add(Sound.Value)
        .Add(Sound.Key)
        .BER(996, 4)
        .Add(vevido::test::Bytes(996, 7));
    const vevido::test::Bytes Longer =
        vevido::test::ElementReplaced(Written.Data, N - 1, vevido::test::SoundItem, Beyond);
    ASSERT_FALSE(Longer.empty());
    MemoryStream S(Longer);
    MessageCapture Messages;
    InputFile In(S);
    const FramePtr Last = In.getFrame(N - 1, 1, 2);
    EXPECT_TRUE(Last->parts.at(SoundNumber)->more.empty());
    EXPECT_EQ(Bytes(Last->parts.at(SoundNumber)->data()), Sound.Value);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
}

// Content packages that hold their sound element before their picture, as
// the Generic Container does not lay them out: the order is the file's,
// learnt from it, and every frame reads whole, in order and at random,
// with nothing said. Read as picture-first packages, each sound element
// was taken for the end of the package before and dropped.
TEST_F(InputFileTest, SoundBeforePictureReadsWhole)
{
    const Int64 N = 9;
    const vevido::test::Bytes Reordered = vevido::test::SoundFirst(Movie(N));
    ASSERT_FALSE(Reordered.empty()) << "the movie is laid out as the layout needs";
    for (bool FirstFrameFirst : {true, false}) {
        SCOPED_TRACE(FirstFrameFirst ? "from frame 0" : "from another frame");
        MemoryStream S(Reordered);
        InputFile In(S);
        MessageCapture Messages;
        if (FirstFrameFirst) ExpectFrame(In, 0);
        for (Int64 f : Shuffled(N, 17)) ExpectFrame(In, f);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
    }
}

// A movie with a pack before every frame, opened and read whole: what the
// partition table keeps of each partition is a few numbers, not its pack,
// which takes many times its bytes in memory; a table rebuilt from the
// packs (an entry of the random index pack moved 20 bytes into a picture,
// or no random index pack) keeps as little as one read from the pack.
TEST_F(InputFileTest, PacksAreNotKeptPerPartition)
{
    using vevido::test::RipEntries;
    enum class Table { Read, RebuiltForAnEntryMoved, RebuiltWithoutPack };
    auto Kept = [this](Int64 N, Table How) {
        const vevido::test::Bytes Split = vevido::test::PackPerFrame(Movie(N));
        EXPECT_FALSE(Split.empty()) << "the movie is laid out as the layout needs";
        vevido::test::Bytes Bytes = Split;
        if (How == Table::RebuiltForAnEntryMoved) {
            RipEntries Listed = vevido::test::RipOf(Split);
            Listed.at(2).second =
                static_cast<UInt64>(vevido::test::MovieFrames(Split).OffsetOf(1, vevido::test::PictureItem) + 20);
            Bytes = vevido::test::WithRip(Split, Listed);
        } else if (How == Table::RebuiltWithoutPack) {
            Bytes.resize(Bytes.size() - static_cast<std::size_t>(vevido::test::FieldAt(Split, Split.size() - 4, 4)));
        }
        MemoryStream S(Bytes);
        const Int64 Before = vevido::Partition::Alive;
        MessageCapture Messages;
        InputFile In(S);
        for (Int64 f = 0; f < N; ++f) ExpectFrame(In, f);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()).empty(), How != Table::RebuiltForAnEntryMoved);
        return vevido::Partition::Alive - Before;
    };
    const std::pair<Table, const char*> Tables[] = {{Table::Read, "read"},
                                                    {Table::RebuiltForAnEntryMoved, "rebuilt for an entry moved"},
                                                    {Table::RebuiltWithoutPack, "rebuilt without the pack"}};
    for (const auto& T : Tables) {
        SCOPED_TRACE(T.second);
        const Table How = T.first;
        const Int64 Short = Kept(50, How), Long = Kept(200, How);
        EXPECT_EQ(Long, Short) << "partitions alive while a movie of 50 frames is open: " << Short;
        EXPECT_LE(Long, 2) << "the master partition, and the one a read last met";
    }
}

// Opening a movie with a pack before every frame reads each partition
// pack in one read of the file, and the random index pack once: the table
// read from it to find the master partition is kept. Twice the frames,
// twice the partitions: one more read each.
TEST_F(InputFileTest, OpeningReadsEachPackOnce)
{
    auto Open = [this](Int64 N, std::size_t& Reads) {
        const vevido::test::Bytes Split = vevido::test::PackPerFrame(Movie(N));
        ASSERT_FALSE(Split.empty()) << "the movie is laid out as the layout needs";
        MemoryStream S(Split);
        vevido::test::CountingStream Counted(S);
        MessageCapture Messages;
        InputFile In(Counted);
        Reads = Counted.ReadCalls;
        // The header, N body partitions and the footer, each once.
        const std::string Text = Messages.Text();
        std::size_t Entries = 0;
        for (std::size_t At = Text.find("BodySID = 0x"); At != std::string::npos; At = Text.find("BodySID = 0x", At + 1))
            ++Entries;
        EXPECT_EQ(Entries, static_cast<std::size_t>(N + 2));
    };
    std::size_t Forty = 0, Eighty = 0;
    Open(40, Forty);
    Open(80, Eighty);
    EXPECT_EQ(Eighty - Forty, 40u);
}

TEST_F(InputFileTest, LargeFramesComeInAFewReads)
{
    // A picture larger than the package read whole: the first keys, the
    // keys after the picture and the picture's value come in a read each.
    const Int64 N = 4;
    MemoryStream S;
    {
        MovieDescriptors D;
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        for (Int64 f = 0; f < N; ++f) {
            Out.pushFrame(PictureKey, Chunk(100000 + static_cast<std::size_t>(f), static_cast<UInt8>(f)), 0, 0, -1);
            Out.pushFrame(SoundKey, SoundChunk(f), 0, 0, -1);
        }
        Out.close();
    }
    InputFile In(S);
    In.getFrame(0, 1, 2);
    for (Int64 f : {2, 0, 3, 1}) {
        const std::size_t Reads = S.ReadCalls;
        FramePtr Frame = In.getFrame(f, 1, 2);
        ASSERT_EQ(Frame->parts.size(), 2u);
        EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()),
                  Bytes(*Chunk(100000 + static_cast<std::size_t>(f), static_cast<UInt8>(f))));
        EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*SoundChunk(f)));
        EXPECT_EQ(S.ReadCalls - Reads, 3u) << "frame " << f;
    }
}

TEST_F(InputFileTest, FramesKeptAreNeverOverwritten)
{
    // Frames kept by the caller, their values read at once or later, while
    // other frames are read and let go.
    const Int64 N = 12;
    MemoryStream S(Movie(N));
    InputFile In(S);
    std::vector<FramePtr> Kept;
    for (Int64 f = 0; f < N; ++f) {
        Kept.push_back(In.getFrame(f, 1, 2));
        if (f % 2) {
            for (auto& Part : Kept.back()->parts) Part.second->data();
        }
        FramePtr Other = In.getFrame((f * 5 + 3) % N, 1, 2);
        for (auto& Part : Other->parts) Part.second->data();
    }
    for (Int64 f = 0; f < N; ++f) {
        ASSERT_EQ(Kept[f]->parts.size(), 2u);
        EXPECT_EQ(Bytes(Kept[f]->parts[PictureNumber]->data()), Bytes(*PictureChunk(f))) << "frame " << f;
        EXPECT_EQ(Bytes(Kept[f]->parts[SoundNumber]->data()), Bytes(*SoundChunk(f))) << "frame " << f;
    }
}

TEST_F(InputFileTest, PictureOnly)
{
    MemoryStream S(Movie(4, false));
    InputFile In(S);
    EXPECT_EQ(In.tracks.size(), 2u);
    for (Int64 f : {3, 0, 2, 1}) ExpectFrame(In, f, false);
}

TEST_F(InputFileTest, TracksOfOtherKindsAreSkipped)
{
    // The sound track, or both essence tracks, turned into data tracks: no
    // wrapper is made for them and getFrame neither waits for nor keeps
    // their elements; with no essence track left the frame is looked up
    // and comes back empty.
    struct Case {
        bool PictureToData;
        std::size_t Tracks;
        std::vector<UInt32> Parts;
    };
    const Case Cases[] = {{false, 2, {PictureNumber}}, {true, 1, {}}};
    const Int64 N = 4;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.PictureToData ? "picture and sound as data" : "sound as data");
        std::vector<UInt8> Bytes =
            vevido::test::TracksRetyped(Movie(N), vevido::test::SoundTrackKind, vevido::test::DataTrackKind);
        ASSERT_FALSE(Bytes.empty());
        if (C.PictureToData) {
            Bytes = vevido::test::TracksRetyped(Bytes, vevido::test::PictureTrackKind, vevido::test::DataTrackKind);
            ASSERT_FALSE(Bytes.empty());
        }
        MemoryStream S(Bytes);
        InputFile In(S);
        ASSERT_EQ(In.tracks.size(), C.Tracks);
        EXPECT_TRUE(dynamic_cast<TimecodeTrack*>(In.tracks[1].get()));
        if (!C.PictureToData) {
            EXPECT_TRUE(dynamic_cast<PictureTrack*>(In.tracks[2].get()));
        }
        EXPECT_EQ(In.tracks.count(3), 0u);
        EXPECT_EQ(In.duration(), N);
        EXPECT_EQ(In.editRate().Numerator, 25);

        for (Int64 f : {2, 0, 3}) {
            FramePtr Frame = In.getFrame(f, 1, 2);
            ASSERT_TRUE(Frame);
            std::vector<UInt32> Parts;
            for (const auto& Part : Frame->parts) Parts.push_back(Part.first);
            EXPECT_EQ(Parts, C.Parts) << "frame " << f;
            if (Frame->parts.count(PictureNumber)) {
                EXPECT_EQ(test::Bytes(Frame->parts[PictureNumber]->data()), test::Bytes(*PictureChunk(f)))
                    << "frame " << f;
            }
        }
        // No frame past the movie's; without an essence track, no stream
        // is the movie's, and the lookup goes through the index.
        EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(N, 1, 2); }),
                  C.PictureToData
                      ? std::string("Frame not in index")
                      : "Frame " + std::to_string(N) + " lies past the movie's " + std::to_string(N) + " whole frames");
    }
}

TEST_F(InputFileTest, FramesOutsideTheIndex)
{
    MemoryStream S(Movie(5));
    InputFile In(S);
    EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(5, 1, 2); }), "Frame 5 lies past the movie's 5 whole frames");
    EXPECT_THROW(In.getFrame(1000, 1, 2), InputExc);
    EXPECT_EQ(errorOf<ArgExc>([&] { In.getFrame(-1, 1, 2); }), "Can't get negative frame number");
    EXPECT_EQ(errorOf<NoImplExc>([&] { In.getFrame(0, 1, 7); }), "Non-index seek unimplemented.");
    ExpectFrame(In, 4);
}

// A movie whose frames all have the same size, so that a constant-rate
// index describes it as well as the variable-rate one the file holds.
class ConstantRateTest : public InputFileTest {
protected:
    static std::vector<UInt8> EvenMovie(Int64 Frames)
    {
        MessageCapture Quiet;
        MemoryStream S;
        MovieDescriptors D;
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        for (Int64 f = 0; f < Frames; ++f) {
            Out.pushFrame(PictureKey, Chunk(100, static_cast<UInt8>(f)), 0, 0, -1);
            Out.pushFrame(SoundKey, Chunk(40, static_cast<UInt8>(f + 100)), 0, 0, -1);
        }
        Out.close();
        return S.Data;
    }

    // The stream offset of each edit unit, from the file's own index.
    static std::vector<Int64> Offsets(InputFile& In, Int64 Frames)
    {
        std::vector<Int64> Result;
        for (Int64 f = 0; f < Frames; ++f) Result.push_back(In.indexTables[2]->Lookup(f)->StreamPosition);
        return Result;
    }

    // A variable-rate index of three edit units at At, the second moved to
    // Second.
    static vevido::IndexTablePtr SecondUnitAt(const std::vector<Int64>& At, Int64 Second)
    {
        vevido::IndexTablePtr Variable(new vevido::IndexTable);
        EXPECT_TRUE(Variable->AppendEntry(0, 0, 0, 0x80, static_cast<UInt64>(At[0])));
        EXPECT_TRUE(Variable->AppendEntry(1, 0, 0, 0x80, static_cast<UInt64>(Second)));
        EXPECT_TRUE(Variable->AppendEntry(2, 0, 0, 0x80, static_cast<UInt64>(At[2])));
        return Variable;
    }
};

TEST_F(ConstantRateTest, FramesEndAtTheIndexDurationOrTheTracks)
{
    MemoryStream S(EvenMovie(3));
    InputFile In(S);
    std::vector<Int64> At = Offsets(In, 3);
    ASSERT_EQ(At[1] - At[0], At[2] - At[1]);

    vevido::IndexTablePtr Constant(new vevido::IndexTable);
    Constant->EditUnitByteCount = static_cast<UInt32>(At[1] - At[0]);
    Constant->CBRDuration = 3;
    In.indexTables[2] = Constant;
    for (Int64 Duration : {3, 0}) {
        SCOPED_TRACE(Duration);
        // Without a duration of its own, the index ends with the tracks.
        Constant->CBRDuration = Duration;
        for (Int64 f : {2, 0, 1}) {
            FramePtr Frame = In.getFrame(f, 1, 2);
            ASSERT_EQ(Frame->parts.size(), 2u);
            EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()), Bytes(*Chunk(100, static_cast<UInt8>(f))));
            EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*Chunk(40, static_cast<UInt8>(f + 100))));
        }
        for (Int64 f : {3, 4, 1000}) {
            try {
                In.getFrame(f, 1, 2);
                ADD_FAILURE() << "frame " << f << " read";
            } catch (const InputExc& E) {
                EXPECT_EQ(E.what(), "Frame " + std::to_string(f) + " lies past the movie's 3 whole frames") << f;
            }
        }
    }
}

// Indexes that end a frame inside an item of the frame-wrapped essence,
// each edit unit's elements its own: a constant-rate one whose byte count
// ends the first frame inside its sound element or inside the fill after
// its picture, or a variable-rate one whose second entry points there.
// Such a frame was refused ("Frame is not a whole essence element"), or
// lost its sound, and the next went on from the next key, named. The
// index disagrees with the essence, and the essence decides: every frame
// reads as written, whichever is read first, and the disagreement is
// named once.
TEST_F(ConstantRateTest, AnIndexEndingAFrameInsideAnItemIsSetAside)
{
    const std::vector<UInt8> Even = EvenMovie(3);
    std::vector<Int64> At;
    Int64 InsideSound = 0, InsideFill = 0;
    {
        MemoryStream S(Even);
        InputFile In(S);
        At = Offsets(In, 3);
        FramePtr First = In.getFrame(0, 1, 2);
        ASSERT_EQ(First->parts.size(), 2u);
        const vevido::KLVObjectPtr& Picture = First->parts[PictureNumber]->klv;
        const Int64 Start = Picture->GetLocation();
        const Int64 FillAt = Start + Picture->GetKLSize() + Picture->GetLength();
        ASSERT_GT(First->parts[SoundNumber]->klv->GetLocation(), FillAt + 17) << "no fill after the picture";
        // As stream offsets: 30 bytes into the sound element, 10 into the fill.
        InsideSound = At[0] + First->parts[SoundNumber]->klv->GetLocation() - Start + 30;
        InsideFill = At[0] + FillAt - Start + 10;
    }
    for (const bool Constant : {true, false}) {
        for (const Int64 Inside : {InsideSound, InsideFill}) {
            for (const Int64 FirstRead : {0, 1}) {
                SCOPED_TRACE(std::string(Constant ? "constant-rate" : "variable-rate") +
                             (Inside == InsideSound ? ", inside the sound" : ", inside the fill") + ", frame " +
                             std::to_string(FirstRead) + " first");
                MemoryStream S(Even);
                InputFile In(S);
                vevido::IndexTablePtr Lying(new vevido::IndexTable);
                if (Constant) {
                    Lying->EditUnitByteCount = static_cast<UInt32>(Inside);
                    Lying->CBRDuration = 3;
                } else {
                    Lying = SecondUnitAt(At, Inside);
                }
                In.indexTables[2] = Lying;
                vevido::MessageCapture Messages;
                for (Int64 f : {FirstRead, 1 - FirstRead, Int64(2), Int64(0)}) {
                    FramePtr Frame = In.getFrame(f, 1, 2);
                    ASSERT_EQ(Frame->parts.size(), 2u) << f;
                    EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()), Bytes(*Chunk(100, static_cast<UInt8>(f))));
                    EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*Chunk(40, static_cast<UInt8>(f + 100))));
                }
                const std::string Said = vevido::test::Errors(Messages.Text());
                EXPECT_EQ(Said.rfind("vevido Warning: The index of stream 2 of the movie file disagrees with its "
                                     "essence: frame ",
                                     0),
                          0u)
                    << Said;
                EXPECT_NE(Said.find(": the 3 whole frames of its essence are read from their bytes\n"),
                          std::string::npos)
                    << Said;
                EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
            }
        }
    }
}

TEST_F(InputFileTest, RebuildsAMissingRandomIndexPack)
{
    std::vector<UInt8> Bytes = Movie(6);
    ASSERT_GT(Bytes.size(), 4u);
    std::size_t RIPSize = (std::size_t(Bytes[Bytes.size() - 4]) << 24) | (std::size_t(Bytes[Bytes.size() - 3]) << 16) |
                          (std::size_t(Bytes[Bytes.size() - 2]) << 8) | std::size_t(Bytes[Bytes.size() - 1]);
    ASSERT_LT(RIPSize, Bytes.size());
    Bytes.resize(Bytes.size() - RIPSize);
    MemoryStream S(Bytes);
    InputFile In(S);
    EXPECT_EQ(In.duration(), 6);
    for (Int64 f : {5, 0, 3}) ExpectFrame(In, f);
}

// Sets the BER length of the last element with this key to a value that runs
// past the end of the file.
void BreakLastElement(std::vector<UInt8>& Bytes, UInt32 TrackNumber)
{
    const UInt8 Prefix[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
    for (std::size_t At = Bytes.size() - 20; At > 0; --At) {
        if (std::memcmp(&Bytes[At], Prefix, 12) != 0) continue;
        UInt32 Number = (UInt32(Bytes[At + 12]) << 24) | (UInt32(Bytes[At + 13]) << 16) |
                        (UInt32(Bytes[At + 14]) << 8) | Bytes[At + 15];
        if (Number != TrackNumber) continue;
        UInt8 First = Bytes[At + 16];
        ASSERT_TRUE(First & 0x80);
        for (int i = 1; i <= (First & 0x7f); ++i) Bytes[At + 16 + i] = 0x7f;
        return;
    }
    FAIL() << "no element";
}

// The last element's length runs past the end of the file, over the
// footer: the sound element holds its bytes up to the fill that leads to
// the footer's pack, and is marked as one whose length does not hold. The
// last frame comes back with its picture and that sound, named once; the
// others whole. Its sound was lost, the whole frame's.
TEST_F(InputFileTest, TruncatedLastElement)
{
    std::vector<UInt8> Bytes = Movie(4);
    BreakLastElement(Bytes, SoundNumber);
    vevido::test::BudgetedStream S(Bytes);
    InputFile In(S.Stream);
    for (Int64 f : {0, 1, 2}) ExpectFrame(In, f);
    vevido::MessageCapture Messages;
    FramePtr Last = In.getFrame(3, 1, 2);
    ASSERT_EQ(Last->parts.size(), 2u);
    EXPECT_EQ(test::Bytes(Last->parts[PictureNumber]->data()), test::Bytes(*PictureChunk(3)));
    EXPECT_TRUE(Last->parts[SoundNumber]->lengthLies);
    EXPECT_EQ(test::Bytes(Last->parts[SoundNumber]->data()), test::Bytes(*SoundChunk(3)));
    const std::string Text = vevido::test::Errors(Messages.Text());
    EXPECT_EQ(Text.rfind("vevido Warning: Frame 3: its sound element of track 3 claims ", 0), 0u) << Text;
    EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 1) << Text;
}

TEST_F(InputFileTest, ShortReadOfAnElement)
{
    std::vector<UInt8> Bytes = Movie(3);
    MemoryStream S(Bytes);
    InputFile In(S);
    FramePtr Frame = In.getFrame(1, 1, 2);
    ASSERT_TRUE(Frame->parts.count(PictureNumber));
    // The file loses its tail after the frame was located.
    Int64 Location = Frame->parts[PictureNumber]->klv->GetLocation();
    S.Data.resize(static_cast<std::size_t>(Location + 20 + 10));
    EXPECT_THROW(Frame->parts[PictureNumber]->data(), InputExc);
}

TEST_F(InputFileTest, DataIsReadOnceAndKeptByThePart)
{
    MemoryStream S(Movie(2));
    InputFile In(S);
    FramePtr Frame = In.getFrame(1, 1, 2);
    FramePartPtr Part = Frame->parts[PictureNumber];
    vevido::DataChunk& First = Part->data();
    S.Data.clear(); // a second read would find nothing
    vevido::DataChunk& Second = Part->data();
    EXPECT_EQ(&First, &Second);
    EXPECT_EQ(Bytes(Second), Bytes(*PictureChunk(1)));
}

TEST_F(InputFileTest, OpeningFailures)
{
    {
        MemoryStream Empty;
        EXPECT_EQ(errorOf<IoExc>([&] { InputFile In(Empty); }), "Error opening file");
    }
    {
        // Only the open header: no complete metadata anywhere, and no frame.
        std::vector<UInt8> Bytes = Movie(3);
        MemoryStream Full(Bytes);
        vevido::MXFFilePtr File(new vevido::MXFFile);
        ASSERT_TRUE(File->OpenHandle(Full.GetHandle()));
        ASSERT_TRUE(File->ReadRIP());
        Int64 FirstBody = std::next(File->FileRIP.begin())->first;
        File->Close();
        Bytes.resize(static_cast<std::size_t>(FirstBody));
        MemoryStream Cut(Bytes);
        EXPECT_EQ(errorOf<InputExc>([&] { InputFile In(Cut); }),
                  "Couldn't get master partition: the file ends at byte " + std::to_string(FirstBody) +
                      ", before its first whole frame");
    }
    EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
}

TEST_F(InputFileTest, RefusesRatesThatCannotBeDividedBy)
{
    {
        MemoryStream S;
        MovieDescriptors D;
        OutputFile Out(S, D.Map(false), Rational(0, 1));
        Out.pushFrame(PictureKey, PictureChunk(0));
        Out.close();
        S.Position = 0;
        EXPECT_THROW(InputFile In(S), InputExc);
    }
    {
        MemoryStream S;
        MovieDescriptors D;
        D.Sound.AudioSamplingRate = Rational(48000, 0);
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        Out.pushFrame(PictureKey, PictureChunk(0));
        Out.pushFrame(SoundKey, SoundChunk(0));
        Out.close();
        EXPECT_EQ(errorOf<InputExc>([&] { InputFile In(S); }), "Invalid audio sampling rate");
    }
    EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
}

} // namespace
} // namespace QelMxf
