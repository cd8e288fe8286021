// BER lengths, key tests and text helpers shared by the MXF layers.
#pragma once

#include <cstddef>
#include <string>

#include "core/DataChunk.h"
#include "core/Types.h"

namespace vevido {

// Writes Length as BER into Data (room for 9 bytes) in Size bytes (0 =
// automatic: 4, 8 or 9). A size above 9, or one the length does not fit,
// is reported and replaced. Returns the bytes written.
UInt32 MakeBER(UInt8* Data, UInt64 Length, UInt32 Size = 0);

// A new chunk holding exactly the bytes MakeBER writes.
DataChunkPtr MakeBERChunk(UInt64 Length, UInt32 Size = 0);

// Whether four bytes begin a key: every SMPTE key begins 06 0E 2B 34.
bool StartsKey(const UInt8* Bytes);

// True for a partition pack key (not the primer pack or random index pack).
bool IsPartitionKey(const UInt8* Key);
// Whether Size bytes (14 to 16) begin a footer partition pack key, closed
// as every footer is (complete or not), as far as they go.
bool StartsFooterKey(const UInt8* Bytes, std::size_t Size);
// True for a footer partition pack key: StartsFooterKey of its 16 bytes.
bool IsFooterKey(const UInt8* Key);
// True for the fill item's key, of any version.
bool IsFillKey(const UInt8* Key);

// The fixed fields at the start of a partition pack's value, as stored
// (big-endian): what a reader needs to tell where the partition's header
// metadata, index and essence lie, taken from the bytes without a pack
// object.
struct PartitionPackFields {
    static const std::size_t Size = 64; // bytes of the value they take
    UInt32 KAGSize = 0;
    Int64 ThisPartition = 0, PreviousPartition = 0, FooterPartition = 0;
    Int64 HeaderByteCount = 0, IndexByteCount = 0;
    UInt32 IndexSID = 0;
    Int64 BodyOffset = 0;
    UInt32 BodySID = 0;

    // From the first Size bytes of a pack's value.
    explicit PartitionPackFields(const UInt8* Value);
};
// Whether Size bytes (up to 16) begin the random index pack's key (bytes
// 6, 7, 14 and 15 are not looked at, as for a partition pack's).
bool StartsRIPKey(const UInt8* Bytes, std::size_t Size);

// The bytes every partition pack key begins with, and where the first of
// them starts in Bytes: the size of a run-in before the file's first
// partition pack. -1 when they start at no place up to Size - 11.
const std::size_t PartitionKeyPrefixSize = 11;
extern const UInt8 PartitionKeyPrefix[PartitionKeyPrefixSize];
Int64 FindPartitionKeyPrefix(const UInt8* Bytes, std::size_t Size);

// Hex byte pairs from the cursor, at most Max stored; returns the bytes
// found (Max + 1 when there were more). The cursor is left where parsing
// stopped.
Int32 ParseHexBytes(const char*& Source, Int32 Max, UInt8* Dest);

// 16 for a URN identifier ParseIdentifierURN accepts, else ParseHexBytes.
Int32 TextToIdentifierBytes(const char* Text, Int32 Max, UInt8* Dest);

// Fills 16 bytes from URN, braced GUID or hex text; true when all 16 were
// produced.
bool ParseIdentifierURN(UInt8* Data, const std::string& Text);

// A new chunk (granularity 32) of the bytes written in hex text.
DataChunkPtr Hex2DataChunk(const std::string& Text);

// Lower-case hex, zero-padded to Digits.
std::string Int2HexString(int Num, int Digits = 0);
std::string Int64toHexString(Int64 Val, int Digits = 0);

std::string Int64toString(Int64 Val);
std::string UInt64toString(UInt64 Val);

// "3c.0a" for a two-byte tag, "0x%04x" of the whole value above 0xffff.
std::string Tag2String(UInt32 Tag);

// Current UTC time as "YYYY-MM-DD HH:MM:SS.mmmZ" (milliseconds in steps of 4).
std::string NowString();

} // namespace vevido
