// Seeking and reading essence back, on written files cut short and on
// hand-made files with damaged or hostile lengths and offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "core/Messages.h"
#include "tests/support/LoopingMovies.h"
#include "tests/support/MessageLines.h"

using namespace vevido;
using namespace vevido::stest;

namespace {

// Bytes built front to back.
struct Build {
    Bytes B;

    Build& U(UInt64 v, int Width)
    {
        for (int i = Width - 1; i >= 0; --i) B.push_back(static_cast<UInt8>(v >> (8 * i)));
        return *this;
    }
    Build& Key(const UInt8* K)
    {
        B.insert(B.end(), K, K + 16);
        return *this;
    }
    Build& Ber4(UInt64 Length)
    {
        B.push_back(0x83);
        return U(Length, 3);
    }
    Build& Data(const Bytes& D)
    {
        B.insert(B.end(), D.begin(), D.end());
        return *this;
    }
    Int64 Size() const { return static_cast<Int64>(B.size()); }

    // A partition pack with no essence containers.
    Build& Pack(const UInt8* K, UInt64 This, UInt64 Previous, UInt32 BodySID, UInt64 BodyOffset)
    {
        Key(K).Ber4(88);
        U(1, 2).U(3, 2).U(1, 4).U(This, 8).U(Previous, 8).U(0, 8).U(0, 8).U(0, 8).U(0, 4);
        U(BodyOffset, 8).U(BodySID, 4);
        B.insert(B.end(), 16, 0);
        return U(0, 4).U(16, 4);
    }
    Build& Essence(UInt8 Number, const Bytes& D)
    {
        UInt8 K[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x02, 0};
        K[15] = Number;
        return Key(K).Ber4(D.size()).Data(D);
    }
    Build& Rip(const std::vector<std::pair<UInt32, UInt64>>& Entries)
    {
        Int64 At = Size();
        Key(Labels::RandomIndexMetadata_Data).Ber4(12 * Entries.size() + 4);
        for (auto& E : Entries) U(E.first, 4).U(E.second, 8);
        return U(static_cast<UInt64>(Size() + 4 - At), 4);
    }
};

const UInt8* BodyKey = Labels::ClosedCompleteBodyPartition_Data;
const UInt8* HeaderKey = Labels::ClosedCompleteHeader_Data;

class BodyReaderFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initDictionary(); }

    std::unique_ptr<MemoryStream> In;
    MXFFilePtr File;
    CollectorPtr Items;
    BodyReaderPtr Reader;

    void Open(const Bytes& Data)
    {
        In.reset(new MemoryStream(Data));
        File = new MXFFile;
        ASSERT_TRUE(File->OpenHandle(In->GetHandle()));
        Items = new Collector;
        Reader = new BodyReader(File);
        ASSERT_TRUE(Reader->MakeGCReader(1, GCReadHandlerPtr(Items.GetPtr())));
    }
    // Reads on until false, at most Limit times; the count of true answers.
    int ReadAll(int Limit = 100)
    {
        int n = 0;
        while (n < Limit && Reader->ReadFromFile()) ++n;
        return n;
    }
    void TearDown() override
    {
        Reader = nullptr;
        if (File) File->Close();
    }
};

// Frames of a picture element each, and of a sound element after it when
// asked.
Bytes WrittenMovie(Int64 Frames, bool WithSound = false)
{
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, Frames, 1, [](Int64 f) { return std::size_t(3 + f); }));
    FrameSourcePtr Sound(new FrameSource(0x16, 0x01, Frames, 2, [](Int64 f) { return std::size_t(8 + f); }));
    std::vector<EssenceSourcePtr> Sources = {EssenceSourcePtr(Picture.GetPtr())};
    if (WithSound) Sources.push_back(EssenceSourcePtr(Sound.GetPtr()));
    MovieWriter W(Out.GetHandle(), Sources);
    W.Header();
    W.Frames(Frames);
    W.Finish();
    W.File->Close();
    return Out.Data;
}

// Position of the last occurrence of a partition key of kind Kind (byte 13).
std::size_t LastPack(const Bytes& Data, UInt8 Kind)
{
    for (std::size_t p = Data.size() - 16; p > 0; --p)
        if (Data[p] == 0x06 && Data[p + 1] == 0x0e && IsPartitionKey(Data.data() + p) && Data[p + 13] == Kind)
            return p;
    return 0;
}

TEST_F(BodyReaderFixture, MakeGCReaderOncePerBodySID)
{
    Open(WrittenMovie(1));
    EXPECT_FALSE(Reader->MakeGCReader(1, nullptr));
    EXPECT_TRUE(Reader->MakeGCReader(2, nullptr));
    EXPECT_TRUE(Reader->GetGCReader(2));
    EXPECT_FALSE(Reader->GetGCReader(3));
}

TEST_F(BodyReaderFixture, SeekZeroLandsOnTheFirstEssenceItem)
{
    Bytes Data = WrittenMovie(3);
    Open(Data);
    Int64 Pos = Reader->Seek(1, 0);
    std::size_t Body = LastPack(Data, 0x03);
    EXPECT_EQ(Pos, static_cast<Int64>(Body) + 512);
    EXPECT_EQ(Reader->GetGCReader(1)->FileOffset, Pos);
    EXPECT_EQ(Reader->GetGCReader(1)->StreamOffset, 0);
    EXPECT_FALSE(Reader->IsNewPos());
    EXPECT_EQ(ReadAll(), 6);  // three items and the fill after each
    EXPECT_EQ(Items->Items.size(), 3u);
    EXPECT_FALSE(Reader->ReadFromFile());
}

// A reader told to hand over essence elements alone steps over the fill
// after each element: the handler sees the elements only, and each read
// starts and ends where it does when the fill is handed over (to the
// filler handler), whether the items come from a read-ahead or one by one.
TEST_F(BodyReaderFixture, ElementsOnlyStepsOverTheRest)
{
    Bytes Data = WrittenMovie(3);
    auto Starts = [&](bool ElementsOnly, bool Ahead) {
        if (File) File->Close();
        Open(Data);
        GCReaderPtr GC = Reader->GetGCReader(1);
        GC->ElementsOnly = ElementsOnly;
        if (!ElementsOnly) GC->FillerHandler = GCReadHandlerPtr(Items.GetPtr());
        Int64 Pos = Reader->Seek(1, 0);
        if (Ahead) {
            EXPECT_GT(File->ReadAhead(Pos, Data.size() - static_cast<std::size_t>(Pos)), 0u);
        }
        std::vector<Int64> Result;
        while (Result.size() < 100 && Reader->ReadFromFile()) {
            Result.push_back(GC->ItemStreamOffset);
            Result.push_back(GC->StreamOffset);
        }
        EXPECT_EQ(Items->Items.size(), 3u);
        EXPECT_EQ(Items->Others, ElementsOnly ? 0 : 3);
        return Result;
    };
    const std::vector<Int64> Handed = Starts(false, false);
    EXPECT_EQ(Handed.size(), 12u);
    EXPECT_EQ(Starts(true, false), Handed);
    EXPECT_EQ(Starts(true, true), Handed);
}

