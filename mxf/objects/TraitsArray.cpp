/*
 * Traits for array-like values whose elements are child objects: generic arrays and batches,
 * strings of 8-bit or 16-bit elements, string arrays, hex byte arrays, and raw values kept as
 * bytes. An array is read by creating one child per item of the element type and letting each
 * child read its own bytes. Batches carry an 8-byte header of item count and item size, which is
 * checked and reported before any item is read. Numeric setters write through every element, while
 * numeric getters read only the first. String conversion goes through the elements' own traits,
 * one character or 16-bit unit per element.
 */
#include "mxf/objects/TraitsArray.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/TraitsNumeric.h"
#include "mxf/objects/TraitsSupport.h"

namespace vevido {

namespace {

// An element that holds a value and has traits, or null.
MDTraits* ValueTraits(MDObject* Element)
{
    // Every caller going through this check skips elements that hold no value object.
    if (!Element || !Element->GetValueObject()) return nullptr;
    const MDTraitsPtr& Traits = Element->GetTraits();
    return Traits ? Traits.GetPtr() : nullptr;
}

// The 16-bit unit an element holds, or -1 when it holds no value or has no
// traits.
Int32 ElementUnit(MDObject* Element)
{
    MDTraits* Traits = ValueTraits(Element);
    if (!Traits) return -1;
    // The cast through UInt16 keeps units positive: a unit stored as 0xd83d reads back as 55357.
    // Only 0 and -1 can therefore mark an end.
    return static_cast<Int32>(static_cast<UInt16>(Traits->GetInt(Element)));
}

// Gives a unit to an element: marked modified, set through its traits.
void StoreUnit(MDObject* Element, UInt32 Unit)
{
    // The element is marked modified even when it has no traits and nothing is stored.
    Element->SetModified(true);
    MDTraits* Traits = ValueTraits(Element);
    if (Traits) Traits->SetUInt(Element, Unit);
}

// The text up to its first zero byte.
std::string CString(const std::string& Text)
{
    // An embedded zero byte ends the text; "AB\0C" becomes "AB".
    return std::string(Text.c_str());
}

// "Malformed batch ..." with the object's location.
void ReportMalformedBatch(MDObject* Object, UInt32 ItemSize, UInt32 Count, UInt64 Bytes)
{
    Error("Malformed batch found in %s at 0x%s in %s - item size = %u, count = %u, but bytes = %u\n",
          Object->FullName().c_str(), Int64toHexString(Object->GetLocation(), 8).c_str(),
          Object->GetSource().c_str(), ItemSize, Count, static_cast<UInt32>(Bytes));
}

// Reads the widest of 8, 4, 2 or 1 bytes that the value holds, from its start. A 6-byte value
// reads its first 4 bytes, and an empty value gets width 0.
UInt64 RawValue(MDObject* Object, unsigned& Width)
{
    UInt64 Size = Object->Value.Size;
    if (Size >= 8) Width = 8;
    else if (Size >= 4) Width = 4;
    else if (Size >= 2) Width = 2;
    else if (Size == 1) Width = 1;
    else Width = 0;
    return GetBigEndian(Object->Value.Data, Width);
}

Int64 RawSigned(MDObject* Object)
{
    unsigned Width;
    UInt64 Val = RawValue(Object, Width);
    // Widths 4 and 2 are sign-extended, so ff fe gives -2. Widths 1 and 8 are returned as read, so
    // a single byte ff gives 255.
    if (Width == 4) return static_cast<Int32>(static_cast<UInt32>(Val));
    if (Width == 2) return static_cast<Int16>(static_cast<UInt16>(Val));
    return static_cast<Int64>(Val);
}

} // namespace

// ---- MDTraits_BasicArray -----------------------------------------------------

std::string MDTraits_BasicArray::Name() const { return "vevido::MDTraits_BasicArray"; }

void MDTraits_BasicArray::SetInt(MDObject* Object, Int32 Val)
{
    // Every element gets the same value; SetInt(Obj, 5) on a 3-element array stores 5 three times.
    for (MDObjectULPair& Entry : *Object) {
        Entry.second->SetModified(true);
        if (MDTraits* Traits = ValueTraits(Entry.second.GetPtr())) Traits->SetInt(Entry.second.GetPtr(), Val);
    }
}

void MDTraits_BasicArray::SetInt64(MDObject* Object, Int64 Val)
{
    for (MDObjectULPair& Entry : *Object) {
        Entry.second->SetModified(true);
        if (MDTraits* Traits = ValueTraits(Entry.second.GetPtr())) Traits->SetInt64(Entry.second.GetPtr(), Val);
    }
}

void MDTraits_BasicArray::SetUInt(MDObject* Object, UInt32 Val)
{
    for (MDObjectULPair& Entry : *Object) {
        Entry.second->SetModified(true);
        if (MDTraits* Traits = ValueTraits(Entry.second.GetPtr())) Traits->SetUInt(Entry.second.GetPtr(), Val);
    }
}

void MDTraits_BasicArray::SetUInt64(MDObject* Object, UInt64 Val)
{
    for (MDObjectULPair& Entry : *Object) {
        Entry.second->SetModified(true);
        if (MDTraits* Traits = ValueTraits(Entry.second.GetPtr())) Traits->SetUInt64(Entry.second.GetPtr(), Val);
    }
}

Int32 MDTraits_BasicArray::GetInt(MDObject* Object)
{
    // Getters read only the first element; an empty array gives 0.
    if (Object->empty()) return 0;
    return Object->front().second->GetInt();
}

Int64 MDTraits_BasicArray::GetInt64(MDObject* Object)
{
    if (Object->empty()) return 0;
    return Object->front().second->GetInt64();
}

UInt32 MDTraits_BasicArray::GetUInt(MDObject* Object)
{
    if (Object->empty()) return 0;
    return Object->front().second->GetUInt();
}

UInt64 MDTraits_BasicArray::GetUInt64(MDObject* Object)
{
    if (Object->empty()) return 0;
    return Object->front().second->GetUInt64();
}

void MDTraits_BasicArray::SetString(MDObject* Object, std::string Val)
{
    // Pieces are taken as they stand, blanks included.
    std::vector<std::string> Pieces;
    std::string::size_type Start = 0;
    for (;;) {
        // Example: "1, 2," splits into "1", " 2" and an empty last piece.
        std::string::size_type Comma = Val.find(',', Start);
        if (Comma == std::string::npos) {
            Pieces.push_back(Val.substr(Start));
            break;
        }
        Pieces.push_back(Val.substr(Start, Comma - Start));
        Start = Comma + 1;
    }

    // An array of fixed element count gives every further piece to its
    // last element.
    MDObject::iterator Next = Object->begin();
    for (const std::string& Piece : Pieces) {
        if (Next == Object->end()) {
            Object->Resize(static_cast<UInt32>(Object->size() + 1));
            // If the array is still empty after the resize, the remaining pieces are dropped.
            if (Object->empty()) return;
            Next = std::prev(Object->end());
        }
        MDObjectPtr Element = (Next++)->second;
        Element->SetString(Piece);
    }
}

std::string MDTraits_BasicArray::GetString(MDObject* Object)
{
    std::string Text;
    for (MDObjectULPair& Entry : *Object) {
        if (!Text.empty()) Text += ", ";
        // Elements are joined by a comma and a blank, the form SetString splits again, leaving the
        // blank at the start of each later piece.
        Text += Entry.second->GetString("", -1);
    }
    return Text;
}

UInt64 MDTraits_BasicArray::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count)
{
    // A missing value type returns before the children are cleared. A missing element type returns
    // after, leaving the array empty.
    const MDTypePtr& ValueType = Object->GetValueType();
    if (!ValueType) return 0;

    Object->clear();

    MDTypePtr ElementType = ValueType->EffectiveBase();
    if (!ElementType) return 0;

    bool Counted;
    UInt64 Items;
    UInt64 ItemSize;
    // A positive Count fixes the item size at Size / Count. For 10 bytes with Count 3, the items
    // are 3 bytes each, the error is reported and the last byte is left unread.
    if (Count > 0) {
        Items = static_cast<UInt64>(Count);
        ItemSize = Size / Items;
        if (Size % Items != 0)
            Error("MDTraits_BasicArray::ReadValue() requested to read %d items from %d bytes, not an integer "
                  "number of items\n",
                  Count, static_cast<int>(Size));
        Counted = true;
    } else {
        // Without a count, elements are read one after another until the bytes run out, each
        // taking what it needs.
        Items = 1;
        ItemSize = Size;
        Counted = false;
    }

    UInt64 Taken = 0;
    const UInt8* Pos = Buffer;
    UInt64 Left = Size;

    // Batches and explicit arrays start with the 8-byte header. Its count and item size replace
    // what Count gave, though a positive Count still caps the number of items through ReadHeader.
    bool Batch = Object->GetContainerKind() == BATCH || ValueType->GetArrayClass() == ARRAYEXPLICIT;
    if (Batch) {
        BatchHeader Header = ReadHeader(Buffer, Size, Counted ? Items : 0);
        ReportHeader(Object, Header);
        // A short header reads nothing, but the children were already cleared above.
        if (Header.Short) return 0;
        Taken = 8;
        Pos += 8;
        Left -= 8;
        Counted = true;
        Items = Header.Items;
        ItemSize = Header.Size;
    } else if (Counted && ItemSize == 0) {
        // A Count larger than Size gives an item size of 0, as with Count 4 over 3 bytes, and then
        // no elements are created.
        Items = 0;
    }

    // A non-zero fixed size stops reading after that many elements, and the array is then resized
    // to exactly that count.
    UInt64 Fixed = TraitsSupport::FixedSize(Object);
    UInt64 Read = 0;
    while (Counted ? Items != 0 : Left != 0) {
        MDObjectPtr Element = new MDObject(ElementType);
        Object->AddChild(Element);

        // Each element is offered at most the bytes left.
        UInt64 Offer = Counted ? std::min(ItemSize, Left) : Left;
        UInt64 Took = Element->ReadValue(Pos, Offer);
        ++Read;

        if (Counted) {
            // Items stand item-size bytes apart, whatever the element took.
            Pos += Offer;
            Left -= Offer;
            Taken += Offer;
            --Items;
        } else {
            // Uncounted: an element that took nothing, or took all that was left or more, ends the
            // loop, so an element reading no bytes cannot repeat forever.
            UInt64 Step = std::min(Took, Left);
            Pos += Step;
            Taken += Step;
            if (Took == 0 || Took >= Left) break;
            Left -= Took;
        }

        if (Fixed > 0 && Read >= Fixed) break;
    }

    if (Fixed > 0) Object->Resize(static_cast<UInt32>(Fixed));
    // Taken counts the header and every offered item, not what the elements reported they used.
    return Taken;
}

