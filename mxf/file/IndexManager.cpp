// The index manager of a body stream being written.
#include "mxf/file/IndexManager.h"

#include "core/Messages.h"

namespace vevido {

namespace {

// Stored offsets are Int32; only their low 8 bits go into an entry.
Int8 LowInt8(Int32 Value)
{
    // Keeps the low byte as a signed value: 300 (0x12c) gives 44, and 255 gives -1.
    return static_cast<Int8>(static_cast<UInt8>(Value & 0xff));
}

// Subtracts as unsigned, so an overflowing difference wraps instead of being undefined: INT64_MIN
// minus 1 gives INT64_MAX.
Int64 WrapSub(Int64 a, Int64 b)
{
    return static_cast<Int64>(static_cast<UInt64>(a) - static_cast<UInt64>(b));
}

} // namespace

// IsCBR starts true only for a non-zero size; StreamCount's initial 1 matches the single
// ElementSizes entry pushed here.
IndexManager::IndexManager(Int32 /*PosTableIndex*/, UInt32 ElementSize)
    : IsCBR(ElementSize != 0)
{
    ElementSizes.reserve(16);
    ElementSizes.push_back(ElementSize);
    EditRate.Numerator = 1;
    EditRate.Denominator = 1;
}

Int32 IndexManager::AddSubStream(Int32 /*PosTableIndex*/, UInt32 ElementSize)
{
    // Records made earlier hold one offset per sub-stream known at that time, while
    // AddEntriesToTable reads StreamCount of them, so the list must not grow after the first
    // record; the 0 returned is also sub-stream 0's number.
    if (FormatFixed) {
        Error("Tried to add a sub-stream to an IndexManager once the format has been finalised\n");
        return 0;
    }
    if (ElementSize == 0) IsCBR = false;

    // The list grows in steps of 16 sub-streams.
    if (ElementSizes.size() == ElementSizes.capacity()) ElementSizes.reserve(ElementSizes.size() + 16);
    ElementSizes.push_back(ElementSize);
    // Returns the count before the increment, so the first added sub-stream gets 1.
    return StreamCount++;
}

void IndexManager::RecordEditUnit(Int32 SubStream, Int64 EditUnit, Int64 StreamOffset)
{
    // A constant-rate stream keeps no entries; MakeIndex gives its table an EditUnitByteCount
    // instead.
    if (IsCBR) return;

    if (SubStream < 0 || SubStream >= StreamCount) {
        Error("IndexManager::RecordEditUnit() called for sub-stream %d, but the manager has %d sub-streams\n",
              SubStream, StreamCount);
        return;
    }

    FormatFixed = true;

    auto it = Entries.find(EditUnit);
    if (it == Entries.end()) {
        IndexEntryRecord Record;
        // Each sub-stream's offset starts at 0 and stays 0 until that sub-stream is recorded.
        Record.StreamOffsets.assign(static_cast<size_t>(StreamCount), 0);
        auto Pending = PendingTemporalOffsets.find(EditUnit);
        if (Pending != PendingTemporalOffsets.end()) {
            Record.TemporalOffset = Pending->second;
            PendingTemporalOffsets.erase(Pending);
        }
        it = Entries.emplace(EditUnit, std::move(Record)).first;
        LastNewEditUnit = EditUnit;
    }

    // A call for any one sub-stream marks the record complete for AddEntriesToTable, whatever the
    // other offsets hold.
    it->second.HasStreamOffset = true;
    it->second.StreamOffsets[static_cast<size_t>(SubStream)] = StreamOffset;
}

void IndexManager::OfferTemporalOffset(Int64 EditUnit, Int32 Offset)
{
    if (IsCBR) return;
    // Edit units offered here are shifted first: with EditUnitOffset 10, edit unit 15 addresses
    // record 5.
    EditUnit = WrapSub(EditUnit, EditUnitOffset);

    // An existing record takes the offset at once, replacing any earlier value.
    auto it = Entries.find(EditUnit);
    if (it != Entries.end()) {
        it->second.TemporalOffset = Offset;
        return;
    }
    // A value already pending for the edit unit stays.
    PendingTemporalOffsets.emplace(EditUnit, Offset);
}

void IndexManager::SetKeyOffset(Int64 EditUnit, Int32 KeyOffset)
{
    if (IsCBR) return;
    EditUnit = WrapSub(EditUnit, EditUnitOffset);

    auto it = Entries.find(EditUnit);
    if (it == Entries.end()) {
        Error("Attempted to set the KeyOffset for an unknown edit unit in IndexManager::SetKeyOffset()\n");
        return;
    }
    it->second.KeyOffset = KeyOffset;
}

void IndexManager::SetFlags(Int64 EditUnit, Int32 Flags)
{
    if (IsCBR) return;
    EditUnit = WrapSub(EditUnit, EditUnitOffset);

    auto it = Entries.find(EditUnit);
    if (it == Entries.end()) {
        Error("Attempted to set the Flags for an unknown edit unit in IndexManager::SetFlags()\n");
        return;
    }
    it->second.Flags = Flags;
}

IndexTablePtr IndexManager::MakeIndex()
{
    FormatFixed = true;

    IndexTablePtr Table = new IndexTable;
    Table->IndexSID = IndexSID;
    Table->BodySID = BodySID;
    Table->EditRate = EditRate;
    Table->PrechargeSize = PrechargeSize;

    // Sizes {0, 100, 0} give NSL 1: element 0 is in slice 0 at delta 0, and elements 1 and 2 are
    // in slice 1 at deltas 0 and 100; the last 0 opens no slice.
    Table->BuildDeltaArray(StreamCount, ElementSizes.data());

    if (IsCBR) {
        // Sizes {100, 50} give 150 bytes per edit unit.
        UInt32 Sum = 0;
        for (UInt32 Size : ElementSizes) Sum += Size;
        Table->EditUnitByteCount = Sum;
    }
    return Table;
}

Int32 IndexManager::AddEntriesToTable(IndexTablePtr Table, Int64 First, Int64 Last)
{
    if (IsCBR || !Table) return 0;

    auto it = Entries.lower_bound(First);
    // No record lies in First..Last, so nothing is offered.
    if (it == Entries.end() || it->first > Last) return 0;

    // This is only reported: entries still go out with no pos-table values, which the table's
    // AppendEntry refuses while its NPE differs.
    if (Table->NPE != 0) Error("PosTable not currently supported by IndexManager\n");

    Int32 Count = 0;
    std::vector<Int32> SliceOffsets;
    SliceOffsets.reserve(ElementSizes.size());
    for (; it != Entries.end() && it->first <= Last; ++it) {
        const IndexEntryRecord& Record = it->second;
        // Incomplete records stay for a later call.
        if (!Record.HasStreamOffset) continue;

        // One slice offset per variable-size sub-stream but the last: where
        // the next sub-stream's element starts, from the first element.
        SliceOffsets.clear();
        // Offsets {1000, 1200, 1500} with all three sizes 0 give slice offsets 200 and 500, the
        // two that BuildDeltaArray counts as NSL for those sizes; a negative difference becomes 0.
        for (Int32 i = 0; i + 1 < StreamCount; ++i) {
            if (ElementSizes[static_cast<size_t>(i)] != 0) continue;
            Int64 Offset = WrapSub(Record.StreamOffsets[static_cast<size_t>(i) + 1], Record.StreamOffsets[0]);
            if (Offset < 0) Offset = 0;
            SliceOffsets.push_back(static_cast<Int32>(static_cast<UInt32>(Offset)));
        }

        // The slice count offered is the number of offsets built, so a table
        // of another format refuses the entry instead of reading past them.
        Table->AppendEntry(it->first, LowInt8(Record.TemporalOffset), LowInt8(Record.KeyOffset),
                           static_cast<UInt8>(Record.Flags & 0xff), static_cast<UInt64>(Record.StreamOffsets[0]),
                           static_cast<Int32>(SliceOffsets.size()), SliceOffsets.data(), 0, nullptr);
        // Counts each entry offered, whether or not AppendEntry accepted it.
        ++Count;
    }
    return Count;
}

} // namespace vevido