// Without the random index pack the table is rebuilt from the footer; cut
// before the footer, from a scan of the file, and the last partition holds
// every target inside the file.
TEST_F(BodyReaderFixture, SeeksInFilesWithoutRandomIndexPack)
{
    Bytes Full = WrittenMovie(4);
    std::size_t Footer = LastPack(Full, 0x04);
    ASSERT_GT(Footer, 0u);
    std::size_t RipAt = Full.size() - 4 - 0;
    UInt32 RipSize = (UInt32(Full[RipAt]) << 24) | (UInt32(Full[RipAt + 1]) << 16) | (UInt32(Full[RipAt + 2]) << 8) |
                     Full[RipAt + 3];
    struct Case {
        const char* Name;
        Bytes Data;
    };
    Case Cases[] = {{"no RIP", Bytes(Full.begin(), Full.end() - RipSize)},
                    {"no footer", Bytes(Full.begin(), Full.begin() + static_cast<long>(Footer))}};
    for (Case& C : Cases) {
        Open(C.Data);
        // Frame 2 starts 2 x 512 bytes into the stream.
        Int64 Pos = Reader->Seek(1, 1024);
        ASSERT_GT(Pos, 0) << C.Name;
        Items->StopAfter = 1;
        ReadAll(10);
        ASSERT_EQ(Items->Items.size(), 1u) << C.Name;
        EXPECT_EQ(Items->Items[0].Value, FrameBytes(1, 2, 5)) << C.Name;
        EXPECT_EQ(Items->Items[0].Location, Pos) << C.Name;
        // Beyond the end of the file there is nothing to find.
        EXPECT_EQ(Reader->Seek(1, 1 << 20), -1) << C.Name;
        File->Close();
    }
}

// A partition of the BodySID without essence, right before one with it:
// the read goes on after its pack and finds the next partition.
TEST_F(BodyReaderFixture, PartitionWithoutEssenceIsPassedOver)
{
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    Int64 A = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(A), 0, 1, 0);
    Int64 B = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(B), static_cast<UInt64>(A), 1, 0);
    F.Essence(1, {1, 2, 3}).Essence(2, {4, 5});
    Open(F.B);
    ReadAll();
    ASSERT_EQ(Items->Items.size(), 2u);
    EXPECT_EQ(Items->Items[0].Value, Bytes({1, 2, 3}));
    EXPECT_EQ(Items->Items[1].Value, Bytes({4, 5}));
}

// A fill item, of any version (this library writes version 02, others 01),
// goes to the filler handler, and without one is skipped: the reader took
// version 01 alone for fill, and handed the others to its default handler.
TEST_F(BodyReaderFixture, FillOfAnyVersionIsSkippedWithoutFillerHandler)
{
    for (UInt8 Version : {0x01, 0x02}) {
        SCOPED_TRACE(int(Version));
        Build F;
        F.Pack(BodyKey, 0, 0, 1, 0);
        UInt8 Fill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                          0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
        Fill[7] = Version;
        F.Essence(1, {9});
        F.Key(Fill).Ber4(3).Data({0, 0, 0});
        F.Essence(1, {8});
        Open(F.B);
        ASSERT_EQ(Reader->Seek(1, 0), 108);
        EXPECT_TRUE(Reader->ReadFromFile());
        EXPECT_TRUE(Reader->ReadFromFile());
        EXPECT_EQ(Items->Others, 0);
        ReadAll();
        ASSERT_EQ(Items->Items.size(), 2u);
        EXPECT_EQ(Items->Items[1].Value, Bytes({8}));
        File->Close();
    }
}

// A length that reaches past the end of the file does not hold: the place
// is lost, the read finds no key after it and comes to the end of the file
// without the item. Nothing is reported there: the reader's caller names
// the lost place.
namespace {

// Keys of the hand-made sound elements and pictures below, and of a sound
// track the essence lacks.
const UInt8 SoundKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                            0x0d, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x01};
const UInt8 OtherSoundKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                 0x0d, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x02};
const UInt8 PictureKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                              0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x02, 0x01};

// The tracks of those elements: a sound track whose frame holds Most bytes
// (0: not known) and a picture track.
std::map<UInt32, Int64> SoundAndPicture(Int64 Most)
{
    return {{0x16010101, Most}, {0x15010201, 0}};
}

} // namespace

