// The index manager: sub-streams, recorded offsets, pending temporal
// offsets and the entries it hands to a table.
#include "mxf/file/IndexManager.h"

#include <string>

#include <gtest/gtest.h>

#include "core/Messages.h"

using namespace vevido;

namespace {

// Two variable-size sub-streams (picture and sound), as the system writes.
IndexManagerPtr TwoStreamManager()
{
    // Both sub-streams take element size 0, so the manager stays variable-rate; the SIDs set here
    // are the ones MakeIndex copies into the table.
    IndexManagerPtr Manager = new IndexManager(0, 0);
    // AddSubStream returns the new sub-stream's number, so the one added after the constructor's
    // sub-stream 0 is 1.
    EXPECT_EQ(Manager->AddSubStream(0, 0), 1);
    Manager->IndexSID = 2;
    Manager->BodySID = 1;
    return Manager;
}

// Returns the table's single segment; the size check reports any other count, and callers must
// have added entries first so that begin() points at a segment.
IndexSegmentPtr OnlySegment(const IndexTablePtr& Table)
{
    EXPECT_EQ(Table->Segments.size(), 1u);
    return Table->Segments.begin()->second;
}

} // namespace

TEST(IndexManager, StartsWithOneSubStream)
{
    // A manager built with element size 0 is variable-rate, with one sub-stream, a 1/1 edit rate
    // and no edit unit recorded yet.
    IndexManagerPtr Vbr = new IndexManager(0, 0);
    EXPECT_FALSE(Vbr->IsCBR);
    EXPECT_EQ(Vbr->StreamCount, 1);
    ASSERT_EQ(Vbr->ElementSizes.size(), 1u);
    EXPECT_EQ(Vbr->EditRate.Numerator, 1);
    EXPECT_EQ(Vbr->EditRate.Denominator, 1);
    EXPECT_EQ(Vbr->LastNewEditUnit, IndexManager::NoEditUnit);
    // NoEditUnit is a fixed sentinel value, and AcceptProvisional on a fresh manager returns it
    // too.
    EXPECT_EQ(IndexManager::NoEditUnit, Int64(0x8000000000000001ull));
    EXPECT_EQ(Vbr->AcceptProvisional(), IndexManager::NoEditUnit);

    // A nonzero element size for the first sub-stream makes the manager constant-rate.
    IndexManagerPtr Cbr = new IndexManager(0, 100);
    EXPECT_TRUE(Cbr->IsCBR);
}

TEST(IndexManager, SubStreamsAfterTheFormatIsFixedAreRefused)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // Recording any edit unit fixes the format. After that, AddSubStream logs an error, returns 0
    // and leaves the stream count and the size list as they were.
    Manager->RecordEditUnit(0, 0, 0);
    MessageCapture Capture;
    EXPECT_EQ(Manager->AddSubStream(0, 0), 0);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Tried to add a sub-stream to an IndexManager once the format "
                              "has been finalised\n");
    EXPECT_EQ(Manager->StreamCount, 2);
    EXPECT_EQ(Manager->ElementSizes.size(), 2u);

    IndexManagerPtr Made = new IndexManager(0, 0);
    // MakeIndex fixes the format in the same way that recording does.
    Made->MakeIndex();
    EXPECT_EQ(Made->AddSubStream(0, 0), 0);
    EXPECT_EQ(Made->StreamCount, 1);
}

TEST(IndexManager, ManySubStreams)
{
    IndexManagerPtr Manager = new IndexManager(0, 0);
    // Numbers run from 1 to 39 after the constructor's sub-stream 0, giving 40 streams.
    for (Int32 i = 1; i < 40; ++i) EXPECT_EQ(Manager->AddSubStream(0, 0), i);
    EXPECT_EQ(Manager->StreamCount, 40);
    IndexTablePtr Table = Manager->MakeIndex();
    // Every sub-stream is variable in size, so each one after the first starts a new slice: 40
    // streams give NSL 39 and one delta entry per stream.
    EXPECT_EQ(Table->NSL, 39);
    EXPECT_EQ(Table->DeltaCount, 40);
}

