// Write with the library's writer, read back through every decoding path, and
// compare with what the conversions must give.
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "dpx/Reader.h"
#include "dpx/Writer.h"
#include "tests/dpx/TestSupport.h"
#include "tests/support/PoolThreads.h"

using namespace dpxtest;

namespace {

struct Coding {
    uint8_t depth;
    uint16_t packing;
};

std::string codingName(const ::testing::TestParamInfo<Coding>& info)
{
    return "depth" + std::to_string(info.param.depth) + "_packing" + std::to_string(info.param.packing);
}

// Code values the writer is fed: bytes for 8 bits, 16-bit words for 10, 12
// and 16 bits (the writer keeps their top bits), reals with fractions for 32
// and 64 bits.
std::vector<double> makeCodes(uint8_t depth, size_t n, uint32_t seed)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 8;
        if (depth == 8)
            v[i] = r & 0xFF;
        else if (depth <= 16)
            v[i] = r & 0xFFFF;
        else
            v[i] = (r % 140000) * 0.5;
    }
    return v;
}

template <typename S>
void appendSamples(std::vector<unsigned char>& buf, const double* codes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const S s = static_cast<S>(codes[i]);
        const size_t at = buf.size();
        buf.resize(at + sizeof(S));
        std::memcpy(&buf[at], &s, sizeof(S));
    }
}

// The caller's buffer for the writer: lines of n samples, each followed by a
// gap of `eol` bytes.
std::vector<unsigned char> callerBuffer(uint8_t depth, const std::vector<double>& codes, size_t n, size_t lines,
                                        size_t eol, dpx::SampleType& type)
{
    std::vector<unsigned char> buf;
    for (size_t y = 0; y < lines; ++y) {
        const double* line = codes.data() + y * n;
        if (depth == 8) {
            type = dpx::kUInt8;
            appendSamples<uint8_t>(buf, line, n);
        } else if (depth <= 16) {
            type = dpx::kUInt16;
            appendSamples<uint16_t>(buf, line, n);
        } else if (depth == 32) {
            type = dpx::kFloat32;
            appendSamples<float>(buf, line, n);
        } else {
            type = dpx::kFloat64;
            appendSamples<double>(buf, line, n);
        }
        buf.insert(buf.end(), eol, 0xEE);
    }
    return buf;
}

uint16_t widened(uint8_t depth, uint32_t code)
{
    if (depth == 10) {
        const uint32_t v = code >> 6;
        return static_cast<uint16_t>((v << 6) | (v >> 4));
    }
    if (depth == 12) {
        const uint32_t v = code >> 4;
        return static_cast<uint16_t>((v << 4) | (v >> 8));
    }
    return static_cast<uint16_t>(code);
}

template <typename T>
T expected(uint8_t depth, double code)
{
    if (depth == 8) {
        const uint32_t w = static_cast<uint32_t>(code);
        if constexpr (std::is_same<T, uint8_t>::value)
            return static_cast<T>(w);
        else if constexpr (std::is_same<T, uint16_t>::value)
            return static_cast<T>(w * 257);
        else if constexpr (std::is_same<T, uint32_t>::value)
            return w * 0x01010101u;
        else
            return static_cast<T>(w);
    }
    if (depth <= 16) {
        const uint16_t v = widened(depth, static_cast<uint32_t>(code));
        if constexpr (std::is_same<T, uint8_t>::value)
            return static_cast<T>(v >> 8);
        else if constexpr (std::is_same<T, uint32_t>::value)
            return v * 0x10001u;
        else
            return static_cast<T>(v);
    }
    const double stored = depth == 32 ? static_cast<double>(static_cast<float>(code)) : code;
    if constexpr (std::is_floating_point<T>::value)
        return static_cast<T>(stored);
    else
        return static_cast<T>(static_cast<uint64_t>(stored));
}

bool oneComponentFilled10(uint8_t descriptor, const Coding& c)
{
    return descriptor == 6 && c.depth == 10 && c.packing != 0;
}

