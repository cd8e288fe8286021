#include "mxf/objects/Primer.h"

#include <algorithm>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/MDOType.h"

namespace vevido {

namespace {

const Tag LowestDynamicTag = 0x8000;

void AppendU32(DataChunk& Buffer, UInt32 Value)
{
    UInt8 Bytes[4];
    PutBE32(Bytes, Value);
    Buffer.AppendBytes(4, Bytes);
}

} // namespace

std::pair<Primer::iterator, bool> Primer::insert(const value_type& Entry)
{
    TagLookup.insert(std::map<UL, Tag>::value_type(Entry.second, Entry.first));
    return std::map<Tag, UL>::insert(Entry);
}

Tag Primer::Lookup(const ULPtr& ItemUL, Tag TryTag)
{
    // The suggested tag, when it stands for exactly this label.
    if (TryTag != 0) {
        iterator it = find(TryTag);
        if (it != end() && it->second == *ItemUL) return TryTag;
    }

    // A tag already recorded for the label.
    std::map<UL, Tag>::iterator Known = TagLookup.find(*ItemUL);
    if (Known != TagLookup.end()) return Known->second;

    // The static tag of the label's class, unless that tag already stands
    // for another property here: written with it, the item would read back
    // as that property. A version variant of the same label keeps the tag.
    MDOTypePtr Class = MDOType::Find(*ItemUL);
    if (Class && Class->GetTag() != 0) {
        Tag Static = Class->GetTag();
        iterator Used = find(Static);
        if (Used == end() || Used->second.Matches(*ItemUL)) {
            insert(value_type(Static, *ItemUL));
            return Static;
        }
    }

    // A dynamic tag: the next free one counting down from 0xffff.
    while (NextDynamic >= LowestDynamicTag && find(NextDynamic) != end()) --NextDynamic;
    if (NextDynamic < LowestDynamicTag) {
        Error("Run out of dynamic tags!\n");
        return 0;
    }
    Tag Result = NextDynamic;
    insert(value_type(Result, *ItemUL));
    NextDynamic = Result - 1;
    return Result;
}

UInt32 Primer::ReadValue(const UInt8* Buffer, UInt32 Size)
{
    Debug("Reading Primer\n");
    std::map<Tag, UL>::clear();

    if (Size < 8) {
        Error("Primer too small, must be at least 8 bytes!\n");
        return 0;
    }

    UInt32 Items = GetBE32(Buffer);
    UInt32 ItemSize = GetBE32(Buffer + 4);
    if (ItemSize < 18) {
        Error("Malformed vector header in Primer - each entry is 18 bytes, size in vector header is %d\n",
              static_cast<int>(ItemSize));
        return 0;
    }

    UInt32 Fits = (Size - 8) / ItemSize;
    UInt32 Count = Items;
    if (UInt64(Fits) * ItemSize != UInt64(Size) - 8) Error("Primer not an integer number of items!\n");
    if (Fits != Items) {
        Error("Malformed vector header in Primer - number of entries is %d, vector header claims %d\n",
              static_cast<int>(Fits), static_cast<int>(Items));
        Count = std::min(Fits, Items);
    }

    const UInt8* Entry = Buffer + 8;
    for (UInt32 i = 0; i < Count; ++i) {
        Tag ItemTag = GetBE16(Entry);
        UL ItemUL(Entry + 2);
        insert(value_type(ItemTag, ItemUL));
        Debug("  %s -> %s\n", Tag2String(ItemTag).c_str(), ItemUL.GetString().c_str());
        Entry += ItemSize;
    }

    return 8 + Count * ItemSize;
}

UInt32 Primer::WritePrimer(DataChunkPtr& Buffer)
{
    UInt64 ValueLength = 8 + 18 * UInt64(size());
    UInt64 Start = Buffer->Size;
    Buffer->ResizeBuffer(Start + ValueLength + 20);

    // The key of the dictionary's "Primer" class; its label when the class
    // is not loaded, which is the same 16 bytes.
    MDOTypePtr PrimerClass = MDOType::Find(Labels::Primer);
    if (PrimerClass && PrimerClass->GetKey().Size == 16)
        Buffer->Append(PrimerClass->GetKey());
    else
        Buffer->AppendBytes(16, Labels::Primer.GetValue());

    Buffer->Append(MakeBERChunk(ValueLength, 0));
    AppendU32(*Buffer, static_cast<UInt32>(size()));
    AppendU32(*Buffer, 18);

    for (const value_type& Entry : *this) {
        UInt8 Bytes[18];
        Bytes[0] = UInt8(Entry.first >> 8);
        Bytes[1] = UInt8(Entry.first);
        std::memcpy(Bytes + 2, Entry.second.GetValue(), 16);
        Buffer->AppendBytes(18, Bytes);
    }

    return static_cast<UInt32>(Buffer->Size - Start);
}

PrimerPtr MDOType::BuildDictionaryPrimer()
{
    PrimerPtr NewPrimer = Primer::Create();
    for (const MDOTypePtr& Class : ClassList) {
        Tag ClassTag = Class->GetTag();
        if (ClassTag == 0 || ClassTag >= 0x10000) continue;
        if (Class->GetGlobalKey().Size != 16) {
            Error("Dictionary entry for \"%s\" has a 2-byte tag, but doesn't have a 16-byte UL\n",
                  Class->FullName().c_str());
            continue;
        }
        NewPrimer->insert(Primer::value_type(ClassTag, UL(Class->GetGlobalKey().Data)));
    }
    DictionaryPrimer = NewPrimer;
    return NewPrimer;
}

} // namespace vevido
