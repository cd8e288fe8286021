/*
 * Runs dpx::Reader over in-memory files, made either by the library's Writer through writeFile
 * from an ElementSpec, or by hand with craftFile from a header and raw words. Each test checks
 * both the samples delivered and the stream calls logged. A whole 16-bit element read into 16-bit
 * samples goes as one direct read into the caller's memory, while sub-blocks and conversions go
 * line by line through the codec. Golden-word tests pin the bit layouts of 10- and 12-bit filled
 * and packed data and the widening and narrowing rules. Later tests check the failure text for bad
 * elements, blocks, truncated files and offsets past 32 bits.
 */
#include <cstring>
#include <limits>
#include <vector>

#include <IlmThreadPool.h>
#include <gtest/gtest.h>

#include "dpx/Reader.h"
#include "tests/dpx/TestSupport.h"

using namespace dpxtest;

namespace {

// Deterministic pseudo-random 16-bit samples, taken from the top half of a 32-bit congruential
// state. Each test passes its own seed so the data differ between tests.
std::vector<uint16_t> ramp16(size_t n, uint32_t seed = 1)
{
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<uint16_t>(seed >> 16);
    }
    return v;
}

// A one-line header of element 0 for hand-made data.
dpx::FileHeader craftedHeader(uint32_t width, uint32_t height, uint8_t descriptor, uint8_t depth,
                              uint16_t packing)
{
    dpx::FileHeader h;
    h.resetIndustryHeader();
    setSize(h, width, height);
    defineElement(h, 0, descriptor, depth, packing);
    return h;
}

}  // namespace

// 5 pixels by 4 lines of RGB at 16 bits is 6 bytes per pixel and 30 bytes per line.
TEST(DpxReader, SixteenBitRgbWholeTakesTheDirectPath)
{
    const ElementSpec s{5, 4, 50, 16, 0};
    const auto src = ramp16(5 * 4 * 3);
    OpenReader r(writeFile(s, src.data(), dpx::kUInt16));
    ASSERT_TRUE(r.ok);
    std::vector<uint16_t> out;
    ASSERT_TRUE(r.read(out, dpx::kUInt16, {0, 0, 4, 3}, 50));
    EXPECT_EQ(out, src);
    // One seek to the element's data at 2048, then one direct read of all 5 * 4 * 6 = 120 bytes,
    // with no buffered reads.
    EXPECT_EQ(r.in.Seeks, std::vector<long>{2048});
    EXPECT_EQ(r.in.DirectReads, std::vector<size_t>{5 * 4 * 6});
    EXPECT_TRUE(r.in.Reads.empty());

    // Lines 1 to 2 only: one seek to line 1.
    r.in.ClearLog();
    ASSERT_TRUE(r.read(out, dpx::kUInt16, {0, 1, 4, 2}, 50));
    EXPECT_EQ(out, std::vector<uint16_t>(src.begin() + 15, src.begin() + 45));
    EXPECT_EQ(r.in.Seeks, std::vector<long>{2048 + 30});
    EXPECT_EQ(r.in.DirectReads, std::vector<size_t>{2 * 30});
}

TEST(DpxReader, OtherByteOrderYieldsTheSameSamples)
{
    const auto src = ramp16(50 * 30 * 3, 3);
    const ElementSpec s{50, 30, 50, 16, 0, 0, 0, true};
    const auto bytes = writeFile(s, src.data(), dpx::kUInt16);
    ASSERT_FALSE(bytes.empty());
    if (littleEndianMachine()) {
        ASSERT_EQ(bytes[0], 0x53);  // the magic as a big-endian file holds it
    }
    // Swapped while copied out of the stream's memory, or in place after one
    // direct read where the stream gives no memory (as a file does).
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "no memory");
        OpenReader r(bytes);
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.reader.header.isMachineOrder());
        EXPECT_EQ(r.reader.header.pixelsPerLine, 50u);
        // With MaxRead set, the reader takes the path where the stream gives no memory and the
        // samples are swapped in place.
        if (!memory)
            r.in.Memory.MaxRead = bytes.size();
        std::vector<uint16_t> out;
        ASSERT_TRUE(r.read(out, dpx::kUInt16, {0, 0, 49, 29}, 50));
        EXPECT_EQ(out, src);
        // Either path reads no buffered data; only the path without memory makes exactly one
        // direct read.
        EXPECT_EQ(r.in.DirectReads.size(), memory ? 0u : 1u);
        EXPECT_TRUE(r.in.Reads.empty());
    }
}

