// The file object: opening, run-in detection, positions, raw reads and
// writes with their caps and the write-error flag, keys and BER lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "FileTestSupport.h"
#include "core/FileHandles.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/MXFFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Scratch.h"

namespace vevido {
namespace {

using test::Bytes;
using test::MemoryStream;

const UL PackKey = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x02,
                                  0x04, 0x00});

// Scratch path for files the tests create; each test removes its own file.
std::string TempPath(const std::string& Name)
{
    return vevido::test::scratchPath(Name);
}

// Writes Content as the whole file, truncating any older one.
void WriteFile(const std::string& Path, const Bytes& Content)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
}

// ---- Run-in ----------------------------------------------------------------------

TEST(MXFFileRunIn, FileStartingWithAPackHasNone)
{
    // The stream starts with a pack key of zero length.
    MemoryStream Stream(Bytes().Key(PackKey).BER(0));
    MXFFilePtr File(new MXFFile);
    MessageCapture Messages;
    EXPECT_TRUE(File->OpenHandle(Stream.GetHandle()));
    EXPECT_EQ(File->GetRunInSize(), 0u);
    EXPECT_EQ(File->RunIn.Size, 0u);
    EXPECT_EQ(File->Tell(), 0);
    // OpenHandle names the file "Existing Open File". Without a run-in, opening gives no message.
    EXPECT_EQ(File->Name, "Existing Open File");
    EXPECT_EQ(Messages.Text(), "");
}

TEST(MXFFileRunIn, SizesFoundAndRefused)
{
    struct Case {
        std::size_t RunIn;
        bool Found;
    };
    // Run-ins of up to 65535 bytes are found before the pack key. From 65536, no key is found
    // within the first 65536 bytes and OpenHandle returns false, yet the file stays open.
    const Case Cases[] = {{1, true}, {100, true}, {65535, true}, {65536, false}, {70000, false}};
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.RunIn);
        Bytes Content;
        // The run-in bytes vary with i, and RunIn must keep them as they were.
        for (std::size_t i = 0; i < c.RunIn; ++i) Content.push_back(static_cast<UInt8>(i * 7 + 1));
        Content.Key(PackKey).BER(2).Raw({0xaa, 0xbb});
        MemoryStream Stream(Content);
        MXFFilePtr File(new MXFFile);
        MessageCapture Messages;
        EXPECT_EQ(File->OpenHandle(Stream.GetHandle()), c.Found);
        EXPECT_TRUE(File->IsOpen());
        if (c.Found) {
            EXPECT_EQ(File->GetRunInSize(), c.RunIn);
            ASSERT_EQ(File->RunIn.Size, c.RunIn);
            EXPECT_EQ(0, std::memcmp(File->RunIn.Data, Content.data(), c.RunIn));
            // Positions count from the end of the run-in: Tell is 0, and the key read there is the
            // pack key.
            EXPECT_EQ(File->Tell(), 0);
            ULPtr Key = File->ReadKey();
            ASSERT_TRUE(Key);
            EXPECT_TRUE(*Key == PackKey);
            EXPECT_EQ(Messages.Text(), "");
        } else {
            EXPECT_EQ(Messages.Text(),
                      "VEVIDO ERROR: Cannot find valid key in first 65536 bytes of file \"Existing Open File\"\n");
        }
    }
}

// A file cut in its first key after a run-in ends in the key's prefix
// alone: the run-in is found there as anywhere, and the cut is the
// reader's to name, as the harness names it (host::FileProblem).
TEST(MXFFileRunIn, FoundBeforeAPrefixThatEndsTheFile)
{
    // Nine stray bytes are followed by the partition key prefix and nothing more.
    MemoryStream Stream(Bytes().Fill(9, 0x55).Raw(PartitionKeyPrefix, PartitionKeyPrefixSize));
    MXFFilePtr File(new MXFFile);
    MessageCapture Messages;
    EXPECT_TRUE(File->OpenHandle(Stream.GetHandle()));
    EXPECT_EQ(File->GetRunInSize(), 9u);
    EXPECT_EQ(Messages.Text(), "");
}

TEST(MXFFileRunIn, FifteenByteFileRefusedSilently)
{
    // Fifteen bytes, one short of a key: the open is refused with no message.
    MemoryStream Stream(Bytes().Zeros(15));
    MXFFilePtr File(new MXFFile);
    MessageCapture Messages;
    EXPECT_FALSE(File->OpenHandle(Stream.GetHandle()));
    EXPECT_EQ(Messages.Text(), "");
}

