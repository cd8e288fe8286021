// DPX files written by an independent tool (ffmpeg), read through the file
// streams; and files this library writes, read back by that tool when present.
//
// The fixtures under tests/data/dpx were made with ffmpeg 5.1 from a generated
// test pattern whose samples follow a formula, e.g. for rgb10_le_33x7.dpx:
//   ffmpeg -f lavfi -i "nullsrc=s=33x7,format=gbrp10le,geq=r='mod(X*1237+Y*4099,1024)'
//     :g='mod(X*2311+Y*7919,1024)':b='mod(X*977+Y*15013,1024)'" -frames 1 -pix_fmt gbrp10le rgb10_le_33x7.dpx
// (the filter text on one line)
// and likewise with the modulus 256, 4096 or 65536 for 8, 12 and 16 bits, an
// alpha plane a='mod(X*613+Y*29989,M)' for the RGBA files, and the output
// formats rgb24, rgba, gbrp10be, gbrp12le, rgb48be and rgba64le. The tool
// writes a 1664-byte generic header with the image data at offset 1664, and
// starts every line on a 32-bit boundary, so the 8-bit RGB fixture is 36 wide.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx/Reader.h"
#include "dpx/Streams.h"
#include "dpx/Writer.h"
#include "tests/dpx/TestSupport.h"
#include "tests/support/Scratch.h"

namespace {

const uint32_t kMulX[4] = {1237, 2311, 977, 613};
const uint32_t kMulY[4] = {4099, 7919, 15013, 29989};

// The pattern's code value of component c at (x, y) for `bits` bits.
uint32_t pattern(int c, uint32_t x, uint32_t y, int bits)
{
    return (kMulX[c] * x + kMulY[c] * y) % (1u << bits);
}

// The 16-bit sample the reader must deliver for a code of `bits` bits.
uint16_t as16(uint32_t code, int bits)
{
    if (bits == 10)
        return static_cast<uint16_t>((code << 6) | (code >> 4));
    if (bits == 12)
        return static_cast<uint16_t>((code << 4) | (code >> 8));
    return static_cast<uint16_t>(code);
}

struct Fixture {
    const char* file;
    uint32_t width;
    uint32_t height;
    int components;
    int bits;
    bool bigEndian;
};

std::string dataPath(const char* name)
{
    return std::string(VYR_TEST_DATA_DIR) + "/dpx/" + name;
}

class DpxFixture : public ::testing::TestWithParam<Fixture> {};

}  // namespace

TEST_P(DpxFixture, ReadsWhatTheToolWrote)
{
    const Fixture f = GetParam();
    InStream in;
    ASSERT_TRUE(in.open(dataPath(f.file).c_str()));
    dpx::Reader reader(&in);
    reader.resetStreams();
    ASSERT_TRUE(reader.readHeader());
    EXPECT_EQ(reader.header.isMachineOrder(), f.bigEndian != dpxtest::littleEndianMachine());
    EXPECT_EQ(reader.header.width(), f.width);
    EXPECT_EQ(reader.header.height(), f.height);
    EXPECT_EQ(reader.header.componentCount(0), f.components);
    EXPECT_EQ(reader.header.chan[0].bitDepth, f.bits);
    const uint8_t descriptor = f.components == 4 ? 51 : 50;

    // Every sample as 16 bits (through the direct path for 16-bit files).
    const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.components);
    std::vector<uint16_t> whole(n * f.height);
    dpx::PixelRect all{0, 0, static_cast<int32_t>(f.width) - 1, static_cast<int32_t>(f.height) - 1};
    ASSERT_TRUE(reader.readImageBlock(whole.data(), dpx::kUInt16, all, descriptor));
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x)
            for (int c = 0; c < f.components; ++c) {
                const uint32_t code = pattern(c, x, y, f.bits);
                const uint16_t want = f.bits == 8 ? static_cast<uint16_t>(code * 257) : as16(code, f.bits);
                ASSERT_EQ(whole[y * n + x * f.components + c], want) << x << "," << y << " c" << c;
            }

    // A block inside, as bytes (the top 8 bits).
    std::vector<uint8_t> part(5 * 3 * static_cast<size_t>(f.components));
    dpx::PixelRect block{7, 1, 11, 3};
    ASSERT_TRUE(reader.readImageBlock(part.data(), dpx::kUInt8, block, descriptor));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (int c = 0; c < f.components; ++c)
                ASSERT_EQ(part[(y * 5 + x) * f.components + c],
                          whole[(y + 1) * n + (x + 7) * f.components + c] >> 8);
    in.close();
}

