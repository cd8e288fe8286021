// The random index pack written and read, the table rebuilt from the
// footer back and by a scan of the file, the master partition, and the
// partition of an essence stream position.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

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
using test::MemoryStream;
using test::PackFields;

const UL Essence = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01,
                                  0x05, 0x01});

typedef std::vector<std::pair<Int64, UInt32>> Entries;

Entries EntriesOf(const RIP& Table)
{
    Entries Result;
    for (const RIP::value_type& Entry : Table) Result.push_back(std::make_pair(Entry.first, Entry.second->BodySID));
    return Result;
}

MXFFilePtr Reader(MemoryStream& Stream)
{
    MXFFilePtr File(new MXFFile);
    EXPECT_TRUE(File->OpenHandle(Stream.GetHandle()));
    return File;
}

// A file of a header, two body partitions of BodySID 1 with essence, a
// complete footer (with header metadata when asked) and, when asked, the
// random index pack. The header names the footer when asked.
struct Built {
    Entries Written;
    Int64 FooterAt = 0;
};

Built BuildFile(MemoryStream& Stream, const UL& HeaderKey, bool FooterMetadata, bool WithRIP, bool HeaderNamesFooter,
                std::size_t EssenceSize = 1000)
{
    FileDict();
    Built Result;
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Stream.GetHandle());

    PartitionPtr Header = test::NewPartition(HeaderKey, 1);
    File->WritePartition(Header, false);
    for (int i = 0; i < 2; ++i) {
        PartitionPtr Body = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
        Body->Object->SetUInt64(Labels::BodyOffset, static_cast<UInt64>(i) * (EssenceSize + 20));
        File->WritePartition(Body, false);
        File->Write(Bytes().KLV(Essence, Bytes().Zeros(EssenceSize), 4).data(), EssenceSize + 20);
    }
    PartitionPtr Footer = test::NewPartition(Labels::CompleteFooter, 1);
    if (FooterMetadata) Footer->AddMetadata(test::NewSet(FileDict().Sequence, 1));
    Result.FooterAt = File->Tell();
    File->WritePartition(Footer, FooterMetadata);
    if (WithRIP) File->WriteRIP();
    if (HeaderNamesFooter) {
        Header->Object->SetUInt64(Labels::FooterPartition, static_cast<UInt64>(Result.FooterAt));
        File->Seek(0);
        File->WritePartitionPack(Header);
    }
    Result.Written = EntriesOf(File->FileRIP);
    EXPECT_FALSE(File->WriteFailed());
    return Result;
}

// Writes a closed complete body pack of BodySID 1 with these byte counts over
// the pack at At.
void OverwriteBodyPack(MemoryStream& Stream, Int64 At, UInt64 HeaderBytes, UInt64 IndexBytes)
{
    PackFields F;
    F.This = static_cast<UInt64>(At);
    F.BodySID = 1;
    F.HeaderBytes = HeaderBytes;
    F.IndexBytes = IndexBytes;
    Bytes Pack = test::PackKLV(Labels::ClosedCompleteBodyPartition, F);
    std::copy(Pack.begin(), Pack.end(), Stream.Data.begin() + At);
}

// ---- Writing and reading the pack --------------------------------------------

TEST(RandomIndexPack, WrittenAndReadBack)
{
    FileDict();
    MemoryStream Stream;
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenNewHandle(Stream.GetHandle()));
    MessageCapture Quiet;
    File->FileRIP.AddPartition(nullptr, 0, 0);
    File->FileRIP.AddPartition(nullptr, 0x4000, 1);
    File->FileRIP.AddPartition(nullptr, 0x9000, 0);
    File->Seek(0x9100);
    File->WriteRIP();
    EXPECT_EQ(File->Tell(), 0x9100 + 60);

    Bytes Expected = Bytes().Key(Labels::RandomIndexMetadata).Raw({0x83, 0x00, 0x00, 0x28});
    Expected.U32(0).U64(0).U32(1).U64(0x4000).U32(0).U64(0x9000).U32(60);
    EXPECT_EQ(test::HexOf(Bytes(Stream.Data.data() + 0x9100, 60)), test::HexOf(Expected));

    // No run-in detection: the pack's key would pass for the first partition.
    MXFFilePtr In(new MXFFile);
    In->OpenNewHandle(Stream.GetHandle());
    Quiet.Clear();
    ASSERT_TRUE(In->ReadRIP());
    EXPECT_EQ(EntriesOf(In->FileRIP), (Entries{{0, 0}, {0x4000, 1}, {0x9000, 0}}));
    for (RIP::value_type& Entry : In->FileRIP) EXPECT_FALSE(Entry.second->ThePartition);
    EXPECT_NE(Quiet.Text().find("vevido debug: BodySID = 0x0001, ByteOffset = 16384\n"), std::string::npos);
}

