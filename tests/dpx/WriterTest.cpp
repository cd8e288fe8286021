#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <IlmThreadPool.h>
#include <gtest/gtest.h>

#include "dpx/Layout.h"
#include "dpx/Writer.h"
#include "tests/dpx/TestSupport.h"
#include "tests/support/PoolThreads.h"

using namespace dpxtest;

namespace {

// A writer over a memory stream with the header already written.
struct Fixture {
    DpxMemoryStream out;
    dpx::Writer w{&out};

    Fixture(uint32_t width, uint32_t height, uint8_t descriptor, uint8_t depth, uint16_t packing,
            uint32_t eol = 0, uint32_t eoi = 0, bool otherOrder = false)
    {
        setSize(w.header, width, height);
        defineElement(w.header, 0, descriptor, depth, packing, eol, eoi);
        if (otherOrder)
            w.header.magicNumber = dpx::kMagicSwapped;
        w.header.updateElementCount();
        EXPECT_TRUE(w.writeHeader());
        out.Writes.clear();
    }
    // File bytes after the header.
    std::vector<unsigned char> data() const
    {
        return std::vector<unsigned char>(out.Memory.Data.begin() + 2048, out.Memory.Data.end());
    }
    // Data words as the file's byte order gives them.
    uint32_t word(size_t i) const
    {
        const auto d = data();
        return w.header.isMachineOrder() == littleEndianMachine() ? le32(d, 4 * i) : be32(d, 4 * i);
    }
    uint16_t half(size_t i) const
    {
        const auto d = data();
        return w.header.isMachineOrder() == littleEndianMachine() ? le16(d, 2 * i) : be16(d, 2 * i);
    }
};

}  // namespace

TEST(DpxWriter, FirstElementStartsAfterHeaderAndFinishPatches)
{
    Fixture f(2, 2, 50, 8, 0);
    f.w.header.chan[1] = f.w.header.chan[0];
    f.w.header.chan[1].descriptor = 6;
    const std::vector<uint8_t> rgb(12, 7), grey(4, 9);
    ASSERT_TRUE(f.w.writeElement(0, rgb.data(), dpx::kUInt8));
    EXPECT_EQ(f.w.header.imageOffset, 2048u);
    EXPECT_EQ(f.w.header.chan[0].dataOffset, 2048u);
    ASSERT_TRUE(f.w.writeElement(1, grey.data(), dpx::kUInt8));
    EXPECT_EQ(f.w.header.chan[1].dataOffset, 2060u);
    EXPECT_EQ(f.w.position(), 2064u);
    ASSERT_TRUE(f.w.finish());
    EXPECT_EQ(f.w.header.fileSize, 2064u);

    const auto& b = f.out.Memory.Data;
    ASSERT_EQ(b.size(), 2064u);
    EXPECT_EQ(load32(b, 4), 2048u);
    EXPECT_EQ(load32(b, 16), 2064u);
    EXPECT_EQ(load16(b, 770), 2);
    EXPECT_EQ(load32(b, 808), 2048u);
    EXPECT_EQ(load32(b, 880), 2060u);
    EXPECT_EQ(b[2048], 7);
    EXPECT_EQ(b[2060], 9);
}

TEST(DpxWriter, EightBitRgbIsOneWrite)
{
    Fixture f(4, 2, 50, 8, 0);
    std::vector<uint8_t> src(24);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 10);
    ASSERT_TRUE(f.w.writeElement(0, src.data(), dpx::kUInt8));
    ASSERT_EQ(f.out.Writes.size(), 1u);
    EXPECT_EQ(f.out.Writes[0], 24u);
    EXPECT_EQ(f.w.position(), 2048u + 24);
    EXPECT_EQ(f.data(), std::vector<unsigned char>(src.begin(), src.end()));
}

TEST(DpxWriter, TenBitMethodAFromSixteenBit)
{
    Fixture f(4, 2, 50, 10, 1);
    std::vector<uint16_t> src(24, 0);
    src[0] = 0xFFC0;
    src[1] = 0x0000;
    src[2] = 0x8000;
    ASSERT_TRUE(f.w.writeElement(0, src.data(), dpx::kUInt16));
    EXPECT_EQ(f.w.position(), 2048u + 2 * 4 * 4);  // 4 words per line
    EXPECT_EQ(f.word(0), 0xFFC00800u);
}

struct GoldenCase {
    const char* name;
    uint8_t depth;
    uint16_t packing;
    std::vector<uint16_t> samples;
    std::vector<uint32_t> words;  // 32-bit units for 10 bits and 12 bits packed
    std::vector<uint16_t> halves; // 16-bit units for 12 bits filled
};

class DpxWriterGolden : public ::testing::TestWithParam<bool> {};

