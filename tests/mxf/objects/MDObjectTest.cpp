// Construction and initial content of metadata objects.
#include <gtest/gtest.h>

#include <vector>

#include "ObjectDictionary.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/Bytes.h"

using namespace vevido;
using test::Dict;

namespace {

// Copies the object's raw value bytes into a vector so they can be compared as a list.
std::vector<UInt8> Bytes(const MDObjectPtr& Object)
{
    return test::BytesOf(Object->Value);
}

// Collects the names of the children in stored order.
std::vector<std::string> ChildNames(const MDObjectPtr& Object)
{
    std::vector<std::string> Names;
    for (const MDObjectULPair& Entry : *Object) Names.push_back(Entry.second->Name());
    return Names;
}

// The class registered under the name "Unknown". Objects whose class cannot be found are compared
// against this pointer.
MDOType* UnknownClass()
{
    return MDOType::Find(std::string("Unknown")).GetPtr();
}

} // namespace

TEST(MDObjectConstruction, FromAClassKey)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Object(new MDObject(*D.Count->GetTypeUL()));
    EXPECT_EQ(Object->GetType().GetPtr(), D.Count.GetPtr());
    EXPECT_EQ(Object->Name(), "Count");
    // A key-built object carries no tag, even when its class has one.
    EXPECT_EQ(Object->GetTag(), 0u);
    // The label holds the same value as the class key but is a separate object, unlike the
    // shared-label and name forms below.
    EXPECT_EQ(*Object->GetUL(), *D.Count->GetTypeUL());
    EXPECT_NE(Object->GetUL().GetPtr(), D.Count->GetTypeUL().GetPtr());
    EXPECT_EQ(Object->GetValueType().GetPtr(), D.U16.GetPtr());
    EXPECT_TRUE(Object->GetHoldsValue());
    // An object that holds a value is its own value object.
    EXPECT_EQ(Object->GetValueObject(), Object.GetPtr());
    EXPECT_EQ(Bytes(Object), (std::vector<UInt8>{0, 0}));
    EXPECT_TRUE(Object->GetModified());
    EXPECT_FALSE(Object->GetParent());
    EXPECT_FALSE(Object->GetParentFile());
    // The traits come through the value type, and they are the ones the test dictionary installs
    // for integers.
    EXPECT_EQ(Object->GetTraits()->Name(), "vevido::test::IntTraits");

    // The shared-label form keeps the caller's label object.
    ULPtr Key = D.Set->GetTypeUL();
    MDObjectPtr Set(new MDObject(Key));
    // The object keeps the very label object it was given.
    EXPECT_EQ(Set->GetUL().GetPtr(), Key.GetPtr());
    EXPECT_EQ(Set->GetType().GetPtr(), D.Set.GetPtr());
    // A set holds no value, so it has neither a value object nor a value type.
    EXPECT_FALSE(Set->GetHoldsValue());
    EXPECT_FALSE(Set->GetValueObject());
    EXPECT_FALSE(Set->GetValueType());

    // A version variant of the key finds the class.
    UInt8 Variant[16];
    std::memcpy(Variant, D.Count->GetTypeUL()->GetValue(), 16);
    // Changing only byte 7 of the key still finds the Count class. The object keeps the key
    // exactly as given, not the class's key.
    Variant[7] = 0x04;
    MDObjectPtr ByVariant(new MDObject(UL(Variant)));
    EXPECT_EQ(ByVariant->GetType().GetPtr(), D.Count.GetPtr());
    EXPECT_EQ(*ByVariant->GetUL(), UL(Variant));
}

