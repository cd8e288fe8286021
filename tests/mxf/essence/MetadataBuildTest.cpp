// Building header metadata: the initial tree, packages, tracks, components,
// durations, essence container data and labels, source-clip linking and the
// lifetime of the wrappers.
#include <gtest/gtest.h>

#include "MetadataTestSupport.h"
#include "mxf/essence/TrackKinds.h"

namespace vevido {
namespace {

using test::LabelBytes;
using test::Linked;
using test::ValueBytes;

class Build : public test::MetadataTest {};

// Follows the track's TrackSegment reference to the sequence set that holds the track's
// components.
MDObjectPtr SequenceOf(const TrackPtr& T)
{
    return Linked(T->Object, Labels::TrackSegment);
}

TEST_F(Build, InitialTree)
{
    MetadataPtr Meta(new Metadata());
    MDObjectPtr Pref = Meta->Object;
    ASSERT_TRUE(Pref);
    EXPECT_EQ(Pref->Name(), "Preface");
    // The Preface's outer object is the Metadata wrapper itself, so the set can be mapped back to
    // its wrapper. A new Metadata has a modification time but no partition and no packages.
    EXPECT_EQ(Pref->GetOuter(), static_cast<ObjectInterface*>(Meta.GetPtr()));
    EXPECT_FALSE(Meta->ModificationTime.empty());
    EXPECT_FALSE(Meta->Partition);
    EXPECT_TRUE(Meta->Packages.empty());

    EXPECT_EQ(Pref->GetUInt(Labels::Version, 0), 258u);
    EXPECT_EQ(ValueBytes(Pref->Child(Labels::InstanceUID)).size(), 16u);
    ASSERT_TRUE(Pref->Child(Labels::LastModifiedDate));
    // All three batches exist from the start but are empty, so later additions can append without
    // creating them.
    for (const UL* Batch : {&Labels::Identifications, &Labels::EssenceContainers, &Labels::DMSchemes}) {
        ASSERT_TRUE(Pref->Child(*Batch));
        EXPECT_TRUE(Pref->Child(*Batch)->empty());
    }

    MDObjectPtr Storage = Linked(Pref, Labels::ContentStorageObject);
    ASSERT_TRUE(Storage);
    EXPECT_EQ(Storage->Name(), "ContentStorage");
    // The Preface's ContentStorageObject value is the storage set's InstanceUID, which is how
    // Linked resolves the reference.
    EXPECT_EQ(ValueBytes(Storage->Child(Labels::InstanceUID)),
              ValueBytes(Pref->Child(Labels::ContentStorageObject)));
    ASSERT_TRUE(Storage->Child(Labels::Packages));
    EXPECT_TRUE(Storage->Child(Labels::Packages)->empty());
    ASSERT_TRUE(Storage->Child(Labels::EssenceDataObjects));
    EXPECT_TRUE(Storage->Child(Labels::EssenceDataObjects)->empty());
}

TEST_F(Build, InitialTreeRoundTripsThroughAPartition)
{
    MetadataPtr Meta(new Metadata());
    test::ReadBack R = test::WriteAndReopen(Meta->Object);
    ASSERT_TRUE(R.Part);
    MessageCapture Messages;
    MetadataPtr Back = ParseMetadata(R.Part);
    // Messages captured during parsing must contain no error. The stream operator prints them if
    // they do.
    EXPECT_EQ(Messages.Text().find("ERROR"), std::string::npos) << Messages.Text();
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->Object->GetUInt(Labels::Version, 0), 258u);
    EXPECT_EQ(ValueBytes(Back->Object->Child(Labels::InstanceUID)), ValueBytes(Meta->Object->Child(Labels::InstanceUID)));
    MDObjectPtr Storage = Linked(Back->Object, Labels::ContentStorageObject);
    ASSERT_TRUE(Storage);
    EXPECT_TRUE(Back->Packages.empty());
}

TEST_F(Build, PackagesGetUIDDatesAndAReference)
{
    MetadataPtr Meta(new Metadata());
    UMIDPtr Id = MakeUMID(4);
    PackagePtr Material = Meta->AddMaterialPackage(Id);
    PackagePtr Source = Meta->AddSourcePackage(nullptr);
    // AddPackage takes the set key and a name directly. Passing a null UMID, as in the line above,
    // makes the package generate its own.
    PackagePtr Named = Meta->AddPackage(Labels::SourcePackage, "File Package", nullptr);
    ASSERT_TRUE(Material && Source && Named);

    EXPECT_EQ(Material->Object->Name(), "MaterialPackage");
    EXPECT_EQ(Source->Object->Name(), "SourcePackage");
    EXPECT_EQ(Material->Parent.GetPtr(), Meta.GetPtr());
    EXPECT_EQ(Material->LastTrackID, 0u);
    // A given UMID is copied byte for byte into the 32-byte PackageUID.
    EXPECT_EQ(ValueBytes(Material->Object->Child(Labels::PackageUID)),
              std::string(reinterpret_cast<const char*>(Id->GetValue()), 32));
    // A package without a UMID gets a new one.
    EXPECT_EQ(ValueBytes(Source->Object->Child(Labels::PackageUID)).size(), 32u);
    EXPECT_NE(ValueBytes(Source->Object->Child(Labels::PackageUID)), std::string(32, '\0'));
    EXPECT_FALSE(Material->Object->Child(Labels::PackageName));
    EXPECT_EQ(Named->Object->GetString(Labels::PackageName, ""), "File Package");
    // A new package's creation and modified dates are expected to be equal.
    EXPECT_EQ(Material->Object->GetString(Labels::PackageCreationDate, "x"),
              Material->Object->GetString(Labels::PackageModifiedDate, "y"));
    ASSERT_TRUE(Material->Object->Child(Labels::Tracks));
    EXPECT_TRUE(Material->Object->Child(Labels::Tracks)->empty());
    // Indexing the wrapper by a label returns the same child object as going through
    // Object->Child.
    EXPECT_EQ(Material[Labels::PackageUID].GetPtr(), Material->Object->Child(Labels::PackageUID).GetPtr());

    // Both the wrapper list and the content storage's Packages batch keep the order of addition:
    // material first and the named package last.
    ASSERT_EQ(Meta->Packages.size(), 3u);
    EXPECT_EQ(Meta->Packages.front().GetPtr(), Material.GetPtr());

    MDObjectPtr Packages = Linked(Meta->Object, Labels::ContentStorageObject)->Child(Labels::Packages);
    ASSERT_EQ(Packages->size(), 3u);
    EXPECT_EQ(MDObjectPtr(Packages->front().second->GetLink()).GetPtr(), Material->Object.GetPtr());
    EXPECT_EQ(MDObjectPtr(Packages->back().second->GetLink()).GetPtr(), Named->Object.GetPtr());
}

TEST_F(Build, TrackIDsCountPerPackage)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr First = Meta->AddMaterialPackage();
    PackagePtr Second = Meta->AddSourcePackage();
    Rational Rate(25, 1);
    // Track IDs are counted per package starting at 1. The three tracks here get IDs 1, 2 and 3,
    // and the first track of the second package gets 1 again.
    TrackPtr T1 = First->AddTimecodeTrack(Rate, "Timecode Track");
    TrackPtr T2 = First->AddPictureTrack(Rate, "Picture Track");
    TrackPtr T3 = First->AddSoundTrack(Rational(48000, 1), "");
    TrackPtr S1 = Second->AddPictureTrack(Rate);