TEST(MXFFileRunIn, OpenByPathFindsRunIn)
{
    std::string Path = TempPath("runin.mxf");
    WriteFile(Path, Bytes().Fill(100, 0x55).Key(PackKey).BER(0));
    MXFFilePtr File(new MXFFile);
    // Before counts the registered streams so that the one Open adds can be seen.
    std::size_t Before = RegisteredStreamCount();
    EXPECT_TRUE(File->Open(Path, false));
    EXPECT_EQ(File->Name, Path);
    EXPECT_EQ(File->GetRunInSize(), 100u);
    EXPECT_EQ(File->Tell(), 0);
    // GetEnd 17 is the key and its 1-byte length; the 100-byte run-in is not counted. Close
    // removes the stream Open registered.
    EXPECT_EQ(File->GetEnd(), 17);
    EXPECT_EQ(RegisteredStreamCount(), Before + 1);
    EXPECT_TRUE(File->Close());
    EXPECT_EQ(RegisteredStreamCount(), Before);
    std::remove(Path.c_str());
}

// ---- Opening and closing ----------------------------------------------------------

TEST(MXFFileOpen, HandleZeroRefused)
{
    MXFFilePtr File(new MXFFile);
    // Both openers refuse handle 0 and leave the file closed.
    EXPECT_FALSE(File->OpenHandle(0));
    EXPECT_FALSE(File->IsOpen());
    EXPECT_FALSE(File->OpenNewHandle(0));
    EXPECT_FALSE(File->IsOpen());
}

TEST(MXFFileOpen, MissingPathRefused)
{
    MXFFilePtr File(new MXFFile);
    EXPECT_FALSE(File->Open(TempPath("does-not-exist.mxf")));
    EXPECT_FALSE(File->IsOpen());
}

TEST(MXFFileOpen, CloseLeavesHandedInStreamWithItsOwner)
{
    MemoryStream Stream(Bytes().Key(PackKey).BER(0));
    {
        MXFFilePtr File(new MXFFile);
        // OpenNewHandle names the file "New Open Handle".
        EXPECT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
        EXPECT_EQ(File->Name, "New Open Handle");
        EXPECT_TRUE(File->Close());
        EXPECT_FALSE(File->IsOpen());
        // Close on a file already closed still returns true.
        EXPECT_TRUE(File->Close());
    }
    // Still registered and usable.
    EXPECT_EQ(lookupStream(static_cast<FileHandle>(Stream.GetHandle())), &Stream);
}

TEST(MXFFileOpen, ClosedFileNeverReachesTheStream)
{
    MemoryStream Stream(Bytes().Key(PackKey).BER(0));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    File->Close();
    // Calls is taken after Close. The read, Tell and Eof below are answered without any stream
    // read.
    std::size_t Calls = Stream.ReadCalls;
    EXPECT_EQ(File->Read(16)->Size, 0u);
    EXPECT_EQ(File->Tell(), 0);
    EXPECT_TRUE(File->Eof());
    EXPECT_EQ(Stream.ReadCalls, Calls);
}

// The file reaches its stream through the registry at every use: once the
// handle is removed it throws as the registry does, and a handle handed
// out again reaches the stream now registered under it.
TEST(MXFFileOpen, TheStreamIsTheOneRegisteredUnderTheHandle)
{
    MemoryStream First(Bytes().Key(PackKey).BER(0).U8(1).U8(2));
    // The content is 17 bytes of pack key and length, then bytes 1 and 2, so position 17 holds 1.
    const FileHandle Handle = static_cast<FileHandle>(First.GetHandle());
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(static_cast<int>(Handle)));
    File->Seek(17);
    UInt8 Byte = 0;
    EXPECT_EQ(File->Read(&Byte, 1), 1u);
    EXPECT_EQ(Byte, 1);

    unregisterStream(Handle);
    // Once the stream is unregistered, the next read throws the registry's LogicExc.
    EXPECT_EQ(test::errorOf<QelMxf::LogicExc>([&] { File->Read(&Byte, 1); }), "Don't have requested FileHandle");

    MemoryStream Second(Bytes().Key(PackKey).BER(0).U8(7).U8(8));
    // Wanted is static so that the capture-less lambda can return it and still convert to a
    // FileHandleGenerator. The generator makes registerStream hand Second the old handle.
    static FileHandle Wanted;
    Wanted = Handle;
    FileHandleGenerator Old = SetFileHandleGenerator([] { return static_cast<int>(Wanted); });
    const FileHandle Again = registerStream(&Second);
    // The generator is restored before the ASSERT, so a failing check cannot leave it replaced.
    SetFileHandleGenerator(Old);
    ASSERT_EQ(Again, Handle);
    // Position 18 in Second holds 8: the file now reads the stream registered under the same
    // handle.
    File->Seek(18);
    EXPECT_EQ(File->Read(&Byte, 1), 1u);
    EXPECT_EQ(Byte, 8);
    // Unregistering Second leaves no stream behind for later tests.
    unregisterStream(Again);
}

