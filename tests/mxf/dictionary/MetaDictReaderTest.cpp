// Reading metadictionaries built as objects of the compiled-in dictionary.
#include <gtest/gtest.h>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/dictionary/MetaDictBuilder.h"
#include "mxf/dictionary/MetaDictReader.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/StringArray.h"
#include "tests/mxf/dictionary/MetaDictSupport.h"

namespace vevido {
namespace {

using test::AddToList;
using test::FreshLabel;
using test::MakeDefinition;
using test::Refer;

// Shared fixture for tests of BuildTypeRecord and LoadMetadict; each test makes its own labels
// with FreshLabel and builds its definitions with the helpers from MetaDictSupport.
class MetaDictReader : public ::testing::Test {
protected:
    // The compiled-in dictionary is loaded once for the whole suite before any test runs; the
    // metadictionaries built below refer to its labels, such as InterchangeObject and UInt8.
    static void SetUpTestSuite() { initDictionary(); }
};

// Checks that one integer definition becomes a basic type record, then that loading a dictionary
// of two integers and a character registers all three types with their sizes.
TEST_F(MetaDictReader, IntegerAndCharacterSizes)
{
    // One label per definition; only the first definition is given an explicit Size.
    UL Int4 = FreshLabel(), Int1 = FreshLabel(), Char2 = FreshLabel();
    MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));

    MDObjectPtr A = MakeDefinition(Labels::TypeDefinitionInteger, Int4, "ReaderInt4");
    A->SetUInt(Labels::Size, 4);
    AddToList(Dict, Labels::TypeDefinitions, A);
    AddToList(Dict, Labels::TypeDefinitions, MakeDefinition(Labels::TypeDefinitionInteger, Int1, "ReaderInt1"));
    AddToList(Dict, Labels::TypeDefinitions, MakeDefinition(Labels::TypeDefinitionCharacter, Char2, "ReaderChar"));
    // An empty ClassDefinitions list is added because LoadMetadict returns false when that list is
    // missing, as MissingClassDefinitionsFails shows.
    Dict->AddChild(Labels::ClassDefinitions);

    // BuildTypeRecord reads the single definition on its own; Name and Detail are both expected to
    // be the definition's name, and UL its identifier.
    TypeRecordPtr Record = BuildTypeRecord(A);
    ASSERT_TRUE(Record);
    EXPECT_EQ(Record->Class, TypeKindBasic);
    EXPECT_EQ(Record->Size, 4);
    // Endian is expected to be set for an integer type.
    EXPECT_TRUE(Record->Endian);
    EXPECT_EQ(Record->Name, "ReaderInt4");
    EXPECT_EQ(Record->Detail, "ReaderInt4");
    ASSERT_TRUE(Record->UL);
    EXPECT_EQ(*Record->UL, Int4);

    // An empty name asks for a fresh symbol space; see SymbolSpaceOfAFile.
    SymbolSpacePtr Space = MetadictSymbolSpace("");
    // Loading registers the types in the global dictionary, so the checks below look them up with
    // MDType::Find rather than through the record.
    EXPECT_TRUE(LoadMetadict(Dict, Space));

    MDTypePtr T4 = MDType::Find(Int4), T1 = MDType::Find(Int1), C2 = MDType::Find(Char2);
    ASSERT_TRUE(T4 && T1 && C2);
    EXPECT_EQ(T4->Name(), "ReaderInt4");
    EXPECT_EQ(T4->GetSize(), 4u);
    EXPECT_TRUE(T4->GetEndian());
    // The test expects the one-byte integer and the two-byte character to load at sizes 1 and 2
    // even though neither definition was given a Size property.
    EXPECT_EQ(T1->GetSize(), 1u);
    EXPECT_EQ(C2->GetSize(), 2u);
    // The type's name is also registered in the symbol space that was passed to LoadMetadict.
    EXPECT_TRUE(Space->Find("ReaderInt4"));
}

