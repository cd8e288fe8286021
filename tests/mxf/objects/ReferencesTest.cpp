// References, linked writing, copies, value comparison, generation stamps,
// defaults and distinguished values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "KLVDictionary.h"
#include "core/Label.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/SymbolSpace.h"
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

TEST(References, MakeReferenceGivesTheTargetAnIdentifier)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Source = Object(D.All);
    MDObjectPtr Target = Object(D.Plain);
    // A plain set starts without an identifier, so MakeReference has to create one on the target.
    EXPECT_FALSE(Target->Child(Labels::InstanceUID));

    MessageCapture Capture;
    // Making the reference emits no messages. It adds a 16-byte InstanceUID to the target, copies
    // those bytes into the source's Owner child and links that child to the target object.
    ASSERT_TRUE(Source->MakeReference(Key(D.Owner), Target.GetPtr()));
    EXPECT_EQ("", Capture.Text());
    MDObjectPtr Ident = Target->Child(Labels::InstanceUID);
    ASSERT_TRUE(Ident);
    EXPECT_EQ(16u, Ident->Value.Size);
    MDObjectPtr Owner = Source->Child(Key(D.Owner));
    EXPECT_EQ(Hex(Ident->Value), Hex(Owner->Value));
    // The link can be reached both from the child and by key through GetChildLink.
    EXPECT_EQ(Target.GetPtr(), MDObjectPtr(Owner->GetLink()).GetPtr());
    EXPECT_EQ(Target.GetPtr(), MDObjectPtr(Source->GetChildLink(Key(D.Owner))).GetPtr());

    // A second reference to the same target uses the identifier it has.
    MDObjectPtr Other = Object(D.All);
    Other->MakeReference(Key(D.Weak), Target.GetPtr());
    EXPECT_EQ(Hex(Ident->Value), Hex(Other->Child(Key(D.Weak))->Value));
    // Because the existing identifier is reused, the target still has only its InstanceUID child.
    EXPECT_EQ(1u, Target->size());
}

TEST(References, StrongReferencesOwnTheirTarget)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Source = Object(D.All);
    {
        // Both targets leave scope at the closing brace, and only the reference that owns its
        // target keeps it alive.
        MDObjectPtr Strong = Object(D.Plain);
        MDObjectPtr Weak = Object(D.Plain);
        Source->MakeReference(Key(D.Owner), Strong.GetPtr());
        Source->MakeReference(Key(D.Weak), Weak.GetPtr());
    }
    EXPECT_TRUE(Source->GetChildLink(Key(D.Owner)));
    EXPECT_FALSE(Source->GetChildLink(Key(D.Weak)));   // the weak target died
}

TEST(References, SourcesOfOtherKindsAreWarnedAbout)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Count = Object(D.Count);
    MDObjectPtr Target = Object(D.Plain);
    MessageCapture Capture;
    // Count is not a reference source. The reference is still made, with a warning, and its value
    // becomes the target's 16-byte identifier.
    EXPECT_TRUE(Count->MakeReference(Target.GetPtr(), Labels::InstanceUID));
    EXPECT_EQ("vevido Warning: Attempting to reference PlainSet from Count (which is not a reference source)\n",
              Capture.Text());
    EXPECT_EQ(16u, Count->Value.Size);
    EXPECT_TRUE(Count->GetLink());

    Capture.Clear();
    // The trailing true silences the warning, shown on a fresh Count object.
    EXPECT_TRUE(Object(D.Count)->MakeReference(Target.GetPtr(), Labels::InstanceUID, true));
    EXPECT_EQ("", Capture.Text());

    // Nothing to point at.
    EXPECT_FALSE(Count->MakeReference(nullptr, Labels::InstanceUID));
}

