/*
 * Traits for tests: IntTraits keeps a signed integer big-endian in an object's value bytes and
 * reads it back at whatever width the value has; WholeTraits fills a fixed-size value from hex
 * text; RegisterTestTraits adds both to the traits registry once.
 */
#include "tests/support/TestTraits.h"

#include <cstdlib>

#include "mxf/objects/MDObject.h"

namespace vevido {
namespace test {

void IntTraits::SetInt64(MDObject* Object, Int64 Val)
{
    // Only an empty value is resized, so a 2-byte value stores just the low 16 bits: 0x12345
    // becomes 23 45.
    if (Object->Value.Size == 0) Object->ResizeValue(4);
    UInt64 Size = Object->Value.Size;
    for (UInt64 i = 0; i < Size; ++i) Object->Value.Data[Size - 1 - i] = UInt8(UInt64(Val) >> (8 * (i % 8)));
}

void IntTraits::SetString(MDObject* Object, std::string Val)
{
    SetInt64(Object, std::strtoll(Val.c_str(), nullptr, 10));
}

Int64 IntTraits::GetInt64(MDObject* Object)
{
    UInt64 Result = 0;
    UInt64 Size = Object->Value.Size;
    if (Size == 0 || Size > 8) return 0;
    // Bytes FF FE give 0xFFFE; its top bit is set, so the line below fills the upper bits and the
    // result is -2.
    for (UInt64 i = 0; i < Size; ++i) Result = (Result << 8) | Object->Value.Data[i];
    // Sign-extend from the value's width.
    if (Size < 8 && (Result & (UInt64(1) << (8 * Size - 1)))) Result |= ~UInt64(0) << (8 * Size);
    return Int64(Result);
}

std::string IntTraits::GetString(MDObject* Object)
{
    return std::to_string(GetInt64(Object));
}

void WholeTraits::SetString(MDObject* Object, std::string Val)
{
    UInt64 Size = Object->Value.Size;
    UInt64 Pos = 0;
    int Digits = 0;
    UInt8 Pending = 0;
    for (char C : Val) {
        int Digit = -1;
        if (C >= '0' && C <= '9')
            Digit = C - '0';
        else if (C >= 'a' && C <= 'f')
            Digit = C - 'a' + 10;
        else if (C >= 'A' && C <= 'F')
            Digit = C - 'A' + 10;
        if (Digit < 0) continue;
        // Non-hex characters are skipped, so "0a-1B" gives 0a 1b; an odd last digit is dropped,
        // and pairs beyond the value's size are ignored.
        Pending = UInt8(Pending * 16 + Digit);
        if (++Digits == 2) {
            if (Pos < Size) Object->Value.Data[Pos++] = Pending;
            Digits = 0;
            Pending = 0;
        }
    }
    while (Pos < Size) Object->Value.Data[Pos++] = 0;
}

std::string WholeTraits::GetString(MDObject* Object)
{
    return Object->Value.GetString();
}

void RegisterTestTraits()
{
    // A static flag, so a second call returns before registering anything again.
    static bool Done = false;
    if (Done) return;
    Done = true;
    MDTraits::Add("vevido::test::IntTraits", MDTraitsPtr(new IntTraits));
    MDTraits::Add("vevido::test::WholeTraits", MDTraitsPtr(new WholeTraits));
}

} // namespace test
} // namespace vevido
