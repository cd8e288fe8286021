// The MXF-level output file: header metadata, track numbers and labels,
// buffering by track, durations and index at close, and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "core/Label.h"
#include "movie/mxf/CodecLabels.h"
#include "mxf/essence/Metadata.h"
#include "mxf/file/IndexTable.h"
#include "tests/support/Scratch.h"

namespace QelMxf {
namespace {

namespace L = vevido::Labels;
namespace C = CodecLabels;
using namespace test;
using vevido::MessageCapture;

// Fixture for the output-file tests; the base class loads the dictionary once for the whole suite,
// before any label lookup below.
class OutputFileTest : public DictionaryTest {};

// The footer's metadata of a written file.
struct WrittenFile {
    // File, Master and Metadata are declared before Stream, so they are built first, and the
    // constructor body runs after Stream holds the bytes.
    vevido::MXFFilePtr File;
    vevido::PartitionPtr Master;
    vevido::MetadataPtr Metadata;
    MemoryStream Stream;

    // Reads the written bytes back through the stream's handle: the master partition, then its
    // metadata, parsed into packages. Any failed step returns early and leaves Master or Metadata
    // null, so each test checks Metadata (or Master) before using it.
    explicit WrittenFile(const std::vector<UInt8>& Bytes) : Stream(Bytes)
    {
        File = new vevido::MXFFile;
        if (!File->OpenHandle(Stream.GetHandle())) return;
        Master = File->ReadMasterPartition();
        if (!Master) return;
        Master->ReadMetadata();
        Metadata = vevido::ParseMetadata(Master);
    }
    ~WrittenFile()
    {
        // The parsed metadata and the master partition are dropped before File is closed. Stream,
        // declared last, is destroyed only after this body, so the handle is still open when Close
        // runs.
        Metadata = nullptr;
        Master = nullptr;
        File->Close();
    }

