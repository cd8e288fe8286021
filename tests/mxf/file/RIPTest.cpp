// The random index pack written and read, the table rebuilt from the
// footer back and by a scan of the file, the master partition, and the
// partition of an essence stream position.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FileDictionary.h"
#include "FileTestSupport.h"
#include "core/CheckedMath.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "tests/support/MessageLines.h"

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

// Entries naming places where no partition pack can stand, told by their
// numbers: outside the file or too close to the pack itself, or closer to
// the entry before than a pack's 105 bytes (every byte of a body, the same
// place twice, going back). The table is not taken: the reading says so
// in one line, with how many and the first, makes no entry and reads the
// pack in a few reads, however many entries it lists.
TEST(RandomIndexPack, EntriesWhereNoPackCanStandAreRefused)
{
    FileDict();
    const UInt64 Body = 0x1000, Start = 0x10000;
    struct Case {
        const char* Name;
        std::vector<UInt64> Offsets; // after the header's at 0
        UInt64 Damaged, First;
    };
    std::vector<UInt64> EveryByte;
    for (UInt64 At = Body; At < Body + 20000; ++At) EveryByte.push_back(At);
    const UInt64 Fitting = (20000 + 104) / 105; // 0x1000, 0x1000 + 105, ...
    const std::vector<Case> Cases = {
        {"every byte of a body", EveryByte, 20000 - Fitting, Body + 1},
        {"within a pack's size of the random index pack", {Body, Start - 104}, 1, Start - 104},
        {"beyond 2^63", {Body, 0x8000000000000000ULL}, 1, 0x8000000000000000ULL},
        {"beyond the file", {Body, Start + 0x1000}, 1, Start + 0x1000},
        {"twice", {Body, Body}, 1, Body},
        {"going back", {Body + 0x1000, Body}, 1, Body},
        {"within a pack's size of the one before", {Body, Body + 104, Body + 300}, 1, Body + 104},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Bytes Content = Bytes().Zeros(Start);
        Content.Key(Labels::RandomIndexMetadata).BER(12 * (C.Offsets.size() + 1) + 4, 4).U32(0).U64(0);
        for (UInt64 At : C.Offsets) Content.U32(1).U64(At);
        Content.U32(12 * (C.Offsets.size() + 1) + 24);
        MemoryStream Stream(Content);
        MXFFilePtr File(new MXFFile);
        File->OpenNewHandle(Stream.GetHandle());
        MessageCapture Messages;
        EXPECT_FALSE(File->ReadRIP());
        EXPECT_TRUE(File->FileRIP.empty());
        EXPECT_EQ(test::Errors(Messages.Text()),
                  "VEVIDO ERROR: Random index pack in file \"New Open Handle\" is not used: " + std::to_string(C.Damaged) +
                      " of its " + std::to_string(C.Offsets.size() + 1) +
                      " entries name places where no partition pack can stand, the first 0x" +
                      Int64toHexString(static_cast<Int64>(C.First), 8) + "\n");
        EXPECT_EQ(Messages.Text().find("Generating new PartitionInfo"), std::string::npos) << "no entry is made";
        EXPECT_LE(Stream.ReadCalls, 5u) << "its length, key, BER length and value";
    }

    // Entries a pack's size apart, the last a pack's size before the
    // random index pack, are taken.
    Bytes Content = Bytes().Zeros(315);
    Content.Key(Labels::RandomIndexMetadata).BER(12 * 3 + 4, 4).U32(0).U64(0).U32(1).U64(105).U32(1).U64(210);
    Content.U32(12 * 3 + 24);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Stream.GetHandle());
    MessageCapture Messages;
    ASSERT_TRUE(File->ReadRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), (Entries{{0, 0}, {105, 1}, {210, 1}}));
    EXPECT_EQ(test::Errors(Messages.Text()), "");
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

// The entries hold no packs, as a table read from a random index pack.
TEST(BuildRIP, WalksBackFromTheFooter)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, false, false, true);
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    ASSERT_TRUE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
    for (RIP::value_type& Entry : File->FileRIP) EXPECT_FALSE(Entry.second->ThePartition);
    EXPECT_NE(Messages.Text().find("vevido debug: Adding CompleteFooter for BodySID 0x0000 at 0x"), std::string::npos);
}