TEST_P(DpxWriterGolden, PackedAndFilledWords)
{
    const GoldenCase cases[] = {
        {"10 packed, 3 samples", 10, 0, {0xFFC0, 0x0040, 0x8000}, {0x200007FF}, {}},
        {"10 packed, 4 samples", 10, 0, {0xFFC0, 0x0040, 0x8000, 0x5540}, {0x600007FF, 0x55}, {}},
        {"10 method A", 10, 1, {0xFFC0, 0x0040, 0x8000, 0x5540}, {0xFFC01800, 0x55400000}, {}},
        {"10 method B", 10, 2, {0xFFC0, 0x0040, 0x8000, 0x5540}, {0x3FF00600, 0x15500000}, {}},
        {"12 packed", 12, 0, {0xABC0, 0x1230, 0xFFF0}, {0xFF123ABC, 0xF}, {}},
        {"12 filled high", 12, 1, {0x1234, 0xFFFF}, {}, {0x1230, 0xFFF0}},
        {"12 filled low", 12, 2, {0x1234, 0xFFFF}, {}, {0x0123, 0x0FFF}},
        {"16", 16, 0, {0x1234, 0xFFFE}, {}, {0x1234, 0xFFFE}},
    };
    const bool otherOrder = GetParam();
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One component, one line: the samples are the line.
        Fixture f(static_cast<uint32_t>(c.samples.size()), 1, 6, c.depth, c.packing, 0, 0, otherOrder);
        ASSERT_TRUE(f.w.writeElement(0, c.samples.data(), dpx::kUInt16));
        const size_t units = c.words.empty() ? c.halves.size() * 2 : c.words.size() * 4;
        ASSERT_EQ(f.data().size(), units);
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(f.word(i), c.words[i]) << "word " << i;
        for (size_t i = 0; i < c.halves.size(); ++i)
            EXPECT_EQ(f.half(i), c.halves[i]) << "unit " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DpxWriterGolden, ::testing::Values(false, true));

TEST(DpxWriter, OtherOrderPutsSixteenBitHighByteFirstOnLittleEndian)
{
    Fixture f(1, 1, 6, 16, 0, 0, 0, true);
    const uint16_t v = 0x1234;
    ASSERT_TRUE(f.w.writeElement(0, &v, dpx::kUInt16));
    const auto d = f.data();
    ASSERT_EQ(d.size(), 2u);
    if (littleEndianMachine()) {
        EXPECT_EQ(d[0], 0x12);
        EXPECT_EQ(d[1], 0x34);
    }
    EXPECT_EQ(be16(d, 0), 0x1234);
}

TEST(DpxWriter, LineLengths)
{
    struct Row {
        uint8_t depth;
        uint16_t packing;
        uint32_t width;  // RGB pixels
        uint32_t bytes;  // per line
    };
    const Row table[] = {
        {8, 0, 1, 3},    {8, 0, 5, 15},   {16, 0, 5, 30},  {32, 0, 5, 60},  {64, 0, 5, 120},
        {10, 0, 1, 4},   {10, 0, 3, 12},  {10, 0, 4, 16},  {10, 0, 5, 20},  {10, 0, 7, 28},
        {10, 1, 1, 4},   {10, 1, 2, 8},   {10, 1, 5, 20},  {10, 2, 7, 28},  {12, 0, 1, 8},
        {12, 0, 2, 12},  {12, 0, 8, 36},  {12, 0, 5, 24},  {12, 1, 5, 30},  {12, 2, 7, 42},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(::testing::Message() << int(r.depth) << " bits, packing " << r.packing << ", width "
                                          << r.width);
        Fixture f(r.width, 2, 50, r.depth, r.packing);
        const std::vector<double> src(r.width * 3 * 2, 100.0);
        ASSERT_TRUE(f.w.writeElement(0, src.data(), dpx::kFloat64));
        EXPECT_EQ(f.w.position(), 2048u + 2 * r.bytes);
        EXPECT_EQ(f.data().size(), 2u * r.bytes);
    }
}

TEST(DpxWriter, EndOfLineAndImagePadding)
{
    // 3 one-component pixels per line, 4 bytes of gap after each line of the
    // caller's buffer that must be skipped, and zeros written in their place.
    const std::vector<uint8_t> src = {1, 2, 3, 0x77, 0x77, 0x77, 0x77, 4, 5, 6, 0x77, 0x77, 0x77, 0x77};
    const std::vector<unsigned char> expected = {1, 2, 3, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "line writer" : "direct");
        Fixture f(3, 2, 6, 8, 0, 4, 5, otherOrder);
        ASSERT_TRUE(f.w.writeElement(0, src.data(), dpx::kUInt8));
        EXPECT_EQ(f.data(), expected);
        EXPECT_EQ(f.w.position(), 2048u + expected.size());
    }
    // The same through a conversion: 16-bit caller samples to 8 bits.
    const std::vector<uint16_t> wide = {0x0100, 0x0200, 0x0300, 0x7777, 0x7777, 0x0400, 0x0500, 0x0600, 0x7777, 0x7777};
    Fixture f(3, 2, 6, 8, 0, 4, 5);
    ASSERT_TRUE(f.w.writeElement(0, wide.data(), dpx::kUInt16));
    EXPECT_EQ(f.data(), expected);
    // Undefined paddings count as none.
    Fixture g(3, 2, 6, 8, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_TRUE(g.w.writeElement(0, src.data(), dpx::kUInt8));
    EXPECT_EQ(g.data().size(), 6u);
}

