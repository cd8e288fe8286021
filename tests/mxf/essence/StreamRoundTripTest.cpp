// Whole files written the way the movie mapping writes them and read back
// through the partition table and the footer index.
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "core/Messages.h"

using namespace vevido;
using namespace vevido::stest;

namespace {

// Picture sizes vary; frame 3 of the picture track is empty.
std::size_t PictureSize(Int64 Frame)
{
    return Frame == 3 ? 0 : static_cast<std::size_t>(1 + Frame % 5);
}

std::size_t SoundSize(Int64 Frame)
{
    return Frame == 0 ? 0 : static_cast<std::size_t>(2 + Frame % 3);
}

struct WrittenMovie {
    MemoryStream Stream;
    bool BodyOk = false;
    int BadCalls = 0;
    bool Failed = false;
};

void WriteMovie(WrittenMovie& Out, Int64 Frames)
{
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, Frames, 1, PictureSize));
    FrameSourcePtr Sound(new FrameSource(0x16, 0x01, Frames, 2, SoundSize));
    MovieWriter W(Out.Stream.GetHandle(), {EssenceSourcePtr(Picture.GetPtr()), EssenceSourcePtr(Sound.GetPtr())});
    W.Header();
    Out.BadCalls = W.Frames(Frames);
    Out.BodyOk = W.Finish();
    Out.Failed = W.Writer->WriteFailed();
    W.File->Close();
}

const UInt8 PictureKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                              0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x02, 0x01};
const UInt8 SoundKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                            0x0d, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x01};

void ExpectFrame(const std::vector<ReadItem>& Items, std::size_t At, Int64 Frame)
{
    ASSERT_LT(At + 1, Items.size());
    EXPECT_EQ(Items[At].Key, UL(PictureKey)) << "frame " << Frame;
    EXPECT_EQ(Items[At].Value, FrameBytes(1, Frame, PictureSize(Frame))) << "frame " << Frame;
    EXPECT_EQ(Items[At + 1].Key, UL(SoundKey)) << "frame " << Frame;
    EXPECT_EQ(Items[At + 1].Value, FrameBytes(2, Frame, SoundSize(Frame))) << "frame " << Frame;
}

class StreamRoundTrip : public ::testing::TestWithParam<Int64> {
protected:
    static void SetUpTestSuite() { initDictionary(); }
};

TEST_P(StreamRoundTrip, ReadsBackEveryFrameInOrderAndBySeek)
{
    const Int64 Frames = GetParam();
    WrittenMovie Movie;
    WriteMovie(Movie, Frames);
    EXPECT_EQ(Movie.BadCalls, 0);
    EXPECT_TRUE(Movie.BodyOk);
    EXPECT_FALSE(Movie.Failed);

    MessageCapture Messages;
    MemoryStream In(Movie.Stream.Data);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(In.GetHandle()));

    // Everything, in order, from stream offset 0.
    CollectorPtr All(new Collector);
    BodyReaderPtr Reader(new BodyReader(File));
    ASSERT_TRUE(Reader->MakeGCReader(1, GCReadHandlerPtr(All.GetPtr()), nullptr));
    ASSERT_GE(Reader->Seek(1, 0), 0);
    for (int Guard = 0; Guard < 8 * Frames + 16 && Reader->ReadFromFile(); ++Guard) {
    }
    ASSERT_EQ(All->Items.size(), static_cast<std::size_t>(2 * Frames));
    for (Int64 f = 0; f < Frames; ++f) ExpectFrame(All->Items, static_cast<std::size_t>(2 * f), f);

    // Frames looked up in the footer index and read by seeking.
    IndexTablePtr Index = FooterIndex(File);
    // The longest file needs more than one index table segment.
    if (Frames > 5000) {
        EXPECT_GT(Index->Segments.size(), 1u);
    }
    std::vector<Int64> Probe = {0, Frames - 1, Frames / 2, 3 % Frames};
    for (Int64 f : Probe) {
        IndexPosPtr Pos = Index->Lookup(f);
        ASSERT_TRUE(Pos->IsExact) << "frame " << f;
        CollectorPtr One(new Collector);
        One->StopAfter = 2;
        BodyReaderPtr Seeker(new BodyReader(File));
        Seeker->MakeGCReader(1, GCReadHandlerPtr(One.GetPtr()), nullptr);
        ASSERT_GE(Seeker->Seek(1, Pos->StreamPosition), 0) << "frame " << f;
        for (int Guard = 0; Guard < 16 && One->Items.size() < 2 && Seeker->ReadFromFile(); ++Guard) {
        }
        ExpectFrame(One->Items, 0, f);
    }
    EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
    File->Close();
}