TEST(References, AddReferenceAppendsElements)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Source = Object(D.All);
    MDObjectPtr A = Object(D.Plain);
    MDObjectPtr B = Object(D.Plain);
    // Each call appends one element to the Children array. The element is linked to its target
    // with a strong reference type and holds the target's InstanceUID.
    EXPECT_TRUE(Source->AddReference(Key(D.Children), A.GetPtr()));
    EXPECT_TRUE(Source->AddReference(Key(D.Children), B.GetPtr()));
    MDObjectPtr Children = Source->Child(Key(D.Children));
    ASSERT_EQ(2u, Children->size());
    EXPECT_EQ(B.GetPtr(), MDObjectPtr(Children->back().second->GetLink()).GetPtr());
    EXPECT_EQ(TYPEREFSTRONG, Children->back().second->GetRefType());
    EXPECT_EQ(Hex(B->Child(Labels::InstanceUID)->Value), Hex(Children->back().second->Value));

    // A child that has no elements to add.
    MessageCapture Capture;
    // Count declares no child types, so no element can be added; the call fails and says why.
    EXPECT_FALSE(Source->AddReference(Key(D.Count), A.GetPtr()));
    EXPECT_THAT(Capture.Text(), HasSubstr("Attempted to AddChild() to All/Count which has no child types declared\n"));
}

// The InstanceUIDs of the sets in a buffer of top-level KLVs, in order.
std::vector<std::string> SetsIn(const DataChunkPtr& Buffer)
{
    // Walks top-level KLVs (16-byte key, BER length, value) and stops once fewer than 20 bytes
    // remain. Each set is rebuilt from its key so its InstanceUID can be read, giving "none" if it
    // has none.
    std::vector<std::string> Found;
    UInt64 Pos = 0;
    while (Pos + 20 <= Buffer->Size) {
        UInt64 Length = 0;
        // The bytes left after the key bound how far the length reader may look.
        UInt32 LengthBytes = MDObject::ReadLength(LENFORMAT_BER, Buffer->Size - Pos - 16, Buffer->Data + Pos + 16, Length);
        MDObjectPtr Set(new MDObject(UL(Buffer->Data + Pos)));
        Set->ReadValue(Buffer->Data + Pos + 16 + LengthBytes, Length);
        Found.push_back(Set->GetString(Labels::InstanceUID, "none"));
        // Steps past the key, the length bytes and the value to reach the next KLV.
        Pos += 16 + LengthBytes + Length;
    }
    return Found;
}

TEST(References, WriteLinkedObjectsFollowsStrongReferencesOnce)
{
    const KLVDictionary& D = KLV();
    // A owns B, and B's Children hold C and E. C points back to A and E points to C. W is reached
    // only weakly, and Inner through the Nested property.
    MDObjectPtr A = Object(D.All), B = Object(D.All), C = Object(D.All), E = Object(D.All), W = Object(D.All);
    MDObjectPtr Inner = Object(D.NestedTarget);
    A->MakeReference(Key(D.Owner), B.GetPtr());
    A->MakeReference(Key(D.Weak), W.GetPtr());
    A->MakeReference(Key(D.Nested), Inner.GetPtr());
    B->AddReference(Key(D.Children), C.GetPtr());
    B->AddReference(Key(D.Children), E.GetPtr());
    C->MakeReference(Key(D.Owner), A.GetPtr());   // closes a cycle
    E->MakeReference(Key(D.Owner), C.GetPtr());   // C is written already

    DataChunkPtr Buffer(new DataChunk);
    MessageCapture Capture;
    // The returned count equals everything appended to the buffer.
    UInt64 Written = A->WriteLinkedObjects(Buffer, Primer::Create());
    EXPECT_EQ(Buffer->Size, Written);
    std::string Reports = Capture.Text();
    // Exactly one cycle line appears, because searching again past the first hit finds nothing.
    // E's reference to C, which is written earlier but is not an ancestor of E, is not reported.
    EXPECT_EQ(std::string::npos, Reports.find("closes a cycle", Reports.find("closes a cycle") + 1));
    EXPECT_THAT(Capture.Text(), HasSubstr("VEVIDO ERROR: Strong reference from All to All closes a cycle - not followed\n"));

    std::vector<std::string> Order = SetsIn(Buffer);
    std::vector<std::string> Expected;
    // The order is A, B, C, E, depth first through the strong references, and neither W nor Inner
    // appears as a top-level set.
    for (const MDObjectPtr& Set : {A, B, C, E}) Expected.push_back(Set->GetString(Labels::InstanceUID, "none"));
    EXPECT_EQ(Expected, Order);

    // A set that references itself is written once.
    MDObjectPtr Self = Object(D.All);
    Self->MakeReference(Key(D.Owner), Self.GetPtr());
    DataChunkPtr One(new DataChunk);
    Capture.Clear();
    // No primer is passed here. The self-referencing set is still written once and reported as a
    // cycle.
    Self->WriteLinkedObjects(One, nullptr);
    EXPECT_EQ(1u, SetsIn(One).size());
    EXPECT_THAT(Capture.Text(), HasSubstr("closes a cycle"));

    // Owning cycles would keep the sets alive: point the references elsewhere.
    MDObjectPtr Loose = Object(D.Plain);
    C->MakeReference(Key(D.Owner), Loose.GetPtr());
    Self->MakeReference(Key(D.Owner), Loose.GetPtr());
}

