// Writes the essence of one essence container (one BodySID) as
// generic-container content: numbers its streams, keys every item, orders
// the items of a content package and writes them with KLV fill on the KAG,
// offering each item's stream offset to its index manager.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/essence/EssenceSource.h"
#include "mxf/file/IndexManager.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/MXFFile.h"

namespace vevido {

class BodyStream;
typedef SmartPtr<BodyStream> BodyStreamPtr;

class GCWriter;
typedef SmartPtr<GCWriter> GCWriterPtr;

class GCWriter : public RefCount<GCWriter> {
public:
    // One defined stream.
    struct StreamInfo {
        DataChunkPtr SpecifiedKey;
        bool NonGC = false;
        UInt8 Type = 0;             // key byte 12
        UInt8 SchemeOrCount = 0;    // key byte 13: position at first, then the count of the type
        UInt8 Element = 0;          // key byte 14
        UInt8 SubOrNumber = 0;      // key byte 15
        UInt8 RegDes = 0x02;        // byte 5 of system-item keys
        UInt8 RegVer = 1;           // byte 7 of generated keys
        UInt32 LenSize = 0;         // BER length size of clip-wrapped items
        IndexManagerPtr IndexMan;
        Int32 IndexSubStream = 0;
        bool IndexFiller = false;
        bool IndexClip = false;
        bool CountFixed = false;
        UInt32 WriteOrder = 0;
    };

    // One item waiting for Flush.
    struct WriteBlock {
        UInt64 Size = 0; // bytes in Buffer
        std::unique_ptr<UInt8[]> Buffer;
        DataChunkPtr Data;   // written after Buffer, held rather than copied
        UInt64 DataSize = 0; // bytes of Data the length in Buffer announces
        EssenceSourcePtr Source;
        KLVObjectPtr KLVSource;
        UInt32 LenSize = 0;
        IndexManagerPtr IndexMan;
        BodyStreamPtr Stream;
        Int32 IndexSubStream = 0;
        bool IndexFiller = false;
        bool IndexClip = false;
        bool FastClipWrap = false;
    };

    // Element numbers start at StreamBase.
    GCWriter(MXFFilePtr File, UInt32 BodySID = 0, Int32 StreamBase = 1);
    ~GCWriter() override;

    GCWriter(const GCWriter&) = delete;
    GCWriter& operator=(const GCWriter&) = delete;

    Int32 DefineStream(UInt8 Type, UInt8 Element, UInt32 LenSize = 0);
    Int32 DefineKeyedStream(DataChunkPtr Key, UInt32 LenSize = 0, bool NonGC = false);
    // The IndexFiller argument has no effect: filler is never indexed.
    void AddStreamIndex(Int32 StreamID, IndexManagerPtr IndexMan, Int32 IndexSubStream, bool IndexFiller = false,
                        bool IndexClip = false);

    void AddSystemData(Int32 StreamID, UInt64 Size, const UInt8* Data);
    void AddSystemData(Int32 StreamID, DataChunkPtr Chunk);
    void AddEssenceData(Int32 StreamID, UInt64 Size, const UInt8* Data, BodyStreamPtr Stream = nullptr);
    // The chunk is held until Flush writes it: it must not change before.
    void AddEssenceData(Int32 StreamID, DataChunkPtr Chunk, BodyStreamPtr Stream = nullptr);
    // A clip-wrapped item whose data Flush pulls from Source.
    void AddEssenceData(Int32 StreamID, EssenceSourcePtr Source, bool FastClipWrap = false,
                        BodyStreamPtr Stream = nullptr);

    // Writes every queued item; false when a write came short (reported once
    // per writer; the file keeps its own sticky write-error flag).
    bool Flush();

    // Drops every queued item unwritten, releasing the streams they hold.
    void ClearQueue();

    void SetRelativeWriteOrder(Int32 StreamID, UInt32 Type, Int32 Position);
    Int32 GetWriteOrder(Int32 StreamID);
    void SetPrechargeSize(Int64 Precharge);

    UInt32 GetBodySID() const { return BodySID; }
    Int32 GetStreamCount() const { return StreamCount; }
    // The record of a defined stream; null for an unknown ID.
    const StreamInfo* GetStreamInfo(Int32 StreamID) const;
    std::size_t QueuedItems() const { return WriteQueue.size(); }
    bool WriteFailed() const { return ShortWrite; }

    // Set and read by the body writer.
    UInt32 KAGSize = 1;
    bool ForceFillerBER4 = false;
    Int64 IndexEditUnit = 0;
    Int64 StreamOffset = 0;

protected:
    MXFFilePtr File;
    UInt32 BodySID;
    Int32 StreamTableSize = 16;
    Int32 StreamCount = 0;
    UInt8 StreamBase;
    std::vector<StreamInfo> StreamTable;
    Int64 PrechargeSize = 0;
    std::map<UInt32, Int32> WriteOrderMap;
    std::map<UInt32, WriteBlock> WriteQueue;
    bool ShortWrite = false;

    Int32 NewStream();
    UInt32 ComputeWriteOrder(UInt8 Type, UInt32 Position, UInt8 Number, bool NonGC) const;
    // The 16 key bytes of an essence item of Info.
    void BuildEssenceKey(StreamInfo& Info, UInt8* Key);
    void Queue(Int32 StreamID, WriteBlock&& Block);
    // Writes Data and then MoreSize bytes of More as one item of Size +
    // MoreWanted bytes (MoreSize when larger), counts what was written and
    // notes a short item.
    void WriteCounted(const UInt8* Data, std::size_t Size, const UInt8* More = nullptr, std::size_t MoreSize = 0,
                      std::size_t MoreWanted = 0);
    void FillToKAG();
    void WriteClip(WriteBlock& Block, Int64 OffsetAtEntry);
};

} // namespace vevido
