// Index tables over the compiled-in dictionary: the index of a file another
// tool wrote, the bytes WriteIndex gives with the real IndexTableSegment
// class, and a round trip.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Messages.h"
#include "index_klv.h"
#include "mxf/file/IndexManager.h"
#include "mxf/file/IndexTable.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"

using namespace vevido;
using namespace vevido::test;

namespace {

// Quiet collects the messages the library reports while a test runs, and each test then checks
// that no error line appears in them.
class BuiltinIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        initDictionary();
        // Stops the test at once if the compiled-in dictionary has no type for the segment key,
        // since every later read or write of a segment depends on that type.
        ASSERT_TRUE(MDOType::Find(UL(SegmentKey)));
    }
    MessageCapture Quiet;
};

Bytes ReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    // Reads the whole file into memory. A file that can't be opened yields an empty buffer, which
    // the size check in the test then rejects.
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// One top-level KLV of a file (BER lengths).
struct FileKlv {
    // Offset of the KLV's 16-byte key in the file.
    size_t At;
    UL Key;
    // Offset just past the key and its BER length, where the value begins.
    size_t ValueAt;
    size_t Length;
};

// Walks the file as back-to-back KLVs. A length byte below 0x80 is the length itself; otherwise
// its low 7 bits count the bytes that follow. For example, 83 00 01 00 gives N=4 and L=0x100, so
// the value starts at At+20. The walk must land exactly on the file's end.
std::vector<FileKlv> KLVsOf(const Bytes& File)
{
    std::vector<FileKlv> Ret;
    size_t At = 0;
    // Needs 17 bytes: the key plus the first length byte.
    while (At + 17 <= File.size()) {
        size_t L = File[At + 16], N = 1;
        if (L & 0x80) {
            N = 1 + (L & 0x7f);
            L = 0;
            for (size_t i = 1; i < N; ++i) L = (L << 8) | File[At + 16 + i];
        }
        Ret.push_back({At, UL(&File[At]), At + 16 + N, L});
        At += 16 + N + L;
    }
    EXPECT_EQ(At, File.size());
    return Ret;
}

// Compares the last bytes of Key with the list, aligned to the key's end, so a list of eight
// checks bytes 8 to 15. Byte 5 is checked only when Byte5 is not negative.
bool KeyIs(const UL& Key, std::initializer_list<int> Bytes13to15, int Byte5 = -1)
{
    const UInt8* k = Key.GetValue();
    if (Byte5 >= 0 && k[5] != Byte5) return false;
    auto it = Bytes13to15.begin();
    for (int i = 16 - int(Bytes13to15.size()); i < 16; ++i, ++it)
        if (k[i] != *it) return false;
    return true;
}

} // namespace

