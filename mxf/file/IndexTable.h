// Index tables: the map from edit units of one essence stream to byte
// offsets in that stream, as read from IndexTableSegment sets or built
// while writing, and its lookup.
#pragma once

#include <map>
#include <vector>

#include "core/ByteOrder.h"
#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"
#include "mxf/objects/MDObjectPtr.h"
#include "mxf/objects/Rational.h"

namespace vevido {

class IndexTable;
class IndexSegment;
class IndexPos;
class ReorderIndex;
typedef SmartPtr<IndexTable> IndexTablePtr;
typedef ParentPtr<IndexTable> IndexTableParent;
typedef SmartPtr<IndexSegment> IndexSegmentPtr;
typedef SmartPtr<IndexPos> IndexPosPtr;
typedef SmartPtr<ReorderIndex> ReorderIndexPtr;

// Where the fields of an index entry lie in its bytes.
const int TemporalOffsetByte = 0;
const int AnchorOffsetByte = 1;
const int FlagsByte = 2;
const int StreamOffsetByte = 3;
const int SliceOffsetsByte = 11;

// One element of an edit unit, as the 6 bytes of "DeltaEntryType".
struct DeltaEntry {
    Int8 PosTableIndex;     // 0 plain, < 0 temporally reordered, n > 0 pos-table entry n
    UInt8 Slice;            // slice holding the element
    UInt8 ElementDelta[4];  // big-endian bytes from the slice start to the element

    UInt32 GetElementDelta() const { return GetBE32(ElementDelta); }
    void SetElementDelta(UInt32 Value) { PutBE32(ElementDelta, Value); }
};
static_assert(sizeof(DeltaEntry) == 6, "a delta entry is 6 bytes as stored");

// Temporal reordering helper; nothing in the system makes one.
class ReorderIndex : public RefCount<ReorderIndex> {};

// The answer of a lookup.
class IndexPos : public RefCount<IndexPos> {
public:
    Int64 FoundEditUnit = 0;        // edit unit whose entry the answer describes
    Int64 StreamPosition = 0;       // stream offset of the edit unit or sub-item
    Rational PosTableOffset;        // valid when HasPosTableOffset
    bool IsExact = false;           // the requested edit unit and sub-item
    bool IsOtherEditUnit = false;   // describes another edit unit than asked
    bool HasPosTableOffset = false;
    Int8 KeyOffset = 0;             // the entry's AnchorOffset
    Int8 TemporalOffset = 0;
    Int64 KeyStreamPosition = 0;    // key frame's stream offset, -1 when unknown
    UInt8 Flags = 0;
};

// A run of consecutive edit units of a variable-rate table.
class IndexSegment : public RefCount<IndexSegment> {
public:
    IndexTableParent Table;             // owning table (not owned)
    Int64 StartPosition = 0;            // edit unit of the first entry
    Int32 DeltaCount = 0;               // entries of DeltaArray
    std::vector<DeltaEntry> DeltaArray;
    Int32 EntryCount = 0;               // index entries held
    DataChunk IndexEntries;             // EntryCount x the table's IndexEntrySize bytes

    // A new segment of Table starting at Start with a copy of the table's
    // delta array; it is not inserted into the table.
    static IndexSegmentPtr CreateFor(const IndexTablePtr& Table, Int64 Start);

    // Appends one entry built from the arguments; false when the format
    // differs from the table's or the segment is full.
    bool AppendEntry(Int8 TemporalOffset, Int8 KeyOffset, UInt8 Flags, UInt64 StreamOffset,
                     Int32 NSL = 0, const Int32* SliceOffsets = nullptr,
                     Int32 NPE = 0, const Rational* PosTable = nullptr);

    // Appends Count ready-made entries of Size bytes each.
    bool AppendEntries(Int32 Count, Int32 Size, const UInt8* Entries);

private:
    friend class IndexTable;
    // As CreateFor, without taking a reference on the table.
    static IndexSegmentPtr MakeFor(IndexTable* Table, Int64 Start);
};

// The IndexEntryArray values of one IndexTableSegment set kept as their
// bytes while the set is read (MDObject::ReadValue with Reader()), so that
// IndexTable::AddSegment takes the entries from those bytes: no object is
// made per entry and none is encoded again. A value is taken only where the
// object model would give back its entries byte for byte and report nothing
// of each; any other is left to the object model.
class IndexEntryBytes {
public:
    ItemReader Reader();
    // Forgets what was taken, before the next set is read.
    void Clear()
    {
        Arrays.clear();
        Headers.clear();
    }
    // The batch taken for Item, a child of the set read: the count and item
    // size of its header as the object model writes it, and the entries;
    // false when none was taken.
    bool Find(const MDObject* Item, UInt32& Count, UInt32& ItemSize, const UInt8*& Entries, UInt64& Bytes) const;
    // The header of an IndexEntryArray or DeltaEntryArray value as the file
    // holds it, whoever read the value: its count, its item size and the
    // bytes after it; false where none was seen.
    bool FindHeader(const MDObject* Item, UInt32& Count, UInt32& ItemSize, UInt64& Bytes) const;

private:
    struct Array {
        const MDObject* Item;
        UInt32 Count;
        UInt32 ItemSize;
        std::vector<UInt8> Entries;
    };
    std::vector<Array> Arrays;
    struct Header {
        const MDObject* Item;
        UInt32 Count;
        UInt32 ItemSize;
        UInt64 Bytes;
    };
    std::vector<Header> Headers;

