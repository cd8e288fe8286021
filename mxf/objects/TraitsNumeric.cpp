/*
 * Converts integers and single characters between their big-endian stored bytes and the integer,
 * text and byte-buffer forms of the traits interface. Each 8-, 16- and 32-bit class implements
 * only SetInt, GetInt and GetUInt on top of StoreInt and FetchInt, and MDTraits_BasicInt routes
 * the wider setters, getters and text through those three. ReadValue decodes raw bytes and then
 * calls the object's own setter, so the value is stored again at the width of the object's traits.
 * The 64-bit classes store all eight bytes directly. The TraitsText helpers turn UTF-16 units into
 * UTF-8.
 */
#include "mxf/objects/TraitsNumeric.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/ByteOrder.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/TraitsSupport.h"

namespace vevido {

namespace {

// Writes the low Width bytes of Val big-endian into the value, which is
// first sized to Width (or the type's fixed size, which may refuse it).
void StoreInt(MDObject* Object, UInt64 Val, unsigned Width)
{
    // Resizing is tried only on a mismatch; a fixed-size value type may leave the length
    // unchanged, and the second check stops the write then.
    if (Object->Value.Size != Width) TraitsSupport::SizeValue(Object, Width);
    if (Object->Value.Size != Width) {
        Error("Tried to set an MDObject to a %u-byte value, but could not set length to %u\n", Width, Width);
        return;
    }
    // Only the low Width bytes of Val are kept, so Width 1 and Val 0x1234 store 0x34.
    PutBigEndian(Object->Value.Data, Val, Width);
}

// The stored big-endian value of Width bytes; 0 for an empty value and, with
// a message, for a value of any other size.
UInt64 FetchInt(MDObject* Object, unsigned Width)
{
    UInt64 Size = Object->Value.Size;
    if (Size == 0) return 0;
    // Any other size, smaller or larger, is rejected rather than partly read, so a 2-byte value
    // read at width 4 gives 0.
    if (Size != Width) {
        if (Width == 8)
            Error("Tried to read an 8-byte value from an MDObject that has size %d\n", static_cast<int>(Size));
        else
            Error("Tried to read a %u-byte value from an MDObject that has size %d\n", Width,
                  static_cast<int>(Size));
        return 0;
    }
    return GetBigEndian(Object->Value.Data, Width);
}

// The top bit of the low Width bytes is the sign: for Width 1 and Val 0xff the shift is 56, the
// byte moves to the top, and shifting back gives -1; 0x7f stays 127.
Int64 SignExtend(UInt64 Val, unsigned Width)
{
    if (Width >= 8) return static_cast<Int64>(Val);
    unsigned Shift = 64 - 8 * Width;
    return static_cast<Int64>(Val << Shift) >> Shift;
}

// Reads an integer of 8, 4, 2 or 1 bytes (as many as the bytes and the
// type's fixed size allow) and stores it through the object's own setter.
UInt64 ReadInteger(MDObject* Object, const UInt8* Buffer, UInt64 Size, bool Signed)
{
    UInt64 Fixed = TraitsSupport::FixedSize(Object);
    // A fixed size smaller than the buffer limits the bytes taken, so a 2-byte type given 8 bytes
    // reads only the first 2.
    if (Fixed > 0 && Fixed < Size) Size = Fixed;

    // The width rounds down to a supported size: 3 bytes read as 2, 5 to 7 as 4, more than 8 as 8;
    // an empty buffer gives width 0 and, when signed, the value 0.
    unsigned Width;
    if (Size >= 8) Width = 8;
    else if (Size >= 4) Width = 4;
    else if (Size >= 2) Width = 2;
    else if (Size == 1) Width = 1;
    else Width = 0;

    UInt64 Val = GetBigEndian(Buffer, Width);

    // The object's setter passes the value to its traits, which narrow it to their own width; the
    // byte count read is returned.
    if (Signed) Object->SetInt64(Width ? SignExtend(Val, Width) : 0);
    else Object->SetUInt64(Val);
    return Width;
}

// "0x" text: hexadecimal digits up to the first other character, read as
// an unsigned 64-bit number; 0 when there is no digit or the number does
// not fit 64 bits.
UInt64 ParseHexNumber(const std::string& Text)
{
    UInt64 Val = 0;
    bool Digits = false;
    for (std::string::size_type i = 2; i < Text.size(); ++i) {
        int Digit = TraitsSupport::HexDigit(Text[i]);
        if (Digit < 0) break;
        // Once any of the top four bits is set, another digit would push them out, so 17
        // significant digits give 0 rather than a wrapped number.
        if (Val > (~UInt64(0) >> 4)) return 0;
        Val = (Val << 4) | static_cast<UInt64>(Digit);
        Digits = true;
    }
    return Digits ? Val : 0;
}

// atoi: leading blanks, optional sign, decimal digits; the value is the low
// 32 bits of what the C library reads.
Int32 DecimalText(const std::string& Text)
{
    // "4294967295" is read as that 64-bit number and keeps its low 32 bits, 0xffffffff, which as
    // Int32 is -1.
    return static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(std::strtoll(Text.c_str(), nullptr, 10))));
}

