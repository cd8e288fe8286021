/*
 * Binds one body stream's essence sources to a GC writer, an index manager and a state machine for
 * the partitions to write. The constructor takes a master source and AddSubStream adds more. Each
 * source gets its GC stream from the writer, either when it is added or in SetWriter, so sources
 * and writer may arrive in either order. GetIndexManager builds one IndexManager lazily, with a
 * sub-stream per indexed source in write order. GetNextState steps through header-index, body,
 * post-body-index and footer states from the StreamIndex flags and EndOfStream, and drops the
 * writer's queue once nothing more will be written.
 */
#include "mxf/essence/BodyStream.h"

#include <map>

#include "core/Messages.h"

namespace vevido {

BodyStream::BodyStream(UInt32 SID, EssenceSourcePtr Master, DataChunkPtr Key)
    : MasterSource(Master), BodySID(SID)
{
    // A null master leaves the stream with no sources, so GetNextEditUnit answers 0 and
    // InitIndexManager builds nothing.
    if (!Master) return;
    if (Key) Master->SetKey(Key, false);
    Sources.push_back(Master);
    Master->Stream = ParentPtr<BodyStream>(this);
    Master->AttachToStream(this);
}

BodyStream::~BodyStream()
{
    // Queued items would hold this stream: none can be left, but a writer
    // shared elsewhere must not keep them either.
    if (StreamWriter) StreamWriter->ClearQueue();
}

void BodyStream::ReleaseQueue()
{
    if (!StreamWriter) return;
    // The queue may hold the last references to this stream.
    BodyStreamPtr Self(this);
    StreamWriter->ClearQueue();
    EssencePendingData = false;
}

// The caller must have set StreamWriter. A key defines a keyed stream, passing NonGC on; no key
// defines the stream from the GC essence and element types. A relative write order is only set
// when it is nonzero.
void BodyStream::DefineSourceStream(const EssenceSourcePtr& Source, DataChunkPtr Key, bool NonGC)
{
    if (Key)
        Source->StreamID = StreamWriter->DefineKeyedStream(Key, Source->GetBERLengthSize(), NonGC);
    else
        Source->StreamID =
            StreamWriter->DefineStream(Source->GetGCEssenceType(), Source->GetGCElementType(), Source->GetBERLengthSize());

    if (Source->GetRelativeWriteOrder() != 0)
        StreamWriter->SetRelativeWriteOrder(Source->StreamID, Source->GetRelativeWriteOrderType(),
                                            Source->GetRelativeWriteOrder());
}

void BodyStream::AddSubStream(EssenceSourcePtr Source, DataChunkPtr Key)
{
    if (!Source) return;
    Sources.push_back(Source);
    Source->Stream = ParentPtr<BodyStream>(this);

    // A given key replaces the source's own key. Without one, a non-GC source's own key is used,
    // so the writer still defines a keyed stream.
    if (Key)
        Source->SetKey(Key, false);
    else if (Source->GetNonGC())
        Key = Source->GetKey();

    if (StreamWriter) DefineSourceStream(Source, Key, false);
}

void BodyStream::SetWriter(GCWriterPtr Writer)
{
    // A second writer is refused, and the first one stays in place.
    if (StreamWriter) {
        Error("BodyStream::SetWriter called - but this stream already has a GCWriter\n");
        return;
    }
    StreamWriter = Writer;
    if (!StreamWriter) return;
    // Sources added before the writer get their GC streams here. A keyed source passes its NonGC
    // flag; an unkeyed one passes false.
    for (EssenceSourcePtr& Source : Sources) {
        DataChunkPtr Key = Source->GetKey();
        DefineSourceStream(Source, Key, Key ? Source->GetNonGC() : false);
    }
}

void BodyStream::InitIndexManager()
{
    // Returns at once when indexing is off, there is no IndexSID or writer, the manager already
    // exists, or there are no sources. In those cases GetIndexManager hands back whatever IndexMan
    // holds, which may be null.
    if (StreamIndex == StreamIndexNone || IndexSID == 0 || !StreamWriter || IndexMan || Sources.empty()) return;

    // The sources in the write order of their GC streams; of two with one
    // order, the first in list order.
    std::map<Int32, EssenceSourcePtr> Ordered;
    for (EssenceSourcePtr& Source : Sources) {
        Int32 StreamID = Source->StreamID;
        // A system source is ordered and indexed by its system item's stream rather than its own
        // StreamID.
        if (Source->IsSystemSource()) {
            SystemSource* System = dynamic_cast<SystemSource*>(Source.GetPtr());
            if (System) StreamID = System->GetSystemItemStreamID(0);
        }
        Int32 Order = StreamWriter->GetWriteOrder(StreamID);
        if (Order < 0 && StreamID < 0) continue;
        // emplace never replaces an existing entry. With write orders 2, 1, 1, the map holds the
        // second source at order 1 and the first at order 2, and the third source gets no index
        // manager at all.
        Ordered.emplace(Order, Source);
    }

    if (Ordered.empty()) {
        Error("Found no non-dummy essence stream to index - are you building a file containing nothing but a dummy "
              "source?\n");
        return;
    }

    Int64 Precharge = 0;
    for (auto& Entry : Ordered) {
        EssenceSourcePtr& Source = Entry.second;
        Int32 SubStream;
        // The first source in write order creates the manager as sub-stream 0 and sets its IDs,
        // edit rate and relative indexing. Every later source becomes a further sub-stream.
        if (!IndexMan) {
            IndexMan = new IndexManager(0, Source->GetBytesPerEditUnit(KAGSize));
            IndexMan->BodySID = BodySID;
            IndexMan->IndexSID = IndexSID;
            IndexMan->SetEditRate(Source->GetEditRate());
            IndexMan->RelativeOffsets = ValueRelativeIndexing;
            SubStream = 0;
        } else {
            SubStream = IndexMan->AddSubStream(0, Source->GetBytesPerEditUnit(KAGSize));
        }
        Source->SetIndexManager(IndexMan, SubStream);

        Int32 StreamID = Source->StreamID;
        if (Source->IsSystemSource()) {
            SystemSource* System = dynamic_cast<SystemSource*>(Source.GetPtr());
            if (System) StreamID = System->GetSystemItemStreamID(0);
        }
        StreamWriter->AddStreamIndex(StreamID, IndexMan, SubStream, false, StreamWrap == StreamWrapClip);

        // The writer uses the largest precharge of all the indexed sources.
        if (Source->GetPrechargeSize() > Precharge) Precharge = Source->GetPrechargeSize();
    }

    if (MasterSource) {
        Int64 Offset = MasterSource->GetIndexEditUnitOffset();
        if (Offset != -1) IndexMan->EditUnitOffset = Offset;
    }

    // A precharge of 3 starts NextSprinkled and the writer's index edit unit at -3, so precharge
    // units count up toward 0.
    if (Precharge != 0) {
        StreamWriter->SetPrechargeSize(Precharge);
        NextSprinkled = -Precharge;
        StreamWriter->IndexEditUnit = -Precharge;
    }
}

IndexManagerPtr& BodyStream::GetIndexManager()
{
    if (!IndexMan) InitIndexManager();
    return IndexMan;
}

Int64 BodyStream::GetNextEditUnit()
{
    // An edit unit being gathered takes precedence. During precharge the answer is minus the units
    // left, so 2 left gives -2.
    if (GatheringEditUnit != NoGatheringEditUnit) return GatheringEditUnit;
    if (Sources.empty()) return 0;
    if (PrechargeLeft != 0) return -PrechargeLeft;
    return MasterSource ? MasterSource->GetCurrentPosition() : 0;
}

namespace {

// A body partition, with an index table ahead of its essence when one of
// the index flags asks for it.
UInt32 BodyState(UInt32 Flags, UInt32 IndexFlags)
{
    return (Flags & IndexFlags) ? BodyStream::BodyStreamBodyWithIndex : BodyStream::BodyStreamBodyNoIndex;
}

// The partition before the first body partition.
UInt32 StateBeforeBody(UInt32 Flags)
{
    if (Flags & BodyStream::StreamIndexCBRPreIsolated) return BodyStream::BodyStreamPreBodyIndex;
    return BodyState(Flags, BodyStream::StreamIndexCBRBody);
}

// After the last body partition: the footer when it carries an index table
// (always for the footer-only flags, for the PendingFlags only while entries
// wait), else nothing more.
UInt32 StateAtEnd(UInt32 Flags, UInt32 PendingFlags, bool Pending)
{
    if (Flags & BodyStream::StreamIndexFooterOnly) return BodyStream::BodyStreamFootIndex;
    if ((Flags & PendingFlags) && Pending) return BodyStream::BodyStreamFootIndex;
    return BodyStream::BodyStreamDone;
}

} // namespace

UInt32 BodyStream::GetNextState()
{
    const UInt32 Flags = StreamIndex;
    // Entries are pending when the manager holds edit units at or after NextSprinkled.
    bool Pending = IndexMan && IndexMan->LastNewEditUnit >= NextSprinkled;

    switch (State) {
    case BodyStreamStart:
        // PrechargeLeft is only taken from the sources when there are more than one.
        if (Sources.size() > 1) {
            for (EssenceSourcePtr& Source : Sources)
                if (Source->GetPrechargeSize() > PrechargeLeft) PrechargeLeft = Source->GetPrechargeSize();
        }
        State = (Flags & StreamIndexInHeader) ? UInt32(BodyStreamHeadIndex) : StateBeforeBody(Flags);
        break;

    case BodyStreamHeadIndex:
        State = StateBeforeBody(Flags);
        break;

    case BodyStreamPreBodyIndex:
        State = BodyState(Flags, StreamIndexAheadOfBody);
        break;

    case BodyStreamBodyWithIndex:
    case BodyStreamBodyNoIndex:
        // AfterBody always puts a post-body index partition next. Otherwise, at end of stream the
        // flags pick the footer or Done; CBRPreIsolated alternates isolated index and body; and a
        // body without an index may switch to one with an index when sprinkled. A body with an
        // index stays one.
        if (Flags & StreamIndexAfterBody)
            State = BodyStreamPostBodyIndex;
        else if (EndOfStream)
            State = StateAtEnd(Flags, StreamIndexSprinkled, Pending);
        else if (Flags & StreamIndexCBRPreIsolated)
            State = BodyStreamPreBodyIndex;
        else if (State == BodyStreamBodyNoIndex)
            State = BodyState(Flags, StreamIndexSprinkled);
        break;

    // At end of stream the footer is chosen against any sprinkled flag, not just the plain one.
    case BodyStreamPostBodyIndex:
        if (Flags & StreamIndexCBRPreIsolated)
            State = BodyStreamPreBodyIndex;
        else if (EndOfStream)
            State = StateAtEnd(Flags, StreamIndexSprinkledAny, Pending);
        else
            State = BodyState(Flags, StreamIndexAheadOfBody);
        break;

    // Every other state, the footer included, goes to Done.
    default:
        State = BodyStreamDone;
        break;
    }

    // Nothing more will be written: the queue must not keep this stream.
    UInt32 Result = State;
    // State is copied first because ReleaseQueue's self-reference ends on return and may destroy
    // this stream, after which the member can no longer be read.
    if (State == BodyStreamDone || (EndOfStream && State == BodyStreamFootIndex)) ReleaseQueue();
    return Result;
}

UInt32 BodyStream::GetCurrentState()
{
    // The first call moves out of the start state, so no caller ever sees BodyStreamStart.
    if (State == BodyStreamStart) return GetNextState();
    return State;
}

} // namespace vevido
