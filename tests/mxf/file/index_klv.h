// Helpers of the index segment tests: expected KLV bytes, splitting
// WriteIndex output into its sets and reading them back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Primer.h"
#include "tests/support/Bytes.h"
#include "tests/support/MessageLines.h"

namespace vevido {
namespace test {

inline constexpr UInt8 SegmentKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                              0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};

// One KLV of the buffer.
struct Klv {
    size_t KeyAt;
    size_t ValueAt;
    size_t Length;
};

// The KLVs of WriteIndex output; every length must be the 4-byte BER form.
inline std::vector<Klv> Split(const DataChunk& Out)
{
    std::vector<Klv> Ret;
    size_t At = 0;
    while (At < Out.Size) {
        EXPECT_LE(At + 20, Out.Size);
        if (At + 20 > Out.Size) break;
        EXPECT_EQ(Out.Data[At + 16], 0x83);
        size_t Length = (size_t(Out.Data[At + 17]) << 16) | (size_t(Out.Data[At + 18]) << 8) | Out.Data[At + 19];
        Ret.push_back({At, At + 20, Length});
        At += 20 + Length;
    }
    EXPECT_EQ(At, Out.Size);
    return Ret;
}

// The set of one KLV, read back with the dictionary primer.
inline MDObjectPtr ReadSet(const DataChunk& Out, const Klv& Item)
{
    MDObjectPtr Set = new MDObject(UL(Out.Data + Item.KeyAt));
    Set->ReadValue(Out.Data + Item.ValueAt, Item.Length, MDOType::GetDictionaryPrimer());
    return Set;
}

// Expected bytes: a local-set property (2-byte tag and length), an
// n-byte big-endian number, parts joined.
inline void Prop(Bytes& b, UInt16 Tag, const Bytes& Value)
{
    b.U16(Tag).U16(Value.size()).Add(Value);
}
inline Bytes Num(UInt64 v, int n)
{
    return Bytes().Int(v, n);
}
inline Bytes Cat(std::initializer_list<Bytes> Parts)
{
    Bytes b;
    for (const Bytes& p : Parts) b.Add(p);
    return b;
}

// The head shared by every segment, with the InstanceUID zeroed.
inline Bytes Head(Int32 Num_, Int32 Den, Int64 Start, Int64 Duration, UInt32 Ebc, UInt32 IndexSID, UInt32 BodySID)
{
    Bytes b;
    Prop(b, 0x3c0a, Bytes(16, 0));
    Prop(b, 0x3f0b, Cat({Num(UInt32(Num_), 4), Num(UInt32(Den), 4)}));
    Prop(b, 0x3f0c, Num(UInt64(Start), 8));
    Prop(b, 0x3f0d, Num(UInt64(Duration), 8));
    Prop(b, 0x3f05, Num(Ebc, 4));
    Prop(b, 0x3f06, Num(IndexSID, 4));
    Prop(b, 0x3f07, Num(BodySID, 4));
    return b;
}

inline std::string SegmentKLV(const Bytes& Value)
{
    return HexOf(Bytes(SegmentKey, 16).BER(Value.size(), 4).Add(Value), 16);
}

// The output with each set's InstanceUID value zeroed, as hex text.
inline std::string Masked(const DataChunk& Out)
{
    Bytes b(Out.Data, Out.Data + Out.Size);
    for (const Klv& Item : Split(Out)) {
        EXPECT_EQ(Out.Data[Item.ValueAt], 0x3c);
        EXPECT_EQ(Out.Data[Item.ValueAt + 1], 0x0a);
        for (size_t i = 0; i < 16; ++i) b[Item.ValueAt + 4 + i] = 0;
    }
    return HexOf(b, 16);
}

inline Bytes InstanceUIDOf(const DataChunk& Out, const Klv& Item)
{
    return Bytes(Out.Data + Item.ValueAt + 4, Out.Data + Item.ValueAt + 20);
}

} // namespace test
} // namespace vevido
