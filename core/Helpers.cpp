/*
 * Gathers helpers the MXF layers share: BER length encoding, tests of key bytes against the
 * partition, footer, fill and random index pack patterns, parsing of hex and URN text into bytes,
 * and number and time formatting. Each key test reads the fixed positions it compares, so it needs
 * that many bytes at its pointer. The text parsers share HexValue and store no more bytes than
 * asked.
 */
#include "core/Helpers.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ByteOrder.h"
#include "core/Messages.h"
#include "platform/Time.h"

namespace vevido {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Case-insensitive test that text begins with prefix (ASCII).
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char a = text[i];
        char b = prefix[i];
        // Only the text is folded, so prefix must be given in lower case, as every call here does.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Size 1 is the short form, which holds below 0x80. Size n above 1 has n - 1 length bytes, so Size
// 3 holds below 0x10000, and 9 holds any UInt64.
bool BERFits(UInt64 Length, UInt32 Size)
{
    if (Size == 1) return Length < 0x80;
    if (Size >= 9) return true;
    return Length < (UInt64(1) << (8 * (Size - 1)));
}

} // namespace

UInt32 MakeBER(UInt8* Data, UInt64 Length, UInt32 Size)
{
    if (Size > 9) {
        Error("Maximum BER size is 9 bytes, however %d bytes specified in call to MakeBER()\n",
              static_cast<int>(Size));
        Size = 9;
    }

    // A size too small for the length is reported and replaced by the automatic choice.
    if (Size != 0 && !BERFits(Length, Size)) {
        Error("BER size specified in call to MakeBER() is %d, however length 0x%s will not fit in that size\n",
              static_cast<int>(Size), Int64toHexString(static_cast<Int64>(Length), 0).c_str());
        Size = 0;
    }

    // Automatic picks 4 bytes (three length bytes) below 2^24, 8 below 2^56, else 9.
    if (Size == 0) {
        if (Length < (UInt64(1) << 24)) Size = 4;
        else if (Length < (UInt64(1) << 56)) Size = 8;
        else Size = 9;
    }

    if (Size == 1) {
        Data[0] = static_cast<UInt8>(Length);
        return 1;
    }

    // In the long form, the first byte is 0x80 plus the count of length bytes: Length 0x1234 at
    // Size 4 gives 83 00 12 34.
    Data[0] = static_cast<UInt8>(0x7f + Size);
    PutBigEndian(Data + 1, Length, Size - 1);
    return Size;
}

DataChunkPtr MakeBERChunk(UInt64 Length, UInt32 Size)
{
    // 9 bytes is the most MakeBER writes.
    UInt8 Buffer[9];
    UInt32 Bytes = MakeBER(Buffer, Length, Size);
    return new DataChunk(Bytes, Buffer);
}

bool StartsKey(const UInt8* Bytes)
{
    return Bytes[0] == 0x06 && Bytes[1] == 0x0e && Bytes[2] == 0x2b && Bytes[3] == 0x34;
}

const UInt8 PartitionKeyPrefix[PartitionKeyPrefixSize] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05,
                                                          0x01, 0x01, 0x0d, 0x01, 0x02};

Int64 FindPartitionKeyPrefix(const UInt8* Bytes, std::size_t Size)
{
    // With Size below 11 the loop never runs and -1 is returned; the first match wins.
    for (std::size_t p = 0; p + PartitionKeyPrefixSize <= Size; ++p)
        if (std::memcmp(Bytes + p, PartitionKeyPrefix, PartitionKeyPrefixSize) == 0) return static_cast<Int64>(p);
    return -1;
}

bool StartsFooterKey(const UInt8* Bytes, std::size_t Size)
{
    // Size 14 is checked first because IsPartitionKey reads up to byte 13. Byte 14, when given,
    // must be 02 or 04.
    return Size >= 14 && IsPartitionKey(Bytes) && Bytes[13] == 0x04 &&
           (Size < 15 || Bytes[14] == 0x02 || Bytes[14] == 0x04);
}

bool IsFooterKey(const UInt8* Key)
{
    return StartsFooterKey(Key, 16);
}

PartitionPackFields::PartitionPackFields(const UInt8* Value)
    : KAGSize(GetBE32(Value + 4)), ThisPartition(static_cast<Int64>(GetBE64(Value + 8))),
      PreviousPartition(static_cast<Int64>(GetBE64(Value + 16))),
      FooterPartition(static_cast<Int64>(GetBE64(Value + 24))),
      HeaderByteCount(static_cast<Int64>(GetBE64(Value + 32))), IndexByteCount(static_cast<Int64>(GetBE64(Value + 40))),
      IndexSID(GetBE32(Value + 48)), BodyOffset(static_cast<Int64>(GetBE64(Value + 52))), BodySID(GetBE32(Value + 60))
{}