std::string Unsigned(UInt32 Val)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof(Buffer), "%u", static_cast<unsigned>(Val));
    return Buffer;
}

} // namespace

namespace TraitsText {

// Below 0x80 one byte, below 0x800 two bytes (0xe9 gives 0xc3 0xa9), otherwise three bytes.
std::string UnitToUTF8(UInt16 Unit)
{
    std::string Text;
    if (Unit == 0) return Text;
    if (Unit < 0x80) {
        Text += static_cast<char>(Unit);
    } else if (Unit < 0x800) {
        Text += static_cast<char>(0xc0 | (Unit >> 6));
        Text += static_cast<char>(0x80 | (Unit & 0x3f));
    } else {
        Text += static_cast<char>(0xe0 | (Unit >> 12));
        Text += static_cast<char>(0x80 | ((Unit >> 6) & 0x3f));
        Text += static_cast<char>(0x80 | (Unit & 0x3f));
    }
    return Text;
}

void AppendUTF16Unit(std::string& Text, UInt16 Unit, UInt32& Pending)
{
    // The pair becomes four bytes built from the bits of both units, the plane being bits 6 to 9
    // of the high unit plus one: 0xd83d then 0xde00 give 0xf0 0x9f 0x98 0x80, the encoding of
    // U+1F600.
    if (Pending) {
        UInt32 H = Pending;
        UInt32 L = Unit;
        Text += static_cast<char>(0xf0 | ((((H >> 6) & 0x0f) + 1) >> 2));
        Text += static_cast<char>(0x80 | ((((H >> 6) + 1) << 4) & 0x3f) | ((H >> 2) & 0x0f));
        Text += static_cast<char>(0x80 | ((H << 4) & 0x3f) | ((L >> 6) & 0x0f));
        Text += static_cast<char>(0x80 | (L & 0x3f));
        Pending = 0;
        return;
    }
    // A high surrogate writes nothing yet.
    if (Unit >= 0xd800 && Unit <= 0xdbff) {
        Pending = Unit;
        return;
    }
    Text += UnitToUTF8(Unit);
}

} // namespace TraitsText

// ---- MDTraits_BasicInt -------------------------------------------------------

void MDTraits_BasicInt::SetInt64(MDObject* Object, Int64 Val)
{
    // Only the low 32 bits reach SetInt, which narrows again to the class's own width.
    SetInt(Object, static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(Val))));
}

void MDTraits_BasicInt::SetUInt(MDObject* Object, UInt32 Val)
{
    SetInt(Object, static_cast<Int32>(Val));
}

void MDTraits_BasicInt::SetUInt64(MDObject* Object, UInt64 Val)
{
    SetInt(Object, static_cast<Int32>(static_cast<UInt32>(Val)));
}

void MDTraits_BasicInt::SetString(MDObject* Object, std::string Val)
{
    // Only a lower-case "0x" with at least one more character takes this path; "0x" alone or
    // "0X10" go to the decimal path, which stops at the letter and gives 0.
    if (Val.size() > 2 && Val[0] == '0' && Val[1] == 'x') {
        // Read as unsigned 64 bits and narrowed, so that 0x80000000 and
        // above keep their bits.
        SetInt(Object, static_cast<Int32>(static_cast<UInt32>(ParseHexNumber(Val))));
        return;
    }
    SetInt(Object, DecimalText(Val));
}

