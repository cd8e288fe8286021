// Keying, numbering, ordering and writing of generic-container items.
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "core/Messages.h"
#include "mxf/file/LibraryOptions.h"

using namespace vevido;
using namespace vevido::stest;

namespace {

using Parsed = TopKLV;

// Recognises a fill item by three of its key bytes rather than the whole key.
bool IsFill(const Parsed& Item)
{
    return Item.Key[0] == 0x06 && Item.Key[8] == 0x03 && Item.Key[11] == 0x10;
}

// Each test gets a fresh memory stream and file, closed again in TearDown. The dictionary is
// loaded once per suite.
class GCWriterFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initDictionary(); }

    MemoryStream Out;
    MXFFilePtr File;

    void SetUp() override
    {
        File = new MXFFile;
        File->OpenNewHandle(Out.GetHandle());
    }
    void TearDown() override { File->Close(); }
};

TEST_F(GCWriterFixture, TwoPictureStreamsAreNumberedOrderedAndCounted)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 A = W->DefineStream(0x15, 0x02);
    Int32 B = W->DefineStream(0x15, 0x02);
    EXPECT_EQ(A, 0);
    EXPECT_EQ(B, 1);
    // Two streams of the same kind get different write orders. B's is the larger.
    EXPECT_EQ(W->GetWriteOrder(A), 0x0ac04001);
    EXPECT_EQ(W->GetWriteOrder(B), 0x0ac08002);
    EXPECT_EQ(W->GetStreamInfo(A)->SubOrNumber, 1);
    EXPECT_EQ(W->GetStreamInfo(B)->SubOrNumber, 2);
    EXPECT_EQ(W->GetStreamInfo(A)->SchemeOrCount, 1);   // position before the first item
    EXPECT_EQ(W->GetStreamInfo(B)->SchemeOrCount, 2);

    const UInt8 d1[1] = {0xaa};
    const UInt8 d2[2] = {0xbb, 0xcc};
    // B is queued before A, yet A is written first: Flush orders items by write order, not by when
    // they were added.
    W->AddEssenceData(B, 2, d2);
    W->AddEssenceData(A, 1, d1);
    EXPECT_TRUE(W->Flush());

    std::vector<Parsed> Items = ParseKLVs(Out.Data);
    ASSERT_EQ(Items.size(), 2u);
    // The keys differ only in their last byte, which carries the SubOrNumber values 1 and 2.
    EXPECT_EQ(HexOf(Items[0].Key.data(), 16), "06 0e 2b 34 01 02 01 01 0d 01 03 01 15 02 02 01");
    EXPECT_EQ(HexOf(Items[1].Key.data(), 16), "06 0e 2b 34 01 02 01 01 0d 01 03 01 15 02 02 02");
    EXPECT_EQ(Items[0].Value, Bytes({0xaa}));
    EXPECT_EQ(Items[1].Value, Bytes({0xbb, 0xcc}));
    // The shortest BER form of the data length is the 4-byte one.
    EXPECT_EQ(Out.Data[16], 0x83);
    // The file started empty, so StreamOffset equals every byte the flush wrote.
    EXPECT_EQ(W->StreamOffset, static_cast<Int64>(Out.Data.size()));
    // One flush counts as one edit unit.
    EXPECT_EQ(W->IndexEditUnit, 1);
}

