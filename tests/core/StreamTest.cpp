/*
 * Checks StdIOStream, whose mode 0 opens an existing file read-only and mode 1 creates or empties
 * a file that is then written and read, through writes, reads, seeks, positioned reads, truncation
 * and open failures on files in the test scratch directory. A MemoryStream checks the
 * seek-then-read readAt that a stream without its own one gets. The rest covers the FileHandle
 * registry: registerStream hands out nonzero handles from a replaceable generator, lookupStream
 * maps them back, unregisterStream forgets a stream and closeStream also deletes it, while
 * createFileStream and openFileStream open and register a file, returning 0 on failure.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "core/IOStream.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/Scratch.h"

using namespace vevido;
using QelMxf::StdIOStream;
using vevido::test::errorOf;

namespace {

std::string TmpPath(const std::string& Name)
{
    return vevido::test::scratchPath(Name);
}

void WriteFile(const std::string& Path, const std::string& Content)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Content;
}

std::string ReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Byte i is the low 8 bits of i*7+1, so 0 gives 1 and 40 gives 25; as 7 is odd, any 256
// consecutive bytes differ, so a read at a wrong offset shows up.
std::vector<UInt8> Pattern(std::size_t n)
{
    std::vector<UInt8> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<UInt8>(i * 7 + 1);
    return v;
}

} // namespace

TEST(StdIOStream, WriteReadBackAndSize)
{
    std::string Path = TmpPath("stream_basic.bin");
    std::vector<UInt8> Data = Pattern(1000);
    {
        StdIOStream s(Path.c_str(), 1);
        EXPECT_EQ(s.size(), 0);
        EXPECT_EQ(s.write(Data.data(), 10), 10);
        // Mode 1 started the file empty, and size already includes the 10 buffered bytes.
        EXPECT_EQ(s.size(), 10) << "size without flush";
        EXPECT_EQ(s.write(Data.data() + 10, 990), 990);
        EXPECT_EQ(s.tell(), 1000);
        EXPECT_EQ(s.flush(), 0);

        // After the flush, seeking back to 100 and reading 50 must give bytes 100 to 149 of the
        // pattern.
        EXPECT_EQ(s.seek(100), 0);
        std::vector<UInt8> Back(50);
        EXPECT_EQ(s.read(Back.data(), 50), 50);
        EXPECT_EQ(std::vector<UInt8>(Data.begin() + 100, Data.begin() + 150), Back);
    }
    std::string OnDisk = ReadFile(Path);
    ASSERT_EQ(OnDisk.size(), 1000u);
    EXPECT_EQ(0, std::memcmp(OnDisk.data(), Data.data(), 1000));
}

TEST(StdIOStream, ReadAtEndAndShortRead)
{
    std::string Path = TmpPath("stream_end.bin");
    WriteFile(Path, "0123456789");
    StdIOStream s(Path.c_str(), 0);
    UInt8 Buffer[32];
    EXPECT_EQ(s.seek(6), 0);
    EXPECT_EQ(s.read(Buffer, 32), 4) << "a short read is not a failure";
    EXPECT_EQ(s.read(Buffer, 32), 0) << "end of file reads 0, not -1";
    EXPECT_EQ(s.tell(), 10);
}

TEST(StdIOStream, ReadAtLeavesThePosition)
{
    std::string Path = TmpPath("stream_read_at.bin");
    std::vector<UInt8> Data = Pattern(300);
    WriteFile(Path, std::string(Data.begin(), Data.end()));
    StdIOStream s(Path.c_str(), 0);
    ASSERT_EQ(s.seek(5), 0);
    std::vector<UInt8> Back(50);
    // readAt does not move the stream: the position set to 5 is still 5 afterwards, and the next
    // plain read gets Data[5].
    EXPECT_EQ(s.readAt(100, Back.data(), 50), 50);
    EXPECT_EQ(Back, std::vector<UInt8>(Data.begin() + 100, Data.begin() + 150));
    EXPECT_EQ(s.tell(), 5);
    // From 280 only 20 of the 300 bytes remain; past the end it returns 0, and an offset of
    // UINT64_MAX is an error, -1.
    EXPECT_EQ(s.readAt(280, Back.data(), 50), 20) << "a short read is not a failure";
    EXPECT_EQ(s.readAt(1000, Back.data(), 50), 0);
    EXPECT_EQ(s.readAt(UINT64_MAX, Back.data(), 50), -1);
    UInt8 b;
    EXPECT_EQ(s.read(&b, 1), 1);
    EXPECT_EQ(b, Data[5]);
}

TEST(IOStream, ReadAtOfAStreamWithoutOneSeeksAndReads)
{
    vevido::test::MemoryStream s(Pattern(40));
    // MaxRead caps each read at 8 bytes, so readAt makes one read call and returns 8 of the 16
    // asked for rather than looping.
    s.MaxRead = 8;
    UInt8 Back[16];
    EXPECT_EQ(s.readAt(30, Back, 16), 8);
    EXPECT_EQ(Back[0], Pattern(40)[30]);
    EXPECT_EQ(s.SeekCalls, 1u);
    EXPECT_EQ(s.ReadCalls, 1u);
    // When the seek fails readAt gives -1 without calling read, so ReadCalls stays 1.
    s.FailSeeks = true;
    EXPECT_EQ(s.readAt(0, Back, 16), -1);
    EXPECT_EQ(s.ReadCalls, 1u);
}

TEST(StdIOStream, SeekPastEnd)
{
    std::string Path = TmpPath("stream_seek.bin");
    WriteFile(Path, "abc");
    StdIOStream s(Path.c_str(), 0);
    // Seeking past the end succeeds and sets the position, but reading there gives 0 and the size
    // stays 3; UINT64_MAX is refused.
    EXPECT_EQ(s.seek(1000), 0);
    EXPECT_EQ(s.tell(), 1000);
    UInt8 b;
    EXPECT_EQ(s.read(&b, 1), 0);
    EXPECT_EQ(s.size(), 3);
    EXPECT_EQ(s.seek(UINT64_MAX), -1);
}

TEST(StdIOStream, Truncate)
{
    std::string Path = TmpPath("stream_truncate.bin");
    std::vector<UInt8> Data = Pattern(100);
    StdIOStream s(Path.c_str(), 1);
    ASSERT_EQ(s.write(Data.data(), 100), 100);
    ASSERT_EQ(s.seek(40), 0);
    // With the position at 40, the all-ones length cuts the file at the current position, leaving
    // size 40.
    EXPECT_EQ(s.truncate(0xffffffffffffffffULL), 0);
    EXPECT_EQ(s.size(), 40);

    // Growing to 200 keeps the first 40 bytes and fills bytes 40 to 199 with zeros, as the loop
    // below checks.
    EXPECT_EQ(s.truncate(200), 0);
    EXPECT_EQ(s.size(), 200);
    ASSERT_EQ(s.seek(0), 0);
    std::vector<UInt8> Back(200);
    EXPECT_EQ(s.read(Back.data(), 200), 200);
    EXPECT_EQ(0, std::memcmp(Back.data(), Data.data(), 40));
    for (int i = 40; i < 200; ++i) ASSERT_EQ(Back[i], 0) << i;
}

TEST(StdIOStream, ModeOneEmptiesAndCreatesPrivateFile)
{
    std::string Path = TmpPath("stream_mode1.bin");
    WriteFile(Path, "old content");
    {
        StdIOStream s(Path.c_str(), 1);
        EXPECT_EQ(s.size(), 0);
    }
    EXPECT_EQ(ReadFile(Path), "");

    std::string Fresh = TmpPath("stream_mode1_new.bin");
    // Removed first so mode 1 has to create the file and set its permissions.
    std::remove(Fresh.c_str());
    { StdIOStream s(Fresh.c_str(), 1); }
    struct stat st {};
    ASSERT_EQ(stat(Fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "only the owner may read or write";
    EXPECT_EQ(st.st_mode & 0600, 0600u);
}

TEST(StdIOStream, OpenFailures)
{
    std::string Missing = TmpPath("does_not_exist.bin");
    std::remove(Missing.c_str());
    // Mode 0 on a missing file throws IoExc with this text, and mode 1 in a directory that does
    // not exist throws as well.
    EXPECT_EQ(errorOf<QelMxf::IoExc>([&] { StdIOStream s(Missing.c_str(), 0); }), "Failed to open file.");
    EXPECT_THROW(StdIOStream((TmpPath("no_dir") + "/x.bin").c_str(), 1), QelMxf::IoExc);
}

TEST(StdIOStream, ReadOnlyStreamRefusesWrites)
{
    std::string Path = TmpPath("stream_ro.bin");
    WriteFile(Path, "abc");
    StdIOStream s(Path.c_str(), 0);
    const UInt8 b = 1;
    // On a read-only stream, write and truncate report failure by return value rather than by
    // exception.
    EXPECT_EQ(s.write(&b, 1), -1);
    EXPECT_NE(s.truncate(1), 0);
    // The stream stays usable.
    UInt8 r[3];
    EXPECT_EQ(s.read(r, 3), 3);
}

namespace {

// A stream that only counts its deletion.
class DummyStream : public QelMxf::IOStream {
public:
    // Deleted, when given, counts destructions so tests can tell closeStream from
    // unregisterStream; the other members succeed without storing data.
    explicit DummyStream(int* Deleted = nullptr) : Deleted(Deleted) {}
    ~DummyStream() override
    {
        if (Deleted) ++*Deleted;
    }
    Int32 seek(UInt64) override { return 0; }
    Int64 read(UInt8*, std::size_t) override { return 0; }
    Int64 write(const UInt8*, std::size_t Count) override { return static_cast<Int64>(Count); }
    Int64 tell() override { return 0; }
    Int32 flush() override { return 0; }
    Int32 truncate(UInt64) override { return 0; }
    Int64 size() override { return 0; }
    int* Deleted;
};

std::vector<int> Draws;
std::size_t DrawIndex;
int ScriptedDraw()
{
    // Cycles through Draws, starting over after the last entry, so a test scripts the exact values
    // drawn.
    return Draws[DrawIndex++ % Draws.size()];
}

int SequentialDraw()
{
    static int Next = 0;
    // Yields 1, 2 and on up to 32767, then 1 again, never 0.
    Next = Next % 32767 + 1;
    return Next;
}

// Restores the default generator when a test ends.
struct GeneratorGuard {
    // SetFileHandleGenerator returns the generator it replaces, which the destructor puts back
    // when the test returns.
    explicit GeneratorGuard(FileHandleGenerator g) { Old = SetFileHandleGenerator(g); }
    ~GeneratorGuard() { SetFileHandleGenerator(Old); }
    FileHandleGenerator Old;
};

} // namespace

TEST(FileHandles, HandlesAreNonZeroAndUnique)
{
    DummyStream a, b, c;
    std::size_t Before = RegisteredStreamCount();
    FileHandle ha = registerStream(&a);
    FileHandle hb = registerStream(&b);
    FileHandle hc = registerStream(&c);
    for (FileHandle h : {ha, hb, hc}) {
        EXPECT_NE(h, 0u);
        EXPECT_LE(h, MaxFileHandle);
    }
    EXPECT_NE(ha, hb);
    EXPECT_NE(hb, hc);
    EXPECT_NE(ha, hc);
    EXPECT_EQ(lookupStream(ha), &a);
    EXPECT_EQ(lookupStream(hc), &c);
    unregisterStream(ha);
    unregisterStream(hb);
    unregisterStream(hc);
    EXPECT_EQ(RegisteredStreamCount(), Before);
}

TEST(FileHandles, CollisionsAndZeroAreDrawnAgain)
{
    GeneratorGuard Guard(&ScriptedDraw);
    // Trace: 0 is rejected and 5 becomes ha; then 5 collides, 0 is rejected, 5 collides again and
    // 7 becomes hb, six draws in all; the next draw, 32768 + 9, is reduced to 9.
    Draws = {0, 5, 5, 0, 5, 7, 32768 + 9};
    DrawIndex = 0;
    DummyStream a, b, c;
    FileHandle ha = registerStream(&a);
    FileHandle hb = registerStream(&b);
    EXPECT_EQ(ha, 5u);
    EXPECT_EQ(hb, 7u);
    EXPECT_EQ(DrawIndex, 6u);
    // Draws beyond the range are kept inside it.
    FileHandle hc = registerStream(&c);
    EXPECT_EQ(hc, 9u);

    // A removed handle may be handed out again.
    unregisterStream(ha);
    Draws = {5};
    DrawIndex = 0;
    FileHandle again = registerStream(&a);
    EXPECT_EQ(again, 5u);
    unregisterStream(again);
    unregisterStream(hb);
    unregisterStream(hc);
}

TEST(FileHandles, LookupOfUnknownHandleThrows)
{
    // None of 0, 32767 and 40000 is registered here, so each lookup throws LogicExc with the same
    // text.
    for (FileHandle h : {0u, 32767u, 40000u}) {
        EXPECT_EQ(errorOf<QelMxf::LogicExc>([&] { lookupStream(h); }), "Don't have requested FileHandle")
            << "handle " << h;
    }
}

TEST(FileHandles, UnregisterLeavesStreamToItsOwner)
{
    int Deleted = 0;
    DummyStream s(&Deleted);
    FileHandle h = registerStream(&s);
    unregisterStream(h);
    // Unregistering does not delete, so the owner can still use the stream while its handle no
    // longer resolves.
    EXPECT_EQ(Deleted, 0);
    EXPECT_EQ(s.write(nullptr, 3), 3);
    EXPECT_THROW(lookupStream(h), QelMxf::LogicExc);
    // Unknown handles are ignored.
    unregisterStream(h);
    closeStream(h);
    closeStream(0);
}

TEST(FileHandles, CloseStreamDeletesTheStream)
{
    int Deleted = 0;
    // closeStream deletes the stream made with new, so Deleted becomes 1.
    FileHandle h = registerStream(new DummyStream(&Deleted));
    closeStream(h);
    EXPECT_EQ(Deleted, 1);
    EXPECT_THROW(lookupStream(h), QelMxf::LogicExc);
}

TEST(FileHandles, CreateCloseAndReopen)
{
    std::string Path = TmpPath("handles_file.bin");
    std::size_t Before = RegisteredStreamCount();
    FileHandle w = createFileStream(Path.c_str());
    ASSERT_NE(w, 0u);
    const UInt8 Data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(lookupStream(w)->write(Data, 5), 5);
    closeStream(w);
    EXPECT_EQ(RegisteredStreamCount(), Before);

    // openFileStream opens read-only: the 5 bytes written through createFileStream read back, but
    // the write below fails.
    FileHandle r = openFileStream(Path.c_str());
    ASSERT_NE(r, 0u);
    UInt8 Back[5] = {};
    EXPECT_EQ(lookupStream(r)->read(Back, 5), 5);
    EXPECT_EQ(0, std::memcmp(Back, Data, 5));
    EXPECT_EQ(lookupStream(r)->write(Data, 1), -1) << "opened read-only";
    closeStream(r);
}

TEST(FileHandles, OpenOfMissingPathRegistersNothing)
{
    std::string Missing = TmpPath("handles_missing.bin");
    std::remove(Missing.c_str());
    std::size_t Before = RegisteredStreamCount();
    // Both opening functions report failure as handle 0 and register nothing.
    EXPECT_EQ(openFileStream(Missing.c_str()), 0u);
    EXPECT_EQ(createFileStream((TmpPath("no_such_dir") + "/f.bin").c_str()), 0u);
    EXPECT_EQ(RegisteredStreamCount(), Before);
}

TEST(FileHandles, FullRegistryRefusesNewStreams)
{
    GeneratorGuard Guard(&SequentialDraw);
    DummyStream Shared;
    std::vector<FileHandle> Taken;
    while (RegisteredStreamCount() < MaxFileHandle) Taken.push_back(registerStream(&Shared));

    // Every handle is taken, so one more registration throws LogicExc with this text.
    EXPECT_EQ(errorOf<QelMxf::LogicExc>([&] { registerStream(&Shared); }), "No free FileHandle");

    // The opening functions delete the stream they made and return 0.
    std::string Path = TmpPath("handles_full.bin");
    EXPECT_EQ(createFileStream(Path.c_str()), 0u);
    EXPECT_EQ(openFileStream(Path.c_str()), 0u);
    EXPECT_EQ(RegisteredStreamCount(), static_cast<std::size_t>(MaxFileHandle));

    // One freed handle is found again.
    unregisterStream(Taken.back());
    // SequentialDraw keeps cycling until it reaches the one freed value, which is then handed out.
    Taken.back() = registerStream(&Shared);
    EXPECT_NE(Taken.back(), 0u);

    for (FileHandle h : Taken) unregisterStream(h);
    EXPECT_EQ(RegisteredStreamCount(), 0u);
}
