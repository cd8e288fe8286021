// Raw KLV items: reading key, length and value at positions, writing them
// back, hostile lengths, and the generic-container key tests.
#include <gtest/gtest.h>

#include <string>

#include "FileTestSupport.h"
#include "core/Messages.h"
#include "mxf/file/KLVObject.h"

namespace vevido {
namespace {

using test::Bytes;
using test::BytesOf;
using test::MemoryStream;

const UL ItemKey = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01,
                                  0x05, 0x01});
const UL PackKey = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x02,
                                  0x04, 0x00});

// Copies Content into a new chunk and opens it as a memory file whose first byte is position 0.
MXFFilePtr MemoryFile(const Bytes& Content)
{
    MXFFilePtr File(new MXFFile);
    File->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    return File;
}

TEST(KLVObjectRead, ShortFormItemAtPosition100)
{
    Bytes Content;
    // 100 zero bytes come first, then an item whose length takes one byte, then a lone key.
    Content.Zeros(100).KLV(ItemKey, Bytes{1, 2, 3, 4, 5}, 1).Key(PackKey);
    MXFFilePtr File = MemoryFile(Content);
    File->Seek(100);
    KLVObjectPtr Item = File->ReadKLV();
    ASSERT_TRUE(Item);
    // KLSize 17 is the 16-byte key plus the 1-byte length. ReadKLV leaves the file at 117, the
    // start of the value, not past it.
    EXPECT_EQ(Item->GetKLSize(), 17);
    EXPECT_EQ(Item->GetLength(), 5);
    EXPECT_EQ(Item->GetLocation(), 100);
    EXPECT_TRUE(*Item->GetUL() == ItemKey);
    EXPECT_EQ(Item->GetSourceLocation(), "Memory File");
    EXPECT_EQ(File->Tell(), 117);

    EXPECT_EQ(Item->ReadData(), 5u);
    ASSERT_EQ(Item->GetData().Size, 5u);
    EXPECT_EQ(Item->GetData().Data[0], 1);
    EXPECT_EQ(Item->GetData().Data[4], 5);

    // Reading one byte from offset 3 replaces the buffer, so its first byte is now the value's
    // fourth, 4.
    EXPECT_EQ(Item->ReadDataFrom(3, 1), 1u);
    EXPECT_EQ(Item->GetData().Data[0], 4);
}

TEST(KLVObjectRead, LengthFormsGiveKLSizes)
{
    // Length fields 1, 4, 8 and 9 bytes wide give KLSizes that are 16 more: 17, 20, 24 and 25.
    const int Sizes[] = {1, 4, 8, 9};
    const Int32 KLSizes[] = {17, 20, 24, 25};
    for (int i = 0; i < 4; ++i) {
        MXFFilePtr File = MemoryFile(Bytes().KLV(ItemKey, Bytes{9, 8, 7}, Sizes[i]));
        KLVObjectPtr Item = File->ReadKLV();
        ASSERT_TRUE(Item);
        EXPECT_EQ(Item->GetKLSize(), KLSizes[i]);
        EXPECT_EQ(Item->GetLength(), 3);
    }
}

TEST(KLVObjectRead, AtEndOfFile)
{
    MXFFilePtr File = MemoryFile(Bytes().Zeros(10));
    KLVObjectPtr Item(new KLVObject(ULPtr(new UL(ItemKey))));
    Item->SetSource(File, 0);
    // Ten bytes cannot hold a key. ReadKL returns 0 and clears both the key given at construction
    // and the length.
    EXPECT_EQ(Item->ReadKL(), 0);
    EXPECT_FALSE(Item->GetUL());
    EXPECT_EQ(Item->GetLength(), 0);
}