TEST(DpxWriter, PaddingWithOddGapsAndSixteenBitCallers)
{
    // A gap of 3 bytes leaves the caller's 16-bit lines unaligned.
    std::vector<unsigned char> src(2 * (2 * 2 + 3));
    const uint16_t a[2] = {0x1111, 0x2222}, b[2] = {0x3333, 0x4444};
    std::memcpy(&src[0], a, 4);
    std::memcpy(&src[7], b, 4);
    Fixture f(2, 2, 6, 12, 2, 3);
    ASSERT_TRUE(f.w.writeElement(0, src.data(), dpx::kUInt16));
    const auto d = f.data();
    ASSERT_EQ(d.size(), 2u * (4 + 3));
    EXPECT_EQ(load16(d, 0), 0x0111);
    EXPECT_EQ(load16(d, 2), 0x0222);
    EXPECT_EQ(load16(d, 7), 0x0333);
    EXPECT_EQ(load16(d, 9), 0x0444);
}

TEST(DpxWriter, RefusesWhatItCannotWrite)
{
    struct Row {
        const char* name;
        int element;
        uint8_t descriptor;
        uint8_t depth;
        uint16_t encoding;
        uint32_t width;
        uint32_t height;
        int type;
    };
    const Row table[] = {
        {"element 8", 8, 50, 8, 0, 2, 2, 0},          {"element -1", -1, 50, 8, 0, 2, 2, 0},
        {"undefined element", 0, 0xFF, 8, 0, 2, 2, 0}, {"height 0", 0, 50, 8, 0, 2, 0, 0},
        {"width 0", 0, 50, 8, 0, 0, 2, 0},            {"depth 1", 0, 50, 1, 0, 2, 2, 0},
        {"depth 20", 0, 50, 20, 0, 2, 2, 1},          {"run-length", 0, 50, 8, 1, 2, 2, 0},
        {"run-length 16", 0, 50, 16, 1, 2, 2, 1},     {"caller uint32", 0, 50, 16, 0, 2, 2, 2},
        {"caller type 9", 0, 50, 16, 0, 2, 2, 9},
    };
    const std::vector<double> src(64, 1.0);
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        Fixture f(r.width, r.height, r.descriptor, r.depth, 0);
        f.w.header.chan[0].encoding = r.encoding;
        EXPECT_FALSE(f.w.writeElement(r.element, src.data(), static_cast<dpx::SampleType>(r.type)));
        EXPECT_TRUE(f.out.Writes.empty());
        EXPECT_EQ(f.w.position(), 2048u);
    }
}

TEST(DpxWriter, ShortWritesFail)
{
    const std::vector<uint16_t> src(4 * 3 * 3, 0x8000);
    struct Row {
        const char* name;
        uint8_t depth;
        uint32_t eol;
        uint32_t eoi;
        bool otherOrder;
        size_t failAfter;  // data bytes accepted before writes run short
    };
    const Row table[] = {
        {"direct, whole", 16, 0, 0, false, 10},     {"direct, line", 16, 2, 0, false, 30},
        {"direct, padding", 16, 2, 0, false, 25},   {"direct, image padding", 16, 0, 8, false, 74},
        {"line writer", 10, 0, 0, false, 10},       {"line writer, last line", 16, 0, 0, true, 71},
        {"line padding", 12, 4, 0, false, 26},      {"image padding", 12, 0, 4, false, 73},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        Fixture f(4, 3, 50, r.depth, 1, r.eol, r.eoi, r.otherOrder);
        f.out.Memory.WritesAllowed = r.failAfter;
        EXPECT_FALSE(f.w.writeElement(0, src.data(), dpx::kUInt16));
    }
    DpxMemoryStream out;
    out.Memory.WritesAllowed = 2047;
    dpx::Writer w(&out);
    EXPECT_FALSE(w.writeHeader());
    EXPECT_EQ(w.header.magicNumber, dpx::kMagic);
}

TEST(DpxWriter, HeaderWithoutMagicIsNotWritten)
{
    DpxMemoryStream out;
    dpx::Writer w(&out);
    w.header.magicNumber = 0x12345678;
    EXPECT_FALSE(w.writeHeader());
    EXPECT_TRUE(out.Writes.empty());
}

TEST(DpxWriter, RefusesToPassFourGigabytes)
{
    const uint8_t src[16] = {};
    // 65536 x 65536 one-byte samples: 4 GiB after a 2048-byte header.
    Fixture big(65536, 65536, 6, 8, 0);
    EXPECT_FALSE(big.w.writeElement(0, src, dpx::kUInt8));
    EXPECT_TRUE(big.out.Writes.empty());
    EXPECT_EQ(big.w.position(), 2048u);

    // A padding that would carry the position past 0xFFFFFFFF.
    Fixture padded(2, 2, 6, 8, 0, 0, 0xFFFFF7FE);
    EXPECT_FALSE(padded.w.writeElement(0, src, dpx::kUInt8));
    EXPECT_TRUE(padded.out.Writes.empty());
    // One byte less fits exactly (the zeros are not written out here: the
    // stream refuses them after a few bytes, which is a short write).
    Fixture fits(2, 2, 6, 8, 0, 0, 0xFFFFF7FB);
    fits.out.Memory.WritesAllowed = 64;
    EXPECT_FALSE(fits.w.writeElement(0, src, dpx::kUInt8));
    EXPECT_FALSE(fits.out.Writes.empty());
    EXPECT_EQ(fits.w.position(), 0xFFFFFFFFu);
}