Int64 MDTraits_BasicInt::GetInt64(MDObject* Object)
{
    // Widens the signed GetInt, so an 8-bit 0xff gives -1 here but 255 from GetUInt64.
    return static_cast<Int64>(GetInt(Object));
}

UInt64 MDTraits_BasicInt::GetUInt64(MDObject* Object)
{
    return static_cast<UInt64>(GetUInt(Object));
}

std::string MDTraits_BasicInt::GetString(MDObject* Object)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof(Buffer), "%d", GetInt(Object));
    return Buffer;
}

UInt64 MDTraits_BasicInt::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32)
{
    return ReadInteger(Object, Buffer, Size, true);
}

// ---- 8 bits ------------------------------------------------------------------

std::string MDTraits_Int8::Name() const { return "vevido::MDTraits_Int8"; }

void MDTraits_Int8::SetInt(MDObject* Object, Int32 Val)
{
    // The cast keeps the bits of a negative Val, so -1 stores 0xff.
    StoreInt(Object, static_cast<UInt32>(Val), 1);
}

Int32 MDTraits_Int8::GetInt(MDObject* Object)
{
    return static_cast<Int32>(SignExtend(FetchInt(Object, 1), 1));
}

UInt32 MDTraits_Int8::GetUInt(MDObject* Object)
{
    return static_cast<UInt32>(FetchInt(Object, 1));
}

std::string MDTraits_UInt8::Name() const { return "vevido::MDTraits_UInt8"; }

std::string MDTraits_UInt8::GetString(MDObject* Object)
{
    char Buffer[16];
    // The unsigned getter makes 0xff print as "ff".
    std::snprintf(Buffer, sizeof(Buffer), "%02x", static_cast<unsigned>(GetUInt(Object)));
    return Buffer;
}

UInt64 MDTraits_UInt8::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32)
{
    return ReadInteger(Object, Buffer, Size, false);
}

std::string MDTraits_ISO7::Name() const { return "vevido::MDTraits_ISO7"; }

void MDTraits_ISO7::SetString(MDObject* Object, std::string Val)
{
    // The first byte is sign-extended through signed char and StoreInt keeps its low byte, so the
    // byte is stored as it is; empty text stores 0.
    SetInt(Object, Val.empty() ? 0 : static_cast<Int32>(static_cast<signed char>(Val[0])));
}

std::string MDTraits_ISO7::GetString(MDObject* Object)
{
    // A stored 0 reads back as empty text, as SetString stores for empty text.
    char Character = static_cast<char>(GetInt(Object) & 0xff);
    if (Character == 0) return std::string();
    return std::string(1, Character);
}

// ---- 16 bits -----------------------------------------------------------------

std::string MDTraits_Int16::Name() const { return "vevido::MDTraits_Int16"; }

void MDTraits_Int16::SetInt(MDObject* Object, Int32 Val)
{
    StoreInt(Object, static_cast<UInt32>(Val), 2);
}

Int32 MDTraits_Int16::GetInt(MDObject* Object)
{
    return static_cast<Int32>(SignExtend(FetchInt(Object, 2), 2));
}

UInt32 MDTraits_Int16::GetUInt(MDObject* Object)
{
    return static_cast<UInt32>(FetchInt(Object, 2));
}

std::string MDTraits_UInt16::Name() const { return "vevido::MDTraits_UInt16"; }

std::string MDTraits_UInt16::GetString(MDObject* Object)
{
    return Unsigned(GetUInt(Object));
}

UInt64 MDTraits_UInt16::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32)
{
    return ReadInteger(Object, Buffer, Size, false);
}

std::string MDTraits_UTF16::Name() const { return "vevido::MDTraits_UTF16"; }