// Table-driven check of how each kind of type definition maps to Class, ArrayClass, RefType, Base
// and RefTarget, both with and without the property that links it to its element or target.
TEST_F(MetaDictReader, KindsOfTypeDefinition)
{
    // The class label is made with different FreshLabel arguments from the type labels and serves
    // as a class definition's identifier.
    UL ElemUL = FreshLabel(), ClassUL = FreshLabel(0x02, 0x53);
    MDObjectPtr Elem = MakeDefinition(Labels::TypeDefinitionInteger, ElemUL, "KindsElem");
    MDObjectPtr Class = MakeDefinition(Labels::ClassDefinition, ClassUL, "KindsClass");
    // The identifier values as text; records that follow a reference name their target by this
    // text.
    std::string ElemText = Elem->GetString(Labels::MetaDefinitionIdentification, "");
    std::string ClassText = Class->GetString(Labels::MetaDefinitionIdentification, "");
    ASSERT_FALSE(ElemText.empty());

    struct Case {
        // When Property is null the linking property is left out, to see the default the reader
        // falls back on.
        const UL* Kind;
        const UL* Property;  // linked to Elem (types) or Class (references)
        bool ToClass;
        // Expected record Class number; RefType is -1 in the rows for kinds that are not
        // references.
        Int32 Class;
        Int32 ArrayClass;
        Int32 RefType;
        std::string Base;
        std::string Target;
    };
    // Worked rows: a strong reference without ReferencedType still targets InterchangeObject,
    // while a weak reference without WeakReferencedType gets an empty target and RefType 5 instead
    // of 2. Arrays and sets lacking an element type fall back to base "UnknownType" with Class 2,
    // a string falls back to "UTF16", and a stream to "RAW".
    const Case Cases[] = {
        {&Labels::TypeDefinitionStrongObjectReference, &Labels::ReferencedType, true, 2, 0, 1,
         Labels::StrongRef.GetString(), ClassText},
        {&Labels::TypeDefinitionStrongObjectReference, nullptr, true, 2, 0, 1, Labels::StrongRef.GetString(),
         Labels::InterchangeObject.GetString()},
        {&Labels::TypeDefinitionWeakObjectReference, &Labels::WeakReferencedType, true, 2, 0, 2,
         Labels::WeakRef.GetString(), ClassText},
        {&Labels::TypeDefinitionWeakObjectReference, nullptr, true, 2, 0, 5, Labels::WeakRef.GetString(), ""},
        {&Labels::TypeDefinitionVariableArray, &Labels::VariableArrayElementType, false, 3, 1, -1, ElemText, ""},
        {&Labels::TypeDefinitionVariableArray, nullptr, false, 2, 0, -1, "UnknownType", ""},
        {&Labels::TypeDefinitionSet, &Labels::SetElementType, false, 3, 1, -1, ElemText, ""},
        {&Labels::TypeDefinitionSet, nullptr, false, 2, 0, -1, "UnknownType", ""},
        {&Labels::TypeDefinitionString, &Labels::StringElementType, false, 3, 2, -1, ElemText, ""},
        {&Labels::TypeDefinitionString, nullptr, false, 2, 0, -1, "UTF16", ""},
        {&Labels::TypeDefinitionRename, &Labels::RenamedType, false, 2, 0, -1, ElemText, ""},
        {&Labels::TypeDefinitionStream, nullptr, false, 2, 0, -1, "RAW", ""},
    };
    // Each case builds a fresh definition, so links set for one case cannot carry over to the
    // next.
    for (const Case& C : Cases) {
        MDObjectPtr Def = MakeDefinition(*C.Kind, FreshLabel(), "KindsCase");
        // ToClass picks the Class definition for the reference kinds and the integer Elem for the
        // element kinds.
        if (C.Property) Refer(Def, *C.Property, C.ToClass ? Class : Elem);
        TypeRecordPtr Record = BuildTypeRecord(Def);
        // The kind label is streamed into each assertion so that a failure names its case.
        ASSERT_TRUE(Record) << C.Kind->GetString();
        EXPECT_EQ(Record->Class, C.Class) << C.Kind->GetString();
        EXPECT_EQ(Record->ArrayClass, C.ArrayClass) << C.Kind->GetString();
        EXPECT_EQ(Record->RefType, C.RefType) << C.Kind->GetString();
        EXPECT_EQ(Record->Base, C.Base) << C.Kind->GetString();
        EXPECT_EQ(Record->RefTarget, C.Target) << C.Kind->GetString();
    }

    // A fixed array names its element by the value itself; ElementCount is
    // the size.
    MDObjectPtr Fixed = MakeDefinition(Labels::TypeDefinitionFixedArray, FreshLabel(), "KindsFixed");
    // SetLabelValue stores the element label directly rather than a reference, which is why Base
    // is that label's own text here and not ElemText.
    SetLabelValue(Fixed, Labels::FixedArrayElementType, ElemUL);
    // ElementCount becomes the record's Size, so 3 is expected below.
    Fixed->SetUInt(Labels::ElementCount, 3);
    TypeRecordPtr Record = BuildTypeRecord(Fixed);
    ASSERT_TRUE(Record);
    EXPECT_EQ(Record->Class, TypeKindMultiple);
    EXPECT_EQ(Record->ArrayClass, ARRAYEXPLICIT);
    EXPECT_EQ(Record->Size, 3);
    EXPECT_EQ(Record->Base, ElemUL.GetString());
}

