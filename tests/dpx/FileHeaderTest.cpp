/*
 * Checks the fixed 2048-byte DPX header: static asserts pin the struct sizes and field offsets,
 * and a hand-built byte image of the reset header is compared with what a Writer emits into an
 * in-memory stream. numericFields lists every multi-byte numeric field, so the other-byte-order
 * image is the machine-order image with each listed field reversed in place. The same list checks
 * normalizeByteOrder on pseudo-random headers. Further tests cover descriptor-to-component counts,
 * bit depth to sample type, the width/height exchange of orientations 4 to 7, element counting,
 * creation-time text under a scoped time zone, and writeOffsetData patching a stream.
 */
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dpx/FileHeader.h"
#include "dpx/Writer.h"
#include "tests/dpx/TestSupport.h"
#include "tests/support/TimeZone.h"

using namespace dpxtest;

// The golden tables below compute every offset by hand, with element records at 780 + 72 * e. A
// change in size or padding would move fields and fail here first, rather than as a confusing byte
// mismatch.
static_assert(sizeof(dpx::FileHeader) == 2048, "header size");
static_assert(sizeof(dpx::ElementInfo) == 72, "element record size");
static_assert(offsetof(dpx::FileHeader, encryptKey) == 660, "encryption key");
static_assert(offsetof(dpx::FileHeader, border) == 1620, "border validity");
static_assert(offsetof(dpx::FileHeader, frameRate) == 1724, "film frame rate");
static_assert(offsetof(dpx::FileHeader, horizontalSampleRate) == 1932, "television reals");
static_assert(offsetof(dpx::ElementInfo, descriptor) == 20, "element descriptor");
static_assert(offsetof(dpx::ElementInfo, packing) == 24, "element packing");
static_assert(offsetof(dpx::ElementInfo, dataOffset) == 28, "element data offset");
static_assert(offsetof(dpx::ElementInfo, description) == 40, "element description");

namespace {

// The reset header as it must lie in a file written in the machine's order.
std::vector<unsigned char> expectedResetHeader()
{
    // Every byte left unset below must be zero in the reset header, including text fields,
    // reserved areas and byte 1930.
    std::vector<unsigned char> b(2048, 0);
    // Values are copied in the machine's byte order, so the image matches a machine-order file on
    // a host of either endianness.
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
    auto put16 = [&](size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); };
    // nan is a float quiet-NaN bit pattern, twoTo32 the bits of the float 2^32, and u32 all ones:
    // the three fill values the reset header uses for numeric fields.
    const uint32_t nan = 0x7FC00000, twoTo32 = 0x4F800000, u32 = 0xFFFFFFFF;

    put32(0, 0x53445058);
    put32(4, u32);
    std::memcpy(&b[8], "V2.0", 4);
    // File size field; the offset test patches it at 16 as well.
    put32(16, 2052);
    put32(20, 1);
    // Generic header size; the other-order test reads it back from offset 24.
    put32(24, 1664);
    put32(28, 384);
    put32(32, 0);
    // encryptKey, at the offset asserted above, is reset to all ones.
    put32(660, u32);
    // Offset 770 holds numberOfElements, which is 0xFFFF while no element is defined.
    put16(768, 0xFFFF);
    put16(770, 0xFFFF);
    put32(772, u32);
    put32(776, u32);
    // Eight 72-byte element records fill bytes 780 to 1355.
    for (size_t e = 0; e < 8; ++e) {
        const size_t base = 780 + 72 * e;
        put32(base + 0, u32);
        put32(base + 4, u32);
        put32(base + 8, twoTo32);
        put32(base + 12, u32);
        put32(base + 16, twoTo32);
        // Bytes 20 to 23 of a record are single bytes, descriptor among them, so numericFields
        // leaves them out and they are never reversed.
        for (size_t i = 20; i < 24; ++i)
            b[base + i] = 0xFF;
        put16(base + 24, 0xFFFF);
        put16(base + 26, 0xFFFF);
        // dataOffset, at 28 within each record; writeOffsetData patches it.
        put32(base + 28, u32);
        put32(base + 32, u32);
        put32(base + 36, u32);
    }
    put32(1408, u32);
    put32(1412, u32);
    put32(1416, nan);
    put32(1420, nan);
    put32(1424, u32);
    put32(1428, u32);
    // Border validity: four 16-bit values at 1620 to 1626, then two 32-bit fields at 1628 and
    // 1632, all bytes 0xFF.
    for (size_t i = 1620; i < 1636; ++i)
        b[i] = 0xFF;
    put32(1636, nan);
    put32(1640, nan);
    put32(1712, u32);
    put32(1716, u32);
    put32(1720, u32);
    // frameRate is NaN, like the other unset reals.
    put32(1724, nan);
    put32(1728, nan);
    put32(1920, u32);
    put32(1924, u32);
    // Four single-byte fields; the third is zero rather than 0xFF.
    b[1928] = 0xFF;
    b[1929] = 0xFF;
    b[1930] = 0;
    b[1931] = 0xFF;
    // The television reals start at horizontalSampleRate: ten floats from 1932 to 1968, all NaN.
    for (size_t off = 1932; off <= 1968; off += 4)
        put32(off, nan);
    return b;
}

