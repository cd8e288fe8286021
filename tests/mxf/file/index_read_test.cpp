// Index table segments read from a partition into a table, over the
// compiled-in dictionary: well-formed and damaged IndexEntryArray values
// (entry sizes, slice and pos-table counts, truncated arrays, counts that
// disagree with the bytes), each with the messages and the table it gives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DictLabels.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "index_klv.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"
#include "tests/mxf/file/FileTestSupport.h"

using namespace vevido;
using namespace vevido::test;

namespace {

// Local-set items of an IndexTableSegment value.
struct SetBytes {
    // The set's bytes so far; each item is written as a 2-byte tag, a 2-byte length and then the
    // value.
    Bytes Value;
    SetBytes& Item(UInt16 Tag, const Bytes& V)
    {
        // The length written is the value's own size, so this suits values that fit a 2-byte
        // length. ItemLength writes any length, including ones that disagree with the bytes that
        // follow.
        Value.U16(Tag).U16(V.size()).Add(V);
        return *this;
    }
    // An item whose 2-byte length says Length, whatever follows.
    SetBytes& ItemLength(UInt16 Tag, UInt16 Length, const Bytes& V)
    {
        Value.U16(Tag).U16(Length).Add(V);
        return *this;
    }
    // Writes the items every segment here begins with: 16 bytes of 0x11 under 0x3c0a, a 25/1 rate,
    // the start position, the byte count per edit unit, and SIDs 2 and 1. The start becomes the
    // segment's key in the described table. Only the constant-rate case reports the 25/1 rate; the
    // others show 0/1.
    SetBytes& Head(Int64 Start, UInt32 EditUnitByteCount = 0)
    {
        Item(0x3c0a, Bytes(16, 0x11));
        Item(0x3f0b, Cat({Num(25, 4), Num(1, 4)}));
        Item(0x3f0c, Num(UInt64(Start), 8));
        Item(0x3f05, Num(EditUnitByteCount, 4));
        Item(0x3f06, Num(2, 4));
        return Item(0x3f07, Num(1, 4));
    }
    // The slice and pos-table counts go in as 1-byte items, so a count above 255 cannot be written
    // here.
    SetBytes& Slices(UInt8 NSL, UInt8 NPE) { return Item(0x3f08, Bytes{NSL}).Item(0x3f0e, Bytes{NPE}); }
    // Deltas always writes item size 6. The 5-byte case builds its value by hand. There, the first
    // byte reads as a signed pos table index (0xff gives -1 and 0x81 gives -127), the second byte
    // reads as the slice, and every element delta comes out 0.
    SetBytes& Deltas(std::initializer_list<Bytes> Entries)
    {
        Bytes V = Cat({Num(Entries.size(), 4), Num(6, 4)});
        for (const Bytes& E : Entries) V.Add(E);
        return Item(0x3f09, V);
    }
    // A 16-byte key plus a 4-byte BER length puts the set's value 20 bytes in, which the
    // byte-level test relies on when it reads the value.
    Bytes KLV() const { return Bytes().Key(UL(SegmentKey)).BER(Value.size(), 4).Add(Value); }
};

// An IndexEntryArray value: the header's count and item size, then Items
// items of ItemBytes bytes and Extra trailing bytes. Entry i's bytes count
// up from 16 * i + 1, so that every entry and every byte differ.
Bytes EntryArray(UInt32 Count, UInt32 Size, size_t Items, size_t ItemBytes, size_t Extra = 0)
{
    // The 8-byte header comes first. Count and Size need not match the items that follow, which is
    // how the damaged cases are built.
    Bytes V = Cat({Num(Count, 4), Num(Size, 4)});
    // For example, three 11-byte items run 01..0b, 11..1b and 21..2b in hex, and each call starts
    // again from 01.
    for (size_t i = 0; i < Items; ++i)
        for (size_t j = 0; j < ItemBytes; ++j) V.push_back(UInt8(16 * i + 1 + j));
    // Padding adds to the value's length: EntryArray(5, 11, 3, 11, 4) is 8 + 33 + 4 = 45 bytes.
    return V.Fill(Extra, 0xee);
}

// A body partition at 0 whose index holds the segments.
Bytes PartitionWith(const std::vector<Bytes>& Segments)
{
    // The segments are joined in order and their total size goes into the pack's IndexBytes, so
    // the reader finds exactly these segments after the pack.
    Bytes Index;
    for (const Bytes& S : Segments) Index.Add(S);
    PackFields F;
    F.IndexBytes = Index.size();
    F.IndexSID = 2;
    F.BodySID = 1;
    return PackKLV(Labels::OpenBodyPartition, F).Add(Index);
}

std::string Hex(const UInt8* Data, UInt64 Size)
{
    // Runs of up to 48 bytes are written out in hex; longer runs become their size and a hash, so
    // each expected table stays short.
    if (Size <= 48) return HexOf(Data, size_t(Size));
    // FNV-1a of longer runs.
    UInt64 Hash = 0xcbf29ce484222325ull;
    for (UInt64 i = 0; i < Size; ++i) Hash = (Hash ^ Data[i]) * 0x100000001b3ull;
    // The hash is shown as 16 hex digits after the byte count, as in "66000 bytes #...".
    return std::to_string(Size) + " bytes #" + Int64toHexString(Int64(Hash), 16);
}

std::string DeltasOf(const std::vector<DeltaEntry>& Deltas)
{
    std::string Text = "[";
    // Each delta prints as pos table index, slice and element delta joined by slashes, with a
    // space between deltas.
    for (const DeltaEntry& D : Deltas)
        Text += (Text.size() > 1 ? " " : "") + std::to_string(D.PosTableIndex) + "/" + std::to_string(D.Slice) + "/" +
                std::to_string(D.GetElementDelta());
    return Text + "]";
}

// Everything a table answers from: its fields, then each segment.
std::string Describe(const IndexTable& Table)
{
    std::string Text = "EUBC " + std::to_string(Table.EditUnitByteCount) + ", SIDs " + std::to_string(Table.IndexSID) +
                       "/" + std::to_string(Table.BodySID) + ", rate " + std::to_string(Table.EditRate.Numerator) +
                       "/" + std::to_string(Table.EditRate.Denominator) + ", CBR " + std::to_string(Table.CBRDuration) +
                       ", NSL " + std::to_string(Table.NSL) + ", NPE " + std::to_string(Table.NPE) + ", size " +
                       std::to_string(Table.IndexEntrySize) + ", deltas " + std::to_string(Table.DeltaCount) +
                       DeltasOf(Table.DeltaArray);
    // A constant-rate table such as the EUBC 100 case holds no segments, so its description is
    // only the first line.
    for (const auto& Held : Table.Segments) {
        const IndexSegment& Seg = *Held.second;
        Text += "\n" + std::to_string(Held.first) + ": start " + std::to_string(Seg.StartPosition) + ", " +
                std::to_string(Seg.EntryCount) + " entries, deltas " + std::to_string(Seg.DeltaCount) +
                DeltasOf(Seg.DeltaArray) + ": " + Hex(Seg.IndexEntries.Data, Seg.IndexEntries.Size);
    }
    return Text;
}

struct Outcome {
    std::string Messages; // errors and warnings
    // The Describe text of the table once the read has finished.
    std::string Table;
};

// The partition's segments read into a new table: merged one by one as
// objects, or straight into it.
Outcome ReadIndex(const Bytes& Content, bool Straight)
{
    MXFFilePtr File(new MXFFile);
    // The content is read from memory, which the expected messages name as "Memory File".
    File->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    // If no partition is read, the check fails and both index reads are skipped, so an empty table
    // is described.
    PartitionPtr Part = File->ReadPartition();
    EXPECT_TRUE(Part);
    IndexTablePtr Table = new IndexTable;
    // The capture starts after the partition is read, so only messages from reading the index are
    // compared.
    MessageCapture Capture;
    // Read straight, the partition fills the table itself. Otherwise, each segment object is
    // handed to AddSegment in turn. Both routes must give the same messages and table.
    if (Part && Straight) Part->ReadIndex(Table);
    if (Part && !Straight) Part->ReadIndex([&Table](const MDObjectPtr& Segment) { Table->AddSegment(Segment); });
    // The captured text passes through Errors before it is compared.
    return {Errors(Capture.Text()), Describe(*Table)};
}

class IndexRead : public ::testing::Test {
protected:
    // Each test loads the dictionary before any set is read.
    void SetUp() override { initDictionary(); }
};

struct Case {
    const char* Name;
    bool Taken; // the first set's entries are taken as bytes
    std::vector<Bytes> Segments;
    // The expected messages, each ending in a newline, or empty when reading is quiet.
    const char* Messages;
    const char* Table;
};

// The answers of reading segments through their objects, as pinned before
// entries were taken from the bytes.
const std::vector<Case>& Cases()
{
    // Built once and shared by both tests. Entry size follows 11 bytes plus 4 per slice plus 8 per
    // pos table: NSL 2 with NPE 1 gives 27, and three such entries give the 81 hashed bytes. A
    // later segment whose start is already held does not replace it, so the second start-0 segment
    // leaves 2 entries. A segment with other slice or pos-table counts is not added, and of two
    // entry arrays in one set, the first one's entry is kept.
    static const std::vector<Case> All = {
        {"11-byte entries",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(3, 11, 3, 11)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 3 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 11 12 13 14 15 16 17 18 19 1a 1b 21 22 "
         "23 24 25 26 27 28 29 2a 2b"},
        {"15-byte entries with two delta entries",
         true,
         {SetBytes()
              .Head(0)
              .Slices(1, 0)
              .Deltas({Bytes{0, 0, 0, 0, 0, 0}, Bytes{0, 1, 0, 0, 0, 0}})
              .Item(0x3f0a, EntryArray(2, 15, 2, 15))
              .KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 1, NPE 0, size 15, deltas 2[0/0/0 0/1/0]\n"
         "0: start 0, 2 entries, deltas 2[0/0/0 0/1/0]: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 11 12 13 14 15 16 "
         "17 18 19 1a 1b 1c 1d 1e 1f"},
        {"pos tables",
         true,
         {SetBytes().Head(0).Slices(0, 1).Item(0x3f0a, EntryArray(2, 19, 2, 19)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 1, size 19, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 11 12 13 14 15 "
         "16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23"},
        {"slices and pos tables",
         true,
         {SetBytes().Head(4).Slices(2, 1).Item(0x3f0a, EntryArray(3, 27, 3, 27)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 2, NPE 1, size 27, deltas 0[]\n"
         "4: start 4, 3 entries, deltas 0[]: 81 bytes #44b746ec9856ab93"},
        {"two segments and a later one of the same start with fewer entries",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 11, 2, 11)).KLV(),
          SetBytes().Head(2).Slices(0, 0).Item(0x3f0a, EntryArray(1, 11, 1, 11)).KLV(),
          SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(1, 11, 1, 11)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 11 12 13 14 15 16 17 18 19 1a 1b\n"
         "2: start 2, 1 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b"},
        {"12-byte entries",
         false,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 12, 2, 12)).KLV()},
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 19\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"13-byte entries",
         false,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 13, 2, 13)).KLV()},
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 19\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"15-byte entries without slices",
         false,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 15, 2, 15)).KLV()},
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 19\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"15-byte entries with a pos table",
         false,
         {SetBytes().Head(0).Slices(0, 1).Item(0x3f0a, EntryArray(2, 15, 2, 15)).KLV()},
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 1, size 19, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 00 00 00 00 11 12 13 14 15 "
         "16 17 18 19 1a 1b 1c 1d 1e 1f 00 00 00 00"},
        {"7-byte entries",
         false,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 7, 2, 7)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 00 00 00 00 04 05 06 07 11 12 13 00 00 00 00 14 15 16 17"},
        {"11-byte entries with a slice",
         false,
         {SetBytes().Head(0).Slices(1, 0).Item(0x3f0a, EntryArray(2, 11, 2, 11)).KLV()},
         "VEVIDO ERROR: IndexEntryArray items should be 15 bytes, but are 11\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 1, NPE 0, size 15, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"17-byte entries with two slices",
         false,
         {SetBytes().Head(0).Slices(2, 0).Item(0x3f0a, EntryArray(2, 17, 2, 17)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 2, NPE 0, size 19, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 00 00 10 11 11 12 13 14 15 "
         "16 17 18 19 1a 1b 1c 1d 1e 1f 00 00 20 21"},
        {"entries before the slice count",
         false,
         {SetBytes().Head(0).Item(0x3f0a, EntryArray(2, 15, 2, 15)).Slices(1, 0).KLV()},
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "VEVIDO ERROR: IndexEntryArray items should be 15 bytes, but are 19\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 1, NPE 0, size 15, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"entries before the slice count, with pos tables",
         false,
         {SetBytes().Head(0).Item(0x3f0a, EntryArray(2, 23, 2, 23)).Slices(1, 1).KLV()},
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"
         "VEVIDO ERROR: IndexEntryArray items should be 23 bytes, but are 27\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 1, NPE 1, size 23, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"count beyond the bytes",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(5, 11, 3, 11, 4)).KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 5, item size = 11 so 0x00000037 bytes required "
         "but only 0x00000025 available\n"
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/IndexEntryArray value at 0x000000ce in file \"Memory "
         "File\" - specified length=45, read=41\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 3 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 11 12 13 14 15 16 17 18 19 1a 1b 21 22 "
         "23 24 25 26 27 28 29 2a 2b"},
        {"count 0xffffffff",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(0xffffffff, 11, 2, 11)).KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 4294967295, item size = 11 so 0xfffffff5 bytes "
         "required but only 0x00000016 available\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 11 12 13 14 15 16 17 18 19 1a 1b"},
        {"count below the bytes",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 11, 3, 11)).KLV()},
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/IndexEntryArray value at 0x000000ce in file \"Memory "
         "File\" - specified length=41, read=30\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 11 12 13 14 15 16 17 18 19 1a 1b"},
        {"count 0",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(0, 11, 0, 11)).KLV()},
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 0\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"item size 0",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(5, 0, 0, 0, 6)).KLV()},
         "VEVIDO ERROR: Malformed batch found in IndexTableSegment/IndexEntryArray at 0x000000ce in file \"Memory "
         "File\" - item size = 0, count = 5, but bytes = 6\n"
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/IndexEntryArray value at 0x000000ce in file \"Memory "
         "File\" - specified length=14, read=8\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 0\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"item size 0, count 0",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(0, 0, 0, 0)).KLV()},
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 0\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"value of 5 bytes",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, Bytes{0, 0, 0, 1, 0}).KLV()},
         "VEVIDO ERROR: Tried to read a batch of type IndexEntryArray but less than 8 bytes available\n"
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/IndexEntryArray value at 0x000000ce in file \"Memory "
         "File\" - specified length=5, read=0\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 0\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"item size beyond the bytes",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(1, 0x10000, 0, 0, 20)).KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 1, item size = 65536 so 0x00010000 bytes "
         "required but only 0x00000014 available\n"
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/IndexEntryArray value at 0x000000ce in file \"Memory "
         "File\" - specified length=28, read=8\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 0\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"item size 0xffffffff",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(2, 0xffffffff, 0, 0, 30)).KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 2, item size = 4294967295 so 0xfffffffe bytes "
         "required but only 0x0000001e available\n"
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/IndexEntryArray value at 0x000000ce in file \"Memory "
         "File\" - specified length=38, read=8\n"
         "VEVIDO ERROR: IndexEntryArray items should be 11 bytes, but are 0\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"the value's length runs past the set",
         true,
         {SetBytes().Head(0).Slices(0, 0).ItemLength(0x3f0a, 60, EntryArray(2, 11, 2, 11)).KLV()},
         "VEVIDO ERROR: Not enough bytes for value for IndexTableSegment at 0x0000006c in file \"Memory File\"\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 11 12 13 14 15 16 17 18 19 1a 1b"},
        {"two entry arrays, the first short",
         true,
         {SetBytes()
              .Head(0)
              .Slices(0, 0)
              .Item(0x3f0a, EntryArray(3, 11, 1, 11))
              .Item(0x3f0a, EntryArray(2, 11, 2, 11))
              .KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 3, item size = 11 so 0x00000021 bytes required "
         "but only 0x0000000b available\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 1 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b"},
        {"6000 entries behind the escaped length",
         true,
         {SetBytes().Head(0).Slices(0, 0).ItemLength(0x3f0a, 0xffff, EntryArray(6000, 11, 6000, 11)).KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 6000 entries, deltas 0[]: 66000 bytes #9ec46e01d837c9e5"},
        {"escaped length with a count beyond the bytes",
         true,
         {SetBytes().Head(0).Slices(0, 0).ItemLength(0x3f0a, 0xffff, EntryArray(7000, 11, 6000, 11, 3)).KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 7000, item size = 11 so 0x00012cc8 bytes "
         "required but only 0x000101d3 available\n"
         "VEVIDO ERROR: Not enough bytes for required length field in MDObject::ReadLength()\n"
         "VEVIDO ERROR: Not enough bytes for required key type in MDObject::ReadKey(), got 1, require 2\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 6000 entries, deltas 0[]: 66000 bytes #9ec46e01d837c9e5"},
        {"slice count of two bytes",
         true,
         {SetBytes().Head(0).Item(0x3f08, Bytes{1, 0}).Item(0x3f0a, EntryArray(2, 15, 2, 15)).KLV()},
         "VEVIDO ERROR: Failed to read complete IndexTableSegment/SliceCount value at 0x000000c4 in file \"Memory "
         "File\" - specified length=2, read=1\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 1, NPE 0, size 15, deltas 0[]\n"
         "0: start 0, 2 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 11 12 13 14 15 16 17 18 19 "
         "1a 1b 1c 1d 1e 1f"},
        {"no entry array",
         false,
         {SetBytes().Head(0).Slices(0, 0).KLV()},
         "VEVIDO ERROR: No IndexEntryArray in VBR index segment - is this supposed to be a CBR index?\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 0 entries, deltas 0[]: "},
        {"constant rate with a damaged entry array",
         true,
         {SetBytes()
              .Head(0, 100)
              .Item(0x3f0d, Num(50, 8))
              .Deltas({Bytes{0, 0, 0, 0, 0, 0}})
              .Item(0x3f0a, EntryArray(4, 11, 1, 11))
              .KLV()},
         "VEVIDO ERROR: Invalid batch of type IndexEntryArray - count = 4, item size = 11 so 0x0000002c bytes required "
         "but only 0x0000000b available\n",
         "EUBC 100, SIDs 2/1, rate 25/1, CBR 50, NSL 0, NPE 0, size 11, deltas 1[0/0/0]"},
        {"delta entries of 5 bytes",
         true,
         {SetBytes()
              .Head(0)
              .Slices(0, 0)
              .Item(0x3f09, Cat({Num(2, 4), Num(5, 4), Bytes{0xff, 1, 0, 0, 2, 0x81, 0, 0, 0, 3}}))
              .Item(0x3f0a, EntryArray(1, 11, 1, 11))
              .KLV()},
         "",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 2[-1/1/0 -127/0/0]\n"
         "0: start 0, 1 entries, deltas 2[-1/1/0 -127/0/0]: 01 02 03 04 05 06 07 08 09 0a 0b"},
        {"a segment of another format after entries",
         true,
         {SetBytes().Head(0).Slices(0, 0).Item(0x3f0a, EntryArray(1, 11, 1, 11)).KLV(),
          SetBytes().Head(1).Slices(1, 0).Item(0x3f0a, EntryArray(1, 15, 1, 15)).KLV()},
         "VEVIDO ERROR: IndexTableSegment IndexTableSegment at 0x000000e5 in file \"Memory File\" has SliceCount 1 and "
         "PosTableCount 0, but the index table has NSL=0 and NPE=0 - segment not added\n",
         "EUBC 0, SIDs 2/1, rate 0/1, CBR 0, NSL 0, NPE 0, size 11, deltas 0[]\n"
         "0: start 0, 1 entries, deltas 0[]: 01 02 03 04 05 06 07 08 09 0a 0b"},
    };
    // In the damaged-batch cases, the required size is count times item size in 32 bits. For
    // example, 5 × 11 = 0x37 against 3 × 11 + 4 = 0x25 available, and 0xffffffff × 11 wraps to
    // 0xfffffff5. The specified length includes the 8-byte header, so it is 45 in the first of
    // these cases, while the reported read of 41 covers only the header and the three whole items.
    // Whole entries that did arrive are kept in the table.
    return All;
}

} // namespace

// Both ways answer as the objects always did.
TEST_F(IndexRead, SegmentsAsTheyWereAlwaysRead)
{
    // Each case runs through objects and straight into the table, and both routes must match the
    // same expectations.
    for (const Case& c : Cases()) {
        for (bool Straight : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (Straight ? ", straight into the table" : ", through objects"));
            // Read through objects, entries shorter than the table's size are padded with zeros.
            // 7-byte entries become 11 bytes, with four zero bytes after the first three. 17-byte
            // entries with two slices become 19 bytes, with two zero bytes before the last two.
            // Other mismatches, such as 11-byte entries with a slice, leave the segment with 0
            // entries and an error.
            Outcome Got = ReadIndex(PartitionWith(c.Segments), Straight);
            EXPECT_EQ(Got.Messages, c.Messages);
            // With a 2-byte length of 0xffff, all 66000 bytes of 6000 entries are read. With count
            // 7000, the 77000 bytes required (0x12cc8) exceed the 66003 present (0x101d3), yet the
            // 6000 whole entries are still kept.
            EXPECT_EQ(Got.Table, c.Table);
        }
    }
}