TEST(RandomIndexPack, RefusedWithoutAValidPack)
{
    FileDict();
    struct Case {
        const char* Name;
        Bytes Content;
    };
    Bytes NoKey = Bytes().Zeros(100).U32(40);
    Bytes TooLong = Bytes().Zeros(20).U32(1000);
    const Case Cases[] = {{"19 bytes", Bytes().Zeros(15).U32(19)}, {"length past the start", TooLong},
                          {"no pack key", NoKey}, {"empty", Bytes()}};
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        MemoryStream Stream(c.Content);
        MXFFilePtr File(new MXFFile);
        File->OpenNewHandle(Stream.GetHandle());
        MessageCapture Messages;
        EXPECT_FALSE(File->ReadRIP());
        EXPECT_EQ(Messages.Text(), "");
        EXPECT_TRUE(File->FileRIP.empty());
    }
}

TEST(RandomIndexPack, VersionTenKeyAccepted)
{
    FileDict();
    Bytes Pack;
    Pack.Key(Labels::RandomIndexMetadataV10).BER(16, 4).U32(3).U64(0x200).U32(36);
    MemoryStream Stream(Bytes().Zeros(0x300).Add(Pack));
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Stream.GetHandle());
    ASSERT_TRUE(File->ReadRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), (Entries{{0x200, 3}}));
}

TEST(RandomIndexPack, OfAWholeWrittenFile)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, true, true);
    ASSERT_EQ(B.Written.size(), 4u);
    MXFFilePtr File = Reader(Stream);
    ASSERT_TRUE(File->ReadRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
}

// ---- Rebuilding from the footer --------------------------------------------

TEST(BuildRIP, WalksBackFromTheFooter)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, false, true);
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    ASSERT_TRUE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
    for (RIP::value_type& Entry : File->FileRIP) EXPECT_TRUE(Entry.second->ThePartition);
    EXPECT_NE(Messages.Text().find("vevido debug: Adding CompleteFooter for BodySID 0x0000 at 0x"), std::string::npos);
}

TEST(BuildRIP, FindsTheFooterWhenTheHeaderDoesNotName)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, true, false);
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    ASSERT_TRUE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
    EXPECT_NE(Messages.Text().find("vevido debug: Found CompleteFooter at 0x"), std::string::npos);
}

TEST(BuildRIP, ImpossiblePreviousPartition)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, false, true);
    // The footer names itself as its predecessor.
    PackFields F;
    F.This = F.Previous = F.Footer = static_cast<UInt64>(B.FooterAt);
    Bytes Pack = test::PackKLV(Labels::CompleteFooter, F);
    std::copy(Pack.begin(), Pack.end(), Stream.Data.begin() + B.FooterAt);
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    EXPECT_FALSE(File->BuildRIP());
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: CompleteFooter/PreviousPartition in partition pack at 0x"),
              std::string::npos)
        << Messages.Text();
    EXPECT_NE(Messages.Text().find(", but this cannot be the location of the previous partition\n"),
              std::string::npos);
}

TEST(BuildRIP, UnreadableLinkEntersTheHeaderAlone)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, false, true);
    // The footer's predecessor link points into essence.
    PackFields F;
    F.This = F.Footer = static_cast<UInt64>(B.FooterAt);
    F.Previous = static_cast<UInt64>(B.FooterAt - 10);
    Bytes Pack = test::PackKLV(Labels::CompleteFooter, F);
    std::copy(Pack.begin(), Pack.end(), Stream.Data.begin() + B.FooterAt);
    MXFFilePtr File = Reader(Stream);
    EXPECT_FALSE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), (Entries{{0, 0}, {B.FooterAt, 0}}));

    // A footer link far beyond the file is no partition either.
    PackFields H;
    H.Footer = UInt64(1) << 62;
    Pack = test::PackKLV(Labels::OpenHeader, H);
    std::copy(Pack.begin(), Pack.end(), Stream.Data.begin());
    EXPECT_FALSE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), (Entries{{0, 0}}));
}

