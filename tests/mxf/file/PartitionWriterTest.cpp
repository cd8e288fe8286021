// The partition writer: pack, primer, header metadata, index data and fill
// with their byte counts on the grid, then read back.
#include <gtest/gtest.h>

#include <string>

#include "FileDictionary.h"
#include "FileTestSupport.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {
namespace {

using test::Bytes;
using test::FileDict;

Bytes ToBytes(const DataChunkPtr& Chunk)
{
    // Copies the chunk's bytes into a test byte buffer.
    return test::BytesOf(*Chunk);
}

Bytes Contents(const MXFFilePtr& File)
{
    File->Seek(0);
    // Reads from offset 0 with a 16 MiB cap, more than any file written here.
    return ToBytes(File->Read(1 << 24));
}

// A partition holding a Preface (with one essence container label and an
// operational pattern) that owns a track that owns a sequence carrying
// BlobSize raw bytes.
PartitionPtr WithMetadata(const UL& Key, UInt32 KAG, std::size_t BlobSize)
{
    const test::FileDictionary& D = FileDict();
    PartitionPtr Part = test::NewPartition(Key, KAG, 1, 5);
    MDObjectPtr Pref = test::NewSet(D.Preface, 1);
    test::SetBytes(Pref->AddChild(Labels::OperationalPattern, true), DataChunk(16, Labels::MXFOP1a.GetValue()));
    test::SetBytes(Pref->AddChild(Labels::EssenceContainers, true)->AddChild(),
                   DataChunk(16, Labels::MXFGCJP2K.GetValue()));
    MDObjectPtr Track = test::NewSet(D.Track, 2);
    MDObjectPtr Seq = test::NewSet(D.Sequence, 3);
    Bytes Blob;
    Blob.Fill(BlobSize, 0x5a);
    test::SetBytes(Seq->AddChild(*D.SequenceBlob->GetTypeUL(), true), DataChunk(Blob.size(), Blob.data()));
    // The Preface's track batch gets one entry that refers to Track through its InstanceUID. Track
    // in turn refers to Seq through its Segment member.
    Pref->AddChild(*D.PrefaceTracks->GetTypeUL(), true)->AddChild()->MakeReference(Track.GetPtr(), Labels::InstanceUID);
    Track->MakeReference(*D.Segment->GetTypeUL(), Seq.GetPtr());
    // Only the Preface is added. Track and Seq are reached through the references, which is why
    // reading back finds three objects but one top-level set.
    Part->AddMetadata(Pref);
    return Part;
}

// The primer and metadata bytes the writer produces for the partition.
std::size_t ContentSize(const PartitionPtr& Part)
{
    PrimerPtr P(new Primer);
    DataChunkPtr Meta(new DataChunk);
    // Writes each top-level set with the sets it links to into one buffer, collecting their tags
    // in a fresh primer. The primer is then written separately and both sizes are summed.
    for (MDObjectPtr& Set : Part->TopLevelObjects) Set->WriteLinkedObjects(Meta, P);
    DataChunkPtr PrimerBytes(new DataChunk);
    P->WritePrimer(PrimerBytes);
    return static_cast<std::size_t>(PrimerBytes->Size + Meta->Size);
}

// A partition whose primer and metadata come to exactly Size bytes.
PartitionPtr WithContentOf(const UL& Key, UInt32 KAG, std::size_t Size)
{
    // Measures the content with an empty blob first. The blob is then grown by the difference so
    // the total comes to Size.
    std::size_t Base = ContentSize(WithMetadata(Key, KAG, 0));
    EXPECT_LT(Base, Size);
    PartitionPtr Part = WithMetadata(Key, KAG, Size - Base);
    // Checks the growth was exact, since a longer blob could in principle also lengthen its own
    // length field.
    EXPECT_EQ(ContentSize(Part), Size);
    return Part;
}

bool IsFillAt(const Bytes& Content, std::size_t At)
{
    // The bounds test comes first so that no bytes are read past the buffer.
    return At + 16 <= Content.size() && UL(Content.data() + At) == Labels::KLVFill;
}

TEST(PartitionWriter, GridOfOneWritesNoFill)
{
    PartitionPtr Part = WithContentOf(Labels::ClosedCompleteHeader, 1, 1150);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Part, true);
    // With a grid of 1 no fill is needed, so `HeaderByteCount` is exactly the 1150 bytes of primer
    // and metadata.
    EXPECT_EQ(Part->GetUInt64(Labels::HeaderByteCount), 1150u);
    EXPECT_EQ(Part->GetUInt64(Labels::IndexByteCount), 0u);
    EXPECT_EQ(Part->GetUInt(Labels::IndexSID), 0u);
    // The pack took the Preface's single container label.
    EXPECT_EQ(File->Tell(), 124 + 1150);
    EXPECT_EQ(Part->Child(Labels::EssenceContainers)->size(), 1u);
    EXPECT_EQ(Part->Child(Labels::OperationalPattern)->Value.Size, 16u);
    EXPECT_EQ(0, std::memcmp(Part->Child(Labels::OperationalPattern)->Value.Data, Labels::MXFOP1a.GetValue(), 16));
    EXPECT_FALSE(File->WriteFailed());
}

