// Reading header metadata: header partitions written to memory and read
// back, then wrapped; the primary package; lookups; wrappers made anew once
// the old ones died; damaged and self-referencing trees.
#include <gtest/gtest.h>

#include "MetadataTestSupport.h"
#include "mxf/essence/TrackKinds.h"

namespace vevido {
namespace {

using test::LabelBytes;
using test::Linked;
using test::ValueBytes;

// Test fixture for parsing; the shared base loads the compiled-in dictionary once for the suite,
// before any set can be built or read.
class Parse : public test::MetadataTest {};

// Bundles one round trip. R is kept alongside the parsed wrapper so that the memory file and
// partition stay alive for as long as the test inspects the wrapper and its sets.
struct Parsed {
    test::ReadBack R;
    MetadataPtr Meta;
    std::string Messages;
};

// Writes the roots as a closed complete header in memory and reads the partition pack back. It
// then parses that pack's metadata. Messages from both the writing and the parsing are captured,
// so tests can look for errors or warnings in either step.
Parsed ReadBackAndParse(std::initializer_list<MDObjectPtr> Roots)
{
    Parsed P;
    // The capture is made before writing, so messages from WriteAndReopen are included as well as
    // those from ParseMetadata.
    MessageCapture Messages;
    P.R = test::WriteAndReopen(Roots);
    EXPECT_TRUE(P.R.Part);
    // If the pack could not be read back, the EXPECT_TRUE has already recorded a failure. The
    // result is returned with Meta null and Messages empty, and the caller's ASSERT then stops the
    // test.
    if (!P.R.Part) return P;
    P.Meta = ParseMetadata(P.R.Part);
    P.Messages = Messages.Text();
    return P;
}

Parsed ReadBackAndParse(const MDObjectPtr& Root)
{
    return ReadBackAndParse({Root});
}

// Read-back sets are new objects, so tests compare the InstanceUID bytes as written rather than
// pointers. For example, the Preface before and after the round trip yield equal strings.
std::string UIDOf(const MDObjectPtr& Set)
{
    return ValueBytes(Set->Child(Labels::InstanceUID));
}

// A random UUID written into a new element of a reference batch, unlinked.
void AddDanglingElement(const MDObjectPtr& Set, const UL& Batch, const UInt8* UID = nullptr)
{
    // Random is always constructed but is used only when no UID is given. SetData stores the 16
    // bytes raw, so no link is made. The element names either no set at all or whichever set UID
    // belongs to.
    UUID Random;
    MDObjectPtr Element = Set->AddChild(Batch)->AddChild();
    // A fatal assertion inside a void helper returns only from the helper, not from the calling
    // test.
    ASSERT_TRUE(Element);
    Element->SetData(16, UID ? UID : Random.GetValue());
}

// Builds an OP1a tree with a material package and a source package. Each package has the same
// three tracks. The test checks that every wrapper level points to its parent, and that each set
// leads back to its wrapper.
TEST_F(Parse, WholeTree)
{
    MetadataPtr Meta(new Metadata());
    Meta->SetOperationalPattern(Labels::MXFOP1a);
    PackagePtr Material = Meta->AddMaterialPackage(MakeUMID(4));
    Meta->SetPrimaryPackage(Material);
    PackagePtr Source = Meta->AddSourcePackage(MakeUMID(4));
    Meta->AddEssenceContainerData(MakeUMID(4), 1, 2);
    // Because the tracks are added in this order, the expected kinds below line up with track
    // order: index 0 is the timecode track (1), index 1 is picture (3) and index 2 is sound (4).
    for (const PackagePtr& Pkg : {Material, Source}) {
        Pkg->AddTimecodeTrack(Rational(25, 1), "Timecode Track")->AddTimecodeComponent(0, -1);
        Pkg->AddPictureTrack(Rational(25, 1), "Picture Track")->AddSourceClip(-1);
        Pkg->AddSoundTrack(Rational(48000, 1), "Sound Track")->AddSourceClip(-1);
    }

    Parsed P = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(P.Meta);
    EXPECT_EQ(P.Messages.find("ERROR"), std::string::npos) << P.Messages;
    // The parsed wrapper remembers the partition it came from.
    EXPECT_EQ(P.Meta->Partition.GetPtr(), P.R.Part.GetPtr());
    EXPECT_FALSE(P.Meta->ModificationTime.empty());
    EXPECT_EQ(UIDOf(P.Meta->Object), UIDOf(Meta->Object));
    // Building a MetadataPtr from the set returns the existing wrapper, not a new one; the same
    // holds for packages, tracks and components below.
    EXPECT_EQ(MetadataPtr(P.Meta->Object).GetPtr(), P.Meta.GetPtr());

    ASSERT_EQ(P.Meta->Packages.size(), 2u);
    PackagePtr Primary = P.Meta->GetPrimaryPackage();
    ASSERT_TRUE(Primary);
    // The material package is primary and was added first, so it is also the first entry of
    // Packages.
    EXPECT_EQ(Primary.GetPtr(), P.Meta->Packages.front().GetPtr());
    EXPECT_EQ(ValueBytes(Primary->Object->Child(Labels::PackageUID)),
              ValueBytes(Material->Object->Child(Labels::PackageUID)));

    for (const PackagePtr& Pkg : P.Meta->Packages) {
        EXPECT_EQ(Pkg->Parent.GetPtr(), P.Meta.GetPtr());
        // Three tracks were added to each package, and the largest TrackID among them is 3.
        EXPECT_EQ(Pkg->LastTrackID, 3u);
        EXPECT_EQ(PackagePtr(Pkg->Object).GetPtr(), Pkg.GetPtr());
        ASSERT_EQ(Pkg->Tracks.size(), 3u);
        const Int32 Kinds[] = {1, 3, 4};
        int Index = 0;
        for (const TrackPtr& T : Pkg->Tracks) {
            // Tags any failure with the track index, so a wrong kind can be traced to its track.
            SCOPED_TRACE(Index);
            EXPECT_EQ(T->Parent.GetPtr(), Pkg.GetPtr());
            EXPECT_EQ(T->TrackType, Kinds[Index]);
            EXPECT_EQ(T->GetKind(), Kinds[Index]);
            ASSERT_EQ(T->Components.size(), 1u);
            const SmartPtr<Component>& C = T->Components.front();
            EXPECT_EQ(C->Parent.GetPtr(), T.GetPtr());
            // The timecode component's set converts only to a TimecodeComponent wrapper. The
            // rounded base of 25 comes from the 25/1 rate given when the track was added.
            if (Index == 0) {
                EXPECT_EQ(TimecodeComponentPtr(C->Object).GetPtr(), C.GetPtr());
                EXPECT_FALSE(SourceClipPtr(C->Object));
                EXPECT_EQ(C->Object->GetUInt(Labels::RoundedTimecodeBase, 0), 25u);
            } else {
                EXPECT_EQ(SourceClipPtr(C->Object).GetPtr(), C.GetPtr());
                EXPECT_FALSE(TimecodeComponentPtr(C->Object));
            }
            ++Index;
        }
    }
    EXPECT_EQ(P.Meta->Packages.front()->Tracks.front()->Object->GetString(Labels::TrackName, ""), "Timecode Track");

    // Parsing again gives the same wrappers and walks nothing anew.
    MetadataPtr Again = P.R.Part->ParseMetadata();
    // The partition's own ParseMetadata returns the wrapper already built, with its package list
    // unchanged.
    EXPECT_EQ(Again.GetPtr(), P.Meta.GetPtr());
    EXPECT_EQ(Again->Packages.size(), 2u);
}

// When the partition was built in memory around a live wrapper's set, parsing returns that same
// wrapper. Parsing also records the partition in the wrapper.
TEST_F(Parse, PartitionBuiltInMemoryGivesTheWrapperItHolds)
{
    MetadataPtr Meta(new Metadata());
    Meta->AddMaterialPackage();
    PartitionPtr Part(new Partition(Labels::ClosedCompleteHeader));
    Part->AddMetadata(Meta.GetPtr());
    MetadataPtr Found = ParseMetadata(Part);
    EXPECT_EQ(Found.GetPtr(), Meta.GetPtr());
    EXPECT_EQ(Meta->Partition.GetPtr(), Part.GetPtr());
    EXPECT_EQ(Meta->Packages.size(), 1u);
}

// Once the only external pointer to the first wrapper tree is dropped, its wrappers die while the
// sets, held by the partition, survive. A second parse must then build new wrappers around those
// same sets.
TEST_F(Parse, NewWrappersOnceTheOldDied)
{
    MetadataPtr Meta(new Metadata());
    Meta->AddMaterialPackage()->AddPictureTrack(Rational(25, 1))->AddSourceClip(-1);
    test::ReadBack R = test::WriteAndReopen(Meta->Object);
    ASSERT_TRUE(R.Part);

    MetadataPtr First = ParseMetadata(R.Part);
    ASSERT_TRUE(First);
    // Watchers that do not keep the wrappers alive; the expectations below show that they turn
    // null once First is released.
    ParentPtr<Metadata> WatchMeta(First.GetPtr());
    ParentPtr<Track> WatchTrack(First->Packages.front()->Tracks.front().GetPtr());
    MDObjectPtr ClipSet = First->Packages.front()->Tracks.front()->Components.front()->Object;
    // Dropping First releases the metadata wrapper. The test expects the track wrapper to go with
    // it.
    First = nullptr;
    EXPECT_FALSE(WatchMeta);
    EXPECT_FALSE(WatchTrack);
    // The sets outlive their wrappers and point at none.
    EXPECT_EQ(ClipSet->GetOuter(), nullptr);
    EXPECT_FALSE(SourceClipPtr(ClipSet));

    MetadataPtr Second = ParseMetadata(R.Part);
    ASSERT_TRUE(Second);
    ASSERT_EQ(Second->Packages.size(), 1u);
    ASSERT_EQ(Second->Packages.front()->Tracks.size(), 1u);
    TrackPtr T = Second->Packages.front()->Tracks.front();
    ASSERT_EQ(T->Components.size(), 1u);
    // The new component wrapper sits on the very set that outlived the old one.
    EXPECT_EQ(T->Components.front()->Object.GetPtr(), ClipSet.GetPtr());
    EXPECT_EQ(SourceClipPtr(ClipSet).GetPtr(), T->Components.front().GetPtr());
    EXPECT_EQ(T->TrackType, 3);
}

// A lone Preface with no ContentStorage still parses, and its package list is empty.
TEST_F(Parse, PrefaceOnly)
{
    MDObjectPtr Pref(new MDObject(Labels::Preface));
    UUID Id;
    Pref->SetValue(Labels::InstanceUID, DataChunk(16, Id.GetValue()));
    Pref->SetUInt(Labels::Version, 258);
    Parsed P = ReadBackAndParse(Pref);
    ASSERT_TRUE(P.Meta);
    EXPECT_TRUE(P.Meta->Packages.empty());
    // This capture starts after parsing, so only what GetPrimaryPackage reports is examined.
    MessageCapture Messages;
    EXPECT_FALSE(P.Meta->GetPrimaryPackage());
    EXPECT_NE(Messages.Text().find("Could not locate a ContentStorage/Packages in the header metadata!"),
              std::string::npos);
}

// Without a Preface, parsing yields nothing even though the one set was read into AllObjects.
TEST_F(Parse, NoPrefaceOrNoMetadata)
{
    MDObjectPtr Storage(new MDObject(Labels::ContentStorage));
    UUID Id;
    Storage->SetValue(Labels::InstanceUID, DataChunk(16, Id.GetValue()));
    Storage->AddChild(Labels::Packages);
    Parsed P = ReadBackAndParse(Storage);
    EXPECT_FALSE(P.Meta);
    EXPECT_EQ(P.R.Part->AllObjects.size(), 1u);

    // A header that announces no metadata is not read.
    PartitionPtr Out(new Partition(Labels::ClosedCompleteHeader));
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Out, false);
    File->Seek(0);
    PartitionPtr Back = File->ReadPartition();
    ASSERT_TRUE(Back);
    // The pack written without metadata carries a HeaderByteCount of 0, and parsing then gives
    // nothing. A null partition also gives nothing.
    EXPECT_EQ(Back->Object->GetInt64(Labels::HeaderByteCount, -1), 0);
    EXPECT_FALSE(ParseMetadata(Back));
    EXPECT_FALSE(ParseMetadata(PartitionPtr()));
}

// When two Prefaces are written, the first in write order is taken. Swapping the order swaps the
// result: A brings one package, while B brings none.
TEST_F(Parse, TwoPrefacesTheFirstIsTaken)
{
    MetadataPtr A(new Metadata());
    A->AddMaterialPackage();
    MetadataPtr B(new Metadata());
    Parsed P = ReadBackAndParse({A->Object, B->Object});
    ASSERT_TRUE(P.Meta);
    EXPECT_EQ(UIDOf(P.Meta->Object), UIDOf(A->Object));
    EXPECT_EQ(P.Meta->Packages.size(), 1u);

    Parsed Q = ReadBackAndParse({B->Object, A->Object});
    ASSERT_TRUE(Q.Meta);
    EXPECT_EQ(UIDOf(Q.Meta->Object), UIDOf(B->Object));
    EXPECT_TRUE(Q.Meta->Packages.empty());
}

// The Preface here is only reachable through a strong reference from another set, so it is not top
// level. Parsing must therefore search AllObjects to find it.
TEST_F(Parse, PrefaceOwnedByAnotherSetIsFoundInAllObjects)
{
    MetadataPtr Meta(new Metadata());
    Meta->AddMaterialPackage();
    // Another content storage that strongly refers to the Preface.
    MDObjectPtr Owner(new MDObject(Labels::ContentStorage));
    Owner->AddReference(Labels::Packages, Meta->Object.GetPtr());
    Parsed P = ReadBackAndParse(Owner);
    ASSERT_TRUE(P.Meta);
    // Proves that the Preface was not among the top-level sets, so the lookup went beyond them.
    for (const MDObjectPtr& Set : P.R.Part->TopLevelObjects) EXPECT_FALSE(Set->IsA(Labels::Preface));
    EXPECT_EQ(UIDOf(P.Meta->Object), UIDOf(Meta->Object));
    EXPECT_EQ(P.Meta->Packages.size(), 1u);
}

// Without a PrimaryPackage property, the first material package in Packages order is taken. The
// source package was added first, so that is the second entry.
TEST_F(Parse, PrimaryPackage)
{
    // Without PrimaryPackage: the first material package.
    MetadataPtr Meta(new Metadata());
    Meta->AddSourcePackage();
    PackagePtr FirstMaterial = Meta->AddMaterialPackage();
    Meta->AddMaterialPackage();
    Parsed P = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(P.Meta);
    ASSERT_EQ(P.Meta->Packages.size(), 3u);
    PackagePtr Primary = P.Meta->GetPrimaryPackage();
    ASSERT_TRUE(Primary);
    EXPECT_EQ(Primary.GetPtr(), (++P.Meta->Packages.begin())->GetPtr());
    EXPECT_EQ(UIDOf(Primary->Object), UIDOf(FirstMaterial->Object));

    // An unresolved PrimaryPackage names none, even with material packages.
    UUID Nowhere;
    // The PrimaryPackage UUID names no set. The test expects no package at all rather than a
    // fallback to the first material package.
    Meta->Object->AddChild(Labels::PrimaryPackage)->SetData(16, Nowhere.GetValue());
    Parsed Q = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(Q.Meta);
    EXPECT_EQ(Q.Meta->Packages.size(), 3u);
    EXPECT_FALSE(Q.Meta->GetPrimaryPackage());
}

// Package references that resolve to nothing, or to a set of another class, are left out. The
// remaining packages keep their order, A then B.
TEST_F(Parse, UnreadPackagesAreSkipped)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr A = Meta->AddMaterialPackage();
    MDObjectPtr Storage = Linked(Meta->Object, Labels::ContentStorageObject);
    AddDanglingElement(Storage, Labels::Packages);
    PackagePtr B = Meta->AddSourcePackage();
    // An element that names a set of another class.
    AddDanglingElement(Storage, Labels::Packages, Storage->Child(Labels::InstanceUID)->Value.Data);

