// The in-memory index table: delta arrays, segments, appending and lookup.
#include "mxf/file/IndexTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Messages.h"

using namespace vevido;

namespace {

// A VBR table whose delta array comes from ElementSizes.
IndexTablePtr MakeTable(std::vector<UInt32> ElementSizes)
{
    // Every table made here takes its NSL, entry size and delta array from BuildDeltaArray and the
    // sizes given, where a size of 0 ends a slice.
    IndexTablePtr Table = new IndexTable;
    Table->BuildDeltaArray(static_cast<Int32>(ElementSizes.size()), ElementSizes.data());
    return Table;
}

// Appends edit units First.. with stream offsets Base + 100 x i and no slices.
void AppendPlain(IndexTablePtr Table, Int64 First, int Count, UInt64 Base = 0)
{
    // The edit units follow one another, so all Count entries go into one segment starting at
    // First. A failing ASSERT ends this helper, not the calling test.
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(Table->AppendEntry(First + i, 0, 0, 0, Base + 100 * UInt64(i)));
}

UInt64 EntryStreamOffset(const IndexSegmentPtr& Seg, int Index, int EntrySize)
{
    // Entries lie IndexEntrySize bytes apart; the stream offset is the 8 bytes after the three
    // leading bytes, read most significant byte first.
    const UInt8* p = Seg->IndexEntries.Data + Index * EntrySize + 3;
    UInt64 v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// BuildDeltaArray

struct DeltaCase {
    // Sizes go in; Slices and Deltas are what each delta item must hold, and NSL and EntrySize are
    // what the table must report.
    std::vector<UInt32> Sizes;
    std::vector<int> Slices;
    std::vector<UInt32> Deltas;
    int NSL;
    int EntrySize;
};

TEST(IndexTableDeltaArray, BuildsSlicesAndDeltas)
{
    // An element's slice is the number of zero sizes before it, and its delta is the sum of the
    // sizes since the last zero. For {0, 10, 0, 20} that gives slices 0, 1, 1, 2 and deltas 0, 0,
    // 10, 0. NSL is the last slice, and EntrySize is 11 + 4 x NSL.
    const DeltaCase Cases[] = {
        {{0, 0, 0}, {0, 1, 2}, {0, 0, 0}, 2, 19},
        {{100, 50, 0}, {0, 0, 0}, {0, 100, 150}, 0, 11},
        {{0, 0}, {0, 1}, {0, 0}, 1, 15},
        {{0}, {0}, {0}, 0, 11},
        {{100, 0, 50}, {0, 0, 1}, {0, 100, 0}, 1, 15},
        {{0, 10, 0, 20}, {0, 1, 1, 2}, {0, 0, 10, 0}, 2, 19},
    };
    for (const DeltaCase& c : Cases) {
        IndexTablePtr Table = MakeTable(c.Sizes);
        ASSERT_EQ(Table->DeltaCount, static_cast<Int32>(c.Sizes.size()));
        ASSERT_EQ(Table->DeltaArray.size(), c.Sizes.size());
        for (size_t j = 0; j < c.Sizes.size(); ++j) {
            EXPECT_EQ(Table->DeltaArray[j].PosTableIndex, 0);
            EXPECT_EQ(Table->DeltaArray[j].Slice, c.Slices[j]) << "element " << j;
            EXPECT_EQ(Table->DeltaArray[j].GetElementDelta(), c.Deltas[j]) << "element " << j;
        }
        EXPECT_EQ(Table->NSL, c.NSL);
        EXPECT_EQ(Table->NPE, 0);
        EXPECT_EQ(Table->IndexEntrySize, c.EntrySize);
    }
}

TEST(IndexTableDeltaArray, StoresElementDeltaBigEndian)
{
    IndexTablePtr Table = MakeTable({0x01020304, 5});
    // The delta item's memory holds PosTableIndex, then Slice, then the 4-byte ElementDelta, most
    // significant byte first. Element 1's delta is 0x01020304, the size of element 0.
    const UInt8* Raw = reinterpret_cast<const UInt8*>(&Table->DeltaArray[1]);
    const UInt8 Expected[6] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::vector<UInt8>(Raw, Raw + 6), std::vector<UInt8>(Expected, Expected + 6));
}

TEST(IndexTableDeltaArray, CountZeroKeepsTheFormat)
{
    IndexTablePtr Table = MakeTable({0, 0});
    // A zero count empties the delta array but keeps NSL 1 and the 15-byte entries from the
    // earlier build.
    Table->BuildDeltaArray(0, nullptr);
    EXPECT_EQ(Table->DeltaCount, 0);
    EXPECT_TRUE(Table->DeltaArray.empty());
    EXPECT_EQ(Table->NSL, 1);
    EXPECT_EQ(Table->IndexEntrySize, 15);
}

TEST(IndexTableDeltaArray, NegativeCountIsRefused)
{
    IndexTablePtr Table = MakeTable({0, 0});
    MessageCapture Capture;
    // A negative count reports an error and leaves DeltaCount and the array as the earlier build
    // left them.
    Table->BuildDeltaArray(-1, nullptr);
    EXPECT_NE(Capture.Text().find("VEVIDO ERROR: "), std::string::npos);
    EXPECT_EQ(Table->DeltaCount, 2);
    EXPECT_EQ(Table->DeltaArray.size(), 2u);
}

// ---------------------------------------------------------------------------
// Segments and appending

TEST(IndexTableSegments, CreateForCopiesTheTableDeltaArray)
{
    IndexTablePtr Table = MakeTable({0, 0});
    // CreateFor gives the segment its start, its table link and its own copy of the table's delta
    // array, but does not enter it into Segments.
    IndexSegmentPtr Seg = IndexSegment::CreateFor(Table, 42);
    EXPECT_EQ(Seg->StartPosition, 42);
    EXPECT_EQ(Seg->DeltaCount, 2);
    ASSERT_EQ(Seg->DeltaArray.size(), 2u);
    EXPECT_EQ(Seg->DeltaArray[1].Slice, 1);
    EXPECT_EQ(Seg->Table.GetPtr(), Table.GetPtr());
    EXPECT_TRUE(Table->Segments.empty());
}

TEST(IndexTableSegments, AddSegmentByPositionReusesAnExistingOne)
{
    IndexTablePtr Table = MakeTable({0});
    // A second AddSegment at the same position returns the existing segment instead of making a
    // duplicate.
    IndexSegmentPtr A = Table->AddSegment(Int64(10));
    IndexSegmentPtr B = Table->AddSegment(Int64(10));
    EXPECT_EQ(A.GetPtr(), B.GetPtr());
    EXPECT_EQ(Table->Segments.size(), 1u);
}

TEST(IndexTableSegments, FindSegmentForTable)
{
    IndexTablePtr Table = MakeTable({0});
    AppendPlain(Table, 10, 5);  // 10..14
    IndexSegmentPtr First = Table->Segments.begin()->second;

    struct Case {
        Int64 EditUnit;
        bool SameSegment;
    };
    // Units 10-14 are held. Unit 15, just past the end, still finds that segment, so an append
    // there extends it; 16 and 9 get a different segment that starts exactly at that unit.
    const Case Cases[] = {{10, true}, {14, true}, {15, true}, {16, false}, {9, false}};
    for (const Case& c : Cases) {
        IndexSegmentPtr Seg = Table->FindSegmentFor(c.EditUnit);
        EXPECT_EQ(Seg.GetPtr() == First.GetPtr(), c.SameSegment) << c.EditUnit;
        if (!c.SameSegment) {
            EXPECT_EQ(Seg->StartPosition, c.EditUnit);
        }
    }
}

TEST(IndexTableSegments, EntryBytesFollowTheLayout)
{
    IndexTablePtr Table = MakeTable({0, 0});
    const Int32 Slices[1] = {530};
    ASSERT_TRUE(Table->AppendEntry(0, -2, -5, 0xc0, 0x0102030405060708ull, 1, Slices));
    IndexSegmentPtr Seg = Table->Segments.begin()->second;
    ASSERT_EQ(Seg->EntryCount, 1);
    // Temporal offset -2 and key offset -5 are written as 0xfe and 0xfb. Slice offset 530 = 0x212
    // fills the last four bytes as 00 00 02 12.
    const UInt8 Expected[15] = {0xfe, 0xfb, 0xc0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x02, 0x12};
    ASSERT_EQ(Seg->IndexEntries.Size, 15u);
    EXPECT_EQ(std::vector<UInt8>(Seg->IndexEntries.Data, Seg->IndexEntries.Data + 15),
              std::vector<UInt8>(Expected, Expected + 15));
}

TEST(IndexTableSegments, PosTableEntriesAreWrittenAfterTheSlices)
{
    IndexTablePtr Table = MakeTable({0, 0});
    // NPE and IndexEntrySize are set by hand: 15 + 8 = 23 bytes leaves room for one 8-byte
    // position-table item after the slice offset.
    Table->NPE = 1;
    Table->IndexEntrySize = 23;
    const Int32 Slices[1] = {1};
    const Rational Pos[1] = {Rational(-1, 2)};
    ASSERT_TRUE(Table->AppendEntry(0, 0, 0, 0, 0, 1, Slices, 1, Pos));
    IndexSegmentPtr Seg = Table->Segments.begin()->second;
    const UInt8* p = Seg->IndexEntries.Data + 15;
    // Rational -1/2 is written as a 4-byte numerator, 0xffffffff, then a 4-byte denominator, 2.
    const UInt8 Expected[8] = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2};
    EXPECT_EQ(std::vector<UInt8>(p, p + 8), std::vector<UInt8>(Expected, Expected + 8));
}