// Every numeric field but the magic: (offset, size).
std::vector<std::pair<size_t, size_t>> numericFields()
{
    // The magic is absent: byte-order tests write it themselves, and normalizeByteOrder leaves it
    // as read.
    std::vector<std::pair<size_t, size_t>> f = {{4, 4},   {16, 4},  {20, 4},  {24, 4},  {28, 4},  {32, 4},
                                                {660, 4}, {768, 2}, {770, 2}, {772, 4}, {776, 4}};
    for (size_t e = 0; e < 8; ++e) {
        const size_t base = 780 + 72 * e;
        // Offsets 20 to 23 are skipped because they are bytes, and 24 and 26 are added below as
        // 16-bit fields.
        for (size_t off : {0, 4, 8, 12, 16, 28, 32, 36})
            f.push_back({base + off, 4});
        f.push_back({base + 24, 2});
        f.push_back({base + 26, 2});
    }
    for (size_t off = 1408; off <= 1428; off += 4)
        f.push_back({off, 4});
    // Border validity as four 16-bit fields, matching how the reset image fills it.
    for (size_t off = 1620; off < 1628; off += 2)
        f.push_back({off, 2});
    for (size_t off : {1628, 1632, 1636, 1640, 1712, 1716, 1720, 1724, 1728, 1920, 1924})
        f.push_back({off, 4});
    // Ten 4-byte reals, the same range the golden image fills with NaN.
    for (size_t off = 1932; off <= 1968; off += 4)
        f.push_back({off, 4});
    return f;
}

// A linear congruential generator with a fixed seed, so any failure reproduces. Each byte is the
// top 8 bits of the state, because the low bits of a power-of-two-modulus generator repeat with
// short periods.
std::vector<unsigned char> pseudoRandomBytes(size_t n, uint32_t seed)
{
    std::vector<unsigned char> b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = static_cast<unsigned char>(seed >> 24);
    }
    return b;
}

dpx::FileHeader headerFromBytes(const std::vector<unsigned char>& b)
{
    dpx::FileHeader h;
    // The raw copy puts each byte at the asserted offset with no byte-order handling, so the
    // header holds exactly what a file read would give.
    std::memcpy(static_cast<void*>(&h), b.data(), sizeof(h));
    return h;
}

std::vector<unsigned char> bytesOf(const dpx::FileHeader& h)
{
    // The inverse of headerFromBytes: the struct's bytes as they lie in memory, so they can be
    // compared with a byte vector.
    std::vector<unsigned char> b(sizeof(h));
    std::memcpy(b.data(), &h, sizeof(h));
    return b;
}

}  // namespace

TEST(DpxFileHeader, ResetHeaderWritesGoldenBytes)
{
    DpxMemoryStream out;
    dpx::Writer w(&out);
    // A default Writer writes the reset header; it must be exactly one header long.
    ASSERT_TRUE(w.writeHeader());
    ASSERT_EQ(out.Memory.Data.size(), 2048u);
    const std::vector<unsigned char> expected = expectedResetHeader();
    // ASSERT stops at the first wrong byte and names its index, rather than flooding the log with
    // 2048 failures.
    for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(out.Memory.Data[i], expected[i]) << "byte " << i;
    // On a little-endian host the magic's four bytes appear in reverse of the big-endian order.
    if (littleEndianMachine()) {
        EXPECT_EQ(out.Memory.Data[0], 0x58);
        EXPECT_EQ(out.Memory.Data[1], 0x50);
        EXPECT_EQ(out.Memory.Data[2], 0x44);
        EXPECT_EQ(out.Memory.Data[3], 0x53);
    }
}

