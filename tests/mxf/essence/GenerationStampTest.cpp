// Generation stamping: the first stamp, a stamp with nothing changed, and
// which sets a later stamp marks.
#include <gtest/gtest.h>

#include "MetadataTestSupport.h"

namespace vevido {
namespace {

using test::Linked;
using test::ValueBytes;

class Stamp : public test::MetadataTest {};

// Builds the Identification set that serves as the template for each stamp. The tests expect
// StampGenerationUIDs to append a copy of it, so its two names show up in the stored
// identifications while the template itself stays without a ThisGenerationUID.
MDObjectPtr NewIdent()
{
    MDObjectPtr Ident(new MDObject(Labels::Identification));
    Ident->SetString(Labels::CompanyName, "Test Company");
    Ident->SetString(Labels::ProductName, "Test Product");
    return Ident;
}

// Returns the set that the Index-th entry of the Preface's Identifications batch links to. It
// returns a null pointer when the batch is missing or has Index entries or fewer, e.g. Index 1 on
// a one-entry batch.
MDObjectPtr IdentAt(const MetadataPtr& Meta, size_t Index)
{
    MDObjectPtr Ids = Meta->Object->Child(Labels::Identifications);
    if (!Ids || Ids->size() <= Index) return MDObjectPtr();
    auto it = Ids->begin();
    std::advance(it, Index);
    return MDObjectPtr(it->second->GetLink());
}

// False for a null set as well as for a set with no GenerationUID child, so a missing
// identification reads as unstamped.
bool HasGeneration(const MDObjectPtr& Set)
{
    return Set && Set->Child(Labels::GenerationUID);
}

TEST_F(Stamp, FirstStampWritesNoGenerationUID)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Pkg = Meta->AddMaterialPackage();
    TrackPtr T = Pkg->AddPictureTrack(Rational(25, 1));
    T->AddSourceClip(-1);
    MDObjectPtr Ident = NewIdent();

    // The first stamp returns true and appends a copy of Ident. The stored set is a different
    // object, carries a 16-byte ThisGenerationUID and a ModificationDate equal to the Preface's
    // LastModifiedDate, while Ident gains no ThisGenerationUID.
    EXPECT_TRUE(Meta->StampGenerationUIDs(Ident));
    MDObjectPtr First = IdentAt(Meta, 0);
    ASSERT_TRUE(First);
    EXPECT_NE(First.GetPtr(), Ident.GetPtr());
    EXPECT_FALSE(Ident->Child(Labels::ThisGenerationUID));
    EXPECT_EQ(First->GetString(Labels::ProductName, ""), "Test Product");
    EXPECT_EQ(ValueBytes(First->Child(Labels::ThisGenerationUID)).size(), 16u);
    EXPECT_EQ(First->GetString(Labels::ModificationDate, "x"), Meta->Object->GetString(Labels::LastModifiedDate, "y"));
    ASSERT_TRUE(First->Child(Labels::InstanceUID));

    // On the first stamp no set gets a GenerationUID, not even the new identification. The
    // modified flags of the Preface, the package and the content storage are cleared.
    EXPECT_FALSE(HasGeneration(Meta->Object));
    EXPECT_FALSE(HasGeneration(Pkg->Object));
    EXPECT_FALSE(HasGeneration(T->Object));
    EXPECT_FALSE(HasGeneration(First));
    EXPECT_FALSE(Meta->Object->IsModified());
    EXPECT_FALSE(Pkg->Object->IsModified());
    EXPECT_FALSE(Linked(Meta->Object, Labels::ContentStorageObject)->IsModified());