TEST(IndexTableSegments, SegmentEntryLimits)
{
    struct Case {
        std::vector<UInt32> Sizes;
        int Limit;
    };
    // One fixed-size element gives 11-byte entries and a limit of 5957, since 8 + 5957 x 11 =
    // 65535. Two variable-size elements give 15-byte entries and a limit of 4368: 8 + 4368 x 15 =
    // 65528, and one more entry would make 65543.
    const Case Cases[] = {{{100}, 5957}, {{0, 0}, 4368}};
    for (const Case& c : Cases) {
        IndexTablePtr Table = MakeTable(c.Sizes);
        const Int32 Slices[1] = {7};
        // NSL comes from the table, so the first case passes no slice offsets and the second
        // passes the single value 7.
        const Int32 NSL = Table->NSL;
        for (int i = 0; i <= c.Limit; ++i)
            ASSERT_TRUE(Table->AppendEntry(i, 0, 0, 0, 1000 * UInt64(i), NSL, Slices)) << i;
        ASSERT_EQ(Table->Segments.size(), 2u);
        // Segments is keyed by start, so the second segment is found at the limit.
        IndexSegmentPtr First = Table->Segments.at(0);
        IndexSegmentPtr Second = Table->Segments.at(c.Limit);
        EXPECT_EQ(First->EntryCount, c.Limit);
        EXPECT_LE(First->EntryCount * Table->IndexEntrySize + 8, 0xffff);
        EXPECT_EQ(Second->StartPosition, c.Limit);
        EXPECT_EQ(Second->EntryCount, 1);
        EXPECT_EQ(Second->DeltaCount, Table->DeltaCount);
        EXPECT_EQ(EntryStreamOffset(Second, 0, Table->IndexEntrySize), 1000 * UInt64(c.Limit));

        // Both segments answer lookups.
        EXPECT_EQ(Table->Lookup(c.Limit - 1)->StreamPosition, 1000 * Int64(c.Limit - 1));
        EXPECT_EQ(Table->Lookup(c.Limit)->StreamPosition, 1000 * Int64(c.Limit));
    }
}

