// Index tables and IndexTableSegment sets: WriteIndex bytes, AddSegment of
// sets read back, and the round trip from the index manager to a lookup.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DictLabels.h"
#include "core/Messages.h"
#include "index_dictionary.h"
#include "index_klv.h"
#include "mxf/file/IndexManager.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Primer.h"
#include "tests/support/TestDictionary.h"

using namespace vevido;
using namespace vevido::test;

namespace {

// Each test body runs after test::IndexDict(), so every WriteIndex and ReadSet call below sees the
// same setup; a test that changes process-wide state, such as LibraryOptions, has to restore it
// itself.
class IndexSegments : public ::testing::Test {
protected:
    void SetUp() override { test::IndexDict(); }
};

// A VBR table of two variable-size elements per edit unit.
IndexTablePtr TwoElementTable()
{
    // The manager's two streams become two variable-size elements, and the second element sits in
    // its own slice. That gives NSL 1 and 15-byte entries: three leading bytes, an 8-byte stream
    // offset and one 4-byte slice offset.
    IndexManagerPtr Manager = new IndexManager(0, 0);
    Manager->AddSubStream(0, 0);
    Manager->IndexSID = 2;
    Manager->BodySID = 1;
    Manager->SetEditRate(Rational(25, 1));
    // Offsets are absolute stream positions per element. The entry keeps the first element's
    // offset and stores the second as a slice offset from it: 0x180 - 0x100 = 0x80 for unit 0 and
    // 0x4a0 - 0x400 = 0xa0 for unit 1.
    Manager->RecordEditUnit(0, 0, 0x100);
    Manager->RecordEditUnit(1, 0, 0x180);
    Manager->RecordEditUnit(0, 1, 0x400);
    Manager->RecordEditUnit(1, 1, 0x4a0);
    // Only edit unit 1 gets a key offset and flags. They land in its entry as bytes 0xff (-1) and
    // 0x22, while unit 0 keeps zeros.
    Manager->SetKeyOffset(1, -1);
    Manager->SetFlags(1, 0x22);
    IndexTablePtr Table = Manager->MakeIndex();
    // MakeIndex yields a table in the manager's format but with no entries; AddEntriesToTable
    // copies edit units 0 through 1 into one segment starting at 0.
    Manager->AddEntriesToTable(Table, 0, 1);
    return Table;
}

} // namespace

// ---------------------------------------------------------------------------
// WriteIndex

TEST_F(IndexSegments, ConstantRateTableBytes)
{
    // The constructor's 100 and the sub-stream's 900 are fixed element sizes, so the table is
    // constant-rate. That gives 100 + 900 = 1000 bytes per edit unit and a delta of 100 for the
    // second element, as the expected bytes below show.
    IndexManagerPtr Manager = new IndexManager(0, 100);
    Manager->AddSubStream(0, 900);
    Manager->IndexSID = 2;
    Manager->BodySID = 1;
    Manager->SetEditRate(Rational(30000, 1001));
    IndexTablePtr Table = Manager->MakeIndex();
    // With no entries, CBRDuration is what the set reports as its duration, 250 here.
    Table->CBRDuration = 250;

    DataChunk Out;
    MessageCapture Capture;
    // WriteIndex returns Out's size after writing; Out starts empty here, so that equals the bytes
    // this call produced.
    EXPECT_EQ(Table->WriteIndex(Out), Out.Size);
    EXPECT_EQ(Out.Granularity, 8192u);
    // The delta array value is item count 2 and item size 6, then one 6-byte item per element;
    // element 1's last four bytes hold 100, the size of element 0 before it.
    Bytes Deltas = Cat({Num(2, 4), Num(6, 4), Bytes{0, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0, 0, 100}});
    // Head's arguments follow the table here: edit rate 30000/1001, start 0, duration 250, 1000
    // bytes per edit unit, IndexSID 2, BodySID 1.
    Bytes Value = Head(30000, 1001, 0, 250, 1000, 2, 1);
    Prop(Value, 0x3f09, Deltas);
    // Masked output is compared because every write gets a fresh InstanceUID (see
    // EveryWriteHasNewInstanceUIDs), which fixed expected bytes could not match.
    EXPECT_EQ(Masked(Out), SegmentKLV(Value));
    // A well-formed constant-rate table must leave no error lines in the capture.
    EXPECT_EQ(Errors(Capture.Text()), "");
}