// ---- Finding the footer ---------------------------------------------------------

TEST(FindFooter, InTheLastBlocks)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, true, false, 40000);
    MXFFilePtr File = Reader(Stream);
    EXPECT_EQ(File->FindFooter(0x100000), B.FooterAt);
    EXPECT_EQ(File->FindFooter(10), 0);
}

TEST(FindFooter, KeyAcrossABlockBoundary)
{
    FileDict();
    // The footer pack's first byte is the last byte of the second block
    // from the end.
    Bytes Content = test::PackKLV(Labels::OpenHeader, {});
    Content.KLV(Essence, Bytes().Zeros(0x9000), 4);
    Int64 FooterAt = static_cast<Int64>(Content.size());
    PackFields F;
    F.This = F.Footer = static_cast<UInt64>(FooterAt);
    Content.Add(test::PackKLV(Labels::Footer, F));
    std::size_t Tail = 0x4001 - 108;
    Content.KLV(Labels::KLVFill, Bytes().Zeros(Tail - 20), 4);
    ASSERT_EQ(Content.size() - static_cast<std::size_t>(FooterAt), 0x4001u);

    MemoryStream Stream(Content);
    MXFFilePtr File = Reader(Stream);
    EXPECT_EQ(File->FindFooter(0x100000), FooterAt);
}

TEST(FindFooter, NotBeyondTheWindow)
{
    FileDict();
    Bytes Content = test::PackKLV(Labels::OpenHeader, {});
    Content.Add(test::PackKLV(Labels::Footer, {}));
    Content.KLV(Essence, Bytes().Zeros(0x100000 + 10), 4);
    MemoryStream Stream(Content);
    MXFFilePtr File = Reader(Stream);
    EXPECT_EQ(File->FindFooter(0x100000), 0);
}

// ---- Rebuilding by a scan ---------------------------------------------------------

TEST(ScanRIP, FindsEveryPartition)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, true, true, true);
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    ASSERT_TRUE(File->ScanRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
}

TEST(ScanRIP, WrongByteCountsAreReportedAndWalkedOver)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, true, true);
    // The first body partition claims 7 bytes of index data it has not.
    Int64 BodyAt = B.Written[1].first;
    OverwriteBodyPack(Stream, BodyAt, 0, 7);

    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    ASSERT_TRUE(File->ScanRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: Byte counts in partition pack at 0x" +
                                   Int64toHexString(BodyAt, 8) + " in file \"Existing Open File\" are not valid\n"),
              std::string::npos)
        << Messages.Text();
}

TEST(ScanRIP, DamageKeepsWhatWasFound)
{
    struct Case {
        const char* Name;
        std::size_t Cut;          // bytes left of the file, 0: all
        long HeaderBytes;         // set in the second body pack when >= 0
        std::string Message;
        std::size_t Partitions;
    };
    const Case Cases[] = {
        {"cut inside essence", 1344 + 500, -1, "VEVIDO ERROR: Unexpected end of file in KLV starting at 0x00000540", 3},
        {"counts past the end", 0, 1L << 40, "VEVIDO ERROR: Unexpected end of file in partition starting at 0x", 3},
        {"counts past 2^63", 0, -2, "VEVIDO ERROR: Unexpected end of file in partition starting at 0x", 3},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        MemoryStream Stream;
        Built B = BuildFile(Stream, Labels::OpenHeader, false, false, true);
        Int64 SecondBody = B.Written[2].first;
        if (c.HeaderBytes != -1) {
            OverwriteBodyPack(Stream, SecondBody, c.HeaderBytes == -2 ? ~UInt64(0) : static_cast<UInt64>(c.HeaderBytes),
                              0);
            // The KLV after the pack is read first: make it a fill.
            Bytes Fill = Bytes().KLV(Labels::KLVFill, Bytes(), 4);
            std::copy(Fill.begin(), Fill.end(), Stream.Data.begin() + SecondBody + 108);
        }
        if (c.Cut) Stream.Data.resize(c.Cut);
        MXFFilePtr File = Reader(Stream);
        MessageCapture Messages;
        EXPECT_TRUE(File->ScanRIP());
        EXPECT_NE(Messages.Text().find(c.Message), std::string::npos) << Messages.Text();
        EXPECT_EQ(File->FileRIP.size(), c.Partitions);
    }
}