    // At once again: nothing changed, nothing appended.
    std::string Time = Meta->ModificationTime;
    // With nothing modified, a second stamp returns false even when given an explicit time. It
    // appends no identification and leaves ModificationTime as it was.
    EXPECT_FALSE(Meta->StampGenerationUIDs(Ident, "2030-01-01 00:00:00.000"));
    EXPECT_EQ(Meta->Object->Child(Labels::Identifications)->size(), 1u);
    EXPECT_EQ(Meta->ModificationTime, Time);
}

TEST_F(Stamp, OnlyChangedSetsAreStamped)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Material = Meta->AddMaterialPackage();
    TrackPtr MaterialTrack = Material->AddPictureTrack(Rational(25, 1));
    MDObjectPtr Ident = NewIdent();
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));

    // Add a package with a track and a clip, and nothing else.
    PackagePtr Source = Meta->AddSourcePackage();
    TrackPtr T = Source->AddPictureTrack(Rational(25, 1));
    SourceClipPtr Clip = T->AddSourceClip(-1);
    // This stamp sees only the sets created or grown since the first one, so its new
    // identification gets a ThisGenerationUID that differs from the first.
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));

    ASSERT_EQ(Meta->Object->Child(Labels::Identifications)->size(), 2u);
    std::string Generation = ValueBytes(IdentAt(Meta, 1)->Child(Labels::ThisGenerationUID));
    ASSERT_EQ(Generation.size(), 16u);
    EXPECT_NE(Generation, ValueBytes(IdentAt(Meta, 0)->Child(Labels::ThisGenerationUID)));

    // The content storage is stamped because its Packages batch gained an entry. The new package,
    // its track, the track's sequence and the clip are stamped because they are new. Each gets the
    // second generation and has its modified flag cleared.
    MDObjectPtr Storage = Linked(Meta->Object, Labels::ContentStorageObject);
    for (const MDObjectPtr& Set :
         {Storage, Source->Object, T->Object, Linked(T->Object, Labels::TrackSegment), Clip->Object}) {
        SCOPED_TRACE(Set->Name());
        EXPECT_EQ(ValueBytes(Set->Child(Labels::GenerationUID)), Generation);
        EXPECT_FALSE(Set->IsModified());
    }
    // Untouched since the first stamp: no generation.
    EXPECT_FALSE(HasGeneration(Meta->Object));
    EXPECT_FALSE(HasGeneration(Material->Object));
    EXPECT_FALSE(HasGeneration(MaterialTrack->Object));
    EXPECT_FALSE(HasGeneration(IdentAt(Meta, 0)));
    // The second identification is itself new in this stamp, yet it gets no GenerationUID either.
    EXPECT_FALSE(HasGeneration(IdentAt(Meta, 1)));
}

TEST_F(Stamp, ChangedPrefaceAndDurations)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Material = Meta->AddMaterialPackage();
    TrackPtr T = Material->AddPictureTrack(Rational(25, 1));
    SourceClipPtr Clip = T->AddSourceClip(-1);
    MDObjectPtr Ident = NewIdent();
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));

    // Setting the operational pattern modifies the Preface. Setting the clip duration modifies the
    // clip and, by propagation, its sequence, but neither the track set nor the package.
    Meta->SetOperationalPattern(Labels::MXFOP1a);
    Clip->SetDuration(10);
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident, "2031-02-03 04:05:06.000"));
    std::string Generation = ValueBytes(IdentAt(Meta, 1)->Child(Labels::ThisGenerationUID));
    EXPECT_EQ(ValueBytes(Meta->Object->Child(Labels::GenerationUID)), Generation);
    EXPECT_EQ(ValueBytes(Clip->Object->Child(Labels::GenerationUID)), Generation);
    EXPECT_EQ(ValueBytes(Linked(T->Object, Labels::TrackSegment)->Child(Labels::GenerationUID)), Generation);
    // The track set and the package did not change.
    EXPECT_FALSE(HasGeneration(T->Object));
    EXPECT_FALSE(HasGeneration(Material->Object));

    // A given time becomes ModificationTime before LastModifiedDate is set.
    EXPECT_EQ(Meta->ModificationTime, "2031-02-03 04:05:06.000");
    EXPECT_EQ(Meta->Object->GetString(Labels::LastModifiedDate, ""),
              IdentAt(Meta, 1)->GetString(Labels::ModificationDate, "x"));
    // The first identification keeps the date of the first stamp, so the two dates differ.
    EXPECT_NE(IdentAt(Meta, 0)->GetString(Labels::ModificationDate, ""),
              IdentAt(Meta, 1)->GetString(Labels::ModificationDate, ""));
}