INSTANTIATE_TEST_SUITE_P(Frames, StreamRoundTrip, ::testing::Values(1, 2, 5958));

} // namespace

namespace {

// Every index table segment of a file, from all its partitions.
IndexTablePtr AllIndexSegments(const MXFFilePtr& File)
{
    IndexTablePtr Table(new IndexTable);
    if (File->FileRIP.empty()) File->ReadRIP();
    std::vector<Int64> Packs;
    for (auto& Entry : File->FileRIP) Packs.push_back(Entry.first);
    for (Int64 At : Packs) {
        File->Seek(At);
        PartitionPtr Part = File->ReadPartition();
        if (!Part) continue;
        MDObjectListPtr Segments = Part->ReadIndex();
        for (MDObjectPtr& Segment : *Segments) Table->AddSegment(Segment);
    }
    return Table;
}

// Sprinkled index tables: body partitions that each begin with the index of
// the essence before them; the rest goes into the footer. The reader
// crosses the partitions and every frame is found through the segments.
TEST(StreamRoundTripPartitions, SprinkledIndexAcrossBodyPartitions)
{
    initDictionary();
    const Int64 Frames = 6;
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, Frames, 1, PictureSize));
    FrameSourcePtr Sound(new FrameSource(0x16, 0x01, Frames, 2, SoundSize));
    {
        MessageCapture Quiet;
        MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr()), EssenceSourcePtr(Sound.GetPtr())});
        W.Stream->StreamIndex = BodyStream::StreamIndexSprinkled;
        W.Header();
        for (Int64 f = 0; f < Frames; ++f) {
            EXPECT_EQ(W.Writer->WritePartition(1, 0, false), 1);
            if (f % 2 == 1) W.Writer->EndPartition();
        }
        EXPECT_TRUE(W.Finish());
        EXPECT_EQ(Quiet.Text().find("ERROR"), std::string::npos) << Quiet.Text();
        W.File->Close();
    }

    MemoryStream In(Out.Data);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(In.GetHandle()));
    ASSERT_TRUE(File->ReadRIP());
    std::size_t Bodies = 0;
    for (auto& Entry : File->FileRIP)
        if (Entry.second->BodySID == 1) ++Bodies;
    // Three with essence, and the one the last index table opened when the
    // sources ran dry: it holds that index and no essence, and the reader
    // passes over it.
    EXPECT_EQ(Bodies, 4u);

    CollectorPtr All(new Collector);
    BodyReaderPtr Reader(new BodyReader(File));
    Reader->MakeGCReader(1, GCReadHandlerPtr(All.GetPtr()));
    ASSERT_GE(Reader->Seek(1, 0), 0);
    for (int Guard = 0; Guard < 100 && Reader->ReadFromFile(); ++Guard) {
    }
    ASSERT_EQ(All->Items.size(), static_cast<std::size_t>(2 * Frames));
    for (Int64 f = 0; f < Frames; ++f) ExpectFrame(All->Items, static_cast<std::size_t>(2 * f), f);

    IndexTablePtr Index = AllIndexSegments(File);
    for (Int64 f = 0; f < Frames; ++f) {
        IndexPosPtr Pos = Index->Lookup(f);
        ASSERT_TRUE(Pos->IsExact) << "frame " << f;
        CollectorPtr One(new Collector);
        One->StopAfter = 2;
        BodyReaderPtr Seeker(new BodyReader(File));
        Seeker->MakeGCReader(1, GCReadHandlerPtr(One.GetPtr()));
        ASSERT_GE(Seeker->Seek(1, Pos->StreamPosition), 0) << "frame " << f;
        for (int Guard = 0; Guard < 16 && One->Items.size() < 2 && Seeker->ReadFromFile(); ++Guard) {
        }
        ExpectFrame(One->Items, 0, f);
    }
    File->Close();
}

} // namespace