// Entries read back unchanged are taken as bytes, with no object per entry;
// any others are read by the object model.
TEST_F(IndexRead, EntriesTakenAsBytesWhereTheyReadBackUnchanged)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Only the first segment of each case is checked.
        const Bytes& KLV = c.Segments.front();
        // The set is built from the KLV's 16-byte key, and its value is read from 20 bytes in,
        // past the 4-byte BER length.
        MDObjectPtr Set = new MDObject(UL(KLV.data()));
        IndexEntryBytes Entries;
        // Messages are swallowed here because the other test already compares them.
        MessageCapture Quiet;
        // Entries.Reader() is passed to ReadValue so that the entry array's bytes can be taken
        // while the set is read.
        Set->ReadValue(KLV.data() + 20, KLV.size() - 20, nullptr, Entries.Reader());
        MDObjectPtr Array = Set->Child("IndexEntryArray");
        UInt32 Count, ItemSize;
        const UInt8* Taken;
        UInt64 Bytes;
        // Find reports whether the bytes were taken and fills in their count, item size, data
        // pointer and byte count. A set with no IndexEntryArray child counts as not taken.
        EXPECT_EQ(Array && Entries.Find(Array.GetPtr(), Count, ItemSize, Taken, Bytes), c.Taken);
        if (c.Taken) {
            // Entries taken as bytes leave the array object with no child per entry.
            EXPECT_TRUE(Array->empty());
        }
    }
}
