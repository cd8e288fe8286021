// Index tables and their IndexTableSegment sets: merging sets read from a
// file into a table, and writing a table as sets.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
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
#include "mxf/objects/MDType.h"
#include "mxf/objects/TraitsArray.h"

namespace vevido {

namespace {

bool TraitsNamed(const MDObject& Object, const char* Name)
{
    const MDTraitsPtr& Traits = Object.GetTraits();
    return Traits && !Traits->HandlesWholeArray() && Traits->Name() == Name;
}

// Bytes of Object's value when its type fixes them; 0 when they vary.
UInt32 FixedSize(const MDObject& Object)
{
    return Object.GetValueType() ? Object.GetValueType()->EffectiveSize() : 0;
}

// Object's value type itself when it is effectively of Class, else null.
MDType* OwnType(const MDObject& Object, MDTypeClass Class)
{
    const MDTypePtr& Type = Object.GetValueType();
    if (!Type || Type->EffectiveType() != Type.GetPtr() || Type->GetClass() != Class) return nullptr;
    return Type.GetPtr();
}

// A member read and written by the numeric traits Traits: as many bytes as
// its fixed Size, big-endian, when that many are there.
bool PlainInteger(const MDObjectPtr& Member, const char* Traits, UInt32 Size)
{
    return Member && Member->GetContainerKind() == ITEM && TraitsNamed(*Member, Traits) && FixedSize(*Member) == Size;
}

// The members of a compound object (as the compound traits walk them), each
// the child it was made with; null when one is missing or met twice.
std::vector<MDObjectPtr> MembersOf(const MDObject& Compound)
{
    std::vector<MDObjectPtr> Members;
    MDType* Type = OwnType(Compound, COMPOUND);
    if (!Type) return Members;
    auto Made = Compound.begin();
    for (const MDTypePtr& MemberType : Type->GetChildList()) {
        MDObjectPtr Member = Compound.Child(MemberType);
        if (!Member || Made == Compound.end() || Made->second.GetPtr() != Member.GetPtr()) return {};
        Members.push_back(Member);
        ++Made;
    }
    return Members;
}

// A member read by the array traits as elements without a batch header,
// any number of them, and written back as the elements alone; each element
// checked by Element as the traits make it.
template<class Check>
bool PlainArray(const MDObjectPtr& Member, Check Element)
{
    if (!Member || Member->GetContainerKind() == BATCH || Member->Value.Size != 0 ||
        !TraitsNamed(*Member, "vevido::MDTraits_BasicArray"))
        return false;
    const MDTypePtr& Type = Member->GetValueType();
    MDType* Effective = Type ? Type->EffectiveType() : nullptr;
    if (!Effective || Type->GetArrayClass() == ARRAYEXPLICIT || Effective->GetClass() != TYPEARRAY ||
        Effective->GetArrayClass() == ARRAYEXPLICIT || Type->EffectiveSize() != 0)
        return false;
    MDTypePtr ElementType = Type->EffectiveBase();
    if (!ElementType) return false;
    MDObjectPtr Made = new MDObject(ElementType);
    return Made->GetValueType().GetPtr() == ElementType.GetPtr() && Element(Made);
}

// Whether the objects made for one IndexEntryArray element read an entry of
// 11 + 4 x slices + 8 x n bytes and write it back byte for byte, reporting
// nothing: the members and traits of the compiled-in dictionary's
// IndexEntryType, the slice offsets named so that their count comes from
// the segment.
bool PlainEntry(const MDTypePtr& ElementType)
{
    MDObjectPtr Element = new MDObject(ElementType);
    if (Element->GetValueType().GetPtr() != ElementType.GetPtr() || Element->GetContainerKind() != ITEM ||
        !TraitsNamed(*Element, "vevido::MDTraits_BasicCompound"))
        return false;
    std::vector<MDObjectPtr> Members = MembersOf(*Element);
    if (Members.size() != 6) return false;
    auto TypeName = [](const MDObjectPtr& Member) { return Member->GetValueType()->Name(); };
    for (const MDObjectPtr& Member : Members)
        if ((TypeName(Member) == "SliceOffsetArray") != (Member.GetPtr() == Members[4].GetPtr())) return false;

    auto Rational = [](const MDObjectPtr& Value) {
        std::vector<MDObjectPtr> Parts = MembersOf(*Value);
        return Value->GetContainerKind() == ITEM && TraitsNamed(*Value, "vevido::MDTraits_Rational") &&
               Parts.size() == 2 && PlainInteger(Parts[0], "vevido::MDTraits_Int32", 4) &&
               PlainInteger(Parts[1], "vevido::MDTraits_Int32", 4) &&
               Parts[0]->GetValueType()->Name() != "SliceOffsetArray" &&
               Parts[1]->GetValueType()->Name() != "SliceOffsetArray";
    };
    return PlainInteger(Members[0], "vevido::MDTraits_Int8", 1) &&
           PlainInteger(Members[1], "vevido::MDTraits_Int8", 1) &&
           PlainInteger(Members[2], "vevido::MDTraits_UInt8", 1) &&
           PlainInteger(Members[3], "vevido::MDTraits_UInt64", 8) &&
           PlainArray(Members[4],
                      [](const MDObjectPtr& Offset) { return PlainInteger(Offset, "vevido::MDTraits_UInt32", 4); }) &&
           PlainArray(Members[5], Rational);
}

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

// An IndexEntryArray as the object model writes it back: a header of the
// count and the item size, then the entries.
struct EntryBatch {
    UInt32 Count = 0;
    UInt32 ItemSize = 0;
    const UInt8* Entries = nullptr;
    UInt64 Bytes = 0;     // after the header
    DataChunkPtr Written; // holds Entries when the object model wrote them
};

// The batch of Array, from the bytes Taken kept of it when there are any;
// false when it gives no header.
bool BatchOf(const MDObjectPtr& Array, const IndexEntryBytes& Taken, EntryBatch& Batch)
{
    if (Taken.Find(Array.GetPtr(), Batch.Count, Batch.ItemSize, Batch.Entries, Batch.Bytes)) return true;
    Batch.Written = Array->WriteValue();
    if (!Batch.Written || Batch.Written->Size < 8) return false;
    Batch.Count = GetBE32(Batch.Written->Data);
    Batch.ItemSize = GetBE32(Batch.Written->Data + 4);
    Batch.Entries = Batch.Written->Data + 8;
    Batch.Bytes = Batch.Written->Size - 8;
    return true;
}

// What Segment claims, from its properties and the headers of its arrays
// as Entries saw them.
IndexSetClaims ClaimsOf(const MDObjectPtr& Segment, const IndexEntryBytes& Entries, UInt32 ByteCount)
{
    IndexSetClaims Claims;
    Claims.Location = Segment->GetLocation();
    Claims.Start = Segment->GetInt64("IndexStartPosition", 0);
    if (MDObjectPtr Duration = Segment->Child("IndexDuration")) {
        Claims.HasDuration = true;
        Claims.Duration = Duration->GetInt64();
    }
    Claims.EditUnitByteCount = ByteCount;
    if (MDObjectPtr Rate = Segment->Child("IndexEditRate")) {
        Claims.HasEditRate = true;
        Claims.EditRate.Numerator = Rate->GetInt("Numerator", 0);
        Claims.EditRate.Denominator = Rate->GetInt("Denominator", 0);
    }
    if (MDObjectPtr SID = Segment->Child("IndexSID")) Claims.IndexSID = SID->GetUInt();
    if (MDObjectPtr SID = Segment->Child("BodySID")) Claims.BodySID = SID->GetUInt();
    Claims.SliceCount = Segment->GetInt("SliceCount", 0);
    Claims.PosTableCount = Segment->GetInt("PosTableCount", 0);
    UInt32 Count, Size;
    UInt64 Bytes;
    MDObjectPtr Array = Segment->Child("IndexEntryArray");
    if (Array && Entries.FindHeader(Array.GetPtr(), Count, Size, Bytes)) {
        Claims.EntriesCounted = Count;
        Claims.EntrySize = Size;
        Claims.EntriesHeld = Size > 0 ? static_cast<Int64>(Bytes / Size) : 0;
    }
    Array = Segment->Child("DeltaEntryArray");
    if (Array && Entries.FindHeader(Array.GetPtr(), Count, Size, Bytes)) {
        Claims.DeltasCounted = Count;
        Claims.DeltaSize = Size;
        Claims.DeltasHeld = static_cast<Int64>(Bytes / 6);
    }
    return Claims;
}

} // namespace

ItemReader IndexEntryBytes::Reader()
{
    return [this](MDObject& Item, const UInt8* Buffer, UInt64 Size, UInt64& Consumed) {
        return Take(Item, Buffer, Size, Consumed);
    };
}

bool IndexEntryBytes::Find(const MDObject* Item, UInt32& Count, UInt32& ItemSize, const UInt8*& Entries,
                           UInt64& Bytes) const
{
    for (const Array& Taken : Arrays) {
        if (Taken.Item != Item) continue;
        Count = Taken.Count;
        ItemSize = Taken.ItemSize;
        Entries = Taken.Entries.data();
        Bytes = Taken.Entries.size();
        return true;
    }
    return false;
}

bool IndexEntryBytes::FindHeader(const MDObject* Item, UInt32& Count, UInt32& ItemSize, UInt64& Bytes) const
{
    for (const Header& Seen : Headers) {
        if (Seen.Item != Item) continue;
        Count = Seen.Count;
        ItemSize = Seen.ItemSize;
        Bytes = Seen.Bytes;
        return true;
    }
    return false;
}

bool IndexEntryBytes::Take(MDObject& Item, const UInt8* Buffer, UInt64 Size, UInt64& Consumed)
{
    // The header of either array, as the file holds it, whoever reads the
    // value: what the set claims of its entries.
    const std::string Name = Item.Name();
    if ((Name == "IndexEntryArray" || Name == "DeltaEntryArray") && Size >= 8)
        Headers.push_back({&Item, GetBE32(Buffer), GetBE32(Buffer + 4), Size - 8});

    // A batch the array traits read element by element and the object model
    // writes back behind a header.
    if (Name != "IndexEntryArray" || Item.GetContainerKind() != BATCH ||
        !TraitsNamed(Item, "vevido::MDTraits_BasicArray"))
        return false;
    MDType* Type = OwnType(Item, TYPEARRAY);
    if (!Type || Type->GetArrayClass() != ARRAYEXPLICIT || Type->EffectiveSize() != 0) return false;
    MDTypePtr ElementType = Type->EffectiveBase();
    if (!ElementType) return false;
    // Elements, their members and the members' parts lie three levels below.
    int Depth = 0;
    for (MDObjectPtr Up = Item.GetParent(); Up && Depth <= MDObject::MaxReadDepth; Up = Up->GetParent()) ++Depth;
    if (Depth + 3 > MDObject::MaxReadDepth) return false;

    const MDTraits_BasicArray::BatchHeader Header = MDTraits_BasicArray::ReadHeader(Buffer, Size, 0);
    if (Header.Items > 0) {
        // Each entry's slice offsets are as many as the SliceCount the
        // segment holds when its entries are read.
        MDObjectPtr Segment(&Item);
        while (Segment && !Segment->IsA(Labels::IndexTableSegment)) Segment = Segment->GetParent();
        if (!Segment || !PlainEntry(ElementType)) return false;
        const UInt64 Fixed = 11 + 4 * static_cast<UInt64>(Segment->GetUInt(Labels::SliceCount, 0));
        if (Header.Size < Fixed || (Header.Size - Fixed) % 8 != 0) return false;
    }

    MDTraits_BasicArray::ReportHeader(&Item, Header);
    Item.clear();
    Array Taken;
    Taken.Item = &Item;
    Taken.Count = static_cast<UInt32>(Header.Items);
    // An empty batch is written back with its element type's size.
    Taken.ItemSize = Header.Items > 0 ? Header.Size : ElementType->EffectiveSize();
    const UInt64 Bytes = Header.Items * Header.Size;
    if (Bytes) Taken.Entries.assign(Buffer + 8, Buffer + 8 + Bytes);
    Arrays.push_back(std::move(Taken));
    Consumed = Header.Short ? 0 : 8 + Bytes;
    return true;
}

IndexSegmentPtr IndexTable::AddSegment(MDObjectPtr Segment)
{
    return AddSegment(Segment, IndexEntryBytes());
}

IndexSegmentPtr IndexTable::AddSegment(MDObjectPtr Segment, const IndexEntryBytes& Entries)
{
    if (!Segment) return nullptr;

    EditUnitByteCount = Segment->GetUInt("EditUnitByteCount", 0);
    if (IndexSID == 0) {
        IndexSID = Segment->GetUInt("IndexSID", 0);
        BodySID = Segment->GetUInt("BodySID", 0);
    }
    SetClaims.push_back(ClaimsOf(Segment, Entries, EditUnitByteCount));
    IndexSetClaims& Claims = SetClaims.back();

    // Constant bytes per edit unit: the set only describes the table. Of
    // several sets, the duration covers them all; a set without one covers
    // every edit unit from its start on, whatever sets follow it (one byte
    // count places their edit units alike), so the duration is unknown.
    if (EditUnitByteCount != 0) {
        const Int64 Start = Claims.Start;
        if (Claims.HasDuration && Claims.Duration > 0) {
            Int64 End = Claims.Duration;
            if (Start > 0 && !CheckedAdd(End, Start, Claims.Duration)) End = Claims.Duration;
            if (End > CBRReach) CBRReach = End;
        } else {
            CBROpen = true;
        }
        CBRDuration = CBROpen ? 0 : CBRReach;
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
    const bool HoldsEntries =
        std::any_of(Segments.begin(), Segments.end(), [](const auto& Held) { return Held.second->EntryCount > 0; });
    if (SetNSL < 0 || SetNSL > 255 || SetNPE < 0 || SetNPE > 255 ||
        (HoldsEntries && (SetNSL != NSL || SetNPE != NPE))) {
        Claims.OtherFormat = true;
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
    EntryBatch Batch;
    UInt32 SetCount = 0;
    MDObjectPtr EntryArray = Segment->Child("IndexEntryArray");
    if (!EntryArray) {
        Error("No IndexEntryArray in VBR index segment - is this supposed to be a CBR index?\n");
    } else if (BatchOf(EntryArray, Entries, Batch)) {
        const UInt32 Count = Batch.Count;
        const UInt32 ItemSize = Batch.ItemSize;
        if (ItemSize != static_cast<UInt32>(IndexEntrySize)) {
            Error("IndexEntryArray items should be %d bytes, but are %d\n", IndexEntrySize,
                  static_cast<Int32>(ItemSize));
        } else {
            UInt64 Held = Batch.Bytes / ItemSize;
            if (Held > static_cast<UInt64>(INT32_MAX)) Held = INT32_MAX;
            SetCount = Count;
            if (Count > Held) {
                Error("IndexEntryArray in %s at %s claims %u entries of %u bytes, but holds %s - %s entries "
                      "used\n",
                      Segment->FullName().c_str(), Segment->GetSourceLocation().c_str(), Count, ItemSize,
                      UInt64toString(Batch.Bytes).c_str(), UInt64toString(Held).c_str());
                SetCount = static_cast<UInt32>(Held);
            }
        }
    }

    // Of two sets with the same start (a partial index in a body partition
    // and the full one in the footer), the one with more entries is kept;
    // on a tie the first one read.
    auto Existing = Segments.find(Start);
    if (Existing != Segments.end()) {
        // Of the edit units both hold, the entries must be the same.
        const IndexSegment& Held = *Existing->second;
        const UInt64 Common = std::min<UInt64>(static_cast<UInt64>(std::max(Held.EntryCount, Int32(0))), SetCount) *
                              static_cast<UInt64>(IndexEntrySize);
        if (Common > 0 && Common <= Held.IndexEntries.Size &&
            std::memcmp(Held.IndexEntries.Data, Batch.Entries, static_cast<std::size_t>(Common)) != 0)
            Claims.OtherEntries = true;
        if (static_cast<UInt32>(Held.EntryCount) >= SetCount) return Existing->second;
    }
    Claims.EntriesTaken = static_cast<Int32>(SetCount);

    IndexSegmentPtr Seg = AddSegment(Start);
    Seg->DeltaArray = SetDeltas;
    Seg->DeltaCount = static_cast<Int32>(SetDeltas.size());
    Seg->IndexEntries.Resize(0);
    Seg->EntryCount = 0;

    if (DeltaArray.empty() && !SetDeltas.empty()) {
        DeltaArray = SetDeltas;
        DeltaCount = static_cast<Int32>(DeltaArray.size());
    }

    if (SetCount > 0) Seg->AppendEntries(static_cast<Int32>(SetCount), IndexEntrySize, Batch.Entries);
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