TEST(ScanRIP, RefusedStarts)
{
    FileDict();
    MessageCapture Messages;
    {
        MemoryStream Stream(Bytes().KLV(Essence, Bytes{1, 2, 3}));
        MXFFilePtr File(new MXFFile);
        File->OpenNewHandle(Stream.GetHandle());
        EXPECT_TRUE(File->ScanRIP());
        EXPECT_TRUE(File->FileRIP.empty());
    }
    {
        // A partition key of a kind the dictionary does not know.
        UL Odd = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x06, 0x01,
                                0x00});
        MemoryStream Stream(test::PackKLV(Odd, {}));
        MXFFilePtr File(new MXFFile);
        File->OpenNewHandle(Stream.GetHandle());
        Messages.Clear();
        EXPECT_FALSE(File->ScanRIP());
        EXPECT_NE(Messages.Text().find("VEVIDO ERROR: First KLV in file \"New Open Handle\" is not a known partition "
                                       "type\n"),
                  std::string::npos);
    }
    {
        // An empty KLV followed by sixteen zero bytes.
        Bytes Content = test::PackKLV(Labels::OpenHeader, {});
        Content.Key(Essence).BER(0).Zeros(40);
        MemoryStream Stream(Content);
        MXFFilePtr File(new MXFFile);
        File->OpenNewHandle(Stream.GetHandle());
        Messages.Clear();
        EXPECT_FALSE(File->ScanRIP());
        EXPECT_NE(Messages.Text().find("VEVIDO ERROR: Unexpected sequence of zero bytes where a KLV stream was "
                                       "expected starting at 0x0000007d"),
                  std::string::npos)
            << Messages.Text();
    }
}

TEST(ScanRIP, UnreadablePartitionStopsTheScan)
{
    FileDict();
    // A class derived from the partition packs under a key that is no
    // partition pack key: the walk stops there and the pack cannot be read.
    static MDOTypePtr Odd;
    UL OddKey = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x11, 0x7f,
                               0x00});
    if (!Odd) Odd = test::Register(MDOType::DeriveNew(FileDict().PartitionMetadata, "OddPartition", "Odd"),
                                   ULPtr(new UL(OddKey)));
    Bytes Content = test::PackKLV(Labels::OpenHeader, {});
    Content.KLV(Essence, Bytes{1, 2, 3}).Add(test::PackKLV(OddKey, {}));
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Stream.GetHandle());
    MessageCapture Messages;
    EXPECT_FALSE(File->ScanRIP());
    EXPECT_EQ(File->FileRIP.size(), 1u);
    EXPECT_NE(Messages.Text().find("where a Partition Pack was expected"), std::string::npos);
}

// ---- The master partition -----------------------------------------------------------

TEST(ReadMasterPartition, ClosedHeaderWins)
{
    MemoryStream Stream;
    BuildFile(Stream, Labels::ClosedCompleteHeader, true, true, true);
    MXFFilePtr File = Reader(Stream);
    PartitionPtr Master = File->ReadMasterPartition();
    ASSERT_TRUE(Master);
    EXPECT_EQ(Master->Name(), "ClosedCompleteHeader");
    EXPECT_TRUE(File->FileRIP.empty());
}

