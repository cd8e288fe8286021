// Producers of essence for the writing side: one EssenceSource per stream of
// essence, pulled edit unit by edit unit by the body writer and keyed and
// wrapped by the generic-container writer.
#pragma once

#include <string>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/IndexManager.h"
#include "mxf/objects/MDObjectPtr.h"
#include "mxf/objects/Rational.h"

namespace vevido {

class BodyStream;
class EssenceSource;
typedef SmartPtr<EssenceSource> EssenceSourcePtr;

class EssenceSource : public RefCount<EssenceSource> {
public:
    // The GC stream number given by the stream's GCWriter; -1 until then.
    Int32 StreamID = -1;

protected:
    IndexManagerPtr IndexMan;
    Int32 IndexStreamID = 0;
    DataChunkPtr SpecifiedKey;      // null: the writer builds the standard key
    bool NonGC = false;             // SpecifiedKey is used unchanged
    MDObjectPtr Descriptor;

public:
    // The body stream holding this source (set by BodyStream).
    ParentPtr<BodyStream> Stream;

    EssenceSource() = default;
    ~EssenceSource() override;

    EssenceSource(const EssenceSource&) = delete;
    EssenceSource& operator=(const EssenceSource&) = delete;

    // ---- Describing and delivering the essence (a concrete source supplies these)

    // Bytes the following GetEssenceData(0, 0x2000000) calls deliver (clip wrapping).
    virtual UInt64 GetEssenceDataSize() = 0;
    // Frame wrapping (0, 0): one edit unit, or null when nothing is left.
    // The chunk belongs to the caller.
    virtual DataChunkPtr GetEssenceData(UInt64 Size = 0, UInt64 MaxSize = 0) = 0;
    virtual bool EndOfItem() = 0;
    virtual bool EndOfData() = 0;
    // Stands in for an edit unit the source has no data for; null: none.
    virtual DataChunkPtr GetSubstituteData() { return nullptr; }
    virtual UInt8 GetGCEssenceType() = 0;
    virtual UInt8 GetGCElementType() = 0;
    // May a new partition begin with the edit unit just read.
    virtual bool IsSplitPoint() { return true; }
    virtual Rational GetEditRate() = 0;
    // The edit unit the next GetEssenceData call starts in.
    virtual Int64 GetCurrentPosition() = 0;
    // Length-field size of clip-wrapped items; 0 = shortest form.
    virtual UInt32 GetBERLengthSize() { return 0; }
    // The rate cannot be changed: true only for the current one.
    virtual bool SetEditRate(Rational EditRate);
    virtual bool ApplyOption(std::string /*Option*/) { return false; }
    // Non-zero: every edit unit has this many bytes.
    virtual UInt32 GetBytesPerEditUnit(UInt32 /*KAGSize*/ = 1) { return 0; }

    // ---- Indexing, keys and kinds

    virtual void SetIndexManager(IndexManagerPtr Manager, Int32 StreamID);
    virtual IndexManagerPtr& GetIndexManager() { return IndexMan; }
    virtual Int32 GetIndexStreamID() { return IndexStreamID; }
    virtual void SetKey(DataChunkPtr Key, bool NonGC = false);
    virtual DataChunkPtr& GetKey() { return SpecifiedKey; }
    virtual bool GetNonGC() { return NonGC; }
    virtual bool IsSystemSource() { return false; }
    virtual bool IsGenericStreamData() { return false; }
    virtual bool IsPictureEssence();
    virtual bool IsSoundEssence();
    virtual bool IsDataEssence();
    virtual bool IsCompoundEssence();
    virtual Int32 GetRelativeWriteOrder() { return 0; }
    virtual UInt32 GetRelativeWriteOrderType() { return 0; }
    // Edit units delivered before the stream's origin.
    virtual Int64 GetPrechargeSize() { return 0; }
    // Subtracted by the index manager from offered edit units; -1: keep its own.
    virtual Int64 GetIndexEditUnitOffset() { return 0; }
    virtual std::string GetName() { return "Unnamed EssenceSource object"; }
    virtual void AttachToStream(BodyStream* /*Stream*/) {}
    virtual void AttachSystemStream(BodyStream* /*Stream*/) {}

    // ---- System items (see SystemSource)

    virtual Int32 GetSystemItemCount() { return 0; }
    virtual Int32 GetSystemItemStreamID(Int32 /*Item*/) { return -1; }
    virtual DataChunkPtr GetSystemItemData(Int32 /*Item*/) { return nullptr; }

    virtual void SetDescriptor(MDObjectPtr Desc) { Descriptor = Desc; }
    virtual MDObjectPtr GetDescriptor() { return Descriptor; }
};

// A source of system items instead of essence elements; the writer tells it
// apart by IsSystemSource and reaches its items through a cast.
class SystemSource : public EssenceSource {
public:
    bool IsSystemSource() override { return true; }
};

// SystemSource shares the count part of EssenceSource.
template<> struct CountedBase<SystemSource> { typedef EssenceSource type; };
typedef SmartPtr<SystemSource> SystemSourcePtr;

} // namespace vevido
