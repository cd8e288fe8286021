// Whole-file layout of the body writer and its failure paths.
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "core/Messages.h"

using namespace vevido;
using namespace vevido::stest;

namespace {

using Klv = TopKLV;

// The top-level KLVs, which must fill the bytes exactly.
std::vector<Klv> Walk(const Bytes& Data)
{
    // ParseKLVs sets End just past the last KLV it could read, so End equal to the size means no
    // bytes were left over.
    std::size_t End = 0;
    std::vector<Klv> Out = ParseKLVs(Data, &End);
    EXPECT_EQ(End, Data.size());
    return Out;
}

// Reads Width bytes from At, most significant byte first. For example, 00 00 02 00 with width 4
// gives 512. At + Width must stay within Data.
UInt64 BigEndian(const Bytes& Data, std::size_t At, int Width)
{
    UInt64 v = 0;
    for (int i = 0; i < Width; ++i) v = (v << 8) | Data[At + i];
    return v;
}

// The fields of a partition pack value in the file.
struct Pack {
    UInt32 KAG;
    UInt64 This, Previous, Footer, HeaderBytes, IndexBytes;
    UInt32 IndexSID;
    UInt64 BodyOffset;
    UInt32 BodySID;
};

// Offsets count from the start of the pack's value. The first four bytes are skipped. KAG is at 4,
// followed by five 8-byte fields from 8 to 47, IndexSID (4 bytes) at 48, BodyOffset (8) at 52 and
// BodySID (4) at 60.
Pack ReadPack(const Bytes& Data, const Klv& Item)
{
    std::size_t v = Item.ValueAt;
    Pack P;
    P.KAG = static_cast<UInt32>(BigEndian(Data, v + 4, 4));
    P.This = BigEndian(Data, v + 8, 8);
    P.Previous = BigEndian(Data, v + 16, 8);
    P.Footer = BigEndian(Data, v + 24, 8);
    P.HeaderBytes = BigEndian(Data, v + 32, 8);
    P.IndexBytes = BigEndian(Data, v + 40, 8);
    P.IndexSID = static_cast<UInt32>(BigEndian(Data, v + 48, 4));
    P.BodyOffset = BigEndian(Data, v + 52, 8);
    P.BodySID = static_cast<UInt32>(BigEndian(Data, v + 60, 4));
    return P;
}

// Compares the whole 16-byte key with ==.
bool KeyIs(const Klv& Item, const UL& Label)
{
    return UL(Item.Key.data()) == Label;
}

// Fill keys are tested with Matches rather than ==.
bool IsFillKey(const Klv& Item)
{
    return UL(Item.Key.data()).Matches(Labels::KLVFill);
}

class BodyWriterFixture : public ::testing::Test {
protected:
    // The dictionary is loaded once for the whole suite, before any test in it runs.
    static void SetUpTestSuite() { initDictionary(); }
};

// Frame f is 10 + f bytes, so the five frames are 10 to 14 bytes long. This lets each item's
// length be checked against its frame.
std::size_t PictureSize(Int64 Frame)
{
    return static_cast<std::size_t>(10 + Frame);
}

// Every sound frame is 4 bytes.
std::size_t SoundSize(Int64)
{
    return 4;
}

// Five frames of a picture and a sound track, one WritePartition(1) each.
TEST_F(BodyWriterFixture, FiveFrameLayout)
{
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 5, 1, PictureSize));
    FrameSourcePtr Sound(new FrameSource(0x16, 0x01, 5, 2, SoundSize));
    {
        // Messages are captured here so that the test can check that none of them is an error.
        MessageCapture Quiet;
        MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr()), EssenceSourcePtr(Sound.GetPtr())});
        W.Header();
        // The return value counts edit units written, as the StopAfter test shows, so each call
        // writes one.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(W.Writer->WritePartition(1, 0, false), 1);
        EXPECT_TRUE(W.Finish());
        EXPECT_EQ(W.Writer->GetState(), BodyWriter::BodyStateDone);
        EXPECT_FALSE(W.Writer->WriteFailed());
        EXPECT_EQ(Quiet.Text().find("ERROR"), std::string::npos) << Quiet.Text();
        W.File->Close();
    }
    // The writer is gone by now; from here on, only the bytes in Out are checked.
    const Bytes& D = Out.Data;
    std::vector<Klv> Items = Walk(D);
    std::size_t i = 0;

    // Header: an open header pack with the metadata, on the grid.
    ASSERT_TRUE(KeyIs(Items[i], Labels::OpenHeader));
    Pack Header = ReadPack(D, Items[i]);
    EXPECT_EQ(Header.KAG, 512u);
    EXPECT_EQ(Header.This, 0u);
    EXPECT_EQ(Header.BodySID, 0u);
    EXPECT_EQ(Header.IndexSID, 0u);
    EXPECT_EQ(Header.IndexBytes, 0u);
    EXPECT_GT(Header.HeaderBytes, 0u);
    // Each KLV here takes 16 key bytes plus a 4-byte BER length, so an item at offset O with value
    // length L ends at O + 20 + L.
    const Int64 HeaderEnd = Items[i].Offset + 20 + static_cast<Int64>(Items[i].Length);
    ++i;
    ASSERT_TRUE(IsFillKey(Items[i]));
    // The metadata begins where the fill ends. That must be on the 512 grid and past the pack.
    const Int64 MetadataStart = Items[i].Offset + 20 + static_cast<Int64>(Items[i].Length);
    EXPECT_EQ(MetadataStart % 512, 0);
    EXPECT_GT(MetadataStart, HeaderEnd);
    ++i;
    ASSERT_TRUE(KeyIs(Items[i], Labels::Primer));
    while (i < Items.size() && Items[i].Offset < MetadataStart + static_cast<Int64>(Header.HeaderBytes)) ++i;

    // One closed complete body partition holding all five content packages.
    ASSERT_LT(i, Items.size());
    ASSERT_TRUE(KeyIs(Items[i], Labels::ClosedCompleteBodyPartition));
    const Int64 BodyAt = Items[i].Offset;
    // The body pack begins exactly at MetadataStart + HeaderBytes, so HeaderBytes includes any
    // fill after the metadata.
    EXPECT_EQ(BodyAt, MetadataStart + static_cast<Int64>(Header.HeaderBytes));
    EXPECT_EQ(BodyAt % 512, 0);
    Pack Body = ReadPack(D, Items[i]);
    EXPECT_EQ(Body.This, static_cast<UInt64>(BodyAt));
    // Previous points back to the header partition at offset 0.
    EXPECT_EQ(Body.Previous, 0u);
    EXPECT_EQ(Body.BodySID, 1u);
    EXPECT_EQ(Body.BodyOffset, 0u);
    EXPECT_EQ(Body.IndexSID, 0u);
    EXPECT_EQ(Body.HeaderBytes, 0u);
    EXPECT_EQ(Body.IndexBytes, 0u);
    ++i;
    ASSERT_TRUE(IsFillKey(Items[i]));
    // The body pack and its fill fill exactly one 512-byte KAG.
    const Int64 EssenceAt = BodyAt + 512;
    ++i;
    for (Int64 f = 0; f < 5; ++f) {
        // Each edit unit spans 1024 bytes: picture item plus fill to 512, then sound item plus
        // fill to 1024. For f = 2, picture is at EssenceAt + 2048 and sound at EssenceAt + 2560.
        const Int64 Unit = EssenceAt + 1024 * f;
        ASSERT_EQ(Items[i].Offset, Unit);
        EXPECT_EQ(HexOf(Items[i].Key.data(), 16), "06 0e 2b 34 01 02 01 01 0d 01 03 01 15 01 02 01");
        // The byte after the key, 0x83, marks a BER length in the 4-byte form.
        EXPECT_EQ(D[static_cast<std::size_t>(Unit) + 16], 0x83);
        EXPECT_EQ(Items[i].Length, PictureSize(f));
        // The value holds exactly the bytes FrameBytes builds from the source's fourth constructor
        // argument, the frame and its size.
        EXPECT_EQ(Bytes(D.begin() + static_cast<long>(Items[i].ValueAt),
                        D.begin() + static_cast<long>(Items[i].ValueAt + Items[i].Length)),
                  FrameBytes(1, f, PictureSize(f)));
        ++i;
        ASSERT_TRUE(IsFillKey(Items[i]));
        // The fill also uses the 4-byte form: its BER marker sits 4 bytes before its value.
        EXPECT_EQ(D[Items[i].ValueAt - 4], 0x83);
        ++i;
        ASSERT_EQ(Items[i].Offset, Unit + 512);
        EXPECT_EQ(HexOf(Items[i].Key.data(), 16), "06 0e 2b 34 01 02 01 01 0d 01 03 01 16 01 01 01");
        EXPECT_EQ(Items[i].Length, SoundSize(f));
        ++i;
        ASSERT_TRUE(IsFillKey(Items[i]));
        ++i;
    }

    // The complete footer: header metadata and one index segment of five
    // entries, padded to a multiple of 512.
    const Int64 FooterAt = EssenceAt + 5 * 1024;
    // The footer follows the fifth edit unit directly, at EssenceAt + 5120.
    ASSERT_EQ(Items[i].Offset, FooterAt);
    ASSERT_TRUE(KeyIs(Items[i], Labels::CompleteFooter));
    Pack Footer = ReadPack(D, Items[i]);
    EXPECT_EQ(Footer.This, static_cast<UInt64>(FooterAt));
    // In the footer pack, the Footer field points at the pack itself.
    EXPECT_EQ(Footer.Footer, static_cast<UInt64>(FooterAt));
    EXPECT_EQ(Footer.Previous, static_cast<UInt64>(BodyAt));
    // The footer carries no essence, so BodySID is 0. It holds the index of IndexSID 2.
    EXPECT_EQ(Footer.BodySID, 0u);
    EXPECT_EQ(Footer.BodyOffset, 0u);
    EXPECT_EQ(Footer.IndexSID, 2u);
    // The footer repeats the header metadata with the same byte count.
    EXPECT_EQ(Footer.HeaderBytes, Header.HeaderBytes);
    EXPECT_EQ(Footer.IndexBytes % 512, 0u);
    EXPECT_EQ(Footer.IndexBytes, 512u);
    // As with the body, the footer pack plus fill takes one KAG before its metadata.
    const Int64 FooterMeta = FooterAt + 512;
    while (i < Items.size() && Items[i].Offset < FooterMeta + static_cast<Int64>(Footer.HeaderBytes)) ++i;
    ASSERT_TRUE(KeyIs(Items[i], Labels::IndexTableSegment));
    const Int64 IndexAt = Items[i].Offset;
    // The index segment begins right after the footer metadata.
    EXPECT_EQ(IndexAt, FooterMeta + static_cast<Int64>(Footer.HeaderBytes));
    ++i;
    ASSERT_TRUE(IsFillKey(Items[i]));
    EXPECT_EQ(D[Items[i].ValueAt - 4], 0x83);
    const Int64 IndexEnd = Items[i].Offset + 20 + static_cast<Int64>(Items[i].Length);
    // The index segment and its fill together fill 512 bytes, the value in IndexBytes.
    EXPECT_EQ(IndexEnd - IndexAt, 512);
    ++i;

    // Nothing more to align: the random index pack follows at once.
    ASSERT_EQ(i + 1, Items.size());
    ASSERT_EQ(Items[i].Offset, IndexEnd);
    const Klv& Rip = Items[i];
    // Three entries of 4-byte BodySID plus 8-byte offset, and one trailing 4-byte length: 3 × 12 +
    // 4 = 40.
    ASSERT_EQ(Rip.Length, 3u * 12 + 4);
    // The entries, in file order, are header (0, 0), body (1, BodyAt) and footer (0, FooterAt).
    EXPECT_EQ(BigEndian(D, Rip.ValueAt, 4), 0u);
    EXPECT_EQ(BigEndian(D, Rip.ValueAt + 4, 8), 0u);
    EXPECT_EQ(BigEndian(D, Rip.ValueAt + 12, 4), 1u);
    EXPECT_EQ(BigEndian(D, Rip.ValueAt + 16, 8), static_cast<UInt64>(BodyAt));
    EXPECT_EQ(BigEndian(D, Rip.ValueAt + 24, 4), 0u);
    EXPECT_EQ(BigEndian(D, Rip.ValueAt + 28, 8), static_cast<UInt64>(FooterAt));
    // The last field holds the RIP's own size, from its key to the end of the file.
    EXPECT_EQ(BigEndian(D, Rip.ValueAt + 36, 4), D.size() - static_cast<std::size_t>(Rip.Offset));

    // The index: five entries at the picture items' stream offsets.
    MemoryStream In(D);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(In.GetHandle()));
    IndexTablePtr Index = FooterIndex(File);
    EXPECT_EQ(Index->IndexSID, 2u);
    EXPECT_EQ(Index->BodySID, 1u);
    for (Int64 f = 0; f < 5; ++f) {
        IndexPosPtr Pos = Index->Lookup(f);
        EXPECT_TRUE(Pos->IsExact);
        // Stream positions count essence bytes from the first content package, not file offsets.
        // Frame f is at 1024 × f, and its sound item is 512 bytes later.
        EXPECT_EQ(Pos->StreamPosition, 1024 * f);
        IndexPosPtr SoundPos = Index->Lookup(f, 1);
        EXPECT_EQ(SoundPos->StreamPosition, 1024 * f + 512);
    }
    // There are only five edit units, so a lookup of unit 5 is not exact.
    EXPECT_FALSE(Index->Lookup(5)->IsExact);
    File->Close();
}

