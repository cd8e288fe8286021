// Movie tracks over header metadata built here, passed through KLV bytes and
// parsed: descriptor choice, stream ids and the errors of broken links.
#include <gtest/gtest.h>

#include <string>

#include "MovieTestSupport.h"
#include "core/Exceptions.h"
#include "movie/mxf/Track.h"
#include "mxf/essence/Metadata.h"

namespace QelMxf {
namespace {

namespace L = vevido::Labels;
using namespace test;
using vevido::MDObject;

// Adds nothing to DictionaryTest; each test below builds its own Movie, round-trips it through
// Parsed and constructs track objects over the read-back tracks.
class TrackTest : public DictionaryTest {};

// A material package with a timecode track and one picture or sound track
// whose clip points at the file package's track; the file package's
// Descriptor refers to Descriptor (when given).
struct Movie {
    // Owns both packages; the material package is made primary, so Parsed reads back the material
    // package's tracks and not the file package's.
    vevido::MetadataPtr Meta;
    vevido::PackagePtr Material, File;
    vevido::TrackPtr FileTrack, MaterialTrack;
    vevido::TimecodeComponentPtr Timecode;
    // Read from the file track once it exists, and stays 0 if that track carries no TrackID; tests
    // pass it as the LinkedTrackID of a descriptor that is meant to match.
    UInt32 FileTrackID = 0;

    // Sound selects the kind of both the file track and the material track, so the clip links a
    // picture to a picture or a sound to a sound; WithContainerData decides whether the file
    // package gets stream ids 1 and 2, which PictureTrackWithItsDescriptor reads back as bodySID
    // and indexSID.
    Movie(bool Sound, bool WithContainerData)
    {
        Meta = new vevido::Metadata;
        Material = Meta->AddMaterialPackage(vevido::MakeUMID(4));
        Meta->SetPrimaryPackage(Material);
        vevido::UMIDPtr FileUMID = vevido::MakeUMID(4);
        File = Meta->AddSourcePackage(FileUMID);
        if (WithContainerData) Meta->AddEssenceContainerData(FileUMID, 1, 2);
        // The timecode track is added before the picture or sound track, which is why Tracks[0] is
        // the timecode track and Tracks[1] the other one after parsing; its rate of 30000/1001 is
        // checked as a rounded base of 30 with dropFrame set.
        Timecode = Material->AddTimecodeTrack(Rational(30000, 1001), "Timecode Track")->AddTimecodeComponent(0, -1);
        Rational Rate(30000, 1001);
        FileTrack = Sound ? File->AddSoundTrack(Rate, "Sound Track") : File->AddPictureTrack(Rate, "Picture Track");
        MaterialTrack =
            Sound ? Material->AddSoundTrack(Rate, "Sound Track") : Material->AddPictureTrack(Rate, "Picture Track");
        // Both clips have length 12, which PictureTrack reports as its duration; the material clip
        // is linked to FileTrack at position 0, so the read-back track resolves to the file track
        // through it.
        FileTrack->AddSourceClip(12);
        MaterialTrack->AddSourceClip(12)->LinkToTrack(FileTrack, 0);
        FileTrackID = FileTrack->Object->GetUInt(L::TrackID, 0);
        // Set explicitly so the parsed PictureTrack's trackNumber can be compared against this
        // exact value.
        FileTrack->Object->SetUInt(L::TrackNumber, 0x15010201);
    }

    // Makes a descriptor set that is not yet attached to anything; a negative LinkedTrackID would
    // wrap when cast to UInt32, but the tests pass only FileTrackID, 0, 99 and FileTrackID + 5.
    vevido::MDObjectPtr NewDescriptor(const vevido::UL& Key, Int32 LinkedTrackID)
    {
        vevido::MDObjectPtr Set(new MDObject(Key));
        Set->SetUInt(L::LinkedTrackID, static_cast<UInt32>(LinkedTrackID));
        return Set;
    }

    // Points the file package's Descriptor property at Set through Set's InstanceUID; nothing here
    // checks Set's key or LinkedTrackID, which is what lets the broken-link cases be built.
    void SetDescriptor(const vevido::MDObjectPtr& Set)
    {
        File->Object->AddChild(L::Descriptor, true)->MakeReference(Set.GetPtr(), L::InstanceUID);
    }
};

// The read metadata of a movie and the tracks of its primary package.
struct Parsed {
    ReadBack Back;
    vevido::MetadataPtr Meta;
    std::vector<vevido::TrackPtr> Tracks;

