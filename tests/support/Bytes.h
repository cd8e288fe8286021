// The byte builder of the tests: hand-made file bytes written front to
// back, big-endian as MXF stores them, and a readable text form of bytes.
//
//   Bytes Pack = Bytes().Key(Label).BER(Value.size(), 4).Add(Value);
//   EXPECT_EQ(HexOf(Written), HexOf(Expected));  // a diff shows the byte
//   EXPECT_EQ(BytesOf(*Chunk), Expected);
//   Bytes Movie = FileBytes(Path);  // a file's bytes, empty where none
//   for (const TopKLV& Item : ParseKLVs(Written)) ...  // the KLVs in turn
//
// Bytes is a std::vector<UInt8>, so it compares with and passes for one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "core/Types.h"

namespace vevido {
namespace test {

class Bytes : public std::vector<UInt8> {
public:
    Bytes() {}
    explicit Bytes(std::size_t Size, UInt8 Value = 0) : std::vector<UInt8>(Size, Value) {}
    Bytes(const std::vector<UInt8>& Other) : std::vector<UInt8>(Other) {}
    Bytes(std::vector<UInt8>&& Other) : std::vector<UInt8>(std::move(Other)) {}
    Bytes(const UInt8* Data, std::size_t Size) : std::vector<UInt8>(Data, Data + Size) {}
    template<class It, class = typename std::iterator_traits<It>::iterator_category>
    Bytes(It First, It Last) : std::vector<UInt8>(First, Last)
    {}
    Bytes(std::initializer_list<int> List) { Raw(List); }

    Bytes& Raw(std::initializer_list<int> List)
    {
        for (int b : List) push_back(static_cast<UInt8>(b));
        return *this;
    }
    Bytes& Raw(const UInt8* Data, std::size_t Size)
    {
        // Not insert(): GCC 12 at -O2 warns (-Wnonnull) on moving an empty
        // vector's null storage when a pointer range is inserted.
        if (Size == 0) return *this;
        const std::size_t At = size();
        resize(At + Size);
        std::memcpy(data() + At, Data, Size);
        return *this;
    }
    Bytes& Add(const std::vector<UInt8>& Other)
    {
        insert(end(), Other.begin(), Other.end());
        return *this;
    }
    Bytes& Key(const UL& Label) { return Raw(Label.GetValue(), 16); }
    Bytes& Zeros(std::size_t Count) { return Fill(Count, 0); }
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
    Bytes& KLV(const UL& Label, const std::vector<UInt8>& Value, int BERSize = 0)
    {
        Key(Label);
        BER(Value.size(), BERSize);
        return Add(Value);
    }
};

// A big-endian field of Size bytes at At, read or set in place.
inline UInt64 FieldAt(const std::vector<UInt8>& Data, std::size_t At, int Size = 8)
{
    UInt64 Value = 0;
    for (int b = 0; b < Size; ++b) Value = (Value << 8) | Data[At + static_cast<std::size_t>(b)];
    return Value;
}
inline void SetFieldAt(std::vector<UInt8>& Data, std::size_t At, UInt64 Value, int Size = 8)
{
    for (int b = 0; b < Size; ++b)
        Data[At + static_cast<std::size_t>(b)] = static_cast<UInt8>(Value >> (8 * (Size - 1 - b)));
}

// A new chunk holding the bytes: ChunkOf({0x06, 0x0e, 0x2b, 0x34}).
inline DataChunkPtr ChunkOf(const Bytes& Data)
{
    return DataChunkPtr(new DataChunk(Data.size(), Data.data()));
}

// The bytes a chunk holds.
inline Bytes BytesOf(const DataChunk& Chunk)
{
    return Chunk.Data ? Bytes(Chunk.Data, static_cast<std::size_t>(Chunk.Size)) : Bytes();
}

// The bytes of the file at Path; empty where it cannot be read.
inline Bytes FileBytes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Lower-case hex pairs separated by blanks; with LineBytes, a line break
// instead of the blank after every LineBytes bytes.
inline std::string HexOf(const UInt8* Data, std::size_t Size, std::size_t LineBytes = 0)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (std::size_t i = 0; i < Size; ++i) {
        if (i) Text += LineBytes && i % LineBytes == 0 ? '\n' : ' ';
        Text += Digits[Data[i] >> 4];
        Text += Digits[Data[i] & 15];
    }
    return Text;
}

inline std::string HexOf(const std::vector<UInt8>& Data, std::size_t LineBytes = 0)
{
    return HexOf(Data.data(), Data.size(), LineBytes);
}

// One top-level KLV of written bytes.
struct TopKLV {
    Int64 Offset;
    Bytes Key;
    UInt64 Length;
    std::size_t ValueAt;  // where the value starts in the bytes
    Bytes Value;          // what of it the bytes hold
};

// The top-level KLVs (BER lengths) of written bytes while a key and its
// length fit (bytes cut short end inside the last); End, when given, gets
// where the walk stopped.
inline std::vector<TopKLV> ParseKLVs(const Bytes& Data, std::size_t* End = nullptr)
{
    std::vector<TopKLV> Out;
    std::size_t p = 0;
    while (p + 17 <= Data.size()) {
        const std::size_t Field = (Data[p + 16] & 0x80) ? Data[p + 16] & 0x7f : 0;
        if (p + 17 + Field > Data.size()) break;
        TopKLV Item;
        Item.Offset = static_cast<Int64>(p);
        Item.Key.assign(Data.begin() + p, Data.begin() + p + 16);
        p += 16;
        UInt8 First = Data[p++];
        UInt64 Length = First;
        if (First & 0x80) {
            Length = 0;
            for (std::size_t i = 0; i < Field; ++i) Length = (Length << 8) | Data[p++];
        }
        Item.Length = Length;
        Item.ValueAt = p;
        const std::size_t From = std::min(p, Data.size());
        Item.Value.assign(Data.begin() + From, Data.begin() + From + std::min<UInt64>(Length, Data.size() - From));
        p += Length;
        Out.push_back(Item);
    }
    if (End) *End = p;
    return Out;
}

} // namespace test
} // namespace vevido