// A header that names no footer: the random index pack's last entry does,
// and without one a scan back from the end finds it.
TEST(BuildRIP, FindsTheFooterWhenTheHeaderDoesNotName)
{
    for (bool WithRIP : {true, false}) {
        SCOPED_TRACE(WithRIP);
        MemoryStream Stream;
        Built B = BuildFile(Stream, Labels::OpenHeader, false, WithRIP, false);
        MXFFilePtr File = Reader(Stream);
        MessageCapture Messages;
        ASSERT_TRUE(File->BuildRIP());
        EXPECT_EQ(EntriesOf(File->FileRIP), B.Written);
        EXPECT_EQ(Messages.Text().find("vevido debug: Found a footer partition pack at 0x") != std::string::npos,
                  !WithRIP);
        EXPECT_EQ(test::Errors(Messages.Text()), "");
    }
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

    // A footer link far beyond the file names no footer: a scan finds it,
    // and the header is warned of.
    PackFields H;
    H.Footer = UInt64(1) << 62;
    Pack = test::PackKLV(Labels::OpenHeader, H);
    std::copy(Pack.begin(), Pack.end(), Stream.Data.begin());
    MessageCapture Messages;
    EXPECT_FALSE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), (Entries{{0, 0}, {B.FooterAt, 0}}));
    EXPECT_NE(
        Messages.Text().find("vevido Warning: Header partition of file \"Existing Open File\" names the footer at "
                             "0x4000000000000000, where none stands: the footer at 0x" +
                             Int64toHexString(B.FooterAt, 8) + " is taken\n"),
        std::string::npos)
        << Messages.Text();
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
    for (RIP::value_type& Entry : File->FileRIP) EXPECT_FALSE(Entry.second->ThePartition);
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

// A file without a random index pack whose header names no footer, and
// whose footer lies further from the end than the scan looks (an item of
// 0x3000 bytes after it): the table a caller built from the packs names
// the footer last, and it is taken from there.
TEST(ReadMasterPartition, FoundAtTheLastEntryOfTheTable)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, true, false, false);
    const Bytes After = Bytes().KLV(Labels::KLVFill, Bytes().Zeros(0x3000), 4);
    Stream.Data.insert(Stream.Data.end(), After.begin(), After.end());
    MXFFilePtr File = Reader(Stream);
    ASSERT_TRUE(File->ScanRIP());
    ASSERT_EQ(File->FileRIP.rbegin()->first, B.FooterAt);
    PartitionPtr Master = File->ReadMasterPartition(0x1000);
    ASSERT_TRUE(Master);
    EXPECT_EQ(Master->Object->GetLocation(), B.FooterAt);
}

// The master partition of the file in Stream once Pack (a random index
// pack) is appended, and what finding it said.
PartitionPtr MasterWith(MemoryStream& Stream, const Bytes& Pack, std::string& Said)
{
    Stream.Data.insert(Stream.Data.end(), Pack.begin(), Pack.end());
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    PartitionPtr Master = File->ReadMasterPartition();
    Said = test::Errors(Messages.Text());
    return Master;
}

// A header that names its footer, in a file whose random index pack names
// another footer last (a copy of the footer partition after it): the
// footer the header names is taken, and nothing is said. Taken from the
// random index pack, the copy was the master partition, and the header
// was said to name a place where no footer stands.
TEST(ReadMasterPartition, TheFooterTheHeaderNamesComesFirst)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, true, false, true);
    const Int64 CopyAt = static_cast<Int64>(Stream.Data.size());
    const Bytes Copy(Stream.Data.begin() + B.FooterAt, Stream.Data.end());
    Stream.Data.insert(Stream.Data.end(), Copy.begin(), Copy.end());
    const Bytes Rip = Bytes()
                          .Key(Labels::RandomIndexMetadata)
                          .BER(28, 4)
                          .U32(0)
                          .U64(0)
                          .U32(0)
                          .U64(static_cast<UInt64>(CopyAt))
                          .U32(48);
    std::string Said;
    PartitionPtr Master = MasterWith(Stream, Rip, Said);
    ASSERT_TRUE(Master);
    EXPECT_EQ(Master->Object->GetLocation(), B.FooterAt);
    EXPECT_EQ(Said, "");
}