TEST(MXFFileOpen, OpenNewByPathCreatesAndCloses)
{
    std::string Path = TempPath("new.mxf");
    std::size_t Before = RegisteredStreamCount();
    {
        MXFFilePtr File(new MXFFile);
        // OpenNew creates the file; 16 bytes are written and then cut to 8.
        ASSERT_TRUE(File->OpenNew(Path));
        EXPECT_EQ(File->Write(Bytes().Key(PackKey).data(), 16), 16u);
        EXPECT_TRUE(File->Truncate(8));
        EXPECT_EQ(File->GetEnd(), 8);
        // Destroying an open file closes it.
    }
    // Leaving the block destroys the open file, which drops its registered stream.
    EXPECT_EQ(RegisteredStreamCount(), Before);
    std::remove(Path.c_str());
}

TEST(MXFFileOpen, TruncateByKind)
{
    MXFFilePtr Memory(new MXFFile);
    Memory->OpenMemory();
    // A memory file refuses Truncate.
    EXPECT_FALSE(Memory->Truncate(0));

    MemoryStream Stream(Bytes().Zeros(40));
    MXFFilePtr Handed(new MXFFile);
    Handed->OpenNewHandle(Stream.GetHandle());
    // On a handed-in stream, Truncate returns true while the stream keeps its 40 bytes. A closed
    // file also returns true.
    EXPECT_TRUE(Handed->Truncate(4));
    EXPECT_EQ(Stream.Data.size(), 40u);

    MXFFilePtr Closed(new MXFFile);
    EXPECT_TRUE(Closed->Truncate(4));
}

// ---- Memory files -------------------------------------------------------------------

TEST(MXFFileMemory, PositionsAndEndOfBuffer)
{
    DataChunkPtr Buffer(new DataChunk(100));
    MXFFilePtr File(new MXFFile);
    // The buffer starts at position 0x1000. After OpenMemory its Granularity is 0x10000.
    ASSERT_TRUE(File->OpenMemory(Buffer, 0x1000));
    EXPECT_EQ(File->Name, "Memory File");
    EXPECT_EQ(Buffer->Granularity, 0x10000u);
    EXPECT_EQ(File->Tell(), 0x1000);

    MessageCapture Messages;
    EXPECT_FALSE(File->Eof());
    // Eof on a memory file returns false and reports that it is not supported.
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: MXFFile::Eof() not supported on memory files\n");
    Messages.Clear();

    // 0x1064 is 0x1000 + 100, the buffer's end. A read there gives an empty chunk and a report,
    // and Eof then returns true.
    EXPECT_EQ(File->Seek(0x1064), 0);
    EXPECT_EQ(File->Read(1)->Size, 0u);
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: Cannot currently read beyond the end of a memory file buffer\n");
    Messages.Clear();
    EXPECT_TRUE(File->Eof());
    Messages.Clear();

    File->Seek(0xfff);
    UInt8 Byte;
    // 0xfff is one byte before the buffer, so the read gives 0 and a report.
    EXPECT_EQ(File->Read(&Byte, 1), 0u);
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: Cannot currently read from a memory file before the buffer start\n");
    Messages.Clear();

    // SeekEnd reports that it is not supported, and returns 0x1064 here.
    EXPECT_EQ(File->SeekEnd(), 0x1064);
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: MXFFile::SeekEnd() not supported on memory files\n");
}

TEST(MXFFileMemory, WritesGrowTheBuffer)
{
    MXFFilePtr File(new MXFFile);
    // With no buffer given, the file starts empty at position 0x20 and grows from there as it is
    // written.
    File->OpenMemory(nullptr, 0x20);
    const UInt8 Ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(File->Write(Ten, 10), 10u);
    EXPECT_EQ(File->Tell(), 0x2a);
    EXPECT_EQ(File->GetEnd(), 0x2a);
    EXPECT_FALSE(File->WriteFailed());

    // Beyond the end: the gap reads as zero.
    File->Seek(0x30);
    File->WriteU8(0xee);
    File->Seek(0x20);
    DataChunkPtr All = File->Read(100);
    // From 0x20 to 0x31 there are 17 bytes: the 10 written, 6 zero bytes of the gap from 0x2a to
    // 0x2f, and 0xee at 0x30.
    ASSERT_EQ(All->Size, 17u);
    EXPECT_EQ(All->Data[9], 10);
    EXPECT_EQ(All->Data[10], 0);
    EXPECT_EQ(All->Data[16], 0xee);
}

// ---- Reads are capped by what the file holds ----------------------------------------