// A record whose MemberTypes and MemberNames lists differ in length is reported and read as an
// interpretation with no members; once the lengths match it becomes a compound.
TEST_F(MetaDictReader, RecordWhoseCountsDisagree)
{
    MDObjectPtr Elem = MakeDefinition(Labels::TypeDefinitionInteger, FreshLabel(), "RecElem");
    MDObjectPtr Rec = MakeDefinition(Labels::TypeDefinitionRecord, FreshLabel(), "RecMismatch");
    MDObjectPtr Types = Rec->AddChild(Labels::MemberTypes);
    // Three member types, each a reference to Elem through its InstanceUID.
    for (int i = 0; i < 3; ++i) Types->AddChild()->MakeReference(Elem.GetPtr(), Labels::InstanceUID);
    SetStringArray(Rec->AddChild(Labels::MemberNames), StringList{"One", "Two"});

    // MessageCapture collects the messages issued while it is alive, for the text searches below.
    MessageCapture Capture;
    TypeRecordPtr Record = BuildTypeRecord(Rec);
    ASSERT_TRUE(Record);
    EXPECT_NE(Capture.Text().find("Mismatch of MemberTypes and MemberNames counts: Types = 3, Names = 2"),
              std::string::npos);
    // With 3 types against 2 names the members are dropped: Class falls to interpretation and Base
    // to "UnknownType".
    EXPECT_EQ(Record->Class, TypeKindInterpretation);
    EXPECT_EQ(Record->Base, "UnknownType");
    EXPECT_TRUE(Record->Children.empty());

    // With matching counts: one member per name, typed by the identifier.
    SetStringArray(Rec->Child(Labels::MemberNames), StringList{"One", "Two", "Three"});
    // The same definition is rebuilt after its names list is replaced with three entries, matching
    // the three types.
    Record = BuildTypeRecord(Rec);
    ASSERT_EQ(Record->Children.size(), 3u);
    EXPECT_EQ(Record->Class, TypeKindCompound);
    EXPECT_EQ(Record->Children.front()->Name, "One");
    EXPECT_EQ(Record->Children.front()->Class, TypeKindMember);
    // Each member's base is Elem's identifier text, reached by following the member's reference.
    EXPECT_EQ(Record->Children.front()->Base, Elem->GetString(Labels::MetaDefinitionIdentification, ""));
    EXPECT_TRUE(Record->Children.front()->UL);
}

// Enumeration reading: values paired with names, an enumeration with no value list, and an
// extendible enumeration that BuildTypeRecord declines.
TEST_F(MetaDictReader, EnumerationsAndSkippedKinds)
{
    MDObjectPtr Elem = MakeDefinition(Labels::TypeDefinitionInteger, FreshLabel(), "EnumElem");
    MDObjectPtr Enum = MakeDefinition(Labels::TypeDefinitionEnumeration, FreshLabel(), "EnumDef");
    Refer(Enum, Labels::ElementType, Elem);
    MDObjectPtr Values = Enum->AddChild(Labels::ElementValues);
    // Values are set as 64-bit integers and the record holds them as text, so 9 reads back as "9".
    Values->AddChild()->SetInt64(7);
    Values->AddChild()->SetInt64(9);
    SetStringArray(Enum->AddChild(Labels::ElementNames), StringList{"Seven", "Nine"});

    TypeRecordPtr Record = BuildTypeRecord(Enum);
    ASSERT_TRUE(Record);
    EXPECT_EQ(Record->Class, TypeKindEnumeration);
    ASSERT_EQ(Record->Children.size(), 2u);
    EXPECT_EQ(Record->Children.back()->Name, "Nine");
    EXPECT_EQ(Record->Children.back()->Value, "9");

    // Same element type as above, but with no ElementValues or ElementNames.
    MDObjectPtr NoValues = MakeDefinition(Labels::TypeDefinitionEnumeration, FreshLabel(), "EnumNoValues");
    Refer(NoValues, Labels::ElementType, Elem);
    {
        MessageCapture Capture;
        Record = BuildTypeRecord(NoValues);
        EXPECT_NE(Capture.Text().find("has no list of element values"), std::string::npos);
        EXPECT_EQ(Record->Class, TypeKindEnumeration);
        // The test expects an empty Base even though ElementType was given.
        EXPECT_EQ(Record->Base, "");
    }

    MDObjectPtr Ext = MakeDefinition(Labels::TypeDefinitionExtendibleEnumeration, FreshLabel(), "ExtEnumDef");
    MessageCapture Capture;
    // An extendible enumeration yields a null record and a "Skipping" message that names the
    // definition.
    EXPECT_FALSE(BuildTypeRecord(Ext));
    EXPECT_NE(Capture.Text().find("Skipping ExtEnumDef"), std::string::npos);
}