TEST(DpxReader, SubBlockGoesThroughTheCodecAndMatchesAWholeRead)
{
    const auto src = ramp16(7 * 5 * 3, 5);
    const ElementSpec s{7, 5, 50, 16, 0};
    OpenReader r(writeFile(s, src.data(), dpx::kUInt16));
    std::vector<uint16_t> whole, part;
    ASSERT_TRUE(r.read(whole, dpx::kUInt16, {0, 0, 6, 4}, 50));
    r.in.ClearLog();
    // x1 = 1 makes this a sub-block, so it goes through the codec rather than the direct path.
    ASSERT_TRUE(r.read(part, dpx::kUInt16, {1, 1, 5, 3}, 50));
    EXPECT_EQ(r.in.DirectReads.size(), 3u); // one read per line
    EXPECT_EQ(r.in.Seeks, (std::vector<long>{2048 + 42 + 6, 2048 + 84 + 6, 2048 + 126 + 6}));
    ASSERT_EQ(part.size(), 5u * 3 * 3);
    for (size_t y = 0; y < 3; ++y)
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(part[y * 15 + i], whole[(y + 1) * 21 + 3 + i]);
}

TEST(DpxReader, CornersAreExchangedInPlace)
{
    const auto src = ramp16(8 * 8, 9);
    const ElementSpec s{8, 8, 6, 16, 0};
    OpenReader r(writeFile(s, src.data(), dpx::kUInt16));
    // The corners are given reversed on both axes.
    dpx::PixelRect block{5, 5, 2, 3};
    std::vector<uint16_t> out(4 * 3);
    ASSERT_TRUE(r.reader.readImageBlock(out.data(), dpx::kUInt16, block, 6));
    EXPECT_EQ(block.x1, 2);
    EXPECT_EQ(block.y1, 3);
    EXPECT_EQ(block.x2, 5);
    EXPECT_EQ(block.y2, 5);
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 4; ++x)
            EXPECT_EQ(out[y * 4 + x], src[(y + 3) * 8 + x + 2]);
}

TEST(DpxReader, PaddedLinesAreFoundAtTheirStride)
{
    // 3 RGB pixels at 16 bits: 18 bytes per line plus 4 of padding.
    const auto src = ramp16(3 * 4 * 3 + 2 * 4, 13);  // the caller's gaps are 4 bytes
    // The sixth value is the end-of-line padding of 4 bytes, giving a file stride of 22 bytes.
    const ElementSpec s{3, 4, 50, 16, 0, 4};
    OpenReader r(writeFile(s, src.data(), dpx::kUInt16));
    std::vector<uint16_t> out;
    ASSERT_TRUE(r.read(out, dpx::kUInt16, {0, 2, 2, 3}, 50));
    EXPECT_EQ(r.in.Seeks, (std::vector<long>{2048 + 2 * 22, 2048 + 3 * 22}));
    for (size_t y = 0; y < 2; ++y)
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(out[y * 9 + i], src[(y + 2) * 11 + i]);  // 9 samples + 2 of gap per caller line
}