TEST(MXFFileRead, HugeSizeNeverSizesTheBuffer)
{
    // The content is 16 + 1 + 83 = 100 bytes; from position 10, 90 remain.
    MemoryStream Stream(Bytes().Key(PackKey).BER(0).Fill(83, 0x11));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    File->Seek(10);
    Stream.LargestRead = 0;
    // Asking for 2^40 bytes gives the 90 present, with no larger buffer or stream read. At the
    // end, a size_t-max read gives nothing.
    DataChunkPtr Chunk = File->Read(std::size_t(1) << 40);
    EXPECT_EQ(Chunk->Size, 90u);
    EXPECT_LE(Chunk->AllocatedSize, 90u);
    EXPECT_LE(Stream.LargestRead, 90u);
    EXPECT_EQ(File->Read(std::numeric_limits<std::size_t>::max())->Size, 0u);
}

TEST(MXFFileRead, StreamWithoutSizeIsReadInBlocks)
{
    Bytes Content;
    Content.Key(PackKey).BER(0).Fill(3u << 20, 0x22);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    // HideSize is set after opening, so the stream no longer reports a size. The read of 2^50
    // bytes runs to the end of the data, in stream reads of at most 1 MiB.
    Stream.HideSize = true;
    Stream.LargestRead = 0;
    DataChunkPtr Chunk = File->Read(std::size_t(1) << 50);
    EXPECT_EQ(Chunk->Size, Content.size());
    EXPECT_LE(Stream.LargestRead, std::size_t(1) << 20);
}

TEST(MXFFileRead, ShortAndFailedReads)
{
    MemoryStream Stream(Bytes().Key(PackKey).BER(0).Fill(100, 0x33));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));

    // One read: a short count gives the shorter chunk.
    Stream.MaxRead = 10;
    // A stream read that returns 10 of the 50 bytes gives a 10-byte chunk, and the position
    // advances by just those 10.
    EXPECT_EQ(File->Read(50)->Size, 10u);
    EXPECT_EQ(File->Tell(), 10);

    Stream.MaxRead = 0;
    Stream.FailReads = true;
    MessageCapture Messages;
    EXPECT_EQ(File->Read(50)->Size, 0u);
    // A failed read gives an empty chunk and a report that starts with the position, 0x0000000a,
    // just after the 10 bytes already read.
    EXPECT_EQ(Messages.Text().rfind("VEVIDO ERROR: Error reading file \"Existing Open File\" at 0x0000000a - ", 0), 0u);
}

// ---- Positions and size kept in memory -------------------------------------------------

TEST(MXFFilePositions, TheStreamIsAskedForItsSizeOnce)
{
    MemoryStream Stream(Bytes().Key(PackKey).BER(0).Fill(83, 0x11));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    // The first GetEnd learns the size, 100. The counts are taken after it, and the Seek, Tell,
    // Eof, GetEnd and SeekEnd calls below must not add to them.
    EXPECT_EQ(File->GetEnd(), 100);
    const std::size_t Seeks = Stream.SeekCalls, Sizes = Stream.SizeCalls;
    for (Int64 At : {40, 0, 100, 7}) {
        SCOPED_TRACE(At);
        EXPECT_EQ(File->Seek(At), 0);
        EXPECT_EQ(File->Tell(), At);
        // Of the four positions, Eof holds only at 100, the end.
        EXPECT_EQ(File->Eof(), At == 100);
        EXPECT_EQ(File->GetEnd(), 100);
    }
    EXPECT_EQ(File->SeekEnd(), 0);
    EXPECT_EQ(File->Tell(), 100);
    EXPECT_EQ(Stream.SeekCalls, Seeks);
    EXPECT_EQ(Stream.SizeCalls, Sizes);

    // Beyond the end, the stream says whether it gets there.
    EXPECT_EQ(File->Seek(1000), 0);
    // Position 1000 is past the end, yet the seek is accepted.
    EXPECT_EQ(File->Tell(), 1000);
    // 2^62 + 1 is refused with -1 and leaves the position at 1000, where a read gives nothing.
    EXPECT_EQ(File->Seek((Int64(1) << 62) + 1), -1);
    EXPECT_EQ(File->Tell(), 1000);
    EXPECT_EQ(File->Read(4)->Size, 0u);
}

TEST(MXFFilePositions, WritesLandAtTheFilePosition)
{
    // An empty stream, opened through OpenNewHandle.
    MemoryStream Stream;
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    const UInt8 Ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(File->Write(Ten, 10), 10u);
    EXPECT_EQ(File->GetEnd(), 10);

    // After a read, and after seeks inside the file and beyond it.
    File->Seek(2);
    UInt8 Three[3];
    // Bytes 2 to 4 hold 3, 4 and 5. The write after the read lands at 5, where the read ended.
    EXPECT_EQ(File->Read(Three, 3), 3u);
    EXPECT_EQ(Three[2], 5);
    const UInt8 Two[2] = {0xaa, 0xbb};
    EXPECT_EQ(File->Write(Two, 2), 2u);
    // Writing at 12, two past the end at 10, leaves zeros at 10 and 11 and moves the end to 13.
    File->Seek(12);
    File->WriteU8(0xcc);
    EXPECT_EQ(File->GetEnd(), 13);
    File->Seek(1);
    File->WriteU8(0xdd);
    EXPECT_EQ(File->Tell(), 2);
    EXPECT_EQ(Stream.Data, (std::vector<UInt8>{1, 0xdd, 3, 4, 5, 0xaa, 0xbb, 8, 9, 10, 0, 0, 0xcc}));
    EXPECT_EQ(File->GetEnd(), 13);
}

