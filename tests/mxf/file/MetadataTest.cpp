// A partition's header metadata: the walk over primer, fill and sets with
// its byte counts and damage messages, reference linking by InstanceUID in
// either order, the strong-reference loop guard, index segments and the
// essence start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FileDictionary.h"
#include "FileTestSupport.h"
#include "core/DictLabels.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {
namespace {

using test::Bytes;
using test::FileDict;
using test::MemoryStream;
using test::PackFields;

// Copies the chunk's bytes into a test buffer, so the result stays valid after the chunk is
// released.
Bytes ToBytes(const DataChunkPtr& Chunk)
{
    return Bytes(Chunk->Data, static_cast<std::size_t>(Chunk->Size));
}

// The primer pack and the sets, each written alone (no linked sets) with one
// primer, in the order given.
Bytes HeaderMetadata(std::initializer_list<MDObjectPtr> Sets, std::size_t* PrimerSize = nullptr)
{
    // A single primer is shared by every set, so the one primer pack written afterwards covers the
    // local tags of all of them.
    PrimerPtr UsePrimer(new Primer);
    DataChunkPtr Sets_(new DataChunk);
    for (const MDObjectPtr& Set : Sets) Set->WriteObject(Sets_, nullptr, UsePrimer);
    DataChunkPtr PrimerBytes(new DataChunk);
    // The primer can only be written once every set has been written and has added its tags. It
    // still goes first in the bytes returned.
    UsePrimer->WritePrimer(PrimerBytes);
    // Callers that splice bytes in right after the primer, or rebuild it, need its exact length.
    if (PrimerSize) *PrimerSize = static_cast<std::size_t>(PrimerBytes->Size);
    return ToBytes(PrimerBytes).Add(ToBytes(Sets_));
}

// A header pack announcing HeaderBytes (or Metadata's size), then
// FillValue bytes of fill when FillValue >= 0, then the metadata.
Bytes HeaderPartition(const Bytes& Metadata, long FillValue = -1, long HeaderBytes = -1)
{
    PackFields F;
    // By default the header byte count covers exactly the metadata. Tests pass their own count to
    // make it short, or larger than the file.
    F.HeaderBytes = HeaderBytes >= 0 ? static_cast<UInt64>(HeaderBytes) : Metadata.size();
    Bytes Content = test::PackKLV(Labels::ClosedCompleteHeader, F);
    // The fill gets a 4-byte BER length, so FillValue 80 gives 16 + 4 + 80 = 100 bytes on the
    // wire.
    if (FillValue >= 0) Content.KLV(Labels::KLVFill, Bytes().Zeros(static_cast<std::size_t>(FillValue)), 4);
    return Content.Add(Metadata);
}

// Keeps the file next to the partition read from it. Count is what ReadMetadata returned, and
// stays 0 when no partition pack was read.
struct ReadResult {
    MXFFilePtr File;
    PartitionPtr Part;
    Int64 Count = 0;
    std::string Messages;
};

// Opens the bytes as an in-memory file and reads the first partition pack, then its header
// metadata. Messages from both steps are captured together.
ReadResult ReadHeader(const Bytes& Content)
{
    ReadResult R;
    R.File = MXFFilePtr(new MXFFile);
    R.File->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    MessageCapture Messages;
    R.Part = R.File->ReadPartition();
    if (R.Part) R.Count = R.Part->ReadMetadata();
    R.Messages = Messages.Text();
    return R;
}

// Keeps only the "VEVIDO ERROR: " lines, so that an equality check with "" fails on errors but not
// on other kinds of message.
std::string Errors(const std::string& Text)
{
    std::string Result;
    std::string::size_type At = 0;
    while ((At = Text.find("VEVIDO ERROR: ", At)) != std::string::npos) {
        std::string::size_type End = Text.find('\n', At);
        // Each match is copied up to and including its newline.
        Result += Text.substr(At, End - At + 1);
        // The search resumes at this line's newline, so the next find starts past the text just
        // copied.
        At = End;
    }
    return Result;
}

// Compares by object identity, not by content, so two sets with equal values still count as
// different.
bool Contains(const MDObjectList& List, const MDObjectPtr& Object)
{
    return std::any_of(List.begin(), List.end(),
                       [&](const MDObjectPtr& Entry) { return Entry.GetPtr() == Object.GetPtr(); });
}

// Lists have no random access, so the iterator is stepped Index times. Index must be below the
// list's size.
const MDObjectPtr& Nth(const MDObjectList& List, std::size_t Index)
{
    MDObjectList::const_iterator it = List.begin();
    std::advance(it, Index);
    return *it;
}

// The Id given to test::NewSet is the same number test::SetRef takes, which is how Track(1, 2)
// comes to refer to Sequence(2).
MDObjectPtr Sequence(UInt8 Id, UInt64 Length = 25)
{
    MDObjectPtr Set = test::NewSet(FileDict().Sequence, Id);
    // The Length value lets tests tell sets with the same InstanceUID apart, and gives one test an
    // 8-byte value to cut.
    Set->SetUInt64(*FileDict().SequenceLength->GetTypeUL(), Length);
    return Set;
}

// A negative id leaves that property out. Segment is linked as a strong reference in the tests
// below and Peer as a weak one.
MDObjectPtr Track(UInt8 Id, int SegmentId = -1, int PeerId = -1)
{
    MDObjectPtr Set = test::NewSet(FileDict().Track, Id);
    if (SegmentId >= 0) test::SetRef(Set->AddChild(*FileDict().Segment->GetTypeUL(), true), UInt8(SegmentId));
    if (PeerId >= 0) test::SetRef(Set->AddChild(*FileDict().Peer->GetTypeUL(), true), UInt8(PeerId));
    return Set;
}

MDObjectPtr Property(const MDObjectPtr& Set, const MDOTypePtr& Class)
{
    return Set->Child(*Class->GetTypeUL());
}

// ---- Byte counts --------------------------------------------------------------

TEST(ReadMetadata, CountsWithAndWithoutFillAfterThePack)
{
    // FileDict() is called first in each test that uses its types, so they exist before any set is
    // built or read.
    FileDict();
    std::size_t PrimerSize = 0;
    // Two sets, with the track's Segment naming the sequence. PrimerSize marks where the sets
    // begin.
    Bytes Metadata = HeaderMetadata({Track(1, 2), Sequence(2)}, &PrimerSize);

    ReadResult Plain = ReadHeader(HeaderPartition(Metadata));
    ASSERT_TRUE(Plain.Part);
    EXPECT_EQ(Errors(Plain.Messages), "");
    // With no fill, the count is exactly the primer plus the two sets.
    EXPECT_EQ(Plain.Count, static_cast<Int64>(Metadata.size()));
    EXPECT_TRUE(Plain.Part->LocalPrimer);
    EXPECT_EQ(Plain.Part->AllObjects.size(), 2u);

    // 100 bytes of fill right after the pack are not in HeaderByteCount.
    ReadResult Filled = ReadHeader(HeaderPartition(Metadata, 80));
    EXPECT_EQ(Errors(Filled.Messages), "");
    // The fill KLV is 16 + 4 + 80 = 100 bytes, and the count includes it even though the pack's
    // header byte count does not.
    EXPECT_EQ(Filled.Count, static_cast<Int64>(Metadata.size()) + 100);
    EXPECT_EQ(Filled.Part->AllObjects.size(), 2u);
    // The sequence is owned by the track through Segment, so only the track is top level.
    EXPECT_EQ(Filled.Part->TopLevelObjects.size(), 1u);

    // Fill between the sets is passed over.
    Bytes WithInnerFill = Bytes(Metadata.data(), PrimerSize).KLV(Labels::KLVFill, Bytes().Zeros(30));
    WithInnerFill.Add(Bytes(Metadata.data() + PrimerSize, Metadata.size() - PrimerSize));
    ReadResult Inner = ReadHeader(HeaderPartition(WithInnerFill));
    EXPECT_EQ(Errors(Inner.Messages), "");
    EXPECT_EQ(Inner.Part->AllObjects.size(), 2u);
}

TEST(ReadMetadata, NoHeaderByteCountLeavesListsAlone)
{
    FileDict();
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Sequence(1)})));
    ASSERT_EQ(R.Part->AllObjects.size(), 1u);
    // With HeaderByteCount at 0, a second read has nothing to walk. It must neither clear the
    // lists already read nor report anything.
    R.Part->Object->SetUInt64(Labels::HeaderByteCount, 0);
    MessageCapture Messages;
    EXPECT_EQ(R.Part->ReadMetadata(), 0);
    EXPECT_EQ(R.Part->AllObjects.size(), 1u);
    EXPECT_EQ(Messages.Text(), "");
}