TEST(DpxReader, TenBitFilledGoldenWords)
{
    // RGB: first sample in the top bits.
    const auto rgb = craftFile(craftedHeader(1, 1, 50, 10, 1), wordBytes({0xFFC00800}));
    OpenReader r(rgb);
    ASSERT_TRUE(r.ok);
    std::vector<uint16_t> w16;
    ASSERT_TRUE(r.read(w16, dpx::kUInt16, {0, 0, 0, 0}, 50));
    // Ten bits widen to 16 by repeating the top bits below: 0x200 becomes (0x200 << 6) | (0x200 >>
    // 4) = 0x8020.
    EXPECT_EQ(w16, (std::vector<uint16_t>{0xFFFF, 0x0000, 0x8020}));
    std::vector<uint8_t> w8;
    ASSERT_TRUE(r.read(w8, dpx::kUInt8, {0, 0, 0, 0}, 50));
    // Eight-bit output keeps the top 8 of the 10 bits, so 0x200 gives 0x80.
    EXPECT_EQ(w8, (std::vector<uint8_t>{0xFF, 0x00, 0x80}));
    std::vector<uint32_t> w32;
    ASSERT_TRUE(r.read(w32, dpx::kUInt32, {0, 0, 0, 0}, 50));
    // The 16-bit value repeated in both halves: 0x8020 becomes 0x80208020.
    EXPECT_EQ(w32, (std::vector<uint32_t>{0xFFFFFFFF, 0, 0x80208020}));
    std::vector<float> wf;
    ASSERT_TRUE(r.read(wf, dpx::kFloat32, {0, 0, 0, 0}, 50));
    // Float output holds the 16-bit value as a number: 0x8020 is 32800.
    EXPECT_EQ(wf, (std::vector<float>{65535.0f, 0.0f, 32800.0f}));

    // One component: the samples of a word in the reverse order.
    const auto grey = craftFile(craftedHeader(3, 1, 6, 10, 1), wordBytes({0xFFC00800}));
    OpenReader g(grey);
    ASSERT_TRUE(g.read(w16, dpx::kUInt16, {0, 0, 2, 0}, 6));
    EXPECT_EQ(w16, (std::vector<uint16_t>{0x8020, 0x0000, 0xFFFF}));

    // Method B: the same samples 2 bits lower.
    const auto b = craftFile(craftedHeader(1, 1, 50, 10, 2), wordBytes({0xFFC00800 >> 2}));
    OpenReader rb(b);
    ASSERT_TRUE(rb.read(w16, dpx::kUInt16, {0, 0, 0, 0}, 50));
    EXPECT_EQ(w16, (std::vector<uint16_t>{0xFFFF, 0x0000, 0x8020}));
}

TEST(DpxReader, OneComponentTenBitOddWidthsStayInTheLine)
{
    // Width 4: the last word holds one sample, in its low position (bits 2 to
    // 11 for method A, 0 to 9 for B). The block read must deliver exactly 4
    // samples per line and touch nothing after them.
    for (uint16_t packing : {1, 2}) {
        const int shift = packing == 1 ? 2 : 0;
        // The first three samples sit in one word, with sample 1 in the low position: 3, then 2,
        // then 1 in read order.
        const uint32_t w0 = (0x001u << (20 + shift)) | (0x002u << (10 + shift)) | (0x003u << shift);
        // The fourth sample alone fills the second word of the line, in its low position.
        const uint32_t w1 = 0x3FFu << shift;
        const auto file = craftFile(craftedHeader(4, 2, 6, 10, packing), wordBytes({w0, w1, w0, w1}));
        OpenReader r(file);
        // One extra slot holds 0x5A5A and must survive, which shows that the read writes exactly 8
        // samples.
        std::vector<uint16_t> out(8 + 1, 0x5A5A);
        dpx::PixelRect all{0, 0, 3, 1};
        ASSERT_TRUE(r.reader.readImageBlock(out.data(), dpx::kUInt16, all, 6));
        // The same 10-to-16-bit widening as above: v16(3) = 0x00C0.
        auto v16 = [](uint32_t v) { return static_cast<uint16_t>((v << 6) | (v >> 4)); };
        const std::vector<uint16_t> line = {v16(3), v16(2), v16(1), 0xFFFF};
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 4), line);
        EXPECT_EQ(std::vector<uint16_t>(out.begin() + 4, out.begin() + 8), line);
        EXPECT_EQ(out[8], 0x5A5A);

        std::vector<uint16_t> tail;
        ASSERT_TRUE(r.read(tail, dpx::kUInt16, {3, 1, 3, 1}, 6));
        EXPECT_EQ(tail, std::vector<uint16_t>{0xFFFF});
        ASSERT_TRUE(r.read(tail, dpx::kUInt16, {1, 0, 2, 0}, 6));
        EXPECT_EQ(tail, (std::vector<uint16_t>{v16(2), v16(1)}));
    }
}