TEST(DpxWriter, FloatSamplesConvertThroughInt64)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double v;
        uint16_t to16;
        uint8_t to8;
    };
    const Row table[] = {
        {0.0, 0, 0},           {1.9, 1, 1},            {-1.0, 0xFFFF, 0xFF},   {-1.9, 0xFFFF, 0xFF},
        {255.0, 255, 255},     {256.0, 256, 0},        {65535.9, 0xFFFF, 0xFF}, {65536.0, 0, 0},
        {70000.5, 0x1170, 0x70}, {nan, 0, 0},          {inf, 0xFFFF, 0xFF},    {-inf, 0, 0},
        {1e30, 0xFFFF, 0xFF},  {-1e30, 0, 0},          {9.3e18, 0xFFFF, 0xFF}, {-9.3e18, 0, 0},
    };
    for (int type : {3, 4}) {
        for (uint8_t depth : {8, 16}) {
            const size_t n = sizeof(table) / sizeof(table[0]);
            std::vector<float> f32(n);
            std::vector<double> f64(n);
            for (size_t i = 0; i < n; ++i) {
                f32[i] = static_cast<float>(table[i].v);
                f64[i] = table[i].v;
            }
            Fixture f(static_cast<uint32_t>(n), 1, 6, depth, 0);
            const void* src = type == 3 ? static_cast<const void*>(f32.data()) : f64.data();
            ASSERT_TRUE(f.w.writeElement(0, src, static_cast<dpx::SampleType>(type)));
            for (size_t i = 0; i < n; ++i) {
                // 70000.5 is 70000.5 in float too; 65535.9 rounds to 65535.8984.
                if (depth == 16)
                    EXPECT_EQ(f.half(i), table[i].to16) << "type " << type << " value " << table[i].v;
                else
                    EXPECT_EQ(f.data()[i], table[i].to8) << "type " << type << " value " << table[i].v;
            }
        }
    }
}

TEST(DpxWriter, FloatIsNotScaled)
{
    // 1000.0 at 10 bits is the 16-bit value 1000, so the sample 1000 >> 6 = 15.
    Fixture f(1, 1, 6, 10, 1);
    const float v[1] = {1000.0f};
    ASSERT_TRUE(f.w.writeElement(0, v, dpx::kFloat32));
    EXPECT_EQ(f.word(0), 15u << 22);
}

TEST(DpxWriter, IntegerAndRealContainers)
{
    // uint8 -> 16 bits repeats the byte; uint16 -> 8 bits keeps the high byte;
    // double -> float32 rounds.
    Fixture a(2, 1, 6, 16, 0);
    const uint8_t bytes[2] = {0xAB, 0x01};
    ASSERT_TRUE(a.w.writeElement(0, bytes, dpx::kUInt8));
    EXPECT_EQ(a.half(0), 0xABAB);
    EXPECT_EQ(a.half(1), 0x0101);

    Fixture b(2, 1, 6, 8, 0);
    const uint16_t words[2] = {0xABCD, 0x00FF};
    ASSERT_TRUE(b.w.writeElement(0, words, dpx::kUInt16));
    EXPECT_EQ(b.data(), (std::vector<unsigned char>{0xAB, 0x00}));

    Fixture c(2, 1, 6, 32, 0, 0, 0, true);
    const double reals[2] = {0.1, 1e300};
    ASSERT_TRUE(c.w.writeElement(0, reals, dpx::kFloat64));
    float r0, r1;
    uint32_t u0 = c.word(0), u1 = c.word(1);
    std::memcpy(&r0, &u0, 4);
    std::memcpy(&r1, &u1, 4);
    EXPECT_EQ(r0, 0.1f);
    EXPECT_TRUE(std::isinf(r1));

    Fixture d(1, 1, 6, 64, 0, 0, 0, true);
    const uint16_t one[1] = {513};
    ASSERT_TRUE(d.w.writeElement(0, one, dpx::kUInt16));
    const auto bytesOut = d.data();
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)  // written big-endian on a little-endian machine
        bits = (bits << 8) | bytesOut[littleEndianMachine() ? i : 7 - i];
    double back;
    std::memcpy(&back, &bits, 8);
    EXPECT_EQ(back, 513.0);
}

// Samples of fewer bits in 16-bit words are written as the 16-bit samples
// they widen to, at every depth and packing, in either byte order, with
// end-of-line gaps, over line lengths that leave a packed word part-filled;
// bits beyond a value's width in its word play the same part in both.
TEST(DpxWriter, NarrowSixteenBitSamplesAsTheirWidening)
{
    struct Coding {
        uint8_t depth;
        uint16_t packing;
    };
    const Coding codings[] = {{8, 0}, {10, 0}, {10, 1}, {10, 2}, {12, 0}, {12, 1}, {12, 2}, {16, 0}, {32, 0}};
    uint32_t seed = 5;
    for (int bits : {10, 12, 16}) {
        for (const Coding& c : codings) {
            for (uint32_t width : {1u, 2u, 5u, 7u, 16u}) {
                for (bool otherOrder : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits at " << int(c.depth) << "/" << c.packing
                                                    << ", width " << width << (otherOrder ? ", other order" : ""));
                    const uint32_t height = 3, eol = width % 2 ? 6 : 0;
                    // Lines of width x 3 samples followed by eol bytes of gap.
                    const size_t line = size_t(width) * 3 * 2 + eol;
                    std::vector<unsigned char> narrow(line * height), widened(line * height);
                    for (size_t i = 0; i + 1 < narrow.size(); i += 2) {
                        seed = seed * 1103515245u + 12345u;
                        // Mostly in range, now and then with bits above.
                        uint16_t v = uint16_t(seed >> 16);
                        if ((seed >> 8) % 4 != 0) v = uint16_t(v >> (16 - bits));
                        const uint16_t w = uint16_t((v << (16 - bits)) | (v >> (2 * bits - 16)));
                        std::memcpy(&narrow[i], &v, 2);
                        std::memcpy(&widened[i], &w, 2);
                    }
                    Fixture a(width, height, 50, c.depth, c.packing, eol, 0, otherOrder);
                    Fixture b(width, height, 50, c.depth, c.packing, eol, 0, otherOrder);
                    ASSERT_TRUE(a.w.writeElement(0, narrow.data(), dpx::kUInt16, bits));
                    ASSERT_TRUE(b.w.writeElement(0, widened.data(), dpx::kUInt16));
                    EXPECT_EQ(a.data(), b.data());
                    EXPECT_EQ(a.w.position(), b.w.position());
                }
            }
        }
    }
    // Other widths are refused; other types ignore bits.
    Fixture f(2, 1, 50, 10, 1);
    const std::vector<uint16_t> samples(6, 1);
    for (int bits : {0, 8, 11, 17})
        EXPECT_FALSE(f.w.writeElement(0, samples.data(), dpx::kUInt16, bits)) << bits;
    const std::vector<uint8_t> bytes(6, 1);
    EXPECT_TRUE(f.w.writeElement(0, bytes.data(), dpx::kUInt8, 3));
}