TEST(MDObjectConstruction, FromANameOrClassCarriesTheTag)
{
    const test::ObjectDictionary& D = Dict();
    // The name "ObjSet/Count" resolves to Count under the set. The object then carries the class's
    // tag 0x7101 and shares the class's label object.
    MDObjectPtr ByName(new MDObject(std::string("ObjSet/Count")));
    EXPECT_EQ(ByName->GetType().GetPtr(), D.Count.GetPtr());
    EXPECT_EQ(ByName->GetTag(), 0x7101u);
    EXPECT_EQ(ByName->GetUL().GetPtr(), D.Count->GetTypeUL().GetPtr());

    MDObjectPtr ByClass(new MDObject(D.Count));
    EXPECT_EQ(ByClass->GetTag(), 0x7101u);
    EXPECT_EQ(ByClass->Name(), "Count");
    EXPECT_EQ(Bytes(ByClass), (std::vector<UInt8>{0, 0}));

    // Label text stands for a name the space does not know.
    std::string Text = "urn:smpte:ul:";
    const UInt8* B = D.Label->GetTypeUL()->GetValue();
    // Writes the 16 Label key bytes as two-digit hex, with a '.' before bytes 4, 8 and 12. The
    // constructor reads this text back to the Label class.
    for (int i = 0; i < 16; ++i) {
        if (i && i % 4 == 0) Text += ".";
        Text += Int2HexString(B[i], 2);
    }
    MDObjectPtr ByText(new MDObject(Text));
    EXPECT_EQ(ByText->GetType().GetPtr(), D.Label.GetPtr());
    EXPECT_EQ(ByText->Name(), "Label");
}

TEST(MDObjectConstruction, UnknownNameIsReported)
{
    MessageCapture Capture;
    // An unknown name emits one error. The object then falls back to the Unknown class and label,
    // and its name is the given text after "Unknown ".
    MDObjectPtr Object(new MDObject(std::string("NoSuchClass")));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Metadata object type \"NoSuchClass\" doesn't exist\n");
    EXPECT_EQ(Object->Name(), "Unknown NoSuchClass");
    EXPECT_EQ(Object->GetType().GetPtr(), UnknownClass());
    EXPECT_EQ(*Object->GetUL(), Labels::Unknown);
}

TEST(MDObjectConstruction, FromAValueTypeKey)
{
    const test::ObjectDictionary& D = Dict();
    // A key that belongs to a value type, not a class, gives the Unknown class. The object takes
    // its name and its 4 zero bytes from U32.
    MDObjectPtr Object(new MDObject(*D.U32->GetTypeUL()));
    EXPECT_EQ(Object->GetType().GetPtr(), UnknownClass());
    EXPECT_EQ(Object->Name(), "ObjU32");
    EXPECT_EQ(Object->GetValueType().GetPtr(), D.U32.GetPtr());
    EXPECT_TRUE(Object->GetHoldsValue());
    EXPECT_EQ(Bytes(Object), (std::vector<UInt8>{0, 0, 0, 0}));
    // In this form the reference kind is not marked as coming from the value type, unlike the bare
    // value-type form below.
    EXPECT_FALSE(Object->GetRefFromValueType());
}

TEST(MDObjectConstruction, FromAnUnknownKey)
{
    ULPtr Key = test::NewUL(0x02);
    MDObjectPtr Object(new MDObject(*Key));
    // The name is "Unknown " followed by the key text, and the object gets no children.
    EXPECT_EQ(Object->Name(), "Unknown " + Key->GetString());
    EXPECT_EQ(Object->GetType().GetPtr(), UnknownClass());
    EXPECT_EQ(Object->GetTag(), 0u);
    EXPECT_EQ(*Object->GetUL(), *Key);
    EXPECT_TRUE(Object->empty());

    // The abstract-object label adds no key text.
    MDObjectPtr Abstract(new MDObject(Labels::AbstractObject));
    // The AbstractObject label gives the bare name "Unknown", with no key text.
    EXPECT_EQ(Abstract->Name(), "Unknown");
}