TEST(KLVObjectRead, WholeValueForSizeZeroAndMinusOne)
{
    MXFFilePtr File = MemoryFile(Bytes().KLV(ItemKey, Bytes().Fill(300, 0x44)));
    KLVObjectPtr Item = File->ReadKLV();
    ASSERT_TRUE(Item);
    // Sizes 0 and size_t(-1) both read the whole 300 bytes. From offset 100 with size 0, the read
    // gives the remaining 200.
    EXPECT_EQ(Item->ReadData(0), 300u);
    EXPECT_EQ(Item->ReadData(static_cast<std::size_t>(-1)), 300u);
    EXPECT_EQ(Item->GetData().Size, 300u);
    EXPECT_EQ(Item->ReadDataFrom(100, 0), 200u);
    // From the value's end: nothing, whatever the size.
    EXPECT_EQ(Item->ReadDataFrom(300, 50), 0u);
    // The empty read also empties the item's buffer.
    EXPECT_EQ(Item->GetData().Size, 0u);
    EXPECT_EQ(Item->ReadDataFrom(400, 0), 0u);
}

TEST(KLVObjectRead, TruncatedValueGivesWhatIsThere)
{
    Bytes Content;
    // The length declares 1000 bytes but only 40 follow. GetLength keeps the declared 1000, while
    // ReadData returns 40.
    Content.Key(ItemKey).BER(1000).Fill(40, 0x66);
    MXFFilePtr File = MemoryFile(Content);
    KLVObjectPtr Item = File->ReadKLV();
    ASSERT_TRUE(Item);
    EXPECT_EQ(Item->GetLength(), 1000);
    EXPECT_EQ(Item->ReadData(), 40u);
    EXPECT_EQ(Item->GetData().Size, 40u);
}