TEST(IndexTableSegments, FormatMismatchIsReportedAndRefused)
{
    IndexTablePtr Table = MakeTable({0, 0});
    const Int32 Slices[2] = {1, 2};
    const Rational Pos[1];
    MessageCapture Capture;
    // Two slice offsets into a table of NSL 1 are refused with a message naming both counts; the
    // next call tries one position-table item against NPE 0.
    EXPECT_FALSE(Table->AppendEntry(0, 0, 0, 0, 0, 2, Slices));
    EXPECT_NE(Capture.Text().find("Current index table has NSL=1, tried to add entry with NSL=2\n"),
              std::string::npos);
    Capture.Clear();
    EXPECT_FALSE(Table->AppendEntry(0, 0, 0, 0, 0, 1, Slices, 1, Pos));
    EXPECT_NE(Capture.Text().find("Current index table has NPE=0, tried to add entry with NPE=1\n"),
              std::string::npos);
    // Any segments the refused calls left behind hold no entries.
    for (auto& Entry : Table->Segments) EXPECT_EQ(Entry.second->EntryCount, 0);
}

TEST(IndexTableSegments, ExistingEntriesAreNeverReplaced)
{
    IndexTablePtr Table = MakeTable({0});
    AppendPlain(Table, 0, 3);  // 0, 100, 200
    MessageCapture Capture;
    // Edit unit 1 already has an entry, so the append is refused with an error and the stored
    // offsets 100 and 200 stay.
    EXPECT_FALSE(Table->AppendEntry(1, 0, 0, 0, 999));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Replacing index entries is not yet implemented\n");
    IndexSegmentPtr Seg = Table->Segments.at(0);
    EXPECT_EQ(Seg->EntryCount, 3);
    EXPECT_EQ(EntryStreamOffset(Seg, 1, 11), 100u);
    EXPECT_EQ(EntryStreamOffset(Seg, 2, 11), 200u);
    // Edit unit 3 still gets its own entry at its own place.
    ASSERT_TRUE(Table->AppendEntry(3, 0, 0, 0, 300));
    EXPECT_EQ(Table->Lookup(3)->StreamPosition, 300);
    EXPECT_TRUE(Table->Lookup(3)->IsExact);
}