// Example: count 5, item size 4 and 12 bytes after the header give 3 items; with Requested 2 the
// result is 2.
MDTraits_BasicArray::BatchHeader MDTraits_BasicArray::ReadHeader(const UInt8* Buffer, UInt64 Size, UInt64 Requested)
{
    BatchHeader Header;
    Header.Requested = Requested;
    // Under 8 bytes the header stays marked short, and callers look at nothing else in it.
    if (Size < 8) return Header;
    Header.Short = false;
    Header.Count = GetBE32(Buffer);
    Header.Size = GetBE32(Buffer + 4);
    Header.Bytes = Size - 8;

    Header.Items = Requested == 0 ? Header.Count : std::min<UInt64>(Requested, Header.Count);
    // Items of no bytes would be created without reading anything.
    if (Header.Size == 0) Header.Items = 0;
    // Widened to 64 bits so count times size cannot overflow. With item size 0 the product is 0
    // and never exceeds Bytes, so the division runs only with a non-zero size.
    if (static_cast<UInt64>(Header.Count) * Header.Size > Header.Bytes)
        Header.Items = std::min<UInt64>(Header.Items, Header.Bytes / Header.Size);
    return Header;
}

// Only reports problems. ReadValue has already taken its item count from ReadHeader, so these
// messages never change what is read.
void MDTraits_BasicArray::ReportHeader(MDObject* Object, const BatchHeader& Header)
{
    if (Header.Short) {
        Error("Tried to read a batch of type %s but less than 8 bytes available\n", Object->Name().c_str());
        return;
    }
    UInt64 Items = Header.Count;
    if (Header.Requested > Header.Count) {
        Error("Tried to read more items from batch of type %s than available - requested = %u, available = %u\n",
              Object->Name().c_str(), static_cast<UInt32>(Header.Requested), Header.Count);
    } else if (Header.Requested != 0) {
        Items = Header.Requested;
    }
    if (Items > 0 && Header.Size == 0) ReportMalformedBatch(Object, Header.Size, Header.Count, Header.Bytes);
    UInt64 Required = static_cast<UInt64>(Header.Count) * Header.Size;
    if (Required > Header.Bytes)
        Error("Invalid batch of type %s - count = %u, item size = %u so 0x%08x bytes required but only 0x%08x "
              "available\n",
              Object->Name().c_str(), Header.Count, Header.Size, static_cast<UInt32>(Required),
              static_cast<UInt32>(Header.Bytes));
}

