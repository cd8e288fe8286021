// The essence loop of the body writer: gathers one edit unit from every
// source of the current stream, queues it in the stream's GCWriter and
// flushes unit after unit until the partition has to end.
#include "mxf/essence/BodyWriter.h"

#include "core/Messages.h"

namespace vevido {

Int64 BodyWriter::LastEditUnit(const IndexManagerPtr& Manager)
{
    // An accepted provisional entry wins; otherwise the manager's last new edit unit is used,
    // which may itself be NoEditUnit.
    Int64 EditUnit = Manager->AcceptProvisional();
    if (EditUnit == IndexManager::NoEditUnit) EditUnit = Manager->LastNewEditUnit;
    return EditUnit;
}

// Gives every source of the stream one index entry for the edit unit after the last one indexed,
// at the writer's current stream offset, so the index ends where the stream does.
void BodyWriter::EndOfStreamEntries(BodyStreamPtr& Stream, const IndexManagerPtr& Manager)
{
    Int64 EditUnit = LastEditUnit(Manager);
    // Nothing has been indexed yet, so no end entry is recorded.
    if (EditUnit == IndexManager::NoEditUnit) return;
    GCWriterPtr& Writer = Stream->GetWriter();
    Int64 Offset = Writer->StreamOffset - (Manager->RelativeOffsets ? 25 : 0);
    for (EssenceSourcePtr& Source : Stream->Sources)
        Manager->RecordEditUnit(Source->GetIndexStreamID(), EditUnit + 1, Offset);
}

Int64 BodyWriter::WriteEssence(StreamInfoPtr& Info, Int64 Duration, Int64 /*MaxPartitionSize*/, bool EndAtDuration)
{
    BodyStreamPtr Stream = Info->Stream;
    GCWriterPtr Writer = Stream->GetWriter();
    if (!Writer) return 0;

    // The stream's own KAG wins where it is non-zero; otherwise the writer-wide KAG applies.
    Writer->KAGSize = Stream->KAGSize ? Stream->KAGSize : KAG;
    Writer->ForceFillerBER4 = ForceBER4 || Stream->ForceBER4;

    if (!Stream->IndexMan) Stream->InitIndexManager();
    // Per-unit indexing needs an index requested for the stream, a manager, and a manager that is
    // not CBR.
    bool Indexing = Stream->StreamIndex != BodyStream::StreamIndexNone && Stream->IndexMan && !Stream->IndexMan->IsCBR;

    // Clip-wrapped streams take a separate path that writes everything in one flush.
    if (Stream->StreamWrap == BodyStream::StreamWrapClip) return WriteClipLoop(Info, Indexing);

    // Where a unit is still pending from the previous call, that call already added its sparse
    // entry, so none is added again here.
    bool FirstSparse =
        Indexing && !Stream->EssencePendingData && (Stream->StreamIndex & BodyStream::StreamIndexSparseFooter);
    return WriteFrameLoop(Info, Duration, EndAtDuration, Indexing, FirstSparse);
}

// Returns the units counted in this call, including one left queued and unflushed at a stop; a
// unit already gathered by an earlier call is reused rather than read again.
Int64 BodyWriter::WriteFrameLoop(StreamInfoPtr& Info, Int64 Duration, bool EndAtDuration, bool Indexing,
                                 bool FirstSparse)
{
    BodyStreamPtr Stream = Info->Stream;
    GCWriterPtr Writer = Stream->GetWriter();

    Int64 Count = 0;
    Int64 Remaining = Duration;
    bool DurationDone = false;
    bool FirstUnit = true;

    for (;;) {
        if (!Stream->EssencePendingData) {
            // The precharge left is taken before gathering, so every source in this pass is tested
            // against the same value.
            Int64 Precharge = Stream->PrechargeLeft;
            Stream->GatheringEditUnit = BodyStream::NoGatheringEditUnit;
            Stream->GatheringEditUnit = Stream->GetNextEditUnit();

            bool Data = false;
            for (EssenceSourcePtr& Source : Stream->Sources) {
                // Only the first source of the first gathered unit adds the sparse entry, so a
                // stream with no sources adds none.
                if (FirstSparse) {
                    Stream->SparseList.push_back(Stream->GatheringEditUnit);
                    FirstSparse = false;
                }

                if (Source->IsSystemSource()) {
                    Int32 Items = Source->GetSystemItemCount();
                    for (Int32 i = 0; i < Items; ++i) {
                        DataChunkPtr Item = Source->GetSystemItemData(i);
                        if (Item) Writer->AddSystemData(Source->GetSystemItemStreamID(i), Item);
                    }
                    // A system source counts as data only when it reports at least one item.
                    if (Items > 0) Data = true;
                    continue;
                }

                DataChunkPtr Chunk;
                // During precharge a source is read only once the precharge left has fell to its
                // own size: with PrechargeLeft 3 and a source precharge of 2, the source gets
                // substitute or empty chunks until PrechargeLeft is 2.
                if (Precharge == 0 || Source->GetPrechargeSize() >= Precharge) {
                    Chunk = Source->GetEssenceData(0, 0);
                    if (Chunk) Data = true;
                }
                if (!Chunk) Chunk = Source->GetSubstituteData();
                // Every non-system source adds a chunk for every unit: its own data, else its
                // substitute, else an empty chunk.
                if (!Chunk) Chunk = new DataChunk;
                Writer->AddEssenceData(Source->StreamID, Chunk, Stream);
                // While no body SID is pending, the flag follows the sources, and the last source
                // read decides it.
                if (PendingBodySID == 0) GenericStreamPartition = Source->IsGenericStreamData();
            }
            Stream->GatheringEditUnit = BodyStream::NoGatheringEditUnit;

            // Passes with no data during precharge go on; only a dataless pass outside precharge
            // ends the stream.
            if (!Data && Precharge == 0) {
                // The sources are exhausted: what was queued in this pass
                // is never written.
                Stream->EndOfStream = true;
                Stream->GetNextState();
                IndexManagerPtr Manager = Stream->IndexMan;
                if (Manager && Stream->IndexEndEntry) EndOfStreamEntries(Stream, Manager);
                return Count;
            }
            // The precharge counts down by one for each unit gathered and stops at zero.
            if (Precharge != 0 && Stream->PrechargeLeft != 0) --Stream->PrechargeLeft;
            PendingBodySID = CurrentBodySID;
        }

        // A pending partition header is written only before the first unit of this call.
        if (FirstUnit && PendingHeader) WritePendingPartition();

        ++Count;

        bool LastUnit = false;
        // A negative StopAfter stops at once: the gathered unit stays queued, and the stream is
        // made inactive.
        if (Info->StopAfter < 0) {
            Info->Active = false;
            Stream->EssencePendingData = true;
            PartitionDone = true;
            Stream->GetNextState();
            return Count;
        }
        if (Info->StopAfter > 0) {
            // The unit that brings StopAfter down to zero is the last one, and it ends the
            // partition.
            if (--Info->StopAfter == 0) {
                PartitionDone = true;
                LastUnit = true;
            }
        }

        // Duration 0 means no limit. A negative Duration makes this true on every pass: with -1,
        // the first unit is flushed, and from the second unit on the loop stops at the first split
        // point allowed.
        if (Duration != 0 && Remaining < 1) {
            Remaining = 1;
            DurationDone = true;
        }
        --Remaining;

        if (DurationDone && !FirstUnit) {
            // With EditAlign set, the stop waits for the master source's split point; with
            // EditAlign but no master source, it never stops here.
            if (!Stream->EditAlign || (Stream->MasterSource && Stream->MasterSource->IsSplitPoint())) {
                if (Indexing && (Stream->StreamIndex & BodyStream::StreamIndexSparseFooter))
                    Stream->SparseList.push_back(LastEditUnit(Stream->IndexMan));
                // The unit stays queued and opens the next call.
                Stream->EssencePendingData = true;
                if (EndAtDuration) {
                    PartitionDone = true;
                    Stream->GetNextState();
                }
                return Count;
            }
        }

        // A failed flush is only recorded, and writing goes on.
        if (!Writer->Flush()) FlushFailed = true;
        Stream->EssencePendingData = false;
        FirstUnit = false;

        // A positive Duration returns once that many units are flushed: with Duration 2, Remaining
        // goes 2→1→0, and the call returns after the second flush.
        if (Duration > 0 && Remaining <= 0) {
            PendingBodySID = CurrentBodySID;
            return Count;
        }
        if (LastUnit) {
            Stream->GetNextState();
            return Count;
        }
    }
}

// Hands each source whole to the writer, writes the partition header if one is due, flushes once
// and ends the stream; it always returns 0.
Int64 BodyWriter::WriteClipLoop(StreamInfoPtr& Info, bool Indexing)
{
    BodyStreamPtr Stream = Info->Stream;
    GCWriterPtr Writer = Stream->GetWriter();

    for (EssenceSourcePtr& Source : Stream->Sources) {
        Writer->AddEssenceData(Source->StreamID, Source, FastClipWrap, Stream);
        // The flag is set from the sources only when the pending body SID is not this stream's,
        // and the last source decides it.
        if (PendingBodySID != Stream->BodySID) GenericStreamPartition = Source->IsGenericStreamData();
    }

    if (PendingHeader) WritePendingPartition();
    if (!Writer->Flush()) FlushFailed = true;
    Stream->EndOfStream = true;

    if (Indexing) {
        IndexManagerPtr Manager = Stream->IndexMan;
        // The stream's last indexed unit always goes into the sparse list, whatever StreamIndex
        // asks for.
        Stream->SparseList.push_back(LastEditUnit(Manager));
        if (Stream->IndexEndEntry) EndOfStreamEntries(Stream, Manager);
    }

    Stream->GetNextState();
    return 0;
}

} // namespace vevido