TEST(DpxReader, TwelveBitFilledGoldenWords)
{
    std::vector<uint16_t> w16;
    std::vector<uint8_t> w8;
    // Packing 1: sample in the high bits.
    OpenReader high(craftFile(craftedHeader(2, 1, 6, 12, 1), shortBytes({0x1230, 0xFFF0})));
    ASSERT_TRUE(high.read(w16, dpx::kUInt16, {0, 0, 1, 0}, 6));
    // Packing 1 holds the 12-bit code in the top bits: 0x1230 holds 0x123, which widens to (0x123
    // << 4) | (0x123 >> 8) = 0x1231.
    EXPECT_EQ(w16, (std::vector<uint16_t>{0x1231, 0xFFFF}));
    ASSERT_TRUE(high.read(w8, dpx::kUInt8, {0, 0, 1, 0}, 6));
    EXPECT_EQ(w8, (std::vector<uint8_t>{0x12, 0xFF}));
    // Packing 2: sample in the low bits.
    OpenReader low(craftFile(craftedHeader(2, 1, 6, 12, 2), shortBytes({0x0123, 0x0FFF})));
    ASSERT_TRUE(low.read(w16, dpx::kUInt16, {0, 0, 1, 0}, 6));
    EXPECT_EQ(w16, (std::vector<uint16_t>{0x1231, 0xFFFF}));
    ASSERT_TRUE(low.read(w8, dpx::kUInt8, {0, 0, 1, 0}, 6));
    EXPECT_EQ(w8, (std::vector<uint8_t>{0x12, 0xFF}));
}

TEST(DpxReader, PackedGoldenWords)
{
    std::vector<uint16_t> w16;
    OpenReader ten(craftFile(craftedHeader(1, 1, 50, 10, 0), wordBytes({0x000003FF})));
    ASSERT_TRUE(ten.read(w16, dpx::kUInt16, {0, 0, 0, 0}, 50));
    // Packed 10-bit data starts at the lowest bits: 0x3FF in bits 0 to 9 is the first sample.
    EXPECT_EQ(w16[0], 0xFFFF);
    EXPECT_EQ(w16[1], 0);

    // 12 bits: 0xABC, 0x123, 0xFFF in two words.
    OpenReader twelve(craftFile(craftedHeader(1, 1, 50, 12, 0), wordBytes({0xFF123ABC, 0xF})));
    ASSERT_TRUE(twelve.read(w16, dpx::kUInt16, {0, 0, 0, 0}, 50));
    // 0xABC widens to (0xABC << 4) | (0xABC >> 8) = 0xABCA.
    EXPECT_EQ(w16, (std::vector<uint16_t>{0xABCA, 0x1231, 0xFFFF}));
    std::vector<uint8_t> w8;
    ASSERT_TRUE(twelve.read(w8, dpx::kUInt8, {0, 0, 0, 0}, 50));
    EXPECT_EQ(w8, (std::vector<uint8_t>{0xAB, 0x12, 0xFF}));
}

TEST(DpxReader, PlainConversions)
{
    OpenReader eight(craftFile(craftedHeader(3, 1, 6, 8, 0), {255, 0x12, 0}));
    std::vector<float> f;
    ASSERT_TRUE(eight.read(f, dpx::kFloat32, {0, 0, 2, 0}, 6));
    // Float output keeps the 8-bit code value itself, 255 and 18, without scaling.
    EXPECT_EQ(f, (std::vector<float>{255.0f, 18.0f, 0.0f}));
    std::vector<uint32_t> u32;
    ASSERT_TRUE(eight.read(u32, dpx::kUInt32, {0, 0, 2, 0}, 6));
    // Eight bits widen by repeating the byte: 0x12 becomes 0x1212 at 16 bits and 0x12121212 at 32.
    EXPECT_EQ(u32, (std::vector<uint32_t>{0xFFFFFFFF, 0x12121212, 0}));
    std::vector<uint16_t> u16;
    ASSERT_TRUE(eight.read(u16, dpx::kUInt16, {0, 0, 2, 0}, 6));
    EXPECT_EQ(u16, (std::vector<uint16_t>{0xFFFF, 0x1212, 0}));

    OpenReader sixteen(craftFile(craftedHeader(2, 1, 6, 16, 0), shortBytes({0xABCD, 0x0102})));
    std::vector<uint8_t> u8;
    ASSERT_TRUE(sixteen.read(u8, dpx::kUInt8, {0, 0, 1, 0}, 6));
    // Sixteen bits narrow to their top byte: 0xABCD gives 0xAB.
    EXPECT_EQ(u8, (std::vector<uint8_t>{0xAB, 0x01}));
    ASSERT_TRUE(sixteen.read(u32, dpx::kUInt32, {0, 0, 1, 0}, 6));
    EXPECT_EQ(u32, (std::vector<uint32_t>{0xABCDABCD, 0x01020102}));
    std::vector<double> d;
    ASSERT_TRUE(sixteen.read(d, dpx::kFloat64, {0, 0, 1, 0}, 6));
    // Double output is the code value: 0xABCD is 43981.
    EXPECT_EQ(d, (std::vector<double>{43981.0, 258.0}));
}