TEST_F(IndexSegments, ConstantRateDeltaArrays)
{
    struct Case {
        std::vector<UInt32> Sizes;
        Bytes DeltaValue;
    };
    // A table never given a delta array and one with a single element both write an empty array
    // with count 0. Three elements give deltas 0, 10 and 10 + 20 = 30, so the last element's own
    // size of 30 is never used.
    const Case Cases[] = {
        {{}, Cat({Num(0, 4), Num(6, 4)})},
        {{1000}, Cat({Num(0, 4), Num(6, 4)})},
        {{10, 20, 30},
         Cat({Num(3, 4), Num(6, 4), Bytes{0, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0, 0, 10}, Bytes{0, 0, 0, 0, 0, 30}})},
    };
    for (const Case& c : Cases) {
        IndexTablePtr Table = new IndexTable;
        // BuildDeltaArray is skipped for the empty case, so that case checks a table with no delta
        // array at all rather than one emptied by a zero count.
        if (!c.Sizes.empty()) Table->BuildDeltaArray(Int32(c.Sizes.size()), c.Sizes.data());
        Table->EditUnitByteCount = 60;
        DataChunk Out;
        Table->WriteIndex(Out);
        // Only EditUnitByteCount was set, so edit rate 0/1, start, duration and both SIDs come out
        // as zero. The byte count of 60 makes the set constant-rate, and no entry array is
        // written.
        Bytes Value = Head(0, 1, 0, 0, 60, 0, 0);
        Prop(Value, 0x3f09, c.DeltaValue);
        EXPECT_EQ(Masked(Out), SegmentKLV(Value)) << c.Sizes.size() << " delta entries";
    }
}

TEST_F(IndexSegments, VariableRateTableBytes)
{
    IndexTablePtr Table = TwoElementTable();
    DataChunk Out;
    MessageCapture Capture;
    Table->WriteIndex(Out);

    // A variable-rate set reports its entry count, 2, as its duration and 0 bytes per edit unit.
    Bytes Value = Head(25, 1, 0, 2, 0, 2, 1);
    Prop(Value, 0x3f08, Bytes{1});
    Prop(Value, 0x3f0e, Bytes{0});
    // Element 1's delta item reads PosTableIndex 0, slice 1, delta 0: it starts its own slice
    // rather than sitting at a fixed distance after element 0.
    Prop(Value, 0x3f09, Cat({Num(2, 4), Num(6, 4), Bytes{0, 0, 0, 0, 0, 0}, Bytes{0, 1, 0, 0, 0, 0}}));
    // The entry array header is 2 items of 15 bytes. Each item holds the temporal offset, key
    // offset and flags bytes, then the 8-byte stream offset and the 4-byte slice offset.
    Bytes Entries = Cat({Num(2, 4), Num(15, 4)});
    Entries = Cat({Entries, Bytes{0, 0, 0}, Num(0x100, 8), Num(0x80, 4)});
    Entries = Cat({Entries, Bytes{0, 0xff, 0x22}, Num(0x400, 8), Num(0xa0, 4)});
    Prop(Value, 0x3f0a, Entries);
    EXPECT_EQ(Masked(Out), SegmentKLV(Value));
    EXPECT_EQ(Errors(Capture.Text()), "");
}

TEST_F(IndexSegments, VariableRateWithoutDeltaEntriesHasNoDeltaEntryArray)
{
    // A table built only through AppendEntry has no delta array. Its entries are 11 bytes with no
    // slice offsets, and the set leaves out the delta array property while still writing the two
    // one-byte properties as 0.
    IndexTablePtr Table = new IndexTable;
    ASSERT_TRUE(Table->AppendEntry(0, 0, 0, 0, 77));
    DataChunk Out;
    Table->WriteIndex(Out);
    Bytes Value = Head(0, 1, 0, 1, 0, 0, 0);
    Prop(Value, 0x3f08, Bytes{0});
    Prop(Value, 0x3f0e, Bytes{0});
    Prop(Value, 0x3f0a, Cat({Num(1, 4), Num(11, 4), Bytes{0, 0, 0}, Num(77, 8)}));
    EXPECT_EQ(Masked(Out), SegmentKLV(Value));
}

TEST_F(IndexSegments, OneSetPerSegmentInStartOrder)
{
    IndexTablePtr Table = new IndexTable;
    const UInt32 Sizes[1] = {0};
    Table->BuildDeltaArray(1, Sizes);
    // With no precharge, each set's start is its segment's own start, so Starts can list 0, 20, 30
    // and 40 directly.
    Table->PrechargeSize = 0;
    // An edit unit that does not directly follow a segment's last entry opens a new segment. This
    // order therefore yields segments at 0 (units 0-2), 20, and 40 (units 40-41), whatever the
    // order of appending.
    for (Int64 Unit : {40, 41, 0, 1, 2, 20}) ASSERT_TRUE(Table->AppendEntry(Unit, 0, 0, 0, 10 * Unit));
    Table->AddSegment(Int64(30));  // empty segments are written too

    DataChunk Out;
    Table->WriteIndex(Out);
    std::vector<Klv> Items = Split(Out);
    // There are four sets, the three holding entries plus the empty one at 30, written in
    // ascending start order rather than the order they were made.
    ASSERT_EQ(Items.size(), 4u);
    const Int64 Starts[4] = {0, 20, 30, 40};
    const Int64 Durations[4] = {3, 1, 0, 2};
    for (size_t i = 0; i < 4; ++i) {
        MDObjectPtr Read = ReadSet(Out, Items[i]);
        EXPECT_EQ(Read->GetInt64("IndexStartPosition", -1), Starts[i]);
        EXPECT_EQ(Read->GetInt64("IndexDuration", -1), Durations[i]);
        MDObjectPtr Entries = Read->Child("IndexEntryArray");
        ASSERT_TRUE(Entries);
        DataChunkPtr Value = Entries->WriteValue();
        ASSERT_GE(Value->Size, 8u);
        // Each entry array value is an 8-byte count-and-size header plus 11 bytes per entry, so
        // even the empty set at 30 carries its 8-byte header.
        EXPECT_EQ(Value->Size, 8 + 11 * UInt64(Durations[i]));
    }
}