// Expected block line of a one-component 10-bit filled element: each word's
// samples come back in the reverse order; positions the writer left empty in a
// line's last word read as 0.
template <typename T>
std::vector<T> expectedLine(const Coding& c, uint8_t descriptor, const double* codes, size_t n)
{
    std::vector<T> line(n);
    for (size_t k = 0; k < n; ++k) {
        if (!oneComponentFilled10(descriptor, c)) {
            line[k] = expected<T>(c.depth, codes[k]);
            continue;
        }
        const size_t from = 3 * (k / 3) + 2 - k % 3;
        line[k] = expected<T>(10, from < n ? codes[from] : 0.0);
    }
    return line;
}

template <typename T>
void checkType(OpenReader& r, const Coding& c, uint8_t descriptor, int components, const std::vector<double>& codes,
               uint32_t width, uint32_t height, dpx::SampleType type)
{
    SCOPED_TRACE(::testing::Message() << "destination type " << type);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(components);
    std::vector<T> whole;
    ASSERT_TRUE(r.read(whole, type, {0, 0, static_cast<int32_t>(width - 1), static_cast<int32_t>(height - 1)},
                       descriptor));
    for (size_t y = 0; y < height; ++y) {
        const std::vector<T> line = expectedLine<T>(c, descriptor, codes.data() + y * n, n);
        for (size_t k = 0; k < n; ++k) {
            if constexpr (std::is_floating_point<T>::value)
                ASSERT_EQ(whole[y * n + k], line[k]) << "line " << y << " sample " << k;
            else
                ASSERT_EQ(+whole[y * n + k], +line[k]) << "line " << y << " sample " << k;
        }
    }

    // Sub-blocks equal the same part of the whole read.
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    const dpx::PixelRect blocks[] = {{1, 0, w - 1, h - 1}, {0, 1, w - 1, 1},     {w - 1, 0, w - 1, h - 1},
                                     {w / 2, 1, w / 2, h - 1}, {1, 1, w - 2, h - 1}};
    for (dpx::PixelRect b : blocks) {
        if (b.x1 > b.x2 || b.x1 < 0)
            continue;
        SCOPED_TRACE(::testing::Message() << "block " << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2);
        std::vector<T> part;
        ASSERT_TRUE(r.read(part, type, b, descriptor));
        const size_t pn = static_cast<size_t>(b.x2 - b.x1 + 1) * static_cast<size_t>(components);
        for (int32_t y = b.y1; y <= b.y2; ++y)
            for (size_t k = 0; k < pn; ++k)
                ASSERT_EQ(part[static_cast<size_t>(y - b.y1) * pn + k],
                          whole[static_cast<size_t>(y) * n + static_cast<size_t>(b.x1) * components + k]);
    }
}

class DpxRoundTrip : public ::testing::TestWithParam<Coding> {};

}  // namespace