    UInt32 Index = 1;
    for (const TrackPtr& T : {T1, T2, T3}) {
        ASSERT_TRUE(T);
        EXPECT_EQ(T->Object->GetUInt(Labels::TrackID, 0), Index++);
        EXPECT_EQ(T->Object->GetUInt(Labels::TrackNumber, 9), 0u);
        EXPECT_EQ(T->Parent.GetPtr(), First.GetPtr());
        EXPECT_EQ(T->TrackType, -1);
    }
    EXPECT_EQ(First->LastTrackID, 3u);
    EXPECT_EQ(S1->Object->GetUInt(Labels::TrackID, 0), 1u);
    EXPECT_EQ(T1->Object->GetString(Labels::TrackName, ""), "Timecode Track");
    // An empty name writes no TrackName child at all, rather than an empty string.
    EXPECT_FALSE(T3->Object->Child(Labels::TrackName));
    // EditRate is looked up by its string name here, with the rational stored as Numerator and
    // Denominator children.
    EXPECT_EQ(T3->Object->Child(std::string("EditRate"))->GetInt("Numerator", 0), 48000);
    EXPECT_EQ(T3->Object->Child(std::string("EditRate"))->GetInt("Denominator", 0), 1);
    EXPECT_EQ(T2->GetParent().GetPtr(), First.GetPtr());
    EXPECT_EQ(T2[Labels::TrackID]->GetUInt(), 2u);