// A definition with neither identifier nor name still yields a record, with an identifier and a
// name made up by the reader.
TEST_F(MetaDictReader, MissingIdentifierAndName)
{
    // Built bare rather than through MakeDefinition, so neither the identifier nor the name
    // property exists.
    MDObjectPtr Def(new MDObject(Labels::TypeDefinitionInteger));
    MessageCapture Capture;
    TypeRecordPtr Record = BuildTypeRecord(Def);
    ASSERT_TRUE(Record);
    EXPECT_NE(Capture.Text().find("No valid Type ID for"), std::string::npos);
    ASSERT_TRUE(Record->UL);
    // The name is the braced UUID text of the swapped identifier, which is
    // the label itself.
    EXPECT_EQ(Record->Name.size(), 38u);
    EXPECT_EQ(Record->Name, UUID(Record->UL->GetValue()).GetString());
}

// A class with a property of a type of the same metadictionary, based on
// InterchangeObject.
struct ClassFixture {
    // Labels for the integer type, the class and its property; the class label uses the same 0x02,
    // 0x53 arguments as the other class labels in these tests.
    UL TypeUL, ClassUL, PropUL;
    // Parent is a class definition carrying the real InterchangeObject label; Dict is either a
    // MetaDictionary or an ExtensionScheme.
    MDObjectPtr Dict, Type, Class, Prop, Parent;
};

// Builds a class named Prefix+"Set" with one property, Prefix+"Count", whose type is a two-byte
// integer of the same name and whose local tag is 0xff01. With Scheme set every definition goes
// into the single MetaDefinitions list of an ExtensionScheme; otherwise types and classes go into
// their own lists.
ClassFixture MakeClassDictionary(const std::string& Prefix, bool Scheme)
{
    ClassFixture F;
    F.TypeUL = FreshLabel();
    F.ClassUL = FreshLabel(0x02, 0x53);
    F.PropUL = FreshLabel();
    F.Dict = new MDObject(Scheme ? Labels::ExtensionScheme : Labels::MetaDictionary);
    // In the scheme case the MetaDefinitions child is added by name before any AddToList call uses
    // it.
    if (Scheme) F.Dict->AddChild(std::string("MetaDefinitions"));

    F.Type = MakeDefinition(Labels::TypeDefinitionInteger, F.TypeUL, Prefix + "Count");
    F.Type->SetUInt(Labels::Size, 2);
    F.Class = MakeDefinition(Labels::ClassDefinition, F.ClassUL, Prefix + "Set");
    // The parent uses the real InterchangeObject label, so the loaded class can be checked with
    // IsA.
    F.Parent = MakeDefinition(Labels::ClassDefinition, Labels::InterchangeObject, "InterchangeObject");
    Refer(F.Class, Labels::ParentClass, F.Parent);
    F.Prop = MakeDefinition(Labels::PropertyDefinition, F.PropUL, Prefix + "Count");
    // PropertyType holds the type label as a value, not as a reference.
    SetLabelValue(F.Prop, Labels::PropertyType, F.TypeUL);
    F.Prop->SetUInt(Labels::LocalIdentification, 0xff01);
    AddToList(F.Class, Labels::Properties, F.Prop);

    // In the scheme case both names refer to the same label, so the type and then the class land
    // in one list, in that order.
    const UL& Types = Scheme ? Labels::MetaDefinitions : Labels::TypeDefinitions;
    const UL& Classes = Scheme ? Labels::MetaDefinitions : Labels::ClassDefinitions;
    AddToList(F.Dict, Types, F.Type);
    AddToList(F.Dict, Classes, F.Class);
    // A scheme also lists property definitions, which are read through
    // their classes only.
    if (Scheme) AddToList(F.Dict, Labels::MetaDefinitions, F.Prop);
    return F;
}

