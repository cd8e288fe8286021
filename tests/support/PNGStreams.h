// PNG datastreams made byte by byte, each chunk's CRC and the zlib stream's
// check right, for damage libpng meets inside the pixels rather than in the
// framing:
//
//   Bytes Refused = test::PNGWithBadFilter(24, 16, 6); // RGBA, 8 bits
//
// libpng refuses it at its first row: "bad adaptive filter value".
#pragma once

#include <cstddef>

#include "tests/support/Bytes.h"

namespace vevido {
namespace test {

namespace pngstreams {

inline UInt32 Crc(const UInt8* Data, std::size_t Size, UInt32 Crc = 0)
{
    Crc = ~Crc;
    for (std::size_t i = 0; i < Size; ++i) {
        Crc ^= Data[i];
        for (int b = 0; b < 8; ++b) Crc = (Crc >> 1) ^ (0xedb88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

inline void AddChunk(Bytes& Stream, const char* Type, const Bytes& Data)
{
    Bytes Typed;
    Typed.Raw(reinterpret_cast<const UInt8*>(Type), 4).Add(Data);
    Stream.U32(Data.size()).Add(Typed).U32(Crc(Typed.data(), Typed.size()));
}

} // namespace pngstreams

// 8-bit samples of the colour type (0 grey, 2 RGB, 4 grey and alpha, 6
// RGBA) over Width x Height, every sample 0x80, stored in one uncompressed
// deflate block; row 0's filter type is 5, which PNG does not define.
// Rows of at most 65535 bytes in all.
inline Bytes PNGWithBadFilter(UInt32 Width, UInt32 Height, UInt8 ColourType)
{
    const std::size_t Components = ColourType == 6 ? 4 : ColourType == 2 ? 3 : ColourType == 4 ? 2 : 1;
    Bytes Rows;
    for (UInt32 y = 0; y < Height; ++y) {
        Rows.push_back(y == 0 ? 5 : 0);
        Rows.Fill(Width * Components, 0x80);
    }
    UInt32 A = 1, B = 0; // Adler-32
    for (UInt8 Byte : Rows) {
        A = (A + Byte) % 65521;
        B = (B + A) % 65521;
    }
    const std::size_t Size = Rows.size();
    Bytes Zlib = {0x78, 0x01, 0x01};
    Zlib.Raw({int(Size & 0xff), int(Size >> 8), int(~Size & 0xff), int((~Size >> 8) & 0xff)})
        .Add(Rows)
        .U32((UInt64(B) << 16) | A);

    Bytes Stream = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    pngstreams::AddChunk(Stream, "IHDR", Bytes().U32(Width).U32(Height).Raw({8, ColourType, 0, 0, 0}));
    pngstreams::AddChunk(Stream, "IDAT", Zlib);
    pngstreams::AddChunk(Stream, "IEND", Bytes());
    return Stream;
}

} // namespace test
} // namespace vevido