// The first argument is the KAG, the second the index bytes so far, and the third the sprinkled
// index size.
TEST(BodyWriterFooterFill, PadsTheFooterIndexToTheGrid)
{
    // 600 bytes are filled up to 1024, giving 424. 500 would need only 12 to reach 512, yet 524
    // comes back. A size already on the grid gets a whole 512 rather than 0.
    EXPECT_EQ(BodyWriter::FooterIndexFill(512, 600, 0), 424u);
    EXPECT_EQ(BodyWriter::FooterIndexFill(512, 500, 0), 524u);
    EXPECT_EQ(BodyWriter::FooterIndexFill(512, 512, 0), 512u);
    // With a sprinkled index of 100 bytes the target is 512.
    EXPECT_EQ(BodyWriter::FooterIndexFill(512, 300, 100), 212u);
    // Past the 512 target, no fill is added at all; the size is not padded up to 1024.
    EXPECT_EQ(BodyWriter::FooterIndexFill(512, 600, 100), 0u);
}

// WriteFooter is refused both before the header and after the header but before the body. The
// second refusal writes nothing.
TEST_F(BodyWriterFixture, FooterRefusedBeforeTheBodyIsDone)
{
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 2, 1, PictureSize));
    MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr())});
    MessageCapture Messages;
    W.Writer->SetPartition(MoviePartition(nullptr));
    W.Writer->WriteFooter();
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: BodyWriter::WriteFooter() called when the BodyWriter was not ready to write a footer\n");
    // With the header written but no body, the writer is still not ready for a footer.
    W.Header();
    Messages.Clear();
    std::size_t Before = Out.Data.size();
    W.Writer->WriteFooter();
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: BodyWriter::WriteFooter() called when the BodyWriter was not ready to write a footer\n");
    EXPECT_EQ(Out.Data.size(), Before);
    W.File->Close();
}