TEST(DpxReader, RealElementsWithValuesNoIntegerHolds)
{
    // A file's float samples that are NaN, infinite or huge convert through
    // Int64 like the writer's: no undefined conversion.
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> reals = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f,
                                      70000.5f, -1.5f};
    std::vector<unsigned char> bytes(reals.size() * 4);
    std::memcpy(bytes.data(), reals.data(), bytes.size());
    OpenReader r(craftFile(craftedHeader(7, 1, 6, 32, 0), bytes));
    std::vector<uint16_t> u16;
    ASSERT_TRUE(r.read(u16, dpx::kUInt16, {0, 0, 6, 0}, 6));
    // Values are cut to Int64, saturating at its limits, and the low bits are kept. 70000.5 gives
    // 70000 = 0x11170, hence 0x1170. -1.5 gives -1, hence all ones. NaN gives 0, and -inf and
    // -1e30 saturate low, giving 0.
    EXPECT_EQ(u16, (std::vector<uint16_t>{0, 0xFFFF, 0, 0xFFFF, 0, 0x1170, 0xFFFF}));
    std::vector<uint32_t> u32;
    ASSERT_TRUE(r.read(u32, dpx::kUInt32, {0, 0, 6, 0}, 6));
    EXPECT_EQ(u32, (std::vector<uint32_t>{0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 70000, 0xFFFFFFFF}));
    std::vector<uint8_t> u8;
    ASSERT_TRUE(r.read(u8, dpx::kUInt8, {0, 0, 6, 0}, 6));
    // The low byte of 70000 is 0x70.
    EXPECT_EQ(u8, (std::vector<uint8_t>{0, 0xFF, 0, 0xFF, 0, 0x70, 0xFF}));

    const std::vector<double> doubles = {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 9.3e18, 3.75};
    std::vector<unsigned char> dbytes(doubles.size() * 8);
    std::memcpy(dbytes.data(), doubles.data(), dbytes.size());
    OpenReader rd(craftFile(craftedHeader(5, 1, 6, 64, 0), dbytes));
    ASSERT_TRUE(rd.read(u16, dpx::kUInt16, {0, 0, 4, 0}, 6));
    // 9.3e18 exceeds the Int64 range and saturates, giving all ones; 3.75 cuts to 3.
    EXPECT_EQ(u16, (std::vector<uint16_t>{0, 0xFFFF, 0, 0xFFFF, 3}));
}

