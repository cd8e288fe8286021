/*
 * Tests the pixel conversions done by FrameBuffer::copyFromFrame and by the row conversions
 * rowConversion builds. The Image helper owns planes pre-filled with 0xee and lays slices over
 * them, so whole planes can be compared as bytes, including bytes no slice owns. The tests go from
 * single samples (convertOne), through window overlap, fill values and Y'CbCr matrices, to whole
 * scenarios. runScenario fills a source with seeded random bytes and returns the destination's
 * bytes, so one scenario can be run with and without pool threads, row by row, slice by slice or
 * through a RowConversion, and the results compared exactly.
 */
#include "movie/model/FrameBuffer.h"
#include "movie/model/PixelConversion.h"

#include "core/Exceptions.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PoolThreads.h"

#include <half.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace QelFiles;
using Imath::half;
using vevido::test::errorOf;

namespace {

// Serve as both inputs and expected values. Expected NaN is checked with isnan, since NaN never
// compares equal.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

Imath::Box2i box(int x0, int y0, int x1, int y1)
{
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

using vevido::test::PoolThreads;

// Writes v as a raw sample of the type through memcpy. UInt10 and UInt12 occupy two bytes like
// UInt16, integer types take v through a plain C++ cast, and Half stores the bit pattern of
// half(float(v)).
void storeSample(PixelType type, void* p, double v)
{
    switch (type) {
    case PixelType::UInt8: { std::uint8_t x = std::uint8_t(v); std::memcpy(p, &x, 1); break; }
    case PixelType::UInt10:
    case PixelType::UInt12:
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768: { std::uint16_t x = std::uint16_t(v); std::memcpy(p, &x, 2); break; }
    case PixelType::UInt32: { std::uint32_t x = std::uint32_t(v); std::memcpy(p, &x, 4); break; }
    case PixelType::Half: { std::uint16_t x = half(float(v)).bits(); std::memcpy(p, &x, 2); break; }
    case PixelType::Float: { float x = float(v); std::memcpy(p, &x, 4); break; }
    }
}

// The inverse of storeSample, giving the sample as a double. Half is read back through its bit
// pattern.
double loadSample(PixelType type, const void* p)
{
    switch (type) {
    case PixelType::UInt8: { std::uint8_t x; std::memcpy(&x, p, 1); return x; }
    case PixelType::UInt10:
    case PixelType::UInt12:
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768: { std::uint16_t x; std::memcpy(&x, p, 2); return x; }
    case PixelType::UInt32: { std::uint32_t x; std::memcpy(&x, p, 4); return x; }
    case PixelType::Half: { std::uint16_t x; std::memcpy(&x, p, 2); half h; h.setBits(x); return float(h); }
    case PixelType::Float: { float x; std::memcpy(&x, p, 4); return x; }
    }
    return -1;
}

// Memory for an image whose slices the test lays out itself. Every plane is
// exactly as large as its window needs, so a read past its end is caught by
// the address sanitizer.
class Image
{
public:
    // The Image's window is its buffer's data window. Planes are added afterwards with addPlane,
    // addInterleaved or addPixels.
    explicit Image(const Imath::Box2i& window) : buffer_(new FrameBuffer(window)) {}

    FrameBuffer& buffer() { return *buffer_; }
    const Imath::Box2i& window() const { return buffer_->dataWindow; }
    int width() const { return window().max.x - window().min.x + 1; }
    int height() const { return window().max.y - window().min.y + 1; }

    // A plane of its own, rows packed.
    Slice& addPlane(const char* name, PixelType type, double fillValue = 0.0)
    {
        // The plane is width * height samples of this size, filled with 0xee so that bytes no
        // conversion wrote stay recognisable. A 3 by 2 UInt16 plane, for example, is 12 bytes with
        // a row stride of 6.
        const std::size_t size = pixelTypeSize(type);
        planes_.emplace_back(size * width() * height(), std::uint8_t(0xee));
        return insert(name, type, planes_.back().data(), size, size * width(), fillValue);
    }

    // Channels interleaved in one block, in the order given.
    void addInterleaved(const std::vector<std::string>& names, PixelType type, double fillValue = 0.0)
    {
        // A pixel holds one sample per name, so the x stride is the pixel size and slice c starts
        // c samples in. With {B, G, R, A} as UInt8, the pixel is 4 bytes and R sits at offset 2.
        const std::size_t size = pixelTypeSize(type);
        const std::size_t pixel = size * names.size();
        planes_.emplace_back(pixel * width() * height(), std::uint8_t(0xee));
        for (std::size_t c = 0; c < names.size(); ++c)
            insert(names[c].c_str(), type, planes_.back().data() + c * size, pixel, pixel * width(), fillValue);
    }

    // Samples of the types given interleaved in one block, in the order
    // given; a sample named "-" is room in the pixel that no slice takes.
    // Rows rowGap bytes apart beyond their pixels.
    void addPixels(const std::vector<std::pair<std::string, PixelType>>& samples, std::size_t rowGap = 0,
                   double fillValue = 0.0)
    {
        // The pixel size is the sum of all sample sizes, "-" ones included. UInt16 R, G and B with
        // Float A make 3 * 2 + 4 = 10 bytes.
        std::size_t pixel = 0;
        for (const auto& sample : samples) pixel += pixelTypeSize(sample.second);
        // rowGap pads each row, so the y stride exceeds pixel * width. The padding stays 0xee
        // unless something writes past a row.
        const std::size_t row = pixel * width() + rowGap;
        planes_.emplace_back(row * height(), std::uint8_t(0xee));
        std::size_t offset = 0;
        for (const auto& sample : samples) {
            if (sample.first != "-")
                insert(sample.first.c_str(), sample.second, planes_.back().data() + offset, pixel, row, fillValue);
            // The offset also advances past "-" samples, so later samples keep their place.
            offset += pixelTypeSize(sample.second);
        }
    }

    // The name must already have a slice in this Image, since findSlice's result is dereferenced
    // directly.
    void set(const char* name, int x, int y, double v)
    {
        const Slice& s = *buffer_->findSlice(name);
        storeSample(s.type, address(s, x, y), v);
    }

    double get(const char* name, int x, int y) const
    {
        const Slice& s = *buffer_->findSlice(name);
        return loadSample(s.type, address(s, x, y));
    }

    // Every plane filled with random bytes.
    void randomise(std::mt19937& random)
    {
        for (auto& plane : planes_)
            for (auto& byte : plane)
                byte = std::uint8_t(random());
    }

    // The planes are copied in the order they were added, for whole-memory comparisons.
    std::vector<std::vector<std::uint8_t>> bytes() const { return {planes_.begin(), planes_.end()}; }

private:
    // Shifts base so that the window's min corner addresses start. With min (5, 5), xStride 2 and
    // yStride 20, base = start - 5 * 2 - 5 * 20 = start - 110.
    Slice& insert(const char* name, PixelType type, std::uint8_t* start, std::size_t xStride, std::size_t yStride,
                  double fillValue)
    {
        // base addresses pixel (0, 0), which lies before the memory when the
        // window's corner is positive and after it when negative.
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(start) -
                                    std::uint64_t(std::int64_t(window().min.x)) * xStride -
                                    std::uint64_t(std::int64_t(window().min.y)) * yStride;
        // Sampling is 1 on both axes. The returned reference is the slice as stored in the buffer.
        buffer_->insert(name, Slice(type, reinterpret_cast<char*>(base), xStride, yStride, 1, 1, fillValue));
        return *buffer_->findSlice(name);
    }

    // Multiplies in unsigned 64-bit arithmetic, so a negative coordinate wraps and steps the
    // address back, matching the shift in insert.
    static void* address(const Slice& s, int x, int y)
    {
        return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(s.base) + std::uint64_t(std::int64_t(x)) * s.xStride +
                                       std::uint64_t(std::int64_t(y)) * s.yStride);
    }

    vevido::SmartPtr<FrameBuffer> buffer_;
    // A list, so adding a plane never moves the bytes of earlier planes that slice bases point
    // into.
    std::list<std::vector<std::uint8_t>> planes_;
};

// Names are indexed by enumeration value 0 to 7, the same order the size test uses.
const char* typeName(PixelType t)
{
    static const char* names[] = {"UInt8", "UInt10", "UInt12", "UInt16", "UInt16Scale32768", "UInt32", "Half", "Float"};
    return names[int(t)];
}

// One sample through copyFromFrame.
double convertOne(PixelType from, PixelType to, double value)
{
    // Both images are the single pixel (0, 0) with one plane "V", so only the sample conversion is
    // tested.
    Image source(box(0, 0, 0, 0));
    source.addPlane("V", from);
    source.set("V", 0, 0, value);
    Image destination(box(0, 0, 0, 0));
    destination.addPlane("V", to);
    destination.buffer().copyFromFrame(source.buffer());
    return destination.get("V", 0, 0);
}

} // namespace