    // Each step returns early on failure and leaves Tracks empty, so tests assert a size of 2
    // before they index Tracks[0] or Tracks[1].
    explicit Parsed(Movie& M) : Back(ThroughKLV({M.Meta->Object}))
    {
        if (!Back.Partition) return;
        Meta = vevido::ParseMetadata(Back.Partition);
        if (!Meta) return;
        vevido::PackagePtr Primary = Meta->GetPrimaryPackage();
        if (!Primary) return;
        for (const vevido::TrackPtr& T : Primary->Tracks) Tracks.push_back(T);
    }
};

TEST_F(TrackTest, PictureTrackWithItsDescriptor)
{
    Movie M(false, true);
    vevido::MDObjectPtr Desc = M.NewDescriptor(L::RGBAEssenceDescriptor, static_cast<Int32>(M.FileTrackID));
    Desc->SetUInt(L::StoredWidth, 77);
    M.SetDescriptor(Desc);
    // An unknown length is written as -1; a missing one reads as 0.
    M.Timecode->Object->RemoveChild(L::ComponentLength);
    Parsed P(M);
    ASSERT_EQ(P.Tracks.size(), 2u);

    // Kind 1 is expected for the timecode track and kind 3 for the picture track below.
    TimecodeTrack Timecode(P.Tracks[0]);
    EXPECT_EQ(Timecode.kind, 1);
    EXPECT_EQ(Timecode.duration(), 0); // no ComponentLength
    EXPECT_EQ(Timecode.roundedTimecodeBase, 30u);
    EXPECT_TRUE(Timecode.dropFrame);
    EXPECT_EQ(Timecode.editRate().Numerator, 30000);
    EXPECT_EQ(Timecode.editRate().Denominator, 1001);

    PictureTrack Picture(P.Tracks[1]);
    EXPECT_EQ(Picture.kind, 3);
    EXPECT_EQ(Picture.duration(), 12);
    EXPECT_EQ(Picture.trackNumber, 0x15010201u);
    EXPECT_EQ(Picture.bodySID, 1u);
    EXPECT_EQ(Picture.indexSID, 2u);
    // The descriptor's class follows from the set's key, and StoredWidth 77 shows that the set's
    // values came through the KLV round trip.
    RGBADescriptor* D = dynamic_cast<RGBADescriptor*>(Picture.descriptor());
    ASSERT_TRUE(D);
    EXPECT_EQ(D->StoredWidth, 77u);
    EXPECT_TRUE(Picture.descriptorObject());
}

// For the generic picture and sound keys, descriptor() is expected to throw NullExc with that
// message; Got then stays "none", which matches the expectation.
TEST_F(TrackTest, DescriptorClassesChosenByKind)
{
    struct Case {
        bool Sound;
        const vevido::UL* Key;
        const char* Expect;
    } Cases[] = {
        {false, &L::MPEG2VideoDescriptor, "MPEG"},
        {false, &L::CDCIEssenceDescriptor, "CDCI"},
        {false, &L::RGBAEssenceDescriptor, "RGBA"},
        {false, &L::GenericPictureEssenceDescriptor, "none"},
        {true, &L::WaveAudioDescriptor, "Wave"},
        {true, &L::AES3PCMDescriptor, "AES3"},
        {true, &L::GenericSoundEssenceDescriptor, "none"},
    };
    for (const Case& C : Cases) {
        Movie M(C.Sound, true);
        M.SetDescriptor(M.NewDescriptor(*C.Key, static_cast<Int32>(M.FileTrackID)));
        Parsed P(M);
        ASSERT_EQ(P.Tracks.size(), 2u);
        std::unique_ptr<SourceTrack> T;
        if (C.Sound)
            T.reset(new SoundTrack(P.Tracks[1]));
        else
            T.reset(new PictureTrack(P.Tracks[1]));
        std::string Got = "none";
        try {
            Descriptor* D = T->descriptor();
            // AES3 is tested before Wave, so a descriptor that passed both casts would be counted
            // as AES3.
            if (dynamic_cast<MPEGDescriptor*>(D))
                Got = "MPEG";
            else if (dynamic_cast<CDCIDescriptor*>(D))
                Got = "CDCI";
            else if (dynamic_cast<RGBADescriptor*>(D))
                Got = "RGBA";
            else if (dynamic_cast<AES3Descriptor*>(D))
                Got = "AES3";
            else if (dynamic_cast<WaveAudioDescriptor*>(D))
                Got = "Wave";
        } catch (const NullExc& E) {
            EXPECT_STREQ(E.what(), "Track has a NULL descriptor");
        }
        EXPECT_EQ(Got, C.Expect) << C.Expect;
    }
}

// Other links to FileTrackID + 5 and does not match; First (CDCI) and Second (RGBA) both link to
// the file track, and the expected CDCI shows that the earliest match in FileDescriptors order is
// used.
TEST_F(TrackTest, FirstMatchingFileDescriptorWins)
{
    Movie M(false, false);
    Int32 ID = static_cast<Int32>(M.FileTrackID);
    vevido::MDObjectPtr Multiple(new MDObject(L::MultipleDescriptor));
    vevido::MDObjectPtr Files = Multiple->AddChild(L::FileDescriptors, true);
    vevido::MDObjectPtr Other = M.NewDescriptor(L::RGBAEssenceDescriptor, ID + 5);
    vevido::MDObjectPtr First = M.NewDescriptor(L::CDCIEssenceDescriptor, ID);
    vevido::MDObjectPtr Second = M.NewDescriptor(L::RGBAEssenceDescriptor, ID);
    // The order of this list is the order of FileDescriptors that the lookup walks.
    for (const vevido::MDObjectPtr& Set : {Other, First, Second})
        Files->AddChild()->MakeReference(Set.GetPtr(), L::InstanceUID);
    M.SetDescriptor(Multiple);
    Parsed P(M);
    ASSERT_EQ(P.Tracks.size(), 2u);
    PictureTrack Picture(P.Tracks[1]);
    EXPECT_TRUE(dynamic_cast<CDCIDescriptor*>(Picture.descriptor()));
    // No essence container data: no stream ids, the track is still made.
    EXPECT_EQ(Picture.bodySID, 0u);
    EXPECT_EQ(Picture.indexSID, 0u);
}

// With SourceTrackID removed from the clip and TrackID removed from the file track, both ids are
// absent, yet the clip is still expected to resolve to that track and to a descriptor set without
// LinkedTrackID.
TEST_F(TrackTest, MissingSourceTrackIDsMatch)
{
    Movie M(false, true);
    M.SetDescriptor(M.NewDescriptor(L::RGBAEssenceDescriptor, 0));
    M.MaterialTrack->Components.front()->Object->RemoveChild(L::SourceTrackID);
    M.FileTrack->Object->RemoveChild(L::TrackID);
    M.SetDescriptor([&] {
        vevido::MDObjectPtr Set(new MDObject(L::RGBAEssenceDescriptor));
        return Set;
    }());
    Parsed P(M);
    ASSERT_EQ(P.Tracks.size(), 2u);
    PictureTrack Picture(P.Tracks[1]);
    EXPECT_EQ(Picture.trackNumber, 0x15010201u);
    EXPECT_TRUE(dynamic_cast<RGBADescriptor*>(Picture.descriptor()));
}

// Each block builds a fresh movie with a single broken link and compares the InputExc message
// thrown when a PictureTrack is constructed over Tracks[1].
TEST_F(TrackTest, BrokenLinksGiveTheirErrors)
{
    {
        // No Descriptor at all.
        Movie M(false, true);
        Parsed P(M);
        EXPECT_EQ(errorOf<InputExc>([&] { PictureTrack T(P.Tracks[1]); }), "No descriptor");
    }
    {
        // A descriptor for another track.
        Movie M(false, true);
        // The expected message shows that a set linked to track 99 is found but is not accepted as
        // this track's descriptor.
        M.SetDescriptor(M.NewDescriptor(L::RGBAEssenceDescriptor, 99));
        Parsed P(M);
        EXPECT_EQ(errorOf<InputExc>([&] { PictureTrack T(P.Tracks[1]); }), "No track descriptor");
    }
    {
        // A Descriptor reference to a set that is not in the file.
        Movie M(false, true);
        vevido::MDObjectPtr Desc = M.NewDescriptor(L::RGBAEssenceDescriptor, static_cast<Int32>(M.FileTrackID));
        M.File->Object->AddChild(L::Descriptor, true)->MakeReference(Desc.GetPtr(), L::InstanceUID);
        M.File->Object->Child(L::Descriptor)->MakeReference(Desc.GetPtr(), L::InstanceUID);
        // Write the package without its descriptor: re-point the reference
        // at an id nothing carries.
        UInt8 Nowhere[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        // The existing Descriptor property is replaced by one whose raw 16-byte value names no
        // written set, so the reader fails with the same message as when there is no Descriptor at
        // all.
        M.File->Object->RemoveChild(L::Descriptor);
        vevido::MDObjectPtr Ref = M.File->Object->AddChild(L::Descriptor, true);
        Ref->ReadValue(Nowhere, 16, nullptr);
        Parsed P(M);
        ASSERT_EQ(P.Tracks.size(), 2u);
        EXPECT_EQ(errorOf<InputExc>([&] { PictureTrack T(P.Tracks[1]); }), "No descriptor");
    }
    {
        // A clip naming a package that is not there.
        Movie M(false, true);
        M.SetDescriptor(M.NewDescriptor(L::RGBAEssenceDescriptor, static_cast<Int32>(M.FileTrackID)));
        vevido::MDObjectPtr Clip = M.MaterialTrack->Components.front()->Object;
        // The remaining bytes are zero; this 32-byte value replaces the clip's SourcePackageID, so
        // the clip names no package in the metadata.
        UInt8 Other[32] = {0x06, 0x0a, 0x2b, 0x34};
        Clip->AddChild(L::SourcePackageID, true)->ReadValue(Other, 32, nullptr);
        Parsed P(M);
        EXPECT_EQ(errorOf<InputExc>([&] { PictureTrack T(P.Tracks[1]); }), "Source package not available");
    }
    {
        // A clip naming a track the package does not have.
        Movie M(false, true);
        M.SetDescriptor(M.NewDescriptor(L::RGBAEssenceDescriptor, static_cast<Int32>(M.FileTrackID)));
        // The clip still names the file package, but track 42 is expected not to be among its
        // tracks.
        M.MaterialTrack->Components.front()->Object->SetUInt(L::SourceTrackID, 42);
        Parsed P(M);
        EXPECT_EQ(errorOf<InputExc>([&] { PictureTrack T(P.Tracks[1]); }), "Couldn't get source track");
    }
    {
        // A picture track without components.
        Movie M(false, true);
        M.SetDescriptor(M.NewDescriptor(L::RGBAEssenceDescriptor, static_cast<Int32>(M.FileTrackID)));
        Parsed P(M);
        // Only the read-back picture track loses its components; the timecode track at Tracks[0]
        // keeps its own.
        P.Tracks[1]->Components.clear();
        EXPECT_EQ(errorOf<InputExc>([&] { PictureTrack T(P.Tracks[1]); }), "No component");
        // The timecode track still has its timecode component, so building a TimecodeTrack is
        // expected to throw no TypeExc, while a SoundTrack over the same track fails because that
        // component is not a source clip.
        EXPECT_EQ(errorOf<TypeExc>([&] { TimecodeTrack T(P.Tracks[0]); }), "(nothing thrown)");
        EXPECT_EQ(errorOf<TypeExc>([&] { SoundTrack T(P.Tracks[0]); }), "Couldn't get source clip");
    }
}

// A default UMID matches no package, and findPackageStreamID returns 0 both when nothing matches
// and when the metadata pointer is null.
TEST_F(TrackTest, LookupsWithoutMatches)
{
    Movie M(false, false);
    vevido::UMID Zero;
    EXPECT_FALSE(findPackageByUID(M.Meta, Zero));
    EXPECT_EQ(findPackageStreamID(M.Meta, Zero, true), 0u);
    EXPECT_EQ(findPackageStreamID(vevido::MetadataPtr(), Zero, false), 0u);
    UInt8 Bytes[32];
    // Copies the file package's own 32-byte PackageUID value, so the lookup must return that exact
    // package object.
    std::memcpy(Bytes, M.File->Object->Child(L::PackageUID)->Value.Data, 32);
    EXPECT_TRUE(findPackageByUID(M.Meta, vevido::UMID(Bytes)).GetPtr() == M.File.GetPtr());
}

} // namespace
} // namespace QelMxf