bool IsFillKey(const UInt8* Key)
{
    static const UInt8 Fill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                                   0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    // Byte 7 is left out of the comparison, so keys that differ only there all match.
    return std::memcmp(Key, Fill, 7) == 0 && std::memcmp(Key + 8, Fill + 8, 8) == 0;
}

bool StartsRIPKey(const UInt8* Bytes, std::size_t Size)
{
    static const UInt8 Key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0d, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
    // Only the first Size bytes are looked at, so Size 0 returns true.
    for (std::size_t i = 0; i < Size && i < 16; ++i)
        if (i != 6 && i != 7 && i < 14 && Bytes[i] != Key[i]) return false;
    return true;
}

bool IsPartitionKey(const UInt8* Key)
{
    static const UInt8 Head[6] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05};
    static const UInt8 Mid[4] = {0x0d, 0x01, 0x02, 0x01};
    // Bytes 6, 7, 14 and 15 are never compared.
    if (Key[12] != 0x01) return false;
    if (std::memcmp(Key, Head, 6) != 0) return false;
    if (std::memcmp(Key + 8, Mid, 4) != 0) return false;
    // Primer pack and random index pack share the partition key's prefix.
    if (Key[13] == 0x05 || Key[13] == 0x11) return false;
    return true;
}

Int32 ParseHexBytes(const char*& Source, Int32 Max, UInt8* Dest)
{
    while (*Source == ' ' || *Source == '\t') ++Source;

    // The text holds a colon, so strrchr cannot return null here; parsing resumes after the last
    // colon.
    if (std::strncmp(Source, "urn:", 4) == 0) Source = std::strrchr(Source, ':') + 1;

    Int32 Count = 0;
    unsigned Value = 0;
    int Digits = 0;

    auto Complete = [&]() {
        // Bytes past Max are counted but not stored, so one extra byte shows as Max + 1 and stops
        // the loop.
        if (Count < Max) Dest[Count] = static_cast<UInt8>(Value);
        ++Count;
        Value = 0;
        Digits = 0;
    };

    while (*Source && Count <= Max) {
        int d = HexValue(*Source);
        if (d >= 0) {
            Value = Value * 16 + static_cast<unsigned>(d);
            if (++Digits == 2) Complete();
        } else if (Digits) {
            Complete();
        }
        ++Source;
    }
    if (Digits && Count <= Max) Complete();

    return Count > Max + 1 ? Max + 1 : Count;
}

Int32 TextToIdentifierBytes(const char* Text, Int32 Max, UInt8* Dest)
{
    const char* p = Text;
    while (*p == ' ' || *p == '\t') ++p;
    if (StartsWithNoCase(p, "urn:")) {
        UInt8 Buffer[16];
        if (ParseIdentifierURN(Buffer, p)) {
            // At most Max bytes are copied (none for a negative Max), yet 16 is returned.
            std::memcpy(Dest, Buffer, Max < 16 ? (Max > 0 ? static_cast<std::size_t>(Max) : 0) : 16);
            return 16;
        }
    }
    const char* Cursor = Text;
    return ParseHexBytes(Cursor, Max, Dest);
}

