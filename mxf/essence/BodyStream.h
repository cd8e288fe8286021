// One essence container of a file being written: its sources (one BodySID),
// its index policy and index manager, and the progress state that the body
// writer steps through.
#pragma once

#include <list>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/essence/EssenceSource.h"
#include "mxf/essence/GCWriter.h"
#include "mxf/file/IndexManager.h"

namespace vevido {

typedef std::list<EssenceSourcePtr> EssenceSourceList;

class BodyStream : public RefCount<BodyStream> {
public:
    // Progress states.
    enum StateType : UInt32 {
        BodyStreamStart = 0,
        BodyStreamHeadIndex = 1,        // index table in the header partition
        BodyStreamPreBodyIndex = 2,     // index-only partition before the next body partition
        BodyStreamBodyWithIndex = 3,    // body partition with an index table ahead of its essence
        BodyStreamBodyNoIndex = 4,      // body partition with essence only
        BodyStreamPostBodyIndex = 5,    // index-only partition after a body partition
        BodyStreamFootIndex = 6,        // index table due in the footer
        BodyStreamDone = 7
    };

    // Index flags.
    enum IndexType : UInt32 {
        StreamIndexNone = 0,
        StreamIndexFullFooter = 0x01,
        StreamIndexSparseFooter = 0x02,
        StreamIndexSprinkled = 0x04,
        StreamIndexSprinkledIsolated = 0x08,
        StreamIndexCBRHeader = 0x10,
        StreamIndexCBRHeaderIsolated = 0x20,
        StreamIndexCBRFooter = 0x40,
        StreamIndexCBRBody = 0x80,
        StreamIndexCBRIsolated = 0x100,
        StreamIndexCBRPreIsolated = 0x200,

        // The combinations the state steps and the footer test.
        // An index table in the header partition.
        StreamIndexInHeader = StreamIndexCBRHeader | StreamIndexCBRHeaderIsolated,
        // An index table ahead of the essence of a body partition.
        StreamIndexAheadOfBody = StreamIndexCBRBody | StreamIndexSprinkled,
        // An index-only partition after a body partition.
        StreamIndexAfterBody = StreamIndexSprinkledIsolated | StreamIndexCBRIsolated,
        // Index tables spread over the body; what is left goes in the footer.
        StreamIndexSprinkledAny = StreamIndexSprinkled | StreamIndexSprinkledIsolated,
        // The flags that always put an index table in the footer.
        StreamIndexFooterOnly = StreamIndexFullFooter | StreamIndexSparseFooter | StreamIndexCBRFooter,
        // Every flag the footer serves.
        StreamIndexFooterServed = StreamIndexFooterOnly | StreamIndexSprinkledAny
    };

    // Wrapping 2 is clip wrapping; anything else frame wrapping.
    enum WrapType : UInt32 { StreamWrapOther = 0, StreamWrapFrame = 1, StreamWrapClip = 2 };

    static constexpr Int64 NoGatheringEditUnit = -0x7FFFFFFF;

    EssenceSourceList Sources;
    EssenceSourcePtr MasterSource;
    UInt32 State = BodyStreamStart;
    UInt32 StreamIndex = StreamIndexNone;   // index flags
    UInt32 FooterIndexFlags = 0;            // footer flags already served
    UInt32 BodySID;
    UInt32 IndexSID = 0;
    UInt32 StreamWrap = StreamWrapOther;
    bool EssencePendingData = false;        // an edit unit is queued but not flushed
    bool EndOfStream = false;
    Int64 NextSprinkled = 0;                // first edit unit not yet in a written index segment
    Int64 PrevSprinkleSize = 0;             // bytes of the last sprinkled index
    bool IndexEndEntry = false;             // option: one more entry after the last edit unit
    bool ValueRelativeIndexing = false;     // option: copied into the manager's RelativeOffsets
    Int64 PrechargeLeft = 0;
    Int64 GatheringEditUnit = NoGatheringEditUnit;
    UInt32 KAGSize = 0;                     // 0: the body writer's
    bool ForceBER4 = false;                 // option
    bool EditAlign = false;                 // split-point option
    std::list<Int64> SparseList;

    BodyStream(UInt32 SID, EssenceSourcePtr Master, DataChunkPtr Key = nullptr);
    ~BodyStream() override;

    BodyStream(const BodyStream&) = delete;
    BodyStream& operator=(const BodyStream&) = delete;

    void AddSubStream(EssenceSourcePtr Source, DataChunkPtr Key = nullptr);

    // Binds the writer; the stream owns it from now on.
    void SetWriter(GCWriterPtr Writer);
    GCWriterPtr& GetWriter() { return StreamWriter; }

    void InitIndexManager();
    IndexManagerPtr& GetIndexManager();

    UInt32 GetNextState();
    UInt32 GetCurrentState();
    Int64 GetNextEditUnit();

    // Drops the items queued in the writer unwritten (they hold this stream).
    void ReleaseQueue();

    IndexManagerPtr IndexMan;

protected:
    GCWriterPtr StreamWriter;

    void DefineSourceStream(const EssenceSourcePtr& Source, DataChunkPtr Key, bool NonGC);
};

typedef SmartPtr<BodyStream> BodyStreamPtr;

} // namespace vevido