TEST(IndexTableSegments, AppendEntriesChecksSizeAndCount)
{
    IndexTablePtr Table = MakeTable({0});
    IndexSegmentPtr Seg = Table->AddSegment(Int64(0));
    const UInt8 Bytes[22] = {0};
    MessageCapture Capture;
    // Entries of 15 bytes cannot join a segment of 11-byte entries, and a negative count is
    // refused too; neither call changes EntryCount.
    EXPECT_FALSE(Seg->AppendEntries(1, 15, Bytes));
    EXPECT_EQ(Capture.Text(),
              "VEVIDO ERROR: Current index table has entries of size 11, tried to add entries of size 15\n");
    EXPECT_FALSE(Seg->AppendEntries(-1, 11, Bytes));
    EXPECT_EQ(Seg->EntryCount, 0);
    // Two 11-byte entries add 22 bytes.
    EXPECT_TRUE(Seg->AppendEntries(2, 11, Bytes));
    EXPECT_EQ(Seg->EntryCount, 2);
    EXPECT_EQ(Seg->IndexEntries.Size, 22u);
}

TEST(IndexTableSegments, SegmentOutlivedByItsTableRefusesEntries)
{
    // Once the only IndexTablePtr leaves its scope, the segment no longer reaches a table, and
    // AppendEntry fails with an error instead of writing.
    IndexSegmentPtr Seg;
    {
        IndexTablePtr Table = MakeTable({0});
        Seg = Table->AddSegment(Int64(0));
    }
    MessageCapture Capture;
    EXPECT_FALSE(Seg->AppendEntry(0, 0, 0, 0, 0));
    EXPECT_NE(Capture.Text().find("VEVIDO ERROR: "), std::string::npos);
}

// ---------------------------------------------------------------------------
// Lookup

namespace {

// Holds the expected value of every IndexPos field that Check compares.
struct Expect {
    Int64 FoundEditUnit;
    Int64 StreamPosition;
    bool IsExact;
    bool IsOtherEditUnit;
    int TemporalOffset;
    int KeyOffset;
    Int64 KeyStreamPosition;
    int Flags;
};

// Check always expects HasPosTableOffset to be false, so lookups with position-table offsets are
// checked field by field instead.
void Check(const IndexPosPtr& Pos, const Expect& e, const std::string& What)
{
    ASSERT_TRUE(Pos) << What;
    EXPECT_EQ(Pos->FoundEditUnit, e.FoundEditUnit) << What;
    EXPECT_EQ(Pos->StreamPosition, e.StreamPosition) << What;
    EXPECT_EQ(Pos->IsExact, e.IsExact) << What;
    EXPECT_EQ(Pos->IsOtherEditUnit, e.IsOtherEditUnit) << What;
    EXPECT_EQ(Pos->TemporalOffset, e.TemporalOffset) << What;
    EXPECT_EQ(Pos->KeyOffset, e.KeyOffset) << What;
    EXPECT_EQ(Pos->KeyStreamPosition, e.KeyStreamPosition) << What;
    EXPECT_EQ(Pos->Flags, e.Flags) << What;
    EXPECT_FALSE(Pos->HasPosTableOffset) << What;
}

} // namespace

TEST(IndexTableLookup, EmptyTableAndBeforeTheFirstSegment)
{
    IndexTablePtr Empty = new IndexTable;
    IndexTablePtr Table = MakeTable({0});
    AppendPlain(Table, 5, 3, 1000);
    MessageCapture Capture;
    // An empty table answers with every field zero and IsExact false, for any sub-item or reorder
    // flag, and writes no message.
    Check(Empty->Lookup(0), {0, 0, false, false, 0, 0, 0, 0}, "empty");
    Check(Empty->Lookup(7, 1, true), {0, 0, false, false, 0, 0, 0, 0}, "empty, sub-item");
    // Unit 4 lies before the first segment at 5 and gets the same all-zero answer, not the
    // segment's first entry.
    Check(Table->Lookup(4), {0, 0, false, false, 0, 0, 0, 0}, "before");
    EXPECT_EQ(Capture.Text(), "");
}