TEST(IndexManager, ConstantRateManagerRecordsNothing)
{
    IndexManagerPtr Manager = new IndexManager(0, 100);
    // With every size nonzero the manager stays constant-rate, and the sizes 100 and 50 add up to
    // the 150-byte EditUnitByteCount checked below.
    EXPECT_EQ(Manager->AddSubStream(0, 50), 1);
    EXPECT_TRUE(Manager->IsCBR);

    MessageCapture Capture;
    // A constant-rate manager ignores records, offers, key offsets and flags without a message, so
    // neither map fills.
    Manager->RecordEditUnit(0, 0, 0);
    Manager->OfferTemporalOffset(0, 1);
    Manager->SetKeyOffset(0, -1);
    Manager->SetFlags(0, 0x80);
    EXPECT_TRUE(Manager->Entries.empty());
    EXPECT_TRUE(Manager->PendingTemporalOffsets.empty());
    EXPECT_EQ(Capture.Text(), "");

    // The table gets a CBRDuration of 0 and no segments. Delta entry 1 places the second element
    // 100 bytes in, after the first element's 100 bytes, and adding entries yields 0.
    IndexTablePtr Table = Manager->MakeIndex();
    EXPECT_EQ(Table->EditUnitByteCount, 150u);
    EXPECT_EQ(Table->CBRDuration, 0);
    EXPECT_TRUE(Table->Segments.empty());
    EXPECT_EQ(Table->DeltaCount, 2);
    EXPECT_EQ(Table->DeltaArray[1].GetElementDelta(), 100u);
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 0, 100), 0);
}

TEST(IndexManager, MixedSizesAreVariableRate)
{
    IndexManagerPtr Manager = new IndexManager(0, 100);
    // One variable-size sub-stream beside a fixed one is enough to make the manager variable-rate.
    Manager->AddSubStream(0, 0);
    EXPECT_FALSE(Manager->IsCBR);
}

TEST(IndexManager, MakeIndexCopiesTheFormat)
{
    IndexManagerPtr Manager = TwoStreamManager();
    Manager->SetEditRate(Rational(25, 1));
    Manager->PrechargeSize = 3;
    // MakeIndex copies the SIDs, edit rate and precharge. It sizes each entry as 11 bytes plus 4
    // per slice, so NSL 1 gives 15.
    IndexTablePtr Table = Manager->MakeIndex();
    EXPECT_TRUE(Manager->FormatFixed);
    EXPECT_EQ(Table->IndexSID, 2u);
    EXPECT_EQ(Table->BodySID, 1u);
    EXPECT_EQ(Table->EditRate.Numerator, 25);
    EXPECT_EQ(Table->EditRate.Denominator, 1);
    EXPECT_EQ(Table->PrechargeSize, 3);
    EXPECT_EQ(Table->EditUnitByteCount, 0u);
    EXPECT_EQ(Table->NSL, 1);
    EXPECT_EQ(Table->IndexEntrySize, 15);
    ASSERT_EQ(Table->DeltaCount, 2);
    EXPECT_EQ(Table->DeltaArray[0].Slice, 0);
    EXPECT_EQ(Table->DeltaArray[1].Slice, 1);
}

TEST(IndexManager, RecordsOffsetsPerSubStream)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // Both sub-streams' offsets land in one record for edit unit 4, one slot per sub-stream, and
    // LastNewEditUnit becomes 4.
    Manager->RecordEditUnit(0, 4, 1000);
    Manager->RecordEditUnit(1, 4, 1530);
    EXPECT_TRUE(Manager->FormatFixed);
    EXPECT_EQ(Manager->LastNewEditUnit, 4);
    const IndexManager::IndexEntryRecord& Record = Manager->Entries.at(4);
    EXPECT_TRUE(Record.HasStreamOffset);
    ASSERT_EQ(Record.StreamOffsets.size(), 2u);
    EXPECT_EQ(Record.StreamOffsets[0], 1000);
    EXPECT_EQ(Record.StreamOffsets[1], 1530);

    // The example of a picture and a sound element per edit unit.
    IndexTablePtr Table = Manager->MakeIndex();
    // Range 0..10 holds only unit 4, so one entry is added. Looking up sub-stream 1 gives back
    // 1530: the picture offset 1000 plus the 530-byte slice offset kept in the entry.
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 0, 10), 1);
    IndexPosPtr Sound = Table->Lookup(4, 1);
    EXPECT_TRUE(Sound->IsExact);
    EXPECT_EQ(Sound->StreamPosition, 1530);
    EXPECT_EQ(Table->Lookup(4, 0)->StreamPosition, 1000);
}

