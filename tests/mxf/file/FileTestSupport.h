// Test helpers of the file layer: hand-built partition packs and labels,
// over the shared byte builder and in-memory stream.
#pragma once

#include <initializer_list>
#include <vector>

#include "core/Identifiers.h"
#include "core/Types.h"
#include "tests/support/Bytes.h"
#include "tests/support/MemoryStream.h"

namespace vevido {
namespace test {

// The fields of a partition pack, for hand-built packs.
struct PackFields {
    UInt16 Major = 1;
    UInt16 Minor = 2;
    UInt32 KAG = 1;
    UInt64 This = 0;
    UInt64 Previous = 0;
    UInt64 Footer = 0;
    UInt64 HeaderBytes = 0;
    UInt64 IndexBytes = 0;
    UInt32 IndexSID = 0;
    UInt64 BodyOffset = 0;
    UInt32 BodySID = 0;
    std::vector<UL> Containers;
    UInt32 ContainerSize = 16;  // the batch's item size
};

// A partition pack KLV with the 4-byte BER length, as the pack writer lays
// it out.
inline Bytes PackKLV(const UL& Key, const PackFields& F)
{
    Bytes Value;
    Value.U16(F.Major).U16(F.Minor).U32(F.KAG).U64(F.This).U64(F.Previous).U64(F.Footer);
    Value.U64(F.HeaderBytes).U64(F.IndexBytes).U32(F.IndexSID).U64(F.BodyOffset).U32(F.BodySID);
    Value.Zeros(16).U32(F.Containers.size()).U32(F.ContainerSize);
    for (const UL& Label : F.Containers) Value.Key(Label);
    return Bytes().KLV(Key, Value, 4);
}

// A UL from 16 bytes.
inline UL MakeKey(std::initializer_list<int> List)
{
    UInt8 Data[16] = {};
    int i = 0;
    for (int b : List) {
        if (i == 16) break;
        Data[i++] = static_cast<UInt8>(b);
    }
    return UL(Data);
}

} // namespace test
} // namespace vevido