TEST(ReadMetadata, PartitionNotFromAFile)
{
    // A partition built in memory has no file behind it.
    PartitionPtr Part = test::NewPartition(Labels::OpenHeader);
    // A nonzero count makes ReadMetadata try to read, which reaches the not-from-a-file error.
    Part->Object->SetUInt64(Labels::HeaderByteCount, 100);
    MessageCapture Messages;
    EXPECT_EQ(Part->ReadMetadata(), 0);
    EXPECT_EQ(Messages.Text(),
              "VEVIDO ERROR: Call to Partition::ReadMetadata() on a partition that is not read from a file\n");
    // ReadIndex still returns a list, empty here, so callers can take its size without a null
    // check.
    EXPECT_EQ(Part->ReadIndex()->size(), 0u);
    EXPECT_FALSE(Part->SeekEssence());
}

TEST(ReadMetadata, BufferEndingInsideAKey)
{
    FileDict();
    Bytes Metadata = HeaderMetadata({Sequence(1), Sequence(2)});
    // A fill key is appended and then cut by 6 bytes, leaving 10 of its 16 key bytes at the end of
    // the metadata.
    Metadata.Key(Labels::KLVFill);
    Metadata.resize(Metadata.size() - 6);
    ReadResult R = ReadHeader(HeaderPartition(Metadata));
    EXPECT_EQ(R.Part->AllObjects.size(), 2u);
    EXPECT_NE(R.Messages.find("VEVIDO ERROR: Less than 16-bytes of header metadata available after reading 0x"),
              std::string::npos);
    // The 10 stray key bytes are not counted, while both sets before them are read.
    EXPECT_EQ(R.Count, static_cast<Int64>(Metadata.size()) - 10);
}