TEST(IndexManager, UnknownSubStreamIsRejected)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // Sub-stream numbers outside 0..1 log an error and create no record.
    for (Int32 SubStream : {2, -1}) {
        MessageCapture Capture;
        Manager->RecordEditUnit(SubStream, 0, 10);
        EXPECT_NE(Capture.Text().find("VEVIDO ERROR: "), std::string::npos);
    }
    EXPECT_TRUE(Manager->Entries.empty());
    EXPECT_EQ(Manager->LastNewEditUnit, IndexManager::NoEditUnit);
}

TEST(IndexManager, PendingTemporalOffsets)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // Offers for units with no record wait in PendingTemporalOffsets, one per unit, and a second
    // offer for unit 6 does not replace the first.
    Manager->OfferTemporalOffset(5, 2);
    Manager->OfferTemporalOffset(6, 1);
    Manager->OfferTemporalOffset(6, 3);  // the first offer stays
    EXPECT_EQ(Manager->PendingTemporalOffsets.size(), 2u);

    // Recording a unit moves its pending offer into the new record and drops it from the pending
    // map.
    Manager->RecordEditUnit(0, 5, 0);
    Manager->RecordEditUnit(0, 6, 100);
    EXPECT_EQ(Manager->Entries.at(5).TemporalOffset, 2);
    EXPECT_EQ(Manager->Entries.at(6).TemporalOffset, 1);
    EXPECT_TRUE(Manager->PendingTemporalOffsets.empty());

    // Once recorded, an offer replaces the value.
    Manager->OfferTemporalOffset(6, -4);
    EXPECT_EQ(Manager->Entries.at(6).TemporalOffset, -4);
}

TEST(IndexManager, KeyOffsetAndFlagsNeedARecord)
{
    IndexManagerPtr Manager = TwoStreamManager();
    {
        MessageCapture Capture;
        // Without a record for the unit, SetKeyOffset and SetFlags log an error and keep nothing,
        // so the record made afterwards starts at 0 for both values.
        Manager->SetKeyOffset(3, -2);
        EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Attempted to set the KeyOffset for an unknown edit unit in "
                                  "IndexManager::SetKeyOffset()\n");
        Capture.Clear();
        Manager->SetFlags(3, 0x40);
        EXPECT_NE(Capture.Text().find("VEVIDO ERROR: "), std::string::npos);
    }
    Manager->RecordEditUnit(0, 3, 0);
    EXPECT_EQ(Manager->Entries.at(3).KeyOffset, 0);  // no later effect
    EXPECT_EQ(Manager->Entries.at(3).Flags, 0);

    // Once a record exists, both values are stored in it directly.
    Manager->SetKeyOffset(3, -2);
    Manager->SetFlags(3, 0x40);
    EXPECT_EQ(Manager->Entries.at(3).KeyOffset, -2);
    EXPECT_EQ(Manager->Entries.at(3).Flags, 0x40);
}

TEST(IndexManager, EditUnitOffsetIsSubtractedFromOffers)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // EditUnitOffset 10 is taken off the units given to SetKeyOffset, SetFlags and
    // OfferTemporalOffset, but not off the unit given to RecordEditUnit. So unit 12 reaches the
    // record for unit 2, and the offer for 13 waits as unit 3.
    Manager->EditUnitOffset = 10;
    Manager->RecordEditUnit(0, 2, 0);
    Manager->SetKeyOffset(12, -1);
    Manager->SetFlags(12, 0x20);
    Manager->OfferTemporalOffset(12, 1);
    Manager->OfferTemporalOffset(13, 2);
    EXPECT_EQ(Manager->Entries.at(2).KeyOffset, -1);
    EXPECT_EQ(Manager->Entries.at(2).Flags, 0x20);
    EXPECT_EQ(Manager->Entries.at(2).TemporalOffset, 1);
    EXPECT_EQ(Manager->PendingTemporalOffsets.count(3), 1u);
}