// Loads the plain fixture and checks the class, its base, its property's tag and type, then builds
// an object of the new class.
TEST_F(MetaDictReader, ClassesWithPropertiesLoad)
{
    ClassFixture F = MakeClassDictionary("PlainReader", false);
    SymbolSpacePtr Space = MetadictSymbolSpace("");
    ASSERT_TRUE(LoadMetadict(F.Dict, Space));

    MDOTypePtr Class = MDOType::Find(F.ClassUL);
    ASSERT_TRUE(Class);
    EXPECT_EQ(Class->Name(), "PlainReaderSet");
    EXPECT_TRUE(Class->IsA(Labels::InterchangeObject));
    // The property is found by name; it shares its text with the type name, and the type check
    // below confirms which is which.
    MDOTypePtr Prop = Class->Child("PlainReaderCount");
    ASSERT_TRUE(Prop);
    EXPECT_EQ(Prop->GetTag(), 0xff01u);
    ASSERT_TRUE(Prop->GetValueType());
    EXPECT_EQ(Prop->GetValueType()->Name(), "PlainReaderCount");

    // An object of the new class has its property, two bytes wide.
    MDObjectPtr Obj(new MDObject(F.ClassUL));
    // Adding a child by the property label relies on the loaded class knowing that property; the
    // assertion catches a null result.
    MDObjectPtr Item = Obj->AddChild(F.PropUL);
    ASSERT_TRUE(Item);
    EXPECT_EQ(Item->Name(), "PlainReaderCount");
    // The width comes from the fixture's Size of 2.
    EXPECT_EQ(Item->GetValueType()->GetSize(), 2u);
}

// Scheme variant: the same definitions loaded from an ExtensionScheme's single list.
TEST_F(MetaDictReader, ExtensionSchemeReadsTypesAndClassesOnly)
{
    ClassFixture F = MakeClassDictionary("SchemeReader", true);
    SymbolSpacePtr Space = MetadictSymbolSpace("");
    ASSERT_TRUE(LoadMetadict(F.Dict, Space));

    MDOTypePtr Class = MDOType::Find(F.ClassUL);
    ASSERT_TRUE(Class);
    MDOTypePtr Prop = Class->Child("SchemeReaderCount");
    ASSERT_TRUE(Prop);
    // A scheme's properties carry no local tag, whatever they say.
    EXPECT_EQ(Prop->GetTag(), 0u);
    // The property definition listed directly made no class of its own.
    MDOTypePtr Direct = MDOType::Find(F.PropUL);
    // If the property label is found at all, it must be as a child of a class, not as a class of
    // its own.
    EXPECT_TRUE(!Direct || Direct->GetParent());
}