TEST(ReadMetadata, SetRunningPastTheCountIsReadFromWhatIsThere)
{
    FileDict();
    // The second set's Length is an 8-byte value, the last item written.
    Bytes Metadata = HeaderMetadata({Sequence(1), Sequence(2, 0x1122334455667788ULL)});
    // Cut the last set's Length value in half.
    ReadResult R = ReadHeader(HeaderPartition(Metadata, -1, static_cast<long>(Metadata.size()) - 4));
    // The header byte count stops 4 bytes short, inside that value, so its KLV claims more data
    // than the count allows.
    EXPECT_NE(R.Messages.find("VEVIDO ERROR: KLV length is "), std::string::npos);
    EXPECT_NE(R.Messages.find(" but available data size is only "), std::string::npos);
    EXPECT_EQ(R.Part->AllObjects.size(), 2u);
    // Both sets are still read, and the count equals the declared header byte count.
    EXPECT_EQ(R.Count, static_cast<Int64>(Metadata.size()) - 4);
}

TEST(ReadMetadata, HugeHeaderByteCountReadsOnlyTheFile)
{
    FileDict();
    Bytes Metadata = HeaderMetadata({Sequence(1)});
    // Announces 2^40 bytes of metadata (0x10000000000) in a file only a few hundred bytes long.
    Bytes Content = HeaderPartition(Metadata, -1, 1L << 40);
    MemoryStream Stream(Content);
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenHandle(Stream.GetHandle()));
    MessageCapture Messages;
    PartitionPtr Part = File->ReadPartition();
    ASSERT_TRUE(Part);
    // Reset after the pack is read, so LargestRead measures only ReadMetadata's reads.
    Stream.LargestRead = 0;
    EXPECT_EQ(Part->ReadMetadata(), static_cast<Int64>(Metadata.size()));
    // No single read may ask for more than the file holds, which means the announced size is not
    // used for a buffer.
    EXPECT_LE(Stream.LargestRead, Content.size());
    // 0x6c is 108, the size of the partition pack, so the metadata starts right after it.
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: Header Metadata starting at 0x0000006c should contain 0x10000000000 "
                                   "bytes, but only 0x"),
              std::string::npos);
    EXPECT_EQ(Part->AllObjects.size(), 1u);
}

TEST(ReadMetadata, HostileLengthsStopTheWalk)
{
    FileDict();
    struct Case {
        Bytes Length;
        std::string Error;
    };
    // Each length follows a Sequence key. 0x86 gives 6 length bytes worth 2^40, above the
    // 0xffffffff limit. 0x84 00 00 10 00 is 4096 with only 20 bytes after it. 0xff asks for 127
    // length bytes when only 20 exist.
    const Case Cases[] = {
        {{0x86, 0x01, 0, 0, 0, 0, 0}, "Current implementation KLV size limit of 0xffffffff bytes exceeded"},
        {{0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "Current implementation KLV size limit"},
        {{0x8f, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05}, "Current implementation KLV size limit"},
        {{0x84, 0x00, 0x00, 0x10, 0x00}, "KLV length is 4096 but available data size is only 20"},
        {{0xff}, "Incomplete BER length at 0x"},
    };
    for (const Case& c : Cases) {
        Bytes Metadata = HeaderMetadata({Sequence(1)});
        Metadata.Key(*FileDict().Sequence->GetTypeUL()).Add(c.Length);
        Metadata.Zeros(20);
        ReadResult R = ReadHeader(HeaderPartition(Metadata));
        EXPECT_NE(R.Messages.find(c.Error), std::string::npos) << R.Messages;
        // The good set before the damaged KLV is kept.
        EXPECT_GE(R.Part->AllObjects.size(), 1u);
    }
}

TEST(ReadMetadata, PrimerWithTrailingBytesKeepsTheSetsAfterIt)
{
    FileDict();
    std::size_t PrimerSize = 0;
    Bytes Metadata = HeaderMetadata({Track(1, 2), Sequence(2)}, &PrimerSize);
    // The primer pack's length covers 10 bytes more than its entries.
    Bytes Primer(Metadata.data(), PrimerSize);
    Bytes Rest(Metadata.data() + PrimerSize, Metadata.size() - PrimerSize);
    // Subtracting 20 assumes the written primer has a 16-byte key and a 4-byte length. ValueSize
    // is then the size of its entries.
    UInt64 ValueSize = PrimerSize - 20;
    // Rebuilds the primer with the same key, a 4-byte length covering ValueSize + 10, the original
    // entries, and 10 zero bytes that no entry accounts for.
    Bytes Padded = Bytes(Primer.data(), 16).BER(ValueSize + 10, 4).Raw(Primer.data() + 20, ValueSize).Zeros(10);
    Padded.Add(Rest);

    ReadResult R = ReadHeader(HeaderPartition(Padded));
    EXPECT_EQ(R.Part->AllObjects.size(), 2u);
    // The padded primer and the sets after it are all counted.
    EXPECT_EQ(R.Count, static_cast<Int64>(Padded.size()));
    MDObjectPtr ReadTrack = Nth(R.Part->AllObjects, 0);
    EXPECT_EQ(ReadTrack->Name(), "TestTrack");
    // The track's Segment is still linked, so the primer's tags worked for the sets after the
    // padding.
    EXPECT_TRUE(Property(ReadTrack, FileDict().Segment)->GetLink());
}

// ---- Reference linking ------------------------------------------------------------

TEST(Linking, SourceBeforeTarget)
{
    FileDict();
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Track(1, 2), Sequence(2)})));
    EXPECT_EQ(Errors(R.Messages), "");
    ASSERT_EQ(R.Part->AllObjects.size(), 2u);
    MDObjectPtr T = Nth(R.Part->AllObjects, 0), S = Nth(R.Part->AllObjects, 1);
    // The link points at the very object read later, not at a copy.
    EXPECT_EQ(MDObjectPtr(Property(T, FileDict().Segment)->GetLink()).GetPtr(), S.GetPtr());
    // The sequence never entered the top level.
    ASSERT_EQ(R.Part->TopLevelObjects.size(), 1u);
    EXPECT_EQ(Nth(R.Part->TopLevelObjects, 0).GetPtr(), T.GetPtr());
    // The reference resolved when its target arrived, so nothing is left waiting.
    EXPECT_TRUE(R.Part->GetUnmatchedRefs().empty());
}

