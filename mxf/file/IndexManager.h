// Collects the index of one body stream while it is written, from the
// parties that learn each part of an entry at different times, and turns
// it into index tables.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/IndexTable.h"

namespace vevido {

class IndexManager;
typedef SmartPtr<IndexManager> IndexManagerPtr;

class IndexManager : public RefCount<IndexManager> {
public:
    // What is known of one edit unit.
    struct IndexEntryRecord {
        bool HasStreamOffset = false;
        Int32 Flags = 0;                    // low 8 bits are written
        Int32 KeyOffset = 0;                // low 8 bits are written
        Int32 TemporalOffset = 0;           // low 8 bits are written
        std::vector<Int64> StreamOffsets;   // one per sub-stream
    };

    // "No edit unit": the smallest Int64 plus one.
    static constexpr Int64 NoEditUnit = INT64_MIN + 1;

    bool FormatFixed = false;               // the sub-stream list is closed
    bool IsCBR;                             // every sub-stream has a fixed size
    Int32 StreamCount = 1;
    std::vector<UInt32> ElementSizes;       // per sub-stream; 0 = variable
    Int64 PrechargeSize = 0;
    std::map<Int64, IndexEntryRecord> Entries;
    std::map<Int64, Int32> PendingTemporalOffsets;
    UInt32 BodySID = 0;
    UInt32 IndexSID = 0;
    Rational EditRate;                      // 1/1 until set
    Int64 LastNewEditUnit = NoEditUnit;     // newest record's edit unit
    bool RelativeOffsets = false;           // read by the generic-container writer
    Int64 EditUnitOffset = 0;               // subtracted from the edit units offered

    // Sub-stream 0 of ElementSize bytes per edit unit; pos tables are not
    // supported, so PosTableIndex is not kept.
    IndexManager(Int32 PosTableIndex, UInt32 ElementSize);

    // Adds a sub-stream and returns its number (0 once the format is fixed).
    Int32 AddSubStream(Int32 PosTableIndex, UInt32 ElementSize);

    void SetEditRate(const Rational& Rate) { EditRate = Rate; }

    // Records the stream offset of one sub-stream's element of EditUnit.
    void RecordEditUnit(Int32 SubStream, Int64 EditUnit, Int64 StreamOffset);

    // Records EditUnit's temporal offset, keeping it until the edit unit is
    // recorded when it is not yet.
    void OfferTemporalOffset(Int64 EditUnit, Int32 Offset);

    // Set the key-frame offset or flags of an edit unit already recorded.
    void SetKeyOffset(Int64 EditUnit, Int32 KeyOffset);
    void SetFlags(Int64 EditUnit, Int32 Flags);

    // Nothing is held back provisionally: always NoEditUnit.
    Int64 AcceptProvisional() { return NoEditUnit; }

    // A new table with this manager's format.
    IndexTablePtr MakeIndex();

    // Copies the complete entries from First to Last into Table and returns
    // how many were offered.
    Int32 AddEntriesToTable(IndexTablePtr Table, Int64 First, Int64 Last);
};

} // namespace vevido