bool ParseIdentifierURN(UInt8* Data, const std::string& FullText)
{
    // Only the first 255 characters are parsed.
    std::string Text = FullText.substr(0, 255);

    bool Swap = false;
    bool Decimal = false;
    std::size_t Pos = 0;

    if (StartsWithNoCase(Text, "urn:")) {
        // uuid text has its two halves swapped at the end; oid text reads digit pairs in decimal.
        if (StartsWithNoCase(Text, "urn:uuid:")) Swap = true;
        else if (StartsWithNoCase(Text, "urn:oid:")) Decimal = true;
        Pos = Text.rfind(':') + 1;
    }

    UInt8 Out[16];
    int Count = 0;
    unsigned Value = 0;
    int Digits = 0;

    while (Count < 16) {
        if (Pos >= Text.size()) {
            // When the text runs out, one last byte (the pending digit's value, or 0) is stored
            // and parsing stops.
            Out[Count++] = Digits ? static_cast<UInt8>(Value) : 0;
            break;
        }
        char c = Text[Pos++];
        int d = HexValue(c);
        if (d >= 0) {
            if (!Digits) {
                Value = static_cast<unsigned>(d);
                Digits = 1;
            } else {
                Value = Decimal ? Value * 10 + static_cast<unsigned>(d) : Value * 16 + static_cast<unsigned>(d);
                Out[Count++] = static_cast<UInt8>(Value);
                Digits = 0;
            }
        } else if (c == '{' && Count == 0 && !Digits) {
            Swap = true;
        } else if (IsLetter(c)) {
            return false;
        } else if (Digits) {
            Out[Count++] = static_cast<UInt8>(Value);
            Digits = 0;
        }
    }

    if (Count != 16) return false;

    // An oid beginning 1, 3, 52 becomes 06 0e 2b 34: the bytes from index 3 shift up by one, and
    // the old last byte is dropped.
    if (Decimal && Out[0] == 1 && Out[1] == 3 && Out[2] == 52) {
        std::memmove(Out + 4, Out + 3, 12);
        Out[0] = 0x06;
        Out[1] = 0x0e;
        Out[2] = 0x2b;
        Out[3] = 0x34;
    }

    if (Swap) {
        UInt8 Half[8];
        std::memcpy(Half, Out, 8);
        std::memcpy(Out, Out + 8, 8);
        std::memcpy(Out + 8, Half, 8);
    }

    std::memcpy(Data, Out, 16);
    return true;
}

DataChunkPtr Hex2DataChunk(const std::string& Text)
{
    DataChunkPtr Ret = new DataChunk;
    Ret->Granularity = 32;

    UInt64 Value = 0;
    bool Pending = false;
    // Any run of hex digits makes one byte that keeps its low eight bits: "123" gives 0x23.
    for (char c : Text) {
        int d = HexValue(c);
        if (d >= 0) {
            Value = Value * 16 + static_cast<UInt64>(d);
            Pending = true;
        } else if (Pending) {
            UInt8 Byte = static_cast<UInt8>(Value);
            Ret->AppendBytes(1, &Byte);
            Value = 0;
            Pending = false;
        }
    }
    if (Pending) {
        UInt8 Byte = static_cast<UInt8>(Value);
        Ret->AppendBytes(1, &Byte);
    }
    return Ret;
}

std::string Int2HexString(int Num, int Digits)
{
    char Buffer[32];
    // A negative Num prints as its unsigned bits: -1 gives "ffffffff".
    std::snprintf(Buffer, sizeof(Buffer), "%0*x", Digits, static_cast<unsigned>(Num));
    return Buffer;
}

std::string Int64toHexString(Int64 Val, int Digits)
{
    char Buffer[48];
    std::snprintf(Buffer, sizeof(Buffer), "%0*" PRIx64, Digits, static_cast<std::uint64_t>(Val));
    return Buffer;
}

std::string Int64toString(Int64 Val)
{
    char Buffer[32];
    std::snprintf(Buffer, sizeof(Buffer), "%" PRId64, static_cast<std::int64_t>(Val));
    return Buffer;
}

std::string UInt64toString(UInt64 Val)
{
    char Buffer[32];
    std::snprintf(Buffer, sizeof(Buffer), "%" PRIu64, static_cast<std::uint64_t>(Val));
    return Buffer;
}

std::string Tag2String(UInt32 Tag)
{
    char Buffer[32];
    // 0x3c0a gives "3c.0a"; 0x12345 gives "0x12345".
    if (Tag <= 0xffff)
        std::snprintf(Buffer, sizeof(Buffer), "%02x.%02x", static_cast<unsigned>(Tag >> 8),
                      static_cast<unsigned>(Tag & 0xff));
    else
        std::snprintf(Buffer, sizeof(Buffer), "0x%04x", static_cast<unsigned>(Tag));
    return Buffer;
}

std::string NowString()
{
    platform::Timeb64 Now;
    platform::_ftime64(&Now);
    // Kept as a time stamp keeps it: milliseconds divided by 4.
    int MsBy4 = Now.millitm / 4;

    std::tm Broken{};
    char Buffer[32] = "";
    // If the conversion fails, the date part stays empty and only the milliseconds and Z are
    // returned.
    if (platform::_gmtime64(&Now.time, &Broken))
        std::strftime(Buffer, sizeof(Buffer), "%Y-%m-%d %H:%M:%S", &Broken);

    char Millis[16];
    // 999 ms becomes 249 * 4 = 996, printed ".996Z".
    std::snprintf(Millis, sizeof(Millis), ".%03dZ", MsBy4 * 4);
    return std::string(Buffer) + Millis;
}

} // namespace vevido