namespace {

// An element's lines written one way and another: its depth and packing,
// the samples' type and bits, its padding after each line and the image.
struct LineCase {
    uint8_t depth;
    uint16_t packing;
    dpx::SampleType type;
    int bits;
    uint32_t eol;
    uint32_t eoi;
};

// Every depth and packing of integer samples, direct or converted, with
// padding.
const LineCase integerLineCases[] = {
    {8, 0, dpx::kUInt8, 16, 0, 0},   {8, 0, dpx::kUInt16, 16, 4, 0},  {10, 1, dpx::kUInt16, 10, 0, 0},
    {10, 0, dpx::kUInt16, 16, 0, 7}, {10, 2, dpx::kUInt8, 16, 0, 0},  {12, 1, dpx::kUInt16, 12, 0, 0},
    {12, 0, dpx::kUInt16, 16, 2, 0}, {16, 0, dpx::kUInt16, 16, 0, 0}, {16, 0, dpx::kUInt16, 16, 6, 3},
};

// The lines of a buffer without gaps, handed out one at a time as a caller
// that makes them would: each copied into a line the source reuses, the
// line numbers asked kept, null from line failAt on.
class CopiedLines : public dpx::LineSource {
public:
    CopiedLines(const void* data, size_t lineBytes, uint32_t failAt = UINT32_MAX)
        : data(static_cast<const unsigned char*>(data)), lineBytes(lineBytes), failAt(failAt), copy(lineBytes)
    {}
    const void* line(uint32_t y) override
    {
        asked.push_back(y);
        if (y >= failAt)
            return nullptr;
        std::memcpy(copy.data(), data + y * lineBytes, lineBytes);
        return copy.data();
    }
    std::vector<uint32_t> asked;

private:
    const unsigned char* data;
    size_t lineBytes;
    uint32_t failAt;
    std::vector<unsigned char> copy;
};

}  // namespace

// Lines from a source write the bytes the same lines from a buffer write,
// for every depth and packing, direct or converted, either byte order, with
// padding; each line is asked for once, in order.
TEST(DpxWriter, LinesFromASourceWriteWhatABufferWrites)
{
    std::vector<LineCase> table(std::begin(integerLineCases), std::end(integerLineCases));
    table.insert(table.end(), {{12, 0, dpx::kFloat32, 16, 2, 0}, {32, 0, dpx::kFloat32, 16, 0, 0},
                               {64, 0, dpx::kFloat64, 16, 0, 0}});
    const uint32_t width = 7, height = 3;
    for (const LineCase& r : table)
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(::testing::Message() << int(r.depth) << " bits, packing " << r.packing << ", type " << r.type
                                              << ", eol " << r.eol << (otherOrder ? ", other order" : ""));
            const size_t size = size_t(dpx::sampleTypeBytes(r.type));
            const size_t lineBytes = width * 4 * size;
            std::vector<unsigned char> lines(lineBytes * height);
            for (size_t i = 0; i < lines.size(); ++i)
                lines[i] = static_cast<unsigned char>(i * 37 + 11);
            if (r.type == dpx::kFloat32 || r.type == dpx::kFloat64)
                for (size_t i = 0; i < lines.size() / size; ++i) {
                    const double v = double((i * 97) % 70000) / 7.0;
                    if (r.type == dpx::kFloat32) {
                        const float f = float(v);
                        std::memcpy(&lines[i * size], &f, 4);
                    } else {
                        std::memcpy(&lines[i * size], &v, 8);
                    }
                }
            std::vector<unsigned char> gapped;  // the buffer's lines with the padding's gap after each
            for (uint32_t y = 0; y < height; ++y) {
                gapped.insert(gapped.end(), lines.begin() + y * lineBytes, lines.begin() + (y + 1) * lineBytes);
                gapped.insert(gapped.end(), r.eol, 0x99);
            }
            Fixture fromBuffer(width, height, 51, r.depth, r.packing, r.eol, r.eoi, otherOrder);
            ASSERT_TRUE(fromBuffer.w.writeElement(0, gapped.data(), r.type, r.bits));
            Fixture fromLines(width, height, 51, r.depth, r.packing, r.eol, r.eoi, otherOrder);
            CopiedLines source(lines.data(), lineBytes);
            ASSERT_TRUE(fromLines.w.writeElement(0, source, r.type, r.bits));
            EXPECT_EQ(fromLines.data(), fromBuffer.data());
            EXPECT_EQ(fromLines.w.position(), fromBuffer.w.position());
            EXPECT_EQ(source.asked, std::vector<uint32_t>({0, 1, 2}));
        }
}