TEST(Linking, TargetBeforeSource)
{
    FileDict();
    // The target is read first and registered, so the track's reference finds it as soon as the
    // track is read.
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Sequence(2), Track(1, 2)})));
    EXPECT_EQ(Errors(R.Messages), "");
    MDObjectPtr S = Nth(R.Part->AllObjects, 0), T = Nth(R.Part->AllObjects, 1);
    EXPECT_EQ(MDObjectPtr(Property(T, FileDict().Segment)->GetLink()).GetPtr(), S.GetPtr());
    ASSERT_EQ(R.Part->TopLevelObjects.size(), 1u);
    EXPECT_EQ(Nth(R.Part->TopLevelObjects, 0).GetPtr(), T.GetPtr());
}

TEST(Linking, StrongTargetOutlivesTheLists)
{
    FileDict();
    MDObjectPtr Held;
    {
        // Everything read here is released at the end of the scope except the track held outside
        // it.
        ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Track(1, 2), Sequence(2)})));
        Held = Nth(R.Part->AllObjects, 0);
    }
    // The strong link alone keeps the sequence alive after the file, partition and lists are gone.
    MDObjectPtr Segment(Property(Held, FileDict().Segment)->GetLink());
    ASSERT_TRUE(Segment);
    EXPECT_EQ(Segment->Name(), "TestSequence");
}

TEST(Linking, BatchOfStrongReferencesAndWeakReferences)
{
    FileDict();
    MDObjectPtr T = Track(1, -1, 3);
    // Parts holds two strong references as a batch. The track's Peer is a weak reference to
    // Sequence(3).
    MDObjectPtr Parts = T->AddChild(*FileDict().Parts->GetTypeUL(), true);
    test::SetRef(Parts, 4);
    test::SetRef(Parts, 5);
    // Sequence(4) comes before the track and Sequence(5) after it, so the batch resolves in both
    // orders.
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Sequence(4), T, Sequence(5), Sequence(3)})));
    EXPECT_EQ(Errors(R.Messages), "");
    MDObjectPtr ReadTrack = Nth(R.Part->AllObjects, 1);
    MDObjectPtr ReadParts = Property(ReadTrack, FileDict().Parts);
    ASSERT_EQ(ReadParts->size(), 2u);
    for (MDObjectULPair& Element : *ReadParts) EXPECT_TRUE(Element.second->GetLink());
    EXPECT_TRUE(Property(ReadTrack, FileDict().Peer)->GetLink());
    // A weak reference does not take its target off the top level.
    ASSERT_EQ(R.Part->TopLevelObjects.size(), 2u);
    EXPECT_TRUE(Contains(R.Part->TopLevelObjects, ReadTrack));
    EXPECT_TRUE(Contains(R.Part->TopLevelObjects, Nth(R.Part->AllObjects, 3)));
}

TEST(Linking, DuplicateInstanceUIDsLinkToTheFirst)
{
    FileDict();
    // Queued before both: linked to the first registered.
    ReadResult Early = ReadHeader(HeaderPartition(HeaderMetadata({Track(1, 2), Sequence(2, 10), Sequence(2, 20)})));
    EXPECT_EQ(Errors(Early.Messages), "");
    MDObjectPtr Linked(Property(Nth(Early.Part->AllObjects, 0), FileDict().Segment)->GetLink());
    // Index 1 is the first Sequence(2). The second does not replace it as the target.
    EXPECT_EQ(Linked.GetPtr(), Nth(Early.Part->AllObjects, 1).GetPtr());

    // Found later: linked to the first as well.
    ReadResult Late = ReadHeader(
        HeaderPartition(HeaderMetadata({Sequence(2, 10), Sequence(2, 20), Track(1, -1, 2), Track(3, 2)})));
    EXPECT_EQ(Errors(Late.Messages), "");
    MDObjectPtr First = Nth(Late.Part->AllObjects, 0);
    EXPECT_EQ(MDObjectPtr(Property(Nth(Late.Part->AllObjects, 2), FileDict().Peer)->GetLink()).GetPtr(),
              First.GetPtr());
    EXPECT_EQ(MDObjectPtr(Property(Nth(Late.Part->AllObjects, 3), FileDict().Segment)->GetLink()).GetPtr(),
              First.GetPtr());
    // FindTarget agrees with the links and returns the first set registered under the InstanceUID.
    EXPECT_EQ(Late.Part->FindTarget(UUID(test::IdBytes(2).Data)).GetPtr(), First.GetPtr());
}