TEST(IndexTableLookup, PastTheLastEntryAnswersTheLastOne)
{
    IndexTablePtr Table = MakeTable({0});
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Table->AppendEntry(i, 1, -1, 0x80, 5000 + 10 * i));
    // Past the end, the answer is the last entry, unit 7 at 5070, marked inexact and as another
    // edit unit. Its temporal offset, key offset and flags are not passed on, and the key position
    // is that entry's own offset.
    Check(Table->Lookup(10), {7, 5070, false, true, 0, 0, 5070, 0}, "past end");
}

TEST(IndexTableLookup, EmptySegmentIsReported)
{
    IndexTablePtr Table = MakeTable({0});
    // A segment with no entries reports an error and answers like an empty table.
    Table->AddSegment(Int64(0));
    MessageCapture Capture;
    Check(Table->Lookup(0), {0, 0, false, false, 0, 0, 0, 0}, "empty segment");
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: IndexTableSegment contains no index entries!\n");
}

TEST(IndexTableLookup, ConstantBytesPerEditUnit)
{
    // {1000, 0} puts element 1 at delta 1000. At 1000 bytes per edit unit, unit 25 starts at 25 x
    // 1000 = 25000, and sub-item 1 is at 25000 + 1000 = 26000.
    IndexTablePtr Table = MakeTable({1000, 0});
    Table->EditUnitByteCount = 1000;
    MessageCapture Capture;
    Check(Table->Lookup(25), {25, 25000, true, false, 0, 0, 25000, 0}, "cbr unit");
    Check(Table->Lookup(25, 1), {25, 26000, true, false, 0, 0, 26000, 0}, "cbr sub-item 1");
    // Sub-item 2 has no delta item, so the answer falls back to the edit unit's start and is
    // inexact.
    Check(Table->Lookup(25, 2), {25, 25000, false, false, 0, 0, 25000, 0}, "cbr sub-item past");
    EXPECT_EQ(Capture.Text(), "");

    // A delta entry in another slice cannot be placed in a CBR table.
    Table->DeltaArray[1].Slice = 1;
    // The constant-rate lookup reads the table's delta array, so slice 1 there makes sub-item 1
    // inexact and raises an error.
    Check(Table->Lookup(25, 1), {25, 25000, false, false, 0, 0, 25000, 0}, "cbr slice");
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: CBR Index includes slice 1 in DeltaArray\n");
    // A reader that names such an entry among the index's claims turns the
    // report off: the answer is the same, and nothing is said.
    Table->ReportsDeltaFaults = false;
    Capture.Clear();
    Check(Table->Lookup(25, 1), {25, 25000, false, false, 0, 0, 25000, 0}, "cbr slice, not reported");
    EXPECT_EQ(Capture.Text(), "");
}

TEST(IndexTableLookup, ConstantRateWithoutDeltaArray)
{
    IndexTablePtr Table = new IndexTable;
    Table->EditUnitByteCount = 4;
    // Without a delta array, sub-item 0 is still exact at 3 x 4 = 12, but any other sub-item is
    // inexact at the edit unit's start.
    Check(Table->Lookup(3), {3, 12, true, false, 0, 0, 12, 0}, "cbr no deltas");
    Check(Table->Lookup(3, 1), {3, 12, false, false, 0, 0, 12, 0}, "cbr no deltas, sub-item");
}

TEST(IndexTableLookup, SubItemsThroughSliceOffsets)
{
    // Picture (variable) then sound (variable): slice 1 holds the sound.
    IndexTablePtr Table = MakeTable({0, 0});
    for (int i = 0; i < 6; ++i) {
        const Int32 Slices[1] = {530};
        // Slice offset 530 is the sound element's distance from the picture; unit 4's picture is
        // at 1000 + 2000 x 4 = 9000.
        ASSERT_TRUE(Table->AppendEntry(i, 0, 0, 0, 1000 + 2000 * UInt64(i), 1, Slices));
    }
    Check(Table->Lookup(4, 0), {4, 9000, true, false, 0, 0, 9000, 0}, "sub-item 0");
    // The key position stays the edit unit's own 9000, not the sub-item's 9530.
    Check(Table->Lookup(4, 1), {4, 9530, true, false, 0, 0, 9000, 0}, "sub-item 1");
    Check(Table->Lookup(4, 2), {4, 9000, false, false, 0, 0, 9000, 0}, "sub-item past");
}