// Each misuse produces one message and the writer keeps its earlier state. Nothing reaches the
// stream.
TEST_F(BodyWriterFixture, MisuseIsReported)
{
    MemoryStream Out;
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Out.GetHandle());
    BodyWriterPtr Writer(new BodyWriter(File));
    FrameSourcePtr A(new FrameSource(0x15, 0x02, 1, 1, PictureSize));
    FrameSourcePtr B(new FrameSource(0x15, 0x02, 1, 1, PictureSize));
    EXPECT_TRUE(Writer->AddStream(BodyStreamPtr(new BodyStream(1, EssenceSourcePtr(A.GetPtr())))));

    MessageCapture Messages;
    // A second stream with BodySID 1 is refused, and the first stays the only stream.
    EXPECT_FALSE(Writer->AddStream(BodyStreamPtr(new BodyStream(1, EssenceSourcePtr(B.GetPtr())))));
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: Attempted to add two streams both with BodySID = 1 to file New Open Handle\n");
    EXPECT_EQ(Writer->GetStreams().size(), 1u);

    Messages.Clear();
    // Changing the KAG after streams are added gives a warning, but the new KAG still takes
    // effect.
    Writer->SetKAG(512);
    EXPECT_EQ(Messages.Text(), "vevido Warning: KAG size changed after adding streams - CBR indexing may be incorrect\n");
    EXPECT_EQ(Writer->GetKAG(), 512u);

    Messages.Clear();
    // With no partition pack set, WritePartition returns 0 and both WriteHeader and WriteFooter
    // just report. Out stays empty.
    EXPECT_EQ(Writer->WritePartition(1), 0);
    Writer->WriteHeader();
    Writer->WriteFooter();
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: BodyWriter::WritePartition() called without first calling BodyWriter::WriteHeader()\n"
              "VEVIDO ERROR: No base partition pack defined before call to BodyWriter::WriteHeader()\n"
              "VEVIDO ERROR: No base partition pack defined before call to BodyWriter::WriteFooter()\n");
    EXPECT_TRUE(Out.Data.empty());
    File->Close();
}