TEST(Copies, SetsCopyEveryChildButTheirIdentifier)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    // The identifier is set explicitly so there is one to leave out of the copy.
    Set->SetValue(Labels::InstanceUID, *ChunkOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    Set->SetUInt(Key(D.Count), 12);
    Set->SetString(Key(D.Ratio), "25/1");
    Set->SetString(Key(D.Text), "copied");
    // Cleared so the copy's modified flag can be told apart from the original's.
    Set->ClearModified();

    MDObjectPtr Copy = Set->MakeCopy();
    // Count, Ratio and Text are copied but InstanceUID is not, giving 3 children against the
    // original's 4. The copy is marked modified while the original is untouched.
    EXPECT_EQ(3u, Copy->size());
    EXPECT_FALSE(Copy->Child(Labels::InstanceUID));
    EXPECT_EQ(12u, Copy->GetUInt(Key(D.Count), 0));
    EXPECT_EQ("25/1", Copy->GetString(Key(D.Ratio), ""));
    EXPECT_EQ("copied", Copy->GetString(Key(D.Text), ""));
    EXPECT_TRUE(Copy->IsModified());
    EXPECT_FALSE(Set->IsModified());
    EXPECT_EQ(4u, Set->size());
    // The copied children are new objects, not shared with the original.
    EXPECT_NE(Set->Child(Key(D.Count)).GetPtr(), Copy->Child(Key(D.Count)).GetPtr());
}

TEST(Copies, PacksKeepTheirMembersInPlace)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Pack = Object(D.Pack);
    Pack->Child(D.PackA)->SetUInt(1);
    Pack->Child(D.PackB)->SetUInt(2);
    Pack->Child(D.PackText)->SetString("three");
    MDObjectPtr Copy = Pack->MakeCopy();
    ASSERT_EQ(3u, Copy->size());
    // Members keep their defined order, PackA first, and each member's parent is the copy, so both
    // write identical bytes.
    EXPECT_EQ("PackA", Copy->front().second->Name());
    EXPECT_EQ(Copy.GetPtr(), MDObjectPtr(Copy->front().second->GetParent()).GetPtr());
    EXPECT_EQ(Hex(Pack->WriteObject()), Hex(Copy->WriteObject()));
}