TEST_F(Stamp, TemplateDateIsKept)
{
    MetadataPtr Meta(new Metadata());
    MDObjectPtr Ident = NewIdent();
    // A ModificationDate already on the template is expected to be copied into every
    // identification unchanged. The given time still goes to ModificationTime and
    // LastModifiedDate.
    Ident->SetString(Labels::ModificationDate, "2001-01-01 00:00:00.000");
    std::string Kept = Ident->GetString(Labels::ModificationDate, "");
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));
    Meta->AddMaterialPackage();
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident, "2032-01-01 00:00:00.000"));
    EXPECT_EQ(IdentAt(Meta, 0)->GetString(Labels::ModificationDate, ""), Kept);
    EXPECT_EQ(IdentAt(Meta, 1)->GetString(Labels::ModificationDate, ""), Kept);
    EXPECT_EQ(Meta->ModificationTime, "2032-01-01 00:00:00.000");
    EXPECT_NE(Meta->Object->GetString(Labels::LastModifiedDate, ""), Kept);
}

TEST_F(Stamp, RelinkingTheSameTrackDoesNotRestamp)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Material = Meta->AddMaterialPackage();
    PackagePtr Source = Meta->AddSourcePackage();
    TrackPtr FileTrack = Source->AddPictureTrack(Rational(25, 1));
    SourceClipPtr Clip = Material->AddPictureTrack(Rational(25, 1))->AddSourceClip(-1);
    ASSERT_TRUE(Clip->LinkToTrack(FileTrack, 0));
    MDObjectPtr Ident = NewIdent();
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));
    // Linking to the same track and start writes no value, so nothing is marked modified and the
    // next stamp returns false.
    ASSERT_TRUE(Clip->LinkToTrack(FileTrack, 0));
    EXPECT_FALSE(Meta->StampGenerationUIDs(Ident));
}

TEST_F(Stamp, StampedHeaderRoundTrips)
{
    MetadataPtr Meta(new Metadata());
    PackagePtr Material = Meta->AddMaterialPackage();
    Material->AddPictureTrack(Rational(25, 1))->AddSourceClip(-1);
    MDObjectPtr Ident = NewIdent();
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));
    // The new source package makes the second stamp return true, and its package set gets the
    // second generation.
    Meta->AddSourcePackage();
    ASSERT_TRUE(Meta->StampGenerationUIDs(Ident));

    // After the Preface tree is written and parsed again, the second identification's
    // ThisGenerationUID and the last package's GenerationUID must survive. The check on
    // Packages.back() relies on the parsed Packages keeping the order in which the packages were
    // added.
    test::ReadBack R = test::WriteAndReopen(Meta->Object);
    ASSERT_TRUE(R.Part);
    MetadataPtr Back = ParseMetadata(R.Part);
    ASSERT_TRUE(Back);
    ASSERT_EQ(Back->Object->Child(Labels::Identifications)->size(), 2u);
    EXPECT_EQ(ValueBytes(IdentAt(Back, 1)->Child(Labels::ThisGenerationUID)),
              ValueBytes(IdentAt(Meta, 1)->Child(Labels::ThisGenerationUID)));
    EXPECT_EQ(IdentAt(Back, 1)->GetString(Labels::ProductName, ""), "Test Product");
    ASSERT_EQ(Back->Packages.size(), 2u);
    EXPECT_EQ(ValueBytes(Back->Packages.back()->Object->Child(Labels::GenerationUID)),
              ValueBytes(IdentAt(Meta, 1)->Child(Labels::ThisGenerationUID)));
}

} // namespace
} // namespace vevido