void MDTraits_UTF16::SetString(MDObject* Object, std::string Val)
{
    // The first character of the text; at most three bytes are looked at.
    UInt32 B0 = Val.size() > 0 ? static_cast<UInt8>(Val[0]) : 0;
    UInt32 B1 = Val.size() > 1 ? static_cast<UInt8>(Val[1]) : 0;
    UInt32 B2 = Val.size() > 2 ? static_cast<UInt8>(Val[2]) : 0;
    UInt32 Unit;
    // Continuation bytes are not checked: "é", 0xc3 0xa9, gives (0x03 << 6) | 0x29 = 0xe9; a
    // four-byte lead or a stray continuation byte gives 0xfffd.
    if (B0 < 0x80) Unit = B0;
    else if ((B0 & 0xe0) == 0xc0) Unit = ((B0 & 0x1f) << 6) | (B1 & 0x3f);
    else if ((B0 & 0xf0) == 0xe0) Unit = ((B0 & 0x0f) << 12) | ((B1 & 0x3f) << 6) | (B2 & 0x3f);
    else Unit = 0xfffd;
    // The 16-bit SetInt keeps the low two bytes, which hold the whole unit.
    SetUInt(Object, Unit);
}

std::string MDTraits_UTF16::GetString(MDObject* Object)
{
    // GetInt sign-extends units from 0x8000 up; the cast back to UInt16 recovers the unit.
    return TraitsText::UnitToUTF8(static_cast<UInt16>(GetInt(Object)));
}

// ---- 32 bits -----------------------------------------------------------------

std::string MDTraits_Int32::Name() const { return "vevido::MDTraits_Int32"; }

void MDTraits_Int32::SetInt(MDObject* Object, Int32 Val)
{
    StoreInt(Object, static_cast<UInt32>(Val), 4);
}

Int32 MDTraits_Int32::GetInt(MDObject* Object)
{
    return static_cast<Int32>(static_cast<UInt32>(FetchInt(Object, 4)));
}

UInt32 MDTraits_Int32::GetUInt(MDObject* Object)
{
    return static_cast<UInt32>(FetchInt(Object, 4));
}

std::string MDTraits_UInt32::Name() const { return "vevido::MDTraits_UInt32"; }

std::string MDTraits_UInt32::GetString(MDObject* Object)
{
    return Unsigned(GetUInt(Object));
}

UInt64 MDTraits_UInt32::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32)
{
    return ReadInteger(Object, Buffer, Size, false);
}

// ---- 64 bits -----------------------------------------------------------------

std::string MDTraits_Int64::Name() const { return "vevido::MDTraits_Int64"; }

void MDTraits_Int64::SetInt(MDObject* Object, Int32 Val)
{
    // Sign-extends, so -1 stores eight 0xff bytes; SetUInt zero-extends instead.
    SetInt64(Object, static_cast<Int64>(Val));
}

void MDTraits_Int64::SetInt64(MDObject* Object, Int64 Val)
{
    StoreInt(Object, static_cast<UInt64>(Val), 8);
}

void MDTraits_Int64::SetUInt(MDObject* Object, UInt32 Val)
{
    SetUInt64(Object, static_cast<UInt64>(Val));
}

void MDTraits_Int64::SetUInt64(MDObject* Object, UInt64 Val)
{
    SetInt64(Object, static_cast<Int64>(Val));
}

void MDTraits_Int64::SetString(MDObject* Object, std::string Val)
{
    // Decimal only; strtoll clamps out-of-range text to the largest or smallest 64-bit value.
    SetInt64(Object, static_cast<Int64>(std::strtoll(Val.c_str(), nullptr, 10)));
}

Int32 MDTraits_Int64::GetInt(MDObject* Object)
{
    return static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(GetInt64(Object))));
}

Int64 MDTraits_Int64::GetInt64(MDObject* Object)
{
    return static_cast<Int64>(FetchInt(Object, 8));
}

UInt32 MDTraits_Int64::GetUInt(MDObject* Object)
{
    return static_cast<UInt32>(GetUInt64(Object));
}

UInt64 MDTraits_Int64::GetUInt64(MDObject* Object)
{
    return FetchInt(Object, 8);
}

std::string MDTraits_Int64::GetString(MDObject* Object)
{
    // Eight 0xff bytes show as -1 here but as 18446744073709551615 in MDTraits_UInt64::GetString.
    return Int64toString(GetInt64(Object));
}

std::string MDTraits_UInt64::Name() const { return "vevido::MDTraits_UInt64"; }

std::string MDTraits_UInt64::GetString(MDObject* Object)
{
    return UInt64toString(GetUInt64(Object));
}

UInt64 MDTraits_UInt64::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32)
{
    return ReadInteger(Object, Buffer, Size, false);
}

} // namespace vevido