    ASSERT_EQ(First->Tracks.size(), 3u);
    MDObjectPtr Tracks = First->Object->Child(Labels::Tracks);
    ASSERT_EQ(Tracks->size(), 3u);
    EXPECT_EQ(MDObjectPtr(Tracks->back().second->GetLink()).GetPtr(), T3->Object.GetPtr());

    // Each track has its sequence with the data definition and an unknown length.
    MDObjectPtr Seq = SequenceOf(T2);
    ASSERT_TRUE(Seq);
    EXPECT_EQ(Seq->Name(), "Sequence");
    EXPECT_EQ(ValueBytes(Seq->Child(Labels::ComponentDataDefinition)), LabelBytes(Labels::PictureEssenceTrack));
    EXPECT_EQ(ValueBytes(SequenceOf(T1)->Child(Labels::ComponentDataDefinition)),
              LabelBytes(Labels::SMPTE12MTimecodeTrack));
    EXPECT_EQ(ValueBytes(SequenceOf(T3)->Child(Labels::ComponentDataDefinition)), LabelBytes(Labels::SoundEssenceTrack));
    // The sequence's length is expected to be a distinguished value that reads back as -1 while no
    // component has a known duration.
    EXPECT_TRUE(Seq->Child(Labels::ComponentLength)->IsDValue());
    EXPECT_EQ(Seq->Child(Labels::ComponentLength)->GetInt64(), -1);
    ASSERT_TRUE(Seq->Child(Labels::StructuralComponents));
    EXPECT_TRUE(Seq->Child(Labels::StructuralComponents)->empty());

    EXPECT_EQ(T1->GetKind(), 1);
    EXPECT_EQ(T2->GetKind(), 3);
    EXPECT_EQ(T3->GetKind(), 4);
}

TEST_F(Build, InitTrackWithoutParentFails)
{
    TrackPtr Orphan(new Track(Labels::Track));
    MessageCapture Messages;
    // InitTrack refuses a track whose Parent is unset. It logs the message below and writes
    // neither a name nor a sequence.
    EXPECT_FALSE(Orphan->InitTrack(ULPtr(new UL(Labels::PictureEssenceTrack)), Rational(25, 1), "Name"));
    EXPECT_NE(Messages.Text().find("Parent not set before calling Track::InitTrack()"), std::string::npos);
    EXPECT_FALSE(Orphan->Object->Child(Labels::TrackName));
    EXPECT_FALSE(Orphan->Object->Child(Labels::TrackSegment));
}