TEST(Linking, UnresolvedWeakReferenceWaitsSilently)
{
    FileDict();
    // Peer names Id 9, which no set has.
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Track(1, -1, 9)})));
    EXPECT_EQ(Errors(R.Messages), "");
    // A weak reference with no target stays on the unmatched list without an error, since its
    // target might still be added later.
    EXPECT_EQ(R.Part->GetUnmatchedRefs().size(), 1u);
    EXPECT_EQ(R.Part->TopLevelObjects.size(), 1u);
}

TEST(Linking, ShortInstanceUIDIsReportedAndTheSetKept)
{
    FileDict();
    MDObjectPtr S = test::NewObject(FileDict().Odd);
    // A 12-byte value where a 16-byte UUID is required.
    test::SetBytes(S->AddChild(*FileDict().OddId->GetTypeUL(), true), DataChunk(12, test::IdBytes(7).Data));
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({S})));
    EXPECT_NE(R.Messages.find("VEVIDO ERROR: Metadata Object \"TestOdd/OddId\" should be a reference target (a "
                              "UUID), but has size 12\n"),
              std::string::npos)
        << R.Messages;
    EXPECT_EQ(R.Part->AllObjects.size(), 1u);
    // The set is still kept, and stays top level, even though it cannot be registered as a target.
    EXPECT_EQ(R.Part->TopLevelObjects.size(), 1u);
}

TEST(Linking, ReferenceOfTheWrongSizeIsReported)
{
    FileDict();
    MDObjectPtr S = test::NewObject(FileDict().Odd);
    // OddId has the full 16 bytes, so the set is registered as a target despite its faulty
    // references.
    test::SetBytes(S->AddChild(*FileDict().OddId->GetTypeUL(), true), test::IdBytes(7));
    // A 4-byte weak reference and a 5-byte global one, each reported with its own wording.
    test::SetBytes(S->AddChild(*FileDict().OddWeak->GetTypeUL(), true), DataChunk(4, test::IdBytes(3).Data));
    test::SetBytes(S->AddChild(*FileDict().OddGlobal->GetTypeUL(), true), DataChunk(5, test::IdBytes(3).Data));
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({S})));
    EXPECT_NE(R.Messages.find("\"TestOdd/OddWeak\" should be a reference source (a UUID), but has size 4\n"),
              std::string::npos)
        << R.Messages;
    EXPECT_NE(R.Messages.find("\"TestOdd/OddGlobal\" should be a global reference (a UL or UUID), but has size 5\n"),
              std::string::npos);
    EXPECT_EQ(R.Part->FindTarget(UUID(test::IdBytes(7).Data)).GetPtr(), Nth(R.Part->AllObjects, 0).GetPtr());
}

TEST(Linking, StrongReferenceToItselfIsRefused)
{
    FileDict();
    // The track's Segment names the track's own InstanceUID.
    ReadResult R = ReadHeader(HeaderPartition(HeaderMetadata({Track(1, 1)})));
    EXPECT_NE(R.Messages.find("VEVIDO ERROR: Metadata Object \"TestTrack/Segment\" at 0x"), std::string::npos)
        << R.Messages;
    EXPECT_NE(R.Messages.find("which would make a loop of strong references - not linked\n"), std::string::npos);
    MDObjectPtr T = Nth(R.Part->AllObjects, 0);
    // The refused reference is left unlinked. It is not queued either, so the unmatched list stays
    // empty.
    EXPECT_FALSE(Property(T, FileDict().Segment)->GetLink());
    ASSERT_EQ(R.Part->TopLevelObjects.size(), 1u);
    EXPECT_TRUE(R.Part->GetUnmatchedRefs().empty());

    // Written back, the set appears once.
    MXFFilePtr Out(new MXFFile);
    Out->OpenMemory();
    PartitionPtr Copy = test::NewPartition(Labels::ClosedCompleteHeader);
    MessageCapture Again;
    // The Segment value still holds the set's own InstanceUID, so AddMetadata finds the same loop
    // and reports it again.
    Copy->AddMetadata(T);
    EXPECT_NE(Again.Text().find("would make a loop"), std::string::npos);
    Out->WritePartition(Copy, true);
    // Writing the partition completes, which means the loop was not followed.
    EXPECT_FALSE(Out->WriteFailed());
}

TEST(Linking, LoopThroughTwoSetsIsRefusedInEitherOrder)
{
    FileDict();
    for (int Order = 0; Order < 2; ++Order) {
        // A owns B and B owns A. Fresh sets are made on each pass.
        MDObjectPtr A = Track(1, 2), B = Track(2, 1);
        ReadResult R = ReadHeader(HeaderPartition(Order == 0 ? HeaderMetadata({A, B}) : HeaderMetadata({B, A})));
        EXPECT_NE(R.Messages.find("which would make a loop of strong references"), std::string::npos);
        int Linked = 0;
        for (const MDObjectPtr& Set : R.Part->AllObjects)
            if (Property(Set, FileDict().Segment)->GetLink()) ++Linked;
        // Only the first link made is kept, whichever set is read first. The second would close
        // the loop.
        EXPECT_EQ(Linked, 1);
        // The set whose link was made owns the other, leaving one top-level set.
        EXPECT_EQ(R.Part->TopLevelObjects.size(), 1u);
    }
}