TEST(IndexManager, EntriesCarryTheLowBitsOfEachValue)
{
    IndexManagerPtr Manager = TwoStreamManager();
    Manager->RecordEditUnit(0, 0, 0x123456789ll);
    Manager->RecordEditUnit(1, 0, 0x123456789ll + 77);
    Manager->SetKeyOffset(0, -3);
    Manager->OfferTemporalOffset(0, 0x102);
    Manager->SetFlags(0, 0x1c0);
    IndexTablePtr Table = Manager->MakeIndex();
    ASSERT_EQ(Manager->AddEntriesToTable(Table, 0, 0), 1);
    IndexSegmentPtr Seg = OnlySegment(Table);
    // The entry holds the temporal offset 0x102 as its low byte 0x02, the key offset -3 as 0xfd
    // and the flags 0x1c0 as 0xc0. After these come the 8-byte stream offset, high byte first, and
    // then the sound's 4-byte slice offset of 77.
    const UInt8 Expected[15] = {0x02, 0xfd, 0xc0, 0, 0, 0, 1, 0x23, 0x45, 0x67, 0x89, 0, 0, 0, 77};
    ASSERT_EQ(Seg->IndexEntries.Size, 15u);
    EXPECT_EQ(std::vector<UInt8>(Seg->IndexEntries.Data, Seg->IndexEntries.Data + 15),
              std::vector<UInt8>(Expected, Expected + 15));
}

TEST(IndexManager, NegativeSliceOffsetsBecomeZero)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // The sound at 400 lies before the picture at 500. The negative slice offset is stored as 0,
    // so the sound lookup returns the picture's 500.
    Manager->RecordEditUnit(0, 0, 500);
    Manager->RecordEditUnit(1, 0, 400);
    IndexTablePtr Table = Manager->MakeIndex();
    Manager->AddEntriesToTable(Table, 0, 0);
    EXPECT_EQ(Table->Lookup(0, 1)->StreamPosition, 500);
}

TEST(IndexManager, FixedSizeSubStreamsShareASlice)
{
    // Sizes (0, 100, 0): the second element follows the first in slice 1.
    IndexManagerPtr Manager = new IndexManager(0, 0);
    // Sub-stream 1 has a fixed 100-byte size, so sub-stream 2 shares its slice at a delta of 100.
    // The variable-size sub-stream 0 ends slice 0, which gives NSL 1.
    Manager->AddSubStream(0, 100);
    Manager->AddSubStream(0, 0);
    Manager->RecordEditUnit(0, 0, 1000);
    Manager->RecordEditUnit(1, 0, 1700);
    Manager->RecordEditUnit(2, 0, 1800);
    IndexTablePtr Table = Manager->MakeIndex();
    EXPECT_EQ(Table->NSL, 1);
    ASSERT_EQ(Manager->AddEntriesToTable(Table, 0, 0), 1);
    // Sub-stream 1 starts slice 1 at 1700, and sub-stream 2 is found at 1700 plus its 100-byte
    // delta, which matches the 1800 recorded for it.
    EXPECT_EQ(Table->Lookup(0, 1)->StreamPosition, 1700);
    EXPECT_EQ(Table->Lookup(0, 2)->StreamPosition, 1800);
}

