// Lays out a whole MXF file after its header metadata is built: the header
// partition, body partitions with the generic-container essence of its body
// streams and the index table segments their flags ask for, the footer with
// a copy of the header metadata, and the random index pack.
#pragma once

#include <list>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/essence/BodyStream.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {

class BodyWriter;
typedef SmartPtr<BodyWriter> BodyWriterPtr;

// Decides whether a partition carries header metadata (nothing sets one).
class BodyWriterHandler : public RefCount<BodyWriterHandler> {
public:
    ~BodyWriterHandler() override {}
    virtual bool IncludeMetadata(BodyWriterPtr& Writer, UInt32 BodySID, UInt32 IndexSID) = 0;
};

typedef SmartPtr<BodyWriterHandler> BodyWriterHandlerPtr;

// Set by nobody: clip-wrapped items then carry their real length.
inline bool FastClipWrap = false;

class BodyWriter : public RefCount<BodyWriter> {
public:
    // One added body stream.
    class StreamInfo : public RefCount<StreamInfo> {
    public:
        bool Active = true;
        BodyStreamPtr Stream;
        Int64 StopAfter = 0;    // 0: no limit
    };
    typedef SmartPtr<StreamInfo> StreamInfoPtr;
    typedef std::list<StreamInfoPtr> StreamInfoList;

    // Writer states.
    enum WriterState : UInt32 {
        BodyStateStart = 0,
        BodyStateHeader = 1,
        BodyStateBody = 2,
        BodyStateFooter = 3,
        BodyStateDone = 4
    };

    explicit BodyWriter(MXFFilePtr DestFile);
    ~BodyWriter() override;

    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    void SetKAG(UInt32 NewKAG);
    UInt32 GetKAG() const { return KAG; }
    void SetForceBER4(bool Force) { ForceBER4 = Force; }
    bool GetForceBER4() const { return ForceBER4; }
    void SetPartition(PartitionPtr ThePartition) { BasePartition = ThePartition; }
    PartitionPtr GetPartition() const { return BasePartition; }

    bool AddStream(BodyStreamPtr Stream, Int64 StopAfter = 0);

    // The two flags have no effect.
    void WriteHeader(bool IsClosed = true, bool IsComplete = true);
    void EndPartition();
    // Edit units written; the maximum partition size has no effect.
    Int64 WritePartition(Int64 Duration = 0, Int64 MaxPartitionSize = 0, bool EndAtDuration = false);
    // False when the body could not be finished (a stream that needs an
    // index but has no index manager stops the loop).
    bool WriteBody(Int64 Duration = 0, Int64 MaxPartitionSize = 0);
    void WriteFooter(bool WriteMetadata = false, bool IsComplete = true);

    UInt32 GetState() const { return State; }
    UInt32 GetCurrentBodySID() const { return CurrentBodySID; }
    const StreamInfoList& GetStreams() const { return StreamList; }
    // True once a stream's GCWriter or the file reported a failed write.
    bool WriteFailed() const;

    UInt32 MinPartitionSize = 0;
    UInt32 MinPartitionFiller = 0;
    bool IndexSharesWithMetadata = true;
    bool EssenceSharesWithMetadata = false;

protected:
    UInt32 State = BodyStateStart;
    MXFFilePtr File;
    StreamInfoList StreamList;
    UInt32 KAG = 0;
    bool ForceBER4 = false;
    PartitionPtr BasePartition;
    BodyWriterHandlerPtr PartitionHandler;
    UInt32 CurrentBodySID = 0;
    bool PartitionDone = false;
    StreamInfoList::iterator CurrentStream;
    bool PendingHeader = false;     // the base partition describes a partition not yet written
    bool PendingMetadata = false;
    bool HandlerBypass = false;
    bool ForceMetadata = false;
    bool GenericStreamPartition = false;
    DataChunkPtr PendingIndexData;
    UInt32 PendingBodySID = 0;
    bool FlushFailed = false;

    void SelectNextStream();
    void WritePendingPartition();
    Int64 WriteEssence(StreamInfoPtr& Info, Int64 Duration, Int64 MaxPartitionSize, bool EndAtDuration);
    Int64 WriteFrameLoop(StreamInfoPtr& Info, Int64 Duration, bool EndAtDuration, bool Indexing, bool FirstSparse);
    Int64 WriteClipLoop(StreamInfoPtr& Info, bool Indexing);
    // The edit unit of an end-of-stream or stop entry: AcceptProvisional,
    // else LastNewEditUnit (IndexManager::NoEditUnit when none).
    static Int64 LastEditUnit(const IndexManagerPtr& Manager);
    void EndOfStreamEntries(BodyStreamPtr& Stream, const IndexManagerPtr& Manager);
    void Rekey(const UL& Key);
    // The fill to append to a footer index chunk of DataSize bytes.
    static UInt32 FooterFillSize(UInt32 KAG, UInt64 DataSize, Int64 SprinkledSize);

    // Index table chunk of Stream for state 3/5/2 partitions; null after a report.
    DataChunkPtr MakeIndexChunk(BodyStreamPtr& Stream, bool Advance, UInt32& IndexSID);

public:
    // Exposed for tests of the footer fill arithmetic.
    static UInt32 FooterIndexFill(UInt32 KAGSize, UInt64 IndexSize, Int64 SprinkledSize)
    {
        return FooterFillSize(KAGSize, IndexSize, SprinkledSize);
    }
};

} // namespace vevido