TEST(MXFFilePositions, ANewFileOnAHandleGoesOnWhereItsStreamStands)
{
    MemoryStream Stream(Bytes().Fill(5, 0x11));
    // The stream stands at 3 before opening. OpenNewHandle keeps that position, so the byte
    // written replaces the stream's byte 3.
    Stream.Position = 3;
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    EXPECT_EQ(File->Tell(), 3);
    File->WriteU8(0x22);
    EXPECT_EQ(Stream.Data, (std::vector<UInt8>{0x11, 0x11, 0x11, 0x22, 0x11}));
}

// ---- Reading ahead --------------------------------------------------------------------------

TEST(MXFFileReadAhead, ReadsInsideItNeedNoStreamCalls)
{
    MemoryStream Stream(Bytes().Key(PackKey).BER(2).Raw({0xaa, 0xbb}).Fill(100, 0x33));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    const std::size_t Reads = Stream.ReadCalls;
    // The 40 bytes are read ahead with a single stream read.
    EXPECT_EQ(File->ReadAhead(0, 40), 40u);
    EXPECT_EQ(Stream.ReadCalls, Reads + 1);

    File->Seek(0);
    ULPtr Key = File->ReadKey();
    ASSERT_TRUE(Key);
    EXPECT_TRUE(*Key == PackKey);
    EXPECT_EQ(File->ReadBER(), 2);
    // The content is 16 + 1 + 2 + 100 = 119 bytes. From 17 the read returns the 102 left, and
    // since they run past the 40 read ahead, it takes one more stream read.
    DataChunkPtr Rest = File->Read(std::size_t(1) << 40);
    EXPECT_EQ(File->Tell(), 119);
    ASSERT_EQ(Rest->Size, 102u);
    EXPECT_EQ(Rest->Data[1], 0xbb);
    EXPECT_EQ(Rest->Data[101], 0x33);
    // That last read ran past the bytes read ahead: the stream gave it.
    EXPECT_EQ(Stream.ReadCalls, Reads + 2);
    File->Seek(10);
    UInt8 Inside[30];
    // Bytes 10 to 39 lie inside the read-ahead, so no stream read is needed.
    EXPECT_EQ(File->Read(Inside, 30), 30u);
    EXPECT_EQ(Stream.ReadCalls, Reads + 2);

    // After EndReadAhead, the same read goes to the stream.
    File->EndReadAhead();
    File->Seek(10);
    EXPECT_EQ(File->Read(Inside, 30), 30u);
    EXPECT_EQ(Stream.ReadCalls, Reads + 3);
}

