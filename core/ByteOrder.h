// Whole numbers stored most significant byte first, the order of every
// number in an MXF file. These take the bytes as they are: each reader of
// outside bytes checks, where it reads, that they are there.
#pragma once

#include "core/Types.h"

namespace vevido {

// The first Bytes bytes at Data (0 to 8) as one number.
inline UInt64 GetBigEndian(const UInt8* Data, unsigned Bytes)
{
    UInt64 Value = 0;
    for (unsigned i = 0; i < Bytes; ++i) Value = (Value << 8) | Data[i];
    return Value;
}

// The fixed widths are spelt out: compilers turn these into one load and a
// byte swap, which they do not do for the loop above.
inline UInt16 GetBE16(const UInt8* Data)
{
    return static_cast<UInt16>((UInt32(Data[0]) << 8) | UInt32(Data[1]));
}

inline UInt32 GetBE32(const UInt8* Data)
{
    return (UInt32(Data[0]) << 24) | (UInt32(Data[1]) << 16) | (UInt32(Data[2]) << 8) | UInt32(Data[3]);
}

inline UInt64 GetBE64(const UInt8* Data)
{
    return (UInt64(GetBE32(Data)) << 32) | GetBE32(Data + 4);
}

// The low Bytes bytes of Value (0 to 8) into Data.
inline void PutBigEndian(UInt8* Data, UInt64 Value, unsigned Bytes)
{
    for (unsigned i = 0; i < Bytes; ++i) Data[i] = static_cast<UInt8>(Value >> (8 * (Bytes - 1 - i)));
}

inline void PutBE16(UInt8* Data, UInt16 Value)
{
    PutBigEndian(Data, Value, 2);
}

inline void PutBE32(UInt8* Data, UInt32 Value)
{
    PutBigEndian(Data, Value, 4);
}

inline void PutBE64(UInt8* Data, UInt64 Value)
{
    PutBigEndian(Data, Value, 8);
}

} // namespace vevido