TEST(Linking, LongChainInReverseOrderLinksEverySet)
{
    FileDict();
    // Each set owns the next; read from the last to the first.
    const int Count = 200;
    PrimerPtr UsePrimer(new Primer);
    DataChunkPtr Sets(new DataChunk);
    // Written from set 200 down to 1, so each reference's target is already registered when its
    // source is read.
    for (int i = Count; i >= 1; --i) {
        MDObjectPtr T = test::NewSet(FileDict().Track, 0);
        // NewSet's id is replaced. Bytes 14 and 15 hold i big-endian, e.g. i = 257 gives 0x01,
        // 0x01.
        UInt8 Id[16] = {0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, UInt8(i >> 8), UInt8(i)};
        test::SetBytes(T->Child(Labels::InstanceUID), DataChunk(16, Id));
        // Set 200 ends the chain and refers to nothing.
        if (i < Count) {
            // The reference names set i + 1. For i = 255 that is 256, giving byte 14 = 0x01 and
            // byte 15 = 0x00.
            Id[15] = UInt8((i + 1) & 0xff);
            Id[14] = UInt8((i + 1) >> 8);
            test::SetBytes(T->AddChild(*FileDict().Segment->GetTypeUL(), true), DataChunk(16, Id));
        }
        T->WriteObject(Sets, nullptr, UsePrimer);
    }
    DataChunkPtr PrimerBytes(new DataChunk);
    UsePrimer->WritePrimer(PrimerBytes);
    ReadResult R = ReadHeader(HeaderPartition(ToBytes(PrimerBytes).Add(ToBytes(Sets))));
    EXPECT_EQ(Errors(R.Messages), "");
    EXPECT_EQ(R.Part->AllObjects.size(), static_cast<std::size_t>(Count));
    ASSERT_EQ(R.Part->TopLevelObjects.size(), 1u);
    // Set 1 is written last, so it is the last in AllObjects and the only set nobody owns.
    EXPECT_EQ(Nth(R.Part->TopLevelObjects, 0).GetPtr(), Nth(R.Part->AllObjects, Count - 1).GetPtr());
}

TEST(Linking, TreeBuiltInMemoryIsRegisteredWhole)
{
    FileDict();
    MDObjectPtr Pref = test::NewSet(FileDict().Preface, 1);
    MDObjectPtr T1 = Track(2), T2 = Track(3), S = Sequence(4);
    MDObjectPtr Tracks = Pref->AddChild(*FileDict().PrefaceTracks->GetTypeUL(), true);
    // The preface's track batch owns T1 and T2, and T1 owns S.
    ASSERT_TRUE(Tracks->AddChild()->MakeReference(T1.GetPtr(), Labels::InstanceUID));
    ASSERT_TRUE(Tracks->AddChild()->MakeReference(T2.GetPtr(), Labels::InstanceUID));
    ASSERT_TRUE(T1->MakeReference(*FileDict().Segment->GetTypeUL(), S.GetPtr()));
    // A loop made in memory is registered once and ends.
    ASSERT_TRUE(T2->MakeReference(*FileDict().Segment->GetTypeUL(), T2.GetPtr()));

    PartitionPtr Part = test::NewPartition(Labels::OpenHeader);
    Part->AddMetadata(Pref);
    // The preface, both tracks and the sequence are each registered once. T2 is not registered
    // again through its own Segment.
    EXPECT_EQ(Part->AllObjects.size(), 4u);
    ASSERT_EQ(Part->TopLevelObjects.size(), 1u);
    EXPECT_EQ(Nth(Part->TopLevelObjects, 0).GetPtr(), Pref.GetPtr());
    // Adding the same tree again adds no duplicates.
    Part->AddMetadata(Pref);
    EXPECT_EQ(Part->AllObjects.size(), 4u);

    // Break the loop made here so that the sets can go.
    T2->Child(*FileDict().Segment->GetTypeUL())->MakeReference(S.GetPtr(), Labels::InstanceUID);
    // ClearMetadata empties both lists.
    Part->ClearMetadata();
    EXPECT_TRUE(Part->AllObjects.empty());
    EXPECT_TRUE(Part->TopLevelObjects.empty());
}

// ---- Index segments and essence ---------------------------------------------------

TEST(ReadIndex, SegmentAndFillAfterTheMetadata)
{
    FileDict();
    Bytes Metadata = HeaderMetadata({Sequence(1)});
    MDObjectPtr Segment = test::NewSet(FileDict().IndexTableSegment, 9);
    Segment->SetUInt(Labels::IndexSID, 2);
    Bytes Index = ToBytes(Segment->WriteObject(MDOType::GetDictionaryPrimer()));
    std::size_t SegmentSize = Index.size();
    // The fill after the segment is part of the index byte count.
    Index.KLV(Labels::KLVFill, Bytes().Zeros(40));

    PackFields F;
    F.HeaderBytes = Metadata.size();
    F.IndexBytes = Index.size();
    F.IndexSID = 2;
    Bytes Content = test::PackKLV(Labels::ClosedCompleteHeader, F);
    // 32 bytes of fill (16 + 4 + 12) sit between the pack and the metadata, outside the header
    // byte count.
    Content.KLV(Labels::KLVFill, Bytes().Zeros(12), 4).Add(Metadata).Add(Index);
    ReadResult R = ReadHeader(Content);
    MessageCapture Messages;
    MDObjectListPtr Segments = R.Part->ReadIndex();
    EXPECT_EQ(Errors(Messages.Text()), "");
    ASSERT_EQ(Segments->size(), 1u);
    EXPECT_EQ(Segments->front()->Name(), "IndexTableSegment");
    EXPECT_EQ(Segments->front()->GetUInt(Labels::IndexSID, 0), 2u);
    // The reader stops at the end of the index bytes, trailing fill included, which here is the
    // end of the file.
    EXPECT_EQ(R.File->Tell(), static_cast<Int64>(Content.size()));
    EXPECT_GT(SegmentSize, 0u);
}

