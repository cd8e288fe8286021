// Index tables in memory: segments, the delta array, appending entries and
// looking edit units up.
#include "mxf/file/IndexTable.h"

#include <climits>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Helpers.h"
#include "core/Messages.h"

namespace vevido {

namespace {

// The delta entry of SubItem in Array, or null when SubItem is outside it.
const DeltaEntry* DeltaFor(const std::vector<DeltaEntry>& Array, Int32 SubItem)
{
    if (SubItem < 0 || static_cast<size_t>(SubItem) >= Array.size()) return nullptr;
    return &Array[static_cast<size_t>(SubItem)];
}

} // namespace

// ---------------------------------------------------------------------------
// IndexSegment

IndexSegmentPtr IndexSegment::CreateFor(const IndexTablePtr& Table, Int64 Start)
{
    return MakeFor(Table.GetPtr(), Start);
}

IndexSegmentPtr IndexSegment::MakeFor(IndexTable* Table, Int64 Start)
{
    IndexSegmentPtr Ret = new IndexSegment;
    Ret->Table = Table;
    Ret->StartPosition = Start;
    if (Table) {
        Ret->DeltaArray = Table->DeltaArray;
        Ret->DeltaCount = static_cast<Int32>(Ret->DeltaArray.size());
    }
    return Ret;
}

bool IndexSegment::AppendEntry(Int8 TemporalOffset, Int8 KeyOffset, UInt8 Flags, UInt64 StreamOffset,
                               Int32 NSL, const Int32* SliceOffsets, Int32 NPE, const Rational* PosTable)
{
    IndexTable* Owner = Table.GetPtr();
    if (!Owner) {
        Error("Index segment has no index table - entry not added\n");
        return false;
    }
    if (NSL != Owner->NSL) {
        Error("Current index table has NSL=%d, tried to add entry with NSL=%d\n", Owner->NSL, NSL);
        return false;
    }
    if (NPE != Owner->NPE) {
        Error("Current index table has NPE=%d, tried to add entry with NPE=%d\n", Owner->NPE, NPE);
        return false;
    }

    // The IndexEntryArray (8-byte batch header plus entries) must fit a
    // 2-byte local-set length.
    const Int64 EntrySize = Owner->IndexEntrySize;
    if ((static_cast<Int64>(EntryCount) + 1) * EntrySize + 8 > 0xffff) return false;

    const Int64 Built = 11 + 4 * static_cast<Int64>(NSL) + 8 * static_cast<Int64>(NPE);
    if (NSL < 0 || NPE < 0 || Built != EntrySize || (NSL > 0 && !SliceOffsets) ||
        (NPE > 0 && !PosTable)) {
        Error("Index entry of NSL=%d and NPE=%d does not match entries of size %d\n", NSL, NPE,
              Owner->IndexEntrySize);
        return false;
    }

    std::vector<UInt8> Entry(static_cast<size_t>(EntrySize));
    Entry[TemporalOffsetByte] = static_cast<UInt8>(TemporalOffset);
    Entry[AnchorOffsetByte] = static_cast<UInt8>(KeyOffset);
    Entry[FlagsByte] = Flags;
    PutBE64(&Entry[StreamOffsetByte], StreamOffset);
    size_t At = SliceOffsetsByte;
    for (Int32 i = 0; i < NSL; ++i, At += 4) PutBE32(&Entry[At], static_cast<UInt32>(SliceOffsets[i]));
    for (Int32 i = 0; i < NPE; ++i, At += 8) {
        PutBE32(&Entry[At], static_cast<UInt32>(PosTable[i].Numerator));
        PutBE32(&Entry[At + 4], static_cast<UInt32>(PosTable[i].Denominator));
    }

    IndexEntries.AppendBytes(Entry.size(), Entry.data());
    ++EntryCount;
    return true;
}

bool IndexSegment::AppendEntries(Int32 Count, Int32 Size, const UInt8* Entries)
{
    IndexTable* Owner = Table.GetPtr();
    if (!Owner) {
        Error("Index segment has no index table - entries not added\n");
        return false;
    }
    if (Size != Owner->IndexEntrySize) {
        Error("Current index table has entries of size %d, tried to add entries of size %d\n",
              Owner->IndexEntrySize, Size);
        return false;
    }
    if (Count < 0 || (Count > 0 && !Entries) || Count > INT32_MAX - EntryCount) {
        Error("Cannot add %d index entries to a segment holding %d\n", Count, EntryCount);
        return false;
    }
    if (Count == 0) return true;

    IndexEntries.AppendBytes(static_cast<UInt64>(Count) * static_cast<UInt64>(Size), Entries);
    EntryCount += Count;
    return true;
}

// ---------------------------------------------------------------------------
// IndexTable

void IndexTable::BuildDeltaArray(Int32 Count, const UInt32* ElementSizes)
{
    if (Count < 0 || (Count > 0 && !ElementSizes)) {
        Error("Cannot build a delta array of %d elements\n", Count);
        return;
    }

    DeltaArray.clear();
    DeltaCount = Count;
    if (Count == 0) return;

    DeltaArray.resize(static_cast<size_t>(Count));
    NSL = 0;
    NPE = 0;
    UInt32 Delta = 0;
    for (Int32 j = 0; j < Count; ++j) {
        DeltaEntry& Entry = DeltaArray[static_cast<size_t>(j)];
        Entry.PosTableIndex = 0;
        Entry.Slice = static_cast<UInt8>(NSL);
        Entry.SetElementDelta(Delta);
        Delta += ElementSizes[j];
        // A variable-size element ends its slice: the next one starts a new
        // slice at offset 0.
        if (ElementSizes[j] == 0 && j != Count - 1) {
            ++NSL;
            Delta = 0;
        }
    }
    IndexEntrySize = 11 + 4 * NSL + 8 * NPE;
}

IndexSegmentPtr IndexTable::AddSegment(Int64 Start)
{
    auto it = Segments.find(Start);
    if (it != Segments.end()) return it->second;

    IndexSegmentPtr Seg = IndexSegment::MakeFor(this, Start);
    Segments[Start] = Seg;
    return Seg;
}

IndexSegmentPtr IndexTable::FindSegmentFor(Int64 EditUnit)
{
    auto it = Segments.upper_bound(EditUnit);
    if (it != Segments.begin()) {
        --it;
        IndexSegment* Seg = it->second.GetPtr();
        // EditUnit >= StartPosition here; it fits when it lies in the segment
        // or directly after its last entry.
        UInt64 Rel = static_cast<UInt64>(EditUnit) - static_cast<UInt64>(Seg->StartPosition);
        if (Rel <= static_cast<UInt64>(Seg->EntryCount)) return it->second;
    }
    return AddSegment(EditUnit);
}

bool IndexTable::AppendEntry(Int64 EditUnit, Int8 TemporalOffset, Int8 KeyOffset, UInt8 Flags,
                             UInt64 StreamOffset, Int32 SliceCount, const Int32* SliceOffsets,
                             Int32 PosCount, const Rational* PosTable)
{
    IndexSegmentPtr Seg = FindSegmentFor(EditUnit);

    // The edit unit already has an entry: keep it where it is, and do not
    // let the new one land at the place of a later edit unit.
    UInt64 Rel = static_cast<UInt64>(EditUnit) - static_cast<UInt64>(Seg->StartPosition);
    if (Rel < static_cast<UInt64>(Seg->EntryCount)) {
        Error("Replacing index entries is not yet implemented\n");
        return false;
    }

    if (Seg->AppendEntry(TemporalOffset, KeyOffset, Flags, StreamOffset, SliceCount, SliceOffsets,
                         PosCount, PosTable))
        return true;

    // A full segment is continued by a new one starting at this edit unit.
    Seg = AddSegment(EditUnit);
    return Seg->AppendEntry(TemporalOffset, KeyOffset, Flags, StreamOffset, SliceCount, SliceOffsets,
                            PosCount, PosTable);
}

IndexPosPtr IndexTable::Lookup(Int64 EditUnit, Int32 SubItem, bool UseReorder)
{
    IndexPosPtr Ret = new IndexPos;
    Lookup(*Ret, EditUnit, SubItem, UseReorder);
    return Ret;
}

void IndexTable::Lookup(IndexPos& Answer, Int64 EditUnit, Int32 SubItem, bool UseReorder)
{
    // Sub-items count from 0; a negative one has no delta entry and is
    // answered as inexact.
    if (SubItem < 0) Error("Index lookup of negative sub-item %d - answered inexact\n", SubItem);
    Answer = IndexPos();
    DoLookup(Answer, EditUnit, SubItem, UseReorder);
}

void IndexTable::DoLookup(IndexPos& Ret, Int64 EditUnit, Int32 SubItem, bool UseReorder)
{
    // Constant bytes per edit unit. Positions come from the file: one that
    // does not fit is no answer.
    if (EditUnitByteCount != 0) {
        if (!CheckedMul(Ret.StreamPosition, EditUnit, EditUnitByteCount)) return;
        if (SubItem == 0) {
            Ret.IsExact = true;
        } else if (const DeltaEntry* D = DeltaFor(DeltaArray, SubItem)) {
            Ret.IsExact = true;
            if (D->Slice != 0) {
                if (ReportsDeltaFaults) Error("CBR Index includes slice %d in DeltaArray\n", D->Slice);
                Ret.IsExact = false;
            } else if (!CheckedAdd(Ret.StreamPosition, Ret.StreamPosition, D->GetElementDelta())) {
                Ret.IsExact = false;
            }
        } else {
            Ret.IsExact = false;
        }
        Ret.FoundEditUnit = EditUnit;
        Ret.KeyStreamPosition = Ret.StreamPosition;
        return;
    }

    // Variable rate: the segment starting at or last before EditUnit.
    auto it = Segments.upper_bound(EditUnit);
    if (it == Segments.begin()) return;
    --it;
    IndexSegment* Seg = it->second.GetPtr();

    if (Seg->EntryCount <= 0) {
        Error("IndexTableSegment contains no index entries!\n");
        return;
    }

    const UInt64 Rel = static_cast<UInt64>(EditUnit) - static_cast<UInt64>(Seg->StartPosition);
    const UInt64 EntrySize = static_cast<UInt64>(IndexEntrySize);
    const UInt64 LastRel = static_cast<UInt64>(Seg->EntryCount) - 1;

    // Every segment is addressed with the table's entry format; never read
    // beyond the bytes a segment holds.
    if (IndexEntrySize < 11 || Seg->IndexEntries.Size / EntrySize < static_cast<UInt64>(Seg->EntryCount)) {
        Error("Index segment starting at edit unit %s holds fewer bytes than its %d entries of %d bytes need\n",
              Int64toString(Seg->StartPosition).c_str(), Seg->EntryCount, IndexEntrySize);
        return;
    }
    const UInt8* Entries = Seg->IndexEntries.Data;

    // Past the segment's last entry: answer with the last one.
    if (Rel > LastRel) {
        const UInt8* Last = Entries + LastRel * EntrySize;
        if (!CheckedAdd(Ret.FoundEditUnit, Seg->StartPosition, static_cast<Int64>(LastRel))) return;
        Ret.StreamPosition = static_cast<Int64>(GetBE64(Last + StreamOffsetByte));
        Ret.IsOtherEditUnit = true;
        Ret.KeyStreamPosition = Ret.StreamPosition;
        return;
    }

    const UInt8* Entry = Entries + Rel * EntrySize;
    const Int8 Temporal = static_cast<Int8>(Entry[TemporalOffsetByte]);
    const DeltaEntry* D = DeltaFor(Seg->DeltaArray, SubItem);
    const bool NoDeltas = Seg->DeltaArray.empty();
    const bool Reordered = NoDeltas || (D && D->PosTableIndex < 0);

    Int64 Displayed;
    if (UseReorder && Temporal != 0 && Reordered && CheckedAdd(Displayed, EditUnit, Temporal)) {
        // Nothing of Ret is set yet: the displayed unit's answer fills it.
        DoLookup(Ret, Displayed, SubItem, false);
        Ret.TemporalOffset = Temporal;
        return;
    }

    Ret.FoundEditUnit = EditUnit;
    Ret.TemporalOffset = Reordered ? Temporal : 0;
    Ret.KeyOffset = static_cast<Int8>(Entry[AnchorOffsetByte]);
    Ret.Flags = Entry[FlagsByte];

    // The key frame's position, when this segment holds its entry: an
    // AnchorOffset before its first entry or after its last (GStreamer
    // writes the edit unit's own number) names none of its entries.
    const Int64 Key = Ret.KeyOffset;
    if ((Ret.Flags & 0x04) || -Key > static_cast<Int64>(Rel) ||
        static_cast<UInt64>(static_cast<Int64>(Rel) + Key) > LastRel) {
        Ret.KeyStreamPosition = -1;
    } else {
        const UInt8* KeyEntry = Entries + static_cast<UInt64>(static_cast<Int64>(Rel) + Key) * EntrySize;
        Ret.KeyStreamPosition = static_cast<Int64>(GetBE64(KeyEntry + StreamOffsetByte));
    }

    Ret.StreamPosition = static_cast<Int64>(GetBE64(Entry + StreamOffsetByte));

    // No delta entry for this sub-item (none at all without a delta array).
    if (!D) return;

    Ret.IsExact = true;
    if (SubItem > 0) {
        if (D->Slice != 0) {
            if (D->Slice > NSL) {
                if (ReportsDeltaFaults)
                    Error("Delta entry %d of an index segment names slice %d, but index entries hold %d slice "
                          "offsets\n",
                          SubItem, D->Slice, NSL);
                Ret.IsExact = false;
                return;
            }
            const UInt8* SliceOffset = Entry + SliceOffsetsByte + 4 * (D->Slice - 1);
            if (!CheckedAdd(Ret.StreamPosition, Ret.StreamPosition, GetBE32(SliceOffset))) {
                Ret.IsExact = false;
                return;
            }
        }
        if (!CheckedAdd(Ret.StreamPosition, Ret.StreamPosition, D->GetElementDelta())) {
            Ret.IsExact = false;
            return;
        }
    }

    if (D->PosTableIndex > 0) {
        if (D->PosTableIndex > NPE) {
            if (ReportsDeltaFaults)
                Error("Delta entry %d of an index segment names pos-table entry %d, but index entries hold %d\n",
                      SubItem, D->PosTableIndex, NPE);
        } else {
            const UInt8* Pos = Entry + SliceOffsetsByte + 4 * NSL + 8 * (D->PosTableIndex - 1);
            Ret.PosTableOffset.Numerator = static_cast<Int32>(GetBE32(Pos));
            Ret.PosTableOffset.Denominator = static_cast<Int32>(GetBE32(Pos + 4));
            Ret.HasPosTableOffset = true;
        }
    }
    return;
}

} // namespace vevido