TEST_F(IndexSegments, PrechargeMovesEachStart)
{
    IndexTablePtr Table = new IndexTable;
    ASSERT_TRUE(Table->AppendEntry(0, 0, 0, 0, 0));
    // A precharge of 2 is added to the written start, so the segment at 0 is written as starting
    // at 2.
    Table->PrechargeSize = 2;
    DataChunk Out;
    Table->WriteIndex(Out);
    std::vector<Klv> Items = Split(Out);
    ASSERT_EQ(Items.size(), 1u);
    EXPECT_EQ(ReadSet(Out, Items[0])->GetInt64("IndexStartPosition", -1), 2);
}

TEST_F(IndexSegments, NegativeIndexStartOption)
{
    IndexTablePtr Vbr = new IndexTable;
    ASSERT_TRUE(Vbr->AppendEntry(5, 0, 0, 0, 0));
    Vbr->PrechargeSize = 2;
    IndexTablePtr Cbr = new IndexTable;
    Cbr->EditUnitByteCount = 10;
    Cbr->PrechargeSize = 2;

    // LibraryOptions is process-wide, so it is saved and restored before any check runs, leaving
    // later tests the value they expect.
    const UInt64 Saved = LibraryOptions;
    // With OptionNegativeIndexStart set, the constant-rate set starts at -PrechargeSize = -2,
    // while the variable-rate set keeps its entry's edit unit 5.
    LibraryOptions |= OptionNegativeIndexStart;
    DataChunk VbrOut, CbrOut;
    Vbr->WriteIndex(VbrOut);
    Cbr->WriteIndex(CbrOut);
    LibraryOptions = Saved;

    EXPECT_EQ(ReadSet(VbrOut, Split(VbrOut)[0])->GetInt64("IndexStartPosition", -1), 5);
    EXPECT_EQ(ReadSet(CbrOut, Split(CbrOut)[0])->GetInt64("IndexStartPosition", 0), -2);

    // Without the option the same constant-rate table writes start 0, so the precharge alone does
    // not move a constant-rate start.
    DataChunk Plain;
    Cbr->WriteIndex(Plain);
    EXPECT_EQ(ReadSet(Plain, Split(Plain)[0])->GetInt64("IndexStartPosition", -1), 0);
}

TEST_F(IndexSegments, EveryWriteHasNewInstanceUIDs)
{
    // Two writes of an unchanged table differ only in InstanceUID; every other byte, as Masked
    // compares them, is the same.
    IndexTablePtr Table = TwoElementTable();
    DataChunk First, Second;
    Table->WriteIndex(First);
    Table->WriteIndex(Second);
    EXPECT_NE(InstanceUIDOf(First, Split(First)[0]), InstanceUIDOf(Second, Split(Second)[0]));
    EXPECT_EQ(Masked(First), Masked(Second));
}

TEST_F(IndexSegments, WriteIndexAppendsToWhatOutHolds)
{
    // WriteIndex appends after Out's existing bytes and returns Out's total size: 3 plus what a
    // write into an empty chunk gives. The first byte stays as it was.
    IndexTablePtr Table = TwoElementTable();
    DataChunk Out;
    const UInt8 Before[3] = {1, 2, 3};
    Out.AppendBytes(3, Before);
    DataChunk Alone;
    Table->WriteIndex(Alone);
    EXPECT_EQ(Table->WriteIndex(Out), 3 + Alone.Size);
    EXPECT_EQ(Out.Data[0], 1);
}

TEST_F(IndexSegments, LargestSegmentFitsATwoByteLength)
{
    IndexTablePtr Table = new IndexTable;
    const UInt32 Sizes[1] = {0};
    Table->BuildDeltaArray(1, Sizes);
    for (int i = 0; i < 5958; ++i) ASSERT_TRUE(Table->AppendEntry(i, 0, 0, 0, 16 * UInt64(i)));
    // With 11-byte entries a set holds at most 5957 entries, since 8 + 5957 x 11 = 65535, the
    // largest two-byte length. The 5958th entry therefore opens the second segment.
    ASSERT_EQ(Table->Segments.size(), 2u);

    DataChunk Out;
    Table->WriteIndex(Out);
    std::vector<Klv> Items = Split(Out);
    ASSERT_EQ(Items.size(), 2u);
    // IndexEntryArray is the last property of the first set.
    const UInt8* Last = Out.Data + Items[0].ValueAt + Items[0].Length - 65535 - 4;
    // Last points 4 bytes before the first set's final 65535 value bytes, at the entry array's
    // two-byte tag 0x3f 0x0a followed by its two-byte length 0xffff.
    EXPECT_EQ(Last[0], 0x3f);
    EXPECT_EQ(Last[1], 0x0a);
    EXPECT_EQ(Last[2], 0xff);
    EXPECT_EQ(Last[3], 0xff);
    // The second set begins where the first stopped, at edit unit 5957.
    EXPECT_EQ(ReadSet(Out, Items[1])->GetInt64("IndexStartPosition", -1), 5957);
}