TEST(ReadIndex, AnythingElseStopsTheList)
{
    FileDict();
    MDObjectPtr Segment = test::NewSet(FileDict().IndexTableSegment, 9);
    Bytes Index = ToBytes(Segment->WriteObject(MDOType::GetDictionaryPrimer()));
    // A Sequence sits between two index segments.
    Index.Add(ToBytes(Sequence(3)->WriteObject(MDOType::GetDictionaryPrimer())));
    Index.Add(ToBytes(Segment->WriteObject(MDOType::GetDictionaryPrimer())));
    PackFields F;
    F.IndexBytes = Index.size();
    ReadResult R = ReadHeader(test::PackKLV(Labels::OpenBodyPartition, F).Add(Index));
    MessageCapture Messages;
    MDObjectListPtr Segments = R.Part->ReadIndex();
    // The walk stops at the sequence, so the second segment is never reached.
    EXPECT_EQ(Segments->size(), 1u);
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: Expected to find an IndexTableSegment - found TestSequence at 0x"),
              std::string::npos);

    // A count beyond the file ends at the file's end.
    R.Part->Object->SetUInt64(Labels::IndexByteCount, UInt64(1) << 50);
    Messages.Clear();
    EXPECT_EQ(R.Part->ReadIndex()->size(), 1u);
}

// Segments handed over one at a time: each is gone before the next is read,
// and a handler that moves the file does not lose the ones after.
TEST(ReadIndex, SegmentsHandedOverOneAtATime)
{
    FileDict();
    Bytes Index;
    // Three segments with IndexSIDs 4, 5 and 6, each followed by 7 bytes of fill.
    for (UInt32 Sid : {4, 5, 6}) {
        MDObjectPtr Segment = test::NewSet(FileDict().IndexTableSegment, 9);
        Segment->SetUInt(Labels::IndexSID, Sid);
        Index.Add(ToBytes(Segment->WriteObject(MDOType::GetDictionaryPrimer())));
        Index.KLV(Labels::KLVFill, Bytes().Zeros(7));
    }
    PackFields F;
    F.IndexBytes = Index.size();
    ReadResult R = ReadHeader(test::PackKLV(Labels::OpenBodyPartition, F).Add(Index));
    MessageCapture Messages;
    std::vector<UInt32> Seen;
    MDObjectParent Previous;
    R.Part->ReadIndex([&](const MDObjectPtr& Segment) {
        // Previous must be empty on each call, so the segment before has been released by the time
        // the next one arrives.
        EXPECT_FALSE(Previous) << "the segment before is still held";
        Previous = Segment;
        Seen.push_back(Segment->GetUInt(Labels::IndexSID, 0));
        // Moving the file here must not stop the rest from being read, so ReadIndex cannot rely on
        // the position the handler leaves.
        R.File->Seek(0);
    });
    EXPECT_EQ(Seen, (std::vector<UInt32>{4, 5, 6}));
    // The last segment is released too once ReadIndex returns.
    EXPECT_FALSE(Previous);
    EXPECT_EQ(Errors(Messages.Text()), "");
}

TEST(SeekEssence, BodyPartitionWithAndWithoutEssence)
{
    FileDict();
    PackFields F;
    F.BodySID = 1;
    F.This = 0;
    const UL Essence = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01,
                                      0x05, 0x01});
    Bytes WithEssence = test::PackKLV(Labels::ClosedCompleteBodyPartition, F);
    // The fill has a 1-byte length, so it takes 16 + 1 + 5 = 22 bytes.
    WithEssence.KLV(Labels::KLVFill, Bytes().Zeros(5)).KLV(Essence, Bytes{1, 2, 3});
    ReadResult R = ReadHeader(WithEssence);
    ASSERT_TRUE(R.Part->SeekEssence());
    // The essence key sits after the 108-byte pack and the 22 bytes of fill.
    EXPECT_EQ(R.File->Tell(), 108 + 22);

    Bytes Empty = test::PackKLV(Labels::ClosedCompleteBodyPartition, F);
    // The footer's ThisPartition names the offset where the footer actually sits.
    F.This = Empty.size();
    Empty.Add(test::PackKLV(Labels::CompleteFooter, F));
    ReadResult E = ReadHeader(Empty);
    EXPECT_FALSE(E.Part->SeekEssence());
    // With no essence found, FindEssenceStart returns 0.
    EXPECT_EQ(E.Part->FindEssenceStart(0), 0);
}