TEST_F(Build, SourceClipStartsUnlinkedWithUnknownLength)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Pkg = Meta->AddMaterialPackage();
    TrackPtr T = Pkg->AddPictureTrack(Rational(25, 1));
    SourceClipPtr Clip = T->AddSourceClip(-1);
    ASSERT_TRUE(Clip);
    MDObjectPtr Set = Clip->Object;
    EXPECT_EQ(Set->Name(), "SourceClip");
    EXPECT_TRUE(Set->Child(Labels::ComponentLength)->IsDValue());
    // An unlinked clip has a zero-filled SourcePackageID, source track 0 and start 0 until
    // LinkToTrack or LinkToSource writes them.
    EXPECT_EQ(ValueBytes(Set->Child(Labels::SourcePackageID)), std::string(32, '\0'));
    EXPECT_EQ(Set->GetUInt(Labels::SourceTrackID, 9), 0u);
    EXPECT_EQ(Set->GetInt64(Labels::StartPosition, 9), 0);
    EXPECT_EQ(ValueBytes(Set->Child(Labels::ComponentDataDefinition)), LabelBytes(Labels::PictureEssenceTrack));
    EXPECT_EQ(Clip->Parent.GetPtr(), T.GetPtr());
    ASSERT_EQ(T->Components.size(), 1u);
    // The clip wrapper is kept both in the track's Components list and, as its set, in the
    // sequence's StructuralComponents batch.
    EXPECT_EQ(T->Components.front().GetPtr(), static_cast<Component*>(Clip.GetPtr()));

    MDObjectPtr Structural = SequenceOf(T)->Child(Labels::StructuralComponents);
    ASSERT_EQ(Structural->size(), 1u);
    EXPECT_EQ(MDObjectPtr(Structural->front().second->GetLink()).GetPtr(), Set.GetPtr());
    // Building a SourceClipPtr from the set finds the existing wrapper through its outer, while a
    // TimecodeComponentPtr built from the same set is null.
    EXPECT_EQ(SourceClipPtr(Set).GetPtr(), Clip.GetPtr());
    EXPECT_FALSE(TimecodeComponentPtr(Set));

    // A clip added with a known duration sets it, and the sequence follows.
    TrackPtr T2 = Pkg->AddSoundTrack(Rational(48000, 1));
    // A known duration such as 480 is written to the clip and, being the only component, becomes
    // the sequence length as well.
    SourceClipPtr Known = T2->AddSourceClip(480);
    EXPECT_EQ(Known->Object->GetInt64(Labels::ComponentLength, 0), 480);
    EXPECT_EQ(SequenceOf(T2)->GetInt64(Labels::ComponentLength, 0), 480);
}

// Timecode base and drop frame from the track's edit rate.
struct TimecodeCase {
    Int32 Numerator;
    Int32 Denominator;
    UInt32 Base;
    UInt32 Drop;
    bool Reported;
};

TEST_F(Build, TimecodeBaseFromEditRate)
{
    // Examples: 30000/1001 expects base 30 with drop frame, while 25/1 expects base 25 without.
    // Zero or negative parts, 0x7fffffff/1, and 131071/2 (just above 65535) are reported and give
    // base 0. 65535/1 is accepted.
    const TimecodeCase Cases[] = {
        {25, 1, 25, 0, false},        {30000, 1001, 30, 1, false}, {24000, 1001, 24, 1, false},
        {50, 1, 50, 0, false},        {60000, 1001, 60, 1, false}, {24, 1, 24, 0, false},
        {25, 0, 0, 0, true},          {0, 1, 0, 0, true},          {-25, 1, 0, 0, true},
        {25, -1, 0, 0, true},         {0x7fffffff, 1, 0, 0, true}, {65535, 1, 65535, 0, false},
        {131071, 2, 0, 0, true},
    };
    for (const TimecodeCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Numerator) + "/" + std::to_string(C.Denominator));
        MetadataPtr Meta(new Metadata());
        TrackPtr T = Meta->AddMaterialPackage()->AddTimecodeTrack(Rational(C.Numerator, C.Denominator), "Timecode Track");
        // The capture starts after the track is added, so only messages from AddTimecodeComponent
        // are checked.
        MessageCapture Messages;
        TimecodeComponentPtr TC = T->AddTimecodeComponent(0, -1);
        ASSERT_TRUE(TC);
        EXPECT_EQ(TC->Object->GetUInt(Labels::RoundedTimecodeBase, 999), C.Base);
        EXPECT_EQ(TC->Object->GetUInt(Labels::DropFrame, 9), C.Drop);
        std::string Expected = "Invalid edit rate " + std::to_string(C.Numerator) + "/"
                               + std::to_string(C.Denominator) + " for timecode track";
        EXPECT_EQ(Messages.Text().find(Expected) != std::string::npos, C.Reported) << Messages.Text();
    }
}

TEST_F(Build, TimecodeComponentWithoutEditRate)
{
    MetadataPtr Meta(new Metadata());
    TrackPtr T = Meta->AddMaterialPackage()->AddTimecodeTrack(Rational(25, 1));
    // With the EditRate child removed, the timecode component falls back to base 1 and no drop
    // frame, and the test expects no failure.
    T->Object->RemoveChild(Labels::EditRate);
    TimecodeComponentPtr TC = T->AddTimecodeComponent(10, -1);
    EXPECT_EQ(TC->Object->GetUInt(Labels::RoundedTimecodeBase, 999), 1u);
    EXPECT_EQ(TC->Object->GetUInt(Labels::DropFrame, 9), 0u);
}