TEST_F(IndexSegments, SlicesWithoutDeltaArrayAreReported)
{
    IndexTablePtr Table = new IndexTable;
    // NSL and IndexEntrySize are set directly, bypassing BuildDeltaArray, so the table claims one
    // slice but has no delta array to place any element in it.
    Table->NSL = 1;
    Table->IndexEntrySize = 15;
    DataChunk Out;
    MessageCapture Capture;
    Table->WriteIndex(Out);
    EXPECT_EQ(Errors(Capture.Text()), "VEVIDO ERROR: IndexTable::WriteIndex() called with NSL = 1, but no delta array "
                              "defined - Index table will be invalid\n");
    EXPECT_EQ(Out.Size, 0u);  // no segments
}

// A segment read from a file with fewer delta entries than its table is
// written with its own.
TEST_F(IndexSegments, SegmentsWriteTheirOwnDeltaEntries)
{
    IndexTablePtr Table = new IndexTable;
    const UInt32 Sizes[3] = {0, 0, 0};
    // Three variable-size elements give slices 0, 1 and 2, so NSL is 2 and each entry carries two
    // slice offsets.
    Table->BuildDeltaArray(3, Sizes);
    const Int32 Slices[2] = {1, 2};
    ASSERT_TRUE(Table->AppendEntry(0, 0, 0, 0, 0, 2, Slices));
    IndexSegmentPtr Seg = Table->Segments.at(0);
    // The segment holds its own copy of the table's delta array. Cutting both that copy and its
    // DeltaCount to 1 makes the segment disagree with the table's 3.
    Seg->DeltaArray.resize(1);
    Seg->DeltaCount = 1;

    DataChunk Out;
    MessageCapture Capture;
    Table->WriteIndex(Out);
    // WriteIndex names the mismatch in a message but still writes the set, using the segment's one
    // delta item rather than the table's three.
    EXPECT_NE(Capture.Text().find("holds 1 delta entries, the table 3"), std::string::npos);
    MDObjectPtr Read = ReadSet(Out, Split(Out)[0]);
    MDObjectPtr Deltas = Read->Child("DeltaEntryArray");
    ASSERT_TRUE(Deltas);
    EXPECT_EQ(Deltas->size(), 1u);
}

// ---------------------------------------------------------------------------
// AddSegment and the round trip

namespace {

// Every set of Out added to Table, in order.
void AddAll(const IndexTablePtr& Table, const DataChunk& Out, std::vector<IndexSegmentPtr>* Added = nullptr)
{
    // AddSegment's result goes into Added unchanged, null included, so callers can see which sets
    // were refused or only described the table.
    for (const Klv& Item : Split(Out)) {
        IndexSegmentPtr Seg = Table->AddSegment(ReadSet(Out, Item));
        if (Added) Added->push_back(Seg);
    }
}

} // namespace