TEST(Copies, ArraysAreCopiedByTheirElements)
{
    const KLVDictionary& D = KLV();

    // Texts with commas stay whole.
    MDObjectPtr Texts = Object(D.Texts);
    Texts->Resize(2);
    Texts->front().second->SetString("one, two");
    Texts->back().second->SetString("three");
    // The copy has 2 elements with the comma text intact, and it compares equal to the source.
    MDObjectPtr Copy = Texts->MakeCopy();
    ASSERT_EQ(2u, Copy->size());
    EXPECT_EQ("one, two", Copy->front().second->GetString());
    EXPECT_TRUE(Copy->ValueEquals(Texts.GetPtr()));

    // A fixed count of elements is not doubled.
    MDObjectPtr Fixed = Object(D.Fixed);
    Fixed->SetString("4,5,6");
    // Three values parsed from text read back with the ", " separator, and the copy holds exactly
    // 3 elements.
    EXPECT_EQ("4, 5, 6", Fixed->MakeCopy()->GetString());
    EXPECT_EQ(3u, Fixed->MakeCopy()->size());

    // An empty array stays empty.
    EXPECT_EQ(0u, Object(D.Values)->MakeCopy()->size());

    // Labels that a masked label matches keep their bytes.
    static bool Registered = false;
    // The static flag keeps the masked label from being inserted again when this test body runs
    // more than once in one process.
    if (!Registered) {
        const UInt8 Mask[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff};
        ULPtr Generic = test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 0x0d, 1, 0x7e, 1, 2, 0, 0, 0});
        Label::Insert("TestMaskedContainer", "Some wrapping", Generic, Mask);
        DefaultSymbolSpace->AddSymbol("TestMaskedContainer", Generic);
        Registered = true;
    }
    MDObjectPtr Labels = Object(D.LabelList);
    Labels->Resize(1);
    // This label differs from the registered one only in the last three bytes, where the mask is
    // 0xff, so GetString names the registered entry.
    Labels->front().second->SetString("06.0e.2b.34.04.01.01.01.0d.01.7e.01.02.04.60.01");
    EXPECT_EQ("TestMaskedContainer - Some wrapping", Labels->GetString());
    MDObjectPtr LabelCopy = Labels->MakeCopy();
    // The copy keeps the element's own bytes, not those of the registered label it matched.
    EXPECT_EQ("06 0e 2b 34 04 01 01 01 0d 01 7e 01 02 04 60 01", Hex(LabelCopy->front().second->Value));
}

TEST(Copies, ValuesReferencesAndCompounds)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Value = test::Value(D.Int32);
    Value->SetInt(-9);
    // A plain value copy keeps its value, its name and its value type.
    MDObjectPtr Copy = Value->MakeCopy();
    EXPECT_EQ(-9, Copy->GetInt());
    EXPECT_EQ("Int32", Copy->Name());
    EXPECT_EQ(D.Int32.GetPtr(), Copy->GetValueType().GetPtr());

    MDObjectPtr Stamp = Object(D.Stamp);
    Stamp->SetString("2010-10-10 10:10:10.100");
    // A timestamp survives the copy in full, milliseconds included.
    EXPECT_EQ("2010-10-10 10:10:10.100", Stamp->MakeCopy()->GetString());

    MDObjectPtr Source = Object(D.All);
    MDObjectPtr Target = Object(D.Plain);
    Source->MakeReference(Key(D.Owner), Target.GetPtr());
    MessageCapture Capture;
    // Copying a strong reference warns. The copy points to the same target object with the same
    // identifier bytes, and no copy of the target is made.
    MDObjectPtr Shared = Source->Child(Key(D.Owner))->MakeCopy();
    EXPECT_EQ("vevido Warning: Copy made of All/Owner which is a StrongRef!\n", Capture.Text());
    EXPECT_EQ(Target.GetPtr(), MDObjectPtr(Shared->GetLink()).GetPtr());
    EXPECT_EQ(Hex(Source->Child(Key(D.Owner))->Value), Hex(Shared->Value));
}

TEST(Values, Equality)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr A = Value(D.Layout);
    MDObjectPtr B = Value(D.OtherLayout);
    // Values of two different types holding the same text compare equal, and a different text does
    // not.
    A->SetString("OneField");
    B->SetString("OneField");
    EXPECT_TRUE(A->ValueEquals(B.GetPtr()));   // types are not compared
    B->SetString("FullFrame");
    EXPECT_FALSE(A->ValueEquals(B.GetPtr()));

    // Sets: the same class with the same children, or not.
    MDObjectPtr S1 = Object(D.Plain), S2 = Object(D.Plain), S3 = Object(D.All);
    // Two empty sets of one class are equal. A set of another class is not, and neither is a set
    // compared with a plain value.
    EXPECT_TRUE(S1->ValueEquals(S2.GetPtr()));
    EXPECT_FALSE(S1->ValueEquals(S3.GetPtr()));
    // A child present on one side only breaks equality until the other side gets the same value.
    S1->SetUInt(Key(D.PlainValue), 1);
    EXPECT_FALSE(S1->ValueEquals(S2.GetPtr()));
    S2->SetUInt(Key(D.PlainValue), 1);
    EXPECT_TRUE(S1->ValueEquals(S2.GetPtr()));
    EXPECT_FALSE(S1->ValueEquals(A.GetPtr()));
}