// Where a sound element ends whose length may claim more than it holds,
// on a body of a sound element of 200 bytes and what follows it (fill and
// a picture element, where it is followed), as the rule alone gives it.
// The item after its bytes, found where a whole item of the essence
// stands inside its claim: its key whole, and its length holding; or a
// partition pack naming its own place. The end of the file where the
// file holds nothing more (a file cut inside its last sound element). A
// claim that fits a frame's sound (Most) and is followed by a whole item
// holds, however little it holds; one followed by none lies. Bytes that
// begin a key, a key of no item the essence holds, a partition pack's key
// whose pack names another place, a whole key whose length does not hold,
// are sound. A picture's claim holds, always.
TEST_F(BodyReaderFixture, SoundElementsEndAtTheItemAfterThem)
{
    const UInt8 NoItemsKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x11, 0x11, 0x11, 0x11,
                                  0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    const std::size_t Size = 200;
    const Int64 ValueAt = 108 + 20; // past the body's pack and the element's key and length
    // Samples with items' keys and 4-byte lengths planted among them.
    struct Plant {
        const UInt8* Key;
        std::size_t At;
        UInt64 Length;
    };
    auto Planted = [&](const std::vector<Plant>& Plants) {
        Bytes Value(Size, 7);
        for (const Plant& P : Plants) {
            std::copy(P.Key, P.Key + 16, Value.begin() + std::ptrdiff_t(P.At));
            Value[P.At + 16] = 0x83;
            for (int b = 0; b < 3; ++b) Value[P.At + 17 + std::size_t(b)] = UInt8(P.Length >> (8 * (2 - b)));
        }
        return Value;
    };
    // Samples that begin a key every four bytes.
    Bytes KeyStarts;
    while (KeyStarts.size() < Size) KeyStarts.insert(KeyStarts.end(), {0x06, 0x0e, 0x2b, 0x34});
    // Samples holding a partition pack 40 bytes in, naming Names its place.
    auto PackAt40 = [&](UInt64 Names) {
        Build Pack;
        Pack.Pack(BodyKey, Names, 0, 1, 0);
        Bytes Value(Size, 7);
        std::copy(Pack.B.begin(), Pack.B.end(), Value.begin() + 40);
        return Value;
    };
    struct Case {
        const char* Name;
        const UInt8* Key;
        Bytes Value;
        bool Followed; // by fill (28 bytes) and a picture element
        UInt64 Claim;
        Int64 Most;
        Int64 Held; // -1: the claim
    };
    const Case Cases[] = {
        {"into the fill after it", SoundKey, Planted({}), true, 210, 200, 200},
        {"into the picture after it", SoundKey, Planted({}), true, 250, 200, 200},
        {"fitting a frame's sound, into the fill after it", SoundKey, Planted({}), true, 210, 0, 200},
        {"fitting a frame's sound, up to the picture after the fill", SoundKey, Planted({}), true, 228, 0, -1},
        {"past the end of the file", SoundKey, Planted({}), false, 300, 0, 200},
        {"of a picture", PictureKey, Planted({}), true, 250, 200, -1},
        {"its samples beginning keys all through", SoundKey, KeyStarts, true, 250, 200, 200},
        {"runs of a key no item has among its samples", SoundKey,
         Planted({{NoItemsKey, 20, 0}, {NoItemsKey, 60, 0}, {NoItemsKey, 100, 0}, {NoItemsKey, 140, 0}}), true, 250,
         200, 200},
        {"a partition pack naming another place among its samples", SoundKey, PackAt40(0), true, 250, 200, 200},
        {"a partition pack naming its place among its samples", SoundKey, PackAt40(UInt64(ValueAt + 40)), true, 250,
         200, 40},
        {"a fill among its samples, its length holding", SoundKey, Planted({{test::looping::FillKey, 100, 80}}), true,
         250, 200, 100},
        {"a fill among its samples, its length not holding", SoundKey, Planted({{test::looping::FillKey, 100, 30}}),
         true, 250, 200, 200},
        {"an element of a track the essence lacks among its samples, its length holding", SoundKey,
         Planted({{OtherSoundKey, 100, 80}}), true, 250, 200, 200},
        {"an element of its own track among its samples, its length past the end of the file", SoundKey,
         Planted({{SoundKey, 100, 0xffffff}}), true, 250, 200, 100},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Build F;
        F.Pack(BodyKey, 0, 0, 1, 0);
        ASSERT_EQ(F.Size() + 20, ValueAt);
        F.Key(C.Key).Ber4(C.Claim).Data(C.Value);
        if (C.Followed)
            F.Key(test::looping::FillKey).Ber4(8).Data(Bytes(8, 0)).Key(PictureKey).Ber4(60).Data(Bytes(60, 9));
        Open(F.B);
        SoundElementEnds Ends;
        Ends.Tracks = SoundAndPicture(C.Most);
        EXPECT_EQ(Ends.Find(*File, C.Key, ValueAt, ValueAt + Int64(C.Claim)) - ValueAt,
                  C.Held < 0 ? Int64(C.Claim) : C.Held);
        File->Close();
    }
}

// Sound elements side by side, each 200 bytes, each claiming 30 bytes
// into the one after it; the last claiming 30 bytes into the fill and
// picture after it, or past the end of the file. Each ends where its own
// bytes do, where the one after it starts: the whole item inside its
// claim is a sound element that lies itself. The ends of those after the
// first are found with the first's, so that the bytes read stay in
// proportion to the file however many lie in a row.
TEST_F(BodyReaderFixture, SoundElementsThatLieSideBySideEachEndAtTheirOwnEnd)
{
    for (std::size_t N : {3, 2000}) {
        for (bool Followed : {true, false}) {
            SCOPED_TRACE(::testing::Message() << N << (Followed ? ", followed by a picture" : ", to the end"));
            Build F;
            F.Pack(BodyKey, 0, 0, 1, 0);
            for (std::size_t i = 0; i < N; ++i)
                F.Key(SoundKey).Ber4(i + 1 < N || Followed ? 250 : 1000).Data(Bytes(200, UInt8(i)));
            if (Followed)
                F.Key(test::looping::FillKey).Ber4(8).Data(Bytes(8, 0)).Key(PictureKey).Ber4(60).Data(Bytes(60, 9));
            Open(F.B);
            GCReaderPtr GC = Reader->GetGCReader(1);
            GC->SoundEnds.Tracks = SoundAndPicture(0);
            ASSERT_GE(Reader->Seek(1, 0), 0);
            ReadAll(int(4 * N));
            ASSERT_EQ(Items->Items.size(), N + (Followed ? 1 : 0));
            for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(Items->Items[i].Value, Bytes(200, UInt8(i))) << i;
            EXPECT_EQ(GC->CutItems.size(), N);
            EXPECT_LE(In->BytesRead, 8 * F.B.size());
            File->Close();
        }
    }
}

// A sound element of a million and more places that begin as a key does
// (its samples spell 06 0e 2b 34), claiming bytes past the end of the
// file: it ends at the fill after its bytes, and the search reads its
// bytes about once, in a few large reads. A search that gave up after a
// number of places took the picture after it into its sound.
TEST_F(BodyReaderFixture, ASearchReadsTheClaimsBytesOnceWhateverTheyHold)
{
    Bytes Samples;
    Samples.reserve((std::size_t(1) << 22) + 4);
    while (Samples.size() <= (std::size_t(1) << 22)) Samples.insert(Samples.end(), {0x06, 0x0e, 0x2b, 0x34});
    Build F;
    F.Pack(BodyKey, 0, 0, 1, 0);
    F.Key(SoundKey).Ber4(Samples.size() + 100000).Data(Samples);
    F.Key(test::looping::FillKey).Ber4(8).Data(Bytes(8, 0)).Key(PictureKey).Ber4(60).Data(Bytes(60, 9));
    Open(F.B);
    GCReaderPtr GC = Reader->GetGCReader(1);
    GC->SoundEnds.Tracks = SoundAndPicture(7680);
    ASSERT_GE(Reader->Seek(1, 0), 0);
    const std::size_t Reads = In->ReadCalls;
    const UInt64 Read = In->BytesRead;
    ReadAll(10);
    ASSERT_EQ(Items->Items.size(), 2u);
    EXPECT_TRUE(Items->Items[0].Value == Samples);
    EXPECT_EQ(Items->Items[1].Value, Bytes(60, 9));
    // Its value once for the search and once for the handler.
    EXPECT_LE(In->BytesRead - Read, 3 * F.B.size());
    EXPECT_LE(In->ReadCalls - Reads, F.B.size() >> 14);
}