// Each case loads a fresh one-class dictionary whose property has IsOptional and
// IsUniqueIdentifier set or absent, then checks the property's use and reference kind; only
// F.Parent is taken from the fixture.
TEST_F(MetaDictReader, PropertyUseAndUniqueIdentifier)
{
    ClassFixture F = MakeClassDictionary("UseReader", false);
    struct Case {
        int Optional;  // -1 absent
        int Unique;    // -1 absent
        Int32 Use;
        Int32 Ref;
    };
    // Optional 0 gives use 4, while optional 1 or absent gives use 1; unique 1 is the only case
    // expected to make the property a TYPEREFTARGET, and unique 0 does not.
    const Case Cases[] = {{0, -1, 4, -1}, {1, -1, 1, -1}, {-1, -1, 1, -1}, {-1, 1, 1, 6}, {-1, 0, 1, -1}};
    for (const Case& C : Cases) {
        MDObjectPtr Prop = MakeDefinition(Labels::PropertyDefinition, FreshLabel(), "UseProp");
        SetLabelValue(Prop, Labels::PropertyType, Labels::UInt8);
        if (C.Optional >= 0) Prop->SetUInt(Labels::IsOptional, C.Optional);
        if (C.Unique >= 0) Prop->SetUInt(Labels::IsUniqueIdentifier, C.Unique);
        MDObjectPtr Class = MakeDefinition(Labels::ClassDefinition, FreshLabel(0x02, 0x53), "UseClass");
        Refer(Class, Labels::ParentClass, F.Parent);
        AddToList(Class, Labels::Properties, Prop);
        MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));
        AddToList(Dict, Labels::ClassDefinitions, Class);
        Dict->AddChild(Labels::TypeDefinitions);
        EXPECT_TRUE(LoadMetadict(Dict, MetadictSymbolSpace("")));
        // The class label is read back from the definition's identifier bytes, since the
        // FreshLabel value was not kept.
        MDOTypePtr Made = MDOType::Find(UL(Class->Child(Labels::MetaDefinitionIdentification)->Value.Data));
        ASSERT_TRUE(Made);
        MDOTypePtr Child = Made->Child("UseProp");
        ASSERT_TRUE(Child);
        EXPECT_EQ(static_cast<Int32>(Child->GetUse()), C.Use);
        EXPECT_EQ(Child->GetRefType() == TYPEREFTARGET, C.Ref == 6);
    }
}

// A class whose ParentClass refers to itself still loads, with a message, and ends up with no
// base.
TEST_F(MetaDictReader, SelfReferencedParentClass)
{
    UL ClassUL = FreshLabel(0x02, 0x53);
    MDObjectPtr Class = MakeDefinition(Labels::ClassDefinition, ClassUL, "SelfParent");
    // The reference loops back to Class itself.
    Refer(Class, Labels::ParentClass, Class);
    MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));
    AddToList(Dict, Labels::ClassDefinitions, Class);
    Dict->AddChild(Labels::TypeDefinitions);

    MessageCapture Capture;
    EXPECT_TRUE(LoadMetadict(Dict, MetadictSymbolSpace("")));
    EXPECT_NE(Capture.Text().find("Found a self referenced ClassDef for class SelfParent"), std::string::npos);
    MDOTypePtr Made = MDOType::Find(ClassUL);
    ASSERT_TRUE(Made);
    EXPECT_FALSE(Made->GetBase());
}

TEST_F(MetaDictReader, ParentClassNamedByLabel)
{
    // The form a builder writes for a parent it does not describe: the
    // parent's label as the value, no reference to follow.
    UL ClassUL = FreshLabel(0x02, 0x53);
    MDObjectPtr Class = MakeDefinition(Labels::ClassDefinition, ClassUL, "LabelParent");
    SetLabelValue(Class, Labels::ParentClass, Labels::InterchangeObject);
    MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));
    AddToList(Dict, Labels::ClassDefinitions, Class);
    Dict->AddChild(Labels::TypeDefinitions);

    MessageCapture Capture;
    EXPECT_TRUE(LoadMetadict(Dict, MetadictSymbolSpace("")));
    // No such message is expected for the label form.
    EXPECT_EQ(Capture.Text().find("No parent class specified"), std::string::npos);
    MDOTypePtr Made = MDOType::Find(ClassUL);
    ASSERT_TRUE(Made);
    EXPECT_TRUE(Made->IsA(Labels::InterchangeObject));

    // Without any ParentClass the class has no base, after the message.
    UL Orphan = FreshLabel(0x02, 0x53);
    MDObjectPtr Lone = MakeDefinition(Labels::ClassDefinition, Orphan, "NoParent");
    MDObjectPtr Dict2(new MDObject(Labels::MetaDictionary));
    AddToList(Dict2, Labels::ClassDefinitions, Lone);
    Dict2->AddChild(Labels::TypeDefinitions);
    EXPECT_TRUE(LoadMetadict(Dict2, MetadictSymbolSpace("")));
    // Capture is still alive, so the message from this second load lands in the same text.
    EXPECT_NE(Capture.Text().find("No parent class specified for"), std::string::npos);
}