TEST(KLVObjectRead, HostileLengthsNeitherAllocateNorFail)
{
    struct Case {
        Bytes Length;
        bool Readable;
    };
    // Lengths of 2^40 and 2^63 - 1 fit a signed 64-bit value and give an item. 2^63, and a
    // ten-byte field with a nonzero leading byte, do not: ReadKLV returns no item and reports it.
    const Case Cases[] = {
        {{0x86, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, true},                      // 2^40
        {{0x88, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, true},          // 2^63 - 1
        {{0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},         // 2^63
        {{0x8a, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
    };
    for (const Case& c : Cases) {
        Bytes Content;
        Content.Key(ItemKey).Add(c.Length).Fill(64, 0x77);
        MemoryStream Stream(Content);
        MXFFilePtr File(new MXFFile);
        ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
        MessageCapture Messages;
        KLVObjectPtr Item = File->ReadKLV();
        if (!c.Readable) {
            EXPECT_FALSE(Item);
            EXPECT_NE(Messages.Text().find("does not fit in 63 bits"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(Item);
        // LargestRead is reset after the key and length are read, so the checks see only the value
        // reads. The buffer and the largest stream read stay within the 64 bytes present rather
        // than the declared length, and a read 2^41 bytes in gives 0.
        Stream.LargestRead = 0;
        EXPECT_EQ(Item->ReadData(), 64u);
        EXPECT_LE(Item->GetData().AllocatedSize, 64u);
        EXPECT_LE(Stream.LargestRead, 64u);
        EXPECT_EQ(Item->ReadDataFrom(Int64(1) << 41, 10), 0u);
    }
}

TEST(KLVObjectRead, StreamWithoutSizeGrowsTheBufferByBlocks)
{
    Bytes Content;
    // The declared length is 2^40 over 3 MiB and 5 bytes of value. Once HideSize is set, the
    // stream gives no size to cap the read with.
    Content.Key(ItemKey).Raw({0x86, 0x01, 0, 0, 0, 0, 0}).Fill((3u << 20) + 5, 0x12);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    Stream.HideSize = true;
    KLVObjectPtr Item = File->ReadKLV();
    ASSERT_TRUE(Item);
    Stream.LargestRead = 0;
    // All 3 MiB + 5 bytes still arrive, in stream reads of at most 1 MiB, into a buffer of at most
    // 4 MiB.
    EXPECT_EQ(Item->ReadData(), (3u << 20) + 5);
    EXPECT_LE(Stream.LargestRead, std::size_t(1) << 20);
    EXPECT_LE(Item->GetData().AllocatedSize, (std::size_t(4) << 20));
}

// Two items, the second with a 300-byte value, from a stream.
struct TwoItems {
    Bytes Content;
    MemoryStream Stream;
    MXFFilePtr File;
    KLVObjectPtr First, Second;

    // The first item is 22 bytes (16 + 1 + 5). The second's length of 300 needs the 4-byte form,
    // so its value starts at 42 and its last byte, at 22 + 20 + 299, is set to 0x55. ReadKLV stops
    // at a value's start, hence the Seek to 22. EndReadAhead runs before any value is read, so the
    // values must come from what the items kept.
    explicit TwoItems(bool ReadAhead)
        : Content(Bytes().KLV(ItemKey, Bytes{1, 2, 3, 4, 5}).KLV(ItemKey, Bytes().Fill(300, 0x44))), Stream(Content),
          File(new MXFFile)
    {
        Stream.Data[22 + 20 + 299] = 0x55;
        File->OpenNewHandle(Stream.GetHandle());
        if (ReadAhead) File->ReadAhead(0, Content.size());
        First = File->ReadKLV();
        File->Seek(22);
        Second = File->ReadKLV();
        File->EndReadAhead();
    }
};

TEST(KLVObjectRead, ValuesReadAheadAreKeptByTheirItems)
{
    TwoItems T(true);
    ASSERT_TRUE(T.First && T.Second);
    EXPECT_EQ(T.Second->GetKLSize(), 20);
    // Reads is taken after construction. None of the value reads below adds a stream read,
    // including the one into a separate 2-byte chunk that grows to 300.
    const std::size_t Reads = T.Stream.ReadCalls;
    EXPECT_EQ(T.First->ReadData(), 5u);
    EXPECT_EQ(BytesOf(T.First->GetData()), (Bytes{1, 2, 3, 4, 5}));
    // Ten bytes from offset 290 end at the value's last byte, 0x55.
    EXPECT_EQ(T.Second->ReadDataFrom(290, 0), 10u);
    EXPECT_EQ(T.Second->GetData().Data[9], 0x55);
    DataChunk Elsewhere(2);
    EXPECT_EQ(T.Second->Base_ReadDataFrom(Elsewhere, 0, 300), 300u);
    EXPECT_EQ(Elsewhere.Size, 300u);
    EXPECT_EQ(Elsewhere.Data[299], 0x55);
    EXPECT_EQ(T.Stream.ReadCalls, Reads);
    // The file was asked once whether it still holds them.
    EXPECT_LE(T.Stream.SizeCalls, 2u);
}

TEST(KLVObjectRead, ValuesReadAheadOfAFileChangedSinceAreReadAgain)
{
    {
        // Cut inside the second value: its item reads what is left.
        TwoItems T(true);
        // The stream is cut 100 bytes into the second value. The second item then reads what is
        // left, 100 bytes, while the first, still whole, gives 5.
        T.Stream.Data.resize(22 + 20 + 100);
        EXPECT_EQ(T.Second->ReadData(), 100u);
        EXPECT_EQ(T.First->ReadData(), 5u);
    }
    {
        // Written through the file.
        TwoItems T(true);
        // Writing the value's first byte through the file makes the second item read again and see
        // 0x77.
        T.File->Seek(22 + 20);
        T.File->WriteU8(0x77);
        EXPECT_EQ(T.Second->ReadData(), 300u);
        EXPECT_EQ(T.Second->GetData().Data[0], 0x77);
    }
}

TEST(KLVObjectRead, ValueBuffersServeAgainOnceLetGo)
{
    Bytes Content;
    // Each item has a 1000-byte value with a 4-byte length, so it takes 1020 bytes; hence the
    // seeks to i * 1020.
    for (UInt8 Seed : {1, 2, 3}) Content.KLV(ItemKey, Bytes().Fill(1000, Seed), 4);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    KLVObjectPtr Items[3];
    for (Int64 i = 0; i < 3; ++i) {
        File->Seek(i * 1020);
        Items[i] = File->ReadKLV();
        ASSERT_TRUE(Items[i]);
    }
    EXPECT_EQ(Items[0]->ReadData(), 1000u);
    const UInt8* FirstBytes = Items[0]->GetData().Data;
    EXPECT_EQ(Items[1]->ReadData(), 1000u);
    // While the first item holds its buffer, the second gets another one. Once the first is
    // released, the third reuses its address, and the values of the second and third stay intact.
    EXPECT_NE(Items[1]->GetData().Data, FirstBytes);
    Items[0] = nullptr;
    EXPECT_EQ(Items[2]->ReadData(), 1000u);
    EXPECT_EQ(Items[2]->GetData().Data, FirstBytes);
    EXPECT_EQ(BytesOf(Items[1]->GetData()), Bytes().Fill(1000, 2));
    EXPECT_EQ(BytesOf(Items[2]->GetData()), Bytes().Fill(1000, 3));
}

TEST(KLVObjectRead, ReadHandlerTakesOver)
{
    // The handler fills the buffer with Offset + i, so byte 2 of a read from offset 10 is 12. The
    // item has no source file, so every byte comes from the handler.
    class Handler : public KLVReadHandler_Base {
    public:
        std::size_t ReadData(DataChunk& Buffer, KLVObjectPtr, Int64 Offset, std::size_t Size) override
        {
            Buffer.Resize(Size);
            for (std::size_t i = 0; i < Size; ++i) Buffer.Data[i] = static_cast<UInt8>(Offset + i);
            return Size;
        }
    };
    KLVObjectPtr Item(new KLVObject(ULPtr(new UL(ItemKey))));
    Item->SetReadHandler(KLVReadHandlerPtr(new Handler));
    EXPECT_EQ(Item->ReadDataFrom(10, 3), 3u);
    EXPECT_EQ(Item->GetData().Data[2], 12);
}

TEST(KLVObjectRead, MissingSourceReported)
{
    KLVObjectPtr Item(new KLVObject(ULPtr(new UL(ItemKey))));
    MessageCapture Messages;
    // Three reports arrive in order: no source for ReadKL; no handler and no data base for
    // ReadData; then, once a null source is set, no source file.
    EXPECT_EQ(Item->ReadKL(), 0);
    EXPECT_EQ(Item->ReadData(), 0u);
    Item->SetSource(nullptr, 5);
    EXPECT_EQ(Item->ReadData(), 0u);
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: KLVObject::Base_ReadKL() called with no SourceFile defined\n"
              "VEVIDO ERROR: Call to KLVObject::Base_ReadDataFrom() with no read handler defined and DataBase "
              "undefined\n"
              "VEVIDO ERROR: Call to KLVObject::Base_ReadDataFrom() with no read handler defined and source file "
              "not set\n");
}

// ---- Writing ----------------------------------------------------------------------

TEST(KLVObjectWrite, RewrittenItemKeepsItsLengthWidth)
{
    // The source item uses a 4-byte length. Written again, it keeps KLSize 20 and gives back the
    // input bytes exactly.
    MXFFilePtr Source = MemoryFile(Bytes().KLV(ItemKey, Bytes{1, 2, 3}, 4));
    KLVObjectPtr Item = Source->ReadKLV();
    ASSERT_TRUE(Item);
    EXPECT_EQ(Item->GetKLSize(), 20);
    Item->ReadData();

    MXFFilePtr Dest(new MXFFile);
    Dest->OpenMemory();
    Item->SetDestination(Dest, 0);
    EXPECT_EQ(Item->WriteKL(), 20);
    EXPECT_EQ(Item->WriteData(), 3u);
    Dest->Seek(0);
    DataChunkPtr Written = Dest->Read(100);
    EXPECT_EQ(Bytes(Written->Data, Written->Size),
              Bytes().KLV(ItemKey, Bytes{1, 2, 3}, 4));
}

TEST(KLVObjectWrite, NewItemTakesAutomaticLength)
{
    MXFFilePtr Dest(new MXFFile);
    Dest->OpenMemory();
    KLVObjectPtr Item(new KLVObject(ULPtr(new UL(ItemKey))));
    Item->SetDestination(Dest, 0);
    Item->GetData().AppendBytes(2, Bytes{0xab, 0xcd}.data());
    Item->SetLength(2);

    MessageCapture Messages;
    // Writing the value before the key and length returns 0 and gives one report.
    EXPECT_EQ(Item->WriteData(), 0u);
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: Call to KLVObject::Base_WriteDataTo() before call to KLVObject::Base_WriteKL()\n");
    Messages.Clear();

    // WriteKL(0) picks the 4-byte form even for a length of 2 (0x83 00 00 02). A zero-size
    // Base_WriteDataTo writes nothing, and no report follows.
    EXPECT_EQ(Item->WriteKL(0), 20);
    EXPECT_EQ(Item->WriteData(0), 2u);
    EXPECT_EQ(Item->Base_WriteDataTo(Bytes{1}.data(), 0, 0), 0u);
    EXPECT_EQ(Item->WriteDataTo(Int64(1), Int64(1), 5), 1u);
    EXPECT_EQ(Messages.Text(), "");

    Dest->Seek(0);
    DataChunkPtr Written = Dest->Read(100);
    EXPECT_EQ(Bytes(Written->Data, Written->Size),
              Bytes().Key(ItemKey).Raw({0x83, 0, 0, 2, 0xab, 0xcd}));
}

TEST(KLVObjectWrite, MissingDestinationReported)
{
    KLVObjectPtr Item(new KLVObject(ULPtr(new UL(ItemKey))));
    MessageCapture Messages;
    // WriteKL with no destination returns 0 with one report; the SetSource and SetDestination
    // calls after it add none.
    EXPECT_EQ(Item->WriteKL(), 0);
    MXFFilePtr Dest(new MXFFile);
    Dest->OpenMemory();
    Item->SetSource(Dest, 0);
    Item->SetDestination(Dest, 0);
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: Call to KLVObject::Base_WriteKL() with destination file not set\n");
}

TEST(KLVObjectWrite, SourceSetsDestinationOnce)
{
    MXFFilePtr One(new MXFFile);
    One->OpenMemory(nullptr, 0);
    MXFFilePtr Two(new MXFFile);
    Two->OpenMemory(nullptr, 0);
    KLVObjectPtr Item(new KLVObject);
    // With no destination set, SetSource sets the destination to the same file and offset. Once
    // SetDestination has been called, a later SetSource changes only the source.
    Item->SetSource(One, 7);
    EXPECT_EQ(Item->GetDestination().File.GetPtr(), One.GetPtr());
    EXPECT_EQ(Item->GetDestination().Offset, 7);
    Item->SetDestination(Two, 9);
    Item->SetSource(One, 11);
    EXPECT_EQ(Item->GetDestination().File.GetPtr(), Two.GetPtr());
    EXPECT_EQ(Item->GetDestination().Offset, 9);
    EXPECT_EQ(Item->GetSource().Offset, 11);
}

// ---- Generic-container keys ------------------------------------------------------

TEST(GCKeys, Table)
{
    // Each key is checked through the free functions, including IsGCSystemItemKeyOf on the raw
    // bytes, and through a KLVObject built on it. A key that is not an element has track number 0.
    struct Case {
        UL Key;
        bool Element;
        bool System;
        bool Stream;
        UInt32 Track;
    };
    // The first row's track number is its last four bytes, 0x15010502. The second row differs from
    // it only in byte 10 and is not an element.
    const Case Cases[] = {
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x0d, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x02}),
         true, false, false, 0x15010502},
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x0d, 0x0d, 0x01, 0x02, 0x01, 0x15, 0x01, 0x05, 0x02}),
         false, false, false, 0},
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00}),
         false, true, false, 0},
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x7f, 0x0d, 0x01, 0x03, 0x01, 0x14, 0x02, 0x01, 0x00}),
         false, true, false, 0},
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x0c, 0x0d, 0x01, 0x05, 0x09, 0x01, 0x00, 0x00, 0x00}),
         false, false, true, 0},
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00}),
         false, false, false, 0},
        // A set of the generic container whose item type is a data item's
        // (0x17), and one of a content package's picture item (0x05): no
        // system items.
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x17, 0x01, 0x01, 0x00}),
         false, false, false, 0},
        {test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00}),
         false, false, false, 0},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Key.GetString());
        ULPtr Key(new UL(c.Key));
        EXPECT_EQ(GetGCElementKind(Key).IsValid, c.Element);
        EXPECT_EQ(IsGCSystemItemKey(Key), c.System);
        EXPECT_EQ(IsGCSystemItemKeyOf(c.Key.GetValue()), c.System);
        EXPECT_EQ(IsGenericStreamKey(Key), c.Stream);
        EXPECT_EQ(GetGCTrackNumber(Key), c.Track);

        KLVObjectPtr Item(new KLVObject(Key));
        EXPECT_EQ(Item->IsGCSystemItem(), c.System);
        EXPECT_EQ(Item->IsGenericStreamItem(), c.Stream);
        EXPECT_EQ(Item->GetGCTrackNumber(), c.Track);
    }
}