TEST(DpxFileHeader, ResetHeaderInOtherOrderIsReversedField)
{
    DpxMemoryStream out;
    dpx::Writer w(&out);
    // Storing the swapped magic asks the writer for the byte order opposite to the machine's.
    w.header.magicNumber = dpx::kMagicSwapped;
    ASSERT_TRUE(w.writeHeader());
    // Left in the machine's order after the write.
    EXPECT_EQ(w.header.genericSize, 1664u);
    std::vector<unsigned char> expected = expectedResetHeader();
    // The swapped magic copied in machine order gives the bytes an other-order file starts with.
    uint32_t swappedMagic = dpx::kMagicSwapped;
    std::memcpy(expected.data(), &swappedMagic, 4);
    // Reversing each numeric field turns the machine-order image into the other-order one; single
    // bytes and text are unchanged.
    for (const auto& f : numericFields())
        std::reverse(expected.begin() + static_cast<long>(f.first),
                     expected.begin() + static_cast<long>(f.first + f.second));
    EXPECT_EQ(out.Memory.Data, expected);
    EXPECT_EQ(be32(out.Memory.Data, 24), 1664u);
    EXPECT_EQ(be32(out.Memory.Data, 16), 2052u);
}

TEST(DpxFileHeader, NormalizeReversesExactlyTheNumericFields)
{
    // Random content shows that no byte outside the numeric fields is touched, whatever its value.
    std::vector<unsigned char> input = pseudoRandomBytes(2048, 7);
    const uint32_t magic = dpx::kMagicSwapped;
    std::memcpy(input.data(), &magic, 4);

    dpx::FileHeader h = headerFromBytes(input);
    // A swapped magic returns true and reverses only the listed fields. The magic itself is not
    // reversed, so isMachineOrder still reports the file's order afterwards.
    ASSERT_TRUE(h.normalizeByteOrder());
    std::vector<unsigned char> expected = input;
    for (const auto& f : numericFields())
        std::reverse(expected.begin() + static_cast<long>(f.first),
                     expected.begin() + static_cast<long>(f.first + f.second));
    EXPECT_EQ(bytesOf(h), expected);
    EXPECT_FALSE(h.isMachineOrder());

    // Twice is the identity.
    ASSERT_TRUE(h.normalizeByteOrder());
    // Reversing the same fields again restores the original bytes.
    EXPECT_EQ(bytesOf(h), input);
}

TEST(DpxFileHeader, NormalizeLeavesMachineOrderAndRefusesOtherMagic)
{
    std::vector<unsigned char> input = pseudoRandomBytes(2048, 11);
    const uint32_t magic = dpx::kMagic;
    std::memcpy(input.data(), &magic, 4);
    dpx::FileHeader h = headerFromBytes(input);
    // A machine-order magic is accepted and changes nothing.
    EXPECT_TRUE(h.normalizeByteOrder());
    EXPECT_EQ(bytesOf(h), input);

    // Any other magic is refused, and the header is left byte for byte as it was.
    for (uint32_t bad : {0u, 0x53445059u, 0x12345678u, 0x58504454u}) {
        std::memcpy(input.data(), &bad, 4);
        dpx::FileHeader g = headerFromBytes(input);
        EXPECT_FALSE(g.normalizeByteOrder()) << std::hex << bad;
        EXPECT_EQ(bytesOf(g), input);
    }
}

TEST(DpxFileHeader, ComponentCountByDescriptor)
{
    // Pairs of descriptor and expected count. 157 and 255 are not among the described descriptors
    // and yield 1, like 0, 1, 6 and 9.
    const std::pair<int, int> table[] = {{0, 1},   {1, 1},   {6, 1},   {9, 1},   {50, 3},  {51, 4},  {52, 4},
                                         {100, 2}, {101, 3}, {102, 3}, {103, 4}, {150, 2}, {151, 3}, {152, 4},
                                         {153, 5}, {154, 6}, {155, 7}, {156, 8}, {157, 1}, {255, 1}};
    dpx::FileHeader h;
    for (const auto& row : table) {
        // Element 3 is used, so the index passed to componentCount must select the record.
        h.chan[3].descriptor = static_cast<uint8_t>(row.first);
        EXPECT_EQ(h.componentCount(3), row.second) << "descriptor " << row.first;
    }
}