TEST(DpxReader, SixtyFourBitOtherOrderIntoFloat)
{
    std::vector<double> src(4 * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 1.0 / 3.0 * static_cast<double>(i) - 2.0;
    for (bool otherOrder : {false, true}) {
        const ElementSpec s{4, 3, 6, 64, 0, 0, 0, otherOrder};
        OpenReader r(writeFile(s, src.data(), dpx::kFloat64));
        std::vector<double> d;
        std::vector<float> f;
        ASSERT_TRUE(r.read(d, dpx::kFloat64, {0, 0, 3, 2}, 6));
        // Doubles come back bit for bit in either byte order.
        EXPECT_EQ(d, src);
        ASSERT_TRUE(r.read(f, dpx::kFloat32, {0, 0, 3, 2}, 6));
        for (size_t i = 0; i < src.size(); ++i)
            EXPECT_EQ(f[i], static_cast<float>(d[i]));
    }
}

TEST(DpxReader, OrientationExchangesTheElementSize)
{
    // Orientation 5: pixels per line 3 and lines per element 5 give width 5 and
    // height 3, and every part of the library uses those.
    const auto src = ramp16(5 * 3, 21);
    ElementSpec s{3, 5, 6, 16, 0};
    s.orientation = 5;
    OpenReader r(writeFile(s, src.data(), dpx::kUInt16));
    EXPECT_EQ(r.reader.header.width(), 5u);
    EXPECT_EQ(r.reader.header.height(), 3u);
    std::vector<uint16_t> out;
    ASSERT_TRUE(r.read(out, dpx::kUInt16, {0, 0, 4, 2}, 6));
    EXPECT_EQ(out, src);
    // Three wide and five tall is the stored shape, not the oriented 5x3, so the block lies
    // outside and is refused.
    EXPECT_FALSE(r.read(out, dpx::kUInt16, {0, 0, 2, 4}, 6));
}

TEST(DpxReader, RefusesBadElementsAndBlocks)
{
    const auto src = ramp16(4 * 3 * 3, 17);
    const ElementSpec s{4, 3, 50, 16, 0};
    const auto good = writeFile(s, src.data(), dpx::kUInt16);
    std::vector<uint16_t> out(64);

    struct Row {
        const char* name;
        // Changes the header after it was read and before the block read, to create each bad case.
        void (*edit)(dpx::FileHeader&);
        dpx::PixelRect block;
        // An int rather than the enum, so the invalid type 5 can be listed.
        int type;
        uint8_t descriptor;
        const char* failure;
    };
    const char* const packing = "the element's packing, 3, is none DPX defines for 10-bit samples";
    const char* const rle = "the element is run-length encoded, which is not read";
    const char* const depth1 = "the element's bit depth, 1, is none DPX defines";
    const char* const depth24 = "the element's bit depth, 24, is none DPX defines";
    const char* const type5 = "sample type 5 is none the library delivers";
    const char* const outside = "the block asked for lies outside the 4x3 element";
    // With pixelsPerLine 0, the element is 0 pixels wide and every block lies outside it.
    const char* const empty = "the block asked for lies outside the 0x3 element";
    const Row table[] = {
        {"no such descriptor", [](dpx::FileHeader&) {}, {0, 0, 3, 2}, 1, 51, "no element has descriptor 51"},
        {"10 bits packing 3",
         [](dpx::FileHeader& h) {
             h.chan[0].bitDepth = 10;
             h.chan[0].packing = 3;
         },
         {0, 0, 3, 2},
         1,
         50,
         packing},
        {"run-length, direct shape", [](dpx::FileHeader& h) { h.chan[0].encoding = 1; }, {0, 0, 3, 2}, 1, 50, rle},
        {"run-length, sub-block", [](dpx::FileHeader& h) { h.chan[0].encoding = 1; }, {1, 0, 3, 2}, 1, 50, rle},
        {"depth 1", [](dpx::FileHeader& h) { h.chan[0].bitDepth = 1; }, {0, 0, 3, 2}, 4, 50, depth1},
        {"depth 24", [](dpx::FileHeader& h) { h.chan[0].bitDepth = 24; }, {0, 0, 3, 2}, 1, 50, depth24},
        {"destination type 5", [](dpx::FileHeader&) {}, {1, 0, 3, 2}, 5, 50, type5},
        {"x2 past the line", [](dpx::FileHeader&) {}, {0, 0, 4, 2}, 1, 50, outside},
        {"y2 past the element", [](dpx::FileHeader&) {}, {1, 0, 3, 3}, 1, 50, outside},
        {"negative x1", [](dpx::FileHeader&) {}, {-1, 0, 3, 2}, 1, 50, outside},
        {"negative y", [](dpx::FileHeader&) {}, {0, -2, 3, -1}, 1, 50, outside},
        {"width 0", [](dpx::FileHeader& h) { h.pixelsPerLine = 0; }, {0, 0, 0, 0}, 1, 50, empty},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // A fresh reader per row, so one row's header edit cannot leak into the next.
        OpenReader r(good);
        ASSERT_TRUE(r.ok);
        row.edit(r.reader.header);
        dpx::PixelRect block = row.block;
        EXPECT_FALSE(r.reader.readImageBlock(out.data(), static_cast<dpx::SampleType>(row.type), block,
                                             row.descriptor));
        // failure() gives the reason for the failed call as text, and each case has its own
        // wording.
        EXPECT_EQ(r.reader.failure(), row.failure);
    }
}

TEST(DpxReader, RefusesTruncatedData)
{
    const auto src = ramp16(4 * 3 * 3, 19);
    struct Row {
        uint8_t depth;
        uint16_t packing;
        int type;
        dpx::PixelRect block;
        bool direct = false; // read whole into the caller's memory
    };
    const Row table[] = {
        {16, 0, 1, {0, 0, 3, 2}, true}, // direct
        {16, 0, 0, {0, 0, 3, 2}},       // converted plain
        {16, 0, 1, {1, 0, 3, 2}},       // same type, line by line
        {10, 1, 1, {0, 0, 3, 2}},       {10, 0, 1, {0, 0, 3, 2}}, {12, 1, 1, {0, 0, 3, 2}}, {12, 0, 0, {0, 0, 3, 2}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::Message() << int(row.depth) << "/" << row.packing << " type " << row.type);
        const ElementSpec s{4, 3, 50, row.depth, row.packing};
        auto bytes = writeFile(s, src.data(), dpx::kUInt16);
        // Cutting 3 bytes always shortens the last line, whatever the packing.
        bytes.resize(bytes.size() - 3);  // the last line is cut short
        OpenReader r(bytes);
        ASSERT_TRUE(r.ok);
        std::vector<uint16_t> out(64);
        dpx::PixelRect block = row.block;
        EXPECT_FALSE(r.reader.readImageBlock(out.data(), static_cast<dpx::SampleType>(row.type), block, 50));
        // The direct path and the line-by-line paths report truncation in different words.
        EXPECT_EQ(r.reader.failure(), row.direct ? "the file ends inside the element's data"
                                                 : "the element's lines could not all be read: the file ends "
                                                   "inside them or past its 32-bit offsets, or memory ran short");
    }

    // Less than a header.
    DpxMemoryStream tiny(std::vector<unsigned char>(100, 0));
    dpx::Reader reader(&tiny);
    reader.resetStreams();
    EXPECT_FALSE(reader.readHeader());
    // The message includes how many bytes the file had.
    EXPECT_EQ(reader.failure(), "the file ends after 100 bytes, inside the 2048-byte header");
    // A header without the magic.
    DpxMemoryStream noMagic(std::vector<unsigned char>(4096, 0));
    dpx::Reader other(&noMagic);
    other.resetStreams();
    EXPECT_FALSE(other.readHeader());
    EXPECT_EQ(other.failure(), "the file does not start with the DPX magic number");
}

TEST(DpxReader, OffsetsThatWouldWrapIn32BitsAreRefused)
{
    // Hand-made file: 16 one-byte samples per line, two lines, data at 2048.
    std::vector<unsigned char> data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i + 1);
    // Each line is 16 bytes, so element 0 occupies bytes 2048 to 2079.
    const auto file = craftFile(craftedHeader(16, 2, 6, 8, 0), data);
    std::vector<uint8_t> out(32);

    // Line 1 would lie at 2^32, which wraps to position 0 in 32 bits: the
    // header's bytes would be returned as samples.
    for (dpx::PixelRect block : {dpx::PixelRect{0, 1, 15, 1}, dpx::PixelRect{1, 1, 15, 1}}) {
        OpenReader r(file);
        r.reader.header.chan[0].dataOffset = 0xFFFFFFF0;
        EXPECT_FALSE(r.reader.readImageBlock(out.data(), dpx::kUInt8, block, 6));
        // The offset is refused before any seek, so the stream is never moved to the wrapped
        // position.
        EXPECT_TRUE(r.in.Seeks.empty());
        EXPECT_NE(r.reader.failure().find("32-bit offsets"), std::string::npos) << r.reader.failure();
    }
    // The same through an end-of-line padding of nearly 4 GiB.
    {
        OpenReader r(file);
        r.reader.header.chan[0].endOfLinePadding = 0xFFFFFFF0;
        dpx::PixelRect block{0, 1, 15, 1};
        EXPECT_FALSE(r.reader.readImageBlock(out.data(), dpx::kUInt8, block, 6));
        EXPECT_TRUE(r.in.Seeks.empty());
    }
    // A line that is huge by its header: its product with the line number
    // passes 2^64 in the element's geometry.
    {
        OpenReader r(file);
        r.reader.header.pixelsPerLine = 0xFFFFFFFF;
        r.reader.header.linesPerElement = 0xFFFFFFFF;
        r.reader.header.chan[0].descriptor = 156;  // 8 components
        r.reader.header.chan[0].bitDepth = 64;
        r.reader.header.chan[0].endOfLinePadding = 0xFFFFFFFE;
        dpx::PixelRect block{1, 0x7FFFFFFF, 1, 0x7FFFFFFF};
        std::vector<uint8_t> one(8);
        EXPECT_FALSE(r.reader.readImageBlock(one.data(), dpx::kUInt8, block, 156));
        EXPECT_TRUE(r.in.Seeks.empty());
    }
    // Unchanged, the file reads.
    OpenReader r(file);
    dpx::PixelRect block{0, 0, 15, 1};
    // The same file with its header untouched reads all 32 bytes, so the refusals above come from
    // the edits alone.
    ASSERT_TRUE(r.reader.readImageBlock(out.data(), dpx::kUInt8, block, 6));
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), data);
}