TEST_F(Build, TimecodeComponentSet)
{
    MetadataPtr Meta(new Metadata());
    TrackPtr T = Meta->AddMaterialPackage()->AddTimecodeTrack(Rational(25, 1));
    TimecodeComponentPtr TC = T->AddTimecodeComponent(90000, -1);
    MDObjectPtr Set = TC->Object;
    EXPECT_EQ(Set->GetInt64(Labels::StartTimecode, 0), 90000);
    EXPECT_TRUE(Set->Child(Labels::ComponentLength)->IsDValue());
    EXPECT_EQ(ValueBytes(Set->Child(Labels::ComponentDataDefinition)), LabelBytes(Labels::SMPTE12MTimecodeTrack));
    EXPECT_EQ(TC->Parent.GetPtr(), T.GetPtr());
    // Not in the track's list; the sequence holds its set.
    EXPECT_TRUE(T->Components.empty());
    ASSERT_EQ(SequenceOf(T)->Child(Labels::StructuralComponents)->size(), 1u);

    // Releasing the wrapper frees it at once; the set stays in the sequence.
    ParentPtr<Component> Watch(TC.GetPtr());
    TC = nullptr;
    EXPECT_FALSE(Watch);
    MDObjectPtr Kept(SequenceOf(T)->Child(Labels::StructuralComponents)->front().second->GetLink());
    ASSERT_TRUE(Kept);
    EXPECT_EQ(Kept.GetPtr(), Set.GetPtr());
    EXPECT_EQ(Kept->GetOuter(), nullptr);

    // The explicit form with a known duration.
    TimecodeComponentPtr Explicit = T->AddTimecodeComponent(30, true, 0, 250);
    EXPECT_EQ(Explicit->Object->GetUInt(Labels::RoundedTimecodeBase, 0), 30u);
    EXPECT_EQ(Explicit->Object->GetUInt(Labels::DropFrame, 0), 1u);
    EXPECT_EQ(Explicit->Object->GetInt64(Labels::ComponentLength, 0), 250);
    // The first component still has an unknown length.
    EXPECT_TRUE(SequenceOf(T)->Child(Labels::ComponentLength)->IsDValue());
}

TEST_F(Build, DurationsPropagateToTheSequence)
{
    MetadataPtr Meta(new Metadata());
    TrackPtr T = Meta->AddMaterialPackage()->AddPictureTrack(Rational(25, 1));
    SourceClipPtr A = T->AddSourceClip(-1);
    MDObjectPtr Seq = SequenceOf(T);

    // With one component, a duration of 100 makes the sequence 100 and CalculateDuration 100.
    A->SetDuration(100);
    EXPECT_EQ(A->Object->GetInt64(Labels::ComponentLength, 0), 100);
    EXPECT_EQ(Seq->GetInt64(Labels::ComponentLength, 0), 100);
    EXPECT_EQ(T->CalculateDuration(), 100);

    // Adding a clip of unknown length makes the sequence unknown. Setting A again does not restore
    // it, and CalculateDuration gives -1 while any component is unknown.
    SourceClipPtr B = T->AddSourceClip(-1);
    EXPECT_TRUE(Seq->Child(Labels::ComponentLength)->IsDValue());
    A->SetDuration(100);
    EXPECT_TRUE(Seq->Child(Labels::ComponentLength)->IsDValue());
    EXPECT_EQ(T->CalculateDuration(), -1);

    // Once B is known, the sequence becomes the sum: 100 + 50 = 150.
    B->SetDuration(50);
    EXPECT_EQ(Seq->GetInt64(Labels::ComponentLength, 0), 150);
    EXPECT_EQ(T->UpdateDuration(), 150);

    // Setting -1 turns the length back into the distinguished value on the clip and on the
    // sequence.
    A->SetDuration(-1);
    EXPECT_TRUE(A->Object->Child(Labels::ComponentLength)->IsDValue());
    EXPECT_TRUE(Seq->Child(Labels::ComponentLength)->IsDValue());

    // A component without a parent track changes only itself.
    SmartPtr<Component> Loose(new Component(Labels::SourceClip));
    Loose->SetDuration(7);
    EXPECT_EQ(Loose->Object->GetInt64(Labels::ComponentLength, 0), 7);
    Loose->SetDuration(-1);
    EXPECT_TRUE(Loose->Object->Child(Labels::ComponentLength)->IsDValue());
}