TEST(PixelType, SizesAndBits)
{
    // Indexed by PixelType value 0 to 7. UInt10 and UInt12 take two bytes like UInt16, and Half
    // has 16 bits.
    const int sizes[] = {1, 2, 2, 2, 2, 4, 2, 4};
    const int bits[] = {8, 10, 12, 16, 16, 32, 16, 32};
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(pixelTypeSize(PixelType(t)), std::size_t(sizes[t]));
        EXPECT_EQ(pixelTypeBits(PixelType(t)), bits[t]);
    }
    // 8 is one past the last type and -1 below the first. Both throw ArgExc, and pixelTypeBits'
    // message is checked too.
    for (int t : {8, -1}) {
        EXPECT_THROW(pixelTypeSize(PixelType(t)), QelMxf::ArgExc);
        EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { pixelTypeBits(PixelType(t)); }), "Unknown pixel type");
    }
}

TEST(PixelConversion, SampleTable)
{
    typedef PixelType P;
    struct Case
    {
        P from;
        P to;
        double value;
        double expected;
    };
    // Widening repeats top bits: UInt8 0x80 to UInt10 is 0x80 << 2 | 0x80 >> 6 = 0x202, and UInt10
    // 0x201 to UInt16 is 0x201 << 6 | 0x201 >> 4 = 0x8040 | 0x20 = 0x8060. Scaling to full scale
    // 32768 rounds: UInt16 32769 gives 32769 * 32768 / 65535 = 16384.75, so 16385.
    // UInt16Scale32768 16384 to UInt8 gives 16384 * 255 / 32768 = 127.5, so 128.
    const Case cases[] = {
        // Same type: unchanged, even out of range.
        {P::UInt10, P::UInt10, 4000, 4000},
        {P::Float, P::Float, -7.25, -7.25},
        {P::Half, P::Half, 0.333251953125, 0.333251953125},
        // Widening repeats the top bits, narrowing drops low bits.
        {P::UInt8, P::UInt16, 255, 65535},
        {P::UInt8, P::UInt10, 255, 1023},
        {P::UInt8, P::UInt12, 255, 4095},
        {P::UInt8, P::UInt10, 0x80, 0x202},
        {P::UInt8, P::UInt12, 0x80, 0x808},
        {P::UInt8, P::UInt16, 0x12, 0x1212},
        {P::UInt10, P::UInt12, 0x3ff, 0xfff},
        {P::UInt10, P::UInt16, 0x201, 0x8060},
        {P::UInt12, P::UInt16, 0xabc, 0xabca},
        {P::UInt10, P::UInt8, 1023, 255},
        {P::UInt12, P::UInt8, 0x123, 0x12},
        {P::UInt16, P::UInt8, 0x1234, 0x12},
        {P::UInt12, P::UInt10, 4095, 1023},
        {P::UInt16, P::UInt10, 0xffc0, 0x3ff},
        {P::UInt16, P::UInt12, 0x1234, 0x123},
        // Full scale 32768.
        {P::UInt8, P::UInt16Scale32768, 255, 32768},
        {P::UInt16, P::UInt16Scale32768, 65535, 32768},
        {P::UInt16, P::UInt16Scale32768, 32768, 16384},
        {P::UInt16, P::UInt16Scale32768, 32769, 16385},
        {P::UInt16Scale32768, P::UInt8, 32768, 255},
        {P::UInt16Scale32768, P::UInt8, 16384, 128},
        {P::UInt16Scale32768, P::UInt16, 32768, 65535},
        {P::UInt16Scale32768, P::UInt16, 16384, 32768},
        {P::UInt16Scale32768, P::UInt16, 16385, 32769},
        {P::UInt16Scale32768, P::UInt10, 32768, 1023},
        // Integers to floating point and to UInt32.
        {P::UInt8, P::Float, 255, 1.0},
        {P::UInt8, P::Float, 51, 0.2f},
        {P::UInt12, P::Float, 4095, 1.0},
        {P::UInt16Scale32768, P::Float, 16384, 0.5},
        {P::UInt16Scale32768, P::Half, 32768, 1.0},
        {P::UInt8, P::Half, 0, 0.0},
        {P::UInt8, P::UInt32, 128, 0},
        {P::UInt8, P::UInt32, 255, 1},
        {P::UInt16Scale32768, P::UInt32, 32768, 1},
        // Floating point to integers: clamped to [0, 1], rounded.
        {P::Float, P::UInt8, 1.5, 255},
        {P::Float, P::UInt8, -0.2, 0},
        {P::Float, P::UInt8, 0.5, 128},
        {P::Float, P::UInt8, NaN, 255},
        {P::Float, P::UInt8, Inf, 255},
        {P::Float, P::UInt8, -Inf, 0},
        {P::Float, P::UInt12, 1.0, 4095},
        {P::Float, P::UInt16Scale32768, 1.0, 32768},
        {P::Float, P::UInt16Scale32768, 0.5, 16384},
        {P::Half, P::UInt8, 0.5, 128},
        {P::Half, P::UInt16, NaN, 65535},
        // Between the floating types.
        {P::Half, P::Float, 0.5, 0.5},
        {P::Float, P::Half, 0.1, double(float(half(0.1f)))},
        {P::Float, P::Half, 1e6, Inf},
        // Floating point to UInt32: truncated, low 32 bits of the 64-bit result;
        // NaN gives 0, infinities and magnitudes from 2^63 take the 64-bit limits.
        {P::Float, P::UInt32, 3.9, 3},
        {P::Float, P::UInt32, 5e9, 705032704},
        {P::Float, P::UInt32, -1.5, 4294967295.0},
        {P::Float, P::UInt32, NaN, 0},
        {P::Float, P::UInt32, Inf, 4294967295.0},
        {P::Float, P::UInt32, -Inf, 0},
        {P::Float, P::UInt32, 1e30, 4294967295.0},
        {P::Float, P::UInt32, -1e30, 0},
        {P::Half, P::UInt32, 2.75, 2},
        {P::Half, P::UInt32, NaN, 0},
        // From UInt32: scaled without clamping, kept to the destination's width.
        {P::UInt32, P::UInt8, 0, 0},
        {P::UInt32, P::UInt8, 1, 255},
        {P::UInt32, P::UInt8, 2, 254},
        {P::UInt32, P::UInt16Scale32768, 1, 32768},
        {P::UInt32, P::UInt16, 4294967295.0, 0},
        {P::UInt32, P::Float, 7, 7},
        {P::UInt32, P::Half, 3, 3},
    };
    // More worked cases. Float 0.5 to UInt8 is 127.5, rounded to 128. Float 5e9 to UInt32 keeps
    // 5000000000 - 4294967296 = 705032704. UInt32 2 to UInt8 is 2 * 255 = 510, kept to 8 bits as
    // 254. UInt8 to UInt32 truncates v / 255, so 128 gives 0 and 255 gives 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(typeName(c.from)) + " " + std::to_string(c.value) + " -> " + typeName(c.to));
        // Each case goes through copyFromFrame on one-pixel images.
        const double result = convertOne(c.from, c.to, c.value);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(result));
        else
            EXPECT_EQ(result, c.expected);
    }
}

