// Partition packs: read at a position (with the key tested first), written
// with their position links and partition-table entry.
#include <gtest/gtest.h>

#include "FileDictionary.h"
#include "FileTestSupport.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {
namespace {

using test::Bytes;
using test::MemoryStream;
using test::PackFields;

// Wraps the test bytes in a DataChunk and opens them as an in-memory MXF file, so `ReadPartition`
// can be run at any offset without a real file.
MXFFilePtr MemoryFile(const Bytes& Content)
{
    MXFFilePtr File(new MXFFile);
    File->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    return File;
}

// Rewinds and asks for up to 16 MiB (1 << 24), which is more than any file here holds. The result
// is then sized by what the read actually returned, not by the request.
Bytes Contents(const MXFFilePtr& File)
{
    File->Seek(0);
    DataChunkPtr All = File->Read(1 << 24);
    return Bytes(All->Data, static_cast<std::size_t>(All->Size));
}

TEST(ReadPartition, HandBuiltPack)
{
    test::FileDict();
    PackFields F;
    F.KAG = 512;
    F.This = 0x2000;
    F.Previous = 0x100;
    F.Footer = 0x9000;
    F.HeaderBytes = 0x300;
    F.IndexBytes = 0x40;
    F.IndexSID = 2;
    F.BodyOffset = 0x1234;
    F.BodySID = 1;
    F.Containers = {Labels::MXFGCJP2K, Labels::MXFGCUncompressed};
    // The pack sits after 0x2000 zero bytes, so the offset it is read from matches the
    // `ThisPartition` value it carries.
    Bytes Content = Bytes().Zeros(0x2000).Add(test::PackKLV(Labels::OpenBodyPartition, F));
    // 20 bytes of key and four-byte length, plus 120 value bytes. The value is the 88-byte fixed
    // part with two 16-byte container labels.
    EXPECT_EQ(Content.size(), 0x2000u + 20 + 120);

    MXFFilePtr File = MemoryFile(Content);
    File->Seek(0x2000);
    MessageCapture Messages;
    PartitionPtr Part = File->ReadPartition();
    ASSERT_TRUE(Part);
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
    EXPECT_EQ(Part->Name(), "OpenBodyPartition");
    EXPECT_EQ(Part->GetLocation(), 0x2000);
    // The reader leaves the file just past the whole KLV, 0x2000 + 20 + 120, ready for the next
    // key.
    EXPECT_EQ(File->Tell(), 0x2000 + 140);
    EXPECT_EQ(Part->GetUInt(Labels::KAGSize), 512u);
    EXPECT_EQ(Part->GetUInt64(Labels::ThisPartition), 0x2000u);
    EXPECT_EQ(Part->GetUInt64(Labels::PreviousPartition), 0x100u);
    EXPECT_EQ(Part->GetUInt64(Labels::FooterPartition), 0x9000u);
    EXPECT_EQ(Part->GetUInt64(Labels::HeaderByteCount), 0x300u);
    EXPECT_EQ(Part->GetUInt64(Labels::IndexByteCount), 0x40u);
    EXPECT_EQ(Part->GetUInt(Labels::IndexSID), 2u);
    EXPECT_EQ(Part->GetUInt64(Labels::BodyOffset), 0x1234u);
    EXPECT_EQ(Part->GetUInt(Labels::BodySID), 1u);
    MDObjectPtr Containers = Part->Child(Labels::EssenceContainers);
    ASSERT_TRUE(Containers);
    EXPECT_EQ(Containers->size(), 2u);
    // The parsed object keeps a link back to the file it was read from.
    EXPECT_EQ(Part->Object->GetParentFile().GetPtr(), File.GetPtr());
}

TEST(ReadPartition, PrimerPackIsSkippedWithMessage)
{
    test::FileDict();
    // An 8-byte primer comes first, then a footer pack with default fields.
    Bytes Content = Bytes().KLV(Labels::Primer, Bytes().U32(0).U32(18)).Add(test::PackKLV(Labels::Footer, {}));
    MXFFilePtr File = MemoryFile(Content);
    MessageCapture Messages;
    EXPECT_FALSE(File->ReadPartition());
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: ReadPartition() found Primer at 0x00000000 where a Partition Pack was expected\n");
    // The primer KLV is 16 key bytes, one short-form length byte and eight value bytes. It is
    // skipped whole, so the second call below starts on the footer key.
    EXPECT_EQ(File->Tell(), 16 + 1 + 8);
    EXPECT_TRUE(File->ReadPartition());
}

TEST(ReadPartition, EndOfFileGivesNullSilently)
{
    test::FileDict();
    MXFFilePtr File = MemoryFile(Bytes().Zeros(10));
    File->Seek(10);
    MessageCapture Messages;
    // Reading at the very end gives no partition and logs nothing mentioning `ReadPartition`.
    EXPECT_FALSE(File->ReadPartition());
    EXPECT_EQ(Messages.Text().find("ReadPartition"), std::string::npos);
}

TEST(ReadPartition, HostileLengthOfAnotherKeyIsSkippedToTheEnd)
{
    test::FileDict();
    // The length byte 0x86 says six length bytes follow, here 0x010000000000, far beyond the 100
    // fill bytes really present.
    Bytes Content = Bytes().Key(Labels::KLVFill).Raw({0x86, 0x01, 0, 0, 0, 0, 0}).Fill(100, 0x99);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    // Reset after opening so that only reads made by `ReadPartition` are measured.
    Stream.LargestRead = 0;
    EXPECT_FALSE(File->ReadPartition());
    // The key is read, but the claimed value is never pulled into memory. Seeking past it stops at
    // the end of the 123-byte file.
    EXPECT_LE(Stream.LargestRead, 16u);
    EXPECT_EQ(File->Tell(), static_cast<Int64>(Content.size()));
}

TEST(ReadPartition, ShortValueGivesPartialPack)
{
    test::FileDict();
    PackFields F;
    F.KAG = 256;
    Bytes Pack = test::PackKLV(Labels::ClosedHeader, F);
    // Keeps 10 value bytes. These hold the two 2-byte version numbers and the 4-byte KAGSize, so
    // KAGSize still parses while the rest is reported missing.
    Pack.resize(20 + 10);
    MXFFilePtr File = MemoryFile(Pack);
    MessageCapture Messages;
    PartitionPtr Part = File->ReadPartition();
    ASSERT_TRUE(Part);
    EXPECT_NE(Messages.Text().find("Not enough data in file for object ClosedHeader at 0x00000000\n"),
              std::string::npos);
    EXPECT_EQ(Part->GetUInt(Labels::KAGSize), 256u);
}

TEST(ReadPartition, HugePackLengthReadsOnlyTheFile)
{
    test::FileDict();
    Bytes Content;
    // The eight length bytes claim 0x100000000000 bytes, but only 88 value bytes follow.
    Content.Key(Labels::OpenHeader).Raw({0x88, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0}).Zeros(88);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    MessageCapture Messages;
    Stream.LargestRead = 0;
    PartitionPtr Part = File->ReadPartition();
    ASSERT_TRUE(Part);
    // The value read is capped by what the file holds, so no buffer of the claimed size is asked
    // for.
    EXPECT_LE(Stream.LargestRead, 88u);
    EXPECT_NE(Messages.Text().find("Not enough data in file for object OpenHeader"), std::string::npos);
}

TEST(WritePartitionPack, FirstPackAndFooterLinks)
{
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();

    PartitionPtr Header = test::NewPartition(Labels::OpenHeader, 1, 1);
    File->WritePartitionPack(Header);
    // The first pack in a file has both `ThisPartition` and `PreviousPartition` at 0.
    EXPECT_EQ(Header->GetUInt64(Labels::ThisPartition), 0u);
    EXPECT_EQ(Header->GetUInt64(Labels::PreviousPartition), 0u);
    // 20 bytes of key and length plus the 88-byte value with an empty container batch.
    EXPECT_EQ(File->Tell(), 20 + 88);

    File->Seek(0x2000);
    PartitionPtr Body = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
    Body->Object->SetUInt64(Labels::BodyOffset, 77);
    File->WritePartitionPack(Body);
    // The previous link points at the header written at offset 0.
    EXPECT_EQ(Body->GetUInt64(Labels::PreviousPartition), 0u);

    File->Seek(0x5000);
    PartitionPtr Footer = test::NewPartition(Labels::CompleteFooter, 1, 1);
    Footer->Object->SetUInt64(Labels::BodyOffset, 99);
    File->WritePartitionPack(Footer);
    EXPECT_EQ(Footer->GetUInt64(Labels::ThisPartition), 0x5000u);
    EXPECT_EQ(Footer->GetUInt64(Labels::FooterPartition), 0x5000u);
    // A footer pack points `FooterPartition` at itself and `PreviousPartition` at the body at
    // 0x2000.
    EXPECT_EQ(Footer->GetUInt64(Labels::PreviousPartition), 0x2000u);
    EXPECT_EQ(Footer->GetUInt(Labels::BodySID), 0u);
    // The 77 and 99 set on the body and footer objects are overwritten: a footer gets `BodySID`
    // and `BodyOffset` of 0.
    EXPECT_EQ(Footer->GetUInt64(Labels::BodyOffset), 0u);

    // `FileRIP` is keyed by byte offset and gets one entry per pack written.
    ASSERT_EQ(File->FileRIP.size(), 3u);
    EXPECT_EQ(File->FileRIP[0]->BodySID, 1u);
    EXPECT_EQ(File->FileRIP[0x2000]->BodySID, 1u);
    EXPECT_EQ(File->FileRIP[0x5000]->BodySID, 0u);
    EXPECT_EQ(File->FileRIP[0x5000]->ThePartition.GetPtr(), Footer.GetPtr());

    // The bytes are those of a hand-built pack.
    PackFields F;
    F.Major = 1;
    F.Minor = 0;
    F.This = 0x5000;
    F.Previous = 0x2000;
    F.Footer = 0x5000;
    // The object writer gives an empty batch of a class without member
    // classes the item size 0.
    F.ContainerSize = 0;
    Bytes Written = Contents(File);
    Bytes Expected = test::PackKLV(Labels::CompleteFooter, F);
    // The Seeks left zero-filled gaps, so the footer bytes start exactly at 0x5000.
    ASSERT_EQ(Written.size(), 0x5000 + Expected.size());
    EXPECT_EQ(test::HexOf(Bytes(Written.data() + 0x5000, Expected.size())), test::HexOf(Expected));

    // Rewritten at the same place: the entry is replaced.
    File->Seek(0x2000);
    File->WritePartitionPack(Body);
    // A pack rewritten at an offset that is already in the table replaces that entry instead of
    // adding a fourth.
    EXPECT_EQ(File->FileRIP.size(), 3u);
}

TEST(WritePartitionPack, TwoContainersMake120ValueBytes)
{
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    PartitionPtr Header = test::NewPartition(Labels::ClosedCompleteHeader);
    MDObjectPtr Containers = Header->Child(Labels::EssenceContainers);
    test::SetBytes(Containers->AddChild(), DataChunk(16, Labels::MXFGCJP2K.GetValue()));
    test::SetBytes(Containers->AddChild(), DataChunk(16, Labels::MXFGCUncompressed.GetValue()));
    File->WritePartitionPack(Header);
    // 20 + 88 + 2 × 16 container labels = 140.
    EXPECT_EQ(File->Tell(), 20 + 120);

    File->Seek(0);
    PartitionPtr Back = File->ReadPartition();
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->Child(Labels::EssenceContainers)->size(), 2u);
}