// A source that ends before the others: it gets empty items until all end.
TEST_F(BodyWriterFixture, SourceEndingEarlyGetsEmptyItems)
{
    MemoryStream Out;
    // The picture has 4 frames and the sound only 2, so the sound runs out halfway through.
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 4, 1, PictureSize));
    FrameSourcePtr Sound(new FrameSource(0x16, 0x01, 2, 2, SoundSize));
    {
        MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr()), EssenceSourcePtr(Sound.GetPtr())});
        W.Header();
        EXPECT_EQ(W.Frames(4), 0);
        EXPECT_TRUE(W.Finish());
        W.File->Close();
    }
    MemoryStream In(Out.Data);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(In.GetHandle()));
    // The collector keeps every item the GC reader passes on, in read order.
    CollectorPtr All(new Collector);
    BodyReaderPtr Reader(new BodyReader(File));
    Reader->MakeGCReader(1, GCReadHandlerPtr(All.GetPtr()));
    ASSERT_GE(Reader->Seek(1, 0), 0);
    // Guard stops the loop after 64 reads, so a reader that never reports the end cannot hang the
    // test.
    for (int Guard = 0; Guard < 64 && Reader->ReadFromFile(); ++Guard) {
    }
    // 4 edit units × 2 items = 8, so the sound keeps its place in every unit. Items alternate
    // picture and sound: index 3 is sound frame 1, 5 and 7 are the empty sound items of units 2
    // and 3, and 6 is picture frame 3.
    ASSERT_EQ(All->Items.size(), 8u);
    EXPECT_EQ(All->Items[3].Value, FrameBytes(2, 1, 4));
    EXPECT_TRUE(All->Items[5].Value.empty());
    EXPECT_TRUE(All->Items[7].Value.empty());
    EXPECT_EQ(All->Items[6].Value, FrameBytes(1, 3, PictureSize(3)));
    File->Close();
}