TEST(PartitionWriter, GridOf512AtTheStart)
{
    PartitionPtr Part = WithContentOf(Labels::ClosedCompleteHeader, 512, 1150);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Part, true);
    EXPECT_EQ(Part->GetUInt64(Labels::HeaderByteCount), 1536u);
    EXPECT_EQ(File->Tell(), 2048);

    Bytes Content = Contents(File);
    EXPECT_EQ(UL(Content.data()), Labels::ClosedCompleteHeader);
    // The pack is 20 + 88 + 16 = 124 bytes, so a fill KLV at 124 brings the next item up to 512.
    ASSERT_TRUE(IsFillAt(Content, 124));
    // 0x170 = 368 value bytes. With its 20-byte key and length, the fill is 388 bytes, and 124 +
    // 388 = 512.
    EXPECT_EQ(test::HexOf(Bytes(Content.data() + 140, 4)), "83 00 01 70");   // 388 - 20
    EXPECT_EQ(UL(Content.data() + 512), Labels::Primer);
    // The content ends at 512 + 1150 = 1662, and a second fill runs from there to the next grid
    // line at 2048.
    ASSERT_TRUE(IsFillAt(Content, 512 + 1150));
    EXPECT_EQ(Content.size(), 2048u);

    // Read back: the fill after the pack is not in HeaderByteCount.
    MXFFilePtr In(new MXFFile);
    In->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    PartitionPtr Back = In->ReadPartition();
    ASSERT_TRUE(Back);
    MessageCapture Messages;
    // `ReadMetadata` counts everything after the pack: 2048 - 124 = 1924, which is 1536 + 388.
    EXPECT_EQ(Back->ReadMetadata(), 1536 + 388);
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
    EXPECT_EQ(Back->AllObjects.size(), 3u);
    ASSERT_EQ(Back->TopLevelObjects.size(), 1u);
    MDObjectPtr Pref = Back->TopLevelObjects.front();
    EXPECT_EQ(Pref->Name(), "Preface");
    MDObjectPtr Track(Pref->Child(*FileDict().PrefaceTracks->GetTypeUL())->front().second->GetLink());
    ASSERT_TRUE(Track);
    MDObjectPtr Seq(Track->GetChildLink(*FileDict().Segment->GetTypeUL()));
    ASSERT_TRUE(Seq);
    // The base size is taken with a different key and a grid of 1. The measured content does not
    // depend on either.
    EXPECT_EQ(Seq->Child(*FileDict().SequenceBlob->GetTypeUL())->Value.Size, 1150 - ContentSize(WithMetadata(
                                                                                         Labels::OpenHeader, 1, 0)));
}

