#include "movie/codecs/MemoryFile.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "CodecTestSupport.h"

using namespace QelFiles;
using QelMxf::UInt8;
using namespace QelFiles::test;

namespace {

vevido::DataChunkPtr tenBytes()
{
    const UInt8 bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    return vevido::DataChunkPtr(new vevido::DataChunk(10, bytes));
}

} // namespace

TEST(MemoryFile, ReadingClampsToTheEnd)
{
    vevido::DataChunkPtr chunk = tenBytes();
    MemoryFile in(chunk.GetPtr());
    UInt8 out[100] = {};
    EXPECT_EQ(in.read(out, 4), 4u);
    EXPECT_EQ(in.position, 4u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(in.read(out, 100), 6u);
    EXPECT_EQ(in.position, 10u);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(in.read(out, 1), 0u);
    EXPECT_EQ(in.position, 10u);
    EXPECT_EQ(&in.data(), chunk.GetPtr());
}

TEST(MemoryFile, PointersAndSeeksStayWithinTheData)
{
    vevido::DataChunkPtr chunk = tenBytes();
    MemoryFile in(chunk.GetPtr());
    EXPECT_EQ(errorOf([&] { in.readPointer(11); }), "MemoryRead past end of file");
    EXPECT_THROW(in.readPointer(11), QelMxf::IoExc);
    EXPECT_EQ(in.position, 0u);
    EXPECT_EQ(in.readPointer(10), chunk->Data);
    EXPECT_EQ(in.position, 10u);
    EXPECT_EQ(in.readPointer(0), chunk->Data + 10);

    in.seek(3);
    EXPECT_EQ(*in.readPointer(2), 3);
    in.seek(10);
    EXPECT_EQ(in.position, 10u);
    EXPECT_EQ(errorOf([&] { in.seek(11); }), "Seeking beyond end of file");
    EXPECT_THROW(in.seek(~QelMxf::UInt64(0)), QelMxf::ArgExc);
    EXPECT_EQ(in.position, 10u);
    // A huge request from a hostile length never wraps around.
    in.seek(4);
    EXPECT_THROW(in.readPointer(~QelMxf::UInt64(0) - 2), QelMxf::IoExc);
    EXPECT_EQ(in.position, 4u);
}

TEST(MemoryFile, ReadingNothingOrWriting)
{
    const vevido::DataChunk empty;
    for (const vevido::DataChunk* chunk : {static_cast<const vevido::DataChunk*>(nullptr), &empty}) {
        MemoryFile in(chunk);
        UInt8 byte = 0;
        EXPECT_EQ(errorOf([&] { in.read(&byte, 1); }), "Read Data is NULL");
        EXPECT_EQ(errorOf([&] { in.readPointer(0); }), "Read Data is NULL");
        EXPECT_EQ(errorOf([&] { in.seek(0); }), "Read Data is NULL");
        EXPECT_THROW(in.data(), QelMxf::LogicExc);
        EXPECT_EQ(errorOf([&] { in.write(&byte, 1); }), "Trying to write to read-only file");
        EXPECT_THROW(in.write(&byte, 1), QelMxf::ArgExc);
        EXPECT_EQ(errorOf([&] { in.takeData(); }), "Should only call this when you've been writing.");
        EXPECT_THROW(in.takeData(), QelMxf::NullExc);
    }
    vevido::DataChunkPtr chunk = tenBytes();
    MemoryFile in(chunk.GetPtr());
    EXPECT_THROW(in.write("x", 1), QelMxf::ArgExc);
    EXPECT_EQ(BytesOf(*chunk), BytesOf(*tenBytes()));
}

TEST(MemoryFile, WritingGrowsByTheGranularity)
{
    MemoryFile out(QelMxf::UInt64(0x100000));
    const UInt8 ten[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(out.write(ten, 10), 10u);
    EXPECT_EQ(out.data().Size, 10u);
    EXPECT_EQ(out.data().AllocatedSize, 0x100000u);
    const UInt8* buffer = out.data().Data;

    out.seek(2);
    const UInt8 three[3] = {1, 2, 3};
    out.write(three, 3);
    EXPECT_EQ(out.data().Size, 10u);
    EXPECT_EQ(BytesOf(out.data()), (std::vector<UInt8>{10, 11, 1, 2, 3, 15, 16, 17, 18, 19}));
    std::vector<UInt8> twenty(20, 7);
    out.write(twenty.data(), 20);
    EXPECT_EQ(out.position, 25u);
    EXPECT_EQ(out.data().Size, 25u);
    EXPECT_EQ(out.data().Data, buffer); // within the first MiB: no reallocation
    EXPECT_EQ(out.data().Data[24], 7);
    EXPECT_EQ(errorOf([&] { out.seek(26); }), "Seeking beyond end of file");

    std::vector<UInt8> big(0x100000, 9);
    out.write(big.data(), big.size());
    EXPECT_EQ(out.data().Size, 25u + 0x100000u);
    EXPECT_EQ(out.data().AllocatedSize, 0x200000u);
    EXPECT_EQ(out.data().Data[4], 3);

    UInt8 back[3] = {};
    out.seek(2);
    EXPECT_EQ(out.read(back, 3), 3u);
    EXPECT_EQ(back[2], 3);
}

TEST(MemoryFile, TakenDataIsShared)
{
    MemoryFile out(QelMxf::UInt64(0));
    vevido::DataChunkPtr first = out.takeData();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Size, 0u);
    EXPECT_EQ(out.takeData().GetPtr(), first.GetPtr());
    out.write("abc", 3);
    EXPECT_EQ(first->Size, 3u);
    EXPECT_EQ(first->AllocatedSize, 3u); // granularity 0: exactly what is needed

    vevido::DataChunkPtr kept;
    {
        MemoryFile scoped(QelMxf::UInt64(16));
        scoped.write("hello", 5);
        kept = scoped.takeData();
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kept->Data), kept->Size), "hello");
}