TEST(MDObjectConstruction, FromATagAndAPrimer)
{
    const test::ObjectDictionary& D = Dict();
    ULPtr Strange = test::NewUL();
    PrimerPtr FilePrimer = Primer::Create();
    // The primer maps 0x0102 to a label no class has, and 0x1234 to Count's key.
    FilePrimer->insert(Primer::value_type(0x0102, *Strange));
    FilePrimer->insert(Primer::value_type(0x1234, *D.Count->GetTypeUL()));

    struct Case {
        const char* Name;
        Tag ItemTag;
        PrimerPtr UsePrimer;
        MDOType* Class;
        std::string ObjectName;
        std::string Message;
    } Cases[] = {
        {"primer tag of a known label", 0x1234, FilePrimer, D.Count.GetPtr(), "Count", ""},
        {"primer tag of an unknown label", 0x0102, FilePrimer, UnknownClass(),
         "Unknown 01.02 " + Strange->GetString(), ""},
        {"tag the primer lacks, known to the dictionary", 0x7102, FilePrimer, D.Label.GetPtr(), "Label",
         "VEVIDO ERROR: Metadata object with Tag \"71.02\" doesn't exist in specified Primer\n"},
        {"low tag the primer lacks", 0x00ff, FilePrimer, UnknownClass(),
         "Unknown 00.ff " + UL().GetString(), ""},
        {"tag nobody knows", 0x7fff, FilePrimer, UnknownClass(), "Unknown 7f.ff " + UL().GetString(),
         "VEVIDO ERROR: Metadata object with Tag \"7f.ff\" doesn't exist in specified Primer\n"},
        {"no primer", 0x7101, nullptr, D.Count.GetPtr(), "Count", ""},
        {"no primer, unknown tag", 0x7ffe, nullptr, UnknownClass(), "Unknown 7f.fe " + UL().GetString(), ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        MessageCapture Capture;
        MDObjectPtr Object(new MDObject(C.ItemTag, C.UsePrimer));
        EXPECT_EQ(Capture.Text(), C.Message);
        EXPECT_EQ(Object->GetType().GetPtr(), C.Class);
        EXPECT_EQ(Object->Name(), C.ObjectName);
        EXPECT_EQ(Object->GetTag(), C.ItemTag);
        // Every case ends with a label, even when the class is Unknown. That is why the key
        // comparison is limited to known classes.
        ASSERT_TRUE(Object->GetUL());
        if (C.Class != UnknownClass()) {
            EXPECT_EQ(*Object->GetUL(), *C.Class->GetTypeUL());
        }
    }
}

TEST(MDObjectConstruction, FromABareValueType)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Object(new MDObject(D.StrongId));
    // Built from a bare value type, the object has no label and the Unknown class, and it takes
    // its name from the type.
    EXPECT_FALSE(Object->GetUL());
    EXPECT_EQ(Object->GetType().GetPtr(), UnknownClass());
    EXPECT_EQ(Object->Name(), "ObjStrongId");
    EXPECT_TRUE(Object->GetRefFromValueType());
    EXPECT_TRUE(Object->GetHoldsValue());
    // The reference kind comes from the value type, not from "Unknown".
    EXPECT_EQ(Object->GetRefType(), TYPEREFSTRONG);
    EXPECT_EQ(Object->GetValueType().GetPtr(), D.StrongId.GetPtr());

    // The type registered under the given type's label stands for it.
    MDTypePtr Twin = MDType::AddBasic("ObjTwin", "", D.U16->GetTypeUL(), 2);
    MDObjectPtr ForOld(new MDObject(D.U16));
    EXPECT_EQ(ForOld->GetValueType().GetPtr(), Twin.GetPtr());
    // Puts U16 back in both shared tables so that later tests resolve its label to U16 again.
    MDType::TypesByUL[*D.U16->GetTypeUL()] = D.U16;
    UL Free;
    if (VersionFreeUL(*D.U16->GetTypeUL(), Free)) MDType::TypesByVersionFreeUL[Free] = D.U16;
}