INSTANTIATE_TEST_SUITE_P(Files, DpxFixture,
                         ::testing::Values(Fixture{"rgb8_36x5.dpx", 36, 5, 3, 8, false},
                                           Fixture{"rgba8_33x5.dpx", 33, 5, 4, 8, false},
                                           Fixture{"rgb10_le_33x7.dpx", 33, 7, 3, 10, false},
                                           Fixture{"rgb10_be_33x7.dpx", 33, 7, 3, 10, true},
                                           Fixture{"rgb12_le_34x5.dpx", 34, 5, 3, 12, false},
                                           Fixture{"rgb16_be_34x5.dpx", 34, 5, 3, 16, true},
                                           Fixture{"rgba16_le_33x5.dpx", 33, 5, 4, 16, false}));

namespace {

bool haveFfmpeg()
{
    return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

std::vector<unsigned char> slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Export {
    const char* name;
    uint8_t depth;
    uint16_t packing;
    uint8_t descriptor;
    uint32_t width;
    bool otherOrder;
    const char* rawFormat;  // what the tool decodes to, sample for sample
};

}  // namespace

TEST(DpxFixtureExport, ToolReadsWhatTheWriterWrote)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    const Export cases[] = {
        {"ours_rgba8", 8, 0, 51, 33, false, "rgba"},
        {"ours_rgb10", 10, 1, 50, 33, false, "gbrp10le"},
        {"ours_rgb10_other", 10, 1, 50, 33, true, "gbrp10le"},
        {"ours_rgb16_other", 16, 0, 50, 34, true, "rgb48le"},
    };
    const uint32_t height = 5;
    for (const Export& e : cases) {
        SCOPED_TRACE(e.name);
        const int comps = e.descriptor == 51 ? 4 : 3;
        const int bits = e.depth;
        const size_t n = static_cast<size_t>(e.width) * static_cast<size_t>(comps);
        // 16-bit caller samples whose top bits are the pattern's code.
        std::vector<uint16_t> src(n * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < e.width; ++x)
                for (int c = 0; c < comps; ++c)
                    src[y * n + x * comps + c] = static_cast<uint16_t>(pattern(c, x, y, bits) << (16 - bits));

        const std::string dpxPath = vevido::test::scratchPath(std::string(e.name) + ".dpx");
        const std::string rawPath = vevido::test::scratchPath(std::string(e.name) + ".raw");
        OutStream out;
        ASSERT_TRUE(out.open(dpxPath.c_str()));
        dpx::Writer w(&out);
        w.header.imageOrientation = 0;
        w.header.pixelsPerLine = e.width;
        w.header.linesPerElement = height;
        dpx::ElementInfo& el = w.header.chan[0];
        el.dataSign = 0;
        el.descriptor = e.descriptor;
        el.transfer = 2;
        el.colorimetric = 2;
        el.bitDepth = e.depth;
        el.packing = e.packing;
        el.encoding = 0;
        el.endOfLinePadding = 0;
        el.endOfImagePadding = 0;
        if (e.otherOrder)
            w.header.magicNumber = dpx::kMagicSwapped;
        w.header.updateElementCount();
        ASSERT_TRUE(w.writeHeader());
        ASSERT_TRUE(w.writeElement(0, src.data(), dpx::kUInt16));
        ASSERT_TRUE(w.finish());
        out.close();

        const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -i '" + dpxPath +
                                "' -f rawvideo -pix_fmt " + e.rawFormat + " '" + rawPath + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::vector<unsigned char> raw = slurp(rawPath);
        const bool planar = std::string(e.rawFormat).rfind("gbrp", 0) == 0;
        const size_t bytesPer = bits == 8 ? 1 : 2;
        ASSERT_EQ(raw.size(), n * height * bytesPer);
        const int planeOf[3] = {2, 0, 1};  // R, G, B in the planes G, B, R
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < e.width; ++x)
                for (int c = 0; c < comps; ++c) {
                    size_t at;
                    if (planar)
                        at = (static_cast<size_t>(planeOf[c]) * height * e.width + y * e.width + x) * bytesPer;
                    else
                        at = (y * n + x * comps + c) * bytesPer;
                    const uint32_t got = bytesPer == 1 ? raw[at] : (raw[at] | (raw[at + 1] << 8));
                    ASSERT_EQ(got, pattern(c, x, y, bits)) << x << "," << y << " c" << c;
                }
    }
}