TEST(Values, SetValueDefaultsAndDistinguishedValues)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    Set->ClearModified();
    // SetValue creates the missing Count child. The bytes 01 02 read as 0x102, big-endian, and the
    // change marks both child and parent modified.
    Set->SetValue(Key(D.Count), *ChunkOf({0x01, 0x02}));
    MDObjectPtr Count = Set->Child(Key(D.Count));
    EXPECT_EQ(0x102u, Count->GetUInt());
    EXPECT_TRUE(Count->GetModified());
    EXPECT_TRUE(Set->GetModified());

    MDObjectPtr Duration = Object(D.Duration);
    EXPECT_FALSE(Duration->IsDValue());
    Duration->ClearModified();
    // This class has a default of 5 and a distinguished value of all ones. Setting either marks
    // the object modified, and writing any other value clears IsDValue.
    EXPECT_TRUE(Duration->SetDefault());
    EXPECT_EQ(5u, Duration->GetUInt64());
    EXPECT_TRUE(Duration->GetModified());
    EXPECT_TRUE(Duration->SetDValue());
    EXPECT_TRUE(Duration->IsDValue());
    EXPECT_EQ(0xffffffffffffffffULL, Duration->GetUInt64());
    Duration->SetUInt64(1);
    EXPECT_FALSE(Duration->IsDValue());

    // The set form applies to the child named by the key.
    EXPECT_TRUE(Set->SetDValue(Key(D.Duration)));
    EXPECT_TRUE(Set->Child(Key(D.Duration))->IsDValue());

    // A class with neither.
    EXPECT_FALSE(Count->SetDefault());
    EXPECT_FALSE(Count->SetDValue());
    EXPECT_FALSE(Count->IsDValue());
    EXPECT_FALSE(Set->SetDValue(Key(D.Count)));
}

TEST(Generations, OnlyModifiedSetsAndPacksAreStamped)
{
    const KLVDictionary& D = KLV();
    UUIDPtr Stamp(new UUID);
    std::string StampText = Hex(DataChunkPtr(new DataChunk(16, Stamp->GetValue())));

    MDObjectPtr Set = Object(D.All);
    Set->ClearModified();
    // An unmodified set gets no stamp and no GenerationUID child.
    EXPECT_FALSE(Set->SetGenerationUID(Stamp));
    EXPECT_FALSE(Set->Child(Labels::GenerationUID));

    Set->SetUInt(Key(D.Count), 1);
    // After a child changes, the stamp is written with the UUID's bytes. The GenerationUID child
    // itself is not marked modified, while the set stays modified.
    EXPECT_TRUE(Set->SetGenerationUID(Stamp));
    MDObjectPtr Generation = Set->Child(Labels::GenerationUID);
    ASSERT_TRUE(Generation);
    EXPECT_EQ(StampText, Hex(Generation->Value));
    EXPECT_FALSE(Generation->GetModified());
    EXPECT_TRUE(Set->IsModified());

    // Stamped again: the same child.
    UUIDPtr Next(new UUID);
    // Stamping again reuses the child, so the set holds exactly one GenerationUID.
    EXPECT_TRUE(Set->SetGenerationUID(Next));
    EXPECT_EQ(1, static_cast<int>(std::count_if(Set->begin(), Set->end(), [](const MDObjectULPair& Entry) {
                  return Entry.first.Matches(Labels::GenerationUID);
              })));

    // A set that is no InterchangeObject, and an item.
    MDObjectPtr Plain = Object(D.Plain);
    EXPECT_FALSE(Plain->SetGenerationUID(Stamp));
    EXPECT_FALSE(Object(D.Count)->SetGenerationUID(Stamp));
}

} // namespace
} // namespace vevido