TEST(DpxReader, ElementReadStreamChecksItsPosition)
{
    DpxMemoryStream in(std::vector<unsigned char>(4096, 1));
    dpx::ElementReadStream rio(&in);
    dpx::FileHeader h;
    h.chan[0].dataOffset = 0xFFFFFF00;
    h.chan[0].bitDepth = 8;
    unsigned char buf[0x200];
    // 0xFFFFFF00 + 0x100 is exactly 2^32.
    EXPECT_FALSE(rio.read(h, 0, 0x100, buf, 1));    // at 2^32
    // 0x101 bytes from 0xFFFFFF00 end one byte past 2^32.
    EXPECT_FALSE(rio.read(h, 0, 0, buf, 0x101));    // runs past 2^32
    EXPECT_FALSE(rio.readDirect(h, 0, 0x100, buf, 1));
    // Element 9 is outside the eight records.
    EXPECT_FALSE(rio.read(h, 9, 1, buf, 1));        // no such element
    h.chan[0].dataOffset = 2048;
    EXPECT_TRUE(rio.read(h, 0, 100, buf, 16));
    // 2048 + 2040 + 16 = 4104 runs past the 4096-byte stream, so the read is short and fails.
    EXPECT_FALSE(rio.read(h, 0, 2040, buf, 16));    // short
    // Only the two calls that pass the offset checks seek; the refused calls never touch the
    // stream.
    EXPECT_TRUE(in.Seeks.size() == 2u);
}