// Index flags without an IndexSID: no manager, and the body loop stops
// with an error instead of running for ever.
TEST_F(BodyWriterFixture, BodyLoopStopsWhenAnIndexCannotBeMade)
{
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 3, 1, PictureSize));
    MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr())});
    // An index is asked for, but IndexSID is 0, so no manager can be built.
    W.Stream->IndexSID = 0;
    W.Stream->StreamIndex = BodyStream::StreamIndexCBRBody;
    MessageCapture Messages;
    W.Header();
    // WriteBody returns false and reports both the missing manager and the stalled BodySID.
    EXPECT_FALSE(W.Writer->WriteBody(0, 0));
    std::string Text = Messages.Text();
    EXPECT_NE(Text.find("VEVIDO ERROR: Attempted to index a stream with no index manager\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("BodyWriter::WriteBody() cannot make progress with BodySID 1"), std::string::npos) << Text;
    W.File->Close();
}

TEST_F(BodyWriterFixture, StreamAddedAfterTheHeaderGetsItsFooterIndex)
{
    // Picture (BodySID 1) is there for the header; sound (BodySID 3) joins
    // after it. Both are indexed in the footer.
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 4, 1, PictureSize));
    FrameSourcePtr Sound(new FrameSource(0x16, 0x01, 4, 2, SoundSize));
    {
        MessageCapture Messages;
        MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr())});
        W.Header();
        // The late stream uses BodySID 3 and IndexSID 4, distinct from the picture stream's 1 and
        // 2.
        BodyStreamPtr Late(new BodyStream(3, EssenceSourcePtr(Sound.GetPtr())));
        Late->StreamIndex = BodyStream::StreamIndexFullFooter;
        Late->IndexSID = 4;
        ASSERT_TRUE(W.Writer->AddStream(Late));
        EXPECT_TRUE(W.Finish());
        EXPECT_EQ(W.Writer->GetState(), 4u);
        EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
        W.File->Close();
    }

    // After the essence, one index table segment for each stream: the
    // first in a partition of its own, the last in the footer.
    const Bytes& D = Out.Data;
    std::vector<Klv> Items = Walk(D);
    std::vector<std::pair<UInt32, UInt32>> Segments; // IndexSID, BodySID
    std::size_t LastSegment = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (!KeyIs(Items[i], Labels::IndexTableSegment)) continue;
        MDObjectPtr Segment(new MDObject(Labels::IndexTableSegment));
        // Each segment's value is decoded so that its IndexSID and BodySID can be read.
        Segment->ReadValue(D.data() + Items[i].ValueAt, Items[i].Length);
        Segments.push_back({Segment->GetUInt(Labels::IndexSID, 0), Segment->GetUInt(Labels::BodySID, 0)});
        LastSegment = i;
    }
    // The picture segment (2, 1) comes first and the late sound segment (4, 3) second.
    EXPECT_EQ(Segments, (std::vector<std::pair<UInt32, UInt32>>{{2, 1}, {4, 3}}));
    std::size_t Footer = 0;
    while (Footer < Items.size() && !KeyIs(Items[Footer], Labels::CompleteFooter)) ++Footer;
    // The footer pack lies before the last segment, so the late stream's segment is inside the
    // footer.
    EXPECT_LT(Footer, LastSegment);
}