TEST(PartitionWriter, MinimumFillSize)
{
    PartitionPtr Part = WithContentOf(Labels::ClosedCompleteHeader, 512, 1150);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Part, true, nullptr, 0x1000);
    // The minimum fill applies to the trailing fill: 1662 + 4096 = 5758, rounded up to 6144 on the
    // grid, which gives 6144 - 512 = 5632.
    EXPECT_EQ(Part->GetUInt64(Labels::HeaderByteCount), 5632u);
    EXPECT_EQ(File->Tell(), 512 + 5632);
}

TEST(PartitionWriter, MinimumPartitionSize)
{
    PartitionPtr Part = WithContentOf(Labels::ClosedCompleteHeader, 1, 1150);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Part, true, nullptr, 0, 4000);
    // With a grid of 1, the area after the 124-byte pack is padded to the requested 4000 bytes.
    EXPECT_EQ(Part->GetUInt64(Labels::HeaderByteCount), 4000u);
    EXPECT_EQ(File->Tell(), 124 + 4000);
}

TEST(PartitionWriter, BareFooter)
{
    PartitionPtr Footer = test::NewPartition(Labels::CompleteFooter, 512, 0, 7);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory(nullptr, 0);
    File->Seek(0);
    File->WritePartition(Footer, false);
    // 20 + 88 bytes. With no metadata or index, a KAG of 512 adds no fill and every count stays 0.
    EXPECT_EQ(File->Tell(), 108);
    EXPECT_EQ(Footer->GetUInt64(Labels::HeaderByteCount), 0u);
    EXPECT_EQ(Footer->GetUInt64(Labels::IndexByteCount), 0u);
    EXPECT_EQ(Footer->GetUInt(Labels::IndexSID), 0u);
}

TEST(PartitionWriter, FooterWithMetadataIsNotRounded)
{
    PartitionPtr Footer = WithContentOf(Labels::CompleteFooter, 512, 1150);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Footer, true);
    // The fill after the pack still reaches 512, but the content after it is not padded. It ends
    // at 512 + 1150 = 1662.
    EXPECT_EQ(Footer->GetUInt64(Labels::HeaderByteCount), 1150u);
    EXPECT_EQ(File->Tell(), 512 + 1150);
    EXPECT_TRUE(IsFillAt(Contents(File), 124));
}

TEST(PartitionWriter, BodyWithIndexData)
{
    PartitionPtr Body = test::NewPartition(Labels::ClosedCompleteBodyPartition, 512, 1, 2);
    DataChunkPtr Index(new DataChunk);
    Index->AppendBytes(300, Bytes().Fill(300, 0x3c).data());
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartitionWithIndex(Body, Index, false);
    EXPECT_EQ(Body->GetUInt64(Labels::HeaderByteCount), 0u);
    // Pack of 108 bytes, fill to 512, 300 index bytes ending at 812, then fill to 1024. The index
    // area is 1024 - 512 = 512.
    EXPECT_EQ(Body->GetUInt64(Labels::IndexByteCount), 512u);
    EXPECT_EQ(Body->GetUInt(Labels::IndexSID), 2u);
    EXPECT_EQ(File->Tell(), 1024);
    Bytes Content = Contents(File);
    EXPECT_TRUE(IsFillAt(Content, 108));
    EXPECT_EQ(Content[512], 0x3c);
    EXPECT_TRUE(IsFillAt(Content, 812));

    // With a minimum fill the index grows by whole grid steps.
    PartitionPtr Again = test::NewPartition(Labels::ClosedCompleteBodyPartition, 512, 1, 2);
    File->WritePartitionWithIndex(Again, Index, false, nullptr, 1000);
    // The second pack at 1024 fills to 1536. The index ends at 1836, and 1836 + 1000 = 2836, which
    // rounds up to 3072, so 3072 - 1536 = 1536.
    EXPECT_EQ(Again->GetUInt64(Labels::IndexByteCount), 1536u);
    EXPECT_EQ(File->Tell(), 1024 + 512 + 1536);
    // The previous link names the first body at 0, the only earlier pack in the table.
    EXPECT_EQ(Again->GetUInt64(Labels::PreviousPartition), 0u);
}