TEST(DpxReader, ResetStreamsWithoutAStreamRefusesCodecReads)
{
    const auto src = ramp16(4 * 3 * 3, 23);
    const ElementSpec s{4, 3, 50, 16, 0};
    DpxMemoryStream in(writeFile(s, src.data(), dpx::kUInt16));
    dpx::Reader r(&in);
    // readHeader works without resetStreams.
    ASSERT_TRUE(r.readHeader());
    std::vector<uint16_t> out(64);
    // x2 = 2 of a 4-wide element makes this a sub-block, which needs the codec's stream.
    dpx::PixelRect sub{1, 0, 2, 0};
    EXPECT_FALSE(r.readImageBlock(out.data(), dpx::kUInt16, sub, 50));  // no resetStreams yet
    EXPECT_EQ(r.failure(), "the reader has no stream: resetStreams was not called");
    r.resetStreams();
    EXPECT_TRUE(r.readImageBlock(out.data(), dpx::kUInt16, sub, 50));
    // A successful read clears the reason left by the earlier failure.
    EXPECT_EQ(r.failure(), "") << "a read that succeeds leaves no reason";
    // Calling resetStreams a second time still leaves the reader able to read.
    r.resetStreams();
    EXPECT_TRUE(r.readImageBlock(out.data(), dpx::kUInt16, sub, 50));
}