TEST_F(GCWriterFixture, PictureBeforeSoundWithFillBetweenClassesAndAfter)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 Sound = -1, Picture = -1;
    Picture = W->DefineStream(0x15, 0x02);
    Sound = W->DefineStream(0x16, 0x01);
    EXPECT_EQ(W->GetWriteOrder(Picture), 0x0ac04001);
    EXPECT_EQ(W->GetWriteOrder(Sound), 0x0cc04001);
    // A KAG of 512, and ForceFillerBER4 makes every fill item use the 4-byte length form.
    W->KAGSize = 512;
    W->ForceFillerBER4 = true;

    IndexManagerPtr Manager(new IndexManager(0, 0));
    // Picture is indexed as sub-stream 0, and sound as the sub-stream AddSubStream returns.
    Int32 Sub = Manager->AddSubStream(0, 0);
    W->AddStreamIndex(Picture, Manager, 0);
    W->AddStreamIndex(Sound, Manager, Sub);

    // Start off the grid so that fill precedes the first item too.
    const UInt8 Lead[3] = {1, 2, 3};
    File->Write(Lead, 3);
    // StreamOffset is reset after the 3 lead bytes. The grid still counts from the start of the
    // file, so stream positions run 3 bytes behind file offsets.
    W->StreamOffset = 0;

    const UInt8 s[4] = {9, 9, 9, 9};
    const UInt8 p[5] = {7, 7, 7, 7, 7};
    // Sound is added first, but picture still writes first.
    W->AddEssenceData(Sound, 4, s);
    W->AddEssenceData(Picture, 5, p);
    EXPECT_TRUE(W->Flush());

    Bytes Written(Out.Data.begin() + 3, Out.Data.end());
    // The whole file, including the lead bytes, ends on the 512 grid.
    ASSERT_EQ(Out.Data.size() % 512, 0u);
    std::vector<Parsed> Items = ParseKLVs(Written);
    // The expected items are fill, picture at file offset 512, fill, sound at 1024, and a final
    // fill.
    ASSERT_EQ(Items.size(), 5u);
    EXPECT_TRUE(IsFill(Items[0]));
    EXPECT_EQ(Items[1].Key[12], 0x15);
    EXPECT_EQ(Items[1].Offset + 3, 512);
    EXPECT_TRUE(IsFill(Items[2]));
    EXPECT_EQ(Items[3].Key[12], 0x16);
    EXPECT_EQ(Items[3].Offset + 3, 1024);
    EXPECT_TRUE(IsFill(Items[4]));
    // Fill items carry 4-byte lengths.
    EXPECT_EQ(Written[16], 0x83);

    // Index offsets are those after the fill, in stream bytes.
    ASSERT_EQ(Manager->Entries.count(0), 1u);
    // Picture is at file offset 512, which is 509 in stream bytes. Sound is at 1024, which is
    // 1021.
    EXPECT_EQ(Manager->Entries[0].StreamOffsets[0], 509);
    EXPECT_EQ(Manager->Entries[0].StreamOffsets[1], 1021);
    // 1536 bytes of file minus the 3 lead bytes gives 1533 stream bytes.
    EXPECT_EQ(W->StreamOffset, 1536 - 3);
}

// The system item sits at offset 0 with no fill before it, and the fill after it still pads to the
// grid.
TEST_F(GCWriterFixture, SystemItemsGetNoFillAndTheirOwnKey)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 Sys = W->DefineStream(0x14, 0x01);
    W->KAGSize = 512;
    W->AddSystemData(Sys, DataChunkPtr(new DataChunk(2, reinterpret_cast<const UInt8*>("ab"))));
    W->Flush();
    std::vector<Parsed> Items = ParseKLVs(Out.Data);
    ASSERT_EQ(Items.size(), 2u);
    EXPECT_EQ(HexOf(Items[0].Key.data(), 16), "06 0e 2b 34 02 02 01 01 0d 01 03 01 14 01 01 01");
    EXPECT_EQ(Items[0].Offset, 0);
    EXPECT_TRUE(IsFill(Items[1]));
}

TEST_F(GCWriterFixture, EmptyFlushOnlyFillsAndCountsTheEditUnit)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    W->KAGSize = 512;
    // At offset 0, already on the grid, an empty flush writes nothing but still counts an edit
    // unit.
    EXPECT_TRUE(W->Flush());
    EXPECT_TRUE(Out.Data.empty());
    EXPECT_EQ(W->IndexEditUnit, 1);

    const UInt8 Lead[5] = {};
    File->Write(Lead, 5);
    // After 5 lead bytes, the flush fills up to 512. Those 507 fill bytes are all it adds to
    // StreamOffset.
    W->Flush();
    EXPECT_EQ(Out.Data.size(), 512u);
    EXPECT_EQ(W->StreamOffset, 507);
    EXPECT_EQ(W->IndexEditUnit, 2);
}