TEST(ReadMasterPartition, OpenHeaderTakesAFooterWithMetadata)
{
    struct Case {
        bool FooterMetadata;
        bool WithRIP;
        bool HeaderNamesFooter;
        bool Found;
    };
    const Case Cases[] = {
        {true, true, true, true},   {true, true, false, true},   {true, false, false, true},
        {false, true, true, false}, {false, false, false, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(::testing::Message() << c.FooterMetadata << c.WithRIP << c.HeaderNamesFooter);
        MemoryStream Stream;
        Built B = BuildFile(Stream, Labels::OpenHeader, c.FooterMetadata, c.WithRIP, c.HeaderNamesFooter);
        MXFFilePtr File = Reader(Stream);
        PartitionPtr Master = File->ReadMasterPartition();
        EXPECT_EQ(static_cast<bool>(Master), c.Found);
        if (Master) {
            EXPECT_EQ(Master->Name(), "CompleteFooter");
            EXPECT_EQ(Master->Object->GetLocation(), B.FooterAt);
            EXPECT_EQ(Master->ReadMetadata() > 0, true);
            EXPECT_EQ(Master->AllObjects.size(), 1u);
        }
    }
}

TEST(ReadMasterPartition, EmptyRandomIndexPackFallsBackToTheScan)
{
    FileDict();
    Bytes Content = test::PackKLV(Labels::OpenHeader, {});
    Int64 FooterAt = static_cast<Int64>(Content.size());
    PackFields F;
    F.This = F.Footer = static_cast<UInt64>(FooterAt);
    F.HeaderBytes = 20;
    Content.Add(test::PackKLV(Labels::CompleteFooter, F)).KLV(Labels::KLVFill, Bytes(), 4);
    Content.Key(Labels::RandomIndexMetadata).BER(4, 4).U32(24);
    MemoryStream Stream(Content);
    MXFFilePtr File = Reader(Stream);
    PartitionPtr Master = File->ReadMasterPartition();
    ASSERT_TRUE(Master);
    EXPECT_EQ(Master->Object->GetLocation(), FooterAt);
}

// ---- The partition of a stream position ------------------------------------------------

TEST(FindPartition, FromPacks)
{
    FileDict();
    RIP Table;
    PartitionPtr Header = test::NewPartition(Labels::OpenHeader);
    PartitionPtr First = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
    PartitionPtr Second = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
    Second->Object->SetUInt64(Labels::BodyOffset, 0x5000);
    Table.AddPartition(Header, 0, 0);
    Table.AddPartition(First, 0x4000, 1);
    EXPECT_EQ(Table.FindPartition(1, 0)->ByteOffset, 0x4000);
    Table.AddPartition(Second, 0x9000, 1);
    EXPECT_EQ(Table.FindPartition(1, 0x4fff)->ByteOffset, 0x4000);
    EXPECT_EQ(Table.FindPartition(1, 0x5000)->ByteOffset, 0x9000);
    EXPECT_EQ(Table.FindPartition(1, 0x7fffffff)->ByteOffset, 0x9000);
    EXPECT_FALSE(Table.FindPartition(2, 0));
    EXPECT_EQ(Table[0x9000]->EstStreamOffset, 0x5000);
}

TEST(FindPartition, ByteCountsThatDoNotFitHoldNoEssence)
{
    // The first body pack's counts overflow when added, or pass the end of
    // the file: that partition holds no essence, the second one still does.
    const UInt64 Max = 0x7fffffffffffffffULL;
    const std::pair<UInt64, UInt64> Counts[] = {{Max, Max}, {Max, 0}, {0, Max}, {UInt64(1) << 40, 0}};
    for (const auto& Count : Counts) {
        SCOPED_TRACE(Count.first);
        SCOPED_TRACE(Count.second);
        MemoryStream Stream;
        Built B = BuildFile(Stream, Labels::OpenHeader, false, true, true);
        Int64 BodyAt = B.Written[1].first;
        OverwriteBodyPack(Stream, BodyAt, Count.first, Count.second);

        MXFFilePtr File = Reader(Stream);
        MessageCapture Quiet;
        // The packs as a body reader reads them in.
        ASSERT_TRUE(File->ReadRIP());
        for (RIP::value_type& Entry : File->FileRIP) {
            File->Seek(Entry.first);
            Entry.second->ThePartition = File->ReadPartition();
            ASSERT_TRUE(Entry.second->ThePartition);
        }
        EXPECT_FALSE(File->FileRIP.FindPartition(1, 0));
        PartitionInfoPtr Second = File->FileRIP.FindPartition(1, 1500);
        ASSERT_TRUE(Second);
        EXPECT_EQ(Second->ByteOffset, B.Written[2].first);
        EXPECT_FALSE(File->FileRIP[BodyAt]->ThePartition->SeekEssence());
    }
}

TEST(FindPartition, EstimatedWithoutPacks)
{
    FileDict();
    RIP Table;
    // The first body pack is known: 108 bytes of pack, no metadata, grid 1.
    PartitionPtr First = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
    Table.AddPartition(nullptr, 0, 0);
    Table.AddPartition(First, 0x100, 1);
    Table.AddPartition(nullptr, 0x1000, 1);
    Table.AddPartition(nullptr, 0x2000, 0);
    // The second starts 0x1000 - 0x100 - 108 bytes into the stream.
    Int64 Start = 0x1000 - 0x100 - 108;
    EXPECT_EQ(Table.FindPartition(1, Start - 1)->ByteOffset, 0x100);
    EXPECT_EQ(Table.FindPartition(1, Start)->ByteOffset, 0x1000);
    EXPECT_EQ(Table[0x1000]->EstStreamOffset, Start);

    // Known stream offsets win.
    Table[0x1000]->StreamOffset = 10;
    Table[0x1000]->EstStreamOffset = -1;
    EXPECT_EQ(Table.FindPartition(1, 10)->ByteOffset, 0x1000);
}

// Every stream position inside the span FindPartition gives with its
// answer gets that answer too; the position asked lies inside it.
TEST(FindPartition, TheSpanGivenGetsTheSameAnswer)
{
    FileDict();
    auto Body = [](UInt64 BodyOffset) {
        PartitionPtr Pack = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
        Pack->Object->SetUInt64(Labels::BodyOffset, BodyOffset);
        return Pack;
    };
    struct Case {
        const char* Name;
        std::vector<std::pair<Int64, PartitionPtr>> Packs; // by place; null: none read
        std::vector<Int64> Known;                          // StreamOffset by entry, -1 unknown
    };
    const Case Cases[] = {
        {"packs", {{0x4000, Body(0)}, {0x9000, Body(0x5000)}, {0xf000, Body(0x9000)}}, {-1, -1, -1}},
        {"estimated", {{0x100, Body(0)}, {0x1000, nullptr}, {0x3000, nullptr}}, {-1, -1, -1}},
        {"falling", {{0x4000, Body(0x100)}, {0x9000, Body(0x5000)}, {0xf000, Body(0x3000)}}, {-1, -1, -1}},
        {"known", {{0x4000, Body(0)}, {0x9000, nullptr}, {0xf000, nullptr}}, {-1, 0x2000, 0x1000}},
    };
    const Int64 Max = std::numeric_limits<Int64>::max();
    for (const Case& C : Cases) {
        RIP Table;
        Table.AddPartition(nullptr, 0, 0);
        for (std::size_t i = 0; i < C.Packs.size(); ++i) {
            PartitionInfoPtr Entry = Table.AddPartition(C.Packs[i].second, C.Packs[i].first, 1);
            Entry->StreamOffset = C.Known[i];
        }
        Table.AddPartition(nullptr, 0x20000, 0);

        std::vector<Int64> Asked = {std::numeric_limits<Int64>::min(), -1, Max};
        for (Int64 At : {Int64(0), Int64(0x100), Int64(0x1000), Int64(0x2000), Int64(0x3000), Int64(0x5000),
                         Int64(0x9000), Int64(0x10000)})
            for (Int64 Near : {At - 1, At, At + 1}) Asked.push_back(Near);
        for (Int64 At : Asked) {
            RIP::Span Same{0, 0};
            PartitionInfoPtr Answer = Table.FindPartition(1, At, &Same);
            const std::string What = std::string(C.Name) + " at " + std::to_string(At);
            EXPECT_LE(Same.From, At) << What;
            EXPECT_TRUE(At < Same.Until || (At == Max && Same.Until == Max)) << What;
            for (Int64 Other : Asked) {
                if (Other < Same.From || Other >= Same.Until) continue;
                EXPECT_EQ(Table.FindPartition(1, Other).GetPtr(), Answer.GetPtr()) << What << ", then " << Other;
            }
        }
    }
}

} // namespace
} // namespace vevido