TEST_F(IndexSegments, RoundTripFromManagerToLookup)
{
    // Picture, then sound, per edit unit; a GOP of three with reordering.
    IndexManagerPtr Manager = new IndexManager(0, 0);
    Manager->AddSubStream(0, 0);
    Manager->IndexSID = 2;
    Manager->BodySID = 1;
    Manager->SetEditRate(Rational(25, 1));
    const int Units = 6000;  // crosses a segment boundary
    for (int i = 0; i < Units; ++i) {
        Int64 Offset = 1000 * Int64(i);
        // Temporal offsets of +1, -1 and 0 within each group of three swap the second and third
        // edit units; Lookup follows this reordering when Reorder is true.
        Manager->OfferTemporalOffset(i, (i % 3 == 1) ? 1 : (i % 3 == 2 ? -1 : 0));
        Manager->RecordEditUnit(0, i, Offset);
        // The sound element sits 600 to 606 bytes past the picture. That slice offset varies from
        // unit to unit, so a misplaced entry shows up as a wrong StreamPosition.
        Manager->RecordEditUnit(1, i, Offset + 600 + i % 7);
        // Each unit's key offset points back to the first unit of its group of three, and only
        // that unit gets flags 0xc0.
        Manager->SetKeyOffset(i, -(i % 3));
        Manager->SetFlags(i, i % 3 == 0 ? 0xc0 : 0x22);
    }
    IndexTablePtr Written = Manager->MakeIndex();
    // AddEntriesToTable returns the number of entries added; units 0 through Units - 1 inclusive
    // make 6000.
    ASSERT_EQ(Manager->AddEntriesToTable(Written, 0, Units - 1), Units);
    ASSERT_EQ(Written->Segments.size(), 2u);  // 4368 entries of 15 bytes fit one set

    DataChunk Out;
    MessageCapture Capture;
    Written->WriteIndex(Out);

    IndexTablePtr Read = new IndexTable;
    std::vector<IndexSegmentPtr> Added;
    // Read starts empty, so the first set added fixes its SIDs, slice count and entry size; the
    // checks below confirm these came from the sets.
    AddAll(Read, Out, &Added);
    EXPECT_EQ(Errors(Capture.Text()), "");
    ASSERT_EQ(Added.size(), 2u);
    EXPECT_EQ(Read->IndexSID, 2u);
    EXPECT_EQ(Read->BodySID, 1u);
    EXPECT_EQ(Read->NSL, 1);
    EXPECT_EQ(Read->IndexEntrySize, 15);
    EXPECT_EQ(Read->DeltaCount, 2);
    ASSERT_EQ(Read->Segments.size(), 2u);
    // 4368 x 15 + 8 = 65528 fits a two-byte length, and one more entry would make 65543, so the
    // split falls at 4368.
    EXPECT_EQ(Read->Segments.at(0)->EntryCount, 4368);
    // Segments is keyed by start position: the second segment starts at 4368 and holds 6000 - 4368
    // = 1632 entries.
    EXPECT_EQ(Read->Segments.at(4368)->EntryCount, Units - 4368);

    // The probes are units on both sides of the segment boundary, the last unit and one past the
    // end; sub-item 2 lies beyond the two-element delta array. Every field must match between the
    // written and the read table.
    for (int i : {0, 1, 2, 3, 4366, 4367, 4368, 4369, Units - 1, Units + 5}) {
        for (Int32 SubItem : {0, 1, 2}) {
            for (bool Reorder : {false, true}) {
                IndexPosPtr A = Written->Lookup(i, SubItem, Reorder);
                IndexPosPtr B = Read->Lookup(i, SubItem, Reorder);
                std::string What = "unit " + std::to_string(i) + " sub-item " + std::to_string(SubItem);
                EXPECT_EQ(A->FoundEditUnit, B->FoundEditUnit) << What;
                EXPECT_EQ(A->StreamPosition, B->StreamPosition) << What;
                EXPECT_EQ(A->IsExact, B->IsExact) << What;
                EXPECT_EQ(A->IsOtherEditUnit, B->IsOtherEditUnit) << What;
                EXPECT_EQ(A->TemporalOffset, B->TemporalOffset) << What;
                EXPECT_EQ(A->KeyOffset, B->KeyOffset) << What;
                EXPECT_EQ(A->KeyStreamPosition, B->KeyStreamPosition) << What;
                EXPECT_EQ(A->Flags, B->Flags) << What;
            }
        }
    }
    // A few absolute answers.
    EXPECT_EQ(Read->Lookup(4, 1, false)->StreamPosition, 4000 + 600 + 4);
    // Unit 4 has key offset -(4 % 3) = -1, so its key frame is unit 3 at 3000.
    EXPECT_EQ(Read->Lookup(4, 0, false)->KeyStreamPosition, 3000);
    // 4368 is a multiple of 3, so unit 4368 is its own key frame and also the first entry of the
    // second segment.
    EXPECT_EQ(Read->Lookup(4368, 0, false)->KeyStreamPosition, 4368000);
    // Unit 4369 reaches back one unit to 4368, which is in the second segment.
    EXPECT_EQ(Read->Lookup(4369, 0, false)->KeyStreamPosition, 4368000);
    // Past the end, the answer is the last entry, unit 5999.
    EXPECT_EQ(Read->Lookup(Units + 5)->FoundEditUnit, Units - 1);
}

TEST_F(IndexSegments, ConstantRateSetDescribesTheTable)
{
    // Fixed sizes of 100 and 50 give a constant-rate table of 150 bytes per edit unit, with
    // element 1 at delta 100.
    IndexManagerPtr Manager = new IndexManager(0, 100);
    Manager->AddSubStream(0, 50);
    Manager->IndexSID = 3;
    Manager->BodySID = 4;
    Manager->SetEditRate(Rational(24000, 1001));
    IndexTablePtr Written = Manager->MakeIndex();
    Written->CBRDuration = 99;
    DataChunk Out;
    Written->WriteIndex(Out);

    IndexTablePtr Read = new IndexTable;
    std::vector<IndexSegmentPtr> Added;
    AddAll(Read, Out, &Added);
    ASSERT_EQ(Added.size(), 1u);
    // A constant-rate set yields a null segment and adds none; its values go into the table fields
    // checked below instead.
    EXPECT_FALSE(Added[0]);
    EXPECT_TRUE(Read->Segments.empty());
    EXPECT_EQ(Read->EditUnitByteCount, 150u);
    EXPECT_EQ(Read->CBRDuration, 99);
    EXPECT_EQ(Read->EditRate.Numerator, 24000);
    EXPECT_EQ(Read->EditRate.Denominator, 1001);
    EXPECT_EQ(Read->IndexSID, 3u);
    EXPECT_EQ(Read->BodySID, 4u);
    ASSERT_EQ(Read->DeltaCount, 2);
    EXPECT_EQ(Read->DeltaArray[1].GetElementDelta(), 100u);
    // Edit unit 10, sub-item 1 is at 10 x 150 + 100 = 1600.
    EXPECT_EQ(Read->Lookup(10, 1)->StreamPosition, 1600);
}