TEST_F(Build, EmptyTrackHasZeroDuration)
{
    MetadataPtr Meta(new Metadata());
    TrackPtr T = Meta->AddMaterialPackage()->AddPictureTrack(Rational(25, 1));
    // A track with a sequence but no components has duration 0, and UpdateDuration writes that 0
    // into the sequence.
    EXPECT_EQ(T->CalculateDuration(), 0);
    EXPECT_EQ(T->UpdateDuration(), 0);
    EXPECT_EQ(SequenceOf(T)->GetInt64(Labels::ComponentLength, -5), 0);
    // A track built without a parent has no sequence, so both calls give -1.
    TrackPtr Bare(new Track(Labels::Track));
    EXPECT_EQ(Bare->CalculateDuration(), -1);
    EXPECT_EQ(Bare->UpdateDuration(), -1);
}

TEST_F(Build, OperationalPatternAndPrimaryPackage)
{
    MetadataPtr Meta(new Metadata());
    Meta->SetOperationalPattern(Labels::MXFOP1a);
    EXPECT_EQ(ValueBytes(Meta->Object->Child(Labels::OperationalPattern)), LabelBytes(Labels::MXFOP1a));
    PackagePtr Material = Meta->AddMaterialPackage();
    PackagePtr Source = Meta->AddSourcePackage();
    // The last SetPrimaryPackage wins. It is stored as the chosen package set's InstanceUID.
    Meta->SetPrimaryPackage(Source);
    EXPECT_EQ(Meta->GetPrimaryPackage().GetPtr(), Source.GetPtr());
    Meta->SetPrimaryPackage(Material);
    EXPECT_EQ(Meta->GetPrimaryPackage().GetPtr(), Material.GetPtr());
    EXPECT_EQ(ValueBytes(Meta->Object->Child(Labels::PrimaryPackage)),
              ValueBytes(Material->Object->Child(Labels::InstanceUID)));
}

TEST_F(Build, EssenceContainerDataAndLabels)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Source = Meta->AddSourcePackage(MakeUMID(4));
    // Rebuilds the source package's UMID from its 32-byte PackageUID value, or passes a null
    // pointer if the value has another size.
    UMIDPtr Id(new UMID(ValueBytes(Source->Object->Child(Labels::PackageUID)).size() == 32
                            ? Source->Object->Child(Labels::PackageUID)->WriteValue()->Data
                            : nullptr));
    // The essence container data links to the package by its UMID and stores BodySID 1 and
    // IndexSID 2 as given.
    EXPECT_TRUE(Meta->AddEssenceContainerData(Id, 1, 2));

    MDObjectPtr Data = Linked(Meta->Object, Labels::ContentStorageObject)->Child(Labels::EssenceDataObjects);
    ASSERT_EQ(Data->size(), 1u);
    MDObjectPtr Set(Data->front().second->GetLink());
    ASSERT_TRUE(Set);
    EXPECT_EQ(Set->Name(), "EssenceContainerData");
    EXPECT_EQ(ValueBytes(Set->Child(Labels::LinkedPackageUID)), ValueBytes(Source->Object->Child(Labels::PackageUID)));
    EXPECT_EQ(Set->GetUInt(Labels::BodySID, 0), 1u);
    EXPECT_EQ(Set->GetUInt(Labels::IndexSID, 0), 2u);

    UL Other(Labels::MXFOP1a);
    // Labels are kept once, in the order first added. The repeated picture label leaves two
    // entries.
    Meta->AddEssenceContainerLabel(Labels::PictureEssenceTrack);
    Meta->AddEssenceContainerLabel(Other);
    Meta->AddEssenceContainerLabel(Labels::PictureEssenceTrack);
    MDObjectPtr Containers = Meta->Object->Child(Labels::EssenceContainers);
    ASSERT_EQ(Containers->size(), 2u);
    EXPECT_EQ(ValueBytes(Containers->front().second), LabelBytes(Labels::PictureEssenceTrack));
    EXPECT_EQ(ValueBytes(Containers->back().second), LabelBytes(Other));
    // A label already there changes nothing.
    Meta->Object->ClearModified();
    Meta->AddEssenceContainerLabel(Other);
    EXPECT_FALSE(Meta->Object->IsModified());

    // Without a content storage the data is dropped.
    Meta->Object->RemoveChild(Labels::ContentStorageObject);
    EXPECT_FALSE(Meta->AddEssenceContainerData(Id, 1, 2));
    PackagePtr Lost = Meta->AddMaterialPackage();
    ASSERT_TRUE(Lost);
    EXPECT_EQ(Meta->Packages.size(), 2u);
}