// ---- MDTraits_BasicStringArray -----------------------------------------------

std::string MDTraits_BasicStringArray::Name() const { return "vevido::MDTraits_BasicStringArray"; }

void MDTraits_BasicStringArray::SetString(MDObject* Object, std::string Val)
{
    // Each byte becomes one element, so a multi-byte UTF-8 character is spread over several
    // elements.
    std::string Text = CString(Val);
    Object->Resize(static_cast<UInt32>(Text.size()));

    UInt32 Given = 0;
    for (MDObjectULPair& Entry : *Object) {
        if (Given >= Text.size()) break;
        Entry.second->SetString(std::string(1, Text[Given]));
        ++Given;
    }
    // Trimmed to the elements actually given, which is fewer than the text length when Resize
    // could not grow the array that far.
    Object->Resize(Given);
}

std::string MDTraits_BasicStringArray::GetString(MDObject* Object)
{
    std::string Text;
    for (MDObjectULPair& Entry : *Object) {
        std::string Character = Entry.second->GetString("", -1);
        // The first element whose text is empty ends the string.
        if (Character.empty()) break;
        Text += Character;
    }
    return Text;
}

// ---- MDTraits_UTF16String ----------------------------------------------------

std::string MDTraits_UTF16String::Name() const { return "vevido::MDTraits_UTF16String"; }