TEST_F(IndexSegments, ConstantRateSetsCoverTheirLongestReach)
{
    // Sets of edit units 100-149 and 0-99, in that order; then one without
    // a duration, which covers every edit unit from its start on, before a
    // set with one as after it: the duration is unknown.
    IndexManagerPtr Manager = new IndexManager(0, 100);
    // A manager with only a fixed size of 100 makes a constant-rate table; its SIDs are never set,
    // and these checks do not need them.
    IndexTablePtr Written = Manager->MakeIndex();
    DataChunk Out;
    // The same table is written three times into Out, with durations 50, 100 and 0. All three sets
    // start at 0 until Starting rewrites one.
    Written->CBRDuration = 50;
    Written->WriteIndex(Out);
    Written->CBRDuration = 100;
    Written->WriteIndex(Out);
    Written->CBRDuration = 0;
    Written->WriteIndex(Out);
    std::vector<Klv> Sets = Split(Out);
    ASSERT_EQ(Sets.size(), 3u);
    // Starting parses set number Set again and overwrites its IndexStartPosition with Start before
    // AddSegment sees it.
    auto Starting = [&](std::size_t Set, Int64 Start) {
        MDObjectPtr Read = ReadSet(Out, Sets[Set]);
        Read->Child("IndexStartPosition")->SetInt64(Start);
        return Read;
    };

    IndexTablePtr Read = new IndexTable;
    Read->AddSegment(Starting(0, 100));
    // Start 100 plus duration 50 reaches 150, which becomes CBRDuration.
    EXPECT_EQ(Read->CBRDuration, 150);
    Read->AddSegment(ReadSet(Out, Sets[1]));
    // The set for units 0-99 reaches only 100, so the longer reach of 150 stays.
    EXPECT_EQ(Read->CBRDuration, 150);
    Read->AddSegment(ReadSet(Out, Sets[2]));
    // A set with duration 0 covers everything from its start, so the total is unknown and
    // CBRDuration becomes 0.
    EXPECT_EQ(Read->CBRDuration, 0);

    // Edit units 0-99, then from 100 on, read in either order; or both
    // from 0 on.
    for (bool LastFirst : {false, true}) {
        SCOPED_TRACE(LastFirst ? "the last read first" : "in start order");
        IndexTablePtr Open = new IndexTable;
        if (LastFirst) Open->AddSegment(Starting(2, 100));
        Open->AddSegment(ReadSet(Out, Sets[1]));
        if (!LastFirst) Open->AddSegment(Starting(2, 100));
        // Either order ends at 0: an open-ended set is not cut short by a set with a duration,
        // whether that set is read before or after it.
        EXPECT_EQ(Open->CBRDuration, 0);
    }
    IndexTablePtr Same = new IndexTable;
    Same->AddSegment(ReadSet(Out, Sets[2]));
    Same->AddSegment(ReadSet(Out, Sets[1]));
    // With both sets at start 0, the later duration of 100 does not replace the open-ended set
    // read first.
    EXPECT_EQ(Same->CBRDuration, 0);
}

TEST_F(IndexSegments, FirstSetFixesTheStreamIdentifiers)
{
    IndexTablePtr Table = TwoElementTable();
    DataChunk Out;
    Table->WriteIndex(Out);
    Table->IndexSID = 7;
    Table->BodySID = 8;
    // The second set has the same start 0 but carries IndexSID 7 and BodySID 8; Read keeps the 2
    // and 1 from the first set.
    Table->WriteIndex(Out);  // a second table's set, same start

    IndexTablePtr Read = new IndexTable;
    AddAll(Read, Out);
    EXPECT_EQ(Read->IndexSID, 2u);
    EXPECT_EQ(Read->BodySID, 1u);
}

// A partial index in a body partition and the full one in the footer: the
// set with more entries is kept, with its own delta array.
TEST_F(IndexSegments, RepeatedStartKeepsTheLongerSet)
{
    // Delta sizes {ElementSize, 0} put element 1 at a fixed ElementSize after element 0 in slice
    // 0, so each set's delta array tells the sets apart. Offsets of 1000 x i + Count tell the
    // entries apart.
    auto Table = [](int Count, UInt32 ElementSize) {
        IndexTablePtr T = new IndexTable;
        const UInt32 Sizes[2] = {ElementSize, 0};
        T->BuildDeltaArray(2, Sizes);
        for (int i = 0; i < Count; ++i) EXPECT_TRUE(T->AppendEntry(i, 0, 0, 0, 1000 * UInt64(i) + Count));
        DataChunk* Out = new DataChunk;
        T->WriteIndex(*Out);
        return Out;
    };
    DataChunk* Partial = Table(3, 7);
    DataChunk* Full = Table(5, 9);
    DataChunk* FullAgain = Table(5, 11);

    struct Case {
        std::vector<DataChunk*> Order;
        int Entries;
        UInt64 Offset0;
        UInt32 Delta1;
    };
    // Offset0 equals the winning set's Count, since entry 0 sits at 1000 x 0 + Count, and Delta1
    // is its ElementSize. The five-entry set wins in either order, and between equal counts the
    // first one read stays.
    const Case Cases[] = {
        {{Partial, Full}, 5, 5, 9},
        {{Full, Partial}, 5, 5, 9},
        {{Full, FullAgain}, 5, 5, 9},  // a tie keeps the first read
        {{FullAgain, Full}, 5, 5, 11},
    };
    for (const Case& c : Cases) {
        IndexTablePtr Read = new IndexTable;
        for (DataChunk* Out : c.Order) AddAll(Read, *Out);
        ASSERT_EQ(Read->Segments.size(), 1u);
        IndexSegmentPtr Seg = Read->Segments.at(0);
        EXPECT_EQ(Seg->EntryCount, c.Entries);
        ASSERT_EQ(Seg->DeltaArray.size(), 2u);
        EXPECT_EQ(Seg->DeltaArray[1].GetElementDelta(), c.Delta1);
        EXPECT_EQ(Read->Lookup(0)->StreamPosition, Int64(c.Offset0));
        EXPECT_EQ(Read->Lookup(4)->StreamPosition, Int64(4000 + c.Offset0));
        // Unit 2, sub-item 1 is at 2000 + Offset0 + Delta1, for example 2000 + 5 + 9 = 2014 for
        // the full set.
        EXPECT_EQ(Read->Lookup(2, 1)->StreamPosition, Int64(2000 + c.Offset0 + c.Delta1));
    }
    delete Partial;
    delete Full;
    delete FullAgain;
}