TEST(MDObjectContent, ValuesByKind)
{
    const test::ObjectDictionary& D = Dict();
    struct Case {
        MDOTypePtr Class;
        ContainerKind Kind;
        bool HoldsValue;
        size_t Children;
        UInt64 Bytes;
    } Cases[] = {
        {D.Set, SET, false, 0, 0},
        {D.Count, ITEM, true, 0, 2},
        {D.Big, ITEM, true, 0, 8},
        {D.Blob, ITEM, true, 0, 0},
        // A whole-array value: one value, no elements.
        {D.Label, ARRAY, true, 0, 16},
        {D.RatioItem, ITEM, true, 2, 0},
        {D.Values, ARRAY, true, 0, 0},
        {D.Fixed, ARRAY, true, 3, 0},
        // A batch with a class minimum.
        {D.Numbers, BATCH, true, 2, 0},
        // A batch of references holds no value of its own.
        {D.Refs, BATCH, false, 0, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Class->FullName());
        MDObjectPtr Object(new MDObject(C.Class));
        EXPECT_EQ(Object->GetContainerKind(), C.Kind);
        EXPECT_EQ(Object->GetHoldsValue(), C.HoldsValue);
        EXPECT_EQ(Object->size(), C.Children);
        EXPECT_EQ(Object->Value.Size, C.Bytes);
        // Each value byte starts at zero, and every new object starts modified.
        for (UInt64 i = 0; i < Object->Value.Size; ++i) EXPECT_EQ(Object->Value.Data[i], 0);
        EXPECT_TRUE(Object->GetModified());
    }
}

TEST(MDObjectContent, CompoundMembersAndArrayElements)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Ratio(new MDObject(D.RatioItem));
    EXPECT_EQ(ChildNames(Ratio), (std::vector<std::string>{"Numerator", "Denominator"}));
    for (const MDObjectULPair& Member : *Ratio) {
        EXPECT_TRUE(Member.second->GetRefFromValueType());
        EXPECT_EQ(Member.second->Value.Size, 4u);
        EXPECT_EQ(Member.second->GetParent().GetPtr(), Ratio.GetPtr());
        // Compound members are stored under an empty UL and marked as typed by their value type.
        // Each holds 4 bytes with the Ratio as its parent.
        EXPECT_EQ(Member.first, UL());
    }

    MDObjectPtr Fixed(new MDObject(D.Fixed));
    for (const MDObjectULPair& Element : *Fixed) {
        // Each element of Fixed is a 2-byte U16.
        EXPECT_EQ(Element.second->GetValueType().GetPtr(), D.U16.GetPtr());
        EXPECT_EQ(Element.second->Value.Size, 2u);
    }
}

TEST(MDObjectContent, PackHasEveryDeclaredMemberWithItsDefault)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Pack(new MDObject(D.Pack));
    // Members appear in declaration order. PackA already holds its class default of 7, and PackB
    // holds four zero bytes.
    EXPECT_EQ(ChildNames(Pack), (std::vector<std::string>{"PackA", "PackB", "Inner"}));
    EXPECT_EQ(Pack->Child(D.PackA)->GetInt(), 7);
    EXPECT_EQ(Bytes(Pack->Child(D.PackB)), (std::vector<UInt8>{0, 0, 0, 0}));
    // Nested packs carry their structure too.
    MDObjectPtr Inner = Pack->Child(D.Inner);
    ASSERT_TRUE(Inner);
    EXPECT_EQ(ChildNames(Inner), (std::vector<std::string>{"InnerC"}));
    // FullName runs through the nested pack: ObjPack, then Inner, then InnerC.
    EXPECT_EQ(Inner->Child(std::string("InnerC"))->FullName(), "ObjPack/Inner/InnerC");
}

TEST(MDObjectContent, BootstrapClassesAndTypes)
{
    // The bootstrap entries are there once any object was made.
    Dict();
    for (const char* Name : {"Internal-UInt8", "Internal-UInt8Array", "UnknownType", "Internal-UUID",
                             "Internal-UUIDSet", "Internal-Indirect"})
        EXPECT_TRUE(MDType::Find(std::string(Name))) << Name;
    EXPECT_TRUE(MDOType::Find(Labels::Unknown));
    EXPECT_TRUE(MDOType::Find(Labels::UnknownSet));
    EXPECT_EQ(MDType::Find(std::string("Internal-UUIDSet"))->GetArrayClass(), ARRAYEXPLICIT);
    EXPECT_EQ(MDType::Find(std::string("Internal-Indirect"))->GetChildOrder(), (StringList{"Order", "Type", "Data"}));

    // An indirect value: members Order (1 byte), Type (16 bytes), Data (none).
    MDObjectPtr Indirect(new MDObject(MDType::Find(std::string("Internal-Indirect"))));
    EXPECT_EQ(ChildNames(Indirect), (std::vector<std::string>{"Order", "Type", "Data"}));
    EXPECT_EQ(Indirect->Child(std::string("Order"))->Value.Size, 1u);
    EXPECT_EQ(Indirect->Child(std::string("Type"))->Value.Size, 16u);
    EXPECT_EQ(Indirect->Child(std::string("Data"))->size(), 0u);

    // The UnknownSet label builds a set named UnknownSet.
    MDObjectPtr UnknownSet(new MDObject(Labels::UnknownSet));
    EXPECT_EQ(UnknownSet->GetContainerKind(), SET);
    EXPECT_EQ(UnknownSet->Name(), "UnknownSet");
}