    Parsed P = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(P.Meta);
    ASSERT_EQ(P.Meta->Packages.size(), 2u);
    EXPECT_EQ(UIDOf(P.Meta->Packages.front()->Object), UIDOf(A->Object));
    EXPECT_EQ(UIDOf(P.Meta->Packages.back()->Object), UIDOf(B->Object));
}

// The TrackIDs 3 and 0xFFFFFFFF are compared as unsigned, so 0xFFFFFFFF wins. Compared as signed
// it would be -1 and lose to 3. A package with no tracks gets 0.
TEST_F(Parse, LastTrackIDIsTheLargestUnsigned)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Pkg = Meta->AddMaterialPackage();
    Pkg->AddPictureTrack(Rational(25, 1))->Object->SetUInt(Labels::TrackID, 3);
    Pkg->AddPictureTrack(Rational(25, 1))->Object->SetUInt(Labels::TrackID, 0xFFFFFFFFu);
    Meta->AddSourcePackage();
    Parsed P = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(P.Meta);
    ASSERT_EQ(P.Meta->Packages.size(), 2u);
    EXPECT_EQ(P.Meta->Packages.front()->LastTrackID, 0xFFFFFFFFu);
    EXPECT_EQ(P.Meta->Packages.back()->LastTrackID, 0u);
}

