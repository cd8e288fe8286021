// Body stream states, writer binding and index manager building.
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "core/Messages.h"

using namespace vevido;
using namespace vevido::stest;

namespace {

// Builds a source with the given type and element bytes and frame count. The defaults give a
// three-frame source of type 0x15, which counts as picture essence in the EssenceSourceBase test.
// Every frame reports 4 bytes, whatever its index.
FrameSourcePtr Source(UInt8 Type = 0x15, UInt8 Element = 0x02, Int64 Frames = 3)
{
    return FrameSourcePtr(new FrameSource(Type, Element, Frames, 1, [](Int64) { return std::size_t(4); }));
}

// The states and flags by their short names.
constexpr UInt32 Start = BodyStream::BodyStreamStart;
constexpr UInt32 HeadIndex = BodyStream::BodyStreamHeadIndex;
constexpr UInt32 PreBody = BodyStream::BodyStreamPreBodyIndex;
constexpr UInt32 WithIndex = BodyStream::BodyStreamBodyWithIndex;
constexpr UInt32 NoIndex = BodyStream::BodyStreamBodyNoIndex;
constexpr UInt32 PostBody = BodyStream::BodyStreamPostBodyIndex;
constexpr UInt32 FootIndex = BodyStream::BodyStreamFootIndex;
constexpr UInt32 Done = BodyStream::BodyStreamDone;

// These index values are combined with | in the table below, so each one acts as a bit flag.
constexpr UInt32 None = BodyStream::StreamIndexNone;
constexpr UInt32 Full = BodyStream::StreamIndexFullFooter;
constexpr UInt32 Sparse = BodyStream::StreamIndexSparseFooter;
constexpr UInt32 Sprinkled = BodyStream::StreamIndexSprinkled;
constexpr UInt32 SprinkledIsolated = BodyStream::StreamIndexSprinkledIsolated;
constexpr UInt32 CBRHeader = BodyStream::StreamIndexCBRHeader;
constexpr UInt32 CBRHeaderIsolated = BodyStream::StreamIndexCBRHeaderIsolated;
constexpr UInt32 CBRFooter = BodyStream::StreamIndexCBRFooter;
constexpr UInt32 CBRBody = BodyStream::StreamIndexCBRBody;
constexpr UInt32 CBRIsolated = BodyStream::StreamIndexCBRIsolated;
constexpr UInt32 CBRPreIsolated = BodyStream::StreamIndexCBRPreIsolated;

// One row of the transition table: the state to start from, the index flags and end-of-stream flag
// to set, whether footer entries are pending, and the state expected next.
struct StateCase {
    UInt32 From;
    UInt32 Flags;
    bool Ended;
    bool Pending;   // footer entries pending
    // GetNextState must return this value and also leave it in State.
    UInt32 To;
};

// Each row forces a state and flag set on a fresh stream, so no row depends on the one before it.
TEST(BodyStreamStates, FollowTheTable)
{
    // Rows differ in one input at a time. For example, an ended NoIndex stream with only Sprinkled
    // goes to FootIndex when entries are pending and to Done when they are not. WithIndex with
    // Full stays put until the stream ends and then goes to FootIndex.
    const StateCase Cases[] = {
        {Start, CBRHeader, false, false, HeadIndex},
        {Start, CBRHeaderIsolated, false, false, HeadIndex},
        {Start, CBRPreIsolated, false, false, PreBody},
        {Start, CBRBody, false, false, WithIndex},
        {Start, Full, false, false, NoIndex},
        {Start, None, false, false, NoIndex},
        {HeadIndex, CBRPreIsolated | CBRHeader, false, false, PreBody},
        {HeadIndex, CBRBody | CBRHeader, false, false, WithIndex},
        {HeadIndex, CBRHeader, false, false, NoIndex},
        {PreBody, CBRPreIsolated, false, false, NoIndex},
        {PreBody, CBRPreIsolated | CBRBody, false, false, WithIndex},
        {PreBody, Sprinkled, false, false, WithIndex},
        {WithIndex, CBRIsolated, false, false, PostBody},
        {NoIndex, SprinkledIsolated, true, false, PostBody},
        {WithIndex, CBRPreIsolated, false, false, PreBody},
        {WithIndex, Full, false, false, WithIndex},
        {NoIndex, Sprinkled, false, false, WithIndex},
        {NoIndex, Full, false, false, NoIndex},
        {WithIndex, Full, true, false, FootIndex},
        {NoIndex, CBRFooter | Sparse, true, false, FootIndex},
        {NoIndex, Sprinkled, true, true, FootIndex},
        {NoIndex, Sprinkled, true, false, Done},
        {WithIndex, None, true, false, Done},
        {PostBody, CBRPreIsolated, false, false, PreBody},
        {PostBody, CBRIsolated, false, false, NoIndex},
        {PostBody, CBRIsolated | CBRBody, false, false, WithIndex},
        {PostBody, CBRIsolated | SprinkledIsolated, false, false, NoIndex},
        {PostBody, CBRIsolated | Sprinkled, false, false, WithIndex},
        {PostBody, CBRIsolated | Full, true, false, FootIndex},
        {PostBody, CBRIsolated | SprinkledIsolated, true, true, FootIndex},
        {PostBody, CBRIsolated | SprinkledIsolated, true, false, Done},
        {FootIndex, Full, true, false, Done},
        {Done, Full, true, false, Done},
    };
    for (const StateCase& C : Cases) {
        // A fresh stream is built per row because GetNextState writes its result into State.
        BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Source().GetPtr())));
        // State, flags and end flag are set directly, skipping the normal path through earlier
        // states.
        S->State = C.From;
        S->StreamIndex = C.Flags;
        S->EndOfStream = C.Ended;
        // A bare manager is given so that the index states can be reached without a writer. Its
        // LastNewEditUnit of 5 is what NextSprinkled is compared with.
        S->IndexMan = new IndexManager(0, 0);
        S->IndexMan->LastNewEditUnit = 5;
        // The rows show that NextSprinkled 5, equal to LastNewEditUnit, counts as pending, while
        // 6, one past it, does not.
        S->NextSprinkled = C.Pending ? 5 : 6;
        // On failure, the message names the row's inputs, with the flags shown in hex.
        EXPECT_EQ(S->GetNextState(), C.To) << "from " << C.From << " flags 0x" << std::hex << C.Flags << " ended "
                                           << C.Ended << " pending " << C.Pending;
        EXPECT_EQ(S->State, C.To);
    }
}

