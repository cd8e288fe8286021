// Test helpers of the file layer: a byte builder for hand-made KLV fixtures
// and a registered in-memory stream with injectable faults.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/FileHandles.h"
#include "core/IOStream.h"
#include "core/Identifiers.h"
#include "core/Types.h"

namespace vevido {
namespace test {

// Bytes built front to back.
class Bytes : public std::vector<UInt8> {
public:
    Bytes() {}
    explicit Bytes(const std::vector<UInt8>& Other) : std::vector<UInt8>(Other) {}
    Bytes(const UInt8* Data, std::size_t Size) : std::vector<UInt8>(Data, Data + Size) {}
    Bytes(std::initializer_list<int> List)
    {
        for (int b : List) push_back(static_cast<UInt8>(b));
    }

    Bytes& Raw(std::initializer_list<int> List)
    {
        for (int b : List) push_back(static_cast<UInt8>(b));
        return *this;
    }
    Bytes& Raw(const UInt8* Data, std::size_t Size)
    {
        insert(end(), Data, Data + Size);
        return *this;
    }
    Bytes& Add(const Bytes& Other)
    {
        insert(end(), Other.begin(), Other.end());
        return *this;
    }
    Bytes& Key(const UL& Label) { return Raw(Label.GetValue(), 16); }
    Bytes& Zeros(std::size_t Count)
    {
        insert(end(), Count, 0);
        return *this;
    }
    Bytes& Fill(std::size_t Count, UInt8 Value)
    {
        insert(end(), Count, Value);
        return *this;
    }
    // Big-endian integers.
    Bytes& U8(UInt64 v) { return Int(v, 1); }
    Bytes& U16(UInt64 v) { return Int(v, 2); }
    Bytes& U32(UInt64 v) { return Int(v, 4); }
    Bytes& U64(UInt64 v) { return Int(v, 8); }
    Bytes& Int(UInt64 v, int Width)
    {
        for (int i = Width - 1; i >= 0; --i) push_back(static_cast<UInt8>(v >> (8 * i)));
        return *this;
    }
    // A BER length: Size 0 = short form below 0x80, else 4 bytes; otherwise
    // 0x80 + (Size - 1) followed by Size - 1 bytes.
    Bytes& BER(UInt64 Length, int Size = 0)
    {
        if (Size == 0) Size = Length < 0x80 ? 1 : 4;
        if (Size == 1) return U8(Length);
        push_back(static_cast<UInt8>(0x80 + Size - 1));
        return Int(Length, Size - 1);
    }
    // A whole KLV: key, BER length of the value, value.
    Bytes& KLV(const UL& Label, const Bytes& Value, int BERSize = 0)
    {
        Key(Label);
        BER(Value.size(), BERSize);
        return Add(Value);
    }
};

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

// Lower-case hex pairs separated by blanks, for readable comparisons.
inline std::string HexOf(const std::vector<UInt8>& Data)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (UInt8 b : Data) {
        if (!Text.empty()) Text += ' ';
        Text += Digits[b >> 4];
        Text += Digits[b & 15];
    }
    return Text;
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

// An in-memory stream, registered under a handle for its lifetime, that
// can be made to read short, fail reads, fail or cut writes and hide its
// size.
class MemoryStream : public QelMxf::IOStream {
public:
    std::vector<UInt8> Data;
    UInt64 Position = 0;

    std::size_t MaxRead = 0;        // 0: no limit per read call
    bool FailReads = false;         // reads give -1
    std::size_t WritesAllowed = ~std::size_t(0);    // bytes writable before the "disk is full"
    bool ShortWrites = false;       // a full disk gives short counts instead of -1
    bool HideSize = false;          // size() gives -1
    bool FailSeeks = false;         // seek() gives -1
    std::size_t ReadCalls = 0;
    std::size_t LargestRead = 0;    // the largest count asked of one read

    MemoryStream() : Handle(registerStream(this)) {}
    explicit MemoryStream(const std::vector<UInt8>& Initial) : Data(Initial), Handle(registerStream(this)) {}
    ~MemoryStream() override { unregisterStream(Handle); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    int GetHandle() const { return static_cast<int>(Handle); }

    Int32 seek(UInt64 To) override
    {
        if (FailSeeks || To > (UInt64(1) << 62)) return -1;
        Position = To;
        return 0;
    }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        ++ReadCalls;
        LargestRead = std::max(LargestRead, Count);
        if (FailReads) return -1;
        if (Position >= Data.size()) return 0;
        std::size_t n = std::min<UInt64>(Count, Data.size() - Position);
        if (MaxRead && n > MaxRead) n = MaxRead;
        if (n) std::memcpy(Buffer, Data.data() + Position, n);
        Position += n;
        return static_cast<Int64>(n);
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override
    {
        std::size_t n = std::min(Count, WritesAllowed);
        if (n < Count && !ShortWrites) return -1;
        WritesAllowed -= n;
        if (Data.size() < Position + n) Data.resize(Position + n);
        if (n) std::memcpy(Data.data() + Position, Buffer, n);
        Position += n;
        return static_cast<Int64>(n);
    }
    Int64 tell() override { return static_cast<Int64>(Position); }
    Int32 flush() override { return 0; }
    Int32 truncate(UInt64 Size) override
    {
        Data.resize(Size == ~UInt64(0) ? Position : Size);
        return 0;
    }
    Int64 size() override { return HideSize ? -1 : static_cast<Int64>(Data.size()); }

private:
    FileHandle Handle;
};

} // namespace test
} // namespace vevido