// An item's key and length come out of the read-ahead as they come from the
// stream, with the same messages and the file left at the same place,
// whatever part of them the read-ahead holds.
TEST(MXFFileReadAhead, KeysAndLengthsAsReadFromTheStream)
{
    // The length fields: short and long forms, the largest value that fits, a 9-byte form with a
    // zero leading byte, one value past 63 bits, a cut long form, and no field at all.
    const std::vector<Bytes> Lengths = {
        {0x05},
        {0x80},
        {0x83, 0x00, 0x01, 0x00},
        {0x88, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
        {0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07},
        {0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x82, 0x01},
        {},
    };
    struct Read {
        bool Found = false;
        UL Key;
        Int64 Length = 0;
        Int32 KLSize = 0;
        Int64 After = 0;
        std::string Messages;
    };
    // Reads the item at 20, first reading ahead Ahead bytes from there when Ahead is nonzero. The
    // capture starts after ReadAhead, so only ReadKLV's messages are compared, along with the
    // position it leaves.
    auto ReadItem = [](const Bytes& Content, std::size_t Ahead) {
        MemoryStream Stream(Content);
        MXFFilePtr File(new MXFFile);
        EXPECT_TRUE(File->OpenHandle(Stream.GetHandle()));
        if (Ahead > 0) File->ReadAhead(20, Ahead);
        File->Seek(20);
        Read Result;
        MessageCapture Messages;
        KLVObjectPtr Item = File->ReadKLV();
        Result.Messages = Messages.Text();
        Result.After = File->Tell();
        if (Item) {
            Result.Found = true;
            Result.Key = *Item->GetUL();
            Result.Length = Item->GetLength();
            Result.KLSize = Item->GetKLSize();
        }
        return Result;
    };
    for (const Bytes& Length : Lengths) {
        for (std::size_t Tail : {std::size_t(0), std::size_t(12)}) {
            // The item under test starts at 20, after the pack key, its length and three zero
            // bytes. With Tail 0 the file ends right after the length field; Tail 12 adds bytes
            // after it.
            Bytes Content = Bytes().Key(PackKey).BER(0).Zeros(3).Key(PackKey).Add(Length).Fill(Tail, 0x44);
            const Read Expected = ReadItem(Content, 0);
            // The read-ahead sizes stop inside the key, at its end at 16, just past it, and around
            // the ends of the 9- and 10-byte length fields at 25 and 26.
            for (std::size_t Ahead : {1, 15, 16, 17, 18, 19, 20, 25, 26, 27, 40, 200}) {
                SCOPED_TRACE(::testing::PrintToString(std::vector<UInt8>(Length)) + " then " + std::to_string(Tail) +
                             " bytes, " + std::to_string(Ahead) + " read ahead");
                const Read Got = ReadItem(Content, Ahead);
                EXPECT_EQ(Got.Found, Expected.Found);
                EXPECT_TRUE(Got.Key == Expected.Key);
                EXPECT_EQ(Got.Length, Expected.Length);
                EXPECT_EQ(Got.KLSize, Expected.KLSize);
                EXPECT_EQ(Got.After, Expected.After);
                EXPECT_EQ(Got.Messages, Expected.Messages);
            }
        }
    }
}

// Items read from the read-ahead keep their own keys while more keys than
// the file remembers come and go between items of the same key.
TEST(MXFFileReadAhead, ItemsKeepTheirKeysAmongManyKeys)
{
    std::vector<UL> Keys;
    for (UInt8 k = 0; k < 7; ++k)
        Keys.push_back(test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15,
                                      0x01, 0x02, k}));
    // The first seven items use seven different keys; the rest repeat some of them.
    const std::vector<std::size_t> Order = {0, 1, 2, 3, 4, 5, 6, 0, 6, 1, 1, 5, 3};
    // A pack key first, so that the file opens without a run-in.
    Bytes Content = Bytes().Key(PackKey).BER(0);
    // Each item is 16 + 1 + 1 = 18 bytes, and its value is its key's index.
    for (std::size_t k : Order) Content = Content.Key(Keys[k]).BER(1).Fill(1, static_cast<UInt8>(k));
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    ASSERT_EQ(File->ReadAhead(0, Content.size()), Content.size());
    std::vector<KLVObjectPtr> Items;
    for (std::size_t i = 0; i < Order.size(); ++i) {
        // The first item starts after the 17-byte pack key and length.
        File->Seek(static_cast<Int64>(17 + 18 * i));
        Items.push_back(File->ReadKLV());
        ASSERT_TRUE(Items.back());
    }
    for (std::size_t i = 0; i < Order.size(); ++i) {
        EXPECT_TRUE(*Items[i]->GetUL() == Keys[Order[i]]) << i;
        EXPECT_EQ(Items[i]->GetLength(), 1) << i;
    }
}

TEST(MXFFileReadAhead, ASmallerReadOutsideItReadsAheadAgain)
{
    Bytes Content;
    for (int i = 0; i < 200; ++i) Content.U8(i);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    EXPECT_EQ(File->ReadAhead(0, 20), 20u);
    // Byte i of the content holds i, so Back[0] equals At.
    struct Step {
        Int64 At;
        std::size_t Size;
        std::size_t Reads; // stream reads it takes
    };
    // The 4-byte read at 100 lies outside the first 20 bytes and reads ahead again there, so 110
    // to 119 need no stream read. The 20-byte read at 150 takes one stream read and leaves the
    // window at 0 in place, as the read at 5 shows. At 198 the 4 bytes asked run past the window's
    // end at 200, so the stream is read, and 2 bytes come back.
    const Step Steps[] = {
        {100, 4, 1}, {110, 10, 0}, {0, 4, 1}, {150, 20, 1}, {5, 4, 0}, {190, 4, 1}, {196, 4, 0}, {198, 4, 1},
    };
    for (const Step& S : Steps) {
        SCOPED_TRACE(S.At);
        const std::size_t Reads = Stream.ReadCalls;
        File->Seek(S.At);
        UInt8 Back[20];
        const std::size_t Got = File->Read(Back, S.Size);
        EXPECT_EQ(Got, std::min<std::size_t>(S.Size, 200 - static_cast<std::size_t>(S.At)));
        EXPECT_EQ(Back[0], S.At);
        EXPECT_EQ(Stream.ReadCalls - Reads, S.Reads);
    }
}

