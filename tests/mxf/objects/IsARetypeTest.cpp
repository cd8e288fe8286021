// Type tests by label, reference-target linking and re-keying objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KLVDictionary.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {
namespace {

using test::KLV;
using test::KLVDictionary;
using test::Object;
using test::Value;
using ::testing::HasSubstr;

// Dereferences the class's type label without a check, so it must only be given classes that have
// one.
const UL& Key(const MDOTypePtr& Class)
{
    return *Class->GetTypeUL();
}

// The label with another version byte.
UL OtherVersion(const UL& Label)
{
    UInt8 Bytes[16];
    std::memcpy(Bytes, Label.GetValue(), 16);
    // XOR with 0x7 always changes byte 7 and leaves the other fifteen bytes equal, so a passing
    // lookup with the result shows that byte is disregarded.
    Bytes[7] ^= 0x7;
    return UL(Bytes);
}

TEST(TypeTests, ClassesAndTheirBases)
{
    const KLVDictionary& D = KLV();
    // IsA walks up the base chain, so the derived class matches its base's label, in either
    // version.
    EXPECT_TRUE(D.All->IsA(Labels::InterchangeObject));
    EXPECT_TRUE(D.All->IsA(OtherVersion(Labels::InterchangeObject)));
    EXPECT_TRUE(D.All->IsA(Key(D.All)));
    // The chain is only followed upward: a base never matches the label of a class derived from
    // it.
    EXPECT_FALSE(D.Interchange->IsA(Key(D.All)));
    EXPECT_FALSE(D.Plain->IsA(Labels::InterchangeObject));

    // HasChild sees children declared on a base class as well as the class's own.
    EXPECT_TRUE(D.All->HasChild(Labels::InstanceUID));   // inherited
    EXPECT_TRUE(D.All->HasChild(OtherVersion(Key(D.Count))));
    EXPECT_FALSE(D.NestedTarget->HasChild(Labels::InstanceUID));
    // A class is not counted among its own children.
    EXPECT_FALSE(D.Count->HasChild(Key(D.Count)));
}

TEST(TypeTests, ObjectsThroughClassesAndValueTypes)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    EXPECT_TRUE(Set->IsA(Labels::InterchangeObject));
    EXPECT_FALSE(Set->IsA(Key(D.Plain)));

    // An enumeration item: its class, the enumeration, its base.
    MDObjectPtr Layout = Object(D.LayoutItem);
    EXPECT_TRUE(Layout->IsA(Key(D.LayoutItem)));
    // An enumeration item matches its own class, the enumeration type and the enumeration's
    // underlying UInt8.
    EXPECT_TRUE(Layout->IsA(*D.Layout->GetTypeUL()));
    EXPECT_TRUE(Layout->IsA(Labels::UInt8));

    // An interpretation: its base array is tested, the array's element
    // type is not.
    MDObjectPtr Owner = Object(D.Owner);
    EXPECT_TRUE(Owner->IsA(*D.StrongRef->GetTypeUL()));
    EXPECT_TRUE(Owner->IsA(*D.UUID->GetTypeUL()));
    EXPECT_FALSE(Owner->IsA(Labels::UInt8));

    // A bare value: its own value type.
    MDObjectPtr Count = Value(D.UInt16);
    // Value types ignore the version byte too, but a different integer width does not match.
    EXPECT_TRUE(Count->IsA(OtherVersion(Labels::UInt16)));
    EXPECT_FALSE(Count->IsA(Labels::UInt32));
}

