// Writing metadata objects as KLV: a top-level object with its UL key and a
// BER length, its children as local-set items, pack members, batch or array
// elements, each in the form its parent's class prescribes.
#include <cstring>
#include <set>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"

namespace vevido {

namespace {

// Appends the low Bytes bytes of Value, most significant first; Bytes may be at most 8.
void AppendBigEndian(DataChunk& Buffer, UInt64 Value, unsigned Bytes)
{
    UInt8 Data[8];
    PutBigEndian(Data, Value, Bytes);
    Buffer.AppendBytes(Bytes, Data);
}

// The largest length a fixed-size length form holds; 0 for BER and the
// forms that write nothing.
UInt64 LengthLimit(LengthFormat Format)
{
    switch (Format) {
    case LENFORMAT_1:
        return 0xff;
    case LENFORMAT_2:
        return 0xffff;
    case LENFORMAT_4:
        return 0xffffffffULL;
    default:
        return 0;
    }
}

// Byte 5 of a set or pack label whose coding is left open (0x7f), from the
// key and length formats of its class; 0 when there is no such code.
UInt8 CodingByte(KeyFormat KeyFmt, LengthFormat LenFmt)
{
    static const UInt8 OneByte[] = {0x23, 0x43, 0x03, 0x63};
    static const UInt8 TwoByte[] = {0x33, 0x53, 0x13, 0x73};
    static const UInt8 Oid[] = {0x2b, 0x4b, 0x0b, 0x6b};
    // Column 0 is for 1-byte lengths, 1 for 2-byte, 2 for BER and 3 for any other form.
    int Column = LenFmt == LENFORMAT_1 ? 0 : LenFmt == LENFORMAT_2 ? 1 : LenFmt == LENFORMAT_BER ? 2 : 3;
    switch (KeyFmt) {
    case KEYFORMAT_1:
        return OneByte[Column];
    case KEYFORMAT_2:
        return TwoByte[Column];
    case KEYFORMAT_OID:
        return Oid[Column];
    // A UL key gives the same code whatever the length form.
    case KEYFORMAT_UL:
        return 0x01;
    // KEYFORMAT_4, KEYFORMAT_NONE and any other form have no code, so WriteKey reports the key and
    // leaves its byte unchanged.
    default:
        return 0;
    }
}

} // namespace

// Appends this object's key, length and value to Buffer and returns the bytes appended, or 0 with
// Buffer cut back to where it was. The parent's kind sets the forms: a top-level object gets a UL
// key and a BER length, a set's child the set's key and length forms, a pack or item member only a
// length, and a batch or array element neither.
UInt64 MDObject::WriteObject(DataChunkPtr& Buffer, MDObject* ParentObject, PrimerPtr UsePrimer, UInt32 BERSize)
{
    UInt64 Start = Buffer->Size;

    // Key and length forms by position.
    KeyFormat KeyFmt = KEYFORMAT_NONE;
    LengthFormat LenFmt = LENFORMAT_NONE;
    bool EscapeAllowed = false;
    if (!ParentObject) {
        KeyFmt = KEYFORMAT_UL;
        LenFmt = LENFORMAT_BER;
    } else {
        switch (ParentObject->GetContainerKind()) {
        // EscapeAllowed mirrors ReadSet, which reads a 2-byte length of 0xffff in front of a batch
        // as a pointer to the batch's own header.
        case SET:
            KeyFmt = ParentObject->GetKeyFormat();
            LenFmt = ParentObject->GetLenFormat();
            // A batch too long for a 2-byte length is read back through its
            // own header.
            EscapeAllowed = LenFmt == LENFORMAT_2 && Type && Type->GetContainerType() == BATCH;
            break;
        case PACK:
        case ITEM:
            LenFmt = ParentObject->GetLenFormat();
            break;
        case BATCH:
        case ARRAY:
            break;
        }
    }

    if (KeyFmt != KEYFORMAT_NONE && WriteKey(Buffer, KeyFmt, UsePrimer) == 0) {
        // No key: a length and value behind nothing would corrupt the set.
        Buffer->Resize(Start);
        return 0;
    }

    // The value is built in a separate chunk so its size is known before the length field is
    // written.
    DataChunkPtr Body(new DataChunk);
    UInt32 UseBERSize = BERSize;
    // An object counts as a batch if its class is one, or if it holds a value whose type is an
    // array with explicit length.
    bool IsBatch = (Type && Type->GetContainerType() == BATCH);
    if (!IsBatch && HoldsValue && ValueType) {
        MDType* Effective = ValueType->EffectiveType();
        IsBatch = Effective->GetClass() == TYPEARRAY && Effective->GetArrayClass() == ARRAYEXPLICIT;
    }

    if (IsBatch) {
        // The 8-byte header is zeroed first and filled once the entries are known; Granularity
        // sets the chunk's growth step.
        Body->Granularity = 1024;
        Body->Resize(8);
        std::memset(Body->Data, 0, 8);

        // Children are grouped in entries of one child per declared class.
        size_t Group = Type ? Type->GetChildList().size() : 0;
        if (Group == 0) Group = 1;
        UInt32 Entries = 0;
        UInt64 EntrySize = 0;
        UInt64 EntryStart = 0;
        size_t InEntry = 0;
        for (MDObjectULPair& Entry : *this) {
            if (InEntry == 0) {
                ++Entries;
                EntryStart = Body->Size;
            }
            Entry.second->WriteObject(Body, this, UsePrimer, 0);
            EntrySize = Body->Size - EntryStart;
            if (++InEntry == Group) InEntry = 0;
        }
        // An empty batch with declared classes still records an item size, measured by writing one
        // default member of each class into a scratch chunk; the count stays 0.
        if (empty() && Type && !Type->GetChildList().empty()) {
            DataChunkPtr Scratch(new DataChunk);
            for (const MDOTypePtr& MemberClass : Type->GetChildList()) {
                MDObjectPtr Default(new MDObject(MemberClass));
                Default->WriteObject(Scratch, this, UsePrimer, 0);
            }
            EntrySize = Scratch->Size;
        }
        PutBE32(Body->Data, Entries);
        PutBE32(Body->Data + 4, static_cast<UInt32>(EntrySize));
    } else if (Type && Type->GetContainerType() == PACK && !HoldsValue) {
        for (const MDOTypePtr& MemberClass : Type->GetChildList()) {
            MDObjectPtr Member = Child(MemberClass);
            if (!Member) {
                Error("Pack %s is missing sub-item %s\n", FullName().c_str(), MemberClass->FullName().c_str());
                continue;
            }
            Member->WriteObject(Body, this, UsePrimer, BERSize);
        }
        UseBERSize = 0;
    } else if (!empty()) {
        // Other children are written as items of this object, so each takes the forms this
        // object's kind prescribes.
        for (MDObjectULPair& Entry : *this) Entry.second->WriteObject(Body, this, UsePrimer, 0);
    } else if (HoldsValue && ValueObject) {
        // A nested strong reference writes its target's value in place of an identifier, the form
        // ReadSet reads back; anything else writes its value object's bytes.
        if (Type && Type->GetRefType() == TYPEREFSTRONG && Type->GetRefFlag() && Link)
            Body = WriteNestedTarget();
        else
            Body = ValueObject->WriteValue(UsePrimer);
    }

    // A value longer than the fixed length form holds is reported and rolled back with its key:
    // 300 bytes behind a 1-byte length fail. A set's batch over 0xffff bytes behind a 2-byte
    // length passes, and WriteLength then writes 0xffff.
    UInt64 Limit = LengthLimit(LenFmt);
    if (Limit && Body->Size > Limit && !(EscapeAllowed && Body->Size > 0xffff)) {
        Error("%s is %s bytes long, which a %s-byte length cannot give - left out\n", FullName().c_str(),
              Int64toString(static_cast<Int64>(Body->Size)).c_str(),
              LenFmt == LENFORMAT_1 ? "1" : LenFmt == LENFORMAT_2 ? "2" : "4");
        Buffer->Resize(Start);
        return 0;
    }

    // BER lengths have a limit of 0, so only the fixed forms are checked above.
    WriteLength(Buffer, Body->Size, LenFmt, UseBERSize);
    if (Body->Size) Buffer->Append(Body);
    return Buffer->Size - Start;
}

// Writes the value of the linked target in the form a nested strong reference carries; Link must
// be set, as WriteObject checks before calling.
DataChunkPtr MDObject::WriteNestedTarget()
{
    MDObjectPtr Target = Link;

    // An InstanceUID the target's class does not declare is not written
    // with it; it ends up last among the target's children.
    std::vector<MDObjectULPair> Held;
    bool Declared = Target->Type && Target->Type->HasChild(Labels::InstanceUID);
    if (!Declared) {
        iterator it = Target->begin();
        while (it != Target->end()) {
            if (it->first.Matches(Labels::InstanceUID)) {
                // Held entries are taken out only for the write and pushed back afterwards.
                Held.push_back(*it);
                it = Target->erase(it);
            } else {
                ++it;
            }
        }
    }

    DataChunkPtr Body = Target->WriteValue(PrimerPtr());
    for (MDObjectULPair& Entry : Held) Target->push_back(Entry);
    return Body;
}

// Writes this object as one top-level KLV item into a new chunk.
DataChunkPtr MDObject::WriteObject(PrimerPtr UsePrimer)
{
    DataChunkPtr Buffer(new DataChunk);
    WriteObject(Buffer, nullptr, UsePrimer, 0);
    return Buffer;
}

// Returns the value bytes without key or length. An object with no value type writes its children
// as items; otherwise the value comes from the raw bytes, the compound's members or the elements,
// behind an 8-byte header for an explicit-length array.
DataChunkPtr MDObject::WriteValue(PrimerPtr UsePrimer)
{
    DataChunkPtr Out(new DataChunk);

    if (!ValueType) {
        for (MDObjectULPair& Entry : *this) Entry.second->WriteObject(Out, this, UsePrimer, 0);
        return Out;
    }

    MDType* Effective = ValueType->EffectiveType();
    bool Header = Effective->GetClass() == TYPEARRAY && Effective->GetArrayClass() == ARRAYEXPLICIT;
    if (Header) {
        Out->Resize(8);
        std::memset(Out->Data, 0, 8);
    }

    // The children's values are gathered first and appended into one
    // allocation: appended one by one, an array of n elements would be
    // copied n times over.
    std::vector<DataChunkPtr> Parts;
    const MDTraitsPtr& UseTraits = GetTraits();
    // With no children, or with traits that handle the whole array, the raw value bytes are
    // written as they are.
    if (empty() || (UseTraits && UseTraits->HandlesWholeArray())) {
        Out->Append(Value);
    } else if (Effective->GetClass() == COMPOUND) {
        // Compound members follow the type's declared order, not the stored order; a missing
        // member is reported and left out.
        for (const MDTypePtr& Member : Effective->GetChildList()) {
            MDObjectPtr MemberObject = Child(Member);
            if (!MemberObject) {
                Error("Missing sub-item %s in compound\n", Member->Name().c_str());
                continue;
            }
            Parts.push_back(MemberObject->WriteValue(UsePrimer));
        }
    } else {
        Parts.reserve(size());
        for (MDObjectULPair& Entry : *this) Parts.push_back(Entry.second->WriteValue(UsePrimer));
    }
    if (!Parts.empty()) {
        UInt64 Total = Out->Size;
        for (const DataChunkPtr& Part : Parts) Total += Part->Size;
        Out->ResizeBuffer(Total);
        for (const DataChunkPtr& Part : Parts) Out->Append(Part);
    }

    // The count is the number of children and the size comes from the element type; when that has
    // no fixed size the average is used, so 3 children in 30 value bytes give 10. A value written
    // from raw bytes has no children and gets count 0.
    if (Header) {
        UInt32 Count = static_cast<UInt32>(size());
        MDTypePtr ElementType = Effective->EffectiveBase();
        UInt64 ElementSize = ElementType ? ElementType->EffectiveSize() : 0;
        if (ElementSize == 0 && Count > 0) ElementSize = (Out->Size - 8) / Count;
        PutBE32(Out->Data, Count);
        PutBE32(Out->Data + 4, static_cast<UInt32>(ElementSize));
    }
    return Out;
}

// Appends this object's key in Format and returns its byte count, 0 when nothing was written.
// Local tags come from UsePrimer, or from the dictionary primer when none is given, looked up by
// KeyUL and LocalTag; with no primer at all the tag is 0.
UInt32 MDObject::WriteKey(DataChunkPtr& Buffer, KeyFormat Format, PrimerPtr UsePrimer)
{
    switch (Format) {
    case KEYFORMAT_1:
    case KEYFORMAT_2:
    case KEYFORMAT_OID: {
        if (!KeyUL) {
            Error("Call to WriteKey() for %s, but the UL is not known\n", FullName().c_str());
            return 0;
        }
        PrimerPtr Tags = UsePrimer ? UsePrimer : MDOType::GetDictionaryPrimer();
        Tag UseTag = Tags ? Tags->Lookup(KeyUL, LocalTag) : 0;
        // The 1- and 2-byte forms keep only the tag's low bits.
        if (Format == KEYFORMAT_1) {
            AppendBigEndian(*Buffer, UseTag & 0xff, 1);
            return 1;
        }
        if (Format == KEYFORMAT_2) {
            AppendBigEndian(*Buffer, UseTag & 0xffff, 2);
            return 2;
        }
        // 7-bit groups, most significant first, the top bit set on all but
        // the last.
        UInt8 Groups[5];
        int Count = 0;
        Tag Rest = UseTag;
        do {
            Groups[Count++] = static_cast<UInt8>(Rest & 0x7f);
            Rest >>= 7;
        } while (Rest);
        UInt8 Out[5];
        for (int i = 0; i < Count; ++i) {
            Out[i] = Groups[Count - 1 - i];
            if (i + 1 < Count) Out[i] |= 0x80;
        }
        Buffer->AppendBytes(static_cast<UInt64>(Count), Out);
        return static_cast<UInt32>(Count);
    }

    case KEYFORMAT_UL: {
        if (!KeyUL) {
            Error("Call to WriteKey() for %s, but the UL is not known\n", FullName().c_str());
            return 0;
        }
        UInt8 Key[16];
        // The key is copied so KeyUL itself keeps its open byte.
        std::memcpy(Key, KeyUL->GetValue(), 16);
        static const UInt8 SetPrefix[5] = {0x06, 0x0e, 0x2b, 0x34, 0x02};
        // A key with this prefix and 0x7f at index 5 has that coding byte filled in from the key
        // and length forms of this object's own class.
        if (std::memcmp(Key, SetPrefix, 5) == 0 && Key[5] == 0x7f) {
            UInt8 Coding = Type ? CodingByte(Type->GetKeyFormat(), Type->GetLenFormat()) : 0;
            if (Coding) Key[5] = Coding;
            else Error("Unsupported Key/Length format for %s - leaving byte 6 as 0x7f\n", FullName().c_str());
        }
        Buffer->AppendBytes(16, Key);
        return 16;
    }

    case KEYFORMAT_4:
        Error("Call to WriteKey() for %s, but 4 byte tags not currently supported\n", FullName().c_str());
        return 0;

    case KEYFORMAT_NONE:
        return 0;

    default:
        Error("Unsupported Key Format %d for %s\n", static_cast<int>(Format), FullName().c_str());
        return 0;
    }
}

// Appends Length in Format and returns the bytes written; a fixed form clamps an overlong length
// to its maximum, which the 0xffff batch escape depends on.
UInt32 MDObject::WriteLength(DataChunkPtr& Buffer, UInt64 Length, LengthFormat Format, UInt32 BERSize)
{
    UInt64 Limit = LengthLimit(Format);
    if (Limit && Length > Limit) Length = Limit;

    switch (Format) {
    case LENFORMAT_1:
        AppendBigEndian(*Buffer, Length, 1);
        return 1;
    case LENFORMAT_2:
        AppendBigEndian(*Buffer, Length, 2);
        return 2;
    case LENFORMAT_4:
        AppendBigEndian(*Buffer, Length, 4);
        return 4;
    case LENFORMAT_BER: {
        // BERSize is passed to MakeBERChunk unchanged.
        DataChunkPtr BER = MakeBERChunk(Length, BERSize);
        Buffer->Append(BER);
        return static_cast<UInt32>(BER->Size);
    }
    default:
        return 0;
    }
}

// Gathers the targets of strong references among the children into Targets. A linked child is
// taken when it is a strong reference that is not nested, or when Elements is set; an unlinked
// child with children is searched with Elements set, so references inside arrays and batches are
// always taken. The same target can appear more than once.
void MDObject::CollectStrongTargets(std::vector<MDObjectPtr>& Targets, bool Elements)
{
    for (MDObjectULPair& Entry : *this) {
        MDObject* Item = Entry.second.GetPtr();
        if (Item->Link) {
            // Elements are written as plain references, so their targets
            // are written separately even when the reference is nested.
            if (Item->GetRefType() == TYPEREFSTRONG && (Elements || !Item->GetRefFlag()))
                Targets.push_back(MDObjectPtr(Item->Link));
        } else if (!Item->empty()) {
            Item->CollectStrongTargets(Targets, true);
        }
    }
}

// Writes this object and then, depth first, every set reached through strong references, each as a
// top-level KLV item, and returns the total bytes written.
UInt64 MDObject::WriteLinkedObjects(DataChunkPtr& Buffer, PrimerPtr UsePrimer)
{
    struct Step {
        MDObject* Set;
        std::vector<MDObjectPtr> Targets;
        size_t Next;
    };

    // Depth first without recursion: a file may bring long chains. A set
    // already on the current path closes a cycle and is not followed; every
    // set is written once.
    std::set<MDObject*> Written;
    std::set<MDObject*> OnPath;
    std::vector<Step> Path;

    UInt64 Total = WriteObject(Buffer, nullptr, UsePrimer, 0);
    Written.insert(this);
    OnPath.insert(this);
    Path.push_back(Step{this, {}, 0});
    CollectStrongTargets(Path.back().Targets, false);

    while (!Path.empty()) {
        Step& Current = Path.back();
        // A frame whose targets are all done leaves the path; its set may be reached again from
        // elsewhere but is still written only once.
        if (Current.Next >= Current.Targets.size()) {
            OnPath.erase(Current.Set);
            Path.pop_back();
            continue;
        }
        // Next is advanced before the push_back below, which may move the frame that Current
        // refers to.
        MDObjectPtr Target = Current.Targets[Current.Next++];
        if (!Target) continue;
        // The path check comes before the written check, so a reference back to an ancestor is
        // reported even though that set was already written.
        if (OnPath.count(Target.GetPtr())) {
            Error("Strong reference from %s to %s closes a cycle - not followed\n", Current.Set->FullName().c_str(),
                  Target->FullName().c_str());
            continue;
        }
        // A target written earlier through another path is skipped without a message.
        if (Written.count(Target.GetPtr())) continue;

        Total += Target->WriteObject(Buffer, nullptr, UsePrimer, 0);
        Written.insert(Target.GetPtr());
        OnPath.insert(Target.GetPtr());
        Path.push_back(Step{Target.GetPtr(), {}, 0});
        Target->CollectStrongTargets(Path.back().Targets, false);
    }
    return Total;
}

} // namespace vevido