// A source that has no line fails the element there, having written the
// lines before it, direct and converted; what it refuses a buffer refuses.
TEST(DpxWriter, LinesFromASourceThatEndsFail)
{
    const std::vector<uint16_t> samples(3 * 4 * 3, 0x8000);
    for (uint8_t depth : {16, 10}) {
        SCOPED_TRACE(int(depth));
        Fixture f(4, 3, 50, depth, depth == 10 ? 1 : 0);
        CopiedLines source(samples.data(), 3 * 4 * 2, 2);
        EXPECT_FALSE(f.w.writeElement(0, source, dpx::kUInt16));
        EXPECT_EQ(source.asked, std::vector<uint32_t>({0, 1, 2}));
        EXPECT_EQ(f.data().size(), 2 * dpx::fileLineBytes(depth, depth == 10 ? 1 : 0, 12));
    }
    Fixture g(4, 3, 50, 16, 0);
    CopiedLines source(samples.data(), 3 * 4 * 2);
    EXPECT_FALSE(g.w.writeElement(8, source, dpx::kUInt16));
    EXPECT_FALSE(g.w.writeElement(0, source, static_cast<dpx::SampleType>(9)));
    EXPECT_TRUE(source.asked.empty());
    EXPECT_TRUE(g.out.Writes.empty());
}

namespace {

// A memory stream that gives room for what is written in place, with a log
// of the rooms given.
class RoomStream : public DpxMemoryStream {
public:
    std::vector<size_t> Rooms;

    void* room(size_t size) override
    {
        Rooms.push_back(size);
        auto& data = Memory.Data;
        if (data.size() < Memory.Position + size)
            data.resize(Memory.Position + size);
        void* start = data.data() + Memory.Position;
        Memory.Position += size;
        return start;
    }
};

// CopiedLines with copies for other threads: every copy counts the lines
// asked of it in one shared tally.
class SharedLines : public dpx::LineSource {
public:
    SharedLines(const void* data, size_t lineBytes, uint32_t height, uint32_t failAt = UINT32_MAX)
        : data(static_cast<const unsigned char*>(data)), lineBytes(lineBytes), failAt(failAt), copy(lineBytes),
          asked(std::make_shared<std::vector<std::atomic<int>>>(height))
    {}
    const void* line(uint32_t y) override
    {
        ++(*asked)[y];
        if (y >= failAt)
            return nullptr;
        std::memcpy(copy.data(), data + y * lineBytes, lineBytes);
        return copy.data();
    }
    std::unique_ptr<dpx::LineSource> another() const override
    {
        return std::unique_ptr<dpx::LineSource>(new SharedLines(*this));
    }
    // How often each line was asked for.
    std::vector<int> tally() const
    {
        std::vector<int> counts;
        for (const std::atomic<int>& n : *asked)
            counts.push_back(n.load());
        return counts;
    }

private:
    SharedLines(const SharedLines& other)
        : dpx::LineSource(), data(other.data), lineBytes(other.lineBytes), failAt(other.failAt),
          copy(other.lineBytes), asked(other.asked)
    {}

    const unsigned char* data;
    size_t lineBytes;
    uint32_t failAt;
    std::vector<unsigned char> copy;
    std::shared_ptr<std::vector<std::atomic<int>>> asked;
};

using vevido::test::PoolThreads;

const uint32_t kRunsWidth = 1601, kRunsHeight = 203;  // lines enough for several runs, odd words

std::vector<unsigned char> patternLines(size_t bytes)
{
    std::vector<unsigned char> lines(bytes);
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = static_cast<unsigned char>((i * 37 + i / 4099) & 0xFF);
    return lines;
}

// The header of an image of kRunsWidth by kRunsHeight with one element
// (descriptor 51: RGBA), written; false where the writer refuses it.
bool writeRunsHeader(dpx::Writer& w, uint8_t depth, uint16_t packing, uint32_t eol = 0, uint32_t eoi = 0,
                     bool otherOrder = false)
{
    setSize(w.header, kRunsWidth, kRunsHeight);
    defineElement(w.header, 0, 51, depth, packing, eol, eoi);
    if (otherOrder)
        w.header.magicNumber = dpx::kMagicSwapped;
    w.header.updateElementCount();
    return w.writeHeader();
}

}  // namespace