TEST_F(BodyReaderFixture, ItemLengthPastTheEndIsALostPlace)
{
    for (UInt64 Length : {UInt64(100), UInt64(0xffffff)}) {
        Build F;
        F.Pack(BodyKey, 0, 0, 1, 0);
        F.Essence(1, {1});
        const UInt8 K[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                             0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x02, 0x01};
        F.Key(K).Ber4(Length).Data({1, 2, 3});
        Open(F.B);
        ASSERT_GE(Reader->Seek(1, 0), 0);
        MessageCapture Messages;
        EXPECT_TRUE(Reader->ReadFromFile());
        GCReaderPtr GC = Reader->GetGCReader(1);
        Int64 Before = GC->FileOffset;
        EXPECT_FALSE(Reader->ReadFromFile());
        EXPECT_EQ(GC->LostPlaces, std::vector<Int64>{Before});
        EXPECT_EQ(GC->FileOffset, File->GetEnd());
        EXPECT_EQ(Reader->Tell(), File->GetEnd());
        EXPECT_FALSE(Reader->ReadFromFile());
        EXPECT_EQ(Items->Items.size(), 1u);
        EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
        File->Close();
    }
}

TEST_F(BodyReaderFixture, ReSyncRefusesLengthsOverflowingThePosition)
{
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    const UInt8 K[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x02, 0x01};
    F.Key(K);
    F.B.push_back(0x88);
    F.U(0x7fffffffffffff00ull, 8);
    F.Data(Bytes(40, 0));
    Open(F.B);
    EXPECT_FALSE(Reader->ReadFromFile());
    EXPECT_FALSE(Reader->ReadFromFile());
}

// A partition pack whose length cannot be read (a BER length of 9 bytes)
// is the body reader's, as every pack is, not a lost place of the stream
// reader, also where a read is placed on it: the element after it is not
// taken for the stream the read was placed in.
TEST_F(BodyReaderFixture, APackWithAnUnreadableLengthIsNoLostPlace)
{
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    F.Pack(BodyKey, static_cast<UInt64>(F.Size()), 0, 1, 0);
    F.Essence(1, {1});
    const Int64 Damaged = F.Size();
    F.Key(BodyKey);
    F.B.push_back(0x89);
    F.U(88, 8).Data(Bytes(88, 0));
    F.Essence(1, {2});
    Open(F.B);
    MessageCapture Messages;
    ASSERT_TRUE(Reader->Position(1, Damaged, 21));
    ReadAll();
    EXPECT_TRUE(Items->Items.empty());
    EXPECT_TRUE(Reader->GetGCReader(1)->LostPlaces.empty());
}

// Bytes that are no KLV are scanned for the next partition pack, across
// the boundary of two scan blocks.
TEST_F(BodyReaderFixture, ReSyncScansGarbageForTheNextPack)
{
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    F.Data(Bytes(0x10000 - 10, 0x55));
    Int64 At = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(At), 0, 1, 0);
    F.Essence(1, {7, 7});
    Open(F.B);
    ReadAll();
    ASSERT_EQ(Items->Items.size(), 1u);
    EXPECT_EQ(Items->Items[0].Value, Bytes({7, 7}));
}

// Items each after a byte that begins no key: at every one the reader has
// lost its place, notes it, and goes on from the key after it. Finding
// that key reads about the bytes up to it, not a block of what follows:
// the bytes read grow with the file, not with its square.
TEST_F(BodyReaderFixture, LostPlacesCostTheBytesToTheNextKey)
{
    for (std::size_t N : {200, 2000}) {
        SCOPED_TRACE(N);
        Build F;
        F.Pack(HeaderKey, 0, 0, 0, 0);
        F.Pack(BodyKey, static_cast<UInt64>(F.Size()), 0, 1, 0);
        for (std::size_t i = 0; i < N; ++i) F.Data({0x00}).Essence(1, {static_cast<UInt8>(i)});
        Open(F.B);
        ReadAll(static_cast<int>(4 * N));
        EXPECT_EQ(Items->Items.size(), N);
        EXPECT_EQ(Reader->GetGCReader(1)->LostPlaces.size(), N);
        EXPECT_LE(In->BytesRead, 8 * F.B.size());
    }
}

// Partition packs each after a byte that is no item: the read scans the
// byte for the next pack every time, at the cost of the bytes up to it.
TEST_F(BodyReaderFixture, ScansForPacksCostTheBytesToThePack)
{
    for (std::size_t N : {200, 2000}) {
        SCOPED_TRACE(N);
        Build F;
        F.Pack(HeaderKey, 0, 0, 0, 0);
        for (std::size_t i = 0; i < N; ++i) {
            F.Data({0x00});
            F.Pack(BodyKey, static_cast<UInt64>(F.Size()), 0, 2, 0);
        }
        F.Data({0x00}).Pack(BodyKey, static_cast<UInt64>(F.Size()), 0, 1, 0).Essence(1, {7});
        Open(F.B);
        ReadAll(static_cast<int>(4 * N));
        ASSERT_EQ(Items->Items.size(), 1u);
        EXPECT_EQ(Items->Items[0].Value, Bytes({7}));
        EXPECT_LE(In->BytesRead, 8 * F.B.size());
    }
}

// Two partitions whose BodyOffsets contradict each other send the search
// back and forth: it ends with the message after one step per partition.
TEST_F(BodyReaderFixture, InconsistentBodyOffsetsEndTheSeek)
{
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    Int64 P1 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, 0);
    F.Essence(1, Bytes(0x1000, 1));
    Int64 P2 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P2), static_cast<UInt64>(P1), 1, 1000000);
    F.Essence(1, Bytes(0x3000, 2));
    F.Rip({{0, 0}, {1, static_cast<UInt64>(P1)}, {1, static_cast<UInt64>(P2)}});
    Open(F.B);
    MessageCapture Messages;
    EXPECT_EQ(Reader->Seek(1, 0x2000), -1);
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: BodyReader::Seek(1, 0x2000) failed to locate the correct partition\n"),
              std::string::npos)
        << Messages.Text();
}