TEST(TypeTests, LinkingReferenceTargets)
{
    const KLVDictionary& D = KLV();
    // Static so the added types persist across repeated runs; the guard keeps them from being
    // created twice.
    static MDOTypePtr ByName, ByText, Missing;
    if (!ByName) {
        ByName = test::Item("LinkByName", D.UUID, 0, D.Plain);
        ByName->SetRefTargetName("NestedTarget");
        ByText = test::Item("LinkByText", D.UUID, 0, D.Plain);
        // The target is given as urn text built from the hex string of the Pack class's label.
        ByText->SetRefTargetName("urn:smpte:ul:" + DataChunk(16, Key(D.Pack).GetValue()).GetString());
        Missing = test::Item("LinkMissing", D.UUID, 0, D.Plain);
        Missing->SetRefTargetName("NoSuchClass");
    }

    MessageCapture Capture;
    // Resolves each pending target name to a class; a name that matches nothing leaves the target
    // empty and reports an error, collected by the capture.
    MDOType::LinkReferenceTargets();
    EXPECT_EQ(D.NestedTarget.GetPtr(), ByName->GetRefTarget().GetPtr());
    EXPECT_EQ(D.Pack.GetPtr(), ByText->GetRefTarget().GetPtr());
    EXPECT_FALSE(Missing->GetRefTarget());
    EXPECT_EQ("VEVIDO ERROR: Type LinkMissing specifies an unknown reference target type of NoSuchClass\n",
              Capture.Text());

    // Linked classes are left alone; the unresolved name is tried again.
    ByName->SetRefTargetName("Pack");
    Capture.Clear();
    MDOType::LinkReferenceTargets();
    EXPECT_EQ(D.NestedTarget.GetPtr(), ByName->GetRefTarget().GetPtr());
    EXPECT_EQ("VEVIDO ERROR: Type LinkMissing specifies an unknown reference target type of NoSuchClass\n",
              Capture.Text());
    // Restores the original name for later runs of this test.
    ByName->SetRefTargetName("NestedTarget");
}

TEST(Retype, ToAKnownClass)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Item = Object(D.Count);
    Item->SetUInt(7);
    // Cleared so the check below shows Retype itself does not mark the object modified.
    Item->ClearModified();
    EXPECT_TRUE(Item->Retype(Key(D.Small)));
    EXPECT_EQ(D.Small.GetPtr(), Item->GetType().GetPtr());
    EXPECT_EQ("Small", Item->Name());
    // The tag comes from the new class, not the old one.
    EXPECT_EQ(0x7013u, Item->GetTag());
    EXPECT_TRUE(*Item->GetUL() == Key(D.Small));
    EXPECT_EQ("00 07", Item->Value.GetString());   // the value is not touched
    EXPECT_FALSE(Item->GetModified());

    // Another version of the label finds the class; the key is as given.
    MDObjectPtr Set = Object(D.Plain);
    UL Label = OtherVersion(Key(D.All));
    Set->Retype(Label);
    EXPECT_EQ(D.All.GetPtr(), Set->GetType().GetPtr());
    EXPECT_TRUE(*Set->GetUL() == Label);
}

TEST(Retype, ToAnUnknownLabel)
{
    const KLVDictionary& D = KLV();
    // A label with no matching class in the dictionary.
    const UL Label(test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0e, 0x7f, 0x01, 0, 0, 0, 0, 1}));
    MDObjectPtr Set = Object(D.OneByteSet);
    // An unknown label yields a new class named after the label, keeping the old set's one-byte
    // key and length formats, based on Unknown.
    EXPECT_TRUE(Set->Retype(Label));
    MDOTypePtr Derived = Set->GetType();
    EXPECT_EQ(Label.GetString(), Derived->Name());
    EXPECT_EQ(Label.GetString(), Set->Name());
    EXPECT_EQ(KEYFORMAT_1, Derived->GetKeyFormat());
    EXPECT_EQ(LENFORMAT_1, Derived->GetLenFormat());
    EXPECT_TRUE(*Derived->GetTypeUL() == Label);
    EXPECT_TRUE(Derived->IsA(Labels::Unknown));
    // The tag is a dynamic one and is entered in the dictionary primer.
    EXPECT_GE(Set->GetTag(), 0x8000u);
    EXPECT_EQ(Set->GetTag(), MDOType::GetDictionaryPrimer()->Lookup(Set->GetUL()));
    EXPECT_FALSE(MDOType::Find(Label));   // the new class is not registered by label
}

} // namespace
} // namespace vevido