TEST(PixelConversion, EightBitRoundTripsAreExact)
{
    // Each middle type must carry every 8-bit value out and back unchanged, so widening and the
    // narrowing back cancel for 8-bit sources.
    for (PixelType middle : {PixelType::UInt10, PixelType::UInt12, PixelType::UInt16, PixelType::UInt16Scale32768,
                             PixelType::Half, PixelType::Float}) {
        SCOPED_TRACE(typeName(middle));
        // One row of 256 pixels holds the values 0 to 255 at x = value.
        Image original(box(0, 0, 255, 0));
        original.addPlane("G", PixelType::UInt8);
        for (int v = 0; v < 256; ++v)
            original.set("G", v, 0, v);
        Image wide(box(0, 0, 255, 0));
        wide.addPlane("G", middle);
        wide.buffer().copyFromFrame(original.buffer());
        Image back(box(0, 0, 255, 0));
        back.addPlane("G", PixelType::UInt8);
        back.buffer().copyFromFrame(wide.buffer());
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(back.get("G", v, 0), v);
    }
}

TEST(PixelConversion, FillValues)
{
    // The source has no slice with a destination name, so every destination slice is set to its
    // fill value, converted to the slice's type.
    Image source(box(0, 0, 1, 0));
    source.addPlane("R", PixelType::UInt8);
    Image destination(box(0, 0, 1, 0));
    destination.addPlane("H", PixelType::Half, 0.5);
    // 255.9 truncates to 255 rather than rounding to 256. A NaN fill becomes 0, unlike a NaN Float
    // sample, which converts to 255.
    destination.addPlane("B", PixelType::UInt8, 255.9);
    destination.addPlane("F", PixelType::Float, 1.0);
    destination.addPlane("S", PixelType::UInt16Scale32768, 32768);
    destination.addPlane("N", PixelType::UInt8, NaN);
    destination.addPlane("U", PixelType::UInt16, -1);  // truncated, kept to 16 bits
    destination.buffer().copyFromFrame(source.buffer());
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(destination.get("H", x, 0), 0.5);
        EXPECT_EQ(destination.get("B", x, 0), 255);
        EXPECT_EQ(destination.get("F", x, 0), 1.0);
        EXPECT_EQ(destination.get("S", x, 0), 32768);
        EXPECT_EQ(destination.get("N", x, 0), 0);
        EXPECT_EQ(destination.get("U", x, 0), 65535);
    }
}

TEST(PixelConversion, EqualWindowsCopyOrFillByName)
{
    Image source(box(0, 0, 2, 1));
    source.addPlane("R", PixelType::UInt8);
    source.addPlane("Q", PixelType::UInt8);  // the destination lacks it: never read
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.set("R", x, y, 10 * y + x);
    Image destination(box(0, 0, 2, 1));
    // R is named on both sides, so it is copied and its fill of 99 is never used. Z has no source
    // and gets 7 everywhere.
    destination.addPlane("R", PixelType::UInt8, 99);
    destination.addPlane("Z", PixelType::UInt8, 7);
    destination.buffer().copyFromFrame(source.buffer());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(destination.get("R", x, y), 10 * y + x);
            EXPECT_EQ(destination.get("Z", x, y), 7);
        }
}

TEST(PixelConversion, OverlappingWindowsFillThenCopy)
{
    // The source covers (5, 5) to (14, 14) and the destination (0, 0) to (9, 9). Their shared
    // square (5, 5) to (9, 9) is copied, and the rest of R takes its fill of 3.
    Image source(box(5, 5, 14, 14));
    source.addPlane("R", PixelType::UInt16);
    for (int y = 5; y <= 14; ++y)
        for (int x = 5; x <= 14; ++x)
            source.set("R", x, y, 1000 + 100 * y + x);
    Image destination(box(0, 0, 9, 9));
    destination.addPlane("R", PixelType::UInt16, 3);
    destination.addPlane("Z", PixelType::UInt8, 4);
    destination.buffer().copyFromFrame(source.buffer());
    for (int y = 0; y <= 9; ++y)
        for (int x = 0; x <= 9; ++x) {
            const bool inside = x >= 5 && y >= 5;
            // 1000 + 100 * y + x is unique per pixel, so a shifted copy would show. For example,
            // (7, 6) must read 1607.
            EXPECT_EQ(destination.get("R", x, y), inside ? 1000 + 100 * y + x : 3) << x << "," << y;
            EXPECT_EQ(destination.get("Z", x, y), 4);
        }
}

TEST(PixelConversion, DisjointWindowsOnlyFill)
{
    // The windows share no pixel, so nothing is read. Both slices take their fill, and R holds
    // 0.25 as Float.
    Image source(box(20, 20, 29, 29));
    source.addPlane("R", PixelType::UInt8);
    Image destination(box(0, 0, 9, 9));
    destination.addPlane("R", PixelType::Float, 0.25);
    destination.addPlane("A", PixelType::UInt8, 255);
    destination.buffer().copyFromFrame(source.buffer());
    for (int y = 0; y <= 9; ++y)
        for (int x = 0; x <= 9; ++x) {
            EXPECT_EQ(destination.get("R", x, y), 0.25);
            EXPECT_EQ(destination.get("A", x, y), 255);
        }
}