void MDTraits_UTF16String::SetString(MDObject* Object, std::string Val)
{
    // Never more units than bytes.
    std::string Text = CString(Val);
    const UInt8* Data = reinterpret_cast<const UInt8*>(Text.data());
    std::string::size_type Length = Text.size();
    Object->Resize(static_cast<UInt32>(Length));

    MDObject::iterator Next = Object->begin();
    UInt32 Stored = 0;
    std::string::size_type Pos = 0;
    while (Pos < Length && Next != Object->end()) {
        UInt32 C = Data[Pos];
        std::string::size_type Left = Length - Pos;
        UInt32 Unit;
        // Example: the bytes c3 a9 decode to the unit 0xe9.
        if (C < 0x80) {
            Unit = C;
            Pos += 1;
        } else if ((C & 0xe0) == 0xc0 && Left >= 2) {
            Unit = ((C & 0x1f) << 6) | (Data[Pos + 1] & 0x3f);
            Pos += 2;
        } else if ((C & 0xf0) == 0xe0 && Left >= 3) {
            Unit = ((C & 0x0f) << 12) | ((Data[Pos + 1] & 0x3f) << 6) | (Data[Pos + 2] & 0x3f);
            Pos += 3;
        } else if (C >= 0xf0 && Left >= 4) {
            UInt32 Second = Data[Pos + 1];
            UInt32 Third = Data[Pos + 2];
            UInt32 Fourth = Data[Pos + 3];
            UInt32 High = 0xd800 | (((((C & 0x07) << 2) | ((Second & 0x30) >> 4)) - 1) << 6) |
                          ((Second & 0x0f) << 2) | ((Third >> 4) & 0x03);
            Next->second->SetUInt(High & 0xffff);
            ++Next;
            ++Stored;
            // When the array ends after the high unit, the low unit is not stored and the loop
            // stops.
            if (Next == Object->end()) break;
            Unit = 0xdc00 | ((Third & 0x0f) << 6) | (Fourth & 0x3f);
            Pos += 4;
        } else {
            Unit = 0xfffd;
            Pos += 1;
        }
        StoreUnit(Next->second.GetPtr(), Unit);
        ++Next;
        ++Stored;
    }
    Object->Resize(Stored);
}