TEST(SeekEssence, ByteCountsThatDoNotFitAreRefused)
{
    FileDict();
    const UL Essence = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01,
                                      0x05, 0x01});
    const UInt64 Max = 0x7fffffffffffffffULL;
    struct Case {
        UInt64 HeaderBytes, IndexBytes;
        bool Found;
    };
    // The pack is 108 bytes, then 20 bytes of essence (16 + 1 + 3) and 3 zeros, leaving 23 bytes
    // after the pack.
    const Case Cases[] = {
        {0, 0, true},
        {0, 23, true},              // the 23 bytes after the pack: the end of the file
        {0, 24, false},             // one byte past it
        {Max, Max, false},          // the sum overflows
        {Max - 100, 50, false},
        {UInt64(1) << 63, 0, false}, // negative as a position
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.HeaderBytes);
        SCOPED_TRACE(C.IndexBytes);
        PackFields F;
        F.BodySID = 1;
        F.HeaderBytes = C.HeaderBytes;
        F.IndexBytes = C.IndexBytes;
        Bytes Content = test::PackKLV(Labels::ClosedCompleteBodyPartition, F);
        // File layout: 108 + 20 + 3 = 131 bytes.
        Content.KLV(Essence, Bytes{1, 2, 3}).Zeros(3);
        ReadResult R = ReadHeader(Content);
        ASSERT_TRUE(R.Part);
        MessageCapture Messages;
        EXPECT_EQ(R.Part->SeekEssence(), C.Found);
        if (C.Found) {
            EXPECT_EQ(Errors(Messages.Text()), "");
            // With HeaderBytes at 0, the essence search starts IndexBytes past the 108-byte pack.
            // For 23 that is 131, the file's end.
            EXPECT_EQ(R.File->Tell(), static_cast<Int64>(108 + C.IndexBytes));
        } else {
            EXPECT_NE(Messages.Text().find("do not fit in the file - no essence there"), std::string::npos)
                << Messages.Text();
        }
    }
}

// A copy of a pack elsewhere in the file keeps the ThisPartition of its
// original: the copy is taken where it was read, its essence after it, and
// the other place is reported, whether it lies before, beyond the end or
// past every position.
TEST(SeekEssence, PackIsTakenWhereItWasRead)
{
    FileDict();
    const UL Essence = test::MakeKey({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01,
                                      0x05, 0x01});
    // Values tried for the copy's ThisPartition: 0, where the first pack really sits; 2^40, past
    // the file's end; and all ones, which is -1 as an Int64.
    for (UInt64 This : {UInt64(0), UInt64(1) << 40, ~UInt64(0)}) {
        SCOPED_TRACE(This);
        PackFields F;
        F.BodySID = 1;
        Bytes Content = test::PackKLV(Labels::ClosedCompleteBodyPartition, F);
        Content.KLV(Essence, Bytes{1, 2, 3});
        // The first pack plus its 20-byte essence KLV makes the copy start at 128.
        const Int64 Copy = static_cast<Int64>(Content.size());
        F.This = This;
        Content.Add(test::PackKLV(Labels::ClosedCompleteBodyPartition, F));
        Content.KLV(Labels::KLVFill, Bytes().Zeros(5)).KLV(Essence, Bytes{4, 5});
        ReadResult R = ReadHeader(Content);
        R.File->Seek(Copy);
        PartitionPtr Part = R.File->ReadPartition();
        ASSERT_TRUE(Part);
        MessageCapture Messages;
        ASSERT_TRUE(Part->SeekEssence());
        // The essence is found relative to where the copy was read: 128 + 108 + 22 = 258.
        EXPECT_EQ(R.File->Tell(), Copy + 108 + 22);
        EXPECT_NE(Errors(Messages.Text())
                      .find("ThisPartition 0x" + Int64toHexString(static_cast<Int64>(This), 8) +
                            " of ClosedCompleteBodyPartition read at 0x" + Int64toHexString(Copy, 8) +
                            " in file \"Memory File\" names another place"),
                  std::string::npos)
            << Messages.Text();
    }
}

TEST(ReadObject, WholeAndCutShort)
{
    FileDict();
    Bytes Set = ToBytes(Sequence(1, 77)->WriteObject(MDOType::GetDictionaryPrimer()));
    // Ten zero bytes come before the set, so it starts at offset 10.
    Bytes Content = Bytes().Zeros(10).Add(Set);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    File->Seek(10);
    MessageCapture Messages;
    MDObjectPtr Whole = File->ReadObject(nullptr);
    ASSERT_TRUE(Whole);
    EXPECT_EQ(Whole->Name(), "TestSequence");
    // The object records where its key was read.
    EXPECT_EQ(Whole->GetLocation(), 10);
    EXPECT_EQ(Whole->GetUInt64(*FileDict().SequenceLength->GetTypeUL(), 0), 77u);
    EXPECT_EQ(Errors(Messages.Text()), "");

    // Cutting 5 bytes leaves the set's KLV claiming more than the file holds.
    Content.resize(Content.size() - 5);
    File->OpenMemory(DataChunkPtr(new DataChunk(Content.size(), Content.data())), 0);
    File->Seek(10);
    MDObjectPtr Cut = File->ReadObject(nullptr);
    // An object is still returned, built from the bytes available, and the shortfall is reported
    // at 0x0000000a, i.e. 10.
    ASSERT_TRUE(Cut);
    EXPECT_NE(Messages.Text().find("VEVIDO ERROR: Not enough data in file for object TestSequence at 0x0000000a\n"),
              std::string::npos);
    // After the cut set, nothing is left to read, so the next read returns null.
    EXPECT_FALSE(File->ReadObject(nullptr));
}

TEST(LoadMetaDictionaries, NothingToLoad)
{
    PartitionPtr Part = test::NewPartition(Labels::OpenHeader);
    MessageCapture Messages;
    // A partition with no metadata has nothing to load, and LoadMetaDictionaries succeeds without
    // errors.
    EXPECT_TRUE(Part->LoadMetaDictionaries());
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR: "), std::string::npos);
}

} // namespace
} // namespace vevido