TEST(PixelConversion, NegativeCornersAndInterleavedLayouts)
{
    // Negative corners exercise the wrapped arithmetic in Image. (-4, -3)-(2, 1) and (-2, -5)-(0,
    // 0) overlap in (-2, -3)-(0, 0), so destination rows -5 and -4 keep the fill.
    Image source(box(-4, -3, 2, 1));
    source.addInterleaved({"B", "G", "R", "A"}, PixelType::UInt8);
    for (int y = -3; y <= 1; ++y)
        for (int x = -4; x <= 2; ++x) {
            source.set("R", x, y, 50 + x);
            source.set("G", x, y, 60 + y);
            source.set("B", x, y, 70);
            source.set("A", x, y, 255);
        }
    Image destination(box(-2, -5, 0, 0));
    // The channel order differs between the two layouts, so samples must be matched by name, not
    // by position.
    destination.addInterleaved({"A", "R", "G", "B"}, PixelType::UInt16Scale32768, 32768);
    destination.buffer().copyFromFrame(source.buffer());
    for (int y = -5; y <= 0; ++y)
        for (int x = -2; x <= 0; ++x) {
            const bool inside = y >= -3;
            // Inside values are checked against the plain UInt8 to UInt16Scale32768 conversion of
            // the same sample.
            EXPECT_EQ(destination.get("R", x, y), inside ? convertOne(PixelType::UInt8, PixelType::UInt16Scale32768, 50 + x) : 32768);
            EXPECT_EQ(destination.get("G", x, y), inside ? convertOne(PixelType::UInt8, PixelType::UInt16Scale32768, 60 + y) : 32768);
            // The source's A of 255 converts to 32768, the same as the fill, so every row reads
            // 32768.
            EXPECT_EQ(destination.get("A", x, y), 32768);
        }
}

namespace {

struct Yuv
{
    double y, cb, cr;
};

struct Rgb
{
    double r, g, b;
};

// One pixel of three planes converted into three other planes.
std::array<double, 3> convertPixel(PixelType type, const std::array<const char*, 3>& from,
                                   const std::array<double, 3>& values, const std::array<const char*, 3>& to,
                                   std::int32_t selector)
{
    // Builds a one-pixel planar source and destination of a single type, sets the destination's
    // matrix selector and copies. The slice names on each side decide the direction of the
    // conversion.
    Image source(box(0, 0, 0, 0));
    for (const char* name : from)
        source.addPlane(name, type);
    for (std::size_t i = 0; i < 3; ++i)
        source.set(from[i], 0, 0, values[i]);
    Image destination(box(0, 0, 0, 0));
    for (const char* name : to)
        destination.addPlane(name, type);
    // The selector is set on the destination buffer.
    destination.buffer().yCbCrMatrix = selector;
    destination.buffer().copyFromFrame(source.buffer());
    return {destination.get(to[0], 0, 0), destination.get(to[1], 0, 0), destination.get(to[2], 0, 0)};
}

// Selector 2 is the value a new FrameBuffer starts with.
Yuv toYCbCr(PixelType type, Rgb rgb, std::int32_t selector = 2)
{
    const auto out = convertPixel(type, {"R", "G", "B"}, {rgb.r, rgb.g, rgb.b}, {"Y", "Cb", "Cr"}, selector);
    return {out[0], out[1], out[2]};
}

Rgb toRgb(PixelType type, Yuv yuv, std::int32_t selector = 2)
{
    const auto out = convertPixel(type, {"Y", "Cb", "Cr"}, {yuv.y, yuv.cb, yuv.cr}, {"R", "G", "B"}, selector);
    return {out[0], out[1], out[2]};
}

void expectYuv(Yuv actual, Yuv expected)
{
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.cb, expected.cb);
    EXPECT_EQ(actual.cr, expected.cr);
}

void expectRgb(Rgb actual, Rgb expected)
{
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
}

} // namespace

TEST(YCbCrConversion, BlackAndWhite)
{
    typedef PixelType P;
    {
        SCOPED_TRACE("UInt8");
        // UInt8 at selector 2: black is Y 16 and white Y 235, with Cb and Cr at the middle value
        // 128.
        expectYuv(toYCbCr(P::UInt8, {0, 0, 0}), {16, 128, 128});
        expectYuv(toYCbCr(P::UInt8, {255, 255, 255}), {235, 128, 128});
        expectRgb(toRgb(P::UInt8, {16, 128, 128}), {0, 0, 0});
        expectRgb(toRgb(P::UInt8, {235, 128, 128}), {255, 255, 255});
    }
    {
        SCOPED_TRACE("UInt16");
        // The 8-bit offsets widened as in a plain copy: 16 becomes 16 * 257 = 4112, and 128
        // becomes 128 * 257 = 32896.
        expectYuv(toYCbCr(P::UInt16, {0, 0, 0}), {4112, 32896, 32896});
        expectYuv(toYCbCr(P::UInt16, {65535, 65535, 65535}), {60407, 32830, 32896});
        expectRgb(toRgb(P::UInt16, {4112, 32896, 32896}), {0, 0, 0});
        expectRgb(toRgb(P::UInt16, {65535, 32896, 32896}), {65535, 65535, 65535});
    }
    {
        SCOPED_TRACE("UInt16Scale32768");
        // At full scale 32768 the offsets are 16 * 32768 / 255 = 2056.03, so 2056, and 128 * 32768
        // / 255 = 16448.25, so 16448.
        expectYuv(toYCbCr(P::UInt16Scale32768, {0, 0, 0}), {2056, 16448, 16448});
        expectRgb(toRgb(P::UInt16Scale32768, {2056, 16448, 16448}), {0, 0, 0});
        expectRgb(toRgb(P::UInt16Scale32768, {32768, 16448, 16448}), {32768, 32768, 32768});
    }
    {
        SCOPED_TRACE("UInt10 and UInt12 offsets");
        // The offsets widen by repeating top bits. At 10 bits, 16 << 2 = 64 and 128 << 2 | 128 >>
        // 6 = 514. At 12 bits, 16 << 4 | 16 >> 4 = 257 and 128 << 4 | 128 >> 4 = 2056.
        expectYuv(toYCbCr(P::UInt10, {0, 0, 0}), {64, 514, 514});
        expectYuv(toYCbCr(P::UInt12, {0, 0, 0}), {257, 2056, 2056});
    }
    {
        SCOPED_TRACE("Float");
        // The Float offsets are the 8-bit ones divided by 255, computed in float.
        const double yo = 16.0f / 255.0f, co = 128.0f / 255.0f;
        expectYuv(toYCbCr(P::Float, {0, 0, 0}), {yo, co, co});
        expectRgb(toRgb(P::Float, {yo, co, co}), {0, 0, 0});
        const Rgb white = toRgb(P::Float, {235.0f / 255.0f, co, co});
        EXPECT_NEAR(white.r, 1.0, 1e-3);  // not clamped
        // The Half offsets are the same values rounded to half.
        const double hyo = float(half(16.0f / 255.0f));
        const double hco = float(half(128.0f / 255.0f));
        expectYuv(toYCbCr(P::Half, {0, 0, 0}), {hyo, hco, hco});
        expectRgb(toRgb(P::Half, {hyo, hco, hco}), {0, 0, 0});
    }
}