TEST(GCKeys, KindBytesEvenWhenInvalid)
{
    // The key is not valid, yet Item, Count, ElementType and Number are still taken from its last
    // four bytes. A null key gives an invalid kind.
    GCElementKind Kind = GetGCElementKind(ULPtr(new UL(test::MakeKey(
        {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x0d, 0x0d, 0x01, 0x02, 0x01, 0x15, 0x01, 0x05, 0x02}))));
    EXPECT_FALSE(Kind.IsValid);
    EXPECT_EQ(Kind.Item, 0x15);
    EXPECT_EQ(Kind.Count, 0x01);
    EXPECT_EQ(Kind.ElementType, 0x05);
    EXPECT_EQ(Kind.Number, 0x02);
    EXPECT_FALSE(GetGCElementKind(nullptr).IsValid);
}

TEST(GCKeys, FurtherPrefixesAccepted)
{
    UL Private = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0e, 0x09, 0x06, 0x07, 0x01, 0x02,
                                0x03, 0x04});
    ULPtr Key(new UL(Private));
    // The key is not an element until a 12-byte prefix is added to the global
    // GCElementKeyPrefixes; after that, its track number is its last four bytes.
    EXPECT_FALSE(GetGCElementKind(Key).IsValid);
    // Version byte 7 differs from the key's: not compared.
    GCElementKeyPrefixes.push_back(
        DataChunkPtr(new DataChunk(12, Bytes{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x05, 0x0e, 0x09, 0x06, 0x07}
                                           .data())));
    EXPECT_TRUE(GetGCElementKind(Key).IsValid);
    EXPECT_EQ(GetGCTrackNumber(Key), 0x01020304u);
    // The prefix lists are global, so each one is cleared after use.
    GCElementKeyPrefixes.clear();

    // The added system prefix has 0x7f at byte 5 where the key has 0x02, and the key still
    // matches.
    GCSystemKeyPrefixes.push_back(DataChunkPtr(
        new DataChunk(11, Bytes{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x7f, 0x01, 0x01, 0x0e, 0x09, 0x06}.data())));
    EXPECT_TRUE(IsGCSystemItemKey(Key));
    GCSystemKeyPrefixes.clear();
}

} // namespace
} // namespace vevido