TEST(MXFFileReadAhead, NeverMoreThanTheFileHolds)
{
    struct Case {
        const char* Name;
        Int64 At;
        bool HideSize;
        std::size_t Read;
    };
    // Whole is the 17-byte pack key and length plus 3 MiB.
    const std::size_t Whole = 17 + (3u << 20);
    // A read-ahead of 2^40 bytes is cut to what remains. At or past the end, or before the start,
    // it reads nothing; without a size it reads one 1 MiB block. No stream read exceeds the amount
    // read ahead.
    const Case Cases[] = {
        {"to the end", 100, false, Whole - 100},
        {"at the end", static_cast<Int64>(Whole), false, 0},
        {"beyond the end", 1 << 30, false, 0},
        {"before the start", -1, false, 0},
        {"of a stream without a size", 100, true, std::size_t(1) << 20},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        MemoryStream Stream(Bytes().Key(PackKey).BER(0).Fill(3u << 20, 0x44));
        MXFFilePtr File(new MXFFile);
        ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
        Stream.HideSize = c.HideSize;
        Stream.LargestRead = 0;
        EXPECT_EQ(File->ReadAhead(c.At, std::size_t(1) << 40), c.Read);
        EXPECT_LE(Stream.LargestRead, c.Read);
    }

    MXFFilePtr Memory(new MXFFile);
    Memory->OpenMemory(test::ChunkOf(Bytes().Fill(50, 1)), 0);
    // A memory file does not read ahead, so the result is 0.
    EXPECT_EQ(Memory->ReadAhead(0, 50), 0u);
}

TEST(MXFFileReadAhead, AWriteEndsIt)
{
    MemoryStream Stream(Bytes().Fill(20, 1));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    EXPECT_EQ(File->ReadAhead(0, 20), 20u);
    File->Seek(4);
    // The write at 4, inside the read-ahead, shows in the next read, which gives 1 and then 9.
    File->WriteU8(9);
    File->Seek(3);
    UInt8 Back[2];
    EXPECT_EQ(File->Read(Back, 2), 2u);
    EXPECT_EQ(Back[0], 1);
    EXPECT_EQ(Back[1], 9);
}

// ---- Keys and BER lengths ----------------------------------------------------------------

TEST(MXFFileKeys, ReadKeyWithTenBytesLeft)
{
    MemoryStream Stream(Bytes().Key(PackKey).BER(0).Zeros(10));
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    File->Seek(17);
    // Only ten bytes follow the pack, so ReadKey fails and the position moves to 27, the end,
    // where ReadKLV also gives nothing.
    EXPECT_FALSE(File->ReadKey());
    EXPECT_EQ(File->Tell(), 27);
    EXPECT_TRUE(File->Eof());
    EXPECT_FALSE(File->ReadKLV());
}

