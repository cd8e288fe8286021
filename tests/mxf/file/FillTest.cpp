// KLV fill: the sizes that reach the grid and the items written.
#include <gtest/gtest.h>

#include "FileTestSupport.h"
#include "core/Messages.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/file/MXFFile.h"

namespace vevido {
namespace {

using test::Bytes;

const UL FillKey = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00,
                                  0x00, 0x00});

TEST(FillLength, Table)
{
    // Fill must hold at least a key and a 1-byte length, 17 bytes, or 20 with ForceBER4; a gap to
    // the grid smaller than that grows by one KAG.
    struct Case {
        bool ForceBER4;
        Int64 From;
        UInt32 KAG;
        UInt32 MinSize;
        UInt32 Fill;
    };
    // Traced rows: from 500 with KAG 512 the gap of 12 becomes 524; from 493 with ForceBER4 the
    // gap of 19 becomes 531; from 512, already on the grid, MinSize 100 costs a whole 512. From
    // 1150 the gap of 386 grows by eight steps of 512 to reach 4096, giving 4482. With KAG 0 the
    // result is MinSize alone, 30.
    const Case Cases[] = {
        {false, 0, 1, 0, 0},     {false, 100, 1, 0, 0},   {false, 100, 512, 0, 412}, {false, 500, 512, 0, 524},
        {true, 493, 512, 0, 531}, {false, 512, 512, 100, 512}, {false, 0, 0, 30, 30},   {false, 495, 512, 0, 17},
        {false, 494, 512, 0, 18}, {false, 492, 512, 0, 20},  {true, 4, 16, 0, 28},      {false, 1150, 512, 4096, 4482},
        {false, 0, 1, 600, 600},  {true, 0, 1, 17, 20},      {false, 3, 4, 0, 17},      {false, 0, 512, 0, 0},
    };
    MXFFilePtr File(new MXFFile);
    for (const Case& c : Cases) {
        SCOPED_TRACE(::testing::Message() << c.ForceBER4 << " " << c.From << " " << c.KAG << " " << c.MinSize);
        EXPECT_EQ(File->FillLength(c.ForceBER4, c.From, c.KAG, c.MinSize), c.Fill);
    }
}

TEST(FillLength, ClampedAtLargestFiller)
{
    MXFFilePtr File(new MXFFile);
    MessageCapture Messages;
    // MinSize 0x01000000 is one more than the largest filler: the result is clamped to 0xffffff
    // and one error names both sizes.
    EXPECT_EQ(File->FillLength(false, 0, 1, 0x01000000), 0xffffffu);
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: Maximum supported filler is 0x00ffffff bytes long, but attempt to fill from 0x00000000 "
              "to KAG of 0x00000001 with MinSize=0x01000000 requires a filler of size 0x01000000\n");
    Messages.Clear();
    // Sizes near the 32-bit limit neither wrap nor step for long.
    EXPECT_EQ(File->FillLength(false, 1, 0x80000000u, 0xffffffffu), 0xffffffu);
    EXPECT_EQ(File->FillLength(false, 0, 1, 0xffffffffu), 0xffffffu);
}

// The bytes Align writes at a position of a memory file.
Bytes AlignAt(Int64 Position, bool ForceBER4, UInt32 KAG, UInt32 MinSize, Int64* End = nullptr)
{
    // The memory file opens empty at Position, so Align starts there, and reading back from
    // Position gives exactly the bytes it wrote.
    MXFFilePtr File(new MXFFile);
    File->OpenMemory(nullptr, Position);
    Int64 NewPosition = File->Align(ForceBER4, KAG, MinSize);
    if (End) *End = NewPosition;
    File->Seek(Position);
    DataChunkPtr Written = File->Read(100000);
    return Bytes(Written->Data, static_cast<std::size_t>(Written->Size));
}

TEST(Align, WrittenItems)
{
    Int64 End = 0;
    // 17 bytes are the key and a 1-byte length of 0; 18 carry a 1-byte value; 20 use the 4-byte
    // length form with an empty value.
    EXPECT_EQ(AlignAt(495, false, 512, 0, &End), Bytes().Key(FillKey).Raw({0x00}));
    EXPECT_EQ(End, 512);
    EXPECT_EQ(AlignAt(494, false, 512, 0), Bytes().Key(FillKey).Raw({0x01, 0x00}));
    EXPECT_EQ(AlignAt(492, false, 512, 0), Bytes().Key(FillKey).Raw({0x83, 0x00, 0x00, 0x00}));
    // From 4 with KAG 16 and ForceBER4: 28 bytes, a 4-byte length of 8 and 8 zero bytes, ending at
    // 32.
    EXPECT_EQ(AlignAt(4, true, 16, 0, &End), Bytes().Key(FillKey).Raw({0x83, 0x00, 0x00, 0x08}).Zeros(8));
    EXPECT_EQ(End, 32);
    // 600 is 16 + 4 + 580, and 0x244 is 580.
    EXPECT_EQ(AlignAt(0, false, 1, 600), Bytes().Key(FillKey).Raw({0x83, 0x00, 0x02, 0x44}).Zeros(580));
    // Aligned already: nothing.
    EXPECT_EQ(AlignAt(1024, false, 512, 0, &End), Bytes());
    EXPECT_EQ(End, 1024);
}

TEST(Align, Version1KeyUnderOption)
{
    // The option is global, so it is cleared right after the write and before the comparisons, and
    // a failing expectation cannot leave it set.
    LibraryOptions |= OptionVersion1KLVFill;
    Bytes Written = AlignAt(495, false, 512, 0);
    LibraryOptions &= ~OptionVersion1KLVFill;
    UL V1 = FillKey;
    Bytes Expected = Bytes().Key(V1).Raw({0x00});
    Expected[7] = 0x01;
    EXPECT_EQ(Written, Expected);
}

} // namespace
} // namespace vevido