TEST_F(Parse, SequenceContents)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Pkg = Meta->AddMaterialPackage();

    // Filler, clip, timecode: the filler gets no wrapper, the timecode decides.
    TrackPtr Mixed = Pkg->AddPictureTrack(Rational(25, 1));
    MDObjectPtr Filler(new MDObject(Labels::Filler));
    Linked(Mixed->Object, Labels::TrackSegment)->AddReference(Labels::StructuralComponents, Filler.GetPtr());
    Mixed->AddSourceClip(-1);
    Mixed->AddTimecodeComponent(0, -1);

    // Timecode then a picture clip: the clip no longer decides.
    TrackPtr TimecodeFirst = Pkg->AddPictureTrack(Rational(25, 1));
    TimecodeFirst->AddTimecodeComponent(0, -1);
    TimecodeFirst->AddSourceClip(-1);

    // A clip whose picture label carries another version byte.
    TrackPtr Versioned = Pkg->AddSoundTrack(Rational(25, 1));
    // The label is copied from PictureEssenceTrack and only byte 7, the version byte, is changed.
    // The sound track is still expected to be kind 3 (picture), so kind matching ignores that
    // byte.
    UInt8 V2[16];
    std::memcpy(V2, Labels::PictureEssenceTrack.GetValue(), 16);
    V2[7] = 2;
    Versioned->AddSourceClip(-1)->Object->SetValue(Labels::ComponentDataDefinition, DataChunk(16, V2));

    // A clip with a label of no kind: the sequence's definition decides.
    TrackPtr Odd = Pkg->AddSoundTrack(Rational(25, 1));
    // The operational-pattern label matches no track kind, so the sound sequence's definition
    // gives kind 4.
    Odd->AddSourceClip(-1)->Object->SetValue(Labels::ComponentDataDefinition, DataChunk(16, Labels::MXFOP1a.GetValue()));

    // A descriptive metadata segment.
    TrackPtr Described = Pkg->AddTrack(ULPtr(new UL(Labels::DescriptiveMetadataTrack)), Rational(25, 1));
    MDObjectPtr Segment(new MDObject(Labels::DMSegment));
    Linked(Described->Object, Labels::TrackSegment)->AddReference(Labels::StructuralComponents, Segment.GetPtr());

    // The segment is a single clip, not a sequence.
    TrackPtr Direct = Pkg->AddPictureTrack(Rational(25, 1));
    MDObjectPtr Clip(new MDObject(Labels::SourceClip));
    Clip->SetValue(Labels::ComponentDataDefinition, DataChunk(16, Labels::PictureEssenceTrack.GetValue()));
    Direct->Object->MakeReference(Labels::TrackSegment, Clip.GetPtr());

    Parsed P = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(P.Meta);
    ASSERT_EQ(P.Meta->Packages.size(), 1u);
    // The tracks are copied into a vector so they can be indexed; the comments above follow the
    // same order.
    std::vector<TrackPtr> Tracks(P.Meta->Packages.front()->Tracks.begin(), P.Meta->Packages.front()->Tracks.end());
    ASSERT_EQ(Tracks.size(), 6u);

    ASSERT_EQ(Tracks[0]->Components.size(), 2u);
    EXPECT_TRUE(SourceClipPtr(Tracks[0]->Components.front()->Object));
    EXPECT_TRUE(TimecodeComponentPtr(Tracks[0]->Components.back()->Object));
    EXPECT_EQ(Tracks[0]->TrackType, 1);

    EXPECT_EQ(Tracks[1]->Components.size(), 2u);
    EXPECT_EQ(Tracks[1]->TrackType, 1);

    EXPECT_EQ(Tracks[2]->TrackType, 3);
    EXPECT_EQ(Tracks[3]->TrackType, 4);

    ASSERT_EQ(Tracks[4]->Components.size(), 1u);
    EXPECT_TRUE(DMSegmentPtr(Tracks[4]->Components.front()->Object));
    EXPECT_EQ(Tracks[4]->TrackType, 2);
    EXPECT_FALSE(Tracks[4]->Components.front()->LinkToTrack(Tracks[0], 0));

    EXPECT_TRUE(Tracks[5]->Components.empty());
    EXPECT_EQ(Tracks[5]->TrackType, -1);
    EXPECT_EQ(Tracks[5]->GetKind(), 3);
}