// Writing into a chunk given starts at its first byte and keeps its memory
// while what is written fits; the file hands out that chunk.
TEST(MemoryFile, WritingIntoAChunkKeepsItsMemory)
{
    vevido::DataChunkPtr chunk = tenBytes();
    const UInt8* memory = chunk->Data;
    MemoryFile out(chunk, 4);
    EXPECT_EQ(out.data().Size, 0u);
    const UInt8 bytes[3] = {7, 7, 7};
    EXPECT_EQ(out.write(bytes, 3), 3u);
    EXPECT_EQ(out.takeData().GetPtr(), chunk.GetPtr());
    EXPECT_EQ(chunk->Data, memory);
    EXPECT_EQ(BytesOf(*chunk), std::vector<UInt8>({7, 7, 7}));
    const UInt8 more[9] = {};
    out.write(more, 9);
    EXPECT_EQ(chunk->Size, 12u);
    EXPECT_EQ(chunk->AllocatedSize, 12u); // grown in steps of 4
    EXPECT_EQ(errorOf([] { MemoryFile none(vevido::DataChunkPtr(), 1); }),
              "Should only call this when you've been writing.");
}

// A chunk is taken again once nothing else holds it and it has room; held
// elsewhere or too small, a new one is made and kept instead.
TEST(ChunkReuse, TakesTheLastChunkOnceLetGo)
{
    ChunkReuse reuse;
    vevido::DataChunkPtr first = reuse.take(100);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Size, 100u);
    vevido::DataChunk* const firstChunk = first.GetPtr();

    vevido::DataChunkPtr second = reuse.take(100); // the first still held here
    EXPECT_NE(second.GetPtr(), firstChunk);
    vevido::DataChunk* const secondChunk = second.GetPtr();
    first = nullptr;
    second = nullptr;

    vevido::DataChunkPtr third = reuse.take(60);
    EXPECT_EQ(third.GetPtr(), secondChunk);
    EXPECT_EQ(third->Size, 60u);
    third = nullptr;
    vevido::DataChunkPtr fourth = reuse.take(100);
    EXPECT_EQ(fourth.GetPtr(), secondChunk); // its memory still holds 100
    fourth = nullptr;
    vevido::DataChunkPtr larger = reuse.take(101);
    EXPECT_EQ(larger->Size, 101u);
    EXPECT_GE(larger->AllocatedSize, 101u);
}

// Kept two, a codec whose last chunk is still held (written behind the
// caller) while it makes the next takes the two by turns: no new memory
// once both exist; a third in use at once takes the place of one held.
TEST(ChunkReuse, KeptTwoTakesThemByTurns)
{
    ChunkReuse reuse(2);
    vevido::DataChunkPtr held = reuse.take(100);
    vevido::DataChunk* const first = held.GetPtr();
    vevido::DataChunkPtr next = reuse.take(100);
    vevido::DataChunk* const second = next.GetPtr();
    EXPECT_NE(second, first);
    for (int frame = 0; frame < 4; ++frame) {
        held = next; // written behind while the next is made
        next = reuse.take(100);
        EXPECT_EQ(next.GetPtr(), frame % 2 == 0 ? first : second) << "frame " << frame;
    }
    vevido::DataChunkPtr third = reuse.take(100); // both held
    vevido::DataChunk* const thirdChunk = third.GetPtr();
    EXPECT_NE(thirdChunk, first);
    EXPECT_NE(thirdChunk, second);
    third = nullptr;
    held = nullptr;
    next = nullptr;
    vevido::DataChunkPtr after = reuse.take(100);
    EXPECT_TRUE(after.GetPtr() == thirdChunk || after.GetPtr() == first || after.GetPtr() == second)
        << "one of those kept";
}

// A chunk whose memory cannot be had (more than any object may hold) fails
// with bad_alloc, its place left empty, the memory it was to replace gone:
// the next take skips the empty place when reusing and fills it first when
// making a new one, keeping the other chunk beside it.
TEST(ChunkReuse, AnAllocationThatFailedLeavesAPlaceTakenNext)
{
    ChunkReuse reuse(2);
    vevido::DataChunkPtr first = reuse.take(100);
    vevido::DataChunkPtr second = reuse.take(10);
    vevido::DataChunk* const secondChunk = second.GetPtr();
    first = nullptr; // free but short: its place is taken
    EXPECT_THROW(reuse.take(UINT64_MAX), std::bad_alloc);

    second = nullptr; // free, but short of 50
    vevido::DataChunkPtr third = reuse.take(50);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Size, 50u);
    EXPECT_NE(third.GetPtr(), secondChunk);
    vevido::DataChunkPtr fourth = reuse.take(10); // the third held
    EXPECT_EQ(fourth.GetPtr(), secondChunk) << "kept beside the empty place";
    EXPECT_EQ(fourth->Size, 10u);
}