TEST_F(Build, LinkToTrackWritesOnlyWhatDiffers)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Material = Meta->AddMaterialPackage();
    PackagePtr Source = Meta->AddSourcePackage();
    Source->AddTimecodeTrack(Rational(25, 1));
    TrackPtr FileTrack = Source->AddPictureTrack(Rational(25, 1));
    SourceClipPtr Clip = Material->AddPictureTrack(Rational(25, 1))->AddSourceClip(-1);

    // Linking writes the source package's UID and the file track's ID. That ID is 2 because the
    // timecode track took ID 1.
    EXPECT_TRUE(Clip->LinkToTrack(FileTrack, 0));
    EXPECT_EQ(ValueBytes(Clip->Object->Child(Labels::SourcePackageID)),
              ValueBytes(Source->Object->Child(Labels::PackageUID)));
    EXPECT_EQ(Clip->Object->GetUInt(Labels::SourceTrackID, 0), 2u);
    EXPECT_EQ(Clip->Object->GetInt64(Labels::StartPosition, 9), 0);

    // The same link again writes nothing.
    Clip->Object->ClearModified();
    // Only values that differ are written, so an identical link returns true yet leaves the clip
    // unmodified, while a new start of 12 marks it modified.
    EXPECT_TRUE(Clip->LinkToTrack(FileTrack, 0));
    EXPECT_FALSE(Clip->Object->IsModified());
    // A new start is written.
    EXPECT_TRUE(Clip->LinkToTrack(FileTrack, 12));
    EXPECT_TRUE(Clip->Object->IsModified());
    EXPECT_EQ(Clip->Object->GetInt64(Labels::StartPosition, 0), 12);

    // A null track fails.
    EXPECT_FALSE(Clip->LinkToTrack(TrackPtr(), 0));
    // A track that belongs to no package has no UMID to link to.
    TrackPtr Orphan(new Track(Labels::Track));
    Clip->Object->ClearModified();
    // A track without a parent package fails and leaves the clip unmodified.
    EXPECT_FALSE(Clip->LinkToTrack(Orphan, 0));
    EXPECT_FALSE(Clip->Object->IsModified());
}

TEST_F(Build, LinkToSourceWritesAllThree)
{
    MetadataPtr Meta(new Metadata());
    SourceClipPtr Clip = Meta->AddMaterialPackage()->AddPictureTrack(Rational(25, 1))->AddSourceClip(-1);
    UMIDPtr Id = MakeUMID(4);
    // LinkToSource writes package ID, track 3 and start 5.
    EXPECT_TRUE(Clip->LinkToSource(Id, 3, 5));
    EXPECT_EQ(ValueBytes(Clip->Object->Child(Labels::SourcePackageID)),
              std::string(reinterpret_cast<const char*>(Id->GetValue()), 32));
    EXPECT_EQ(Clip->Object->GetUInt(Labels::SourceTrackID, 0), 3u);
    EXPECT_EQ(Clip->Object->GetInt64(Labels::StartPosition, 0), 5);
    Clip->Object->ClearModified();
    // Unlike LinkToTrack, repeating LinkToSource with the same values still marks all three
    // children modified.
    EXPECT_TRUE(Clip->LinkToSource(Id, 3, 5));
    EXPECT_TRUE(Clip->Object->Child(Labels::StartPosition)->IsModified());
    EXPECT_TRUE(Clip->Object->Child(Labels::SourceTrackID)->IsModified());
    EXPECT_TRUE(Clip->Object->Child(Labels::SourcePackageID)->IsModified());

    // No UMID: nothing to link to.
    Clip->Object->ClearModified();
    // A null UMID fails without touching the clip.
    EXPECT_FALSE(Clip->LinkToSource(UMIDPtr(), 1, 0));
    EXPECT_FALSE(Clip->Object->IsModified());
}