// A seek reads the packs it needs once: later seeks, into any partition
// those packs told of, after seeks elsewhere too and by another reader of
// the file, read nothing of the file.
TEST_F(BodyReaderFixture, APackReadBySeekingIsNotReadAgain)
{
    const Int64 Item = 16 + 4 + 0x100;
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    Int64 P1 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, 0);
    Int64 Essence1 = F.Size();
    for (UInt8 i = 0; i < 3; ++i) F.Essence(1, Bytes(0x100, i));
    Int64 P2 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P2), static_cast<UInt64>(P1), 1, static_cast<UInt64>(3 * Item));
    Int64 Essence2 = F.Size();
    for (UInt8 i = 3; i < 6; ++i) F.Essence(1, Bytes(0x100, i));
    F.Rip({{0, 0}, {1, static_cast<UInt64>(P1)}, {1, static_cast<UInt64>(P2)}});
    Open(F.B);
    MessageCapture Messages;

    // Seeks item n of the stream, by Seeker, and reads it; whether the
    // seek read the file.
    auto SeekItem = [&](Int64 n, Int64 Expected, BodyReader& Seeker) {
        const std::size_t Reads = In->ReadCalls;
        EXPECT_EQ(Seeker.Seek(1, n * Item), Expected) << "item " << n;
        const bool Read = In->ReadCalls != Reads;
        if (&Seeker == Reader.GetPtr()) {
            Items->Items.clear();
            Items->StopAfter = 1;
            ReadAll(3);
            EXPECT_EQ(Items->Items.size(), 1u) << "item " << n;
            if (!Items->Items.empty()) {
                EXPECT_EQ(Items->Items[0].Value, Bytes(0x100, static_cast<UInt8>(n)));
            }
        }
        return Read;
    };
    EXPECT_TRUE(SeekItem(0, Essence1, *Reader));
    EXPECT_FALSE(SeekItem(2, Essence1 + 2 * Item, *Reader));
    EXPECT_FALSE(SeekItem(3, Essence2, *Reader));
    EXPECT_FALSE(SeekItem(1, Essence1 + Item, *Reader));
    BodyReaderPtr Other = new BodyReader(File);
    EXPECT_FALSE(SeekItem(5, Essence2 + 2 * Item, *Other));
    EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
    // Where each partition's stream and essence start is all the table
    // keeps: the packs the seeks read are let go.
    for (Int64 At : {P1, P2}) EXPECT_FALSE(File->FileRIP[At]->ThePartition) << At;
}

// A pack in the table serves seeks when it was read from this file at the
// entry's place (as a caller may read one): it stays, and the seek lands
// as it says. A pack built in memory, or read from another place, is not
// the entry's: the pack at the entry's place is read, and the seek lands
// as that one says.
TEST_F(BodyReaderFixture, PacksReadAtTheirPlaceServeSeeks)
{
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0x40);
    const Int64 P1 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, 0);
    const Int64 Essence1 = F.Size();
    F.Essence(1, Bytes(0x100, 1));
    const Int64 P2 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P2), static_cast<UInt64>(P1), 1, 0x114);
    F.Essence(1, Bytes(0x100, 2));
    F.Rip({{0, 0}, {1, static_cast<UInt64>(P1)}, {1, static_cast<UInt64>(P2)}});

    struct Case {
        const char* Name;
        Int64 ReadAt; // where the pack put in the entry at P1 is read; -1: built in memory
        bool Kept;
    };
    for (const Case& C : {Case{"read at its place", P1, true}, Case{"the header's, read at its place", 0, false},
                          Case{"built in memory", -1, false}}) {
        SCOPED_TRACE(C.Name);
        Open(F.B);
        ASSERT_TRUE(File->ReadRIP());
        PartitionPtr Pack;
        if (C.ReadAt >= 0) {
            File->Seek(C.ReadAt);
            Pack = File->ReadPartition();
        } else {
            Pack = new Partition(Labels::ClosedCompleteBodyPartition);
            Pack->Object->SetUInt(Labels::BodySID, 1);
            Pack->Object->SetUInt64(Labels::BodyOffset, 0x40);
        }
        ASSERT_TRUE(Pack);
        File->FileRIP.SetPack(*File->FileRIP[P1], Pack);
        EXPECT_EQ(Reader->Seek(1, 0x50), Essence1 + 0x50);
        EXPECT_EQ(File->FileRIP[P1]->ThePartition.GetPtr() == Pack.GetPtr(), C.Kept);
        Reader = nullptr;
        File->Close();
    }
}

// A reader lands where a new reader of a new copy of the file lands, with
// the same messages, seek after seek: in order, back and forth across
// partitions, between items, before the stream and past its end; also
// when the packs' BodyOffsets do not grow with their places.
TEST_F(BodyReaderFixture, SeeksLandWhereANewReaderLands)
{
    const Int64 Item = 16 + 4 + 0x100;
    struct Case {
        const char* Name;
        UInt64 Offsets[3]; // BodyOffset of each body pack
    };
    const Case Cases[] = {
        {"growing", {0, 3 * Item, 6 * Item}},
        {"third below the second", {0, 3 * Item, 2 * Item}},
        {"second as the first", {0, 0, 6 * Item}},
        {"gap between the first two", {0, 5 * Item, 8 * Item}},
    };
    // Only what the libraries report as faults is compared: reading a
    // table in is told in debug lines by the new readers alone.
    auto Faults = [](const std::string& Text) {
        std::string Kept;
        std::size_t From = 0;
        while (From < Text.size()) {
            std::size_t To = Text.find('\n', From);
            To = To == std::string::npos ? Text.size() : To + 1;
            if (Text.compare(From, 13, "vevido debug:") != 0) Kept += Text.substr(From, To - From);
            From = To;
        }
        return Kept;
    };
    for (const Case& C : Cases) {
        Build F;
        F.Pack(HeaderKey, 0, 0, 0, 0);
        std::vector<std::pair<UInt32, UInt64>> Rip = {{0, 0}};
        UInt64 Previous = 0;
        for (int p = 0; p < 3; ++p) {
            const UInt64 At = static_cast<UInt64>(F.Size());
            F.Pack(BodyKey, At, Previous, 1, C.Offsets[p]);
            for (int i = 0; i < 3; ++i) F.Essence(1, Bytes(0x100, static_cast<UInt8>(3 * p + i)));
            Rip.push_back({1, At});
            Previous = At;
        }
        F.Rip(Rip);

        std::vector<Int64> Positions;
        for (Int64 n : {0, 2, 1, 4, 3, 8, 0, 7, 5, 6, 2, 9, 12, 6, 3, 0, 1, 4, 5, 2, 7, 1, 8, 3, 4})
            Positions.push_back(n * Item);
        for (Int64 At : std::vector<Int64>{Item / 2, 4 * Item + 7, -1, Int64(1) << 40, 3 * Item - 1, Item / 2})
            Positions.push_back(At);

        Open(F.B);
        MemoryStream CopyIn(F.B);
        for (Int64 At : Positions) {
            Int64 Expected;
            std::string ExpectedText;
            {
                MXFFilePtr Copy = new MXFFile;
                ASSERT_TRUE(Copy->OpenHandle(CopyIn.GetHandle()));
                BodyReaderPtr New = new BodyReader(Copy);
                MessageCapture Messages;
                Expected = New->Seek(1, At);
                ExpectedText = Faults(Messages.Text());
                Copy->Close();
            }
            MessageCapture Messages;
            EXPECT_EQ(Reader->Seek(1, At), Expected) << C.Name << ", stream offset " << At;
            EXPECT_EQ(Faults(Messages.Text()), ExpectedText) << C.Name << ", stream offset " << At;
        }
        File->Close();
    }
}