TEST(MXFFileKeys, ReadBERTable)
{
    struct Case {
        Bytes Input;
        Int64 Length;
        std::string Message;    // empty: none
    };
    const std::string Incomplete = "VEVIDO ERROR: Incomplete BER length in file \"Memory File\" at 0x";
    const std::string TooLong = "VEVIDO ERROR: BER length in file \"Memory File\" at 0x00000000 does not fit in 63 bits\n";
    // -1 marks a failure. Length 7 fits in nine bytes because the leading byte is zero; with a
    // leading 1, the same form is too long. An incomplete field is reported where the bytes ran
    // out: at 0 for no input, at 2 for 0x82 followed by one byte, and at 1 for 0xff alone.
    const Case Cases[] = {
        {{0x05}, 5, ""},
        {{0x7f}, 127, ""},
        {{0x80}, 0, ""},
        {{0x81, 0xff}, 255, ""},
        {{0x83, 0x00, 0x01, 0x00}, 256, ""},
        {{0x86, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, Int64(1) << 40, ""},
        {{0x88, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, std::numeric_limits<Int64>::max(), ""},
        {{0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}, 7, ""},
        {{0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -1, TooLong},
        {{0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -1, TooLong},
        {{0x89, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, -1, TooLong},
        {{}, -1, Incomplete + "00000000\n"},
        {{0x82, 0x01}, -1, Incomplete + "00000002\n"},
        {{0xff}, -1, Incomplete + "00000001\n"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<UInt8>(c.Input)));
        // Each input stands alone in a memory file starting at 0.
        DataChunkPtr Buffer(new DataChunk(c.Input.size(), c.Input.data()));
        MXFFilePtr File(new MXFFile);
        File->OpenMemory(Buffer, 0);
        MessageCapture Messages;
        EXPECT_EQ(File->ReadBER(), c.Length);
        std::string Text = Messages.Text();
        // The memory file adds its own end-of-buffer note before ours.
        std::string::size_type Ours = Text.find("VEVIDO ERROR: Incomplete");
        if (Ours == std::string::npos) Ours = Text.find("VEVIDO ERROR: BER length");
        EXPECT_EQ(Ours == std::string::npos ? std::string() : Text.substr(Ours), c.Message);
    }
}

// ---- Scanning forward ------------------------------------------------------------------

// A key is found where it starts, however many stray bytes come before it:
// the scan's blocks start at 32 bytes and double, and a key across two of
// them (16 bytes after 17 to 31 stray bytes, after 81 to 95, ...; 4 bytes
// of a key's start after 29 to 31, ...) is found too, with or without a
// stop just past its start.
TEST(MXFFileScan, FindForwardFindsAKeyAcrossBlocks)
{
    struct Case {
        std::size_t Width;
        bool (*Match)(const UInt8*);
    };
    // The scan looks for either full 16-byte partition keys or 4-byte key starts.
    const Case Cases[] = {{16, IsPartitionKey}, {4, StartsKey}};
    for (const Case& C : Cases) {
        for (Int64 Stray = 0; Stray < 300; ++Stray) {
            SCOPED_TRACE(::testing::Message() << C.Width << " bytes after " << Stray);
            MemoryStream Stream(Bytes().Fill(static_cast<std::size_t>(Stray), 0x55).Key(PackKey).BER(0).Zeros(40));
            MXFFilePtr File(new MXFFile);
            ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
            // At starts at 0 and comes back holding the key's position.
            for (Int64 Stop : {Int64(-1), Stray + 1}) {
                Int64 At = 0;
                EXPECT_TRUE(File->FindForward(At, Stop, C.Width, C.Match));
                EXPECT_EQ(At, Stray);
            }
        }
    }
}

// ---- The write-error flag ----------------------------------------------------------------

TEST(MXFFileWrite, FailedWriteSetsStickyFlagAndReportsOnce)
{
    MemoryStream Stream;
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    const UInt8 Data[10] = {};
    EXPECT_EQ(File->Write(Data, 10), 10u);
    EXPECT_FALSE(File->WriteFailed());

    Stream.WritesAllowed = 4;
    MessageCapture Messages;
    // With 4 writes allowed, a 10-byte write returns size_t(-1), sets the flag and reports the
    // position, 0x0000000a.
    EXPECT_EQ(File->Write(Data, 10), static_cast<std::size_t>(-1));
    EXPECT_TRUE(File->WriteFailed());
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: Error writing file \"New Open Handle\" at 0x0000000a\n");

    // Sticky, and reported once.
    Messages.Clear();
    Stream.WritesAllowed = 1000;
    // Later writes succeed or fail, but the flag stays set and no further report appears.
    EXPECT_EQ(File->Write(Data, 10), 10u);
    File->WriteU8(1);
    Stream.WritesAllowed = 0;
    File->WriteU8(2);
    EXPECT_TRUE(File->WriteFailed());
    EXPECT_EQ(Messages.Text(), "");

    // A new file starts clean.
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    // Opening the stream again clears the flag.
    EXPECT_FALSE(File->WriteFailed());
}

TEST(MXFFileWrite, ShortCountSetsFlag)
{
    MemoryStream Stream;
    Stream.WritesAllowed = 3;
    Stream.ShortWrites = true;
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    MessageCapture Messages;
    // With 3 bytes accepted and short writes, WriteBER(0x1234, 0) still returns the 4 bytes of its
    // field, and sets the flag.
    EXPECT_EQ(File->WriteBER(0x1234, 0), 4u);
    EXPECT_TRUE(File->WriteFailed());
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: Error writing file \"New Open Handle\" at 0x00000000\n");
}

TEST(MXFFileWrite, MemoryWriteBeforeBufferSetsFlag)
{
    MXFFilePtr File(new MXFFile);
    // With the buffer at 100 and the position at 50, the write falls before the buffer. It returns
    // 0, sets the flag, and gives the memory file's report followed by the write error at
    // 0x00000032, which is 50.
    File->OpenMemory(nullptr, 100);
    File->Seek(50);
    MessageCapture Messages;
    const UInt8 Data[4] = {1, 2, 3, 4};
    EXPECT_EQ(File->Write(Data, 4), 0u);
    EXPECT_TRUE(File->WriteFailed());
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: Cannot currently write to a memory file before the buffer start\n"
                               "VEVIDO ERROR: Error writing file \"Memory File\" at 0x00000032\n");
}

TEST(MXFFileWrite, WriteBERSizes)
{
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    // Size 1 writes one byte; size 0 picks 4 bytes for 5 and 8 bytes for 2^40. That makes 1 + 4 +
    // 8 = 13 bytes, and reading them back returns the three values.
    EXPECT_EQ(File->WriteBER(5, 1), 1u);
    EXPECT_EQ(File->WriteBER(5, 0), 4u);
    EXPECT_EQ(File->WriteBER(UInt64(1) << 40, 0), 8u);
    EXPECT_EQ(File->Tell(), 13);
    File->Seek(0);
    EXPECT_EQ(File->ReadBER(), 5);
    EXPECT_EQ(File->ReadBER(), 5);
    EXPECT_EQ(File->ReadBER(), Int64(1) << 40);
}

} // namespace
} // namespace vevido