TEST(IndexTableLookup, ElementDeltaWithinASlice)
{
    IndexTablePtr Table = MakeTable({100, 50, 0});
    // Deltas 100 and 150 stay in slice 0, so sub-items 1 and 2 are at 4000 + 100 and 4000 + 150,
    // with no slice offset involved.
    ASSERT_TRUE(Table->AppendEntry(0, 0, 0, 0, 4000));
    Check(Table->Lookup(0, 1), {0, 4100, true, false, 0, 0, 4000, 0}, "delta 100");
    Check(Table->Lookup(0, 2), {0, 4150, true, false, 0, 0, 4000, 0}, "delta 150");
}

TEST(IndexTableLookup, TemporalReordering)
{
    IndexTablePtr Table = MakeTable({0});
    // PosTableIndex -1 marks element 0 as reordered, so a reordering lookup follows the entry's
    // temporal offset.
    Table->DeltaArray[0].PosTableIndex = -1;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Table->AppendEntry(i, i == 5 ? 2 : 0, 0, UInt8(i << 4), 100 * UInt64(i)));

    // Reordered: edit unit 5 is answered by edit unit 7's entry.
    Check(Table->Lookup(5, 0, true), {7, 700, true, false, 2, 0, 700, 0x70}, "reorder");
    // Without reordering: the entry of 5, its temporal offset reported.
    Check(Table->Lookup(5, 0, false), {5, 500, true, false, 2, 0, 500, 0x50}, "no reorder");

    // An element that is not reordered ignores the temporal offset.
    Table->Segments.at(0)->DeltaArray[0].PosTableIndex = 0;
    Check(Table->Lookup(5, 0, true), {5, 500, true, false, 0, 0, 500, 0x50}, "not reordered");
}

TEST(IndexTableLookup, SegmentWithoutDeltaArray)
{
    IndexTablePtr Table = new IndexTable;
    // Without a delta array, sub-item 0 is never exact, even for the unit's own entry.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Table->AppendEntry(i, i == 1 ? -1 : 0, 0, 0, 10 * UInt64(i)));
    Check(Table->Lookup(1, 0, false), {1, 10, false, false, -1, 0, 10, 0}, "no deltas");
    // Every sub-item counts as reordered without a delta array.
    Check(Table->Lookup(1, 0, true), {0, 0, false, false, -1, 0, 0, 0}, "no deltas, reordered");
}

TEST(IndexTableLookup, KeyFramePositions)
{
    IndexTablePtr Table = MakeTable({0});
    // Key offsets reach back from each unit; unit 1's -3 reaches unit -2, before the segment's
    // first entry at 0.
    const int Anchors[6] = {0, -3, 0, -1, 0x00, -2};
    const UInt8 Flags[6] = {0, 0, 0, 0, 0x04, 0};
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Table->AppendEntry(i, 0, Int8(Anchors[i]), Flags[i], 100 * UInt64(i)));
    MessageCapture Capture;
    // A key frame before the segment is unknown, so KeyStreamPosition is -1 while KeyOffset is
    // still reported.
    Check(Table->Lookup(1), {1, 100, true, false, 0, -3, -1, 0}, "key before segment");
    Check(Table->Lookup(3), {3, 300, true, false, 0, -1, 200, 0}, "key one back");
    // Unit 4 has key offset 0 but flags 0x04 and gets key position -1, whereas unit 0, with flags
    // 0, gets its own offset.
    Check(Table->Lookup(4), {4, 400, true, false, 0, 0, -1, 4}, "flag 0x04");
    Check(Table->Lookup(5), {5, 500, true, false, 0, -2, 300, 0}, "key two back");
    Check(Table->Lookup(0), {0, 0, true, false, 0, 0, 0, 0}, "key frame");
    EXPECT_EQ(Capture.Text(), "");
}