TEST(PartitionWriter, MinimumFillWithoutContent)
{
    PartitionPtr Body = test::NewPartition(Labels::OpenBodyPartition, 512, 1);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Body, false, nullptr, 450);
    // The fill after the pack is at least 450 bytes and ends on the grid.
    EXPECT_EQ(File->Tell(), 1024);
}

TEST(PartitionWriter, FillBeforeThePackOnlyAtTheEndOrOverAPack)
{
    PartitionPtr Body = test::NewPartition(Labels::OpenBodyPartition, 512, 1);
    const UL Essence = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01,
                                      0x05, 0x01});

    // Over essence: written where it stands.
    Bytes Over = Bytes().Zeros(100).KLV(Essence, Bytes().Zeros(1000));
    MXFFilePtr File(new MXFFile);
    File->OpenMemory(DataChunkPtr(new DataChunk(Over.size(), Over.data())), 0);
    File->Seek(100);
    File->WritePartition(Body, false);
    // A pack written over essence stays at the current position, with no fill before it.
    EXPECT_EQ(Body->GetUInt64(Labels::ThisPartition), 100u);

    // At the end of the file: moved onto the grid.
    File->SeekEnd();
    File->WritePartition(Body, false);
    EXPECT_EQ(Body->GetUInt64(Labels::ThisPartition) % 512, 0u);

    // Over an old pack: moved onto the grid as well.
    Bytes OldPack = Bytes().Zeros(100).Add(test::PackKLV(Labels::OpenBodyPartition, {})).Zeros(2000);
    // Reopens the same file object over a new buffer with an old pack at offset 100.
    File->OpenMemory(DataChunkPtr(new DataChunk(OldPack.size(), OldPack.data())), 0);
    File->Seek(100);
    File->WritePartition(Body, false);
    // Over an existing pack, the new one is moved to the next grid line, 512.
    EXPECT_EQ(Body->GetUInt64(Labels::ThisPartition), 512u);
}

TEST(PartitionWriter, PackWithoutPrefaceKeepsItsLabels)
{
    PartitionPtr Part = test::NewPartition(Labels::ClosedCompleteHeader);
    test::SetBytes(Part->Child(Labels::OperationalPattern), DataChunk(16, Labels::MXFOP1b.GetValue()));
    test::SetBytes(Part->Child(Labels::EssenceContainers)->AddChild(), DataChunk(16, Labels::MXFGCJP2K.GetValue()));
    Part->AddMetadata(test::NewSet(FileDict().Sequence, 9));
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Part, true);
    // With no Preface among the sets, the pack keeps the labels set on it directly.
    EXPECT_EQ(0, std::memcmp(Part->Child(Labels::OperationalPattern)->Value.Data, Labels::MXFOP1b.GetValue(), 16));
    EXPECT_EQ(Part->Child(Labels::EssenceContainers)->size(), 1u);
}

TEST(PartitionWriter, FullDiskIsSeen)
{
    test::MemoryStream Stream;
    // The stream accepts only 600 bytes, fewer than the 2048 this partition needs.
    Stream.WritesAllowed = 600;
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    MessageCapture Messages;
    File->WritePartition(WithContentOf(Labels::ClosedCompleteHeader, 512, 1150), true);
    // The failed write is remembered on the file and reported with the handle's name and offset.
    EXPECT_TRUE(File->WriteFailed());
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: Error writing file \"New Open Handle\" at 0x"), std::string::npos);
}

TEST(PartitionWriter, MetadictionaryNeedsAPreface)
{
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    MessageCapture Messages;
    DataChunkPtr Buffer(new DataChunk);
    File->WriteMetadict(Buffer, test::NewPartition(Labels::OpenHeader), nullptr);
    EXPECT_EQ(Messages.Text(), "VEVIDO ERROR: No Preface set found in WriteMetadict()\n");
    // Nothing is written to the buffer when no Preface is found.
    EXPECT_EQ(Buffer->Size, 0u);
}

} // namespace
} // namespace vevido