TEST_F(GCWriterFixture, SecondItemForOneStreamBeforeFlushIsNotWritten)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 S = W->DefineStream(0x15, 0x02);
    const UInt8 a[1] = {1};
    const UInt8 b[1] = {2};
    W->AddEssenceData(S, 1, a);
    // Only one item per stream is queued until Flush. The second call leaves the first value in
    // place.
    W->AddEssenceData(S, 1, b);
    EXPECT_EQ(W->QueuedItems(), 1u);
    W->Flush();
    std::vector<Parsed> Items = ParseKLVs(Out.Data);
    ASSERT_EQ(Items.size(), 1u);
    EXPECT_EQ(Items[0].Value, Bytes({1}));
}

TEST_F(GCWriterFixture, UnknownStreamIDsAreReportedAndChangeNothing)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    W->DefineStream(0x15, 0x02);
    const UInt8 a[1] = {1};
    struct Case {
        std::function<void()> Call;
        const char* Message;
    };
    IndexManagerPtr Manager(new IndexManager(0, 0));
    // Only stream 0 exists, so both -1 and 1 are unknown.
    for (Int32 Bad : {-1, 1}) {
        std::vector<Case> Cases = {
            {[&] { W->AddEssenceData(Bad, 1, a); }, "Unknown stream ID in GCWriter::AddEssenceData()\n"},
            {[&] { W->AddSystemData(Bad, 1, a); }, "Unknown stream ID in GCWriter::AddSystemData()\n"},
            {[&] { W->AddStreamIndex(Bad, Manager, 0); }, "Unknown stream ID in GCWriter::AddStreamIndex()\n"},
            {[&] { W->SetRelativeWriteOrder(Bad, 0x15, 1); },
             "Unknown stream ID in GCWriter::SetRelativeWriteOrder()\n"},
        };
        for (Case& C : Cases) {
            MessageCapture Messages;
            C.Call();
            EXPECT_EQ(Messages.Text(), std::string("VEVIDO ERROR: ") + C.Message);
        }
    }
    // None of the failed calls queued an item or changed stream 0's write order.
    EXPECT_EQ(W->QueuedItems(), 0u);
    EXPECT_EQ(W->GetWriteOrder(0), 0x0ac04001);
}

TEST_F(GCWriterFixture, StreamBaseZeroNumbersFromZero)
{
    GCWriterPtr W(new GCWriter(File, 1, 0));
    // With base 0, numbering is per kind. Picture and sound both start at 0, and the second
    // picture gets 1.
    Int32 P = W->DefineStream(0x15, 0x02);
    Int32 S = W->DefineStream(0x16, 0x01);
    Int32 P2 = W->DefineStream(0x15, 0x02);
    EXPECT_EQ(W->GetStreamInfo(P)->SubOrNumber, 0);
    EXPECT_EQ(W->GetStreamInfo(S)->SubOrNumber, 0);
    EXPECT_EQ(W->GetStreamInfo(P2)->SubOrNumber, 1);
}