// Runs a full-footer stream through its states as a caller would, with no manager set and no state
// forced.
TEST(BodyStreamStates, FullFooterIndexRunsStartBodyFooterDone)
{
    BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Source().GetPtr())));
    S->StreamIndex = BodyStream::StreamIndexFullFooter;
    // A fresh stream does not report Start: with the full-footer flag, GetCurrentState already
    // gives NoIndex.
    EXPECT_EQ(S->GetCurrentState(), NoIndex);
    // While the stream has not ended, the body state repeats.
    EXPECT_EQ(S->GetNextState(), NoIndex);
    S->EndOfStream = true;
    // Once ended, the stream goes first to the footer index state and then to Done.
    EXPECT_EQ(S->GetNextState(), FootIndex);
    EXPECT_EQ(S->GetNextState(), Done);
}

// Sub-streams added before any writer exists get their back-link at once, but their stream ID only
// when SetWriter runs. A sub-stream added afterwards gets its ID at once.
TEST(BodyStreamWriter, SourcesGetTheirStreamsBeforeAndAfterBinding)
{
    initDictionary();
    MemoryStream Out;
    MXFFilePtr File(new MXFFile);
    // All file output goes into the in-memory stream Out.
    File->OpenNewHandle(Out.GetHandle());

    // Master and After have the same type and element, so After becomes the second stream of that
    // kind in the writer.
    FrameSourcePtr Master = Source(0x15, 0x02);
    FrameSourcePtr Before = Source(0x16, 0x01);
    FrameSourcePtr After = Source(0x15, 0x02);
    BodyStreamPtr S(new BodyStream(1, EssenceSourcePtr(Master.GetPtr())));
    S->AddSubStream(EssenceSourcePtr(Before.GetPtr()));
    // Before binding there is no writer to number the sub-stream, so its ID is still -1.
    EXPECT_EQ(Before->StreamID, -1);
    EXPECT_EQ(Before->Stream.GetPtr(), S.GetPtr());

    GCWriterPtr W(new GCWriter(File, 1, 1));
    S->SetWriter(W);
    // SetWriter numbers the master first (0) and then the sub-streams in the order they were added
    // (1).
    EXPECT_EQ(Master->StreamID, 0);
    EXPECT_EQ(Before->StreamID, 1);
    S->AddSubStream(EssenceSourcePtr(After.GetPtr()));
    EXPECT_EQ(After->StreamID, 2);
    // After is the second 0x15/0x02 stream, so its write order equals that of stream B in the
    // GCWriter numbering test.
    EXPECT_EQ(W->GetWriteOrder(2), 0x0ac08002);

    MessageCapture Messages;
    // A second SetWriter is refused with an error, and the first writer stays bound.
    S->SetWriter(GCWriterPtr(new GCWriter(File, 1, 1)));
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: BodyStream::SetWriter called - but this stream already has a GCWriter\n");
    EXPECT_EQ(S->GetWriter().GetPtr(), W.GetPtr());
    File->Close();
}

// The index manager is built only once flags, IndexSID and writer are all present. It orders its
// sub-streams by write order rather than by the order they were added, and it takes the largest
// source precharge.
TEST(BodyStreamIndex, ManagerTakesSourcesInWriteOrderAndPrecharge)
{
    initDictionary();
    MemoryStream Out;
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
    // Even with an index flag set, there is still no IndexSID and no writer, so no manager
    // appears.
    S->StreamIndex = Full;
    S->InitIndexManager();
    EXPECT_FALSE(S->IndexMan);

    S->IndexSID = 2;
    // With IndexSID 2 and a writer now bound, GetIndexManager returns a manager for BodySID 1.
    S->SetWriter(GCWriterPtr(new GCWriter(File, 1, 1)));
    IndexManagerPtr Manager = S->GetIndexManager();
    ASSERT_TRUE(Manager);
    EXPECT_EQ(Manager->BodySID, 1u);
    EXPECT_EQ(Manager->IndexSID, 2u);
    EXPECT_EQ(Manager->EditRate.Numerator, 25);
    // The picture stream writes first and so is sub-stream 0.
    EXPECT_EQ(Picture->GetIndexStreamID(), 0);
    // Sound was the master stream, yet it is sub-stream 1 because picture writes before it.
    EXPECT_EQ(Sound->GetIndexStreamID(), 1);
    // Both counters start at minus the precharge of 2, so counting begins before edit unit 0.
    EXPECT_EQ(S->NextSprinkled, -2);
    EXPECT_EQ(S->GetWriter()->IndexEditUnit, -2);
    EXPECT_EQ(Manager->PrechargeSize, 2);

    // Stream state 0 takes the largest precharge as precharge left.
    S->GetNextState();
    // With a precharge of 2 on Sound and 0 on Picture, PrechargeLeft is 2.
    EXPECT_EQ(S->PrechargeLeft, 2);
    EXPECT_EQ(S->GetNextEditUnit(), -2);
    File->Close();
}

} // namespace