// A header index flag puts the index segment of a constant-size stream into
// the header partition (the constant-rate footer flag then serves the footer).
TEST_F(BodyWriterFixture, HeaderIndexFlags)
{
    for (UInt32 Flags : {BodyStream::StreamIndexCBRHeader, BodyStream::StreamIndexCBRHeaderIsolated}) {
        MemoryStream Out;
        // Frames are 8 bytes each, and FixedSize 8 marks the source as constant-size.
        FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 2, 1, [](Int64) { return std::size_t(8); }));
        Picture->FixedSize = 8;
        MessageCapture Quiet;
        MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr())});
        W.Stream->StreamIndex = Flags | BodyStream::StreamIndexCBRFooter;
        // The header is written by hand with the preface as metadata. A partition with no metadata
        // is then set for the essence.
        W.Writer->SetPartition(MoviePartition(W.Preface));
        W.Writer->WriteHeader();
        W.Writer->EndPartition();
        W.Writer->SetPartition(MoviePartition(nullptr));
        EXPECT_EQ(W.Frames(2), 0);
        EXPECT_TRUE(W.Finish());
        W.File->Close();

        std::vector<Klv> Items = Walk(Out.Data);
        ASSERT_TRUE(KeyIs(Items[0], Labels::OpenHeader));
        Pack Header = ReadPack(Out.Data, Items[0]);
        // With either header flag, the header pack names IndexSID 2 and has index bytes as well as
        // metadata.
        EXPECT_EQ(Header.IndexSID, 2u) << Flags;
        EXPECT_GT(Header.IndexBytes, 0u) << Flags;
        EXPECT_GT(Header.HeaderBytes, 0u) << Flags;
        EXPECT_EQ(Quiet.Text().find("ERROR"), std::string::npos) << Quiet.Text();
        // With 0x20 the header partition ends after its index table: the
        // essence opens a body partition of its own either way.
        std::size_t Bodies = 0;
        for (const Klv& Item : Items)
            if (KeyIs(Item, Labels::ClosedCompleteBodyPartition)) ++Bodies;
        EXPECT_EQ(Bodies, 1u) << Flags;
    }
}