TEST_F(GCWriterFixture, KeyedStreamsKeepOrOverwriteTheirKey)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    // Bytes 13 and 15 are both 0x77.
    const UInt8 Custom[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x05,
                              0x0d, 0x01, 0x03, 0x01, 0x15, 0x77, 0x08, 0x77};
    // With the last argument false, the writer keeps this key but replaces bytes 13 and 15 with
    // 01, leaving bytes 7 and 14 as given.
    Int32 GC = W->DefineKeyedStream(DataChunkPtr(new DataChunk(16, Custom)), 0, false);
    const UInt8 Other[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                             0x0e, 0x01, 0x02, 0x03, 0x16, 0x05, 0x06, 0x07};
    // With the last argument true, the key is written exactly as given.
    Int32 NonGC = W->DefineKeyedStream(DataChunkPtr(new DataChunk(16, Other)), 0, true);
    const UInt8 a[1] = {1};
    W->AddEssenceData(GC, 1, a);
    W->AddEssenceData(NonGC, 1, a);
    W->Flush();
    std::vector<Parsed> Items = ParseKLVs(Out.Data);
    ASSERT_EQ(Items.size(), 2u);
    EXPECT_EQ(HexOf(Items[0].Key.data(), 16), "06 0e 2b 34 01 02 01 05 0d 01 03 01 15 01 08 01");
    EXPECT_EQ(HexOf(Items[1].Key.data(), 16), HexOf(Other, 16));
}

TEST_F(GCWriterFixture, RelativeWriteOrderPutsLargerPositionsFirst)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 A = W->DefineStream(0x15, 0x02);
    Int32 B = W->DefineStream(0x15, 0x02);
    W->SetRelativeWriteOrder(A, 0x15, 1);
    W->SetRelativeWriteOrder(B, 0x15, 2);
    // The expected value clears bit 5 for position 1 (1 << 5 = 0x20) from the 0x1FFFE0 mask,
    // giving 0x1FFFC0 before the other bits are ORed in. Position 2 clears 0x40 instead, giving a
    // smaller value.
    EXPECT_EQ(W->GetStreamInfo(A)->WriteOrder, (5u << 25) | ((~(1u << 5)) & 0x1FFFE0) | 0x1C00000);
    EXPECT_LT(W->GetStreamInfo(B)->WriteOrder, W->GetStreamInfo(A)->WriteOrder);
    const UInt8 a[1] = {1};
    const UInt8 b[1] = {2};
    W->AddEssenceData(A, 1, a);
    W->AddEssenceData(B, 1, b);
    W->Flush();
    std::vector<Parsed> Items = ParseKLVs(Out.Data);
    ASSERT_EQ(Items.size(), 2u);
    // B, with the larger position and so the smaller write order, is written first.
    EXPECT_EQ(Items[0].Value, Bytes({2}));
}

// A clip-wrapped item: the whole essence of a source in one KLV, pulled in
// pieces and indexed piece by piece.
TEST_F(GCWriterFixture, ClipItemCarriesTheWholeEssence)
{
    // Frame 1 is empty. Frames 0 and 2 are 5 bytes each.
    FrameSourcePtr Source(new FrameSource(0x15, 0x02, 3, 4, [](Int64 f) { return std::size_t(f == 1 ? 0 : 5); }));
    GCWriterPtr W(new GCWriter(File, 1, 1));
    // The third argument asks for the 8-byte BER length form.
    Int32 S = W->DefineStream(0x15, 0x02, 8);
    IndexManagerPtr Manager(new IndexManager(0, 0));
    W->AddStreamIndex(S, Manager, 0, false, true);
    W->AddEssenceData(S, EssenceSourcePtr(Source.GetPtr()), false);
    {
        MessageCapture Messages;
        // The source's size answer is for its first frame only: a real clip
        // source answers the total.
        W->Flush();
        // The empty piece of frame 1 produces this warning during the flush.
        EXPECT_EQ(Messages.Text(), "vevido Warning: GetEssenceData returned zero bytes (request to try again later)\n");
    }
    std::vector<Parsed> Items = ParseKLVs(Out.Data);
    ASSERT_GE(Items.size(), 1u);
    // 0x87 marks the 8-byte BER length form.
    EXPECT_EQ(Out.Data[16], 0x87);  // the 8-byte BER size asked for
    // Entries at the pieces that were written: the empty piece of edit
    // unit 1 is asked again and answered by edit unit 2.
    ASSERT_EQ(Manager->Entries.size(), 2u);
    EXPECT_EQ(Manager->Entries.begin()->first, 0);
    EXPECT_EQ(Manager->Entries.rbegin()->first, 2);
    // Unit 2 begins after the 16-byte key, the 8-byte length and frame 0's 5 bytes: 16 + 8 + 5 =
    // 29.
    EXPECT_EQ(Manager->Entries.rbegin()->second.StreamOffsets[0], 16 + 8 + 5);
}