// Three sets each list themselves as a strong child: the sequence, the package and the storage.
// Parsing reports a loop and skips those entries, leaving one package, one track and one
// component.
TEST_F(Parse, SetsThatReferenceThemselvesEnd)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Pkg = Meta->AddMaterialPackage();
    TrackPtr T = Pkg->AddPictureTrack(Rational(25, 1));
    T->AddSourceClip(-1);
    MDObjectPtr Seq = Linked(T->Object, Labels::TrackSegment);
    AddDanglingElement(Seq, Labels::StructuralComponents, Seq->Child(Labels::InstanceUID)->Value.Data);
    AddDanglingElement(Pkg->Object, Labels::Tracks, Pkg->Object->Child(Labels::InstanceUID)->Value.Data);
    MDObjectPtr Storage = Linked(Meta->Object, Labels::ContentStorageObject);
    AddDanglingElement(Storage, Labels::Packages, Storage->Child(Labels::InstanceUID)->Value.Data);

    Parsed P = ReadBackAndParse(Meta->Object);
    ASSERT_TRUE(P.Meta);
    EXPECT_NE(P.Messages.find("would make a loop of strong references"), std::string::npos);
    ASSERT_EQ(P.Meta->Packages.size(), 1u);
    ASSERT_EQ(P.Meta->Packages.front()->Tracks.size(), 1u);
    EXPECT_EQ(P.Meta->Packages.front()->Tracks.front()->Components.size(), 1u);
    EXPECT_EQ(P.Meta->Packages.front()->Tracks.front()->TrackType, 3);
}

