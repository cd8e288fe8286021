// Write, read back, compare: every container kind and every traits family.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KLVDictionary.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/StringArray.h"
#include "mxf/objects/Traits.h"

namespace vevido {
namespace {

using test::ChunkOf;
using test::Hex;
using test::Key;
using test::KLV;
using test::KLVDictionary;
using test::Object;
using test::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// A set holding one item of every traits family, referencing Targets.
MDObjectPtr Everything(std::vector<MDObjectPtr>& Targets)
{
    // Everything fills one set of the All class with an item for each key of the shared test
    // dictionary, so that a single write and read covers every traits family. Targets is appended
    // to so that the caller holds each object that the set refers to.
    const KLVDictionary& D = KLV();
    MDObjectPtr S = Object(D.All);
    UUID Instance;
    S->SetValue(Labels::InstanceUID, DataChunk(16, Instance.GetValue()));

    // 513 is above 255, so at least two bytes of the value are non-zero.
    S->SetUInt(Key(D.Count), 513);
    // The text holds a two-byte and a four-byte UTF-8 sequence, so the string traits must carry
    // multi-byte characters through both ways.
    S->SetString(Key(D.Text), "h\xc3\xa9llo, \xf0\x9f\x98\x80");
    S->SetString(Key(D.Ratio), "30000/1001");
    S->SetString(Key(D.Values), "1, 2, 65535");
    S->SetString(Key(D.Numbers), "4,5");
    // Both plain targets go under the one Children item, which is why the test later expects two
    // entries there but counts Children once among the set's items.
    for (int i = 0; i < 2; ++i) {
        Targets.push_back(Object(D.Plain));
        S->AddReference(Key(D.Children), Targets.back().GetPtr());
    }
    Targets.push_back(Object(D.Plain));
    S->MakeReference(Key(D.Weak), Targets.back().GetPtr());
    S->SetString(Key(D.Stamp), "2008-04-01 09:05:07.120");
    S->SetString(Key(D.LabelItem), "urn:smpte:ul:060e2b34.0401.0101.0d010301.02046001");
    S->SetUInt64(Key(D.Big), 0x0102030405060708ULL);
    S->SetValue(Key(D.Blob), *ChunkOf({0xde, 0xad, 0xbe, 0xef, 0}));
    // The nested target is made separately and linked by MakeReference; after reading, only its
    // value (77) can be checked, because the identifier of the nested reference is not written.
    MDObjectPtr Inner = Object(D.NestedTarget);
    Inner->SetUInt(Key(D.NestedValue), 77);
    S->MakeReference(Key(D.Nested), Inner.GetPtr());
    S->SetString(Key(D.LayoutItem), "OneField");
    // The empty middle entry checks that an empty string in a string array survives and stays in
    // place.
    SetStringArray(S->AddChild(Key(D.Names)), {"first", "", "th\xc3\xadrd"});
    Targets.push_back(Object(D.Plain));
    S->MakeReference(Key(D.Owner), Targets.back().GetPtr());
    // The third quoted field holds a comma, so the fields must be split by quotes, not by commas.
    // On reading, the first field comes back as "01" under the member names.
    S->SetString(Key(D.Triples), "\"1\" \"258\" \"tail, with comma\"");
    S->SetString(Key(D.Fixed), "7,8,9");
    S->SetString(Key(D.Chars), "abc");
    S->SetInt(Key(D.Small), -5);
    // The label list mixes the urn:smpte:ul text form with the braced UUID form in one string.
    S->SetString(Key(D.LabelList), "urn:smpte:ul:060e2b34.0101.0101.01011502.00000000,"
                                  "{00010203-0405-0607-8809-0a0b0c0d0e0f}");
    S->SetString(Key(D.Texts), "one,two");
    S->SetString(Key(D.Bytes), "01 02 fe");
    UMIDPtr Material = MakeUMID(4);
    S->SetValue(Key(D.Umid), DataChunk(32, Material->GetValue()));
    S->SetInt64(Key(D.Signed), -123456789012LL);
    S->SetString(Key(D.Char), "Z");
    S->SetString(Key(D.Unit), "\xe2\x82\xac");
    S->SetInt(Key(D.Wide), -70000);
    S->SetInt(Key(D.Short), -2);
    // Duration is given no value of its own, and the read copy must still report IsDValue.
    S->SetDValue(Key(D.Duration));
    return S;
}

TEST(KLVRoundTrip, EveryTraitsFamilyInASet)
{
    const KLVDictionary& D = KLV();
    std::vector<MDObjectPtr> Targets;
    MDObjectPtr Original = Everything(Targets);
    // Thirty items: InstanceUID plus 29 keyed items, with Children counted once even though it
    // holds two references.
    EXPECT_EQ(30u, Original->size());

    PrimerPtr Tags = Primer::Create();
    DataChunkPtr Written = Original->WriteObject(Tags);
    UInt64 Consumed = 0;
    MessageCapture Capture;
    // A fresh MessageCapture collects every message logged while reading, so that the two checks
    // below can reject any error or warning.
    MDObjectPtr Read = test::ReadBack(Written, Tags, &Consumed);
    EXPECT_THAT(Capture.Text(), Not(HasSubstr("ERROR")));
    EXPECT_THAT(Capture.Text(), Not(HasSubstr("Warning")));
    // Consumed counts only the value bytes: the 16-byte key and the 4-byte BER length are not
    // included.
    EXPECT_EQ(Written->Size - 20, Consumed);
    EXPECT_FALSE(Read->IsModified());

    ASSERT_EQ(Original->size(), Read->size());
    // Back walks the read copy in step with the original, so the loop also checks that items come
    // back in the same order.
    MDObject::iterator Back = Read->begin();
    for (MDObjectULPair& Entry : *Original) {
        SCOPED_TRACE(Entry.second->Name());
        MDObjectPtr Copy = (Back++)->second;
        EXPECT_EQ(Entry.second->Name(), Copy->Name());
        EXPECT_TRUE(Entry.first == *Copy->GetUL());
        // A nested reference's identifier is not written: its target is.
        if (Entry.second->GetType().GetPtr() == D.Nested.GetPtr()) continue;
        // Both ValueEquals and the text form are compared; the streamed strings show both sides
        // when they differ.
        EXPECT_TRUE(Entry.second->ValueEquals(Copy.GetPtr())) << Entry.second->GetString() << " / "
                                                              << Copy->GetString();
        EXPECT_EQ(Entry.second->GetString(), Copy->GetString());
    }

    // The texts of a few families, as read.
    EXPECT_EQ("h\xc3\xa9llo, \xf0\x9f\x98\x80", Read->GetString(Key(D.Text), ""));
    EXPECT_EQ("30000/1001", Read->GetString(Key(D.Ratio), ""));
    EXPECT_EQ("1, 2, 65535", Read->GetString(Key(D.Values), ""));
    EXPECT_EQ("2008-04-01 09:05:07.120", Read->GetString(Key(D.Stamp), ""));
    EXPECT_EQ("OneField", Read->GetString(Key(D.LayoutItem), ""));
    EXPECT_EQ("\"first\", \"\", \"th\xc3\xadrd\"", Read->GetString(Key(D.Names), ""));
    EXPECT_EQ(StringList({"first", "", "th\xc3\xadrd"}), SplitStringArray(Read->Child(Key(D.Names))));
    EXPECT_EQ(-123456789012LL, Read->GetInt64(Key(D.Signed), 0));
    EXPECT_EQ(2u, Read->Child(Key(D.Children))->size());
    EXPECT_EQ(2u, Read->Child(Key(D.Texts))->size());
    EXPECT_EQ("First=\"01\" Second=\"258\" Third=\"tail, with comma\"", Read->GetString(Key(D.Triples), ""));
    // GetLink follows the nested reference to the target that was written inside the set.
    MDObjectPtr Target = Read->Child(Key(D.Nested))->GetLink();
    ASSERT_TRUE(Target);
    EXPECT_EQ(77u, Target->GetUInt(Key(D.NestedValue), 0));
    EXPECT_TRUE(Read->Child(Key(D.Duration))->IsDValue());

    // Written again, the same bytes.
    EXPECT_EQ(Hex(Written), Hex(Read->WriteObject(Tags)));
}

TEST(KLVRoundTrip, EveryContainerKindAtTopLevel)
{
    const KLVDictionary& D = KLV();
    std::vector<MDObjectPtr> Objects;

    // Pack members are set by their types, not by keys; a pack has no keys of its own for its
    // members.
    MDObjectPtr Pack = Object(D.Pack);
    Pack->Child(D.PackB)->SetUInt(0xfeedbeef);
    Pack->Child(D.PackText)->SetString("packed");
    Objects.push_back(Pack);

    // A fixed pack whose array has three entries; the array is read back with its length taken
    // from the bytes that are left.
    MDObjectPtr Rip = Object(D.FixedPack);
    Rip->Child(D.PartitionArray)->Resize(3);
    Rip->Child(D.RipLength)->SetUInt(40);
    Objects.push_back(Rip);

    MDObjectPtr Batch = Object(D.Numbers);
    Batch->SetString("10,20,30");
    Objects.push_back(Batch);

    MDObjectPtr Array = Object(D.Values);
    Array->SetString("5,6");
    Objects.push_back(Array);

    MDObjectPtr Item = Object(D.Stamp);
    Item->SetString("1999-12-31T23:59:59.996");
    Objects.push_back(Item);

    MDObjectPtr Identifier = Object(D.LabelItem);
    Identifier->SetString("urn:uuid:0102030405060708090a0b0c0d0e0f10");
    Objects.push_back(Identifier);

    // Each of these classes codes its keys or lengths differently; the same child "A" with 0x4321
    // is set in each.
    for (const char* Name : {"OneByteSet", "OidSet", "ULSet", "LongSet"}) {
        MDOTypePtr Class = MDOType::Find(std::string(Name));
        MDObjectPtr Set = Object(Class);
        Set->SetUInt(*Class->Child("A")->GetTypeUL(), 0x4321);
        Objects.push_back(Set);
    }

    for (const MDObjectPtr& Original : Objects) {
        SCOPED_TRACE(Original->Name());
        // Each object gets its own primer, so tags from one write do not affect another.
        PrimerPtr Tags = Primer::Create();
        DataChunkPtr Written = Original->WriteObject(Tags);
        MessageCapture Capture;
        MDObjectPtr Read = test::ReadBack(Written, Tags);
        EXPECT_THAT(Capture.Text(), Not(HasSubstr("ERROR")));
        EXPECT_THAT(Capture.Text(), Not(HasSubstr("Warning")));
        EXPECT_EQ(Original->GetContainerKind(), Read->GetContainerKind());
        EXPECT_TRUE(Original->ValueEquals(Read.GetPtr()));
        EXPECT_EQ(Hex(Written), Hex(Read->WriteObject(Tags)));
    }
}

TEST(KLVRoundTrip, ItemsOfTheSetInAnyOrderAndRepeated)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    // The items are added with false as the second argument, and Count is added twice; all three
    // items must come back in the order they were added.
    Set->AddChild(Key(D.Count), false)->SetUInt(1);
    Set->AddChild(Key(D.Small), false)->SetInt(2);
    Set->AddChild(Key(D.Count), false)->SetUInt(3);

    PrimerPtr Tags = Primer::Create();
    MDObjectPtr Read = test::ReadBack(Set->WriteObject(Tags), Tags);
    ASSERT_EQ(3u, Read->size());
    // front() is the first Count and back() the second one with 3, which shows that a repeated key
    // neither merges nor reorders the items.
    EXPECT_EQ("Count", Read->front().second->Name());
    EXPECT_EQ(3u, Read->back().second->GetUInt());
}

} // namespace
} // namespace vevido
