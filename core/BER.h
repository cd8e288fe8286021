// Decoding a BER length: a first byte below 0x80 is the length itself; 0x80
// + n is followed by n bytes that hold it, most significant first. The
// decoder takes the caller's limits and reports nothing: each caller keeps
// its own limits and its own messages.
#pragma once

#include "core/ByteOrder.h"
#include "core/Types.h"

namespace vevido {

enum class BERResult {
    OK,
    Short,          // fewer bytes available than the length field needs
    TooManyBytes,   // more length bytes than the caller accepts
    OverLimit       // a length above the caller's limit
};

struct BERLength {
    BERResult Result;
    UInt64 Value;   // the length (OK only)
    UInt32 Size;    // bytes of the whole length field, or bytes it needs (Short)
};

// The most length bytes a first byte can announce.
constexpr unsigned BERMaxCountBytes = 0x7f;

// Decodes the BER length at Data, of which Available bytes may be read.
// More than MaxCountBytes length bytes after the first are refused before
// the value is looked at; a length above Limit, or one with a non-zero byte
// beyond the low eight, is over the limit.
inline BERLength DecodeBER(const UInt8* Data, UInt64 Available, UInt64 Limit,
                           unsigned MaxCountBytes = BERMaxCountBytes)
{
    if (Available < 1) return {BERResult::Short, 0, 1};
    const UInt8 First = Data[0];
    if (First < 0x80) {
        if (First > Limit) return {BERResult::OverLimit, 0, 1};
        return {BERResult::OK, First, 1};
    }

    const unsigned Count = First & 0x7f;
    const UInt32 Size = 1 + Count;
    if (Available < Size) return {BERResult::Short, 0, Size};
    if (Count > MaxCountBytes) return {BERResult::TooManyBytes, 0, Size};

    // Bytes beyond the low eight must be zero for the length to fit 64 bits.
    const unsigned High = Count > 8 ? Count - 8 : 0;
    for (unsigned i = 0; i < High; ++i)
        if (Data[1 + i] != 0) return {BERResult::OverLimit, 0, Size};
    const UInt64 Value = GetBigEndian(Data + 1 + High, Count - High);
    if (Value > Limit) return {BERResult::OverLimit, 0, Size};
    return {BERResult::OK, Value, Size};
}

} // namespace vevido