// A header that another tool wrote.
TEST_F(Parse, ForeignFile)
{
    MXFFilePtr File(new MXFFile);
    // A small MPEG-2 file written by FFmpeg, read from the test data directory.
    ASSERT_TRUE(File->Open(std::string(VYR_TEST_DATA_DIR) + "/mxf/ffmpeg_mpeg2_3frames.mxf", true));
    MessageCapture Messages;
    PartitionPtr Master = File->ReadMasterPartition();
    ASSERT_TRUE(Master);
    MetadataPtr Meta = ParseMetadata(Master);
    ASSERT_TRUE(Meta);
    // Nothing of it is reported: the version values are five 16-bit numbers.
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR: "), std::string::npos) << Messages.Text();
    // Finds the Identification set among all read sets, to check that its ToolkitVersion holds
    // five entries.
    MDObjectPtr Ident;
    for (const MDObjectPtr& Set : Master->AllObjects)
        if (Set->IsA(Labels::Identification)) Ident = Set;
    ASSERT_TRUE(Ident);
    ASSERT_TRUE(Ident->Child(Labels::ToolkitVersion));
    EXPECT_EQ(Ident->Child(Labels::ToolkitVersion)->size(), 5u);
    EXPECT_EQ(Meta->Packages.size(), 2u);

    PackagePtr Primary = Meta->GetPrimaryPackage();
    ASSERT_TRUE(Primary);
    EXPECT_TRUE(Primary->Object->IsA(Labels::MaterialPackage));
    std::vector<Int32> Kinds;
    for (const TrackPtr& T : Primary->Tracks) {
        Kinds.push_back(T->GetKind());
        EXPECT_FALSE(T->Components.empty());
        EXPECT_EQ(T->Parent.GetPtr(), Primary.GetPtr());
    }
    // The primary package has a timecode track and then a picture track, so the kinds are 1 and 3,
    // and the largest TrackID is 2.
    EXPECT_EQ(Kinds, (std::vector<Int32>{1, 3}));
    EXPECT_EQ(Primary->LastTrackID, 2u);

    // The material package's picture clip names the file package's track.
    SourceClipPtr Clip(Primary->Tracks.back()->Components.front()->Object);
    ASSERT_TRUE(Clip);
    // The file package is whichever package is not primary; the order of Packages is not assumed.
    PackagePtr FilePackage = Meta->Packages.front().GetPtr() == Primary.GetPtr() ? Meta->Packages.back()
                                                                                  : Meta->Packages.front();
    EXPECT_EQ(ValueBytes(Clip->Object->Child(Labels::SourcePackageID)),
              ValueBytes(FilePackage->Object->Child(Labels::PackageUID)));
    // The wrappers and the partition are released before the file is closed.
    Meta = nullptr;
    Master = nullptr;
    File->Close();
}

