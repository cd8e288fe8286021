/*
 * Exercises DataChunk, a byte buffer whose Size can be below its AllocatedSize, through growth by
 * Granularity, shrinking, setting and appending, deep copies, views of bytes it does not own and
 * refusal of huge sizes. Results are compared as vectors made by the Bytes helper.
 */
#include "core/DataChunk.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Bytes.h"

using namespace vevido;

namespace {

std::vector<UInt8> Bytes(const DataChunk& c)
{
    return test::BytesOf(c);
}

} // namespace

TEST(DataChunk, EmptyConstructionsAllocateNothing)
{
    DataChunk a;
    DataChunk b(0);
    DataChunk c(0, nullptr);
    for (DataChunk* d : {&a, &b, &c}) {
        EXPECT_EQ(d->Data, nullptr);
        EXPECT_EQ(d->AllocatedSize, 0u);
        EXPECT_EQ(d->Size, 0u);
        EXPECT_EQ(d->Granularity, 0u);
        EXPECT_FALSE(d->ExternalBuffer);
    }
}

TEST(DataChunk, SizedConstructionAllocatesExactly)
{
    DataChunk a(10);
    EXPECT_EQ(a.Size, 10u);
    EXPECT_EQ(a.AllocatedSize, 10u);
    ASSERT_NE(a.Data, nullptr);

    const UInt8 Src[3] = {1, 2, 3};
    DataChunk b(3, Src);
    EXPECT_EQ(Bytes(b), (std::vector<UInt8>{1, 2, 3}));
    EXPECT_EQ(b.AllocatedSize, 3u);
}

TEST(DataChunk, GrowthFollowsGranularity)
{
    struct Case {
        UInt64 Granularity;
        UInt64 NewSize;
        UInt64 Allocated;
    };
    // Allocation rounds the new size up to a multiple of Granularity, e.g. 33 with 32 gives 64; a
    // Granularity of 0 allocates exactly the size asked.
    const Case Cases[] = {
        {32, 1, 32}, {32, 32, 32}, {32, 33, 64}, {32, 64, 64}, {0, 1, 1}, {0, 33, 33}, {1000, 1, 1000},
    };
    for (const Case& c : Cases) {
        DataChunk d;
        d.Granularity = c.Granularity;
        d.Resize(c.NewSize);
        EXPECT_EQ(d.AllocatedSize, c.Allocated) << c.Granularity << " " << c.NewSize;
        EXPECT_EQ(d.Size, c.NewSize);
    }
}

