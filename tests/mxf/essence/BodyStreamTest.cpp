// Body stream states, writer binding and index manager building.
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "core/Messages.h"

using namespace vevido;
using namespace vevido::stest;

namespace {

FrameSourcePtr Source(UInt8 Type = 0x15, UInt8 Element = 0x02, Int64 Frames = 3)
{
    return FrameSourcePtr(new FrameSource(Type, Element, Frames, 1, [](Int64) { return std::size_t(4); }));
}

struct StateCase {
    UInt32 From;
    UInt32 Flags;
    bool Ended;
    bool Pending;   // footer entries pending
    UInt32 To;
};

TEST(BodyStreamStates, FollowTheTable)
{
    const StateCase Cases[] = {
        {0, 0x10, false, false, 1}, {0, 0x20, false, false, 1}, {0, 0x200, false, false, 2},
        {0, 0x80, false, false, 3}, {0, 0x1, false, false, 4},  {0, 0, false, false, 4},
        {1, 0x210, false, false, 2}, {1, 0x90, false, false, 3}, {1, 0x10, false, false, 4},
        {2, 0x200, false, false, 4}, {2, 0x280, false, false, 3}, {2, 0x4, false, false, 3},
        {3, 0x100, false, false, 5}, {4, 0x8, true, false, 5},   {3, 0x200, false, false, 2},
        {3, 0x1, false, false, 3},   {4, 0x4, false, false, 3},  {4, 0x1, false, false, 4},
        {3, 0x1, true, false, 6},    {4, 0x42, true, false, 6},  {4, 0x4, true, true, 6},
        {4, 0x4, true, false, 7},    {3, 0, true, false, 7},     {5, 0x200, false, false, 2},
        {5, 0x100, false, false, 4}, {5, 0x180, false, false, 3}, {5, 0x108, false, false, 4},
        {5, 0x104, false, false, 3}, {5, 0x101, true, false, 6}, {5, 0x108, true, true, 6},
        {5, 0x108, true, false, 7},  {6, 0x1, true, false, 7},   {7, 0x1, true, false, 7},
    };
    for (const StateCase& C : Cases) {
        BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Source().GetPtr())));
        S->State = C.From;
        S->StreamIndex = C.Flags;
        S->EndOfStream = C.Ended;
        S->IndexMan = new IndexManager(0, 0);
        S->IndexMan->LastNewEditUnit = 5;
        S->NextSprinkled = C.Pending ? 5 : 6;
        EXPECT_EQ(S->GetNextState(), C.To) << "from " << C.From << " flags 0x" << std::hex << C.Flags << " ended "
                                           << C.Ended << " pending " << C.Pending;
        EXPECT_EQ(S->State, C.To);
    }
}

TEST(BodyStreamStates, FullFooterIndexRunsStartBodyFooterDone)
{
    BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Source().GetPtr())));
    S->StreamIndex = BodyStream::StreamIndexFullFooter;
    EXPECT_EQ(S->GetCurrentState(), 4u);
    EXPECT_EQ(S->GetNextState(), 4u);
    S->EndOfStream = true;
    EXPECT_EQ(S->GetNextState(), 6u);
    EXPECT_EQ(S->GetNextState(), 7u);
}

TEST(BodyStreamWriter, SourcesGetTheirStreamsBeforeAndAfterBinding)
{
    initDictionary();
    MemStream Out;
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Out.GetHandle());

    FrameSourcePtr Master = Source(0x15, 0x02);
    FrameSourcePtr Before = Source(0x16, 0x01);
    FrameSourcePtr After = Source(0x15, 0x02);
    BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Master.GetPtr())));
    S->AddSubStream(EssenceSourcePtr(Before.GetPtr()));
    EXPECT_EQ(Before->StreamID, -1);
    EXPECT_EQ(Before->Stream.GetPtr(), S.GetPtr());

    GCWriterPtr W(new GCWriter(File, 1, 1));
    S->SetWriter(W);
    EXPECT_EQ(Master->StreamID, 0);
    EXPECT_EQ(Before->StreamID, 1);
    S->AddSubStream(EssenceSourcePtr(After.GetPtr()));
    EXPECT_EQ(After->StreamID, 2);
    EXPECT_EQ(W->GetWriteOrder(2), 0x0ac08002);

    MessageCapture Messages;
    S->SetWriter(GCWriterPtr(new GCWriter(File, 1, 1)));
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: BodyStream::SetWriter called - but this stream already has a GCWriter\n");
    EXPECT_EQ(S->GetWriter().GetPtr(), W.GetPtr());
    File->Close();
}

TEST(BodyStreamIndex, ManagerTakesSourcesInWriteOrderAndPrecharge)
{
    initDictionary();
    MemStream Out;
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Out.GetHandle());

    FrameSourcePtr Sound = Source(0x16, 0x01);
    FrameSourcePtr Picture = Source(0x15, 0x02);
    Sound->Precharge = 2;
    BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Sound.GetPtr())));
    S->AddSubStream(EssenceSourcePtr(Picture.GetPtr()));

    // No flags, no IndexSID or no writer: silently nothing.
    S->InitIndexManager();
    EXPECT_FALSE(S->IndexMan);
    S->StreamIndex = 0x1;
    S->InitIndexManager();
    EXPECT_FALSE(S->IndexMan);

    S->IndexSID = 2;
    S->SetWriter(GCWriterPtr(new GCWriter(File, 1, 1)));
    IndexManagerPtr Manager = S->GetIndexManager();
    ASSERT_TRUE(Manager);
    EXPECT_EQ(Manager->BodySID, 1u);
    EXPECT_EQ(Manager->IndexSID, 2u);
    EXPECT_EQ(Manager->EditRate.Numerator, 25);
    // The picture stream writes first and so is sub-stream 0.
    EXPECT_EQ(Picture->GetIndexStreamID(), 0);
    EXPECT_EQ(Sound->GetIndexStreamID(), 1);
    EXPECT_EQ(S->NextSprinkled, -2);
    EXPECT_EQ(S->GetWriter()->IndexEditUnit, -2);
    EXPECT_EQ(Manager->PrechargeSize, 2);

    // Stream state 0 takes the largest precharge as precharge left.
    S->GetNextState();
    EXPECT_EQ(S->PrechargeLeft, 2);
    EXPECT_EQ(S->GetNextEditUnit(), -2);
    File->Close();
}

} // namespace