namespace {

// One entry at 1000, its second element 50 bytes on in a slice, both
// elements with a position-table offset of 1/3.
IndexTablePtr PosTableWithOneEntry()
{
    // Both elements name position-table item 1, the entry's only one, which holds 1/3; sub-item 1
    // lies in slice 1 at offset 50.
    IndexTablePtr Table = MakeTable({0, 0});
    Table->NPE = 1;
    Table->IndexEntrySize = 23;
    Table->DeltaArray[0].PosTableIndex = 1;
    Table->DeltaArray[1].PosTableIndex = 1;
    const Int32 Slices[1] = {50};
    const Rational Pos[1] = {Rational(1, 3)};
    EXPECT_TRUE(Table->AppendEntry(0, 0, 0, 0, 1000, 1, Slices, 1, Pos));
    return Table;
}

} // namespace

TEST(IndexTableLookup, PosTableOffsets)
{
    IndexTablePtr Table = PosTableWithOneEntry();
    for (Int32 SubItem = 0; SubItem < 2; ++SubItem) {
        IndexPosPtr P = Table->Lookup(0, SubItem);
        EXPECT_TRUE(P->IsExact);
        // Sub-item 0 is at the entry's 1000 and sub-item 1 at 1000 + 50; both carry the 1/3
        // offset.
        EXPECT_EQ(P->StreamPosition, SubItem ? 1050 : 1000);
        EXPECT_TRUE(P->HasPosTableOffset);
        EXPECT_EQ(P->PosTableOffset.Numerator, 1);
        EXPECT_EQ(P->PosTableOffset.Denominator, 3);
    }
}

// Values that would address bytes outside an entry are reported and give
// no position. An AnchorOffset that names an edit unit outside its segment
// names no key frame the segment holds, before its first entry as past its
// last (GStreamer writes each edit unit's own number there): the key
// frame is not known, and the lookup, which needs none, says nothing.
TEST(IndexTableLookup, OutOfRangeValuesAreReportedNotUsed)
{
    IndexTablePtr Table = MakeTable({0, 0});
    const Int32 Slices[1] = {50};
    // Anchor 5 points at unit 5, past the two units this segment holds.
    ASSERT_TRUE(Table->AppendEntry(0, 0, 5, 0, 1000, 1, Slices));  // anchor past the segment
    ASSERT_TRUE(Table->AppendEntry(1, 0, 0, 0, 2000, 1, Slices));
    IndexSegmentPtr Seg = Table->Segments.at(0);

    {
        MessageCapture Capture;
        IndexPosPtr P = Table->Lookup(0);
        EXPECT_EQ(P->KeyOffset, 5);
        // The key frame outside the segment is reported as -1 without a message, while
        // StreamPosition is still the entry's own 1000.
        EXPECT_EQ(P->KeyStreamPosition, -1);
        EXPECT_EQ(P->StreamPosition, 1000);
        EXPECT_EQ(Capture.Text(), "");
    }
    {
        // Each block changes one field of the segment's delta item and puts it back at its end, so
        // the next block starts again from slice 1 and position-table index 0.
        Seg->DeltaArray[1].Slice = 2;  // entries hold one slice offset
        MessageCapture Capture;
        IndexPosPtr P = Table->Lookup(1, 1);
        EXPECT_FALSE(P->IsExact);
        EXPECT_EQ(P->StreamPosition, 2000);
        EXPECT_NE(Capture.Text().find("names slice 2"), std::string::npos);
        Seg->DeltaArray[1].Slice = 1;
    }
    {
        Seg->DeltaArray[1].PosTableIndex = 1;  // entries hold no pos table
        MessageCapture Capture;
        // The entries hold no position-table items. The slice offset still gives an exact 2050,
        // but there is no PosTableOffset, and the bad index is reported.
        IndexPosPtr P = Table->Lookup(1, 1);
        EXPECT_TRUE(P->IsExact);
        EXPECT_EQ(P->StreamPosition, 2050);
        EXPECT_FALSE(P->HasPosTableOffset);
        EXPECT_NE(Capture.Text().find("names pos-table entry 1"), std::string::npos);
        Seg->DeltaArray[1].PosTableIndex = 0;
    }
    // A negative sub-item is reported and answered with the edit unit's start, marked inexact.
    for (Int32 SubItem : {-1, -1000}) {
        MessageCapture Capture;
        IndexPosPtr P = Table->Lookup(1, SubItem);
        EXPECT_FALSE(P->IsExact);
        EXPECT_EQ(P->StreamPosition, 2000);
        EXPECT_NE(Capture.Text().find("negative sub-item"), std::string::npos);
    }
    {
        IndexTablePtr Cbr = MakeTable({10, 10});
        Cbr->EditUnitByteCount = 20;
        MessageCapture Capture;
        // The constant-rate path treats a negative sub-item the same way: unit 2 at 2 x 20 = 40,
        // inexact, with a message.
        IndexPosPtr P = Cbr->Lookup(2, -1);
        EXPECT_FALSE(P->IsExact);
        EXPECT_EQ(P->StreamPosition, 40);
        EXPECT_NE(Capture.Text().find("negative sub-item"), std::string::npos);
    }
}