// ffmpeg's file: three MPEG-2 frames, each a system item, a system metadata
// set and the picture element, with a complete index in the footer.
TEST_F(BuiltinIndex, IndexOfAFileAnotherToolWrote)
{
    const Bytes File = ReadFile(std::string(VYR_TEST_DATA_DIR) + "/mxf/ffmpeg_mpeg2_3frames.mxf");
    // Pinning the size makes sure the offsets below refer to this exact file.
    ASSERT_EQ(File.size(), 9785u);
    const std::vector<FileKlv> Items = KLVsOf(File);

    // The essence stream starts at the first KLV after the body partition
    // pack that is no fill; the index segment sits in the footer.
    const UL BodyPack = UL(std::vector<UInt8>{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02,
                                              0x01, 0x01, 0x03, 0x04, 0x00}
                               .data());
    // Index stream offsets are relative to EssenceStart, so every position checked below is added
    // to it.
    size_t EssenceStart = 0;
    IndexTablePtr Table = new IndexTable;
    int Segments = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
        const FileKlv& Item = Items[i];
        if (Item.Key.Matches(BodyPack)) {
            size_t j = i + 1;
            while (j < Items.size() && KeyIs(Items[j].Key, {0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00})) ++j;
            ASSERT_LT(j, Items.size());
            EssenceStart = Items[j].At;
        }
        if (Item.Key == UL(SegmentKey)) {
            MDObjectPtr Set = new MDObject(Item.Key);
            // The segment is parsed with the dictionary primer, and the whole value length must be
            // consumed.
            ASSERT_EQ(Set->ReadValue(&File[Item.ValueAt], Item.Length, MDOType::GetDictionaryPrimer()),
                      UInt64(Item.Length));
            ASSERT_TRUE(Table->AddSegment(Set));
            ++Segments;
        }
    }
    ASSERT_EQ(Segments, 1);
    ASSERT_EQ(EssenceStart, 0x1600u);
    EXPECT_EQ(Errors(Quiet.Text()), "");

    EXPECT_EQ(Table->IndexSID, 2u);
    EXPECT_EQ(Table->BodySID, 1u);
    EXPECT_EQ(Table->EditUnitByteCount, 0u);
    // IndexEntrySize 15 is 1+1+1+8 bytes of fixed fields plus 4 for the single slice offset (NSL
    // 1, NPE 0).
    EXPECT_EQ(Table->NSL, 1);
    EXPECT_EQ(Table->NPE, 0);
    EXPECT_EQ(Table->IndexEntrySize, 15);
    ASSERT_EQ(Table->DeltaCount, 2);
    EXPECT_EQ(Table->DeltaArray[1].GetElementDelta(), 0x200u);
    ASSERT_EQ(Table->Segments.size(), 1u);
    EXPECT_EQ(Table->Segments.at(0)->EntryCount, 3);

    // Each frame starts with its system item; sub-item 1 is the picture.
    const UInt8 SystemItem[4] = {0x0d, 0x01, 0x03, 0x01};
    // Each frame takes 0x400 bytes, so frame f starts at 0x400*f. KeyOffset -f points back to
    // frame 0, which is why KeyStreamPosition is 0 for every frame.
    for (Int64 Frame = 0; Frame < 3; ++Frame) {
        IndexPosPtr Pos = Table->Lookup(Frame, 0, false);
        EXPECT_TRUE(Pos->IsExact);
        EXPECT_EQ(Pos->StreamPosition, 0x400 * Frame);
        EXPECT_EQ(Pos->KeyOffset, -Frame);
        EXPECT_EQ(Pos->KeyStreamPosition, 0);
        EXPECT_EQ(Pos->Flags, Frame == 0 ? 0xc0 : 0x22);
        // Reading the key at the indexed position shows that the offset lands on a real KLV in the
        // file, not just a consistent number.
        const UInt8* Key = &File[EssenceStart + size_t(Pos->StreamPosition)];
        EXPECT_EQ(std::vector<UInt8>(Key + 8, Key + 12), std::vector<UInt8>(SystemItem, SystemItem + 4));
        EXPECT_EQ(Key[12], 0x04);  // system metadata pack

        // The picture sits 0x200 bytes into its frame, the ElementDelta of DeltaArray[1] checked
        // above.
        IndexPosPtr Picture = Table->Lookup(Frame, 1, true);
        EXPECT_TRUE(Picture->IsExact);
        EXPECT_EQ(Picture->StreamPosition, 0x400 * Frame + 0x200);
        EXPECT_EQ(File[EssenceStart + size_t(Picture->StreamPosition) + 12], 0x15);  // picture item
    }
    // Unit 7 lies beyond the three entries, so the lookup falls back to the last indexed unit, 2,
    // at 0x800, and reports it as another edit unit.
    IndexPosPtr Past = Table->Lookup(7);
    EXPECT_TRUE(Past->IsOtherEditUnit);
    EXPECT_EQ(Past->FoundEditUnit, 2);
    EXPECT_EQ(Past->StreamPosition, 0x800);
}