TEST(YCbCrConversion, OtherMatrixSelectors)
{
    // Selector 0: studio range, 601 coefficients.
    expectYuv(toYCbCr(PixelType::UInt8, {0, 0, 0}, 0), {16, 128, 128});
    expectYuv(toYCbCr(PixelType::UInt8, {255, 255, 255}, 0), {235, 128, 128});
    // Selector 1 and any other: full range.
    expectYuv(toYCbCr(PixelType::UInt8, {255, 255, 255}, 1), {255, 128, 128});
    expectYuv(toYCbCr(PixelType::UInt8, {0, 0, 0}, 7), {0, 128, 128});
    expectRgb(toRgb(PixelType::UInt8, {255, 128, 128}, -1), {255, 255, 255});
    expectRgb(toRgb(PixelType::UInt8, {0, 128, 128}, 1), {0, 0, 0});
}

// The kernels run in the type of the first destination slice; sources and
// other destinations of another type are converted by the plain-copy rules,
// so the result equals a plain copy into that type followed by a uniform
// conversion.
TEST(YCbCrConversion, MixedSampleTypes)
{
    // A fixed seed, so failures reproduce.
    std::mt19937 random(7);
    const Imath::Box2i window = box(0, 0, 2, 1);  // narrow rows

    for (PixelType kernel : {PixelType::UInt16Scale32768, PixelType::Float, PixelType::UInt16, PixelType::Half}) {
        SCOPED_TRACE(typeName(kernel));
        // Y'CbCr at 8 bits into RGB of another type.
        Image yuv8(window);
        for (const char* name : {"Y", "Cb", "Cr"})
            yuv8.addPlane(name, PixelType::UInt8);
        yuv8.randomise(random);

        Image direct(window);
        // Converts 8-bit Y'CbCr straight into RGB of the kernel type.
        direct.addInterleaved({"B", "G", "R"}, kernel);
        direct.buffer().copyFromFrame(yuv8.buffer());

        Image widened(window);
        for (const char* name : {"Y", "Cb", "Cr"})
            widened.addPlane(name, kernel);
        widened.buffer().copyFromFrame(yuv8.buffer());  // both Y'CbCr: a plain copy
        Image viaUniform(window);
        viaUniform.addInterleaved({"B", "G", "R"}, kernel);
        viaUniform.buffer().copyFromFrame(widened.buffer());
        // Widening first and then converting gives the same bytes, so the direct conversion works
        // at the kernel type, not at 8 bits.
        EXPECT_EQ(direct.bytes(), viaUniform.bytes());

        // RGB at 8 bits into Y of the kernel type and Cb, Cr at 8 bits.
        Image rgb8(window);
        rgb8.addInterleaved({"R", "G", "B"}, PixelType::UInt8);
        rgb8.randomise(random);
        Image mixed(window);
        mixed.addPlane("Y", kernel);
        mixed.addPlane("Cb", PixelType::UInt8);
        mixed.addPlane("Cr", PixelType::UInt8);
        // Y is in the kernel type while Cb and Cr are 8-bit.
        mixed.buffer().copyFromFrame(rgb8.buffer());

        Image uniform(window);
        for (const char* name : {"Y", "Cb", "Cr"})
            uniform.addPlane(name, kernel);
        uniform.buffer().copyFromFrame(rgb8.buffer());
        Image narrowed(window);
        narrowed.addPlane("Y", kernel);
        narrowed.addPlane("Cb", PixelType::UInt8);
        narrowed.addPlane("Cr", PixelType::UInt8);
        narrowed.buffer().copyFromFrame(uniform.buffer());
        // A uniform conversion in the kernel type followed by narrowing Cb and Cr gives the same
        // bytes as the mixed destination.
        EXPECT_EQ(mixed.bytes(), narrowed.bytes());
    }

    // 8-bit black and white into the host's 16-bit and float buffers.
    Image yuv(box(0, 0, 1, 0));
    for (const char* name : {"Y", "Cb", "Cr"})
        yuv.addPlane(name, PixelType::UInt8);
    // Pixel 0 is studio black. Pixel 1 has Y 255, above studio white 235.
    yuv.set("Y", 0, 0, 16);
    yuv.set("Cb", 0, 0, 128);
    yuv.set("Cr", 0, 0, 128);
    yuv.set("Y", 1, 0, 255);
    yuv.set("Cb", 1, 0, 128);
    yuv.set("Cr", 1, 0, 128);
    Image host16(box(0, 0, 1, 0));
    // A has no source, so it takes its fill: 32768 here and 1.0 in the Float buffer.
    host16.addInterleaved({"A", "R", "G", "B"}, PixelType::UInt16Scale32768, 32768);
    host16.buffer().copyFromFrame(yuv.buffer());
    Image hostFloat(box(0, 0, 1, 0));
    hostFloat.addInterleaved({"A", "R", "G", "B"}, PixelType::Float, 1.0);
    hostFloat.buffer().copyFromFrame(yuv.buffer());
    for (const char* name : {"R", "G", "B"}) {
        // UInt16Scale32768 clamps the brighter-than-white pixel to 32768, while Float keeps it
        // above 1.0.
        EXPECT_EQ(host16.get(name, 0, 0), 0);
        EXPECT_EQ(host16.get(name, 1, 0), 32768);
        EXPECT_EQ(hostFloat.get(name, 0, 0), 0);
        EXPECT_GT(hostFloat.get(name, 1, 0), 1.0);
    }
    EXPECT_EQ(host16.get("A", 0, 0), 32768);
    EXPECT_EQ(hostFloat.get("A", 1, 0), 1.0);
}

// Without a whole source for the conversion, the converted slices take their
// fill values like any slice without a source; other slices are still copied.
TEST(YCbCrConversion, MissingSlicesAreFilled)
{
    // The source has R and G but no B, so the conversion to Y'CbCr has no whole source.
    Image rgb(box(0, 0, 1, 1));
    for (const char* name : {"R", "G", "A"})
        rgb.addPlane(name, PixelType::UInt8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            rgb.set("A", x, y, 200 + x + y);

    Image yuv(box(0, 0, 1, 1));
    yuv.addPlane("Y", PixelType::UInt8, 16);
    yuv.addPlane("Cb", PixelType::UInt8, 128);
    yuv.addPlane("Cr", PixelType::UInt8, 129);
    // A is copied by name from the source, unaffected by the missing B.
    yuv.addPlane("A", PixelType::UInt8, 1);
    yuv.buffer().copyFromFrame(rgb.buffer());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(yuv.get("Y", x, y), 16);
            EXPECT_EQ(yuv.get("Cb", x, y), 128);
            EXPECT_EQ(yuv.get("Cr", x, y), 129);
            EXPECT_EQ(yuv.get("A", x, y), 200 + x + y);
        }

    // The destination of the inverse conversion lacks "B".
    Image source(box(0, 0, 1, 1));
    for (const char* name : {"Y", "Cb", "Cr", "A"})
        source.addPlane(name, PixelType::UInt8);
    source.set("A", 1, 1, 77);
    Image destination(box(0, 0, 1, 1));
    destination.addPlane("R", PixelType::UInt16, 5);
    destination.addPlane("G", PixelType::Float, 0.5);
    destination.addPlane("A", PixelType::UInt8, 3);
    destination.buffer().copyFromFrame(source.buffer());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // R and G take their fills, UInt16 5 and Float 0.5, even though the source holds all
            // of Y, Cb and Cr.
            EXPECT_EQ(destination.get("R", x, y), 5);
            EXPECT_EQ(destination.get("G", x, y), 0.5);
        }
    // A is still copied: the source set 77 at (1, 1).
    EXPECT_EQ(destination.get("A", 1, 1), 77);
}