TEST(IndexTableLookup, EntryFormatChangedUnderTheEntriesIsReported)
{
    IndexTablePtr Table = MakeTable({0});
    AppendPlain(Table, 0, 3);
    // A later format of wider entries must not read the 11-byte entries.
    Table->BuildDeltaArray(3, std::vector<UInt32>{0, 0, 0}.data());
    MessageCapture Capture;
    IndexPosPtr P = Table->Lookup(2);
    EXPECT_FALSE(P->IsExact);
    EXPECT_EQ(P->StreamPosition, 0);
    EXPECT_NE(Capture.Text().find("holds fewer bytes"), std::string::npos);
}

// A lookup into the caller's object answers what a new one would, whatever
// an earlier lookup left in it.
TEST(IndexTableLookup, IntoTheCallersObjectAnswersAsANewOne)
{
    // The tables cover different kinds of answer: Reordered gives answers from another unit, Cbr
    // constant-rate ones, WithPosTable position-table offsets, and Empty all zeros.
    IndexTablePtr Reordered = MakeTable({0});
    Reordered->DeltaArray[0].PosTableIndex = -1;
    // Unit 3's key offset of -2 gives a key position of 100, and unit 5's temporal offset of 2
    // redirects to unit 7.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Reordered->AppendEntry(i, i == 5 ? 2 : 0, i == 3 ? -2 : 0, UInt8(i << 4), 100 * UInt64(i)));

    IndexTablePtr WithPosTable = PosTableWithOneEntry();

    IndexTablePtr Cbr = MakeTable({10, 10});
    Cbr->EditUnitByteCount = 20;
    IndexTablePtr Empty = new IndexTable;

    struct Case {
        IndexTablePtr Table;
        Int64 EditUnit;
        Int32 SubItem;
        bool Reorder;
    };
    // Each answer differs from the one before in some field.
    const Case Cases[] = {
        {WithPosTable, 0, 1, true}, {Reordered, 5, 0, true}, {Reordered, 3, 0, true}, {Empty, 0, 0, true},
        {Reordered, 5, 0, false},   {Cbr, 2, 1, true},       {Reordered, 20, 0, true}, {Cbr, 2, -1, true},
        {WithPosTable, 0, 0, true}, {Reordered, -1, 0, true},
    };
    MessageCapture Capture;
    // Reused is never reset between cases, so any field a lookup leaves unset would keep the
    // previous case's value and differ from Fresh.
    IndexPos Reused;
    for (const Case& c : Cases) {
        const std::string What = "edit unit " + std::to_string(c.EditUnit) + ", sub-item " + std::to_string(c.SubItem);
        IndexPosPtr Fresh = c.Table->Lookup(c.EditUnit, c.SubItem, c.Reorder);
        // This overload fills the caller's IndexPos instead of returning a new one.
        c.Table->Lookup(Reused, c.EditUnit, c.SubItem, c.Reorder);
        EXPECT_EQ(Reused.FoundEditUnit, Fresh->FoundEditUnit) << What;
        EXPECT_EQ(Reused.StreamPosition, Fresh->StreamPosition) << What;
        EXPECT_EQ(Reused.IsExact, Fresh->IsExact) << What;
        EXPECT_EQ(Reused.IsOtherEditUnit, Fresh->IsOtherEditUnit) << What;
        EXPECT_EQ(Reused.HasPosTableOffset, Fresh->HasPosTableOffset) << What;
        EXPECT_EQ(Reused.PosTableOffset.Numerator, Fresh->PosTableOffset.Numerator) << What;
        EXPECT_EQ(Reused.PosTableOffset.Denominator, Fresh->PosTableOffset.Denominator) << What;
        EXPECT_EQ(Reused.KeyOffset, Fresh->KeyOffset) << What;
        EXPECT_EQ(Reused.TemporalOffset, Fresh->TemporalOffset) << What;
        EXPECT_EQ(Reused.KeyStreamPosition, Fresh->KeyStreamPosition) << What;
        EXPECT_EQ(Reused.Flags, Fresh->Flags) << What;
    }
}