// Without a ClassDefinitions list LoadMetadict returns false, though the type list is still
// loaded.
TEST_F(MetaDictReader, MissingClassDefinitionsFails)
{
    UL IntUL = FreshLabel();
    MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));
    AddToList(Dict, Labels::TypeDefinitions, MakeDefinition(Labels::TypeDefinitionInteger, IntUL, "NoClassesInt"));

    MessageCapture Capture;
    EXPECT_FALSE(LoadMetadict(Dict, MetadictSymbolSpace("")));
    EXPECT_NE(Capture.Text().find("no ClassDefinitions list found"), std::string::npos);
    // The types were loaded all the same.
    EXPECT_TRUE(MDType::Find(IntUL));
}

// Each list holds one empty entry with nothing to reference; both are reported and the load still
// succeeds.
TEST_F(MetaDictReader, MissingTargetsAreReported)
{
    MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));
    Dict->AddChild(Labels::TypeDefinitions)->AddChild();
    Dict->AddChild(Labels::ClassDefinitions)->AddChild();
    MessageCapture Capture;
    EXPECT_TRUE(LoadMetadict(Dict, MetadictSymbolSpace("")));
    EXPECT_NE(Capture.Text().find("Missing target for type definition strong reference at 0x"), std::string::npos);
    EXPECT_NE(Capture.Text().find("Missing target for class definition strong reference at 0x"), std::string::npos);
}

// LoadMetadict takes a budget of definitions by reference: a set larger than the budget is refused
// whole and leaves the budget as it was, and a set that fits is subtracted from it.
TEST_F(MetaDictReader, DefinitionCapRefusesTheWholeSet)
{
    UL A = FreshLabel(), B = FreshLabel(), C = FreshLabel();
    MDObjectPtr Dict(new MDObject(Labels::MetaDictionary));
    AddToList(Dict, Labels::TypeDefinitions, MakeDefinition(Labels::TypeDefinitionInteger, A, "CapA"));
    AddToList(Dict, Labels::TypeDefinitions, MakeDefinition(Labels::TypeDefinitionInteger, B, "CapB"));
    AddToList(Dict, Labels::TypeDefinitions, MakeDefinition(Labels::TypeDefinitionInteger, C, "CapC"));
    Dict->AddChild(Labels::ClassDefinitions);

    // A budget of 2 against three type definitions.
    UInt32 Budget = 2;
    MessageCapture Capture;
    EXPECT_FALSE(LoadMetadict(Dict, MetadictSymbolSpace(""), Budget));
    EXPECT_NE(Capture.Text().find("not loaded"), std::string::npos);
    // The first and last definitions are both absent, so none of the set was registered.
    EXPECT_FALSE(MDType::Find(A));
    EXPECT_FALSE(MDType::Find(C));
    EXPECT_EQ(Budget, 2u);

    // A budget that suffices is used up by the set.
    Budget = 5;
    // The same Dict is loaded again; the refused attempt left nothing registered.
    EXPECT_TRUE(LoadMetadict(Dict, MetadictSymbolSpace(""), Budget));
    // 5 - 3 = 2: each of the three type definitions takes one from the budget, and the class list
    // is empty.
    EXPECT_EQ(Budget, 2u);
    EXPECT_TRUE(MDType::Find(C));
}

// MetadictSymbolSpace gives a space with the asked-for name when that name is free, and otherwise
// a fresh space under another name.
TEST_F(MetaDictReader, SymbolSpaceOfAFile)
{
    SymbolSpacePtr Named = MetadictSymbolSpace("urn:test:metadict-space");
    ASSERT_TRUE(Named);
    EXPECT_EQ(Named->Name(), "urn:test:metadict-space");

    // Naming a space already in use (the default one above all) gives a
    // fresh space instead.
    SymbolSpacePtr Again = MetadictSymbolSpace("urn:test:metadict-space");
    // A second request for the same name returns a different space.
    EXPECT_NE(Again.GetPtr(), Named.GetPtr());
    SymbolSpacePtr NotDefault = MetadictSymbolSpace(DefaultSymbolSpaceName);
    EXPECT_NE(NotDefault.GetPtr(), DefaultSymbolSpace.GetPtr());
    // Asking for the default space's name yields a different space under a different name.
    EXPECT_NE(NotDefault->Name(), DefaultSymbolSpaceName);
    SymbolSpacePtr Unnamed = MetadictSymbolSpace("");
    // An empty name still gives a space with a non-empty name.
    EXPECT_FALSE(Unnamed->Name().empty());
}

} // namespace
} // namespace vevido