TEST(YCbCrConversion, WithAlphaBothWays)
{
    Image rgb(box(0, 0, 0, 0));
    for (const char* name : {"R", "G", "B", "A"})
        rgb.addPlane(name, PixelType::UInt8);
    for (const char* name : {"R", "G", "B"})
        rgb.set(name, 0, 0, 0);
    rgb.set("A", 0, 0, 42);
    Image yuv(box(0, 0, 0, 0));
    for (const char* name : {"Y", "Cb", "Cr", "A"})
        yuv.addPlane(name, PixelType::UInt8);
    yuv.buffer().copyFromFrame(rgb.buffer());
    // Black RGB gives studio Y 16, and A passes through unchanged.
    EXPECT_EQ(yuv.get("Y", 0, 0), 16);
    EXPECT_EQ(yuv.get("A", 0, 0), 42);

    // Both Y'CbCr: copied name for name.
    Image yuvCopy(box(0, 0, 0, 0));
    for (const char* name : {"Y", "Cb", "Cr"})
        yuvCopy.addPlane(name, PixelType::UInt16);
    yuvCopy.buffer().copyFromFrame(yuv.buffer());
    // Both sides are Y'CbCr, so each name is copied and widened: 16 * 257 = 4112 and 128 * 257 =
    // 32896.
    EXPECT_EQ(yuvCopy.get("Y", 0, 0), 16 * 257);
    EXPECT_EQ(yuvCopy.get("Cb", 0, 0), 128 * 257);
}

namespace {

// One conversion to run with and without pool threads.
struct Scenario
{
    std::string name;
    // Adds the source's slices to an empty Image. runScenario randomises the planes afterwards.
    std::function<void(Image&)> makeSource;
    std::function<void(Image&)> makeDestination;
    // The windows are kept apart from the builders because Image takes its window at construction.
    Imath::Box2i sourceWindow;
    Imath::Box2i destinationWindow;
};

// The destination's bytes after copy(destination, source).
std::vector<std::vector<std::uint8_t>> runScenario(const Scenario& s,
                                                   const std::function<void(FrameBuffer&, FrameBuffer&)>& copy)
{
    // Each call uses the same seed, so two runs of one scenario get identical source bytes and
    // differ only in how copy works.
    std::mt19937 random(12345);
    Image source(s.sourceWindow);
    s.makeSource(source);
    source.randomise(random);
    Image destination(s.destinationWindow);
    s.makeDestination(destination);
    copy(destination.buffer(), source.buffer());
    // Returns every destination plane, so bytes outside slices (0xee) also take part in the
    // comparison.
    return destination.bytes();
}

std::vector<std::vector<std::uint8_t>> runScenario(const Scenario& s)
{
    // The reference copy: a single copyFromFrame call.
    return runScenario(s, [](FrameBuffer& destination, FrameBuffer& source) { destination.copyFromFrame(source); });
}

} // namespace

TEST(PixelConversion, ThreadedMatchesUnthreaded)
{
    typedef PixelType P;
    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
    const std::vector<Scenario> scenarios = {
        {"UInt8 interleaved to UInt16Scale32768 planar, partly outside",
         [&](Image& i) { i.addInterleaved(rgba, P::UInt8); },
         [](Image& i) {
             for (const char* n : {"A", "B", "G", "R", "Z"})
                 i.addPlane(n, P::UInt16Scale32768, 32768);
         },
         box(-7, -3, 29, 19), box(-9, -5, 27, 21)},
        {"Float and Half planar to UInt8 interleaved",
         [](Image& i) {
             i.addPlane("R", P::Float);
             i.addPlane("G", P::Half);
             i.addPlane("B", P::UInt32);
             i.addPlane("A", P::UInt10);
         },
         [&](Image& i) { i.addInterleaved(rgba, P::UInt8, 255); }, box(-5, -5, 31, 17), box(-5, -5, 31, 17)},
        {"every type into UInt32, Half and Float",
         [](Image& i) {
             for (int t = 0; t < 8; ++t)
                 i.addPlane(("C" + std::to_string(t)).c_str(), P(t));
         },
         [](Image& i) {
             // Destination C0 to C7 take types 5, 6 and 7 in turn (UInt32, Half, Float), so C0
             // becomes UInt32, C1 Half, C2 Float, C3 UInt32, and so on.
             for (int t = 0; t < 8; ++t)
                 i.addPlane(("C" + std::to_string(t)).c_str(), P(5 + t % 3));
         },
         box(0, 0, 12, 6), box(3, -2, 15, 4)},
        {"RGB to Y'CbCr at 16 bits",
         [&](Image& i) { i.addInterleaved(rgba, P::UInt16Scale32768); },
         [](Image& i) {
             for (const char* n : {"Y", "Cb", "Cr", "A"})
                 i.addPlane(n, P::UInt16);
         },
         box(-1, -2, 35, 12), box(-1, -2, 35, 12)},
        {"Y'CbCr at 8 bits to RGB float, mixed",
         [](Image& i) {
             for (const char* n : {"Y", "Cb", "Cr"})
                 i.addPlane(n, P::UInt8);
         },
         [&](Image& i) {
             i.addInterleaved(rgba, P::Float, 1.0);
             // The second "G" replaces the interleaved Float slice with a UInt12 plane, so the
             // interleaved G bytes have no slice left to write them.
             i.addPlane("G", P::UInt12);
         },
         box(-4, -4, 20, 10), box(-6, -4, 22, 11)},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const auto alone = runScenario(s);
        std::vector<std::vector<std::uint8_t>> pooled;
        {
            // The PoolThreads object lives only in this block, so the first run goes without it
            // and the second with two threads.
            PoolThreads threads(2);
            pooled = runScenario(s);
        }
        // Bytes are compared including untouched 0xee, so threading must change nothing anywhere
        // in memory.
        EXPECT_EQ(alone, pooled);
    }
}

namespace {

// The destination's slices over row y alone: the same memory, one row of
// the window, so that copyFromFrame treats that row in a task of its own.
vevido::SmartPtr<FrameBuffer> rowOf(FrameBuffer& whole, int y)
{
    // Only the window shrinks to row y. The slices keep their bases and strides, so they address
    // the whole buffer's memory for that row.
    const Imath::Box2i& w = whole.dataWindow;
    vevido::SmartPtr<FrameBuffer> row(new FrameBuffer(box(w.min.x, y, w.max.x, y)));
    // Slices are inserted by value: base and strides are copied, while the samples stay where they
    // are.
    for (const auto& entry : whole.slices) row->insert(entry.first.text(), entry.second);
    return row;
}

} // namespace