// Units of two sources with precharges 0 and 2 on a stream precharge of 2.
TEST_F(BodyWriterFixture, PrechargeAsksOnlyTheSourcesThatHaveIt)
{
    MemoryStream Out;
    FrameSourcePtr Plain(new FrameSource(0x15, 0x02, 2, 1, PictureSize));
    FrameSourcePtr Early(new FrameSource(0x16, 0x01, 4, 2, SoundSize));
    Early->Precharge = 2;
    MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Plain.GetPtr()), EssenceSourcePtr(Early.GetPtr())});
    W.Header();
    // The first two edit units are precharge units: only Early is asked for data.
    EXPECT_EQ(W.Writer->WritePartition(1, 0, false), 1);
    EXPECT_EQ(W.Writer->WritePartition(1, 0, false), 1);
    EXPECT_EQ(Plain->DataCalls, 0);
    EXPECT_EQ(Early->DataCalls, 2);
    // From the third unit on, both sources are asked, one call each.
    EXPECT_EQ(W.Writer->WritePartition(1, 0, false), 1);
    EXPECT_EQ(Plain->DataCalls, 1);
    EXPECT_EQ(Early->DataCalls, 3);
    W.Finish();
    W.File->Close();
}

TEST_F(BodyWriterFixture, StopAfterEndsThePartitionAtTheCount)
{
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 10, 1, PictureSize));
    // The setup is done by hand so that AddStream can pass a stop count of 3.
    initDictionary();
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Out.GetHandle());
    BodyStreamPtr Stream(new BodyStream(1, EssenceSourcePtr(Picture.GetPtr())));
    BodyWriterPtr Writer(new BodyWriter(File));
    Writer->SetKAG(512);
    Writer->AddStream(Stream, 3);
    Writer->SetPartition(MoviePartition(nullptr));
    Writer->WriteHeader();
    // WritePartition stops after 3 edit units and reports 3. The source has read 3 of its 10
    // frames.
    EXPECT_EQ(Writer->WritePartition(0, 0, false), 3);
    EXPECT_EQ(Picture->Pos, 3);
    File->Close();
}

// A disk that fills up: the writer and the file both tell the failure.
TEST_F(BodyWriterFixture, FailingStreamMakesTheWriterReportFailure)
{
    MemoryStream Out;
    // 20 frames of 700 bytes are 14000 bytes, far more than the write budget set below.
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 20, 1, [](Int64) { return std::size_t(700); }));
    MessageCapture Messages;
    MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr())});
    W.Header();
    // The budget is set after the header, so the header is written whole. With ShortWrites, a
    // write past the budget is cut short, as the GCWriter short-write test shows with 10 of 24
    // bytes.
    Out.WritesAllowed = 4000;
    Out.ShortWrites = true;
    W.Frames(20);
    W.Finish();
    // Both the writer and the file keep the failure as state after the write.
    EXPECT_TRUE(W.Writer->WriteFailed());
    EXPECT_TRUE(W.File->WriteFailed());
    std::string Text = Messages.Text();
    EXPECT_NE(Text.find("VEVIDO ERROR: GCWriter::Flush() wrote"), std::string::npos) << Text;
    W.File->Close();
}