// Where the stream has room in memory and the source copies for other
// threads, the lines are made and packed in runs on the pool's threads,
// into their places: the bytes and position are those of the lines written
// one by one, each line asked for once, for every depth and packing,
// either byte order, with padding.
TEST(DpxWriter, LinesInRunsIntoTheStreamsRoomWriteWhatLinesOneByOneWrite)
{
    PoolThreads threads(4);
    for (const LineCase& r : integerLineCases)
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(::testing::Message() << int(r.depth) << " bits, packing " << r.packing << ", type " << r.type
                                              << ", eol " << r.eol << (otherOrder ? ", other order" : ""));
            const size_t lineBytes = kRunsWidth * 4 * size_t(dpx::sampleTypeBytes(r.type));
            const std::vector<unsigned char> lines = patternLines(lineBytes * kRunsHeight);

            Fixture oneByOne(kRunsWidth, kRunsHeight, 51, r.depth, r.packing, r.eol, r.eoi, otherOrder);
            CopiedLines plain(lines.data(), lineBytes);
            ASSERT_TRUE(oneByOne.w.writeElement(0, plain, r.type, r.bits));

            RoomStream out;
            dpx::Writer w(&out);
            ASSERT_TRUE(writeRunsHeader(w, r.depth, r.packing, r.eol, r.eoi, otherOrder));
            SharedLines source(lines.data(), lineBytes, kRunsHeight);
            ASSERT_TRUE(w.writeElement(0, source, r.type, r.bits));
            EXPECT_EQ(out.Rooms.size(), 1u) << "the element in the stream's room";
            EXPECT_EQ(std::vector<unsigned char>(out.Memory.Data.begin() + 2048, out.Memory.Data.end()),
                      oneByOne.data());
            EXPECT_EQ(w.position(), oneByOne.w.position());
            EXPECT_EQ(source.tally(), std::vector<int>(kRunsHeight, 1));
        }
}

// A source without copies, or a stream without room, has its lines written
// one by one, in order; a line a run's source does not give fails the
// element, once every run has ended.
TEST(DpxWriter, LinesInRunsOnlyWhereStreamAndSourceAllow)
{
    PoolThreads threads(4);
    const size_t lineBytes = kRunsWidth * 4 * 2;
    const std::vector<unsigned char> lines = patternLines(lineBytes * kRunsHeight);
    {
        Fixture f(kRunsWidth, kRunsHeight, 51, 10, 1);
        SharedLines source(lines.data(), lineBytes, kRunsHeight);
        ASSERT_TRUE(f.w.writeElement(0, source, dpx::kUInt16, 10));
        EXPECT_EQ(f.out.Writes.size(), size_t(kRunsHeight)) << "a stream without room: one write a line";
    }
    {
        RoomStream out;
        dpx::Writer w(&out);
        ASSERT_TRUE(writeRunsHeader(w, 10, 1));
        CopiedLines source(lines.data(), lineBytes);
        ASSERT_TRUE(w.writeElement(0, source, dpx::kUInt16, 10));
        EXPECT_TRUE(out.Rooms.empty()) << "a source without copies";
        std::vector<uint32_t> inOrder(kRunsHeight);
        for (uint32_t y = 0; y < kRunsHeight; ++y)
            inOrder[y] = y;
        EXPECT_EQ(source.asked, inOrder);
    }
    for (uint32_t failAt : {0u, 120u, kRunsHeight - 1}) {
        SCOPED_TRACE(failAt);
        RoomStream out;
        dpx::Writer w(&out);
        ASSERT_TRUE(writeRunsHeader(w, 10, 1));
        auto source = std::make_unique<SharedLines>(lines.data(), lineBytes, kRunsHeight, failAt);
        EXPECT_FALSE(w.writeElement(0, *source, dpx::kUInt16, 10));
        EXPECT_EQ(out.Rooms.size(), 1u);
        const std::vector<int> tally = source->tally();
        source.reset();  // a run still at work would use what it shares
        for (uint32_t y = 0; y <= failAt; ++y)
            EXPECT_EQ(tally[y], 1) << y;
    }
}

// A failed element counts the bytes of its lines up to the failed one and
// that line's own, whichever way its lines go and whatever failed: a line
// the source does not give, or a write the stream refuses part way.
TEST(DpxWriter, AFailedElementCountsUpToItsFailedLine)
{
    PoolThreads threads(4);
    const size_t lineBytes = kRunsWidth * 4 * 2;
    const uint64_t step = dpx::fileLineBytes(10, 1, uint64_t(kRunsWidth) * 4);
    const std::vector<unsigned char> lines = patternLines(lineBytes * kRunsHeight);
    for (uint32_t failAt : {0u, 120u, kRunsHeight - 1}) {
        SCOPED_TRACE(failAt);
        {
            SCOPED_TRACE("one by one, the source ends");
            Fixture f(kRunsWidth, kRunsHeight, 51, 10, 1);
            CopiedLines source(lines.data(), lineBytes, failAt);
            EXPECT_FALSE(f.w.writeElement(0, source, dpx::kUInt16, 10));
            EXPECT_EQ(f.w.position(), 2048u + (failAt + 1) * step);
        }
        {
            SCOPED_TRACE("one by one, a write refused part way");
            Fixture f(kRunsWidth, kRunsHeight, 51, 10, 1);
            f.out.Memory.WritesAllowed = failAt * step + step / 2;
            CopiedLines source(lines.data(), lineBytes);
            EXPECT_FALSE(f.w.writeElement(0, source, dpx::kUInt16, 10));
            EXPECT_EQ(f.w.position(), 2048u + (failAt + 1) * step);
        }
        {
            SCOPED_TRACE("in runs, the source ends");
            RoomStream out;
            dpx::Writer w(&out);
            ASSERT_TRUE(writeRunsHeader(w, 10, 1));
            SharedLines source(lines.data(), lineBytes, kRunsHeight, failAt);
            EXPECT_FALSE(w.writeElement(0, source, dpx::kUInt16, 10));
            EXPECT_EQ(out.Rooms.size(), 1u);
            EXPECT_EQ(w.position(), 2048u + (failAt + 1) * step);
        }
    }
}