TEST(DpxFileHeader, SampleTypeAndBytesByDepth)
{
    struct Row {
        int depth;
        dpx::SampleType type;
        int bytes;
    };
    // Depths other than 8, 10, 12, 16 and 32 (here 1, 0 and 255) map to Float64 with 8 bytes, the
    // same as 64.
    const Row table[] = {{8, dpx::kUInt8, 1},    {10, dpx::kUInt16, 2},  {12, dpx::kUInt16, 2},
                         {16, dpx::kUInt16, 2},  {32, dpx::kFloat32, 4}, {64, dpx::kFloat64, 8},
                         {1, dpx::kFloat64, 8},  {0, dpx::kFloat64, 8},  {255, dpx::kFloat64, 8}};
    dpx::FileHeader h;
    for (const Row& r : table) {
        h.chan[7].bitDepth = static_cast<uint8_t>(r.depth);
        EXPECT_EQ(h.elementSampleType(7), r.type) << "depth " << r.depth;
        EXPECT_EQ(h.elementSampleBytes(7), r.bytes) << "depth " << r.depth;
    }
    // chan[0] is set to 16 so that reading index 8 cannot pass by wrapping to element 0. Out of
    // range, the type is kUInt8 and the byte count 0.
    h.chan[0].bitDepth = 16;
    EXPECT_EQ(h.elementSampleType(8), dpx::kUInt8);
    EXPECT_EQ(h.elementSampleBytes(8), 0);

    EXPECT_EQ(dpx::sampleTypeBytes(dpx::kUInt8), 1);
    EXPECT_EQ(dpx::sampleTypeBytes(dpx::kUInt16), 2);
    EXPECT_EQ(dpx::sampleTypeBytes(dpx::kUInt32), 4);
    EXPECT_EQ(dpx::sampleTypeBytes(dpx::kFloat32), 4);
    EXPECT_EQ(dpx::sampleTypeBytes(dpx::kFloat64), 8);
    // A type value outside the enum also gives 8 bytes.
    EXPECT_EQ(dpx::sampleTypeBytes(static_cast<dpx::SampleType>(9)), 8);
}

TEST(DpxFileHeader, OrientationsFourToSevenExchangeWidthAndHeight)
{
    dpx::FileHeader h;
    h.pixelsPerLine = 640;
    h.linesPerElement = 480;
    for (int o = 0; o <= 9; ++o) {
        h.imageOrientation = static_cast<uint16_t>(o);
        // Orientations 4 to 7 exchange pixelsPerLine and linesPerElement: 640x480 stored reads as
        // width 480 and height 640.
        const bool swapped = o >= 4 && o <= 7;
        EXPECT_EQ(h.width(), swapped ? 480u : 640u) << "orientation " << o;
        EXPECT_EQ(h.height(), swapped ? 640u : 480u) << "orientation " << o;
    }
    // The all-ones unset orientation is outside 4 to 7, so nothing is exchanged.
    h.imageOrientation = 0xFFFF;
    EXPECT_EQ(h.width(), 640u);
}

TEST(DpxFileHeader, ElementCountStopsAtFirstUndefined)
{
    dpx::FileHeader h;
    // A reset header defines no element, and a count of none is stored as 0xFFFF, not 0.
    h.updateElementCount();
    EXPECT_EQ(h.numberOfElements, 0xFFFF);

    // Element 1 stays undefined, so counting stops after element 0 and element 2 is not counted.
    h.chan[0].descriptor = 50;
    h.chan[2].descriptor = 51;
    h.updateElementCount();
    EXPECT_EQ(h.numberOfElements, 1);

    for (auto& e : h.chan)
        e.descriptor = 6;
    h.updateElementCount();
    EXPECT_EQ(h.numberOfElements, 8);

    // With element 0 undefined the count is "none" again, even though elements 1 to 7 are defined.
    h.chan[0].descriptor = 0xFF;
    h.updateElementCount();
    EXPECT_EQ(h.numberOfElements, 0xFFFF);
}

namespace {

using vevido::test::ScopedTimeZone;

std::string field(const dpx::FileHeader& h)
{
    // All 24 bytes are taken, embedded zeros included, so the terminator and the padding after it
    // are compared too.
    return std::string(h.creationTimeDate, sizeof(h.creationTimeDate));
}

}  // namespace

TEST(DpxFileHeader, CreationTimeFormatsLocalTime)
{
    dpx::FileHeader h;
    // 0xAA fill shows that setCreationTime writes every byte of the field, padding zeros included.
    std::memset(h.creationTimeDate, 0xAA, sizeof(h.creationTimeDate));
    {
        // The zone is restored when the block ends; setCreationTime formats local time, so the
        // result depends on it.
        ScopedTimeZone tz("UTC");
        h.setCreationTime(0);
    }
    // 19 characters of date and time plus the 3-letter zone name make 22 bytes, followed by 2 zero
    // bytes.
    EXPECT_EQ(field(h), std::string("1970:01:01:00:00:00UTC\0\0", 24));
    {
        ScopedTimeZone tz("UTC");
        h.setCreationTime(1234567890);
    }
    // 1234567890 seconds after the epoch is 2009-02-13 23:31:30 in UTC.
    EXPECT_EQ(field(h), std::string("2009:02:13:23:31:30UTC\0\0", 24));
}

