/*
 * Checks the core helpers against tables of inputs and expected results. The helpers covered are
 * length encoding through MakeBER and MakeBERChunk, key recognition, reading a partition pack's
 * fixed fields, hex and identifier text parsing, number and tag formatting, and the timestamp
 * string. Where a helper may print a report, a MessageCapture collects the text so it can be
 * compared exactly with the row's expected report, which is empty when none is due. Each row's
 * inputs are streamed into the failure message, so a failing row names itself.
 */
#include "core/Helpers.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Messages.h"

using namespace vevido;

namespace {

// Lets tables write bytes as int literals without casts; the cast keeps only each value's low
// eight bits.
std::vector<UInt8> V(std::initializer_list<int> l)
{
    std::vector<UInt8> r;
    for (int x : l) r.push_back(static_cast<UInt8>(x));
    return r;
}

} // namespace

TEST(BER, EncodingsAndReports)
{
    // One row: the length to encode, the size asked for, the exact bytes expected and the report
    // expected. A size of 0 lets the encoder pick 4, 8 or 9 bytes by the length.
    struct Case {
        UInt64 Length;
        UInt32 Size;
        std::vector<UInt8> Bytes;
        const char* Report;
    };
    // Worked example: 0x1234 at size 0 needs at most three value bytes, so it comes out as 0x83
    // then 00 12 34. A size that cannot hold the length (0x80 in one byte, 0x100 in two) falls
    // back to that four-byte form and prints a report. A size above 9 is reported and 9 bytes are
    // used.
    const Case Cases[] = {
        {0x7f, 1, V({0x7f}), ""},
        {0x00, 1, V({0x00}), ""},
        {0x80, 1, V({0x83, 0x00, 0x00, 0x80}),
         "VEVIDO ERROR: BER size specified in call to MakeBER() is 1, however length 0x80 will not fit in that size\n"},
        {0x1234, 0, V({0x83, 0x00, 0x12, 0x34}), ""},
        {0, 0, V({0x83, 0x00, 0x00, 0x00}), ""},
        {0xffffff, 0, V({0x83, 0xff, 0xff, 0xff}), ""},
        {UInt64(1) << 24, 0, V({0x87, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}), ""},
        {UInt64(1) << 56, 0, V({0x88, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), ""},
        {0xff, 2, V({0x81, 0xff}), ""},
        {0x100, 2, V({0x83, 0x00, 0x01, 0x00}),
         "VEVIDO ERROR: BER size specified in call to MakeBER() is 2, however length 0x100 will not fit in that size\n"},
        {0x1234, 8, V({0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34}), ""},
        {5, 9, V({0x88, 0, 0, 0, 0, 0, 0, 0, 5}), ""},
        {5, 12, V({0x88, 0, 0, 0, 0, 0, 0, 0, 5}),
         "VEVIDO ERROR: Maximum BER size is 9 bytes, however 12 bytes specified in call to MakeBER()\n"},
        {UINT64_MAX, 8, V({0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
         "VEVIDO ERROR: BER size specified in call to MakeBER() is 8, however length 0xffffffffffffffff will not fit in that size\n"},
    };
    for (const Case& c : Cases) {
        MessageCapture Capture;
        // Nine bytes is the longest encoding in the table. The 0xee fill makes a returned count
        // longer than what was written show up as 0xee bytes rather than zeros.
        UInt8 Buffer[9];
        std::memset(Buffer, 0xee, sizeof(Buffer));
        UInt32 n = MakeBER(Buffer, c.Length, c.Size);
        // Only the first n bytes, the count MakeBER returns, are compared, so the returned length
        // is checked along with the content.
        EXPECT_EQ(std::vector<UInt8>(Buffer, Buffer + n), c.Bytes) << c.Length << "/" << c.Size;
        EXPECT_EQ(Capture.Text(), c.Report) << c.Length << "/" << c.Size;

        // Cleared so the chunk call's report is judged alone, not appended to the text MakeBER
        // already produced.
        Capture.Clear();
        DataChunkPtr Chunk = MakeBERChunk(c.Length, c.Size);
        EXPECT_EQ(std::vector<UInt8>(Chunk->Data, Chunk->Data + Chunk->Size), c.Bytes);
        // The chunk must be sized exactly to its encoding, with no spare allocation.
        EXPECT_EQ(Chunk->AllocatedSize, Chunk->Size);
        EXPECT_EQ(Capture.Text(), c.Report);
    }
}

TEST(Keys, IsPartitionKey)
{
    // A key IsPartitionKey accepts; each later case starts from a copy of it and changes single
    // bytes.
    const UInt8 Base[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                            0x0d, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    EXPECT_TRUE(IsPartitionKey(Base));

    UInt8 k[16];
    std::memcpy(k, Base, 16);
    k[6] = 0x7f;
    k[7] = 0x22;
    k[14] = 0x01;
    k[15] = 0x99;
    EXPECT_TRUE(IsPartitionKey(k)) << "bytes 6, 7, 14 and 15 are not looked at";

    struct Change {
        int Byte;
        UInt8 Value;
    };
    // Each row changes one byte of Base, and every such change must make the key rejected, so each
    // of these bytes takes part in the test.
    const Change NotPartition[] = {
        {13, 0x05}, {13, 0x11}, {5, 0x53}, {12, 0x02}, {0, 0x07}, {4, 0x01}, {8, 0x0e}, {11, 0x02},
    };
    for (const Change& c : NotPartition) {
        // Base is copied afresh for each row, so only that row's one change is present.
        std::memcpy(k, Base, 16);
        k[c.Byte] = c.Value;
        EXPECT_FALSE(IsPartitionKey(k)) << "byte " << c.Byte << " = " << int(c.Value);
    }
    // An index table segment key.
    const UInt8 Index[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                             0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    EXPECT_FALSE(IsPartitionKey(Index));
}

// One test of each key the readers look for, wherever they look: a footer
// partition pack's is a partition key of kind 04, closed (complete or not,
// as every footer is), told from its first 14 bytes on; the random index
// pack's from as many bytes as there are; the fill's of any version. The
// readers had a footer test each, of three meanings, and fill tests of
// version 01 only and of any version.
TEST(Keys, FooterRandomIndexPackAndFill)
{
    const UInt8 Footer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                              0x0d, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00};
    UInt8 k[16];
    std::memcpy(k, Footer, 16);
    EXPECT_TRUE(IsFooterKey(k));
    // Byte 14 at 0x02 still counts as closed, so only the open values 0x01 and 0x03 below make the
    // test fail.
    k[14] = 0x02;
    EXPECT_TRUE(IsFooterKey(k)) << "closed, incomplete";
    for (UInt8 Open : {0x01, 0x03}) {
        k[14] = Open;
        EXPECT_FALSE(IsFooterKey(k)) << "open: " << int(Open);
        // With only 14 bytes available, byte 14 is not examined, so an open value still starts a
        // footer key; at 15 bytes it is examined and the check fails.
        EXPECT_TRUE(StartsFooterKey(k, 14)) << "byte 14 not there yet";
        EXPECT_FALSE(StartsFooterKey(k, 15));
    }
    k[14] = 0x04;
    k[13] = 0x02;
    EXPECT_FALSE(IsFooterKey(k)) << "a header";
    EXPECT_FALSE(StartsFooterKey(Footer, 13)) << "its kind not there yet";

    const UInt8 Rip[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                           0x0d, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
    // Every prefix length from 1 to 16 of the random index pack key is accepted; the check goes
    // only as far as Size.
    for (std::size_t Size : {std::size_t(1), std::size_t(4), std::size_t(13), std::size_t(14), std::size_t(16)})
        EXPECT_TRUE(StartsRIPKey(Rip, Size)) << Size;
    // Footer and Rip first differ at byte 13, so 14 bytes tell them apart while 13 bytes do not.
    EXPECT_FALSE(StartsRIPKey(Footer, 14));
    EXPECT_TRUE(StartsRIPKey(Footer, 13)) << "every partition key begins so";
    EXPECT_FALSE(IsPartitionKey(Rip));

    UInt8 Fill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    // Values 01, 02 and 03 in byte 7 are all accepted, while changing byte 6 below makes the key
    // rejected.
    for (UInt8 Version : {0x01, 0x02, 0x03}) {
        Fill[7] = Version;
        EXPECT_TRUE(IsFillKey(Fill)) << int(Version);
    }
    Fill[6] = 0x02;
    EXPECT_FALSE(IsFillKey(Fill));
    EXPECT_FALSE(IsFillKey(Footer));
}

// The fixed fields of a partition pack's value, as stored.
TEST(Keys, PartitionPackFields)
{
    UInt8 Value[PartitionPackFields::Size] = {};
    // Writes V big-endian into Width bytes at offset At. For example, Put(4, 512, 4) stores 00 00
    // 02 00 at offsets 4 to 7, most significant byte first.
    const auto Put = [&Value](std::size_t At, UInt64 V, int Width) {
        for (int i = 0; i < Width; ++i) Value[At + i] = static_cast<UInt8>(V >> (8 * (Width - 1 - i)));
    };
    Put(4, 512, 4);
    Put(8, 0x1000, 8);
    Put(16, 0x800, 8);
    Put(24, 0x9000, 8);
    Put(32, 0x1234, 8);
    Put(40, 0x200, 8);
    Put(48, 2, 4);
    // All ones in the eight bytes at offset 52 must read back as a BodyOffset of -1, so that field
    // is read as a signed value.
    Put(52, 0xffffffffffffffffull, 8);
    Put(60, 1, 4);
    // The constructor reads every field from the raw value; offsets 0 to 3 stay zero and are not
    // checked.
    const PartitionPackFields F(Value);
    EXPECT_EQ(F.KAGSize, 512u);
    EXPECT_EQ(F.ThisPartition, 0x1000);
    EXPECT_EQ(F.PreviousPartition, 0x800);
    EXPECT_EQ(F.FooterPartition, 0x9000);
    EXPECT_EQ(F.HeaderByteCount, 0x1234);
    EXPECT_EQ(F.IndexByteCount, 0x200);
    EXPECT_EQ(F.IndexSID, 2u);
    EXPECT_EQ(F.BodyOffset, -1);
    EXPECT_EQ(F.BodySID, 1u);
}

TEST(TextParsing, ParseHexBytes)
{
    // Result is what ParseHexBytes returns, which may exceed Max: the 17-byte line with Max 16
    // returns 17. Stored holds only the bytes written to Out.
    struct Case {
        const char* Text;
        Int32 Max;
        Int32 Result;
        std::vector<UInt8> Stored;
        std::size_t Consumed;    // cursor advance; npos = whole text
    };
    const std::size_t All = std::string::npos;
    // Pairs of hex digits form bytes, so "0a1b2" gives 0a, 1b, 02. A lone digit before a non-hex
    // character forms one byte, so "a-b c" gives 0a, 0b, 0c. Text with no hex digits gives 0
    // bytes.
    const Case Cases[] = {
        {"00.00.00.00.00.00.00.ff.00.00.00.00.00.ff.ff.ff", 16, 16,
         V({0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff}), All},
        {"01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11", 16, 17,
         V({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), All},
        {"f", 16, 1, V({0x0f}), All},
        {"", 16, 0, V({}), All},
        {"  \tzz", 16, 0, V({}), All},
        {"0a1b2", 16, 3, V({0x0a, 0x1b, 0x02}), All},
        {"a-b c", 16, 3, V({0x0a, 0x0b, 0x0c}), All},
        {"urn:smpte:ul:060e2b34", 16, 4, V({0x06, 0x0e, 0x2b, 0x34}), All},
        {"01 02 03", 2, 3, V({1, 2}), 8},
    };
    for (const Case& c : Cases) {
        UInt8 Out[16] = {};
        const char* Cursor = c.Text;
        Int32 n = ParseHexBytes(Cursor, c.Max, Out);
        EXPECT_EQ(n, c.Result) << c.Text;
        // Only min(n, Max) bytes were written to Out, so the comparison stops there.
        std::size_t Stored = static_cast<std::size_t>(n < c.Max ? n : c.Max);
        EXPECT_EQ(std::vector<UInt8>(Out, Out + Stored), c.Stored) << c.Text;
        // Rows marked npos expect the cursor at the end of the text; the rest give the expected
        // advance as a count.
        std::size_t Expected = c.Consumed == All ? std::strlen(c.Text) : c.Consumed;
        EXPECT_EQ(static_cast<std::size_t>(Cursor - c.Text), Expected) << c.Text;
    }
}

TEST(TextParsing, TextToIdentifierBytes)
{
    UInt8 Out[16];
    // Space-separated hex yields 16 bytes, spot-checked at two positions.
    EXPECT_EQ(TextToIdentifierBytes("06 0e 2b 34 04 01 01 07 0d 01 03 01 02 0b 01 00", 16, Out), 16);
    EXPECT_EQ(Out[7], 0x07);
    EXPECT_EQ(Out[13], 0x0b);

    // The dotted URN form yields its 16 bytes in order.
    EXPECT_EQ(TextToIdentifierBytes("urn:x-ul:060e2b34.0401.0101.0d010301.02040000", 16, Out), 16);
    EXPECT_EQ(Out[0], 0x06);
    EXPECT_EQ(Out[15], 0x00);

    // A braced GUID URN goes through the URN parser: halves exchanged.
    EXPECT_EQ(TextToIdentifierBytes("urn:uuid:01020304-0506-0708-090a-0b0c0d0e0f10", 16, Out), 16);
    // With input bytes 01 to 10, the second half 09 to 10 comes first, so Out[0] is 0x09 and
    // Out[8] is 0x01.
    EXPECT_EQ(Out[0], 0x09);
    EXPECT_EQ(Out[8], 0x01);

    // Short hex text returns the count found, 3, rather than a fixed 16.
    EXPECT_EQ(TextToIdentifierBytes("06 0e 2b", 16, Out), 3);

    // A URN the URN parser rejects falls back to the hex parser.
    EXPECT_EQ(TextToIdentifierBytes("urn:x:0102zz", 16, Out), 2);

    // Never writes beyond the maximum it is given.
    UInt8 Small[4] = {};
    UInt8 Guard[4] = {0xcc, 0xcc, 0xcc, 0xcc};
    // Buf is followed in the same struct by After, filled with 0xcc, so a write past the four-byte
    // maximum would land there.
    struct {
        UInt8 Buf[4];
        UInt8 After[4];
    } Area{{}, {0xcc, 0xcc, 0xcc, 0xcc}};
    // The return is still 16, the full count parsed, even though only 4 bytes may be stored.
    EXPECT_EQ(TextToIdentifierBytes("urn:x-ul:060e2b34.0401.0101.0d010301.02040000", 4, Area.Buf), 16);
    EXPECT_EQ(0, std::memcmp(Area.After, Guard, 4));
    (void)Small;
}

TEST(TextParsing, ParseIdentifierURN)
{
    struct Case {
        const char* Text;
        bool Ok;
        std::vector<UInt8> Bytes;
    };
    // Upper- and lower-case forms give the same bytes, and braced and urn:uuid GUIDs come out with
    // their halves exchanged. The oid form yields the same bytes as the ul form. Thirty hex digits
    // (15 bytes) are accepted with byte 15 left zero, while 28 digits, bad digits and empty text
    // are rejected.
    const Case Cases[] = {
        {"urn:smpte:ul:060e2b34.04010101.0d010301.02040000", true,
         V({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x00, 0x00})},
        {"URN:SMPTE:UL:060E2B34.04010101.0D010301.02040000", true,
         V({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x00, 0x00})},
        {"{01020304-0506-0708-090a-0b0c0d0e0f10}", true,
         V({9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"urn:uuid:01020304-0506-0708-090a-0b0c0d0e0f10", true,
         V({9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"urn:oid:1.3.52.4.1.1.1.13.1.3.1.2.4.0.0.0", true,
         V({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x00, 0x00})},
        {"0102030405060708090a0b0c0d0e0f", true, V({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0})},
        {"060e2b34.0401.zz", false, {}},
        {"0102030405060708090a0b0c0d0e", false, {}},
        {"", false, {}},
    };
    for (const Case& c : Cases) {
        UInt8 Out[16] = {};
        bool Ok = ParseIdentifierURN(Out, c.Text);
        EXPECT_EQ(Ok, c.Ok) << c.Text;
        // On failure, only the return value is checked, not what Out holds.
        if (c.Ok) {
            EXPECT_EQ(std::vector<UInt8>(Out, Out + 16), c.Bytes) << c.Text;
        }
    }
}

TEST(TextParsing, Hex2DataChunk)
{
    struct Case {
        const char* Text;
        std::vector<UInt8> Bytes;
    };
    // Space- or comma-separated bytes are kept and runs of separators are skipped. A four-digit
    // run such as "0a1b" yields only 1b, and text with no hex digits gives an empty chunk.
    const Case Cases[] = {
        {"0a 1b", V({0x0a, 0x1b})},
        {"0a1b", V({0x1b})},
        {"", V({})},
        {"xyz ; ", V({})},
        {"1, 2,,3", V({1, 2, 3})},
        {"ff\n", V({0xff})},
    };
    for (const Case& c : Cases) {
        DataChunkPtr d = Hex2DataChunk(c.Text);
        EXPECT_EQ(std::vector<UInt8>(d->Data, d->Data + d->Size), c.Bytes) << c.Text;
        // Every chunk, empty ones included, is expected to report a granularity of 32.
        EXPECT_EQ(d->Granularity, 32u);
    }
    // A one-byte chunk still allocates 32 bytes, one granule.
    EXPECT_EQ(Hex2DataChunk("01")->AllocatedSize, 32u);
}

TEST(TextFormatting, Numbers)
{
    // Width is a minimum, not a limit: 0x123456789a at width 8 still prints all ten digits. -1
    // prints as sixteen f digits, its 64-bit two's-complement form.
    EXPECT_EQ(Int64toHexString(0x1f, 4), "001f");
    EXPECT_EQ(Int64toHexString(0, 0), "0");
    EXPECT_EQ(Int64toHexString(0x12345678, 8), "12345678");
    EXPECT_EQ(Int64toHexString(0x123456789aLL, 8), "123456789a");
    EXPECT_EQ(Int64toHexString(-1, 0), "ffffffffffffffff");
    EXPECT_EQ(Int2HexString(0xab, 2), "ab");
    EXPECT_EQ(Int2HexString(5, 2), "05");
    EXPECT_EQ(Int64toString(-42), "-42");
    // INT64_MIN is the one value whose magnitude does not fit in Int64, and UINT64_MAX needs the
    // unsigned path.
    EXPECT_EQ(Int64toString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(UInt64toString(UINT64_MAX), "18446744073709551615");
    // Tags up to 0xffff print as two dotted byte pairs; anything larger falls back to plain
    // 0x-prefixed hex.
    EXPECT_EQ(Tag2String(0x3c0a), "3c.0a");
    EXPECT_EQ(Tag2String(0x0001), "00.01");
    EXPECT_EQ(Tag2String(0xffff), "ff.ff");
    EXPECT_EQ(Tag2String(0x10000), "0x10000");
    EXPECT_EQ(Tag2String(0x12345678), "0x12345678");
}

TEST(TextFormatting, NowString)
{
    // The precise clock on both sides: time() reads a coarse clock that can
    // trail it across a second's boundary.
    timespec Before{}, After{};
    clock_gettime(CLOCK_REALTIME, &Before);
    std::string Now = NowString();
    clock_gettime(CLOCK_REALTIME, &After);

    // YYYY-MM-DD HH:MM:SS.mmmZ
    ASSERT_EQ(Now.size(), 24u) << Now;
    const std::string Shape = "dddd-dd-dd dd:dd:dd.dddZ";
    for (std::size_t i = 0; i < Shape.size(); ++i) {
        // Positions marked 'd' must be digits, and every other position must match the shape
        // exactly.
        if (Shape[i] == 'd') ASSERT_TRUE(Now[i] >= '0' && Now[i] <= '9') << Now;
        else ASSERT_EQ(Now[i], Shape[i]) << Now;
    }
    EXPECT_EQ(std::stoi(Now.substr(20, 3)) % 4, 0) << "milliseconds are kept divided by 4";

    // The fields are read back into a tm. timegm treats that tm as UTC, matching the Z suffix, so
    // Parsed is comparable with the CLOCK_REALTIME seconds.
    std::tm Tm{};
    Tm.tm_year = std::stoi(Now.substr(0, 4)) - 1900;
    Tm.tm_mon = std::stoi(Now.substr(5, 2)) - 1;
    Tm.tm_mday = std::stoi(Now.substr(8, 2));
    Tm.tm_hour = std::stoi(Now.substr(11, 2));
    Tm.tm_min = std::stoi(Now.substr(14, 2));
    Tm.tm_sec = std::stoi(Now.substr(17, 2));
    std::time_t Parsed = timegm(&Tm);
    // Parsed drops the milliseconds, so it lies within [Before.tv_sec, After.tv_sec] when
    // NowString read a time between the two clock readings.
    EXPECT_GE(Parsed, Before.tv_sec);
    EXPECT_LE(Parsed, After.tv_sec);
}