TEST(MDObjectLifetime, ChildrenOutlivingTheirParentSeeNoParent)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set(new MDObject(D.Set));
    MDObjectPtr Count = Set->AddChild(*D.Count->GetTypeUL());
    ASSERT_EQ(Count->GetParent().GetPtr(), Set.GetPtr());
    // The parent link does not own the parent. Once the last pointer to the set goes, Count sees
    // no parent, and FullName is just its own name.
    Set = nullptr;
    EXPECT_FALSE(Count->GetParent());
    EXPECT_EQ(Count->FullName(), "Count");
}

TEST(MDObjectLifetime, ParentPointerConvertsToAnOwningPointer)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set(new MDObject(D.Set));
    MDObjectPtr Count = Set->AddChild(*D.Count->GetTypeUL());
    // GetParent hands back an owning pointer, and holding it keeps the set alive after Set is
    // reset.
    MDObjectPtr Owner = Count->GetParent();
    Set = nullptr;
    // Owner keeps the parent alive.
    EXPECT_EQ(Count->GetParent().GetPtr(), Owner.GetPtr());
    // A set: the index picks a declared class.
    EXPECT_EQ(Owner[0u].GetPtr(), Count.GetPtr());
    // Indexing by Count's key reaches the same child as index 0.
    EXPECT_EQ(Owner[*Dict().Count->GetTypeUL()].GetPtr(), Count.GetPtr());
}

TEST(MDObjectLocation, SourceAndPositionTexts)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set(new MDObject(D.Set));
    // A set that was never read reports offset 0, written as eight hex digits, in a memory buffer.
    EXPECT_EQ(Set->GetSourceLocation(), "0x00000000 in memory buffer");

    MXFFilePtr File(new MXFFile);
    File->Name = "clip.vyr";
    // The flag is cleared so the later check shows that SetReadPosition leaves it unchanged.
    Set->SetModified(false);
    Set->SetReadPosition(File, 0x1234, 20);
    EXPECT_FALSE(Set->GetModified());
    EXPECT_EQ(Set->GetParentFile().GetPtr(), File.GetPtr());
    EXPECT_EQ(Set->GetSource(), "file \"clip.vyr\"");
    EXPECT_EQ(Set->GetSourceLocation(), "0x00001234 in file \"clip.vyr\"");

    MDObjectPtr Count = Set->AddChild(*D.Count->GetTypeUL());
    // A child added afterwards reports the set's position plus the 20 passed in: 0x1234 + 20 =
    // 4660 + 20 = 4680.
    EXPECT_EQ(Count->GetLocation(), 0x1234 + 20);
    EXPECT_EQ(Count->GetSource(), "file \"clip.vyr\"");

    // The file's back link reads as empty once the file is gone.
    File = nullptr;
    EXPECT_FALSE(Set->GetParentFile());
    EXPECT_EQ(Set->GetSource(), "memory buffer");
}

TEST(MDObjectVersion, LibraryProductVersionText)
{
    EXPECT_EQ(LibraryProductVersion(), "\"1\",\"2\",\"1\",\"12224\",\"1\"");
    // Four quoted fields of 3 characters, one quoted field of 7 and 4 commas make 23 characters.
    EXPECT_EQ(LibraryProductVersion().size(), 23u);
}