namespace {

// On pool threads the result equals copying the picture one row at a time,
// so every row is treated, and treated once, whatever the runs.
void expectRunsEqualRowByRow(const Imath::Box2i& window)
{
    typedef PixelType P;
    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
    const std::vector<Scenario> scenarios = {
        {"UInt8 interleaved to UInt16 planes with a slice to fill", [&](Image& i) { i.addInterleaved(rgba, P::UInt8); },
         [](Image& i) {
             for (const char* n : {"A", "B", "G", "R"}) i.addPlane(n, P::UInt16);
             i.addPlane("Z", P::Float, 0.5);
         },
         window, window},
        {"RGB to Y'CbCr at 8 bits", [&](Image& i) { i.addInterleaved(rgba, P::UInt8); },
         [](Image& i) {
             for (const char* n : {"Y", "Cb", "Cr", "A"}) i.addPlane(n, P::UInt8);
         },
         window, window},
        {"Y'CbCr to RGB at 16 bits",
         [](Image& i) {
             for (const char* n : {"Y", "Cb", "Cr"}) i.addPlane(n, P::UInt16);
         },
         [&](Image& i) { i.addInterleaved(rgba, P::UInt16, 65535); }, window, window},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::vector<std::vector<std::uint8_t>> pooled;
        {
            // Three pool threads share the window.
            PoolThreads threads(3);
            pooled = runScenario(s);
        }

        const auto rowByRow = runScenario(s, [&](FrameBuffer& destination, FrameBuffer& source) {
            // The reference copies each row in a separate copyFromFrame on one-row views of both
            // buffers, so a row the pooled run missed would differ.
            for (int y = window.min.y; y <= window.max.y; ++y) rowOf(destination, y)->copyFromFrame(*rowOf(source, y));
        });
        EXPECT_EQ(rowByRow, pooled);
    }
}

// A source beside the destination leaves only the fill, over every row.
void expectOnlyFill(const Imath::Box2i& window)
{
    // The source at (0, 0)-(3, 3) lies away from the destination windows, which start at x = 100,
    // so nothing is copied.
    PoolThreads threads(3);
    Image source(box(0, 0, 3, 3));
    source.addPlane("R", PixelType::UInt8);
    Image destination(window);
    destination.addPlane("R", PixelType::UInt16, 1234);
    destination.addPlane("A", PixelType::Half, 0.25);
    destination.buffer().copyFromFrame(source.buffer());
    for (int y = window.min.y; y <= window.max.y; ++y)
        for (int x = window.min.x; x <= window.max.x; x += 1 + (x % 7)) {
            ASSERT_EQ(destination.get("R", x, y), 1234) << x << ", " << y;
            ASSERT_EQ(destination.get("A", x, y), 0.25) << x << ", " << y;
        }
}

} // namespace

// Windows wide enough that a task takes a run of several rows.
TEST(PixelConversion, RunsOfRowsEqualRowByRow)
{
    // 5004 pixels wide and 17 rows tall.
    expectRunsEqualRowByRow(box(-3, -2, 5000, 14));
}

// And tall enough for several runs of them.
TEST(PixelConversion, ManyRunsOfRowsEqualRowByRow)
{
    // The same width and 203 rows.
    expectRunsEqualRowByRow(box(-3, -2, 5000, 200));
}

TEST(PixelConversion, RunsOfRowsFillEveryRow)
{
    // 9001 by 38 pixels.
    expectOnlyFill(box(100, -7, 9100, 30));
}

TEST(PixelConversion, ManyRunsOfRowsFillEveryRow)
{
    // 9001 by 308 pixels.
    expectOnlyFill(box(100, -7, 9100, 300));
}

namespace {

// The destination's slices one at a time, each copied from the source's
// slice of its name alone: the sample by sample copy, whatever the layouts.
void copySliceBySlice(FrameBuffer& destination, FrameBuffer& source)
{
    // Each destination slice is copied on its own, so no copy can depend on the layout of other
    // slices.
    for (const auto& entry : destination.slices) {
        FrameBuffer to(destination.dataWindow);
        to.insert(entry.first.text(), entry.second);
        FrameBuffer from(source.dataWindow);
        // A slice missing from the source leaves from empty, so the destination slice takes its
        // fill.
        if (const Slice* slice = source.findSlice(entry.first.text())) from.insert(entry.first.text(), *slice);
        to.copyFromFrame(from);
    }
}

} // namespace