TEST_F(GCWriterFixture, ShortWriteIsReportedOnceAndFlushFails)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 S = W->DefineStream(0x15, 0x02);
    // Only 10 bytes may be written, and ShortWrites lets a write partly succeed.
    Out.WritesAllowed = 10;
    Out.ShortWrites = true;
    const UInt8 a[4] = {1, 2, 3, 4};
    MessageCapture Messages;
    W->AddEssenceData(S, 4, a);
    EXPECT_FALSE(W->Flush());
    W->AddEssenceData(S, 4, a);
    EXPECT_FALSE(W->Flush());
    EXPECT_TRUE(W->WriteFailed());
    EXPECT_TRUE(File->WriteFailed());
    std::string Text = Messages.Text();
    // 24 = 16-byte key + 4-byte length + 4 data bytes, of which only 10 reach the stream.
    EXPECT_NE(Text.find("GCWriter::Flush() wrote 10 of 24 bytes of essence for BodySID 1"), std::string::npos) << Text;
    // The second failing flush adds no message, so the text appears only once.
    EXPECT_EQ(Text.find("GCWriter::Flush()"), Text.rfind("GCWriter::Flush()")) << Text;
}

// A chunk is written from where it lies: the same bytes as the same data
// handed over as a pointer and size (copied by the writer), for every BER
// length form, and the chunk is left as it was.
TEST_F(GCWriterFixture, ChunksAreWrittenAsPointerAndSizeWouldBe)
{
    // The sizes cross each boundary between BER length forms, such as 127/128, 255/256 and
    // 65535/65536, and include the empty case.
    for (UInt64 Size : {0, 1, 127, 128, 255, 256, 65535, 65536, 70000, 0x1000000}) {
        DataChunkPtr Chunk(new DataChunk(Size));
        // The byte pattern depends on both index and size, so runs of different sizes do not share
        // content.
        for (UInt64 i = 0; i < Size; ++i) Chunk->Data[i] = static_cast<UInt8>(i * 13 + Size);
        const Bytes Original(Chunk->Data, Chunk->Data + Size);

        // Each run uses a fresh file, so the chunk form and the pointer-and-size form can be
        // compared byte for byte.
        auto Written = [&](bool AsChunk) {
            MemoryStream Stream;
            MXFFilePtr F(new MXFFile);
            F->OpenNewHandle(Stream.GetHandle());
            GCWriterPtr W(new GCWriter(F, 1, 1));
            Int32 S = W->DefineStream(0x15, 0x02);
            W->KAGSize = 512;
            if (AsChunk)
                W->AddEssenceData(S, Chunk);
            else
                W->AddEssenceData(S, Size, Chunk->Data);
            EXPECT_TRUE(W->Flush());
            EXPECT_EQ(W->StreamOffset, static_cast<Int64>(Stream.Data.size()));
            F->Close();
            return Stream.Data;
        };
        const Bytes FromChunk = Written(true);
        EXPECT_EQ(FromChunk, Written(false)) << Size << " bytes";
        std::vector<Parsed> Items = ParseKLVs(FromChunk);
        ASSERT_FALSE(Items.empty());
        EXPECT_EQ(Items[0].Value, Original) << Size << " bytes";
        // Writing the chunk leaves its contents as they were.
        EXPECT_EQ(Bytes(Chunk->Data, Chunk->Data + Chunk->Size), Original);
    }
}