    bool Take(MDObject& Item, const UInt8* Buffer, UInt64 Size, UInt64& Consumed);
};

// What one IndexTableSegment set claimed, as read. The table keeps what a
// lookup needs, merged from every set; a reader that judges the index
// against its essence needs what each set said, which the merge loses (a
// constant-rate set adds no segment, a set repeating a start is dropped).
struct IndexSetClaims {
    Int64 Location = -1;         // where its key stands in the file; -1 where not read from one
    Int64 Start = 0;             // IndexStartPosition
    bool HasDuration = false;
    Int64 Duration = 0;          // IndexDuration, where present
    UInt32 EditUnitByteCount = 0;
    bool HasEditRate = false;
    Rational EditRate;           // IndexEditRate, where present
    Int64 IndexSID = -1;         // -1 where absent
    Int64 BodySID = -1;
    Int32 SliceCount = 0;
    Int32 PosTableCount = 0;
    // Its IndexEntryArray as the file holds it: the entries its header
    // counts, their size, and those its bytes hold of that size (-1: no
    // array, or its header was not seen).
    Int64 EntriesCounted = -1, EntrySize = -1, EntriesHeld = -1;
    Int32 EntriesTaken = 0; // the entries the table took from it
    // Its DeltaEntryArray likewise: the entries its header counts, their
    // size, and those of 6 bytes (a delta entry's size) its bytes hold.
    Int64 DeltasCounted = -1, DeltaSize = -1, DeltasHeld = -1;
    // Its SliceCount or PosTableCount differs from the table's: refused.
    bool OtherFormat = false;
    // It starts where a set read before it starts, and gives other entries
    // for the edit units both hold.
    bool OtherEntries = false;
};

// The index of one index stream.
class IndexTable : public RefCount<IndexTable> {
public:
    Int64 CBRDuration = 0;              // edit units a constant-rate table covers from 0; 0 unknown
    UInt32 IndexSID = 0;
    UInt32 BodySID = 0;
    Rational EditRate;
    UInt32 EditUnitByteCount = 0;       // non-zero: constant bytes per edit unit
    Int32 DeltaCount = 0;               // entries of DeltaArray
    std::vector<DeltaEntry> DeltaArray;
    std::map<Int64, IndexSegmentPtr> Segments;  // by start position
    Int32 NSL = 0;                      // slice offsets per index entry
    Int32 NPE = 0;                      // pos-table entries per index entry
    Int32 IndexEntrySize = 11;          // 11 + 4 x NSL + 8 x NPE
    ReorderIndexPtr Reorder;            // unused by the system
    Int64 PrechargeSize = 0;            // added to each segment's start when written
    // Every set AddSegment(MDObjectPtr) was given, in order: what each
    // claimed (beside the fields above, which a lookup reads).
    std::vector<IndexSetClaims> SetClaims;
    // Whether a lookup reports a delta entry that names a slice or a
    // pos-table entry the index entries lack (it is answered all the
    // same). A reader that judges the index against its essence names
    // that itself, among the index's other claims, and turns this off.
    bool ReportsDeltaFaults = true;

    IndexTable() = default;

    // Replaces the delta array with one entry per element; a size of 0
    // ends a slice. Sets NSL, NPE and IndexEntrySize.
    void BuildDeltaArray(Int32 Count, const UInt32* ElementSizes);

    // Merges one IndexTableSegment set into the table; null for a
    // constant-rate segment or a refused one.
    IndexSegmentPtr AddSegment(MDObjectPtr Segment);
    // As AddSegment, with the entry arrays Entries took while the set was read.
    IndexSegmentPtr AddSegment(MDObjectPtr Segment, const IndexEntryBytes& Entries);

    // The segment starting exactly at Start, made and inserted when missing.
    IndexSegmentPtr AddSegment(Int64 Start);

    // The segment an entry for EditUnit is appended to.
    IndexSegmentPtr FindSegmentFor(Int64 EditUnit);

    // Appends the entry of EditUnit; existing entries are never replaced.
    bool AppendEntry(Int64 EditUnit, Int8 TemporalOffset, Int8 KeyOffset, UInt8 Flags,
                     UInt64 StreamOffset, Int32 NSL = 0, const Int32* SliceOffsets = nullptr,
                     Int32 NPE = 0, const Rational* PosTable = nullptr);

    // Where EditUnit (or its element SubItem) lies; never null.
    IndexPosPtr Lookup(Int64 EditUnit, Int32 SubItem = 0, bool Reorder = true);
    // The same answer in the caller's object, whatever it held: nothing is
    // allocated per lookup.
    void Lookup(IndexPos& Answer, Int64 EditUnit, Int32 SubItem = 0, bool Reorder = true);

    // Appends the table as IndexTableSegment sets; returns Out's size.
    UInt64 WriteIndex(DataChunk& Out);

private:
    // Of the constant-rate sets read: the furthest end of those with a
    // duration, and whether one without a duration was read.
    Int64 CBRReach = 0;
    bool CBROpen = false;

    // Fills Ret, which holds the values of a new IndexPos.
    void DoLookup(IndexPos& Ret, Int64 EditUnit, Int32 SubItem, bool UseReorder);

    IndexTable(const IndexTable&) = delete;
    IndexTable& operator=(const IndexTable&) = delete;
};

} // namespace vevido