    // The first package that is a source package, in metadata order; null when there is none.
    vevido::PackagePtr FilePackage()
    {
        for (const vevido::PackagePtr& P : Metadata->Packages)
            if (P->Object->IsA(L::SourcePackage)) return P;
        return vevido::PackagePtr();
    }
    vevido::MDObjectPtr PrefaceChild(const vevido::UL& Key) { return Metadata->Object->Child(Key); }
    // The Preface's essence container labels, each read as a UL from an entry's value bytes, in
    // stored order; empty when the Preface has no such batch.
    std::vector<vevido::UL> EssenceContainers()
    {
        std::vector<vevido::UL> Result;
        vevido::MDObjectPtr List = PrefaceChild(L::EssenceContainers);
        if (List)
            for (const auto& E : *List) Result.push_back(vevido::UL(E.second->Value.Data));
        return Result;
    }
    // Track numbers of the source package's tracks whose kind is not 1, in track order. For the
    // picture-and-sound movie this is PictureNumber then SoundNumber.
    std::vector<UInt32> FileTrackNumbers()
    {
        std::vector<UInt32> Result;
        for (const vevido::TrackPtr& T : FilePackage()->Tracks)
            if (T->GetKind() != 1) Result.push_back(T->Object->GetUInt(L::TrackNumber, 0));
        return Result;
    }
};

TEST_F(OutputFileTest, RefusesAnEmptyMap)
{
    MemoryStream S;
    // Construction with no descriptors throws, and no stream stays registered afterwards.
    EXPECT_EQ(errorOf<ArgExc>([&] { OutputFile Out(S, DescriptorMap(), Rational(25, 1)); }), "No tracks in essence");
    EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
}

TEST_F(OutputFileTest, RefusesKeysThatDoNotMatchTheirDescriptors)
{
    // Item type (bits 24-31) and element type (bits 8-15) must be the
    // descriptor's: elements are read back by them.
    MovieDescriptors D;
    // Against PictureKey 0x15010200 (item type 0x15, element type 0x02): 0x16010200 differs in
    // item type, 0x15010100 and 0x15010300 differ in element type, and 0 differs in both. Each is
    // refused at construction, before a byte is written.
    for (UInt32 Key : {0x16010200u, 0x15010100u, 0x15010300u, 0x00000000u}) {
        SCOPED_TRACE(Key);
        DescriptorMap Map;
        Map[Key] = &D.Picture;
        MemoryStream S;
        try {
            OutputFile Out(S, Map, Rational(25, 1));
            ADD_FAILURE() << "accepted";
        } catch (const ArgExc& E) {
            EXPECT_STREQ(E.what(), "Track key does not match its descriptor");
        }
        EXPECT_TRUE(S.Data.empty());
        EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
    }
    // A single mismatched entry (a sound descriptor under a picture item type) refuses the whole
    // map, even though the picture entry alone fits.
    DescriptorMap Map;
    Map[PictureKey] = &D.Picture;
    Map[0x15010100] = &D.Sound;
    MemoryStream S;
    EXPECT_THROW(OutputFile(S, Map, Rational(25, 1)), ArgExc);

    // Bytes 16-23 and 0-7 are the writer's own.
    Map.clear();
    // 0x15ff02ff keeps item type 0x15 and element type 0x02, and the 0xff bytes fall in the free
    // ranges, so the map is accepted and one frame is written.
    Map[0x15ff02ff] = &D.Picture;
    MessageCapture Quiet;
    OutputFile Out(S, Map, Rational(25, 1));
    Out.pushFrame(0x15ff02ff, PictureChunk(0));
    Out.close();
    EXPECT_EQ(Out.framesWritten, 1);
}

// With only a picture track, the file package's descriptor is the RGBA descriptor itself, linked
// to track 2, and there is a single container label.
TEST_F(OutputFileTest, SinglePictureTrackHasNoMultipleDescriptor)
{
    MemoryStream S;
    WriteMovie(S, 2, false);
    WrittenFile F(S.Data);
    ASSERT_TRUE(F.Metadata);
    vevido::MDObjectPtr Ref = F.FilePackage()->Object->Child(L::Descriptor);
    ASSERT_TRUE(Ref);
    vevido::MDObject* Desc = Ref->GetLink().GetPtr();
    ASSERT_TRUE(Desc);
    EXPECT_TRUE(*Desc->GetUL() == L::RGBAEssenceDescriptor);
    EXPECT_EQ(Desc->GetUInt(L::LinkedTrackID, 0), 2u);
    std::vector<vevido::UL> Labels = F.EssenceContainers();
    ASSERT_EQ(Labels.size(), 1u);
    EXPECT_TRUE(Labels[0] == C::JPEGEssenceContainer);
    EXPECT_EQ(F.FileTrackNumbers(), (std::vector<UInt32>{PictureNumber}));
    EXPECT_TRUE(F.PrefaceChild(L::OperationalPattern) &&
                vevido::UL(F.PrefaceChild(L::OperationalPattern)->Value.Data) == L::MXFOP1a);
}

// With two tracks, the descriptor is a multiple descriptor whose file descriptors follow track
// order (picture, then sound on track 3). The labels are each codec's container label, then the
// generic-container multiple label last.
TEST_F(OutputFileTest, PictureAndSoundTracks)
{
    MemoryStream S;
    WriteMovie(S, 2, true);
    WrittenFile F(S.Data);
    ASSERT_TRUE(F.Metadata);
    vevido::MDObject* Desc = F.FilePackage()->Object->Child(L::Descriptor)->GetLink().GetPtr();
    ASSERT_TRUE(Desc);
    EXPECT_TRUE(*Desc->GetUL() == L::MultipleDescriptor);
    vevido::MDObjectPtr Files = Desc->Child(L::FileDescriptors);
    ASSERT_TRUE(Files);
    ASSERT_EQ(Files->size(), 2u);
    EXPECT_TRUE(*Files->Child(0)->GetLink()->GetUL() == L::RGBAEssenceDescriptor);
    EXPECT_TRUE(*Files->Child(1)->GetLink()->GetUL() == L::WaveAudioDescriptor);
    EXPECT_EQ(Files->Child(1)->GetLink()->GetUInt(L::LinkedTrackID, 0), 3u);
    std::vector<vevido::UL> Labels = F.EssenceContainers();
    ASSERT_EQ(Labels.size(), 3u);
    EXPECT_TRUE(Labels[0] == C::JPEGEssenceContainer);
    EXPECT_TRUE(Labels[1] == C::WaveEssenceContainer);
    EXPECT_TRUE(Labels[2] == L::MXFGCMultiple);
    EXPECT_EQ(F.FileTrackNumbers(), (std::vector<UInt32>{PictureNumber, SoundNumber}));

    // OP1a for several essence tracks, in the Preface and every partition
    // pack; the label is still known as OP1a.
    const UInt8 MultiTrack[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                  0x0d, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
    // The same label must appear in the Preface and in the pack of every partition that the random
    // index pack lists, and the dictionary must still find it under the name MXFOP1a.
    ASSERT_TRUE(F.PrefaceChild(L::OperationalPattern));
    EXPECT_TRUE(vevido::UL(F.PrefaceChild(L::OperationalPattern)->Value.Data) == vevido::UL(MultiTrack));
    vevido::LabelPtr Known = vevido::Label::Find(MultiTrack);
    ASSERT_TRUE(Known);
    EXPECT_EQ(Known->GetName(), "MXFOP1a");
    ASSERT_TRUE(F.File->ReadRIP());
    // Each random index pack entry gives a partition's offset; seeking there and reading must
    // yield a pack.
    for (const auto& Entry : F.File->FileRIP) {
        F.File->Seek(Entry.first);
        vevido::PartitionPtr Pack = F.File->ReadPartition();
        ASSERT_TRUE(Pack);
        ASSERT_TRUE(Pack->Child(L::OperationalPattern));
        EXPECT_TRUE(vevido::UL(Pack->Child(L::OperationalPattern)->Value.Data) == vevido::UL(MultiTrack));
    }

    // Track names, IDs and the material package's clips.
    vevido::PackagePtr Material = F.Metadata->GetPrimaryPackage();
    ASSERT_TRUE(Material);
    std::vector<std::string> Names;
    std::vector<UInt32> IDs;
    // Material package tracks carry track number 0; the default of 99 makes a missing value fail.
    // IDs run 1 to 3 in timecode, picture, sound order.
    for (const vevido::TrackPtr& T : Material->Tracks) {
        Names.push_back(T->Object->GetString(L::TrackName, ""));
        IDs.push_back(T->Object->GetUInt(L::TrackID, 0));
        EXPECT_EQ(T->Object->GetUInt(L::TrackNumber, 99), 0u);
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"Timecode Track", "Picture Track", "Sound Track"}));
    EXPECT_EQ(IDs, (std::vector<UInt32>{1, 2, 3}));
}

TEST_F(OutputFileTest, FfmpegReadsWhatWeWrite)
{
    // ffprobe sees the picture and the sound stream of an OP1a file of
    // several tracks, and ffmpeg extracts every sound byte we wrote.
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    MemoryStream S;
    {
        MessageCapture Quiet;
        // Messages are captured so that writing prints nothing into the test log.
        WriteMovie(S, 3, true);
    }
    const std::string Path = vevido::test::scratchPath("output_for_ffmpeg.mxf");
    const std::string Sound = Path + ".pcm";
    {
        std::ofstream Out(Path, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(S.Data.data()), static_cast<std::streamsize>(S.Data.size()));
    }
    // The old sound output is removed, so a file left by an earlier run cannot pass the
    // comparison.
    std::remove(Sound.c_str());
    EXPECT_EQ(toolOutput("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + Path + "'"),
              "video\naudio\n");

    toolOutput("ffmpeg -nostdin -v error -y -i '" + Path + "' -map 0:a -c copy -f data '" + Sound + "'");
    // Stops here if ffprobe's check or anything before it failed.
    ASSERT_FALSE(HasFailure());
    std::ifstream In(Sound, std::ios::binary);
    std::vector<UInt8> Got((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::vector<UInt8> Wrote;
    // The expected bytes are the three sound chunks in frame order: 16, 27 and 38 bytes (SoundSize
    // 0 to 2), 81 in all.
    for (Int64 f = 0; f < 3; ++f) {
        std::vector<UInt8> Chunk = Bytes(*SoundChunk(f));
        Wrote.insert(Wrote.end(), Chunk.begin(), Chunk.end());
    }
    EXPECT_EQ(Got, Wrote);
}

// Two JPEG picture tracks list the JPEG container label once, then the multiple label.
TEST_F(OutputFileTest, TwoPictureCodecsShareTheirContainerLabel)
{
    MemoryStream S;
    {
        RGBADescriptor A(Rational(25, 1), 16, 16, CodecJPEG);
        RGBADescriptor B(Rational(25, 1), 16, 16, CodecJPEG);
        DescriptorMap Map;
        Map[0x15020200] = &A;
        Map[0x15020201] = &B;
        OutputFile Out(S, Map, Rational(25, 1));
        Out.pushFrame(0x15020200, Chunk(10, 1));
        Out.pushFrame(0x15020201, Chunk(12, 2));
        Out.close();
    }
    WrittenFile F(S.Data);
    ASSERT_TRUE(F.Metadata);
    std::vector<vevido::UL> Labels = F.EssenceContainers();
    ASSERT_EQ(Labels.size(), 2u);
    EXPECT_TRUE(Labels[0] == C::JPEGEssenceContainer);
    EXPECT_TRUE(Labels[1] == L::MXFGCMultiple);
    // Stored numbers are the keys with their low byte raised by one (0x15020200 gives 0x15020201),
    // as PictureKey and PictureNumber differ.
    EXPECT_EQ(F.FileTrackNumbers(), (std::vector<UInt32>{0x15020201, 0x15020202}));
}

// A frame is written only once every track has an element for it. The pictures of frames 0 and 1
// wait until sound 0 arrives; that sound writes the header and frame 0 and leaves frame 1's
// picture buffered.
TEST_F(OutputFileTest, FramesAreWrittenWhenComplete)
{
    MovieDescriptors D;
    MemoryStream S;
    OutputFile Out(S, D.Map(true), Rational(25, 1));
    Out.pushFrame(PictureKey, PictureChunk(0));
    Out.pushFrame(PictureKey, PictureChunk(1));
    EXPECT_EQ(Out.framesWritten, 0);
    EXPECT_TRUE(S.Data.empty());
    Out.pushFrame(SoundKey, SoundChunk(0));
    EXPECT_EQ(Out.framesWritten, 1);
    EXPECT_TRUE(Out.headerWritten);
    EXPECT_EQ(Out.frameBuffer.size(), 1u);
    Out.pushFrame(SoundKey, SoundChunk(1));
    EXPECT_EQ(Out.framesWritten, 2);
    EXPECT_TRUE(Out.frameBuffer.empty());

    // Three pictures and no sound: nothing more is written.
    for (int f = 2; f < 5; ++f) Out.pushFrame(PictureKey, PictureChunk(f));
    EXPECT_EQ(Out.framesWritten, 2);
    EXPECT_EQ(Out.frameBuffer.size(), 3u);
    Out.close();
    EXPECT_TRUE(Out.closed);
    EXPECT_TRUE(Out.frameBuffer.empty());
}

TEST_F(OutputFileTest, RefusesUnknownKeysAndNullChunks)
{
    MovieDescriptors D;
    MemoryStream S;
    OutputFile Out(S, D.Map(false), Rational(25, 1));
    // A key missing from the map and a null chunk are both refused without buffering anything.
    EXPECT_THROW(Out.pushFrame(SoundKey, Chunk(4, 1)), ArgExc);
    EXPECT_THROW(Out.pushFrame(PictureKey, vevido::DataChunkPtr()), ArgExc);
    EXPECT_EQ(Out.framesWritten, 0);
    EXPECT_TRUE(Out.frameBuffer.empty());
    // An empty chunk is an empty element.
    Out.pushFrame(PictureKey, vevido::DataChunkPtr(new vevido::DataChunk));
    EXPECT_EQ(Out.framesWritten, 1);
    Out.close();
    // Pushing after close is a logic error, not an argument error.
    EXPECT_THROW(Out.pushFrame(PictureKey, Chunk(4, 1)), LogicExc);
}

// A lone picture never completes a frame, so close writes no header at all. A second close changes
// nothing, and no stream stays registered.
TEST_F(OutputFileTest, CloseWithoutFramesWritesNothing)
{
    MovieDescriptors D;
    MemoryStream S;
    {
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        Out.pushFrame(PictureKey, PictureChunk(0));
        Out.close();
        Out.close();
        EXPECT_TRUE(Out.closed);
    }
    EXPECT_TRUE(S.Data.empty());
    EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
}

// N = 7 frames. Writing them must log no error or warning, and the footer becomes the master
// partition that carries the index (IndexSID 2, BodySID 0).
TEST_F(OutputFileTest, CloseSetsDurationsIdentificationsAndIndex)
{
    const Int64 N = 7;
    MemoryStream S;
    {
        MessageCapture Messages;
        WriteMovie(S, N, true);
        EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
        EXPECT_EQ(Messages.Text().find("Warning"), std::string::npos) << Messages.Text();
    }
    WrittenFile F(S.Data);
    ASSERT_TRUE(F.Metadata);
    ASSERT_TRUE(F.Master);
    EXPECT_TRUE(*F.Master->Object->GetUL() == L::CompleteFooter);
    EXPECT_EQ(F.Master->GetUInt(L::IndexSID, 0), 2u);
    EXPECT_EQ(F.Master->GetUInt(L::BodySID, 99), 0u);
    EXPECT_EQ(F.Master->GetUInt(L::KAGSize, 0), 512u);

    vevido::MDObjectPtr Idents = F.PrefaceChild(L::Identifications);
    ASSERT_TRUE(Idents);
    EXPECT_EQ(Idents->size(), 2u);
    vevido::MDObject* Ident = Idents->Child(0)->GetLink().GetPtr();
    ASSERT_TRUE(Ident);
    EXPECT_EQ(Ident->GetString(L::CompanyName, ""), "zarlo company");
    EXPECT_EQ(Ident->GetString(L::ProductName, ""), "zarlo product");
    EXPECT_EQ(Ident->GetString(L::Platform, ""), "zarlo platform");
    ASSERT_TRUE(Ident->Child(L::ToolkitVersion));
    EXPECT_EQ(Ident->Child(L::ToolkitVersion)->GetUInt("Build", 0), 12224u);

    // Every timecode component and source clip carries N.
    int Components = 0;
    for (const vevido::PackagePtr& P : F.Metadata->Packages) {
        for (const vevido::TrackPtr& T : P->Tracks) {
            for (const auto& Comp : T->Components) {
                EXPECT_EQ(Comp->Object->GetInt64(L::ComponentLength, -1), N);
                ++Components;
            }
        }
    }
    EXPECT_EQ(Components, 6);

    // The index of the footer: N entries.
    vevido::MDObjectListPtr Segments = F.Master->ReadIndex();
    ASSERT_TRUE(Segments);
    vevido::IndexTablePtr Table(new vevido::IndexTable);
    Int64 Entries = 0;
    // Every segment indexes body 1 under IndexSID 2, and their entry counts sum to one entry per
    // frame: 7.
    for (const vevido::MDObjectPtr& Segment : *Segments) {
        Table->AddSegment(Segment);
        EXPECT_EQ(Segment->GetUInt(L::IndexSID, 0), 2u);
        EXPECT_EQ(Segment->GetUInt(L::BodySID, 0), 1u);
    }
    for (const auto& Seg : Table->Segments) Entries += Seg.second->EntryCount;
    EXPECT_EQ(Entries, N);

    // Partitions: open header, body partitions of BodySID 1, the footer, in
    // the random index pack.
    ASSERT_TRUE(F.File->ReadRIP());
    std::vector<UInt32> SIDs;
    // The first and last entries (header and footer) carry no essence (BodySID 0); every entry
    // between them is a body partition of BodySID 1.
    for (const auto& Entry : F.File->FileRIP) SIDs.push_back(Entry.second->BodySID);
    ASSERT_GE(SIDs.size(), 3u);
    EXPECT_EQ(SIDs.front(), 0u);
    EXPECT_EQ(SIDs.back(), 0u);
    for (std::size_t i = 1; i + 1 < SIDs.size(); ++i) EXPECT_EQ(SIDs[i], 1u);
    F.File->Seek(0);
    // The header written first stays open; closing completes only the footer.
    vevido::PartitionPtr Header = F.File->ReadPartition();
    ASSERT_TRUE(Header);
    EXPECT_TRUE(*Header->Object->GetUL() == L::OpenHeader);
    EXPECT_EQ(Header->GetUInt(L::MajorVersion, 0), 1u);
    EXPECT_EQ(Header->GetUInt(L::MinorVersion, 0), 2u);
}

// Three pictures and one sound complete only frame 0; frames 1 and 2 are dropped at close, so
// every material track's first component has length 1.
TEST_F(OutputFileTest, IncompleteFramesAtCloseAreDropped)
{
    MemoryStream S;
    {
        MovieDescriptors D;
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        for (int f = 0; f < 3; ++f) Out.pushFrame(PictureKey, PictureChunk(f));
        Out.pushFrame(SoundKey, SoundChunk(0));
        Out.close();
        EXPECT_EQ(Out.framesWritten, 1);
    }
    WrittenFile F(S.Data);
    ASSERT_TRUE(F.Metadata);
    vevido::PackagePtr Material = F.Metadata->GetPrimaryPackage();
    for (const vevido::TrackPtr& T : Material->Tracks)
        EXPECT_EQ(T->Components.front()->Object->GetInt64(L::ComponentLength, -1), 1);
}

TEST_F(OutputFileTest, FailingStreamIsReported)
{
    // Byte limits that fail at the first write, early, and later. Each must be reached within the
    // 40 frames, since Thrown is required for every limit.
    for (long long FailAt : {0LL, 3000LL, 20000LL}) {
        MovieDescriptors D;
        MemoryStream S;
        S.WritesAllowed = static_cast<std::size_t>(FailAt);
        bool Thrown = false;
        {
            OutputFile Out(S, D.Map(true), Rational(25, 1));
            try {
                for (int f = 0; f < 40; ++f) {
                    Out.pushFrame(PictureKey, PictureChunk(f));
                    Out.pushFrame(SoundKey, SoundChunk(f));
                }
            } catch (const IoExc& E) {
                EXPECT_STREQ(E.what(), "Error writing file");
                Thrown = true;
            }
            // Close after a write failure throws the same error, yet still marks the writer
            // closed, so the second close does nothing and no stream stays registered.
            EXPECT_EQ(errorOf<IoExc>([&] { Out.close(); }), "Error writing file") << FailAt;
            EXPECT_TRUE(Out.closed);
            Out.close(); // nothing more
        }
        EXPECT_TRUE(Thrown) << FailAt;
        EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
    }
}

// Out is never closed, and its first push already fails on the 100-byte limit. Leaving the scope
// must not throw; the error shows up in the captured messages instead.
TEST_F(OutputFileTest, DestructorReportsInsteadOfThrowing)
{
    MessageCapture Messages;
    MovieDescriptors D;
    MemoryStream S;
    S.WritesAllowed = 100;
    {
        OutputFile Out(S, D.Map(false), Rational(25, 1));
        EXPECT_THROW(Out.pushFrame(PictureKey, PictureChunk(0)), IoExc);
    }
    EXPECT_NE(Messages.Text().find("Error writing file"), std::string::npos);
}

} // namespace
} // namespace QelMxf