// ParseObject of each wrapper class refuses a Preface set, except Metadata's. A null set gives
// nothing, and a second call on the Preface returns the wrapper already made.
TEST_F(Parse, ParseObjectChecksTheClass)
{
    MDObjectPtr Pref(new MDObject(Labels::Preface));
    EXPECT_FALSE(Package::ParseObject(Pref));
    EXPECT_FALSE(Track::ParseObject(Pref));
    EXPECT_FALSE(SourceClip::ParseObject(Pref));
    EXPECT_FALSE(TimecodeComponent::ParseObject(Pref));
    EXPECT_FALSE(DMSegment::ParseObject(Pref));
    EXPECT_FALSE(Metadata::ParseObject(MDObjectPtr()));
    MetadataPtr Meta = Metadata::ParseObject(Pref);
    ASSERT_TRUE(Meta);
    EXPECT_EQ(Metadata::ParseObject(Pref).GetPtr(), Meta.GetPtr());

    // A set wrapped by a wrapper of another class gets none of this class.
    MDObjectPtr ClipSet(new MDObject(Labels::SourceClip));
    // A plain Component wrapper claims the clip set first. SourceClip::ParseObject then refuses
    // the set and leaves its outer pointing at the plain wrapper.
    SmartPtr<Component> Plain(new Component(ClipSet));
    EXPECT_FALSE(SourceClip::ParseObject(ClipSet));
    EXPECT_EQ(ClipSet->GetOuter(), static_cast<ObjectInterface*>(Plain.GetPtr()));
}

} // namespace
} // namespace vevido