// A footer whose key says it is open (byte 14 made 0x03), which no footer
// is: it is no footer, wherever the header, the random index pack or the
// scan find it. The open header has no master partition, and no table is
// built back from it.
TEST(ReadMasterPartition, AnOpenFooterIsNone)
{
    MemoryStream Stream;
    Built B = BuildFile(Stream, Labels::OpenHeader, true, true, true);
    ASSERT_EQ(Stream.Data.at(static_cast<std::size_t>(B.FooterAt) + 14), 0x04);
    Stream.Data[static_cast<std::size_t>(B.FooterAt) + 14] = 0x03;
    MXFFilePtr File = Reader(Stream);
    MessageCapture Messages;
    EXPECT_FALSE(File->ReadMasterPartition());
    EXPECT_FALSE(File->BuildRIP());
}

// A random index pack the table does not take, its entries a byte apart
// (over 1 MiB of them, or a few): the footer is found at the pack's last
// entry, and where that names no footer, by a scan back from where the
// pack starts (the footer partition ends there), however far the end of
// the file lies beyond. The pack's damage is said once.
TEST(ReadMasterPartition, FoundWhereTheRandomIndexPackCannotBeUsed)
{
    struct Case {
        const char* Name;
        std::size_t Entries;
        bool FooterLast;
    };
    const Case Cases[] = {
        {"over 1 MiB, the footer last", 100000, true},
        {"over 1 MiB, nothing last", 100000, false},
        {"a few, nothing last", 20, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        MemoryStream Stream;
        Built B = BuildFile(Stream, Labels::OpenHeader, true, false, false);
        const std::size_t Count = C.Entries + 2;
        Bytes Pack = Bytes().Key(Labels::RandomIndexMetadata).BER(12 * Count + 4, 4).U32(0).U64(0);
        for (std::size_t e = 0; e < C.Entries; ++e) Pack.U32(1).U64(1 + e);
        Pack.U32(0).U64(C.FooterLast ? static_cast<UInt64>(B.FooterAt) : 7).U32(12 * Count + 24);
        std::string Said;
        PartitionPtr Master = MasterWith(Stream, Pack, Said);
        ASSERT_TRUE(Master);
        EXPECT_EQ(Master->Object->GetLocation(), B.FooterAt);
        EXPECT_EQ(Said.find("VEVIDO ERROR: Random index pack in file \"Existing Open File\" is not used: "), 0u)
            << Said;
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
    }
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
    // The first body pack is known: 108 bytes of pack, no metadata, grid 1.
    auto Fill = [](RIP& Table) {
        PartitionPtr First = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
        Table.AddPartition(nullptr, 0, 0);
        Table.AddPartition(First, 0x100, 1);
        Table.AddPartition(nullptr, 0x1000, 1);
        Table.AddPartition(nullptr, 0x2000, 0);
    };
    RIP Table;
    Fill(Table);
    // The second starts 0x1000 - 0x100 - 108 bytes into the stream.
    Int64 Start = 0x1000 - 0x100 - 108;
    EXPECT_EQ(Table.FindPartition(1, Start - 1)->ByteOffset, 0x100);
    EXPECT_EQ(Table.FindPartition(1, Start)->ByteOffset, 0x1000);

    // Known stream offsets win.
    RIP Known;
    Fill(Known);
    Known[0x1000]->StreamOffset = 10;
    EXPECT_EQ(Known.FindPartition(1, 9)->ByteOffset, 0x100);
    EXPECT_EQ(Known.FindPartition(1, 10)->ByteOffset, 0x1000);
}

// The entries a lookup had to estimate or pass over, up to the one that
// decided it, are named first to last as they get packs or offsets; once
// none is left, the answer is the one every pack gives.
TEST(FindPartition, FirstUnknownLeadsToTheAnswerOfThePacks)
{
    FileDict();
    RIP Table;
    Table.AddPartition(nullptr, 0, 0);
    for (Int64 At : {0x1000, 0x2000, 0x3000}) Table.AddPartition(nullptr, At, 1);
    Table.AddPartition(nullptr, 0x4000, 0);
    auto Body = [](UInt64 BodyOffset) {
        PartitionPtr Pack = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
        Pack->Object->SetUInt64(Labels::BodyOffset, BodyOffset);
        return Pack;
    };
    auto First = [&](Int64 Position) {
        PartitionInfoPtr Unknown = Table.FirstUnknown(1, Position);
        return Unknown ? Unknown->ByteOffset : -1;
    };
    EXPECT_EQ(First(0x10), 0x1000);
    Table.SetPack(*Table[0x1000], Body(0));
    // Estimated past 0x10, the second entry decided the lookup.
    EXPECT_EQ(First(0x10), 0x2000);
    EXPECT_EQ(Table.FindPartition(1, 0x10)->ByteOffset, 0x1000);
    // Its pack says its stream starts at 0x8: the answer changes.
    Table.SetEssence(*Table[0x2000], 0x8, 0x2100);
    EXPECT_EQ(First(0x10), 0x3000);
    Table.SetPack(*Table[0x3000], Body(0x20));
    EXPECT_EQ(First(0x10), -1);
    EXPECT_EQ(Table.FindPartition(1, 0x10)->ByteOffset, 0x2000);
    EXPECT_EQ(First(std::numeric_limits<Int64>::max()), -1);
    EXPECT_EQ(Table.FindPartition(1, 0x20)->ByteOffset, 0x3000);
    EXPECT_FALSE(Table.FirstUnknown(2, 0));

    // Entries past the one that decided do not count, though a lookup
    // further on walked over them before.
    RIP Later;
    Later.AddPartition(nullptr, 0, 0);
    for (Int64 At : {0x1000, 0x2000, 0x3000}) Later.AddPartition(nullptr, At, 1);
    Later.AddPartition(nullptr, 0x4000, 0);
    Later.SetPack(*Later[0x1000], Body(0));
    Later.SetPack(*Later[0x2000], Body(0x8));
    PartitionInfoPtr Beyond = Later.FirstUnknown(1, std::numeric_limits<Int64>::max());
    ASSERT_TRUE(Beyond);
    EXPECT_EQ(Beyond->ByteOffset, 0x3000);
    EXPECT_FALSE(Later.FirstUnknown(1, 0x4));
    EXPECT_EQ(Later.FindPartition(1, 0x4)->ByteOffset, 0x1000);
}

// The lookup as it is told: a walk over every entry from the first that
// reads each pack's fields as it passes, and makes its estimates without
// taking those of an earlier walk (it notes them in Estimates, by place).
PartitionInfoPtr WalkedAnswer(RIP& Table, UInt32 BodySID, Int64 StreamPosition, std::map<Int64, Int64>& Estimates)
{
    PartitionInfoPtr Last;
    Int64 C = -1, B = -1, D = 0, O = 0;
    UInt32 KAG = 0;
    MDObjectPtr OverheadOf;
    for (RIP::value_type& Item : Table) {
        PartitionInfoPtr E = Item.second;
        if (B == -1 && C != -1) B = E->ByteOffset;
        if (E->BodySID != BodySID) continue;
        if (E->StreamOffset != -1) {
            D = E->StreamOffset;
        } else if (E->ThePartition) {
            MDObjectPtr Pack = E->ThePartition->Object;
            Int64 H = Pack->GetInt64(Labels::HeaderByteCount, 0), I = Pack->GetInt64(Labels::IndexByteCount, 0), Sum;
            if (H < 0 || I < 0 || !CheckedAdd(Sum, H, I)) continue;
            KAG = Pack->GetUInt(Labels::KAGSize, 0);
            OverheadOf = Pack;
            D = Pack->GetInt64(Labels::BodyOffset, 0);
            Estimates[E->ByteOffset] = D;
        } else if (!Last) {
            D = 0;
            Last = E;
            C = E->ByteOffset;
            B = -1;
            continue;
        } else {
            if (OverheadOf) {
                if (!CheckedAdd(O, OverheadOf->GetInt64(Labels::HeaderByteCount, 0),
                                OverheadOf->GetInt64(Labels::IndexByteCount, 0),
                                static_cast<Int64>(OverheadOf->WriteObject()->Size)))
                    continue;
                OverheadOf = nullptr;
            }
            Int64 W = O;
            if (KAG > 1 && O % KAG != 0) {
                Int64 Fill = KAG - O % KAG;
                while (Fill < 17) Fill += KAG;
                if (!CheckedAdd(W, O, Fill)) continue;
            }
            Int64 Span, Estimate;
            if (!CheckedSub(Span, B, C) || !CheckedSub(Span, Span, W) || !CheckedAdd(Estimate, D, Span)) continue;
            D = Estimate;
            Estimates[E->ByteOffset] = D;
        }
        if (D > StreamPosition) break;
        Last = E;
        C = E->ByteOffset;
        B = -1;
    }
    return Last;
}

// Two tables taken through the same changes, one looked up by FindPartition,
// the other by the walk: the answers stay the same, whatever is asked in
// whatever order (around the stream positions the walk estimated above
// all), while packs are read into entries (saying the same as before or
// otherwise, or none), entries are added and replaced, and the map is
// emptied or cut by hand.
TEST(FindPartition, AnswersAsTheWalkWhileTheTableChanges)
{
    FileDict();
    const UInt64 Max = 0x7fffffffffffffffULL;
    // Packs that differ in their fields, and in their encoding alone (the
    // essence containers they list), which the estimates count.
    struct Values {
        UInt32 KAG;
        UInt64 BodyOffset, HeaderBytes, IndexBytes;
        int Containers;
    };
    const Values Packs[] = {
        {1, 0, 0, 0, 0},         {1, 0x400, 0, 0, 0},     {1, 0x400, 0, 0, 2},    {1, 0x1000, 0, 0, 0},
        {512, 0x300, 0x200, 0, 0}, {512, 0x300, 0x200, 0, 5}, {512, 0x2000, 0, 0, 0}, {256, 0x5000, 0, 7, 0},
        {1, 0x100, 0, 0, 1},     {1, 0x9000, Max, Max, 0},  {1, 0x800, ~0ULL, 0, 0}, {1, 0x3000, Max, 0, 0},
        {16, Max, 0, 0, 0},      {1, 0x8000000000000000ULL, 0, 0, 0},
    };
    auto MakePack = [&](std::size_t i, UInt32 SID) {
        PartitionPtr Pack = test::NewPartition(Labels::ClosedCompleteBodyPartition, Packs[i].KAG, SID);
        Pack->Object->SetUInt64(Labels::BodyOffset, Packs[i].BodyOffset);
        Pack->Object->SetUInt64(Labels::HeaderByteCount, Packs[i].HeaderBytes);
        Pack->Object->SetUInt64(Labels::IndexByteCount, Packs[i].IndexBytes);
        MDObjectPtr Containers = Pack->Child(Labels::EssenceContainers);
        for (int c = 0; c < Packs[i].Containers; ++c)
            test::SetBytes(Containers->AddChild(), DataChunk(16, Labels::MXFGCJP2K.GetValue()));
        return Pack;
    };
    const std::size_t PackCount = sizeof Packs / sizeof Packs[0];

    std::mt19937 Random(20261214);
    auto Pick = [&](std::size_t Count) { return std::uniform_int_distribution<std::size_t>(0, Count - 1)(Random); };
    RIP Found, Walked;
    std::map<Int64, std::ptrdiff_t> PackAt; // the pool's pack of each entry; -1 none
    std::map<Int64, Int64> Estimates;       // the walk's last stream position of each entry
    // Adds the same entry to both: a pack of the pool (a copy for each) or none.
    auto Add = [&](Int64 At, UInt32 SID, std::ptrdiff_t Pack) {
        Found.AddPartition(Pack < 0 ? nullptr : MakePack(static_cast<std::size_t>(Pack), SID), At, SID);
        Walked.AddPartition(Pack < 0 ? nullptr : MakePack(static_cast<std::size_t>(Pack), SID), At, SID);
        PackAt[At] = Pack;
    };
    auto Fill = [&] {
        Found.clear();
        Walked.clear();
        PackAt.clear();
        Estimates.clear();
        Add(0, 0, -1);
        for (Int64 At = 0x200; At < 0x10000; At += 0x200 + static_cast<Int64>(Pick(8)) * 0x300)
            Add(At, static_cast<UInt32>(1 + Pick(3) / 2), Pick(3) == 0 ? static_cast<std::ptrdiff_t>(Pick(PackCount)) : -1);
    };
    Fill();

    int Lookups = 0;
    Int64 Erased = -1; // the stream position of an entry erased, asked next
    UInt32 ErasedSID = 0;
    for (int Round = 0; Round < 4000; ++Round) {
        const std::size_t What = Pick(100);
        std::vector<Int64> Places;
        for (const RIP::value_type& Item : Walked) Places.push_back(Item.first);
        const Int64 Place = Places[Pick(Places.size())];
        std::string Done;
        if (What < 8) {
            // A pack read into an entry, or none when it cannot be read; the
            // same pack read again half of the time.
            PartitionInfo& Mine = *Found[Place];
            std::ptrdiff_t Pack = Pick(5) == 0 ? -1 : static_cast<std::ptrdiff_t>(Pick(PackCount));
            if (Pick(2) == 0) Pack = PackAt[Place];
            Found.SetPack(Mine, Pack < 0 ? nullptr : MakePack(static_cast<std::size_t>(Pack), Mine.BodySID));
            Walked[Place]->ThePartition = Pack < 0 ? nullptr : MakePack(static_cast<std::size_t>(Pack), Mine.BodySID);
            PackAt[Place] = Pack;
            Done = "pack " + std::to_string(Pack);
            Done += " read at " + std::to_string(Place);
        } else if (What < 11) {
            const Int64 At = Pick(2) ? Place : Place + 1 + static_cast<Int64>(Pick(0x200));
            Add(At, static_cast<UInt32>(Pick(3)), Pick(2) ? static_cast<std::ptrdiff_t>(Pick(PackCount)) : -1);
            Done = "added at " + std::to_string(At);
        } else if (What < 14) {
            // Erased by hand, and asked about next.
            const PartitionInfo& Gone = *Walked[Place];
            const auto Estimated = Estimates.find(Place);
            Erased = Gone.StreamOffset;
            if (Erased == -1 && Estimated != Estimates.end()) Erased = Estimated->second;
            ErasedSID = Gone.BodySID;
            Found.erase(Place);
            Walked.erase(Place);
            PackAt.erase(Place);
            Estimates.erase(Place);
            Done = "erased at " + std::to_string(Place);
        } else if (What < 15) {
            Fill();
            Done = "filled anew";
        } else {
            // Around a place where an answer may change, or anywhere.
            std::vector<Int64> Near = {-1, 0, Int64(Max)};
            for (const auto& Estimate : Estimates) Near.push_back(Estimate.second);
            for (const Values& V : Packs) Near.push_back(static_cast<Int64>(V.BodyOffset));
            Int64 At = Near[Pick(Near.size())];
            if (At > std::numeric_limits<Int64>::min() && At < std::numeric_limits<Int64>::max())
                At += static_cast<Int64>(Pick(3)) - 1;
            if (Pick(4) == 0) At = static_cast<Int64>(Pick(0x20000));
            UInt32 SID = static_cast<UInt32>(Pick(4));
            if (Erased != -1) {
                At = Erased;
                SID = ErasedSID;
                Erased = -1;
            }
            PartitionInfoPtr Answer = Found.FindPartition(SID, At);
            PartitionInfoPtr Expected = WalkedAnswer(Walked, SID, At, Estimates);
            ++Lookups;
            ASSERT_EQ(Answer ? Answer->ByteOffset : -1, Expected ? Expected->ByteOffset : -1)
                << "BodySID " << SID << " at " << At << ", round " << Round;
            Done = "looked up";
        }
        ASSERT_EQ(Found.size(), Walked.size()) << "after " << Done << ", round " << Round;
    }
    EXPECT_GT(Lookups, 3000);
}

// What FindPartition worked out before does not outlive the change that
// makes it wrong: an entry erased or the map emptied by hand, and a pack
// read again whose fields say the same but whose encoding no longer makes
// the overhead overflow, so that the entry after it can now be estimated.
TEST(FindPartition, AnswersChangeWithTheTable)
{
    FileDict();
    auto Body = [](UInt64 BodyOffset, UInt64 HeaderBytes = 0, int Containers = 0) {
        PartitionPtr Pack = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
        Pack->Object->SetUInt64(Labels::BodyOffset, BodyOffset);
        Pack->Object->SetUInt64(Labels::HeaderByteCount, HeaderBytes);
        MDObjectPtr List = Pack->Child(Labels::EssenceContainers);
        for (int c = 0; c < Containers; ++c) test::SetBytes(List->AddChild(), DataChunk(16, Labels::MXFGCJP2K.GetValue()));
        return Pack;
    };
    {
        RIP Table;
        Table.AddPartition(nullptr, 0, 0);
        Table.AddPartition(Body(0), 0x200, 1);
        Table.AddPartition(Body(0x500), 0x1000, 1);
        Table.AddPartition(Body(0x900), 0x2000, 1);
        EXPECT_EQ(Table.FindPartition(1, 0x600)->ByteOffset, 0x1000);
        EXPECT_EQ(Table.FindPartition(1, 0x7fffffff)->ByteOffset, 0x2000);
        Table.erase(0x1000);
        EXPECT_EQ(Table.FindPartition(1, 0x600)->ByteOffset, 0x200);
        Table.clear();
        EXPECT_FALSE(Table.FindPartition(1, 0x600));
    }
    // A pack of 108 bytes and 16 more per container, with header bytes that
    // leave room for the pack's overhead alone, or for it aligned to its
    // grid, only without containers.
    struct Case {
        const char* Name;
        UInt32 KAG;
        UInt64 HeaderBytes;
        int Containers;
    };
    const UInt64 Max = 0x7fffffffffffffffULL;
    const Case Cases[] = {
        {"overhead", 1, Max - 150, 5},
        {"overhead aligned", 512, (UInt64(1) << 63) - 512 - 108, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Pack = [&](int Containers) {
            PartitionPtr Result = Body(0, C.HeaderBytes, Containers);
            Result->Object->SetUInt(Labels::KAGSize, C.KAG);
            return Result;
        };
        RIP Table;
        Table.AddPartition(nullptr, 0, 0);
        PartitionInfoPtr First = Table.AddPartition(Pack(C.Containers), 0x200, 1);
        Table.AddPartition(nullptr, 0x1000, 1);
        Table.AddPartition(nullptr, 0x2000, 0);
        EXPECT_EQ(Table.FindPartition(1, 0x100)->ByteOffset, 0x200);
        EXPECT_EQ(Table.FindPartition(1, std::numeric_limits<Int64>::max())->ByteOffset, 0x200);
        Table.SetPack(*First, Pack(0));
        EXPECT_EQ(Table.FindPartition(1, 0x100)->ByteOffset, 0x1000);
    }
}

// Lookups in the order a body reader reading a stream from its start makes
// them, each followed by the pack of the partition found read in: every
// entry is stepped through a few times in all, however many there are,
// and none again once their packs are known.
TEST(FindPartition, ReadingInOrderStepsThroughEachEntryOnce)
{
    FileDict();
    for (Int64 Partitions : {1000, 4000}) {
        SCOPED_TRACE(Partitions);
        const Int64 Pack = 0x100, Essence = 0x300;
        auto Place = [&](Int64 p) { return Pack * 2 + p * (Pack + Essence); };
        RIP Table;
        Table.AddPartition(nullptr, 0, 0);
        for (Int64 p = 0; p < Partitions; ++p) Table.AddPartition(nullptr, Place(p), 1);
        Table.AddPartition(nullptr, Place(Partitions), 0);
        auto Read = [&](Int64 p) {
            PartitionPtr Read = test::NewPartition(Labels::ClosedCompleteBodyPartition, 1, 1);
            Read->Object->SetUInt64(Labels::BodyOffset, static_cast<UInt64>(p * Essence));
            Table.SetPack(*Table[Place(p)], Read);
        };

        const UInt64 Before = RIP::EntriesStepped;
        for (Int64 p = 0; p < Partitions; ++p) {
            // The partition found, and the one holding the position when
            // the estimates sent the lookup to another.
            PartitionInfoPtr Found = Table.FindPartition(1, p * Essence + Essence / 2);
            ASSERT_TRUE(Found);
            const Int64 At = (Found->ByteOffset - Place(0)) / (Pack + Essence);
            Read(At);
            if (At != p) Read(p);
        }
        EXPECT_LE(RIP::EntriesStepped - Before, static_cast<UInt64>(4 * Partitions));

        // Every pack known and read again: lookups anywhere step through none.
        Table.FindPartition(1, std::numeric_limits<Int64>::max());
        const UInt64 Stepped = RIP::EntriesStepped;
        std::mt19937 Random(7);
        for (Int64 n = 0; n < Partitions; ++n) {
            const Int64 p = static_cast<Int64>(Random() % static_cast<UInt32>(Partitions));
            Read(p);
            PartitionInfoPtr Found = Table.FindPartition(1, p * Essence + Essence / 2);
            ASSERT_TRUE(Found);
            EXPECT_EQ(Found->ByteOffset, Place(p));
        }
        EXPECT_EQ(RIP::EntriesStepped, Stepped);
    }
}

} // namespace
} // namespace vevido