TEST_F(BuiltinIndex, ConstantRateBytes)
{
    // Constant-rate case: the expected segment has EditUnitByteCount 1000, duration 0 and an empty
    // delta array. That array is encoded as count 0 and entry size 6, the 1+1+4 bytes of
    // DeltaEntryType.
    IndexManagerPtr Manager = new IndexManager(0, 1000);
    Manager->IndexSID = 2;
    Manager->BodySID = 1;
    Manager->SetEditRate(Rational(25, 1));
    IndexTablePtr Table = Manager->MakeIndex();
    DataChunk Out;
    Table->WriteIndex(Out);
    Bytes Value = Head(25, 1, 0, 0, 1000, 2, 1);
    Prop(Value, 0x3f09, Cat({Num(0, 4), Num(6, 4)}));
    EXPECT_EQ(Masked(Out), SegmentKLV(Value));
    EXPECT_EQ(Errors(Quiet.Text()), "");
}

TEST_F(BuiltinIndex, VariableRateBytesAndRoundTrip)
{
    // A variable-rate manager with a second stream. Stream 1 sits 0x300 bytes after stream 0 in
    // each unit, and units 1 and 2 name unit 0 as their key unit.
    IndexManagerPtr Manager = new IndexManager(0, 0);
    Manager->AddSubStream(0, 0);
    Manager->IndexSID = 2;
    Manager->BodySID = 1;
    Manager->SetEditRate(Rational(25, 1));
    for (Int64 Unit = 0; Unit < 3; ++Unit) {
        Manager->RecordEditUnit(0, Unit, 0x1000 * Unit);
        Manager->RecordEditUnit(1, Unit, 0x1000 * Unit + 0x300);
        if (Unit) Manager->SetKeyOffset(Unit, -Int32(Unit));
        Manager->SetFlags(Unit, Unit ? 0x22 : 0xc0);
    }
    IndexTablePtr Written = Manager->MakeIndex();
    // Units 0 to 2 inclusive give three entries.
    ASSERT_EQ(Manager->AddEntriesToTable(Written, 0, 2), 3);
    DataChunk Out;
    Written->WriteIndex(Out);

    // Expected: duration 3, one slice, no position table, and two deltas. The second delta is in
    // slice 1 at delta 0, so its offset comes from the entry's slice offset 0x300.
    Bytes Value = Head(25, 1, 0, 3, 0, 2, 1);
    Prop(Value, 0x3f08, Bytes{1});
    Prop(Value, 0x3f0e, Bytes{0});
    Prop(Value, 0x3f09, Cat({Num(2, 4), Num(6, 4), Bytes{0, 0, 0, 0, 0, 0}, Bytes{0, 1, 0, 0, 0, 0}}));
    Bytes Entries = Cat({Num(3, 4), Num(15, 4)});
    for (int Unit = 0; Unit < 3; ++Unit)
        Entries = Cat({Entries, Bytes{0, UInt8(-Unit), UInt8(Unit ? 0x22 : 0xc0)}, Num(0x1000 * UInt64(Unit), 8),
                       Num(0x300, 4)});
    Prop(Value, 0x3f0a, Entries);
    EXPECT_EQ(Masked(Out), SegmentKLV(Value));

    IndexTablePtr Read = new IndexTable;
    // Round trip: each written set is read back through the primer and added to a fresh table.
    for (const Klv& Item : Split(Out)) ASSERT_TRUE(Read->AddSegment(ReadSet(Out, Item)));
    EXPECT_EQ(Errors(Quiet.Text()), "");
    for (Int64 Unit = 0; Unit < 3; ++Unit) {
        IndexPosPtr Sound = Read->Lookup(Unit, 1);
        EXPECT_TRUE(Sound->IsExact);
        EXPECT_EQ(Sound->StreamPosition, 0x1000 * Unit + 0x300);
        EXPECT_EQ(Read->Lookup(Unit)->KeyStreamPosition, 0);
    }
}