TEST(DataChunk, ShrinkKeepsBufferAndBytesReappear)
{
    DataChunk d;
    d.Resize(10);
    for (int i = 0; i < 10; ++i) d.Data[i] = static_cast<UInt8>(i + 1);
    UInt8* Buffer = d.Data;
    // Shrinking only lowers Size: the buffer and the bytes past the new Size stay, so growing back
    // to 8 within the 10 allocated shows 5 to 8 again.
    d.Resize(4);
    EXPECT_EQ(d.AllocatedSize, 10u);
    d.Resize(8);
    EXPECT_EQ(d.AllocatedSize, 10u);
    EXPECT_EQ(d.Data, Buffer);
    EXPECT_EQ(Bytes(d), (std::vector<UInt8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DataChunk, GrowthKeepsContents)
{
    DataChunk d;
    const UInt8 Src[4] = {9, 8, 7, 6};
    d.SetBytes(4, Src);
    d.Resize(1000);
    EXPECT_EQ(0, std::memcmp(d.Data, Src, 4));

    // Growth without keeping the contents, as a reader about to overwrite.
    d.Size = 0;
    d.Resize(5000, false);
    EXPECT_EQ(d.Size, 5000u);
}

TEST(DataChunk, ResizeBufferMakesRoomOnly)
{
    DataChunk d;
    const UInt8 Src[2] = {1, 2};
    d.SetBytes(2, Src);
    d.Granularity = 16;
    // ResizeBuffer rounds 20 up to 32 at granularity 16 but keeps Size at 2; the later request for
    // 10 does not shrink it.
    d.ResizeBuffer(20);
    EXPECT_EQ(d.Size, 2u);
    EXPECT_EQ(d.AllocatedSize, 32u);
    EXPECT_EQ(Bytes(d), (std::vector<UInt8>{1, 2}));
    d.ResizeBuffer(10);
    EXPECT_EQ(d.AllocatedSize, 32u);
}

TEST(DataChunk, SetBytesAtOffsetGrows)
{
    DataChunk d;
    const UInt8 Four[4] = {1, 2, 3, 4};
    d.SetBytes(4, Four);
    const UInt8 Two[2] = {0xaa, 0xbb};
    // Writing two bytes at offset 6 of a 4-byte chunk grows Size to 8.
    d.SetBytes(2, Two, 6);
    EXPECT_EQ(d.Size, 8u);
    EXPECT_EQ(d.Data[6], 0xaa);
    EXPECT_EQ(d.Data[7], 0xbb);
    EXPECT_EQ(0, std::memcmp(d.Data, Four, 4));

    // Inside the chunk: no shrink.
    d.SetBytes(1, Two, 0);
    EXPECT_EQ(d.Size, 8u);
    EXPECT_EQ(d.Data[0], 0xaa);
}

TEST(DataChunk, SetNeverShrinks)
{
    const UInt8 Five[5] = {1, 2, 3, 4, 5};
    const UInt8 Three[3] = {7, 8, 9};

    DataChunk Long(5, Five);
    DataChunk Short(3, Three);
    // Set copies the source over the front: Long keeps its last two bytes because Set never lowers
    // Size, while Short2 grows to five.
    Long.Set(Short);
    EXPECT_EQ(Bytes(Long), (std::vector<UInt8>{7, 8, 9, 4, 5}));

    DataChunk Short2(3, Three);
    DataChunkPtr LongPtr = new DataChunk(5, Five);
    Short2.Set(LongPtr);
    EXPECT_EQ(Bytes(Short2), (std::vector<UInt8>{1, 2, 3, 4, 5}));
}

TEST(DataChunk, AppendForms)
{
    const UInt8 A[2] = {1, 2};
    const UInt8 B[3] = {3, 4, 5};
    DataChunk d(2, A);
    d.AppendBytes(0, B);
    EXPECT_EQ(d.Size, 2u);
    EXPECT_EQ(d.AllocatedSize, 2u);

    d.AppendBytes(3, B);
    EXPECT_EQ(Bytes(d), (std::vector<UInt8>{1, 2, 3, 4, 5}));

    DataChunk Other(2, A);
    d.Append(Other);
    DataChunkPtr OtherPtr = new DataChunk(3, B);
    d.Append(OtherPtr);
    EXPECT_EQ(Bytes(d), (std::vector<UInt8>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));

    DataChunk Empty;
    d.Append(Empty);
    EXPECT_EQ(d.Size, 10u);
}

TEST(DataChunk, AppendingOwnBytesSurvivesReallocation)
{
    const UInt8 A[4] = {1, 2, 3, 4};
    DataChunk d(4, A);
    // The test expects the appended bytes intact even though growing from 4 allocated bytes may
    // move the buffer they come from.
    d.AppendBytes(4, d.Data);
    EXPECT_EQ(Bytes(d), (std::vector<UInt8>{1, 2, 3, 4, 1, 2, 3, 4}));
    d.Append(d);
    EXPECT_EQ(d.Size, 16u);
    EXPECT_EQ(d.Data[15], 4);
    // Copying Data[0..3] to offset 14 of a 16-byte chunk grows it to 18, with Data[17] = 4.
    d.SetBytes(4, d.Data, 14);
    EXPECT_EQ(d.Size, 18u);
    EXPECT_EQ(d.Data[17], 4);
}

TEST(DataChunk, CopiesAreDeep)
{
    const UInt8 A[3] = {1, 2, 3};
    DataChunkPtr Src = new DataChunk(3, A);
    Src->Granularity = 64;
    DataChunk FromPtr(Src);
    EXPECT_EQ(Bytes(FromPtr), (std::vector<UInt8>{1, 2, 3}));
    // Construction from a pointer copies the bytes but not Granularity, and allocates just the
    // three bytes.
    EXPECT_EQ(FromPtr.Granularity, 0u);
    EXPECT_EQ(FromPtr.AllocatedSize, 3u);
    EXPECT_NE(FromPtr.Data, Src->Data);

    DataChunk Copy(*Src);
    EXPECT_NE(Copy.Data, Src->Data);
    Copy.Data[0] = 9;
    EXPECT_EQ(Src->Data[0], 1);

    DataChunk Assigned(10);
    Assigned = *Src;
    EXPECT_EQ(Bytes(Assigned), (std::vector<UInt8>{1, 2, 3}));
}

TEST(DataChunk, ViewShowsBytesItDoesNotOwn)
{
    std::vector<UInt8> Outside = {1, 2, 3, 4, 5, 6};
    {
        DataChunk d(10);
        // After the call, Data and AllocatedSize describe the four outside bytes from Outside[1],
        // not the chunk's own ten.
        d.View(Outside.data() + 1, 4);
        EXPECT_EQ(d.Data, Outside.data() + 1);
        EXPECT_EQ(d.AllocatedSize, 4u);
        EXPECT_TRUE(d.ExternalBuffer);
        EXPECT_EQ(Bytes(d), (std::vector<UInt8>{2, 3, 4, 5}));

        // Within the bytes shown, the chunk writes where they lie.
        d.Resize(2);
        const UInt8 Nine = 9;
        // Offset 3 of a view starting at Outside[1] is Outside[4], which becomes 9.
        d.SetBytes(1, &Nine, 3);
        EXPECT_EQ(Outside, (std::vector<UInt8>{1, 2, 3, 4, 9, 6}));
    }
    // Destroyed, it leaves them alone; grown, it copies them into its own.
    EXPECT_EQ(Outside, (std::vector<UInt8>{1, 2, 3, 4, 9, 6}));
    DataChunk d;
    d.View(Outside.data(), 3);
    // Growing past the 3 viewed bytes copies them into a buffer of the chunk's own, so later
    // writes leave Outside unchanged.
    d.Resize(5);
    EXPECT_NE(d.Data, Outside.data());
    EXPECT_FALSE(d.ExternalBuffer);
    EXPECT_EQ(std::vector<UInt8>(d.Data, d.Data + 3), (std::vector<UInt8>{1, 2, 3}));
    d.Data[0] = 7;
    EXPECT_EQ(Outside[0], 1);
}

TEST(DataChunk, HugeRequestsFailCleanly)
{
    DataChunk d(4);
    const UInt8 One = 1;
    // Offset UINT64_MAX plus one byte cannot be addressed; the refusal leaves Size at 4.
    EXPECT_THROW(d.SetBytes(1, &One, UINT64_MAX), std::bad_alloc);
    EXPECT_EQ(d.Size, 4u);
    // More than any object may hold: refused before the allocator is asked.
    for (const UInt64 Huge : {UInt64(PTRDIFF_MAX) + 1, UINT64_MAX}) {
        EXPECT_THROW(d.Resize(Huge), std::bad_alloc);
        EXPECT_THROW(d.ResizeBuffer(Huge), std::bad_alloc);
        EXPECT_THROW(DataChunk{Huge}, std::bad_alloc);
    }
    EXPECT_EQ(d.Size, 4u);
    EXPECT_EQ(d.AllocatedSize, 4u);
    d.Granularity = 1u << 20;
    // Rounding UINT64_MAX - 3 up to a multiple of 2^20 would pass 2^64; that is refused too, with
    // size and allocation unchanged.
    EXPECT_THROW(d.Resize(UINT64_MAX - 3), std::bad_alloc);
    EXPECT_EQ(d.Size, 4u);
    EXPECT_EQ(d.AllocatedSize, 4u);
}

TEST(DataChunk, GetString)
{
    const UInt8 A[3] = {0x00, 0xAB, 0x7F};
    // Each byte prints as two lowercase hex digits, separated by single spaces.
    EXPECT_EQ(DataChunk(3, A).GetString(), "00 ab 7f");
    EXPECT_EQ(DataChunk().GetString(), "");
    EXPECT_EQ(DataChunk(1, A + 1).GetString(), "ab");
}