TEST(IndexManager, RangesStartAtTheNextRecordAndLeaveTheRest)
{
    IndexManagerPtr Manager = TwoStreamManager();
    // Only even units get records, so the odd units in each range below have none.
    for (Int64 Unit : {0, 2, 4, 6}) {
        Manager->RecordEditUnit(0, Unit, 100 * Unit);
        Manager->RecordEditUnit(1, Unit, 100 * Unit + 10);
    }
    IndexTablePtr Table = Manager->MakeIndex();
    // Range 1..4 picks units 2 and 4. They are not adjacent, and the table ends up holding them in
    // two segments.
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 1, 4), 2);  // 2 and 4
    EXPECT_EQ(Table->Segments.size(), 2u);
    EXPECT_EQ(Table->Lookup(2)->StreamPosition, 200);
    EXPECT_EQ(Table->Lookup(4)->StreamPosition, 400);
    // A range with no records and a range whose end comes before its start both add nothing.
    // Adding entries never removes records from the manager.
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 7, 9), 0);
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 5, 3), 0);
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 5, 6), 1);  // the rest, later
    EXPECT_EQ(Manager->Entries.size(), 4u);                  // records stay
}

TEST(IndexManager, IncompleteRecordsWaitForALaterCall)
{
    IndexManagerPtr Manager = TwoStreamManager();
    Manager->RecordEditUnit(0, 0, 0);
    // operator[] makes a default record with no stream offset. AddEntriesToTable skips it and
    // still adds units 0 and 2.
    Manager->Entries[1];  // a record without any stream offset
    Manager->RecordEditUnit(0, 2, 200);
    IndexTablePtr Table = Manager->MakeIndex();
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 0, 2), 2);
}

TEST(IndexManager, OfferingARangeTwiceIsRefusedByTheTable)
{
    IndexManagerPtr Manager = TwoStreamManager();
    for (Int64 Unit = 0; Unit < 3; ++Unit) {
        Manager->RecordEditUnit(0, Unit, 100 * Unit);
        Manager->RecordEditUnit(1, Unit, 100 * Unit + 40);
    }
    IndexTablePtr Table = Manager->MakeIndex();
    // The second call still counts 3 entries, but the table logs one error per entry and keeps the
    // first values.
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 0, 2), 3);
    MessageCapture Capture;
    EXPECT_EQ(Manager->AddEntriesToTable(Table, 0, 2), 3);
    std::string Once = "VEVIDO ERROR: Replacing index entries is not yet implemented\n";
    EXPECT_EQ(Capture.Text(), Once + Once + Once);
    EXPECT_EQ(OnlySegment(Table)->EntryCount, 3);
    EXPECT_EQ(Table->Lookup(2)->StreamPosition, 200);
}

TEST(IndexManager, TablesOfAnotherFormatRefuseTheEntries)
{
    IndexManagerPtr Manager = TwoStreamManager();
    Manager->RecordEditUnit(0, 0, 0);
    Manager->RecordEditUnit(1, 0, 10);

    IndexTablePtr PosTable = Manager->MakeIndex();
    // With NPE set, the table refuses entries built without pos tables. The call still returns 1
    // and logs both the pos-table error and the NPE mismatch.
    PosTable->NPE = 1;
    PosTable->IndexEntrySize = 23;
    {
        MessageCapture Capture;
        EXPECT_EQ(Manager->AddEntriesToTable(PosTable, 0, 0), 1);
        EXPECT_NE(Capture.Text().find("VEVIDO ERROR: PosTable not currently supported by IndexManager\n"),
                  std::string::npos);
        EXPECT_NE(Capture.Text().find("Current index table has NPE=1, tried to add entry with NPE=0\n"),
                  std::string::npos);
    }

    IndexTablePtr Wider = new IndexTable;
    const UInt32 Sizes[3] = {0, 0, 0};
    // Three variable-size deltas give this table NSL 2 against the manager's 1, so each offered
    // entry is refused and no segment gets any entries.
    Wider->BuildDeltaArray(3, Sizes);
    {
        MessageCapture Capture;
        EXPECT_EQ(Manager->AddEntriesToTable(Wider, 0, 0), 1);
        EXPECT_NE(Capture.Text().find("Current index table has NSL=2, tried to add entry with NSL=1\n"),
                  std::string::npos);
    }
    for (auto& Entry : Wider->Segments) EXPECT_EQ(Entry.second->EntryCount, 0);
}