std::string MDTraits_UTF16String::GetString(MDObject* Object)
{
    std::string Text;
    UInt32 Pending = 0;
    for (MDObjectULPair& Entry : *Object) {
        Int32 Unit = ElementUnit(Entry.second.GetPtr());
        // A zero unit, or an element with no value, ends the text. Pending is kept across units
        // for AppendUTF16Unit.
        if (Unit <= 0) break;
        TraitsText::AppendUTF16Unit(Text, static_cast<UInt16>(Unit), Pending);
    }
    return Text;
}

// ---- MDTraits_StringArray ----------------------------------------------------

std::string MDTraits_StringArray::Name() const { return "vevido::MDTraits_StringArray"; }

void MDTraits_StringArray::SetString(MDObject*, std::string)
{
    Error("MDTraits_StringArray::SetString() not supported!\n");
}

// Example: units 41 0 42 0 give "A", "B", quoted with a comma between. A last string without a
// zero unit is left without its closing quote, and an element with no value acts as a zero unit.
std::string MDTraits_StringArray::GetString(MDObject* Object)
{
    std::string Text = "\"";
    UInt32 Pending = 0;
    for (MDObject::iterator it = Object->begin(); it != Object->end(); ++it) {
        Int32 Unit = ElementUnit(it->second.GetPtr());
        if (Unit > 0) {
            TraitsText::AppendUTF16Unit(Text, static_cast<UInt16>(Unit), Pending);
            continue;
        }
        // A zero unit ends the current string.
        Pending = 0;
        MDObject::iterator After = it;
        ++After;
        if (After == Object->end()) Text += "\"";
        else Text += "\", \"";
    }
    return Text;
}

// ---- MDTraits_RawArray -------------------------------------------------------

std::string MDTraits_RawArray::Name() const { return "vevido::MDTraits_RawArray"; }

void MDTraits_RawArray::SetString(MDObject* Object, std::string Val)
{
    std::string Text = CString(Val);
    UInt64 Number = 0;
    bool Begun = false;
    MDObject::iterator Next = Object->begin();
    // Any non-hex character separates numbers, and the loop runs one step past the end so the last
    // number is stored. Example: "1a 2 ff" stores 0x1a, 0x2 and 0xff in three elements.
    for (std::string::size_type i = 0; i <= Text.size(); ++i) {
        int Digit = i < Text.size() ? TraitsSupport::HexDigit(Text[i]) : -1;
        if (Digit >= 0) {
            Number = Number * 16 + static_cast<UInt64>(Digit);
            Begun = true;
            continue;
        }
        if (!Begun) continue;

        if (Next == Object->end()) {
            UInt64 Before = Object->size();
            Object->Resize(static_cast<UInt32>(Before + 1));
            // If the array cannot grow, the rest of the text is dropped.
            if (Object->size() == Before) return;
            Next = std::prev(Object->end());
        }
        (Next++)->second->SetInt(static_cast<Int32>(static_cast<UInt32>(Number)));
        Number = 0;
        Begun = false;
    }
}