TEST_F(Build, OtherComponentsRefuseLinks)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Source = Meta->AddSourcePackage();
    TrackPtr FileTrack = Source->AddPictureTrack(Rational(25, 1));
    TimecodeComponentPtr TC = Meta->AddMaterialPackage()->AddTimecodeTrack(Rational(25, 1))->AddTimecodeComponent();
    MDObjectPtr DMSet(new MDObject(Labels::DMSegment));
    DMSegmentPtr DM(new DMSegment(DMSet));
    SmartPtr<Component> Plain(new Component(Labels::SourceClip));

    // A timecode component, a DM segment and a plain Component built on a SourceClip key all
    // refuse both kinds of link and stay unmodified.
    for (Component* C : {static_cast<Component*>(TC.GetPtr()), static_cast<Component*>(DM.GetPtr()), Plain.GetPtr()}) {
        C->Object->ClearModified();
        EXPECT_FALSE(C->LinkToSource(MakeUMID(4), 1, 0));
        EXPECT_FALSE(C->LinkToTrack(FileTrack, 0));
        EXPECT_FALSE(C->Object->IsModified());
    }
}

TEST_F(Build, DroppingTheMetadataFreesItsWrappers)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Pkg = Meta->AddMaterialPackage();
    TrackPtr Kept = Pkg->AddPictureTrack(Rational(25, 1));
    SourceClipPtr Clip = Kept->AddSourceClip(-1);
    ParentPtr<Metadata> WatchMeta(Meta.GetPtr());
    ParentPtr<Package> WatchPkg(Pkg.GetPtr());
    ParentPtr<Component> WatchClip(Clip.GetPtr());
    // Releasing the test's references to the metadata, package and clip frees the metadata and
    // package wrappers.
    Pkg = nullptr;
    Clip = nullptr;
    Meta = nullptr;

    EXPECT_FALSE(WatchMeta);
    EXPECT_FALSE(WatchPkg);
    // The track kept here lives on, without its package; its clip with it.
    ASSERT_TRUE(Kept);
    EXPECT_FALSE(Kept->Parent);
    EXPECT_TRUE(WatchClip);
    EXPECT_EQ(Kept->Object->GetUInt(Labels::TrackID, 0), 1u);
    Kept = nullptr;
    EXPECT_FALSE(WatchClip);
}

TEST_F(Build, WrappingASetTwicePointsAtTheNewer)
{
    MDObjectPtr Set(new MDObject(Labels::Track));
    TrackPtr First(new Track(Set));
    // Wrapping the same set twice makes its outer point at the newer wrapper, so TrackPtr(Set)
    // resolves to Second.
    TrackPtr Second(new Track(Set));
    EXPECT_EQ(First->TrackType, -1);
    EXPECT_EQ(Second->TrackType, -1);
    EXPECT_FALSE(Second->Parent);
    EXPECT_EQ(Set->GetOuter(), static_cast<ObjectInterface*>(Second.GetPtr()));
    EXPECT_EQ(TrackPtr(Set).GetPtr(), Second.GetPtr());
    // Dropping the older wrapper leaves the outer on Second. Once Second is dropped too, neither a
    // TrackPtr nor a PackagePtr can be built from the set.
    First = nullptr;
    EXPECT_EQ(TrackPtr(Set).GetPtr(), Second.GetPtr());
    Second = nullptr;
    EXPECT_FALSE(TrackPtr(Set));
    EXPECT_FALSE(PackagePtr(Set));
}

} // namespace
} // namespace vevido