TEST_P(DpxRoundTrip, EveryShapeOrderPaddingAndDestination)
{
    const Coding c = GetParam();
    const uint32_t height = 3;
    uint32_t seed = 1;
    for (uint8_t descriptor : {6, 50, 51}) {
        for (uint32_t width : {1u, 2u, 3u, 5u, 7u, 13u}) {
            for (bool otherOrder : {false, true}) {
                for (uint32_t eol : {0u, 4u}) {
                    SCOPED_TRACE(::testing::Message() << "descriptor " << int(descriptor) << ", width " << width
                                                      << (otherOrder ? ", other order" : ", machine order")
                                                      << ", padding " << eol);
                    const uint32_t eoi = eol ? 8 : 0;
                    dpx::FileHeader probe;
                    probe.chan[0].descriptor = descriptor;
                    const int components = probe.componentCount(0);
                    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(components);
                    const std::vector<double> codes = makeCodes(c.depth, n * height, ++seed);
                    dpx::SampleType type = dpx::kUInt8;
                    const std::vector<unsigned char> src = callerBuffer(c.depth, codes, n, height, eol, type);

                    const ElementSpec s{width, height, descriptor, c.depth, c.packing, eol, eoi, otherOrder};
                    const std::vector<unsigned char> file = writeFile(s, src.data(), type);
                    ASSERT_FALSE(file.empty());
                    const uint64_t lineBytes = file.size() - 2048 - eoi;
                    ASSERT_EQ(lineBytes % height, 0u);

                    OpenReader r(file);
                    ASSERT_TRUE(r.ok);
                    EXPECT_EQ(r.reader.header.fileSize, file.size());
                    checkType<uint8_t>(r, c, descriptor, components, codes, width, height, dpx::kUInt8);
                    checkType<uint16_t>(r, c, descriptor, components, codes, width, height, dpx::kUInt16);
                    checkType<uint32_t>(r, c, descriptor, components, codes, width, height, dpx::kUInt32);
                    checkType<float>(r, c, descriptor, components, codes, width, height, dpx::kFloat32);
                    checkType<double>(r, c, descriptor, components, codes, width, height, dpx::kFloat64);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, DpxRoundTrip,
                         ::testing::Values(Coding{8, 0}, Coding{10, 0}, Coding{10, 1}, Coding{10, 2}, Coding{12, 0},
                                           Coding{12, 1}, Coding{12, 2}, Coding{16, 0}, Coding{32, 0},
                                           Coding{64, 0}),
                         codingName);

namespace {

using vevido::test::PoolThreads;

// Every coding the reader decodes, each in both byte orders.
const Coding kThreadedCodings[] = {{8, 0},  {10, 0}, {10, 1}, {10, 2}, {12, 0},
                                   {12, 1}, {12, 2}, {16, 0}, {32, 0}, {64, 0}};

// An RGB element of that coding written from codes of the seed, with `eol`
// bytes of padding after each line.
std::vector<unsigned char> codedFile(const Coding& c, uint32_t width, uint32_t height, bool otherOrder, uint32_t seed,
                                     uint32_t eol = 0)
{
    const std::vector<double> codes = makeCodes(c.depth, width * height * 3, seed);
    dpx::SampleType type = dpx::kUInt8;
    const auto src = callerBuffer(c.depth, codes, width * 3, height, 0, type);
    const ElementSpec s{width, height, 50, c.depth, c.packing, eol, 0, otherOrder};
    return writeFile(s, src.data(), type);
}

// Samples of a block of one destination type, as bytes; empty on failure.
std::vector<unsigned char> decodeBlock(OpenReader& r, uint8_t descriptor, dpx::PixelRect block, int type)
{
    const size_t samples = static_cast<size_t>(block.x2 - block.x1 + 1) *
                           static_cast<size_t>(r.reader.header.componentCount(0)) *
                           static_cast<size_t>(block.y2 - block.y1 + 1);
    std::vector<unsigned char> out(
        samples * static_cast<size_t>(dpx::sampleTypeBytes(static_cast<dpx::SampleType>(type))), 0xCC);
    if (!r.reader.readImageBlock(out.data(), static_cast<dpx::SampleType>(type), block, descriptor)) return {};
    return out;
}

// Every destination type of a block read, as bytes.
std::vector<unsigned char> decodeAll(const std::vector<unsigned char>& file, uint8_t descriptor,
                                     const dpx::PixelRect& block)
{
    std::vector<unsigned char> all;
    OpenReader r(file);
    if (!r.ok) return all;
    for (int type = 0; type <= 4; ++type) {
        const std::vector<unsigned char> out = decodeBlock(r, descriptor, block, type);
        if (out.empty()) return {};
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

}  // namespace

TEST(DpxThreads, PoolDecodingEqualsCallingThreadDecoding)
{
    const uint32_t width = 61, height = 37;
    for (const Coding& c : kThreadedCodings) {
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(::testing::Message() << int(c.depth) << "/" << c.packing << (otherOrder ? " other" : ""));
            const auto file = codedFile(c, width, height, otherOrder, 77);
            const dpx::PixelRect whole{0, 0, width - 1, height - 1}, part{3, 2, 40, 30};

            const auto inline0 = decodeAll(file, 50, whole);
            const auto inlinePart = decodeAll(file, 50, part);
            ASSERT_FALSE(inline0.empty());
            ASSERT_FALSE(inlinePart.empty());
            PoolThreads threads(4);
            EXPECT_EQ(decodeAll(file, 50, whole), inline0);
            EXPECT_EQ(decodeAll(file, 50, part), inlinePart);
        }
    }
}

TEST(DpxThreads, FailedLineWaitsForQueuedTasks)
{
    // A file cut in its middle: the lines before the cut are converted by the
    // pool while the reader fails on the cut line; the read returns false
    // only after those tasks have finished with the caller's buffer.
    const uint32_t width = 64, height = 64;
    const std::vector<double> codes = makeCodes(10, width * height * 3, 5);
    dpx::SampleType type = dpx::kUInt8;
    const auto src = callerBuffer(10, codes, width * 3, height, 0, type);
    const ElementSpec s{width, height, 50, 10, 1};
    auto file = writeFile(s, src.data(), type);
    file.resize(file.size() / 2);
    PoolThreads threads(3);
    for (int round = 0; round < 4; ++round) {
        OpenReader r(file);
        ASSERT_TRUE(r.ok);
        auto out = std::make_unique<std::vector<float>>(width * height * 3);
        dpx::PixelRect b{0, 0, width - 1, height - 1};
        EXPECT_FALSE(r.reader.readImageBlock(out->data(), dpx::kFloat32, b, 50));
        out.reset();  // a task still running would write freed memory
    }
}

// Lines and a block high enough that each pool task converts a run of
// several lines, and several runs make the block (a line of 10-bit samples
// as doubles is 44 KiB, the runs at least 1 MiB): on pool threads every
// coding reads what reading the block line by line reads, so every line is
// converted, once, whatever the runs. The same holds where the stream gives
// no memory and the lines are read on the calling thread.
TEST(DpxThreads, RunsOfLinesEqualLineByLine)
{
    const uint32_t width = 1601, height = 60;
    for (const Coding& c : kThreadedCodings) {
        for (bool otherOrder : {false, true}) {
            // Padded lines in the machine's order; the other order takes the
            // direct path with its byte swap where it can.
            const auto file = codedFile(c, width, height, otherOrder, 91, otherOrder ? 0 : 8);
            for (bool memory : {true, false}) {
                SCOPED_TRACE(::testing::Message() << int(c.depth) << "/" << c.packing << (otherOrder ? " other" : "")
                                                  << (memory ? " memory" : " no memory"));
                OpenReader r(file);
                ASSERT_TRUE(r.ok);
                if (!memory)
                    r.in.Memory.MaxRead = file.size();
                for (const dpx::PixelRect& block :
                     {dpx::PixelRect{0, 0, int32_t(width) - 1, int32_t(height) - 1}, dpx::PixelRect{1, 2, 1598, 57}}) {
                    for (int t = 0; t <= 4; ++t) {
                        std::vector<unsigned char> lines;
                        for (int32_t y = block.y1; y <= block.y2; ++y) {
                            const auto line = decodeBlock(r, 50, {block.x1, y, block.x2, y}, t);
                            ASSERT_FALSE(line.empty());
                            lines.insert(lines.end(), line.begin(), line.end());
                        }
                        r.in.ClearLog();
                        PoolThreads threads(3);
                        EXPECT_EQ(decodeBlock(r, 50, block, t), lines) << "type " << t << ", block from " << block.x1;
                        // No line goes through read on the calling thread
                        // where the stream has memory.
                        if (t == dpx::kFloat64 && block.x1 == 1) {
                            EXPECT_TRUE(!memory || r.in.Reads.empty());
                        }
                    }
                }
            }
        }
    }
}

// Whole elements of plain samples in the other byte order, longer than
// one run of the direct path's swap (4 MiB): copied and swapped out of the
// stream's memory on pool threads, they read what one read swapped in place
// on the calling thread reads.
TEST(DpxThreads, SwappedRunsEqualASwapInPlace)
{
    const uint32_t width = 1024;
    const struct {
        Coding coding;
        dpx::SampleType type;
    } cases[] = {{{16, 0}, dpx::kUInt16}, {{32, 0}, dpx::kFloat32}, {{64, 0}, dpx::kFloat64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.coding.depth));
        const uint32_t height = (5u << 20) / (width * 3 * (c.coding.depth / 8));
        const auto file = codedFile(c.coding, width, height, true, 17);
        const dpx::PixelRect whole{0, 0, int32_t(width) - 1, int32_t(height) - 1};

        OpenReader inPlace(file);
        ASSERT_TRUE(inPlace.ok);
        inPlace.in.Memory.MaxRead = file.size();
        const auto swapped = decodeBlock(inPlace, 50, whole, c.type);
        ASSERT_FALSE(swapped.empty());
        EXPECT_EQ(inPlace.in.DirectReads.size(), 1u);

        OpenReader copied(file);
        ASSERT_TRUE(copied.ok);
        PoolThreads threads(3);
        EXPECT_EQ(decodeBlock(copied, 50, whole, c.type), swapped);
        EXPECT_TRUE(copied.in.DirectReads.empty());
    }
}