// Rows copied as runs of bytes, where both sides lay every byte of a pixel
// alike, give what the samples copied one by one give: the same bytes in
// the slices and nothing written between them, for layouts that allow it
// and layouts that differ in some way.
TEST(PixelConversion, ByteCopiesEqualSampleCopies)
{
    typedef PixelType P;
    typedef std::vector<std::pair<std::string, PixelType>> Pixel;
    const Pixel rgb8 = {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}};
    const Pixel rgba8 = {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}, {"A", P::UInt8}};
    const Pixel argb8 = {{"A", P::UInt8}, {"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}};
    // "-" is a byte of room in each pixel that no slice writes, so it must stay 0xee.
    const Pixel rgbGap8 = {{"R", P::UInt8}, {"G", P::UInt8}, {"B", P::UInt8}, {"-", P::UInt8}};
    const Pixel mixed = {{"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}, {"A", P::Float}};
    const Pixel halves = {{"R", P::Half}, {"G", P::Half}, {"B", P::Half}, {"A", P::Half}};
    const Pixel floats = {{"B", P::Float}, {"G", P::Float}, {"R", P::Float}};
    const Pixel rgba16 = {{"R", P::UInt16}, {"G", P::UInt16}, {"B", P::UInt16}, {"A", P::UInt16}};
    struct Case {
        const char* name;
        Pixel source, destination;
        std::size_t sourceRowGap, destinationRowGap;
        Imath::Box2i sourceWindow, destinationWindow;
        bool planar; // each sample of the pixels a plane of its own
    };
    // 2004 by 43 pixels, with a negative corner.
    const Imath::Box2i wide = box(-3, -2, 2000, 40);
    const Imath::Box2i runs = box(0, 0, 2047, 1100); // copied in more than one run
    const Case cases[] = {
        {"RGB 8-bit, rows end to end", rgb8, rgb8, 0, 0, wide, wide, false},
        {"RGBA 8-bit, destination rows apart", rgba8, rgba8, 0, 5, wide, wide, false},
        {"RGBA 8-bit, source rows apart", rgba8, rgba8, 3, 0, wide, wide, false},
        {"RGBA into ARGB", rgba8, argb8, 0, 0, wide, wide, false},
        {"RGBA into RGB and room", rgba8, rgbGap8, 0, 0, wide, wide, false},
        {"RGB and room on both sides", rgbGap8, rgbGap8, 0, 0, wide, wide, false},
        {"RGB into RGBA, A filled", rgb8, rgba8, 0, 0, wide, wide, false},
        {"16-bit RGB and float A", mixed, mixed, 0, 0, wide, wide, false},
        {"half RGBA, every bit pattern", halves, halves, 0, 0, wide, wide, false},
        {"float BGR, every bit pattern", floats, floats, 0, 8, wide, wide, false},
        {"RGBA 8-bit into 16-bit", rgba8, rgba16, 0, 0, wide, wide, false},
        {"windows overlapping", rgba16, rgba16, 0, 0, box(-5, -3, 1500, 30), box(-9, 0, 1490, 37), false},
        {"one pixel", rgb8, rgb8, 0, 0, box(0, 0, 0, 0), box(0, 0, 0, 0), false},
        {"one column", rgba8, rgba8, 0, 0, box(7, -20, 7, 20), box(7, -20, 7, 20), false},
        {"planes", rgba16, rgba16, 0, 6, wide, wide, true},
        {"RGBA 8-bit, runs of rows", rgba8, rgba8, 0, 0, runs, runs, false},
        {"RGBA 8-bit, runs of rows apart", rgba8, rgba8, 0, 2, runs, runs, false},
    };
    for (const Case& c : cases) {
        // Each case runs without pool threads and with three.
        for (int threads : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", threads " << threads);
            PoolThreads pool(threads);
            auto lay = [&](Image& i, const Pixel& pixel, std::size_t rowGap, double fill) {
                // Interleaved cases use one block for all samples. Planar ones use one addPixels
                // block per sample, each with the row gap.
                if (!c.planar) return i.addPixels(pixel, rowGap, fill);
                for (const auto& sample : pixel) i.addPixels({sample}, rowGap, fill);
            };
            // The source fill is 0 and the destination fill 7. Only destination slices without a
            // source use the fill, as A does in RGB into RGBA.
            const Scenario s{c.name, [&](Image& i) { lay(i, c.source, c.sourceRowGap, 0); },
                             [&](Image& i) { lay(i, c.destination, c.destinationRowGap, 7); }, c.sourceWindow,
                             c.destinationWindow};
            // copyFromFrame must match the slice-by-slice reference byte for byte.
            EXPECT_EQ(runScenario(s), runScenario(s, copySliceBySlice));
        }
    }
}

// A codec's own runs of rows give what copyFromFrame gives, for every pair of
// types, slices to fill and layouts of any order; and rows converted one at
// a time into a buffer whose rows all lie in one row of memory (y stride 0)
// are those rows.
TEST(RowConversion, RowsEqualCopyFromFrame)
{
    typedef PixelType P;
    // 44 by 16 pixels, with negative x and positive y.
    const Imath::Box2i window = box(-3, 2, 40, 17);
    const std::vector<Scenario> scenarios = {
        {"every type into every type",
         [](Image& i) {
             // 64 source planes, each named C, t, u, of type t, go into destination planes of type
             // u, so every ordered pair of the eight types appears once.
             for (int t = 0; t < 8; ++t)
                 for (int u = 0; u < 8; ++u) i.addPlane(("C" + std::to_string(t) + std::to_string(u)).c_str(), P(t));
         },
         [](Image& i) {
             for (int t = 0; t < 8; ++t)
                 for (int u = 0; u < 8; ++u) i.addPlane(("C" + std::to_string(t) + std::to_string(u)).c_str(), P(u));
         },
         window, window},
        {"A, R, G, B interleaved to R, G, B, A with a slice to fill",
         [](Image& i) {
             // The source rows are 10 bytes apart beyond their pixels.
             i.addPixels({{"A", P::UInt16Scale32768},
                          {"R", P::UInt16Scale32768},
                          {"G", P::UInt16Scale32768},
                          {"B", P::UInt16Scale32768}},
                         10);
         },
         [](Image& i) {
             i.addPixels({{"R", P::UInt10}, {"G", P::UInt10}, {"B", P::UInt10}, {"A", P::UInt10}});
             // Z has no source and takes 0.75.
             i.addPlane("Z", P::Half, 0.75);
         },
         window, window},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const auto copied = runScenario(s);
        const auto inRuns = runScenario(s, [&](FrameBuffer& destination, FrameBuffer& source) {
            // rowsMatchCopy must hold for these buffers, since the row conversion here stands in
            // for copyFromFrame.
            ASSERT_TRUE(rowsMatchCopy(destination, source));
            const RowConversion conversion = rowConversion(destination, source);
            // Rows 2 to 4 go first, then runs of 5 starting at 5, 10 and 15. The last run is cut
            // to 17 - 15 + 1 = 3 rows, so all 16 rows are converted once.
            conversion.convert(window, window.min.y, 3);
            for (int y = window.min.y + 3; y <= window.max.y; y += 5)
                conversion.convert(window, y, std::min(5, window.max.y - y + 1));
        });
        EXPECT_EQ(copied, inRuns);
    }

    // One row of memory for every row, each read out after its conversion.
    Image source(window);
    source.addPixels({{"A", P::Float}, {"R", P::Float}, {"G", P::Float}, {"B", P::Float}});
    std::mt19937 random(99);
    source.randomise(random);
    Image whole(window);
    // The expected values: a plain copy of the Float source into UInt12.
    whole.addPixels({{"R", P::UInt12}, {"G", P::UInt12}, {"B", P::UInt12}});
    whole.buffer().copyFromFrame(source.buffer());
    const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
    std::vector<std::uint16_t> line(3 * width);
    FrameBuffer lineFrame(window);
    // R, G and B are UInt12 samples in a 6-byte pixel of line. A y stride of 0 maps every row onto
    // line, and base is offset by min.x * 6 bytes so that x = min.x lands on line[c].
    for (int c = 0; c < 3; ++c)
        lineFrame.insert(std::string(1, "RGB"[c]).c_str(),
                         Slice(P::UInt12, reinterpret_cast<char*>(line.data() + c) - window.min.x * 6, 6, 0));
    const RowConversion conversion = rowConversion(lineFrame, source.buffer());
    for (int y = window.min.y; y <= window.max.y; ++y) {
        // Without a count only row y is converted. line is checked before the next row overwrites
        // it.
        conversion.convert(window, y);
        for (int x = window.min.x; x <= window.max.x; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(line[std::size_t(x - window.min.x) * 3 + std::size_t(c)],
                          whole.get(std::string(1, "RGB"[c]).c_str(), x, y))
                    << x << ", " << y;
    }
}

// Only where copyFromFrame copies name for name: neither side Y'CbCr, or both.
TEST(RowConversion, MatchesCopyOnlyNameForName)
{
    Image rgb(box(0, 0, 1, 1));
    for (const char* n : {"R", "G", "B"}) rgb.addPlane(n, PixelType::UInt8);
    Image yuv(box(0, 0, 1, 1));
    for (const char* n : {"Y", "Cb", "Cr"}) yuv.addPlane(n, PixelType::UInt8);
    Image alpha(box(0, 0, 1, 1));
    alpha.addPlane("A", PixelType::UInt8);
    // Neither side is Y'CbCr, so rows match a copy even with no names in common.
    EXPECT_TRUE(rowsMatchCopy(rgb.buffer(), alpha.buffer()));
    // Both sides are Y'CbCr.
    EXPECT_TRUE(rowsMatchCopy(yuv.buffer(), yuv.buffer()));
    // One side Y'CbCr and the other RGB needs the colour conversion, so rows do not match a copy
    // in either direction.
    EXPECT_FALSE(rowsMatchCopy(rgb.buffer(), yuv.buffer()));
    EXPECT_FALSE(rowsMatchCopy(yuv.buffer(), rgb.buffer()));
}