std::string MDTraits_RawArray::GetString(MDObject* Object)
{
    // Over 10240 elements, only the count is shown, in hex.
    if (Object->size() > 10240) return "RAW[0x" + Int64toHexString(static_cast<Int64>(Object->size()), 8) + "]";

    std::string Text;
    for (MDObjectULPair& Entry : *Object) {
        MDObject* Element = Entry.second.GetPtr();
        if (!Text.empty()) Text += " ";

        const DataChunk& Bytes = Element->Value;
        UInt64 Val = 0;
        // Elements of width 1, 2, 4 or 8 print as zero-padded hex. Any other element prints its
        // own children in braces through this same function.
        if (Bytes.Size == 1 || Bytes.Size == 2 || Bytes.Size == 4 || Bytes.Size == 8)
            Val = GetBigEndian(Bytes.Data, static_cast<unsigned>(Bytes.Size));

        char Buffer[24];
        switch (Bytes.Size) {
        case 1:
            std::snprintf(Buffer, sizeof(Buffer), "%02x", static_cast<unsigned>(Val));
            Text += Buffer;
            break;
        case 2:
            std::snprintf(Buffer, sizeof(Buffer), "%04x", static_cast<unsigned>(Val));
            Text += Buffer;
            break;
        case 4:
            std::snprintf(Buffer, sizeof(Buffer), "%08x", static_cast<unsigned>(Val));
            Text += Buffer;
            break;
        case 8:
            Text += Int64toHexString(static_cast<Int64>(Val), 8);
            break;
        default:
            Text += "{" + GetString(Element) + "}";
            break;
        }
    }
    return Text;
}

// ---- MDTraits_Raw ------------------------------------------------------------

std::string MDTraits_Raw::Name() const { return "vevido::MDTraits_Raw"; }

void MDTraits_Raw::SetString(MDObject* Object, std::string Val)
{
    UInt64 Size = Object->Value.Size;
    // Only the existing value bytes are filled; the size never changes, and an empty value is left
    // as it is.
    if (Size == 0) return;

    std::vector<UInt8> Bytes;
    Bytes.reserve(Size);
    std::string Text = CString(Val);
    UInt64 Number = 0;
    bool Begun = false;
    // Example: "1 2" into a 4-byte value gives 01 02 00 00. A number above ff keeps only its low
    // byte, and digits beyond the value's size are ignored.
    for (std::string::size_type i = 0; i < Text.size() && Bytes.size() < Size; ++i) {
        int Digit = TraitsSupport::HexDigit(Text[i]);
        if (Digit >= 0) {
            Number = Number * 16 + static_cast<UInt64>(Digit);
            Begun = true;
        } else if (Begun) {
            Bytes.push_back(static_cast<UInt8>(Number));
            Number = 0;
            Begun = false;
        }
    }
    if (Begun && Bytes.size() < Size) Bytes.push_back(static_cast<UInt8>(Number));
    Bytes.resize(Size, 0);

    std::memcpy(Object->Value.Data, Bytes.data(), Size);
}

Int32 MDTraits_Raw::GetInt(MDObject* Object)
{
    // The low 32 bits of the signed read; an 8-byte value of -1 gives -1.
    return static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(RawSigned(Object))));
}

Int64 MDTraits_Raw::GetInt64(MDObject* Object)
{
    return RawSigned(Object);
}

UInt32 MDTraits_Raw::GetUInt(MDObject* Object)
{
    // Unsigned reads skip sign extension, so a 2-byte ff fe gives 65534.
    unsigned Width;
    return static_cast<UInt32>(RawValue(Object, Width));
}

UInt64 MDTraits_Raw::GetUInt64(MDObject* Object)
{
    unsigned Width;
    return RawValue(Object, Width);
}

std::string MDTraits_Raw::GetString(MDObject* Object)
{
    return Object->Value.GetString();
}

} // namespace vevido