// A chunk cut short after it was queued cannot fill the length written
// before it: what it holds is written, never more, and the item is reported.
TEST_F(GCWriterFixture, ChunkCutShortBeforeFlushIsAShortItem)
{
    GCWriterPtr W(new GCWriter(File, 1, 1));
    Int32 S = W->DefineStream(0x15, 0x02);
    DataChunkPtr Chunk(new DataChunk(100));
    std::memset(Chunk->Data, 0x5a, 100);
    W->AddEssenceData(S, Chunk);
    // The chunk shrinks to 40 bytes after its length of 100 was already taken at queue time.
    Chunk->Resize(40);
    MessageCapture Messages;
    EXPECT_FALSE(W->Flush());
    // Only key, length and the 40 remaining bytes are written: 60 of the 120 that key, length and
    // 100 bytes would need.
    EXPECT_EQ(Out.Data.size(), 16u + 4 + 40);
    EXPECT_NE(Messages.Text().find("GCWriter::Flush() wrote 60 of 120 bytes of essence for BodySID 1"),
              std::string::npos)
        << Messages.Text();
}

// The source-side answers of the base class.
class BareSource : public EssenceSource {
public:
    UInt8 Type;
    explicit BareSource(UInt8 T) : Type(T) {}
    UInt64 GetEssenceDataSize() override { return 0; }
    DataChunkPtr GetEssenceData(UInt64, UInt64) override { return nullptr; }
    bool EndOfItem() override { return true; }
    bool EndOfData() override { return true; }
    UInt8 GetGCEssenceType() override { return Type; }
    UInt8 GetGCElementType() override { return 1; }
    Rational GetEditRate() override { return Rational(25, 1); }
    Int64 GetCurrentPosition() override { return 0; }
};

TEST(EssenceSourceBase, KindsRatesKeysAndDefaults)
{
    struct Case {
        UInt8 Type;
        bool Picture, Sound, Data, Compound;
    };
    // The base class classifies by GC essence type alone. 0x14, the type used for the system
    // stream earlier, falls into none of the four kinds.
    for (Case C : {Case{0x15, true, false, false, false}, Case{0x05, true, false, false, false},
                   Case{0x16, false, true, false, false}, Case{0x07, false, false, true, false},
                   Case{0x18, false, false, false, true}, Case{0x14, false, false, false, false}}) {
        EssenceSourcePtr S(new BareSource(C.Type));
        EXPECT_EQ(S->IsPictureEssence(), C.Picture) << int(C.Type);
        EXPECT_EQ(S->IsSoundEssence(), C.Sound) << int(C.Type);
        EXPECT_EQ(S->IsDataEssence(), C.Data) << int(C.Type);
        EXPECT_EQ(S->IsCompoundEssence(), C.Compound) << int(C.Type);
    }
    EssenceSourcePtr S(new BareSource(0x15));
    // 50/2 equals 25 in value but is refused. Only the rate written as 25/1, the one the source
    // reports, is accepted.
    EXPECT_FALSE(S->SetEditRate(Rational(50, 2)));
    EXPECT_TRUE(S->SetEditRate(Rational(25, 1)));
    // With no system items, every system-item answer is empty: ID -1, count 0, and no data.
    EXPECT_EQ(S->GetSystemItemStreamID(0), -1);
    EXPECT_EQ(S->GetSystemItemStreamID(7), -1);
    EXPECT_EQ(S->GetSystemItemCount(), 0);
    EXPECT_FALSE(S->GetSystemItemData(0));
    EXPECT_EQ(S->GetName(), "Unnamed EssenceSource object");
    EXPECT_EQ(S->StreamID, -1);
    EXPECT_TRUE(S->IsSplitPoint());
    EXPECT_FALSE(S->IsSystemSource());
    EXPECT_EQ(S->GetBytesPerEditUnit(512), 0u);
    // Any 16-byte chunk serves as a key here. SetKey keeps the same chunk object, and its second
    // argument sets NonGC.
    DataChunkPtr Key(new DataChunk(16, Labels::Preface_Data));
    S->SetKey(Key, true);
    EXPECT_EQ(S->GetKey().GetPtr(), Key.GetPtr());
    EXPECT_TRUE(S->GetNonGC());
}

} // namespace