// The second body pack says its partition starts one item into the
// stream, where its place had it start after the three items of the first
// partition: every seek lands as the packs say, from the first seek on,
// whichever reader read them.
TEST_F(BodyReaderFixture, SeeksLandAsThePacksSayFromTheFirst)
{
    const Int64 Item = 16 + 4 + 0x100;
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    const Int64 P1 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, 0);
    const Int64 Essence1 = F.Size();
    for (UInt8 i = 0; i < 3; ++i) F.Essence(1, Bytes(0x100, i));
    const Int64 P2 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P2), static_cast<UInt64>(P1), 1, static_cast<UInt64>(Item));
    const Int64 Essence2 = F.Size();
    for (UInt8 i = 3; i < 6; ++i) F.Essence(1, Bytes(0x100, i));
    F.Rip({{0, 0}, {1, static_cast<UInt64>(P1)}, {1, static_cast<UInt64>(P2)}});
    Open(F.B);
    MessageCapture Messages;

    EXPECT_EQ(Reader->Seek(1, 0), Essence1);
    EXPECT_EQ(Reader->Seek(1, 2 * Item), Essence2 + Item);
    BodyReaderPtr Other = new BodyReader(File);
    EXPECT_EQ(Other->Seek(1, 3 * Item), Essence2 + 2 * Item);
    EXPECT_EQ(Reader->Seek(1, 2 * Item), Essence2 + Item);
    EXPECT_EQ(BodyReaderPtr(new BodyReader(File))->Seek(1, 2 * Item), Essence2 + Item);
    EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
}

// A seek answers from the file alone, never from what earlier seeks read
// or worked out on the way: on files whose BodyOffsets disagree with their
// layout (too small, too large, standing still, going back), a reader that
// has sought a few hundred times lands where a new reader of a new file
// lands, and where one of a new table holding what the old one holds
// lands, seek after seek, with the same faults said.
TEST_F(BodyReaderFixture, SeeksAnswerAsOnAFreshTable)
{
    const Int64 Item = 16 + 4 + 0x100;
    const int Partitions = 12, PerPartition = 3;
    std::mt19937 Random(4104);
    auto Pick = [&](int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(Random); };
    for (int Layout = 0; Layout < 4; ++Layout) {
        SCOPED_TRACE(Layout);
        // Each pack's BodyOffset as its place has it, or some items off
        // either way, or the one before's.
        Build F;
        F.Pack(HeaderKey, 0, 0, 0, 0);
        std::vector<std::pair<UInt32, UInt64>> Rip = {{0, 0}};
        UInt64 Previous = 0, Said = 0;
        for (int p = 0; p < Partitions; ++p) {
            const UInt64 At = static_cast<UInt64>(F.Size());
            const Int64 Laid = p * PerPartition * Item;
            const int How = Pick(4);
            Said = How == 0 ? static_cast<UInt64>(Laid)
                 : How == 1 ? static_cast<UInt64>(std::max<Int64>(0, Laid + (Pick(9) - 4) * Item))
                 : How == 2 ? Said
                            : static_cast<UInt64>(Pick(Partitions * PerPartition) * Item);
            F.Pack(BodyKey, At, Previous, 1, Said);
            for (int i = 0; i < PerPartition; ++i) F.Essence(1, Bytes(0x100, static_cast<UInt8>(p * PerPartition + i)));
            Rip.push_back({1, At});
            Previous = At;
        }
        F.Rip(Rip);
        Open(F.B);

        MemoryStream FreshIn(F.B);
        int Differed = 0;
        for (int Seek = 0; Seek < 300; ++Seek) {
            const Int64 At = Pick(Partitions * PerPartition + 2) * Item + (Pick(3) == 0 ? Pick(0x100) : 0);
            // The seek of a new reader of a new file, and of one whose
            // table holds the packs and offsets this one holds.
            auto Sought = [&](bool Primed, std::string& Said) {
                MXFFilePtr Fresh = new MXFFile;
                EXPECT_TRUE(Fresh->OpenHandle(FreshIn.GetHandle()));
                if (Primed) {
                    EXPECT_TRUE(Fresh->ReadRIP());
                    for (const RIP::value_type& Entry : File->FileRIP) {
                        PartitionInfo& Mine = *Fresh->FileRIP[Entry.first];
                        if (Entry.second->ThePartition) {
                            Fresh->Seek(Entry.first);
                            Fresh->FileRIP.SetPack(Mine, Fresh->ReadPartition());
                        }
                        if (Entry.second->StreamOffset != -1)
                            Fresh->FileRIP.SetEssence(Mine, Entry.second->StreamOffset, Entry.second->EssenceStart);
                    }
                }
                MessageCapture Messages;
                const Int64 Found = BodyReaderPtr(new BodyReader(Fresh))->Seek(1, At);
                Said = test::Errors(Messages.Text());
                Fresh->Close();
                return Found;
            };
            std::string NewSaid, PrimedSaid;
            const Int64 New = Sought(false, NewSaid), Primed = Sought(true, PrimedSaid);
            MessageCapture Messages;
            const Int64 Found = Reader->Seek(1, At);
            const std::string Said = test::Errors(Messages.Text());
            EXPECT_EQ(Said, NewSaid) << "seek " << Seek << " to " << At;
            EXPECT_EQ(Said, PrimedSaid) << "seek " << Seek << " to " << At;
            if (Found != New || Found != Primed) {
                ADD_FAILURE() << "seek " << Seek << " to " << At << ": " << Found << ", new " << New << ", primed "
                              << Primed;
                if (++Differed == 5) break;
            }
        }
        File->Close();
    }
}