TEST_F(IndexSegments, SetOfAnotherEntryFormatIsRefused)
{
    IndexTablePtr Two = TwoElementTable();  // NSL 1
    IndexTablePtr One = new IndexTable;     // NSL 0
    // The second table starts at 10, not 0, so its set is refused for its entry format and not for
    // a repeated start.
    ASSERT_TRUE(One->AppendEntry(10, 0, 0, 0, 5));
    DataChunk Out;
    Two->WriteIndex(Out);
    One->WriteIndex(Out);

    IndexTablePtr Read = new IndexTable;
    std::vector<IndexSegmentPtr> Added;
    MessageCapture Capture;
    AddAll(Read, Out, &Added);
    ASSERT_EQ(Added.size(), 2u);
    EXPECT_TRUE(Added[0]);
    EXPECT_FALSE(Added[1]);
    EXPECT_NE(Capture.Text().find("has SliceCount 0 and PosTableCount 0, but the index table has NSL=1 and NPE=0"),
              std::string::npos);
    // The table keeps the first set's format, NSL 1 with 15-byte entries, and holds only that
    // set's segment.
    EXPECT_EQ(Read->NSL, 1);
    EXPECT_EQ(Read->IndexEntrySize, 15);
    EXPECT_EQ(Read->Segments.size(), 1u);
    // Unit 1, sub-item 1 still reads the first set's 0x4a0.
    EXPECT_EQ(Read->Lookup(1, 1)->StreamPosition, 0x4a0);
}

TEST_F(IndexSegments, FormatMayChangeWhileNoEntriesAreHeld)
{
    IndexTablePtr Empty = new IndexTable;
    // An empty segment at 0 in a table with no delta array writes a set of the other format that
    // holds no entries.
    Empty->AddSegment(Int64(0));
    IndexTablePtr Two = TwoElementTable();
    DataChunk Out;
    Empty->WriteIndex(Out);
    Two->WriteIndex(Out);
    IndexTablePtr Read = new IndexTable;
    AddAll(Read, Out);
    // The first set held no entries, so the later set at the same start, with 2 entries, replaces
    // it and brings its NSL of 1.
    EXPECT_EQ(Read->NSL, 1);
    EXPECT_EQ(Read->Segments.at(0)->EntryCount, 2);
    EXPECT_EQ(Read->Lookup(1, 1)->StreamPosition, 0x4a0);
}

namespace {

// A set read back from WriteIndex output of TwoElementTable.
MDObjectPtr TwoElementSet()
{
    DataChunk Out;
    // Each call builds and writes a fresh table, so a test can change the returned set freely.
    TwoElementTable()->WriteIndex(Out);
    return ReadSet(Out, Split(Out)[0]);
}

} // namespace

TEST_F(IndexSegments, SetWithoutIndexEntryArray)
{
    MDObjectPtr Set = TwoElementSet();
    // With the entry array gone, the set still yields a segment, but with no entries and an error
    // message.
    Set->RemoveChild(Labels::IndexEntryArray);
    IndexTablePtr Read = new IndexTable;
    MessageCapture Capture;
    IndexSegmentPtr Seg = Read->AddSegment(Set);
    ASSERT_TRUE(Seg);
    EXPECT_EQ(Seg->EntryCount, 0);
    EXPECT_EQ(Errors(Capture.Text()),
              "VEVIDO ERROR: No IndexEntryArray in VBR index segment - is this supposed to be a CBR index?\n");
}

