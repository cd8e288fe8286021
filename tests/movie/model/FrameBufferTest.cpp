/*
 * Tests FrameBuffer construction from a size or from a window, its name-keyed slices, the Slice
 * defaults, and that a data chunk attached to the buffer stays alive after the pointer that
 * created it is gone.
 */
#include "movie/model/FrameBuffer.h"

#include "core/DataChunk.h"
#include "core/Exceptions.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace QelFiles;
using vevido::test::errorOf;

namespace {

Imath::Box2i box(int x0, int y0, int x1, int y1)
{
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

} // namespace

TEST(FrameBuffer, Windows)
{
    // A width and height give a window from (0, 0) to (width - 1, height - 1), so 1 by 1 is the
    // single pixel (0, 0) and 1920 by 1080 ends at (1919, 1079). The matrix selector starts at 2.
    vevido::SmartPtr<FrameBuffer> one(new FrameBuffer(1, 1));
    EXPECT_EQ(one->dataWindow, box(0, 0, 0, 0));
    EXPECT_EQ(one->yCbCrMatrix, 2);
    vevido::SmartPtr<FrameBuffer> pixel(new FrameBuffer(box(7, -3, 7, -3)));
    EXPECT_EQ(pixel->dataWindow, box(7, -3, 7, -3));
    vevido::SmartPtr<FrameBuffer> hd(new FrameBuffer(1920, 1080));
    EXPECT_EQ(hd->dataWindow, box(0, 0, 1919, 1079));
    EXPECT_EQ(hd->yCbCrMatrix, 2);

    const char* invalid = "Invalid dimensions for FrameBuffer";
    // A zero or negative size, or a window whose max is below its min on either axis, throws
    // ArgExc with this message.
    EXPECT_EQ(errorOf([] { FrameBuffer(0, 5); }), invalid);
    EXPECT_EQ(errorOf([] { FrameBuffer(5, 0); }), invalid);
    EXPECT_EQ(errorOf([] { FrameBuffer(-1, 5); }), invalid);
    EXPECT_EQ(errorOf([] { FrameBuffer(box(5, 0, 4, 0)); }), invalid);
    EXPECT_EQ(errorOf([] { FrameBuffer(box(0, 5, 0, 4)); }), invalid);
    EXPECT_THROW(FrameBuffer(0, 5), QelMxf::ArgExc);
}

TEST(FrameBuffer, SlicesByName)
{
    vevido::SmartPtr<FrameBuffer> buffer(new FrameBuffer(4, 4));
    for (const char* name : {"R", "G", "B", "A"})
        buffer->insert(name, Slice(PixelType::UInt8));
    // Replaces the UInt8 "R". The arguments are type, base, x stride, y stride, x sampling, y
    // sampling and fill value.
    buffer->insert("R", Slice(PixelType::Float, nullptr, 4, 16, 1, 1, 1.0));
    std::vector<std::string> names;
    for (const auto& entry : buffer->slices)
        names.push_back(entry.first.text());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
    ASSERT_NE(buffer->findSlice("R"), nullptr);
    EXPECT_EQ(buffer->findSlice("R")->type, PixelType::Float);
    EXPECT_EQ(buffer->findSlice("R")->fillValue, 1.0);

    // findSlice treats an empty name as simply not found. insert throws for it and adds nothing.
    EXPECT_EQ(buffer->findSlice(""), nullptr);
    EXPECT_EQ(buffer->findSlice("Y"), nullptr);
    EXPECT_EQ(errorOf([&] { buffer->insert("", Slice()); }), "Frame buffer slice name cannot be an empty string.");
    EXPECT_EQ(buffer->slices.size(), 4u);

    const std::string longName(300, 's');
    buffer->insert(longName.c_str(), Slice(PixelType::Half));
    ASSERT_NE(buffer->findSlice(longName.c_str()), nullptr);
    // Names are cut to 255 characters, so the long name and the cut name reach the same slice.
    EXPECT_EQ(buffer->findSlice(longName.c_str()), buffer->findSlice(std::string(255, 's').c_str()));
    EXPECT_EQ(buffer->findSlice(longName.c_str())->type, PixelType::Half);

    // hasYCbCr needs all of Y, Cb and Cr, and two of them are not enough.
    EXPECT_FALSE(buffer->hasYCbCr());
    buffer->insert("Y", Slice());
    buffer->insert("Cb", Slice());
    EXPECT_FALSE(buffer->hasYCbCr());
    buffer->insert("Cr", Slice());
    EXPECT_TRUE(buffer->hasYCbCr());
}

TEST(FrameBuffer, DefaultSlice)
{
    const Slice slice;
    EXPECT_EQ(slice.type, PixelType::UInt8);
    EXPECT_EQ(slice.base, nullptr);
    EXPECT_EQ(slice.xStride, 0u);
    EXPECT_EQ(slice.yStride, 0u);
    EXPECT_EQ(slice.xSampling, 1);
    EXPECT_EQ(slice.ySampling, 1);
    EXPECT_EQ(slice.fillValue, 0.0);
    EXPECT_FALSE(slice.xFlag);
    EXPECT_FALSE(slice.yFlag);
}

TEST(FrameBuffer, AttachedChunkLivesWithTheBuffer)
{
    vevido::SmartPtr<FrameBuffer> buffer(new FrameBuffer(box(100, 50, 103, 51)));
    {
        vevido::SmartPtr<vevido::DataChunk> chunk(new vevido::DataChunk(8));
        for (int i = 0; i < 8; ++i)
            chunk->Data[i] = std::uint8_t(10 + i);
        // Memory starting at pixel (100, 50): base lies before it.
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(chunk->Data);
        // The window is 4 by 2 one-byte pixels, so the chunk's 8 bytes fit with xStride 1 and
        // yStride 4. base is moved back by 100 * 1 + 50 * 4 = 300 bytes so that pixel (100, 50)
        // lands on Data[0].
        char* base = reinterpret_cast<char*>(start - 100 * 1 - 50 * 4);
        buffer->insert("R", Slice(PixelType::UInt8, base, 1, 4));
        // The buffer keeps a share of the chunk, so the memory outlives the local pointer that
        // ends with this block.
        buffer->attachChunk(chunk);
    }
    const Slice& r = *buffer->findSlice("R");
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(r.base);
    EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(base + 100 * r.xStride + 50 * r.yStride), 10);
    // Pixel (103, 51) is 103 + 51 * 4 - 300 = 7 bytes in, where the loop stored 10 + 7.
    EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(base + 103 * r.xStride + 51 * r.yStride), 17);
    EXPECT_EQ(buffer->chunks.size(), 1u);
}