// A writer dropped in the middle of a body leaves nothing alive (the leak
// checker of the sanitizer build watches this).
TEST_F(BodyWriterFixture, DroppedWriterReleasesStreamsAndQueues)
{
    MemoryStream Out;
    FrameSourcePtr Picture(new FrameSource(0x15, 0x02, 5, 1, PictureSize));
    BodyStream* Raw = nullptr;
    {
        MovieWriter W(Out.GetHandle(), {EssenceSourcePtr(Picture.GetPtr())});
        Raw = W.Stream.GetPtr();
        W.Header();
        W.Frames(2);
        // A negative stop count leaves a unit queued in the writer.
        W.Writer->GetStreams().front()->StopAfter = -1;
        W.Writer->WritePartition(1, 0, false);
        // Exactly one item is still queued when the writer goes out of scope.
        EXPECT_EQ(W.Stream->GetWriter()->QueuedItems(), 1u);
        W.File->Close();
    }
    EXPECT_TRUE(Raw != nullptr);
    // After the writer is destroyed, the source no longer holds a stream.
    EXPECT_FALSE(Picture->Stream);
}

} // namespace

namespace {

// Hands out its frames as the pieces of one clip.
class ClipSource : public FrameSource {
public:
    using FrameSource::FrameSource;
    UInt64 GetEssenceDataSize() override
    {
        UInt64 Total = 0;
        for (Int64 f = Pos; f < Frames; ++f) Total += SizeOf(f);
        return Total;
    }
};

TEST_F(BodyWriterFixture, ClipWrappedStreamIsOneItemIndexedPieceByPiece)
{
    MemoryStream Out;
    // The EssenceSourcePtr Clip takes ownership of the raw pointer.
    FrameSource* Raw = new ClipSource(0x15, 0x02, 3, 5, PictureSize);
    EssenceSourcePtr Clip(Raw);
    {
        MessageCapture Quiet;
        MovieWriter W(Out.GetHandle(), {Clip});
        // Clip wrapping is set before the header is written.
        W.Stream->StreamWrap = BodyStream::StreamWrapClip;
        W.Header();
        // The call reports 0, yet the writer is already in its footer state afterwards.
        EXPECT_EQ(W.Writer->WritePartition(0, 0, false), 0);
        EXPECT_EQ(W.Writer->GetState(), BodyWriter::BodyStateFooter);
        EXPECT_TRUE(W.Finish());
        EXPECT_EQ(Quiet.Text().find("ERROR"), std::string::npos) << Quiet.Text();
        W.File->Close();
    }
    MemoryStream In(Out.Data);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(In.GetHandle()));
    CollectorPtr All(new Collector);
    BodyReaderPtr Reader(new BodyReader(File));
    Reader->MakeGCReader(1, GCReadHandlerPtr(All.GetPtr()));
    ASSERT_GE(Reader->Seek(1, 0), 0);
    for (int Guard = 0; Guard < 16 && Reader->ReadFromFile(); ++Guard) {
    }
    // The reader sees a single item whose value is all three frames back to back.
    ASSERT_EQ(All->Items.size(), 1u);
    Bytes Expected;
    for (Int64 f = 0; f < 3; ++f) {
        Bytes B = FrameBytes(5, f, PictureSize(f));
        Expected.insert(Expected.end(), B.begin(), B.end());
    }
    EXPECT_EQ(All->Items[0].Value, Expected);

    // One index entry per piece, at the piece's bytes inside the item.
    IndexTablePtr Index = FooterIndex(File);
    // Piece f starts after the 16-byte key and 4-byte length (20) plus the earlier frames' sizes:
    // 20, then 20 + 10, then 20 + 10 + 11.
    EXPECT_EQ(Index->Lookup(0)->StreamPosition, 20);
    EXPECT_EQ(Index->Lookup(1)->StreamPosition, 20 + 10);
    EXPECT_EQ(Index->Lookup(2)->StreamPosition, 20 + 10 + 11);
    File->Close();
}

} // namespace