TEST(DpxFileHeader, CreationTimeOf24BytesOrMoreHasNoTerminator)
{
    dpx::FileHeader h;
    // In the POSIX form the offset -1 puts the zone one hour east of UTC, so time 0 is 01:00
    // local.
    ScopedTimeZone tz("<ABCDEFG>-1");
    h.setCreationTime(0);
    // "1970:01:01:01:00:00ABCDEFG" is 26 bytes: the first 24 fill the field.
    EXPECT_EQ(field(h), "1970:01:01:01:00:00ABCDE");
}

TEST(DpxFileHeader, CreationTimeThatDoesNotFitLeavesZeros)
{
    dpx::FileHeader h;
    std::memset(h.creationTimeDate, 0xAA, sizeof(h.creationTimeDate));
    // A 26-letter zone name makes 45 bytes of text. Unlike the 26-byte case above, nothing is
    // truncated into the field: all 24 bytes are zeroed.
    ScopedTimeZone tz("<ABCDEFGHIJKLMNOPQRSTUVWXYZ>0");
    h.setCreationTime(0);
    EXPECT_EQ(field(h), std::string(24, '\0'));
}

namespace {

dpx::FileHeader offsetHeader(bool otherOrder)
{
    dpx::FileHeader h;
    // The header starts from the reset state, so elements 3 to 7 keep their undefined descriptors.
    h.resetIndustryHeader();
    h.magicNumber = otherOrder ? dpx::kMagicSwapped : dpx::kMagic;
    h.imageOffset = 2048;
    // Four distinct bytes make the field's byte order visible in the output.
    h.fileSize = 0x01020304;
    h.chan[0].descriptor = 50;
    h.chan[0].dataOffset = 2048;
    h.chan[1].dataOffset = 0x11111111;  // undefined element: never written
    h.chan[2].descriptor = 51;
    // Element 2 is defined but comes after the undefined element 1.
    h.chan[2].dataOffset = 0x0A0B0C0D;
    return h;
}

}  // namespace

TEST(DpxFileHeader, WriteOffsetDataPatchesDefinedElementsOnly)
{
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "other order" : "machine order");
        dpx::FileHeader h = offsetHeader(otherOrder);
        DpxMemoryStream out;
        // The stream is prefilled with 0xEE, so every byte writeOffsetData does not patch remains
        // 0xEE.
        out.Memory.Data.assign(3000, 0xEE);
        ASSERT_TRUE(h.writeOffsetData(out));

        std::vector<unsigned char> expected(3000, 0xEE);
        // The fields land in the file's byte order.
        const bool bigEndianFile = littleEndianMachine() ? otherOrder : !otherOrder;
        // Writes the low `size` bytes of v at off, most significant byte first for a big-endian
        // file.
        auto put = [&](size_t off, uint32_t v, size_t size) {
            for (size_t i = 0; i < size; ++i) {
                const size_t shift = 8 * (bigEndianFile ? size - 1 - i : i);
                expected[off + i] = static_cast<unsigned char>(v >> shift);
            }
        };
        // Offset 4 receives imageOffset.
        put(4, 2048, 4);
        put(16, 0x01020304, 4);
        // numberOfElements is recomputed as 1, since counting stops at the undefined element 1.
        put(770, 1, 2);
        // 808 is 780 + 28, element 0's dataOffset.
        put(808, 2048, 4);
        // Element 2's dataOffset lies 2 * 72 = 144 bytes further. It is written even though the
        // count is 1, because its descriptor is defined.
        put(808 + 144, 0x0A0B0C0D, 4);
        EXPECT_EQ(out.Memory.Data, expected);
        // The last write is element 2's 4-byte offset, so the stream ends right after it.
        EXPECT_EQ(out.Memory.Position, 808u + 144 + 4);
        // The header itself stays in the machine's order.
        EXPECT_EQ(h.fileSize, 0x01020304u);
        // The count written to the file is also stored back in the header.
        EXPECT_EQ(h.numberOfElements, 1);
        EXPECT_EQ(h.chan[2].dataOffset, 0x0A0B0C0Du);
    }
}

TEST(DpxFileHeader, WriteOffsetDataFailsOnFailedSeekOrWrite)
{
    dpx::FileHeader h = offsetHeader(false);
    DpxMemoryStream empty; // every seek past its end fails
    // The first seek lands past the end of an empty stream and fails, and so does the whole call.
    EXPECT_FALSE(h.writeOffsetData(empty));

    DpxMemoryStream shortWrites;
    shortWrites.Memory.Data.assign(3000, 0);
    shortWrites.Memory.WritesAllowed = 6; // the file size field is written short
    // One short write is enough for the whole call to return false.
    EXPECT_FALSE(h.writeOffsetData(shortWrites));
}
