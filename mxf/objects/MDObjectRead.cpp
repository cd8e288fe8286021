// Reading metadata objects from the value bytes of KLV items: plain values
// through their traits, local sets item by item, packs member by member,
// batches and arrays element by element. Bytes read are outside input:
// damage is reported and reading goes on only as far as the bytes allow.
#include <algorithm>

#include "core/BER.h"
#include "core/ByteOrder.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"

namespace vevido {

// Fills Location with the object's location, formatted by Int64toHexString with a width of 8, and
// Source with its source name, and returns the full name; every error message in this file is
// built from these three parts.
std::string MDObject::LocationParts(std::string& Location, std::string& Source) const
{
    Location = Int64toHexString(GetLocation(), 8);
    Source = GetSource();
    return FullName();
}

// Reads with no item reader, so every set item is read through its own object.
UInt64 MDObject::ReadValue(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer)
{
    return ReadValueWith(Buffer, Size, UsePrimer, nullptr);
}

UInt64 MDObject::ReadValue(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer, const ItemReader& Reader)
{
    // An ItemReader that tests false is passed on as a null pointer, so ReadSet only has to check
    // one pointer.
    return ReadValueWith(Buffer, Size, UsePrimer, Reader ? &Reader : nullptr);
}

UInt64 MDObject::ReadValueWith(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer, const ItemReader* Reader)
{
    int Depth = 0;
    // Counts ancestors through Parent and stops once the count passes MaxReadDepth, so even an
    // overlong chain ends the walk. Children get their Parent before their value is read, so each
    // nested read adds one level here.
    for (const MDObject* Up = Parent.GetPtr(); Up && Depth <= MaxReadDepth; Up = Up->Parent.GetPtr()) ++Depth;
    // Too deep: nothing is read, the error is reported and 0 bytes count as consumed, leaving the
    // object's children and Modified flag as they were.
    if (Depth > MaxReadDepth) {
        std::string Location, Source;
        std::string Name = LocationParts(Location, Source);
        Error("%s at 0x%s in %s is nested more than %d levels deep - not read\n", Name.c_str(), Location.c_str(),
              Source.c_str(), MaxReadDepth);
        return 0;
    }

    UInt64 Taken = 0;
    ContainerKind Kind = GetContainerKind();

    // A batch or array with traits of its own is read as one value.
    if ((Kind == BATCH || Kind == ARRAY) && Traits) Kind = ITEM;

    // An ITEM without traits reads nothing and reports 0 bytes taken.
    switch (Kind) {
    case ITEM:
        if (Traits) Taken = Traits->ReadValue(this, Buffer, Size, 0);
        break;
    case SET:
        Taken = ReadSet(Buffer, Size, UsePrimer, Reader);
        break;
    case PACK:
        Taken = ReadPack(Buffer, Size);
        break;
    case BATCH:
    case ARRAY:
        Taken = ReadElements(Buffer, Size, Kind == BATCH);
        break;
    }

    // Whatever was read, the object now stands for the bytes it came from, so it is marked
    // unmodified.
    Modified = false;
    return Taken;
}

// Parses key-length-value items one after another until the value is used up or a key cannot be
// read, making one child per non-empty item; the result is how far it got, which never exceeds
// Size because each length is cut to the bytes left.
UInt64 MDObject::ReadSet(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer, const ItemReader* Reader)
{
    Debug("Reading set at 0x%s\n", Int64toHexString(GetLocation(), 8).c_str());
    // Existing children are dropped first, so reading the same set twice does not duplicate them.
    clear();

    KeyFormat KeyFmt = Type->GetKeyFormat();
    LengthFormat LenFmt = Type->GetLenFormat();

    UInt64 Pos = 0;
    while (Pos < Size) {
        DataChunk Key;
        Tag ItemTag = 0;
        // ReadKey gives 0 when too few bytes are left or the key form is not readable, which ends
        // the set with Pos at the start of that key.
        UInt32 KeyBytes = ReadKey(KeyFmt, Size - Pos, Buffer + Pos, Key, ItemTag);
        if (KeyBytes == 0) break;

        UInt64 Length = 0;
        // A length field that fails to read gives 0 bytes and Length 0, so the item is skipped as
        // empty and reading carries on right after its key.
        UInt32 LenBytes = ReadLength(LenFmt, Size - Pos - KeyBytes, Buffer + Pos + KeyBytes, Length);
        // The child's Offset is the start of its key within this set's value, not the start of its
        // value.
        UInt64 ItemStart = Pos;
        UInt32 KLSize = KeyBytes + LenBytes;
        Pos += KLSize;

        // An empty item makes no child.
        if (Length == 0) continue;

        UInt64 Left = Size - Pos;
        // An item claiming more than is left is cut to what is left: with Size 100, Pos 90 and
        // Length 20, only 10 bytes are read and the loop then ends.
        if (Length > Left) {
            std::string Location, Source;
            std::string Name = LocationParts(Location, Source);
            Error("Not enough bytes for value for %s at 0x%s in %s\n", Name.c_str(), Location.c_str(),
                  Source.c_str());
            Length = Left;
        }

        MDObjectPtr Item;
        // The key form decides how the child's class is found: a 2-byte tag through the primer, a
        // UL from the 16 key bytes, and 1-byte or OID tags by searching this class's declared
        // members for a matching tag.
        switch (KeyFmt) {
        case KEYFORMAT_2:
            Item = new MDObject(ItemTag, UsePrimer);
            break;

        case KEYFORMAT_UL:
            Item = new MDObject(UL(Key.Data));
            break;

        case KEYFORMAT_1:
        case KEYFORMAT_OID:
            for (const MDOTypeMap::value_type& Declared : *Type) {
                if (Declared.second->GetTag() == ItemTag) {
                    Item = new MDObject(Declared.second);
                    break;
                }
            }
            // An unknown 1-byte or OID tag is reported and its value skipped by its length, so the
            // items after it are still found.
            if (!Item) {
                std::string Location, Source;
                std::string Name = LocationParts(Location, Source);
                if (KeyFmt == KEYFORMAT_1)
                    Error("%s at 0x%s in %s contains unknown item with 1-byte tag of 0x%02x\n", Name.c_str(),
                          Location.c_str(), Source.c_str(), static_cast<unsigned>(ItemTag));
                else
                    Error("%s at 0x%s in %s contains unknown item with OID BER key of 0x%s\n", Name.c_str(),
                          Location.c_str(), Source.c_str(), Int64toHexString(ItemTag, 4).c_str());
                Modified = false;
                Pos += Length;
                continue;
            }
            break;

        // Any other key form, 4-byte tags among them, stops reading the set at once and reports 0
        // bytes taken, keeping the children already made.
        default:
            Modified = false;
            return 0;
        }

        // Parent is set before the value is read so that the depth check in ReadValueWith counts
        // this child's nesting.
        Item->Parent = this;
        Item->Offset = static_cast<Int64>(ItemStart);
        Item->KeyLengthSize = KLSize;

        // A nested strong reference holds its target's value in place.
        MDObjectPtr ReadInto = Item;
        // A strong reference with the reference flag set carries its target's own value rather
        // than an identifier: the item is inserted at once, a target of the referenced class is
        // made and linked, and the value bytes go into the target.
        bool Nested = Item->Type && Item->Type->GetRefType() == TYPEREFSTRONG && Item->Type->GetRefFlag();
        if (Nested) {
            MDOTypePtr TargetClass = Item->Type->GetRefTarget();
            // With no target class the item is reported and left out entirely, its bytes skipped.
            if (!TargetClass) {
                std::string Location, Source;
                std::string Name = Item->LocationParts(Location, Source);
                Error("%s at 0x%s in %s is a nested reference with no known target class\n", Name.c_str(),
                      Location.c_str(), Source.c_str());
                Pos += Length;
                continue;
            }
            InsertChild(Item, false);
            MDObjectPtr Target = new MDObject(TargetClass);
            // MakeReference gives the still-empty target a new InstanceUID and copies it into the
            // item, which is why the item's Modified flag is cleared again after that change.
            Item->MakeReference(Target.GetPtr(), Labels::InstanceUID);
            // The target hangs under the item and shares its key and length size, so its depth
            // counts through the item.
            Target->Parent = Item.GetPtr();
            Target->Offset = 0;
            Target->KeyLengthSize = KLSize;
            Item->Modified = false;
            ReadInto = Target;
        }

        // The reader is offered the item's value before the object model.
        auto ReadItem = [&ReadInto, Reader](const UInt8* Value, UInt64 Bytes) {
            UInt64 Consumed = 0;
            // The reader gets the first chance at the value; if it accepts, its Consumed count is
            // taken as is and the object is marked unmodified, otherwise the object reads itself
            // with no primer.
            if (Reader && (*Reader)(*ReadInto, Value, Bytes, Consumed)) {
                ReadInto->Modified = false;
                return Consumed;
            }
            return ReadInto->ReadValue(Value, Bytes, PrimerPtr());
        };

        // A 2-byte length of 0xffff in front of a batch is the escape WriteObject uses for batches
        // longer than that: the batch is offered all remaining bytes and its own header decides
        // how many it takes, so a 70000-byte batch with a matching header consumes 70000 bytes
        // though its length field says 65535.
        if (Length == 0xffff && LenFmt == LENFORMAT_2 && ReadInto->Type && ReadInto->Type->GetContainerType() == BATCH) {
            // A batch too long for a 2-byte length: its own header tells
            // where it ends.
            UInt64 Consumed = ReadItem(Buffer + Pos, Size - Pos);
            Length = std::min(Consumed, Size - Pos);
        } else {
            UInt64 Consumed = ReadItem(Buffer + Pos, Length);
            // A short or long read is reported, but Pos still moves by the stated Length, so the
            // next item starts where the length says.
            if (Consumed != Length) {
                std::string Location, Source;
                std::string Name = ReadInto->LocationParts(Location, Source);
                Error("Failed to read complete %s value at 0x%s in %s - specified length=%s, read=%s\n",
                      Name.c_str(), Location.c_str(), Source.c_str(), Int64toString(static_cast<Int64>(Length)).c_str(),
                      Int64toString(static_cast<Int64>(Consumed)).c_str());
            }
        }

        Pos += Length;
        // Ordinary items are inserted only after their value is read; nested ones went in before
        // their target was made.
        if (!Nested) InsertChild(Item, false);
    }

    return Pos;
}

// Fills the members the pack already holds, in their stored order, from consecutive bytes; it
// neither creates nor removes members, and returns the bytes consumed.
UInt64 MDObject::ReadPack(const UInt8* Buffer, UInt64 Size)
{
    Debug("Reading pack at 0x%s\n", Int64toHexString(GetLocation(), 8).c_str());

    LengthFormat LenFmt = Type->GetLenFormat();
    UInt64 Pos = 0;
    iterator Member = begin();
    while (Member != end() && Pos < Size) {
        MDObject* Item = Member->second.GetPtr();
        // The iterator moves on before reading, so after the loop Member equals end() exactly when
        // every member was reached.
        ++Member;
        Item->Parent = this;
        Item->Offset = static_cast<Int64>(Pos);
        Item->KeyLengthSize = 0;

        UInt64 Left;
        UInt64 Consumed;
        // With a length form each member is preceded by its own length field; Pos moves past the
        // field, and a field that fails to read counts as length 0.
        if (LenFmt != LENFORMAT_NONE) {
            UInt64 Length = 0;
            Pos += ReadLength(LenFmt, Size - Pos, Buffer + Pos, Length);
            Left = Size - Pos;
            // A zero length leaves the member's value as it is and only clears its modified mark.
            if (Length == 0) {
                Item->ClearModified();
                Consumed = 0;
            } else {
                if (Length > Left) {
                    std::string Location, Source;
                    std::string Name = LocationParts(Location, Source);
                    Error("Not enough bytes for value for %s at 0x%s in %s\n", Name.c_str(), Location.c_str(),
                          Source.c_str());
                    Length = Left;
                }
                // The member is offered its stated length, and Pos then moves by what it took,
                // capped at that length, not by the stated length.
                Consumed = std::min(Item->ReadValue(Buffer + Pos, Length, PrimerPtr()), Length);
            }
        } else {
            // A PartitionArray without a count header leaves the last
            // fixed 4-byte member its bytes.
            Left = Size - Pos;
            // Without lengths each member is offered everything left and takes what its type
            // needs. A PartitionArray of implicit length is held back 4 bytes for the last member:
            // with 20 bytes left it is offered 16, with 4 or fewer it is offered nothing.
            UInt64 Offer = Left;
            const MDTypePtr& ClassType = Item->Type ? Item->Type->GetValueType() : MDTypePtr();
            if (Item->IsA(Labels::PartitionArray) && ClassType &&
                ClassType->EffectiveType()->GetArrayClass() == ARRAYIMPLICIT)
                Offer = Left >= 5 ? Left - 4 : 0;
            Consumed = std::min(Item->ReadValue(Buffer + Pos, Offer, PrimerPtr()), Offer);
        }
        Pos += Consumed;
        // A member that took all remaining bytes ends the loop; Left <= Consumed also covers a
        // remainder of zero bytes.
        if (Left <= Consumed) break;
    }

    // Bytes left after the last member draw a warning; members never reached draw another and keep
    // their previous values.
    if (Member == end() && Pos < Size) {
        Warning("Extra bytes found parsing buffer for %s in MDObject::ReadValue()\n", FullName().c_str());
    } else if (Member != end()) {
        std::string Location, Source;
        std::string Name = LocationParts(Location, Source);
        Warning("Not enough bytes in buffer for %s at 0x%s in %s\n", Name.c_str(), Location.c_str(), Source.c_str());
    }
    return Pos;
}

// Builds one child per element, or one per declared class per entry for classes with member
// classes, and returns the bytes consumed.
UInt64 MDObject::ReadElements(const UInt8* Buffer, UInt64 Size, bool Batch)
{
    UInt64 Pos = 0;
    UInt64 Count = 0;
    UInt64 ItemSize = 0;

    // A batch starts with an 8-byte header: a big-endian element count, then a big-endian element
    // size.
    if (Batch) {
        std::string Location, Source;
        std::string Name = LocationParts(Location, Source);
        bool Short = false;
        // Fewer than 4 bytes fails both checks and is reported twice; 4 to 7 bytes yield a count
        // but no size.
        if (Size < 4) {
            Error("Malformed batch found in %s at 0x%s in %s - total bytes = %u\n", Name.c_str(), Location.c_str(),
                  Source.c_str(), static_cast<UInt32>(Size));
            Short = true;
        } else {
            Count = GetBE32(Buffer);
        }
        if (Size < 8) {
            Error("Malformed batch found in %s at 0x%s in %s - total bytes = %u\n", Name.c_str(), Location.c_str(),
                  Source.c_str(), static_cast<UInt32>(Size));
            Short = true;
        }

        if (Short) {
            // The whole value counts as read; nothing is left for elements.
            Pos = Size;
            Count = 0;
        } else {
            ItemSize = GetBE32(Buffer + 4);
            Pos = 8;
            UInt64 Left = Size - 8;
            bool Reported = false;
            // Count and ItemSize come from 32-bit fields, so their product fits in 64 bits. When
            // the bytes fall short, Count drops to the whole items that fit: 50 bytes of 16-byte
            // items with count 5 leaves count 3. Extra bytes keep the count and stay unread. The
            // division runs only when the product exceeds Left, so ItemSize is not zero there.
            if (Count * ItemSize != Left) {
                Error("Malformed batch found in %s at 0x%s in %s - item size = %u, count = %u, but bytes = %u\n",
                      Name.c_str(), Location.c_str(), Source.c_str(), static_cast<UInt32>(ItemSize),
                      static_cast<UInt32>(Count), static_cast<UInt32>(Left));
                // Reported keeps the zero-size check below from repeating the same message.
                Reported = true;
                if (Left < Count * ItemSize) Count = Left / ItemSize;
            }
            if (Count > 0 && ItemSize == 0) {
                // Items of no bytes would be made without reading anything.
                if (!Reported)
                    Error("Malformed batch found in %s at 0x%s in %s - item size = %u, count = %u, but bytes = %u\n",
                          Name.c_str(), Location.c_str(), Source.c_str(), 0u, static_cast<UInt32>(Count),
                          static_cast<UInt32>(Left));
                Count = 0;
            }
        }
        // A batch with nothing to read returns here: Pos is 8 after a good header, or Size after a
        // short one.
        if (Count == 0) return Pos;
    }

    // Classes that declare member classes are read through ReadOldStyleElements, starting after
    // any header.
    if (Type && !Type->GetChildList().empty()) return ReadOldStyleElements(Buffer, Size, Pos, Batch, Count, ItemSize);

    clear();
    // A batch reads exactly Count elements; an array reads until the bytes run out.
    while (Batch ? Count != 0 : Pos < Size) {
        // AddChild with no arguments appends a new element; a null result stops reading.
        MDObjectPtr Element = AddChild();
        if (!Element) break;
        Element->Parent = this;
        Element->Offset = static_cast<Int64>(Pos);
        Element->KeyLengthSize = 0;

        UInt64 Left = Size - Pos;
        // A batch element is offered at most one item's size, an array element everything left.
        UInt64 Offer = Batch ? std::min(ItemSize, Left) : Left;
        UInt64 Took = std::min(Element->ReadValue(Buffer + Pos, Offer, PrimerPtr()), Offer);

        if (Batch) {
            // Items stand item-size bytes apart, whatever an element took.
            Pos += Offer;
            --Count;
        } else {
            // An array element moves Pos by what it took; one that took nothing ends the loop, as
            // the next element would start at the same byte and repeat without end.
            Pos += Took;
            if (Took == 0) break;
        }
    }
    return Pos;
}

// Each entry is one cycle over the declared classes in order, making one element per class and
// offering each the bytes still left in the entry; a batch entry is bounded by ItemSize, an array
// entry by the remaining bytes.
UInt64 MDObject::ReadOldStyleElements(const UInt8* Buffer, UInt64 Size, UInt64 Pos, bool Batch, UInt64 Count,
                                       UInt64 ItemSize)
{
    Warning("Entered dead code for reading old-style batches/arrays for %s\n", FullName().c_str());
    clear();

    const MDOTypeList& Classes = Type->GetChildList();
    while (Batch ? Count != 0 : Pos < Size) {
        UInt64 CycleStart = Pos;
        UInt64 CycleLeft = Batch ? std::min(ItemSize, Size - Pos) : Size - Pos;
        size_t Made = 0;
        for (const MDOTypePtr& ElementClass : Classes) {
            // Running out of entry bytes ends the cycle early and leaves the entry with fewer
            // elements than classes, which is reported below.
            if (CycleLeft == 0) break;
            MDObjectPtr Element = new MDObject(ElementClass);
            Element->Parent = this;
            Element->Offset = static_cast<Int64>(Pos);
            Element->KeyLengthSize = 0;
            UInt64 Took = std::min(Element->ReadValue(Buffer + Pos, CycleLeft, PrimerPtr()), CycleLeft);
            AppendChild(Element);
            Pos += Took;
            CycleLeft -= Took;
            ++Made;
        }
        if (Made < Classes.size()) {
            std::string Location, Source;
            std::string Name = LocationParts(Location, Source);
            Error("Multiple %s at 0x%s in %s does not contain an integer number of sub-items\n", Name.c_str(),
                  Location.c_str(), Source.c_str());
        }

        if (Batch) {
            // Entries stand item-size bytes apart.
            Pos = CycleStart + std::min(ItemSize, Size - CycleStart);
            --Count;
        } else if (Pos == CycleStart || Made < Classes.size()) {
            break;
        }
    }
    return Pos;
}

// Returns the number of key bytes read, 0 on failure or for KEYFORMAT_NONE; only a UL fills Key,
// the other forms put their value in OutTag.
UInt32 MDObject::ReadKey(KeyFormat Format, UInt64 Size, const UInt8* Buffer, DataChunk& Key, Tag& OutTag)
{
    Key.Resize(0);
    OutTag = 0;

    unsigned Needed;
    switch (Format) {
    case KEYFORMAT_1:
        Needed = 1;
        break;
    case KEYFORMAT_2:
        Needed = 2;
        break;
    case KEYFORMAT_4:
        Needed = 4;
        break;
    case KEYFORMAT_UL:
        Needed = 16;
        break;
    case KEYFORMAT_OID: {
        UInt64 Used = 0;
        Tag Value = 0;
        // OID keys are base-128 with the top bit marking more bytes to come: 0x81 0x05 gives (1 <<
        // 7) | 5 = 133 in 2 bytes. Running out of bytes before a byte with the top bit clear fails
        // the whole key.
        for (;;) {
            if (Used >= Size) {
                Error("Not enough bytes for required key type in MDObject::ReadKey(), got %s, require %d\n",
                      Int64toString(static_cast<Int64>(Size)).c_str(), static_cast<int>(Size + 1));
                return 0;
            }
            UInt8 Byte = Buffer[Used++];
            Value = (Value << 7) | (Byte & 0x7f);
            if (!(Byte & 0x80)) break;
        }
        OutTag = Value;
        return static_cast<UInt32>(Used);
    }
    default:
        return 0;
    }

    // Fixed forms need their full width; the tag is those bytes read big-endian, so a 2-byte key
    // 0x3c 0x0a gives 0x3c0a.
    if (Size < Needed) {
        Error("Not enough bytes for required key type in MDObject::ReadKey(), got %s, require %d\n",
              Int64toString(static_cast<Int64>(Size)).c_str(), static_cast<int>(Needed));
        return 0;
    }
    if (Format == KEYFORMAT_UL) Key.SetBytes(16, Buffer);
    else OutTag = static_cast<Tag>(GetBigEndian(Buffer, Needed));
    return Needed;
}

// Returns the length field's size in bytes, or 0 on failure, with Length left at 0 whenever it
// fails.
UInt32 MDObject::ReadLength(LengthFormat Format, UInt64 Size, const UInt8* Buffer, UInt64& Length)
{
    Length = 0;

    unsigned Needed;
    switch (Format) {
    case LENFORMAT_1:
        Needed = 1;
        break;
    case LENFORMAT_2:
        Needed = 2;
        break;
    case LENFORMAT_4:
        Needed = 4;
        break;
    case LENFORMAT_BER: {
        // A child of a set lies within the set's own value, read whole into
        // memory: a length field of more than 8 bytes is refused outright,
        // and a child of 4 GiB or more, which the 32-bit sizes of the
        // object model cannot hold, too.
        BERLength Field = DecodeBER(Buffer, Size, 0xffffffffULL, 8);
        // Every failing result returns 0 with Length 0, which ReadSet treats as an empty item.
        switch (Field.Result) {
        case BERResult::OK:
            Length = Field.Value;
            return Field.Size;
        case BERResult::Short:
            Error("Not enough bytes for required length field in MDObject::ReadLength()\n");
            return 0;
        case BERResult::TooManyBytes:
            Error("Excessive BER length field in MDObject::ReadLength()\n");
            return 0;
        case BERResult::OverLimit:
            Error("Excessive BER length field in MDObject::ReadLength() - Metadata objects are limited to 4Gb each\n");
            return 0;
        }
        return 0;
    }
    default:
        return 0;
    }

    if (Size < Needed) {
        Error("Not enough bytes for required length field in MDObject::ReadLength()\n");
        return 0;
    }
    // A fixed length is big-endian: a 2-byte field of 0x01 0x00 gives 256.
    Length = GetBigEndian(Buffer, Needed);
    return Needed;
}

} // namespace vevido