// Positioned on an item with its stream offset (as the walk over a cut
// movie found them), a bounded read goes on across a pack whose BodyOffset
// continues the stream from there, and stops at one that does not: the
// stream offset is the one given, not the reader's own.
TEST_F(BodyReaderFixture, APositionTakesItsStreamOffset)
{
    const UInt64 Item = 20 + 0x40;
    for (const UInt64 Offset : {Item, Item + 1}) { // the second item's, and one that is not
        SCOPED_TRACE(Offset);
        Build F;
        F.Pack(HeaderKey, 0, 0, 0, 0);
        const Int64 P1 = F.Size();
        F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, 0);
        F.Essence(1, Bytes(0x40, 1));
        const Int64 Second = F.Size();
        F.Essence(2, Bytes(0x40, 2));
        const Int64 P2 = F.Size();
        F.Pack(BodyKey, static_cast<UInt64>(P2), static_cast<UInt64>(P1), 1, 2 * Item);
        F.Essence(3, Bytes(0x40, 3));
        F.Rip({{0, 0}, {1, static_cast<UInt64>(P1)}, {1, static_cast<UInt64>(P2)}});
        Open(F.B);
        ASSERT_TRUE(Reader->Position(1, Second, Offset));
        Reader->Bound(-1);
        ReadAll();
        const std::size_t Read = Offset == Item ? 2 : 1;
        ASSERT_EQ(Items->Items.size(), Read);
        EXPECT_EQ(Items->Items[0].Location, Second);
        EXPECT_EQ(Reader->Stopped(), Offset == Item ? BodyReader::NotStopped : BodyReader::AtStreamBreak);
        File->Close();
    }
}

// Offsets no pack can stand at end the seek with a message: a random index
// pack naming places outside the file or too close to the entry before is
// not taken (and no other partition holds the stream position then); one
// naming an essence item fails where the seek reads it.
TEST_F(BodyReaderFixture, HostileOffsetsEndTheSeek)
{
    const UInt64 AtTheEssence = 1;
    struct Case {
        const char* Name;
        UInt64 RipOffset; // of the body partition's entry; 0: its pack's, AtTheEssence: its essence item's
        UInt64 BodyOffset;
        const char* Message;
    };
    const Case Cases[] = {
        {"pack beyond the file", 0x7000000000000000ull, 0,
         "Random index pack in file \"Existing Open File\" is not used: 1 of its 2 entries name places where no "
         "partition pack can stand, the first 0x7000000000000000\n"},
        {"pack closer to the one before than a pack's size", 5, 0,
         "Random index pack in file \"Existing Open File\" is not used: 1 of its 2 entries name places where no "
         "partition pack can stand, the first 0x00000005\n"},
        {"pack at an essence item", AtTheEssence, 0, "failed to read the partition"},
        {"body offset overflowing", 0, 0x8000000000000001ull, "failed to locate the correct partition"},
    };
    for (const Case& C : Cases) {
        Build F;
        F.Pack(HeaderKey, 0, 0, 0, 0);
        Int64 P1 = F.Size();
        F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, C.BodyOffset);
        const UInt64 Essence = static_cast<UInt64>(F.Size());
        F.Essence(1, Bytes(0x100, 1));
        const UInt64 Named = C.RipOffset == 0 ? static_cast<UInt64>(P1) : C.RipOffset == AtTheEssence ? Essence : C.RipOffset;
        F.Rip({{0, 0}, {1, Named}});
        Open(F.B);
        MessageCapture Messages;
        EXPECT_EQ(Reader->Seek(1, 0x7ffffffffffffff0ll), -1) << C.Name;
        EXPECT_NE(Messages.Text().find(C.Message), std::string::npos) << C.Name << ": " << Messages.Text();
        File->Close();
    }
}

// Movies whose packs, followed as they say, would send the read back over
// what it has read or keep it where it stands. Read on from the first
// frame, every true answer moves the reader on, no element is handed over
// twice, the read ends within what the file has room for, and the pack
// that names another place is reported.
TEST_F(BodyReaderFixture, PacksNeverSendTheReadBackNorKeepItStanding)
{
    const Bytes Movie = WrittenMovie(3, true);
    struct Case {
        const char* Name;
        Bytes (*Change)(const Bytes&);
    };
    const Case Cases[] = {
        {"body pack naming an earlier place", test::BodyPackNamingAnEarlierPlace},
        {"footer pack copied after the footer", test::FooterPackCopiedAfterTheFooter},
        {"packs naming each other", test::PacksNamingEachOther},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bytes Changed = C.Change(Movie);
        ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the shape needs";
        Open(Changed);
        MessageCapture Messages;
        ASSERT_GE(Reader->Seek(1, 0), 0);

        // Each true answer moves the reader on by an item of 17 bytes at least.
        const std::size_t Bound = Changed.size() / 17 + 2;
        std::vector<Int64> Positions = {Reader->Tell()};
        while (Positions.size() <= Bound && Reader->ReadFromFile()) Positions.push_back(Reader->Tell());
        EXPECT_LE(Positions.size(), Bound) << "the read ends";
        EXPECT_TRUE(std::adjacent_find(Positions.begin(), Positions.end(), std::greater_equal<Int64>()) ==
                    Positions.end())
            << "every answer moves on: " << ::testing::PrintToString(Positions);
        std::set<Int64> Handed;
        for (const ReadItem& Item : Items->Items) EXPECT_TRUE(Handed.insert(Item.Location).second) << Item.Location;
        EXPECT_NE(Messages.Text().find("ThisPartition"), std::string::npos);
        EXPECT_FALSE(Reader->ReadFromFile()) << "nor after the end";
        File->Close();
    }
}

