/*
 * Lays out an MXF file in three phases: WriteHeader writes the header partition and any header
 * index table, WriteBody calls WritePartition until every stream is done, and WriteFooter writes
 * the remaining footer index tables, the footer partition and the random index pack. BasePartition
 * is reused as the pack for every partition. PendingHeader marks that it describes a partition not
 * yet written, and WritePendingPartition writes it and resets the per-partition flags.
 * SelectNextStream picks streams round-robin by the writer's phase. SetPartition must come before
 * WriteHeader, WriteHeader before WritePartition or WriteBody, and the footer state before
 * WriteFooter.
 */
#include "mxf/essence/BodyWriter.h"

#include <cstring>
#include <limits>

#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/LibraryOptions.h"

namespace vevido {

namespace {

// The edit units a full footer index takes: every one recorded.
constexpr Int64 FullIndexLast = std::numeric_limits<Int64>::max();
// Together with FullIndexLast this spans every possible edit unit, so AddEntriesToTable takes all
// entries the manager holds.
constexpr Int64 FullIndexFirst = -FullIndexLast;

} // namespace

// CurrentStream starts at end(), which SelectNextStream and EndPartition read as "no current
// stream".
BodyWriter::BodyWriter(MXFFilePtr DestFile) : File(DestFile), CurrentStream(StreamList.end()) {}

BodyWriter::~BodyWriter()
{
    // Items still queued hold their stream, which owns the writer that
    // queues them: drop them so that neither outlives this writer.
    for (StreamInfoPtr& Info : StreamList)
        if (Info->Stream) Info->Stream->ReleaseQueue();
}

// AddStream copies KAG into each stream's KAGSize when it is added, so streams added earlier keep
// the old value.
void BodyWriter::SetKAG(UInt32 NewKAG)
{
    if (!StreamList.empty()) Warning("KAG size changed after adding streams - CBR indexing may be incorrect\n");
    KAG = NewKAG;
}

// Streams without a writer are skipped; any one failed writer, the file, or a failed flush makes
// the result true.
bool BodyWriter::WriteFailed() const
{
    if (FlushFailed || (File && File->WriteFailed())) return true;
    for (const StreamInfoPtr& Info : StreamList) {
        if (Info->Stream && Info->Stream->GetWriter() && Info->Stream->GetWriter()->WriteFailed()) return true;
    }
    return false;
}

// The key of the base partition pack picks the kind of partition (open header, body, generic
// stream, footer) that is written next.
void BodyWriter::Rekey(const UL& Key)
{
    BasePartition->Retype(Key);
}

// Rejects a null stream and a BodySID already present (reporting with the file's name). It gives
// the stream a GCWriter if it has none, numbering elements from 0 or 1 by library option, and
// hands system sources a raw pointer to the stream.
bool BodyWriter::AddStream(BodyStreamPtr Stream, Int64 StopAfter)
{
    if (!Stream) return false;
    for (StreamInfoPtr& Info : StreamList) {
        if (Info->Stream->BodySID == Stream->BodySID) {
            Error("Attempted to add two streams both with BodySID = %d to file %s\n", static_cast<int>(Stream->BodySID),
                  File->Name.c_str());
            return false;
        }
    }

    StreamInfoPtr Info(new StreamInfo);
    Info->Stream = Stream;
    Info->StopAfter = StopAfter;
    StreamList.push_back(Info);
    Stream->KAGSize = KAG;

    if (!Stream->GetWriter()) {
        Int32 Base = (LibraryOptions & OptionElementNumbersFromZero) ? 0 : 1;
        Stream->SetWriter(GCWriterPtr(new GCWriter(File, Stream->BodySID, Base)));
    }

    for (EssenceSourcePtr& Source : Stream->Sources)
        if (Source->IsSystemSource()) Source->AttachSystemStream(Stream.GetPtr());
    return true;
}

void BodyWriter::WriteHeader(bool, bool)
{
    if (!BasePartition) {
        Error("No base partition pack defined before call to BodyWriter::WriteHeader()\n");
        return;
    }

    // Index managers must exist before any index table is built below.
    for (StreamInfoPtr& Info : StreamList) Info->Stream->InitIndexManager();

    Rekey(Labels::OpenHeader);
    BasePartition->SetUInt(Labels::BodySID, 0);
    BasePartition->SetUInt64(Labels::BodyOffset, 0);

    PendingBodySID = 0;
    PendingMetadata = true;
    GenericStreamPartition = false;
    // When an index table may not share the header partition, the header is marked pending now, so
    // a header index first forces it out.
    if (!IndexSharesWithMetadata) PendingHeader = true;

    for (StreamInfoPtr& Info : StreamList) {
        BodyStreamPtr Stream = Info->Stream;
        if (Stream->GetCurrentState() != BodyStream::BodyStreamHeadIndex) continue;

        if (!(LibraryOptions & OptionNoHeaderIndex) && (Stream->StreamIndex & BodyStream::StreamIndexInHeader)) {
            IndexManagerPtr& Manager = Stream->GetIndexManager();
            if (Manager) {
                IndexTablePtr Table = Manager->MakeIndex();
                DataChunkPtr Chunk(new DataChunk);
                Table->WriteIndex(*Chunk);
                if (Chunk->Size != 0) {
                    // If the header was pending it is written first, and the table goes in a new
                    // closed complete body partition; otherwise the table rides in the header
                    // partition itself.
                    bool WasPending = PendingHeader;
                    if (PendingHeader) EndPartition();
                    PendingBodySID = Stream->BodySID;
                    if (WasPending) Rekey(Labels::ClosedCompleteBodyPartition);
                    BasePartition->SetUInt(Labels::IndexSID, Stream->IndexSID);
                    PendingIndexData = Chunk;
                    PendingHeader = true;
                    // The isolated flag closes the partition after the table, so no essence
                    // follows it there.
                    PartitionDone = (Stream->StreamIndex & BodyStream::StreamIndexCBRHeaderIsolated) != 0;
                }
            }
        }
        // Every stream in the header-index state advances, even one that wrote no table.
        Stream->GetNextState();
    }

    // With no header table made, the header partition stays pending with no index, so the first
    // essence can still join it.
    if (!PendingHeader) {
        BasePartition->SetUInt(Labels::IndexSID, 0);
        PendingIndexData = nullptr;
        PendingHeader = true;
    }

    if (PartitionDone) EndPartition();

    State = BodyStateHeader;
    SelectNextStream();
}

// Looks at each stream once, starting after the current one (or at the front), marks finished
// streams inactive, and takes the first whose state fits the phase: header-index in the header
// phase, foot-index in the footer, any other state in the body. If none fits, the phase moves on
// (header to body to footer) and the search repeats. Example: streams A (body) and B (foot-index),
// body phase, current A: B is passed over and A is picked again.
void BodyWriter::SelectNextStream()
{
    if (State == BodyStateDone) return;
    if (State == BodyStateStart) State = BodyStateHeader;

    for (;;) {
        StreamInfoList::iterator it;
        if (CurrentBodySID == 0 || CurrentStream == StreamList.end()) {
            it = StreamList.begin();
        } else {
            it = CurrentStream;
            ++it;
            if (it == StreamList.end()) it = StreamList.begin();
        }

        StreamInfoList::iterator Chosen = StreamList.end();
        for (std::size_t i = 0; i < StreamList.size(); ++i) {
            StreamInfoPtr& Info = *it;
            if (Info->Active) {
                UInt32 StreamState = Info->Stream->GetCurrentState();
                if (StreamState == BodyStream::BodyStreamDone) {
                    Info->Active = false;
                } else if ((State == BodyStateHeader && StreamState == BodyStream::BodyStreamHeadIndex)
                           || (State == BodyStateFooter && StreamState == BodyStream::BodyStreamFootIndex)
                           || (State == BodyStateBody && StreamState != BodyStream::BodyStreamHeadIndex
                               && StreamState != BodyStream::BodyStreamFootIndex)) {
                    Chosen = it;
                    break;
                }
            }
            ++it;
            if (it == StreamList.end()) it = StreamList.begin();
        }

        if (Chosen != StreamList.end()) {
            CurrentStream = Chosen;
            CurrentBodySID = (*Chosen)->Stream->BodySID;
            return;
        }

        CurrentBodySID = 0;
        CurrentStream = StreamList.end();
        // Footer is the last phase; leaving no current stream here is what ends WriteFooter's
        // loop.
        if (State == BodyStateFooter) return;
        State = (State == BodyStateHeader) ? BodyStateBody : BodyStateFooter;
    }
}

// A stream in a body state advances its state; unless it now owes a post-body index partition,
// another stream is picked, because that index must come from the same stream next.
void BodyWriter::EndPartition()
{
    PartitionDone = true;

    if (CurrentBodySID != 0 && CurrentStream != StreamList.end()) {
        BodyStreamPtr Stream = (*CurrentStream)->Stream;
        UInt32 StreamState = Stream->GetCurrentState();
        if (StreamState == BodyStream::BodyStreamBodyWithIndex || StreamState == BodyStream::BodyStreamBodyNoIndex) {
            if (Stream->GetNextState() != BodyStream::BodyStreamPostBodyIndex) SelectNextStream();
        }
    }

    if (PendingHeader) WritePendingPartition();
}

void BodyWriter::WritePendingPartition()
{
    // Metadata goes in a pending header or where forced; otherwise the handler, if any and not
    // bypassed, decides.
    bool Metadata = PendingMetadata || ForceMetadata;
    if (!PendingMetadata && !HandlerBypass && PartitionHandler) {
        BodyWriterPtr Self(this);
        Metadata = PartitionHandler->IncludeMetadata(Self, CurrentBodySID, BasePartition->GetUInt(Labels::IndexSID, 0));
    }

    // This key overrides whatever Rekey chose before for this partition.
    if (GenericStreamPartition) Rekey(Labels::GenericStreamPartition);

    if (PendingIndexData && PendingIndexData->Size != 0) {
        File->WritePartitionWithIndex(BasePartition, PendingIndexData, Metadata, nullptr, MinPartitionFiller,
                                      MinPartitionSize);
        // Cleared so a later partition does not claim an IndexSID for a table it lacks.
        BasePartition->SetUInt(Labels::IndexSID, 0);
        PendingIndexData = nullptr;
    } else {
        File->WritePartition(BasePartition, Metadata, nullptr, MinPartitionFiller, MinPartitionSize);
    }

    PendingHeader = false;
    PendingMetadata = false;
    HandlerBypass = false;
    ForceMetadata = false;
    PartitionDone = false;
    GenericStreamPartition = false;
    PendingBodySID = 0;
    // The minimum size and filler only ever apply to the one partition written next.
    MinPartitionFiller = 0;
    MinPartitionSize = 0;
}

// A CBR manager's table is taken as MakeIndex builds it; a VBR one gets the entries from
// NextSprinkled up to LastNewEditUnit, and Advance moves NextSprinkled past them so the next
// sprinkled segment starts after them. A missing manager is reported and gives null.
DataChunkPtr BodyWriter::MakeIndexChunk(BodyStreamPtr& Stream, bool Advance, UInt32& IndexSID)
{
    IndexManagerPtr& Manager = Stream->GetIndexManager();
    if (!Manager) {
        Error("Attempted to index a stream with no index manager\n");
        return nullptr;
    }
    IndexTablePtr Table = Manager->MakeIndex();
    if (!Manager->IsCBR) {
        Int32 Added = Manager->AddEntriesToTable(Table, Stream->NextSprinkled, Manager->LastNewEditUnit);
        if (Advance) Stream->NextSprinkled += Added;
    }
    DataChunkPtr Chunk(new DataChunk);
    Table->WriteIndex(*Chunk);
    if (Stream->StreamIndex & BodyStream::StreamIndexSprinkled)
        Stream->PrevSprinkleSize = static_cast<Int64>(Chunk->Size);
    IndexSID = Table->IndexSID;
    return Chunk;
}

Int64 BodyWriter::WritePartition(Int64 Duration, Int64 MaxPartitionSize, bool EndAtDuration)
{
    if (State == BodyStateStart) {
        Error("BodyWriter::WritePartition() called without first calling BodyWriter::WriteHeader()\n");
        return 0;
    }
    // Nothing is written in the footer or done state or without a current stream.
    if (State == BodyStateFooter || State == BodyStateDone || CurrentBodySID == 0
        || CurrentStream == StreamList.end())
        return 0;

    StreamInfoPtr Info = *CurrentStream;
    BodyStreamPtr Stream = Info->Stream;
    UInt32 StreamState = Stream->GetCurrentState();

    switch (StreamState) {
    case BodyStream::BodyStreamBodyWithIndex:
    case BodyStream::BodyStreamBodyNoIndex: {
        bool WithIndex = StreamState == BodyStream::BodyStreamBodyWithIndex;
        // When this partition may not hold header metadata but the pending one carries it (pending
        // metadata, forced, or a nonzero HeaderByteCount), the pending one is closed so the
        // essence starts afresh.
        if ((WithIndex && !IndexSharesWithMetadata) || !EssenceSharesWithMetadata) {
            if (PendingHeader && !PartitionDone
                && (PendingMetadata || ForceMetadata || BasePartition->GetInt64(Labels::HeaderByteCount, 0) != 0))
                PartitionDone = true;
        }

        const UL& BodyKey = GenericStreamPartition ? Labels::GenericStreamPartition
                                                   : Labels::ClosedCompleteBodyPartition;
        // A new partition starts when the last one is done, or the pending one belongs to another
        // BodySID, or nothing is pending. Example: PendingBodySID 0 with the header still pending
        // means the essence joins the header partition.
        if (PartitionDone || (PendingBodySID != CurrentBodySID && (PendingBodySID != 0 || !PendingHeader))) {
            if (PendingHeader) WritePendingPartition();
            Rekey(GenericStreamPartition ? Labels::GenericStreamPartition : Labels::ClosedCompleteBodyPartition);
            PendingHeader = true;
        }

        if (PendingHeader) {
            BasePartition->SetUInt(Labels::BodySID, CurrentBodySID);
            BasePartition->SetUInt64(Labels::BodyOffset, static_cast<UInt64>(Stream->GetWriter()->StreamOffset));
            if (WithIndex) {
                UInt32 IndexSID = 0;
                // Only a sprinkled stream consumes its entries here; a CBR body index leaves
                // NextSprinkled unchanged.
                bool Advance = (Stream->StreamIndex & BodyStream::StreamIndexSprinkled) != 0;
                DataChunkPtr Chunk = MakeIndexChunk(Stream, Advance, IndexSID);
                if (!Chunk) return 0;
                // A partition carrying header metadata keeps its header key.
                if (!PendingMetadata) Rekey(BodyKey);
                BasePartition->SetUInt(Labels::IndexSID, IndexSID);
                PendingIndexData = Chunk;
            } else {
                BasePartition->SetUInt(Labels::IndexSID, 0);
            }
        }

        Int64 Count = WriteEssence(Info, Duration, MaxPartitionSize, EndAtDuration);
        // The writer stays on this stream when it now owes a post-body index partition, so the
        // next call writes that.
        if (Stream->GetCurrentState() != BodyStream::BodyStreamPostBodyIndex) SelectNextStream();
        return Count;
    }

    case BodyStream::BodyStreamPostBodyIndex:
    case BodyStream::BodyStreamPreBodyIndex:
    case BodyStream::BodyStreamStart:
    case BodyStream::BodyStreamHeadIndex: {
        // Index-only partition: any pending partition goes out first, then a closed complete body
        // partition with BodySID 0 and this stream's table is written at once.
        bool Post = StreamState == BodyStream::BodyStreamPostBodyIndex;
        if (PendingHeader) EndPartition();
        UInt32 IndexSID = 0;
        // For a post-body partition of a stream flagged Sprinkled, NextSprinkled stays where the
        // ahead-of-body table left it; every other index-only partition advances it.
        bool Advance = !Post || !(Stream->StreamIndex & BodyStream::StreamIndexSprinkled);
        DataChunkPtr Chunk = MakeIndexChunk(Stream, Advance, IndexSID);
        if (!Chunk) return 0;
        Rekey(Labels::ClosedCompleteBodyPartition);
        BasePartition->SetUInt(Labels::BodySID, 0);
        BasePartition->SetUInt64(Labels::BodyOffset, 0);
        PendingBodySID = 0;
        GenericStreamPartition = false;
        BasePartition->SetUInt(Labels::IndexSID, IndexSID);
        PendingIndexData = Chunk;
        PendingHeader = true;
        EndPartition();
        Stream->GetNextState();
        if (Post) SelectNextStream();
        return 0;
    }

    // Covers done and foot-index states met in the body phase.
    default:
        SelectNextStream();
        return 0;
    }
}

// Duration 0 means no limit; otherwise the edit units count down and, once one call writes at
// least what is left, the writer moves to the footer state. Example: Duration 100 with calls
// returning 60 then 50 leaves 40, then stops. A call that writes nothing and changes neither the
// phase, stream, stream state nor file position returns false.
bool BodyWriter::WriteBody(Int64 Duration, Int64 MaxPartitionSize)
{
    Int64 Remaining = Duration;
    while (State != BodyStateFooter && State != BodyStateDone) {
        // What tells a call that made progress from one that did not.
        UInt32 StateBefore = State;
        UInt32 SIDBefore = CurrentBodySID;
        BodyStream* StreamBefore = (CurrentStream != StreamList.end()) ? (*CurrentStream)->Stream.GetPtr() : nullptr;
        UInt32 StreamStateBefore = StreamBefore ? StreamBefore->State : UInt32(BodyStream::BodyStreamStart);
        Int64 PositionBefore = File->Tell();

        Int64 Count = WritePartition(Remaining, MaxPartitionSize, true);

        if (Duration != 0) {
            if (Count >= Remaining) {
                State = BodyStateFooter;
                break;
            }
            Remaining -= Count;
        }

        if (Count == 0 && State == StateBefore && CurrentBodySID == SIDBefore) {
            BodyStream* StreamAfter =
                (CurrentStream != StreamList.end()) ? (*CurrentStream)->Stream.GetPtr() : nullptr;
            UInt32 StreamStateAfter = StreamAfter ? StreamAfter->State : UInt32(BodyStream::BodyStreamStart);
            if (StreamAfter == StreamBefore && StreamStateAfter == StreamStateBefore && File->Tell() == PositionBefore) {
                Error("BodyWriter::WriteBody() cannot make progress with BodySID %d in state %d - body not finished\n",
                      static_cast<int>(CurrentBodySID), static_cast<int>(StreamStateAfter));
                return false;
            }
        }
    }
    return true;
}

// With a prior sprinkled size Z, the target is the next KAG multiple above Z, one KAG further when
// the gap is under 20. The fill is the target minus the index size, or 0 once past it. Without Z
// the index pads to the next KAG boundary. A fill under 20 grows by one KAG. Example: K 512, Z
// 1000 gives target 1024, and an index of 1010 gives 14, raised to 526.
UInt32 BodyWriter::FooterFillSize(UInt32 K, UInt64 X, Int64 Z)
{
    if (K == 0) return 0;
    UInt64 Target = 0;
    if (Z > 0) {
        UInt64 Rest = static_cast<UInt64>(Z) % K;
        Target = static_cast<UInt64>(Z) + K - Rest;
        if (K - Rest < 20) Target += K;
    }
    UInt64 Fill;
    if (Target == 0)
        Fill = K - X % K;
    else if (X < Target)
        Fill = Target - X;
    else
        return 0;
    if (Fill < 20) Fill += K;
    return static_cast<UInt32>(Fill);
}

void BodyWriter::WriteFooter(bool, bool)
{
    if (!BasePartition) {
        Error("No base partition pack defined before call to BodyWriter::WriteFooter()\n");
        return;
    }
    if (State != BodyStateFooter) {
        Error("BodyWriter::WriteFooter() called when the BodyWriter was not ready to write a footer\n");
        return;
    }

    Rekey(Labels::ClosedCompleteBodyPartition);
    BasePartition->SetUInt(Labels::BodySID, 0);
    BasePartition->SetUInt64(Labels::BodyOffset, 0);
    BasePartition->SetUInt(Labels::IndexSID, 0);
    PendingBodySID = 0;
    GenericStreamPartition = false;
    CurrentBodySID = 0;
    SelectNextStream();

    while (CurrentBodySID != 0 && CurrentStream != StreamList.end()) {
        BodyStreamPtr Stream = (*CurrentStream)->Stream;
        // Open holds the footer-served flags this stream asked for and has not yet been served.
        UInt32 Open = Stream->StreamIndex & ~Stream->FooterIndexFlags & BodyStream::StreamIndexFooterServed;
        if (Open == BodyStream::StreamIndexNone) {
            Stream->StreamIndex = BodyStream::StreamIndexNone;
            Stream->GetNextState();
            SelectNextStream();
            continue;
        }

        IndexManagerPtr Manager = Stream->GetIndexManager();
        if (!Manager) {
            Error("Attempted to index a stream with no index manager\n");
            Stream->GetNextState();
            SelectNextStream();
            continue;
        }

        IndexTablePtr Table = Manager->MakeIndex();
        UInt32 Served;
        // Each pass serves one group of flags and builds one table, and round-robin selection
        // interleaves passes of different streams.
        if (Manager->IsCBR) {
            Served = Open & BodyStream::StreamIndexCBRFooter;
        } else if (Open & BodyStream::StreamIndexSprinkledAny) {
            Manager->AddEntriesToTable(Table, Stream->NextSprinkled, Manager->LastNewEditUnit);
            Served = Open & BodyStream::StreamIndexSprinkledAny;
        } else if (Open & BodyStream::StreamIndexFullFooter) {
            Manager->AddEntriesToTable(Table, FullIndexFirst, FullIndexLast);
            Served = BodyStream::StreamIndexFullFooter;
        } else if (Open & BodyStream::StreamIndexSparseFooter) {
            // Delta entries with negative PosTableIndex are set to 0 before the sparse edit units
            // are added.
            for (DeltaEntry& Entry : Table->DeltaArray)
                if (Entry.PosTableIndex < 0) Entry.PosTableIndex = 0;
            for (Int64 EditUnit : Stream->SparseList) Manager->AddEntriesToTable(Table, EditUnit, EditUnit);
            Served = BodyStream::StreamIndexSparseFooter;
        } else {
            Served = Open;
        }

        // Ending the pending partition first puts each footer table in its own partition.
        if (PendingHeader) EndPartition();

        DataChunkPtr Chunk(new DataChunk);
        Table->WriteIndex(*Chunk);
        // FillHead writes the fill item's key and length into Head and returns its size; the rest
        // of the fill is zeroed.
        if (KAG >= 256) {
            UInt32 Fill = FooterFillSize(KAG, Chunk->Size, Stream->PrevSprinkleSize);
            if (Fill >= 20) {
                UInt8 Head[20];
                const UInt32 HeadSize = MXFFile::FillHead(Head, Fill, true);
                UInt64 At = Chunk->Size;
                Chunk->AppendBytes(HeadSize, Head);
                Chunk->Resize(At + Fill);
                std::memset(Chunk->Data + At + HeadSize, 0, Fill - HeadSize);
            }
        }

        if (Chunk->Size != 0) {
            BasePartition->SetUInt(Labels::IndexSID, Table->IndexSID);
            PendingIndexData = Chunk;
            PendingHeader = true;
        }

        UInt32 Before = Stream->FooterIndexFlags;
        Stream->FooterIndexFlags |= Served;
        // A pass that serves no new flag marks all the stream's flags as served, so the stream
        // cannot loop forever.
        if (Stream->FooterIndexFlags == Before) {
            Error("Internal Error: Failed to clear footer index flag 0x%04x for BodySID 0x%04x\n", Served,
                  CurrentBodySID);
            Stream->FooterIndexFlags = Stream->StreamIndex;
        }
        SelectNextStream();
    }

    // When an index may not share header metadata, the last table goes out in its own partition
    // before the footer.
    if (!IndexSharesWithMetadata && PendingHeader && PendingIndexData && PendingIndexData->Size != 0)
        EndPartition();

    // The footer always carries metadata, without asking the handler, and may hold the last
    // pending table.
    Rekey(Labels::CompleteFooter);
    PendingHeader = true;
    HandlerBypass = true;
    ForceMetadata = true;
    EndPartition();

    State = BodyStateDone;
    // The random index pack starts on a KAG boundary.
    if (KAG > 1) File->Align(false, KAG, 0);
    File->WriteRIP();
}

} // namespace vevido
