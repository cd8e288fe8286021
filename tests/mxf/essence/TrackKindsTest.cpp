// Track kinds: the label table, the word and label-text rules, the
// hex-digit compare, and Track::GetKind over sequences and definition sets.
#include <gtest/gtest.h>

#include "MetadataTestSupport.h"
#include "mxf/essence/TrackKinds.h"

namespace vevido {
namespace {

using test::Linked;

class Kinds : public test::MetadataTest {};

UL WithVersion(const UL& Label, UInt8 Version)
{
    UInt8 Bytes[16];
    std::memcpy(Bytes, Label.GetValue(), 16);
    Bytes[7] = Version;
    return UL(Bytes);
}

TEST_F(Kinds, LabelTable)
{
    const struct {
        const UL* Label;
        TrackType Kind;
    } Rows[] = {
        {&Labels::SMPTE12MTimecodeTrack, 1}, {&Labels::SMPTE12MTimecodeActiveUserBitsTrack, 1},
        {&Labels::SMPTE309MTimecodeTrack, 1}, {&Labels::PictureEssenceTrack, 3},
        {&Labels::SoundEssenceTrack, 4},     {&Labels::DataEssenceTrack, 5},
        {&Labels::DescriptiveMetadataTrack, 2},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Label->GetString());
        EXPECT_EQ(LookupTrackType(*Row.Label), Row.Kind);
        // Identical labels only: another version byte is not in the table.
        EXPECT_EQ(LookupTrackType(WithVersion(*Row.Label, 2)), -1);
    }
    EXPECT_EQ(LookupTrackType(Labels::MXFOP1a), -1);
    EXPECT_EQ(TrackTypeTable.size(), 7u);
    BuildTrackTypeTable();
    EXPECT_EQ(TrackTypeTable.size(), 7u);
}

TEST_F(Kinds, TextRules)
{
    const struct {
        const char* Text;
        TrackType Kind;
    } Cases[] = {
        {"Picture ", 3},
        {"DataEssence ", -1},        // one word, not in the table; ends in a space
        {"Essence", 0},              // no word, ends in a letter, no label text
        {"Essence ", -1},
        {"Sound and Picture", 4},    // the first recognised word decides
        {"  timecode", 1},
        {"video-track", 3},
        {"Audio", 4},
        {"data", 5},
        {"Descriptive", 2},
        {"metadata", 2},
        {"dm", 2},
        {"", 0},
        {"123", -1},
        {"{060E2B34-0401-0101-0103-020202000000}", -1},   // ends in a brace
        {"060e2b34040101010103020301000000 x", 6},       // no word, the hex digits spell a label text
        {"060E2B34.0401.0101.0103.020302000000.y", 7},
        {"Picture\xc3\xa9", 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(TrackTypeFromText(C.Text), C.Kind);
    }
}

TEST_F(Kinds, CompareHexDigits)
{
    EXPECT_EQ(CompareHexDigits("{060e2b34-0401-0101-0103-020101000000}", "060E2B3404010101010302010100000 0"), 0);
    EXPECT_EQ(CompareHexDigits("ab", "AB"), 0);
    EXPECT_EQ(CompareHexDigits("a", "b"), -1);
    EXPECT_EQ(CompareHexDigits("b", "a"), 1);
    EXPECT_EQ(CompareHexDigits("ab", "abc"), -1);
    EXPECT_EQ(CompareHexDigits("abc", "ab"), 1);
    EXPECT_EQ(CompareHexDigits("x-y-z", ""), 0);
    EXPECT_EQ(CompareHexDigits(nullptr, ""), 0);
}

// A track whose sequence carries the given data definition label.
TrackPtr TrackWithDefinition(const MetadataPtr& Meta, const UL& Def)
{
    TrackPtr T = Meta->AddMaterialPackage()->AddTrack(ULPtr(new UL(Def)), Rational(25, 1), "");
    return T;
}

TEST_F(Kinds, GetKindFromTheSequence)
{
    MetadataPtr Meta(new Metadata());
    EXPECT_EQ(TrackWithDefinition(Meta, Labels::SMPTE12MTimecodeActiveUserBitsTrack)->GetKind(), 1);
    EXPECT_EQ(TrackWithDefinition(Meta, Labels::DescriptiveMetadataTrack)->GetKind(), 2);
    EXPECT_EQ(TrackWithDefinition(Meta, WithVersion(Labels::PictureEssenceTrack, 2))->GetKind(), -1);
    EXPECT_EQ(TrackWithDefinition(Meta, Labels::MXFOP1a)->GetKind(), -1);

    // No sequence: the stored kind stands.
    TrackPtr Bare(new Track(Labels::Track));
    EXPECT_EQ(Bare->GetKind(), -1);
    Bare->TrackType = 4;
    EXPECT_EQ(Bare->GetKind(), 4);
}

TEST_F(Kinds, StoredKindStandsUntilTheDefinitionChanges)
{
    MetadataPtr Meta(new Metadata());
    TrackPtr T = TrackWithDefinition(Meta, Labels::PictureEssenceTrack);
    MDObjectPtr Def = Linked(T->Object, Labels::TrackSegment)->Child(Labels::ComponentDataDefinition);
    EXPECT_EQ(T->GetKind(), 3);
    Def->ClearModified();

    // Not modified: the stored kind answers, whatever the bytes say now.
    Def->SetData(16, Labels::SoundEssenceTrack.GetValue());
    EXPECT_EQ(T->GetKind(), 3);
    // Set through the object model: modified, so read again.
    Def->ReadValue(Labels::SoundEssenceTrack.GetValue(), 16);
    Def->SetModified(true);
    EXPECT_EQ(T->GetKind(), 4);
}

TEST_F(Kinds, DefinitionSetByReference)
{
    MetadataPtr Meta(new Metadata());
    TrackPtr T = TrackWithDefinition(Meta, Labels::MXFOP1a);
    MDObjectPtr Seq = Linked(T->Object, Labels::TrackSegment);

    MDObjectPtr DefSet(new MDObject(Labels::DataDefinition));
    ULPtr Unknown = RandomUL();
    DefSet->SetValue(Labels::DefinitionObjectIdentification, DataChunk(16, Unknown->GetValue()));
    DefSet->SetString(Labels::DefinitionObjectName, "Picture");
    MDObjectPtr Def = Seq->Child(Labels::ComponentDataDefinition);
    ASSERT_TRUE(Def->MakeReference(DefSet.GetPtr(), Labels::InstanceUID, true));
    // Not in the table: the name and (missing) description decide.
    EXPECT_EQ(T->GetKind(), 3);

    // A definition set whose identification is in the table.
    TrackPtr T2 = TrackWithDefinition(Meta, Labels::MXFOP1a);
    MDObjectPtr Def2Set(new MDObject(Labels::DataDefinition));
    Def2Set->SetValue(Labels::DefinitionObjectIdentification, DataChunk(16, Labels::SoundEssenceTrack.GetValue()));
    Def2Set->SetString(Labels::DefinitionObjectName, "Picture");
    {
        Linked(T2->Object, Labels::TrackSegment)
            ->Child(Labels::ComponentDataDefinition)
            ->MakeReference(Def2Set.GetPtr(), Labels::InstanceUID, true);
    }
    EXPECT_EQ(T2->GetKind(), 4);

    // One word not in the table, then the space: -1.
    TrackPtr T3 = TrackWithDefinition(Meta, Labels::MXFOP1a);
    MDObjectPtr Def3Set(new MDObject(Labels::DataDefinition));
    Def3Set->SetValue(Labels::DefinitionObjectIdentification, DataChunk(16, Unknown->GetValue()));
    Def3Set->SetString(Labels::DefinitionObjectName, "DataEssence");
    {
        Linked(T3->Object, Labels::TrackSegment)
            ->Child(Labels::ComponentDataDefinition)
            ->MakeReference(Def3Set.GetPtr(), Labels::InstanceUID, true);
    }
    EXPECT_EQ(T3->GetKind(), -1);
}

TEST_F(Kinds, TrackFindsItsDefinitionInTheDictionary)
{
    MetadataPtr Meta(new Metadata());
    MDObjectPtr Dict(new MDObject(Labels::Dictionary));
    MDObjectPtr Other(new MDObject(Labels::DataDefinition));
    Other->SetValue(Labels::DefinitionObjectIdentification, DataChunk(16, Labels::SoundEssenceTrack.GetValue()));
    MDObjectPtr Picture(new MDObject(Labels::DataDefinition));
    Picture->SetValue(Labels::DefinitionObjectIdentification, DataChunk(16, Labels::PictureEssenceTrack.GetValue()));
    Dict->AddReference(Labels::DataDefinitions, Other.GetPtr());
    Dict->AddReference(Labels::DataDefinitions, Picture.GetPtr());
    ASSERT_TRUE(Meta->Object->MakeReference(Labels::Dictionaries, Dict.GetPtr()));

    EXPECT_EQ(FindDataDefinition(Dict, ULPtr(new UL(Labels::PictureEssenceTrack))).GetPtr(), Picture.GetPtr());
    EXPECT_FALSE(FindDataDefinition(Dict, ULPtr(new UL(Labels::DataEssenceTrack))));

    TrackPtr T = Meta->AddMaterialPackage()->AddPictureTrack(Rational(25, 1));
    MDObjectPtr Def = Linked(T->Object, Labels::TrackSegment)->Child(Labels::ComponentDataDefinition);
    EXPECT_EQ(MDObjectPtr(Def->GetLink()).GetPtr(), Picture.GetPtr());
    EXPECT_EQ(T->GetKind(), 3);
}

} // namespace
} // namespace vevido