TEST(PartitionTable, AddAndFindPrevious)
{
    RIP Table;
    MessageCapture Messages;
    // A second add at offset 0 replaces the first, so only one entry remains and it is the newer
    // one.
    Table.AddPartition(nullptr, 0, 0);
    PartitionInfoPtr Second = Table.AddPartition(nullptr, 0, 5);
    ASSERT_EQ(Table.size(), 1u);
    EXPECT_EQ(Table[0].GetPtr(), Second.GetPtr());
    // A new entry starts with `StreamOffset` and `EssenceStart` at -1.
    EXPECT_EQ(Second->StreamOffset, -1);
    EXPECT_EQ(Second->EssenceStart, -1);

    Table.AddPartition(nullptr, 0x4000, 1);
    // `FindPreviousPartition` returns the entry with the largest offset strictly below the one
    // given. Nothing lies below 0, offset 0 lies below 0x4000, and 0x4000 lies below 0x4001.
    EXPECT_FALSE(Table.FindPreviousPartition(0));
    EXPECT_EQ(Table.FindPreviousPartition(0x4000)->ByteOffset, 0);
    EXPECT_EQ(Table.FindPreviousPartition(0x4001)->ByteOffset, 0x4000);
    // Each `AddPartition` call logs the same two debug lines, including the call that replaced an
    // entry.
    EXPECT_EQ(Messages.Text(), "vevido debug: Adding a partition to a RIP\nvevido debug: Generating new PartitionInfo\n"
                               "vevido debug: Adding a partition to a RIP\nvevido debug: Generating new PartitionInfo\n"
                               "vevido debug: Adding a partition to a RIP\nvevido debug: Generating new PartitionInfo\n");
}

} // namespace
} // namespace vevido
