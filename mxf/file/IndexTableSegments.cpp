// Index tables and their IndexTableSegment sets: merging sets read from a
// file into a table, and writing a table as sets.
#include <climits>
#include <cstring>
#include <vector>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Helpers.h"
#include "core/Identifiers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"

namespace vevido {

namespace {

// Reads the elements of a DeltaEntryArray value: member 0 signed, members 1
// and 2 unsigned. Walking stops at an element without its three members;
// false when fewer elements were walked than the array holds.
bool ReadDeltaEntries(const MDObjectPtr& Array, std::vector<DeltaEntry>& Out)
{
    Out.clear();
    for (const MDObjectULPair& Item : *Array) {
        const MDObjectPtr& Element = Item.second;
        if (!Element || Element->size() < 3) break;
        auto Member = Element->begin();
        DeltaEntry Entry;
        Entry.PosTableIndex = static_cast<Int8>(Member->second->GetInt());
        ++Member;
        Entry.Slice = static_cast<UInt8>(Member->second->GetUInt());
        ++Member;
        Entry.SetElementDelta(Member->second->GetUInt());
        Out.push_back(Entry);
    }
    return Out.size() == Array->size();
}

// The batch bytes of a DeltaEntryArray: count, size 6, the entries.
DataChunk DeltaBatch(const DeltaEntry* Entries, size_t Count)
{
    DataChunk Batch;
    UInt8 Header[8];
    PutBE32(Header, static_cast<UInt32>(Count));
    PutBE32(Header + 4, 6);
    Batch.AppendBytes(8, Header);
    if (Count) Batch.AppendBytes(6 * static_cast<UInt64>(Count), reinterpret_cast<const UInt8*>(Entries));
    return Batch;
}

// Adds the property Name at the end of Segment and marks it modified; null
// (reported) when the class has no such property.
MDObjectPtr AddProperty(const MDObjectPtr& Segment, const char* Name)
{
    MDObjectPtr Prop = Segment->AddChild(std::string(Name));
    if (!Prop) {
        Error("Couldn't add \"%s\" to \"IndexTableSegment\"\n", Name);
        return nullptr;
    }
    Prop->SetModified(true);
    return Prop;
}

void SetBytes(const MDObjectPtr& Segment, const char* Name, const UInt8* Data, UInt64 Size)
{
    MDObjectPtr Prop = AddProperty(Segment, Name);
    if (!Prop) return;
    Prop->ReadValue(Data, Size);
    Prop->SetModified(true);
}

void SetInt64(const MDObjectPtr& Segment, const char* Name, Int64 Value)
{
    if (MDObjectPtr Prop = AddProperty(Segment, Name)) Prop->SetInt64(Value);
}

void SetUInt(const MDObjectPtr& Segment, const char* Name, UInt32 Value)
{
    if (MDObjectPtr Prop = AddProperty(Segment, Name)) Prop->SetUInt(Value);
}

// A new IndexTableSegment carrying InstanceUID and the properties every
// segment shares, or null when the dictionary has no such class.
MDObjectPtr NewSegment(const IndexTable& Table, Int64 Start, Int64 Duration)
{
    if (!MDOType::Find(Labels::IndexTableSegment)) return nullptr;
    MDObjectPtr Segment = new MDObject(Labels::IndexTableSegment);
    if (!Segment->IsA(Labels::IndexTableSegment)) return nullptr;

    UUID Instance;
    SetBytes(Segment, "InstanceUID", Instance.GetValue(), 16);
    if (MDObjectPtr Rate = AddProperty(Segment, "IndexEditRate")) {
        Rate->SetInt("Numerator", Table.EditRate.Numerator);
        Rate->SetInt("Denominator", Table.EditRate.Denominator);
        Rate->SetModified(true);
    }
    SetInt64(Segment, "IndexStartPosition", Start);
    SetInt64(Segment, "IndexDuration", Duration);
    SetUInt(Segment, "EditUnitByteCount", Table.EditUnitByteCount);
    SetUInt(Segment, "IndexSID", Table.IndexSID);
    SetUInt(Segment, "BodySID", Table.BodySID);
    return Segment;
}

// Codes Segment as KLV with the dictionary primer and a 4-byte length.
// With EmptyDeltasLast the last property is an empty DeltaEntryArray, whose
// element size stays 6: the object model gives an empty batch without
// member classes the size 0.
void AppendSegment(const MDObjectPtr& Segment, DataChunk& Out, bool EmptyDeltasLast = false)
{
    DataChunkPtr Buffer = new DataChunk;
    Segment->WriteObject(Buffer, nullptr, MDOType::GetDictionaryPrimer(), 4);
    if (EmptyDeltasLast && Buffer->Size >= 20 + 12) {
        UInt8* Item = Buffer->Data + Buffer->Size - 12;
        static const UInt8 EmptyBatch[10] = {0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
        if (std::memcmp(Item + 2, EmptyBatch, sizeof EmptyBatch) == 0) Item[11] = 6;
    }
    Out.Append(*Buffer);
}

} // namespace

IndexSegmentPtr IndexTable::AddSegment(MDObjectPtr Segment)
{
    if (!Segment) return nullptr;

    EditUnitByteCount = Segment->GetUInt("EditUnitByteCount", 0);
    if (IndexSID == 0) {
        IndexSID = Segment->GetUInt("IndexSID", 0);
        BodySID = Segment->GetUInt("BodySID", 0);
    }

    // Constant bytes per edit unit: the set only describes the table. Of
    // several sets, the duration covers them all.
    if (EditUnitByteCount != 0) {
        if (MDObjectPtr Duration = Segment->Child("IndexDuration")) {
            Int64 Value = Duration->GetInt64();
            Int64 Start = Segment->GetInt64("IndexStartPosition", 0);
            Int64 End;
            if (Value > 0 && Start > 0 && CheckedAdd(End, Start, Value)) Value = End;
            if (Value > CBRDuration) CBRDuration = Value;
        }
        if (MDObjectPtr Rate = Segment->Child("IndexEditRate")) {
            EditRate.Numerator = Rate->GetInt("Numerator", 0);
            EditRate.Denominator = Rate->GetInt("Denominator", 0);
        }
        if (MDObjectPtr Deltas = Segment->Child("DeltaEntryArray")) {
            if (!ReadDeltaEntries(Deltas, DeltaArray))
                Error("Malformed DeltaEntryArray in %s at %s\n", Segment->FullName().c_str(),
                      Segment->GetSourceLocation().c_str());
            DeltaCount = static_cast<Int32>(DeltaArray.size());
        }
        return nullptr;
    }

    // Variable rate. Every segment of a table is addressed with one entry
    // format, so a set of another format is refused once entries are held.
    const Int64 Start = Segment->GetInt64("IndexStartPosition", 0);
    const Int32 SetNSL = Segment->GetInt("SliceCount", 0);
    const Int32 SetNPE = Segment->GetInt("PosTableCount", 0);
    bool HoldsEntries = false;
    for (const auto& Held : Segments) HoldsEntries = HoldsEntries || Held.second->EntryCount > 0;
    if (SetNSL < 0 || SetNSL > 255 || SetNPE < 0 || SetNPE > 255 ||
        (HoldsEntries && (SetNSL != NSL || SetNPE != NPE))) {
        Error("IndexTableSegment %s at %s has SliceCount %d and PosTableCount %d, but the index table has "
              "NSL=%d and NPE=%d - segment not added\n",
              Segment->FullName().c_str(), Segment->GetSourceLocation().c_str(), SetNSL, SetNPE, NSL, NPE);
        return nullptr;
    }

    std::vector<DeltaEntry> SetDeltas;
    if (MDObjectPtr Deltas = Segment->Child("DeltaEntryArray")) {
        if (!ReadDeltaEntries(Deltas, SetDeltas))
            Error("Malformed DeltaEntryArray in %s at %s\n", Segment->FullName().c_str(),
                  Segment->GetSourceLocation().c_str());
    }

    NSL = SetNSL;
    NPE = SetNPE;
    IndexEntrySize = 11 + 4 * NSL + 8 * NPE;

    // The entries the set carries, never more than its value holds.
    DataChunkPtr EntryBytes;
    UInt32 SetCount = 0;
    MDObjectPtr EntryArray = Segment->Child("IndexEntryArray");
    if (!EntryArray) {
        Error("No IndexEntryArray in VBR index segment - is this supposed to be a CBR index?\n");
    } else {
        EntryBytes = EntryArray->WriteValue();
        if (EntryBytes && EntryBytes->Size >= 8) {
            const UInt32 Count = GetBE32(EntryBytes->Data);
            const UInt32 ItemSize = GetBE32(EntryBytes->Data + 4);
            if (ItemSize != static_cast<UInt32>(IndexEntrySize)) {
                Error("IndexEntryArray items should be %d bytes, but are %d\n", IndexEntrySize,
                      static_cast<Int32>(ItemSize));
            } else {
                UInt64 Held = (EntryBytes->Size - 8) / ItemSize;
                if (Held > static_cast<UInt64>(INT32_MAX)) Held = INT32_MAX;
                SetCount = Count;
                if (Count > Held) {
                    Error("IndexEntryArray in %s at %s claims %u entries of %u bytes, but holds %s - %s entries "
                          "used\n",
                          Segment->FullName().c_str(), Segment->GetSourceLocation().c_str(), Count, ItemSize,
                          UInt64toString(EntryBytes->Size - 8).c_str(), UInt64toString(Held).c_str());
                    SetCount = static_cast<UInt32>(Held);
                }
            }
        }
    }

    // Of two sets with the same start (a partial index in a body partition
    // and the full one in the footer), the one with more entries is kept;
    // on a tie the first one read.
    auto Existing = Segments.find(Start);
    if (Existing != Segments.end() && static_cast<UInt32>(Existing->second->EntryCount) >= SetCount)
        return Existing->second;

    IndexSegmentPtr Seg = AddSegment(Start);
    Seg->DeltaArray = SetDeltas;
    Seg->DeltaCount = static_cast<Int32>(SetDeltas.size());
    Seg->IndexEntries.Resize(0);
    Seg->EntryCount = 0;

    if (DeltaArray.empty() && !SetDeltas.empty()) {
        DeltaArray = SetDeltas;
        DeltaCount = static_cast<Int32>(DeltaArray.size());
    }

    if (SetCount > 0) Seg->AppendEntries(static_cast<Int32>(SetCount), IndexEntrySize, EntryBytes->Data + 8);
    return Seg;
}

UInt64 IndexTable::WriteIndex(DataChunk& Out)
{
    if (NSL != 0 && DeltaArray.empty())
        Error("IndexTable::WriteIndex() called with NSL = %d, but no delta array defined - Index table will be "
              "invalid\n",
              NSL);

    Out.Granularity = 8192;

    if (EditUnitByteCount != 0) {
        // With negative index starts the precharge comes before edit unit 0.
        const Int64 Start = (LibraryOptions & OptionNegativeIndexStart)
                                ? static_cast<Int64>(0 - static_cast<UInt64>(PrechargeSize))
                                : 0;
        MDObjectPtr Segment = NewSegment(*this, Start, CBRDuration);
        if (!Segment) {
            Error("Couldn't build \"IndexTableSegment\" - index table not written\n");
            return Out.Size;
        }
        // One delta entry says nothing a constant rate does not: it is
        // written as the empty array.
        const bool Empty = DeltaArray.size() <= 1;
        DataChunk Deltas = Empty ? DeltaBatch(nullptr, 0) : DeltaBatch(DeltaArray.data(), DeltaArray.size());
        SetBytes(Segment, "DeltaEntryArray", Deltas.Data, Deltas.Size);
        AppendSegment(Segment, Out, Empty);
        return Out.Size;
    }

    for (const auto& Held : Segments) {
        const IndexSegment& Seg = *Held.second;

        // Never more entries than the segment's bytes hold in the table's
        // current entry format.
        Int32 Count = Seg.EntryCount;
        if (Count < 0) Count = 0;
        if (Seg.IndexEntries.Size / static_cast<UInt64>(IndexEntrySize) < static_cast<UInt64>(Count)) {
            Count = static_cast<Int32>(Seg.IndexEntries.Size / static_cast<UInt64>(IndexEntrySize));
            Error("Index segment starting at edit unit %s holds fewer bytes than its %d entries of %d bytes need - "
                  "%d written\n",
                  Int64toString(Seg.StartPosition).c_str(), Seg.EntryCount, IndexEntrySize, Count);
        }

        const Int64 Start = (LibraryOptions & OptionNegativeIndexStart)
                                ? Seg.StartPosition
                                : static_cast<Int64>(static_cast<UInt64>(Seg.StartPosition) +
                                                     static_cast<UInt64>(PrechargeSize));
        MDObjectPtr Segment = NewSegment(*this, Start, Count);
        if (!Segment) {
            Error("Couldn't build \"IndexTableSegment\" - index table not written\n");
            return Out.Size;
        }
        SetUInt(Segment, "SliceCount", static_cast<UInt32>(NSL));
        SetUInt(Segment, "PosTableCount", static_cast<UInt32>(NPE));

        // A segment read from a file may hold other delta entries than the
        // table: it is written with its own.
        if (!DeltaArray.empty()) {
            if (Seg.DeltaArray.size() != DeltaArray.size())
                Error("Index segment starting at edit unit %s holds %d delta entries, the table %d - the segment's "
                      "own are written\n",
                      Int64toString(Seg.StartPosition).c_str(), static_cast<Int32>(Seg.DeltaArray.size()),
                      static_cast<Int32>(DeltaArray.size()));
            DataChunk Deltas = DeltaBatch(Seg.DeltaArray.data(), Seg.DeltaArray.size());
            SetBytes(Segment, "DeltaEntryArray", Deltas.Data, Deltas.Size);
        }

        DataChunk Entries;
        UInt8 Header[8];
        PutBE32(Header, static_cast<UInt32>(Count));
        PutBE32(Header + 4, static_cast<UInt32>(IndexEntrySize));
        Entries.AppendBytes(8, Header);
        const UInt64 EntryBytes = static_cast<UInt64>(Count) * static_cast<UInt64>(IndexEntrySize);
        if (EntryBytes) Entries.AppendBytes(EntryBytes, Seg.IndexEntries.Data);
        SetBytes(Segment, "IndexEntryArray", Entries.Data, Entries.Size);

        AppendSegment(Segment, Out);
    }
    return Out.Size;
}

} // namespace vevido