TEST_F(IndexSegments, EntriesOfAnotherSizeAreNotAdded)
{
    MDObjectPtr Set = TwoElementSet();
    // SliceCount 0 makes AddSegment expect 11-byte entries, so the 15-byte array is refused and
    // the segment stays empty.
    Set->SetUInt("SliceCount", 0);  // entries of 11 bytes expected, 15 found
    IndexTablePtr Read = new IndexTable;
    MessageCapture Capture;
    IndexSegmentPtr Seg = Read->AddSegment(Set);
    ASSERT_TRUE(Seg);
    EXPECT_EQ(Seg->EntryCount, 0);
    EXPECT_EQ(Errors(Capture.Text()), "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 15\n");
}

TEST_F(IndexSegments, MalformedDeltaEntryArrayKeepsTheEntries)
{
    MDObjectPtr Set = TwoElementSet();
    MDObjectPtr Deltas = Set->Child("DeltaEntryArray");
    ASSERT_TRUE(Deltas);
    ASSERT_EQ(Deltas->size(), 2u);
    // Deltas' children are pairs; .second of the last pair is the item for element 1, whose three
    // children drop to two.
    MDObjectPtr Second = Deltas->back().second;
    ASSERT_EQ(Second->size(), 3u);
    Second->pop_back();  // an element without its ElementDelta

    IndexTablePtr Read = new IndexTable;
    MessageCapture Capture;
    IndexSegmentPtr Seg = Read->AddSegment(Set);
    ASSERT_TRUE(Seg);
    EXPECT_NE(Capture.Text().find("VEVIDO ERROR: Malformed DeltaEntryArray in IndexTableSegment at 0x"),
              std::string::npos);
    // Only the complete first delta item is kept, and the entry array is still read.
    EXPECT_EQ(Seg->DeltaCount, 1);
    EXPECT_EQ(Seg->DeltaArray.size(), 1u);
    EXPECT_EQ(Seg->EntryCount, 2);
    // Sub-item 1 now has no delta entry: inexact, never past the array.
    EXPECT_FALSE(Read->Lookup(1, 1)->IsExact);
    // The inexact answer is the edit unit's own stream offset, 0x400.
    EXPECT_EQ(Read->Lookup(1, 1)->StreamPosition, 0x400);
}

// An IndexEntryArray whose count claims more items than its bytes hold
// (as a file can make it): only what is there is used.
TEST_F(IndexSegments, EntryCountIsClampedToTheBytesPresent)
{
    MDObjectPtr Set = TwoElementSet();
    Set->RemoveChild(Labels::IndexEntryArray);

    // A raw stand-in of the property that hands its bytes back exactly as
    // stored, as no parsed array would.
    static MDTypePtr RawType = MDType::AddBasic("IndexTest-RawBytes", "raw bytes", test::NewUL(), 0);
    MDOTypePtr RawClass(new MDOType(ITEM, "", "IndexEntryArray", "raw stand-in", RawType, KEYFORMAT_NONE,
                                    LENFORMAT_NONE, 0, 0, USE_OPTIONAL));
    MDObjectPtr Raw = new MDObject(RawClass);
    Set->AppendChild(Raw);
    // After RemoveChild and AppendChild, Raw must be the child the set now finds under that name,
    // or the cases would not read its bytes.
    ASSERT_EQ(Set->Child("IndexEntryArray").GetPtr(), Raw.GetPtr());

    struct Case {
        UInt32 Claimed;
        int Held;      // whole 15-byte items present
        int Extra;     // trailing bytes of a partial item
        Int32 Expect;
        bool Message;
    };
    // The claimed counts are equal to, above, far above and below what the bytes hold. A message
    // appears only when the claim exceeds the whole items present, and the 7 trailing bytes of a
    // partial item are dropped.
    const Case Cases[] = {
        {2, 2, 0, 2, false},
        {5, 2, 0, 2, true},
        {0xffffffff, 3, 7, 3, true},
        {1, 3, 0, 1, false},
    };
    for (const Case& c : Cases) {
        Bytes Value = Cat({Num(c.Claimed, 4), Num(15, 4)});
        // Item i holds three zero bytes, stream offset 100 x i and slice offset 5.
        for (int i = 0; i < c.Held; ++i) Value = Cat({Value, Bytes{0, 0, 0}, Num(100 * UInt64(i), 8), Num(5, 4)});
        Value.insert(Value.end(), size_t(c.Extra), 0xee);
        // SetData replaces Raw's bytes, so the same set carries each case's array in turn.
        Raw->SetData(Value.size(), Value.data());

        // Each case gets a new table, so no earlier segment at start 0 competes with this set.
        IndexTablePtr Read = new IndexTable;
        MessageCapture Capture;
        IndexSegmentPtr Seg = Read->AddSegment(Set);
        ASSERT_TRUE(Seg);
        EXPECT_EQ(Seg->EntryCount, c.Expect) << c.Claimed;
        // Only the bytes for the kept entries are held: 15 x Expect.
        EXPECT_EQ(Seg->IndexEntries.Size, 15 * UInt64(c.Expect));
        EXPECT_EQ(Capture.Text().find("claims") != std::string::npos, c.Message) << Errors(Capture.Text());
        // The last kept entry answers its own lookup; for example, the third case finds entry 2 at
        // 200.
        EXPECT_EQ(Read->Lookup(c.Expect - 1)->StreamPosition, 100 * (c.Expect - 1));
    }
}