// A frame behind a body pack the random index pack does not list
// (tests/support/LoopingMovies.h): a seek to the frame lands on the pack,
// where the stream reader stands still. The first read reads the pack and
// the frame's first element; read on from there, or from the first frame,
// every answer moves on and each element is handed over once, in order.
TEST_F(BodyReaderFixture, SeekOntoAPackTheRipOmitsReadsOnPastIt)
{
    const Bytes Changed = test::FrameBehindAPackTheRipOmits(WrittenMovie(3, true));
    ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the shape needs";
    // Picture and sound of each frame, as the sources make them.
    std::vector<Bytes> Elements;
    for (Int64 f = 0; f < 3; ++f) {
        Elements.push_back(FrameBytes(1, f, static_cast<std::size_t>(3 + f)));
        Elements.push_back(FrameBytes(2, f, static_cast<std::size_t>(8 + f)));
    }
    for (Int64 Frame : {1, 0}) {
        SCOPED_TRACE(Frame);
        Open(Changed);
        MessageCapture Messages;
        const Int64 At = Reader->Seek(1, FooterIndex(File)->Lookup(Frame)->StreamPosition);
        ASSERT_GE(At, 0);
        EXPECT_EQ(IsPartitionKey(Changed.data() + At), Frame == 1) << "where the seek lands";

        const std::size_t Bound = Changed.size() / 17 + 2;
        std::vector<Int64> Positions = {At};
        while (Positions.size() <= Bound && Reader->ReadFromFile()) Positions.push_back(Reader->Tell());
        EXPECT_TRUE(std::adjacent_find(Positions.begin(), Positions.end(), std::greater_equal<Int64>()) ==
                    Positions.end())
            << "every answer moves on: " << ::testing::PrintToString(Positions);
        std::vector<Bytes> Handed;
        for (const ReadItem& Item : Items->Items) Handed.push_back(Item.Value);
        EXPECT_EQ(Handed, std::vector<Bytes>(Elements.begin() + 2 * Frame, Elements.end()));
        EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
        File->Close();
    }
}

// A bounded read that comes to a pack reaching its bound stops before it,
// having read its key and length alone: nothing of the pack's value, which
// lies at and past the bound, is read.
TEST_F(BodyReaderFixture, ABoundInsideAPackReadsNothingOfItsValue)
{
    // Notes the end of the farthest byte read.
    struct Reaching : MemoryStream {
        using MemoryStream::MemoryStream;
        UInt64 Farthest = 0;
        Int64 read(UInt8* Buffer, std::size_t Count) override
        {
            const Int64 Got = MemoryStream::read(Buffer, Count);
            if (Got > 0) Farthest = std::max(Farthest, Position);
            return Got;
        }
    };
    const Int64 Item = 16 + 4 + 0x100;
    Build F;
    F.Pack(HeaderKey, 0, 0, 0, 0);
    const Int64 P1 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P1), 0, 1, 0);
    F.Essence(1, Bytes(0x100, 1)).Essence(1, Bytes(0x100, 2));
    const Int64 P2 = F.Size();
    F.Pack(BodyKey, static_cast<UInt64>(P2), static_cast<UInt64>(P1), 1, static_cast<UInt64>(2 * Item));
    F.Essence(1, Bytes(0x100, 3));
    F.Rip({{0, 0}, {1, static_cast<UInt64>(P1)}, {1, static_cast<UInt64>(P2)}});
    // The pack's key and length take 20 bytes, its value 88 more.
    for (Int64 Limit : {P2 + 26, P2 + 60, P2 + 107}) {
        SCOPED_TRACE(Limit - P2);
        Reaching* Stream = new Reaching(F.B);
        In.reset(Stream);
        File = new MXFFile;
        ASSERT_TRUE(File->OpenHandle(In->GetHandle()));
        Items = new Collector;
        Reader = new BodyReader(File);
        ASSERT_TRUE(Reader->MakeGCReader(1, GCReadHandlerPtr(Items.GetPtr())));
        ASSERT_GE(Reader->Seek(1, 0), 0);
        Stream->Farthest = 0;
        Reader->Bound(Limit);
        EXPECT_EQ(ReadAll(), 2);
        EXPECT_EQ(Reader->Stopped(), BodyReader::AtLimit);
        EXPECT_EQ(Items->Items.size(), 2u);
        EXPECT_LE(Stream->Farthest, static_cast<UInt64>(P2 + 25));
        Reader = nullptr;
        File->Close();
    }
}

// A reader that goes on in a stream it has no reader for has nothing to
// read there: it answers false rather than true without moving.
TEST_F(BodyReaderFixture, ReadWithoutReaderOfTheStreamIsFalse)
{
    struct Positioned : BodyReader {
        using BodyReader::BodyReader;
        void GoOnIn(UInt32 BodySID)
        {
            CurrentBodySID = BodySID;
            NewPos = false;
        }
    };
    Open(WrittenMovie(1));
    Positioned* Other = new Positioned(File);
    BodyReaderPtr Held(Other);
    ASSERT_GE(Other->Seek(1, 0), 0);
    Other->GoOnIn(7);
    EXPECT_FALSE(Other->ReadFromFile());
}

TEST_F(BodyReaderFixture, ReadAtTheEndOfTheFileIsFalse)
{
    Build F;
    F.Pack(BodyKey, 0, 0, 1, 0);
    F.Essence(1, {1});
    Open(F.B);
    ASSERT_GE(Reader->Seek(1, 0), 0);
    EXPECT_FALSE(Reader->ReadFromFile());
    EXPECT_EQ(Items->Items.size(), 1u);
    EXPECT_FALSE(Reader->ReadFromFile());
}

} // namespace

namespace {

// Essence another tool wrote: three frames of system items and pictures.
TEST_F(BodyReaderFixture, ReadsTheEssenceOfAForeignFile)
{
    std::FILE* F = std::fopen(VYR_TEST_DATA_DIR "/mxf/ffmpeg_mpeg2_3frames.mxf", "rb");
    ASSERT_TRUE(F);
    Bytes Data;
    UInt8 Buffer[4096];
    for (std::size_t n; (n = std::fread(Buffer, 1, sizeof(Buffer), F)) > 0;) Data.insert(Data.end(), Buffer, Buffer + n);
    std::fclose(F);
    Open(Data);

    auto Pictures = [&] {
        std::vector<std::size_t> Sizes;
        for (const ReadItem& Item : Items->Items)
            if (Item.Key.GetValue()[12] == 0x15) Sizes.push_back(Item.Value.size());
        return Sizes;
    };

    ASSERT_GE(Reader->Seek(1, 0), 0);
    ReadAll();
    EXPECT_EQ(Pictures(), std::vector<std::size_t>({403, 88, 56}));

    // The third frame through the file's own footer index.
    IndexTablePtr Index = FooterIndex(File);
    IndexPosPtr Pos = Index->Lookup(2);
    ASSERT_TRUE(Pos->IsExact);
    Items->Items.clear();
    BodyReaderPtr Seeker(new BodyReader(File));
    Seeker->MakeGCReader(1, GCReadHandlerPtr(Items.GetPtr()));
    ASSERT_GE(Seeker->Seek(1, Pos->StreamPosition), 0);
    for (int Guard = 0; Guard < 10 && Pictures().empty() && Seeker->ReadFromFile(); ++Guard) {
    }
    EXPECT_EQ(Pictures(), std::vector<std::size_t>({56}));
}

} // namespace