// Once a line has failed, no run asks for the lines after it: the element
// fails whatever they hold. On a pool of no thread the calling thread takes
// every run, in order: the runs after the failing one end without asking
// for a line.
TEST(DpxWriter, NoRunAsksForLinesAfterAFailedLine)
{
    PoolThreads none(0);
    const size_t lineBytes = kRunsWidth * 4 * 2;
    const std::vector<unsigned char> lines = patternLines(lineBytes * kRunsHeight);
    const uint32_t failAt = 120; // in the third of the runs of 50 lines
    RoomStream out;
    dpx::Writer w(&out);
    ASSERT_TRUE(writeRunsHeader(w, 10, 1));
    SharedLines source(lines.data(), lineBytes, kRunsHeight, failAt);
    EXPECT_FALSE(w.writeElement(0, source, dpx::kUInt16, 10));
    ASSERT_EQ(out.Rooms.size(), 1u) << "in runs";
    std::vector<int> expected(kRunsHeight, 0);
    std::fill(expected.begin(), expected.begin() + failAt + 1, 1);
    EXPECT_EQ(source.tally(), expected);
}

namespace {

// Lines of a buffer for runs that fail at once: the caller's source gives
// every line, each copy (a helper's) none from the first line asked of
// it. Every source waits at its first line until the caller and each copy
// hold a run; then the copy of the lowest run fails at once, the others
// only once it has ended its task (its copy is gone), so that the lines
// after the lowest fail last.
class RacingLines : public dpx::LineSource {
public:
    RacingLines(const void* data, size_t lineBytes)
        : shared(std::make_shared<Shared>()), data(static_cast<const unsigned char*>(data)), lineBytes(lineBytes),
          copy(lineBytes)
    {}
    ~RacingLines() override
    {
        if (!isCopy)
            return;
        std::lock_guard<std::mutex> guard(shared->lock);
        if (first == shared->lowest)
            shared->lowestGone = true;
        shared->changed.notify_all();
    }
    const void* line(uint32_t y) override
    {
        std::unique_lock<std::mutex> guard(shared->lock);
        if (first == UINT32_MAX) {
            first = y;
            if (isCopy)
                shared->lowest = std::min(shared->lowest, y);
            ++shared->arrived;
            shared->changed.notify_all();
            waitFor(guard, [&] { return shared->arrived == shared->copies + 1; });
        }
        if (!isCopy) {
            std::memcpy(copy.data(), data + y * lineBytes, lineBytes);
            return copy.data();
        }
        if (y != shared->lowest)
            waitFor(guard, [&] { return shared->lowestGone; });
        return nullptr;
    }
    std::unique_ptr<dpx::LineSource> another() const override
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        ++shared->copies;
        return std::unique_ptr<dpx::LineSource>(new RacingLines(*this));
    }
    // The lowest line a copy failed at; whether every wait ended.
    uint32_t lowest() const
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        return shared->lowest;
    }
    bool neverStuck() const
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        return !shared->stuck;
    }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        int copies = 0, arrived = 0;
        uint32_t lowest = UINT32_MAX;
        bool lowestGone = false;
        bool stuck = false;  // a wait that a hang would have made endless, given up
    };

    RacingLines(const RacingLines& other)
        : dpx::LineSource(), shared(other.shared), data(other.data), lineBytes(other.lineBytes),
          copy(other.lineBytes), isCopy(true)
    {}
    template <class Ready>
    void waitFor(std::unique_lock<std::mutex>& guard, Ready ready)
    {
        if (!shared->changed.wait_for(guard, std::chrono::minutes(2), ready))
            shared->stuck = true;
    }

    std::shared_ptr<Shared> shared;
    const unsigned char* data;
    size_t lineBytes;
    std::vector<unsigned char> copy;
    bool isCopy = false;
    uint32_t first = UINT32_MAX;  // the first line asked of this source
};

}  // namespace

// Runs on several threads that fail at once count the element's bytes up
// to the lowest failed line, whichever fails last.
TEST(DpxWriter, RunsFailingAtOnceCountUpToTheLowestFailedLine)
{
    PoolThreads threads(3);
    const size_t lineBytes = kRunsWidth * 4 * 2;
    const uint64_t step = dpx::fileLineBytes(10, 1, uint64_t(kRunsWidth) * 4);
    const std::vector<unsigned char> lines = patternLines(lineBytes * kRunsHeight);
    RoomStream out;
    dpx::Writer w(&out);
    ASSERT_TRUE(writeRunsHeader(w, 10, 1));
    RacingLines source(lines.data(), lineBytes);
    EXPECT_FALSE(w.writeElement(0, source, dpx::kUInt16, 10));
    ASSERT_TRUE(source.neverStuck()) << "no run for the caller and each helper at once";
    ASSERT_EQ(out.Rooms.size(), 1u) << "in runs";
    EXPECT_EQ(w.position(), 2048u + (source.lowest() + 1) * step);
}
