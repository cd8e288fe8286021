// Building metadictionaries for sets of non-baseline classes, writing them
// as KLV and reading them back.
#include <gtest/gtest.h>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/dictionary/MetaDictBuilder.h"
#include "mxf/dictionary/MetaDictReader.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/StringArray.h"
#include "tests/mxf/dictionary/MetaDictSupport.h"

namespace vevido {
namespace {

using test::FreshLabel;
using test::Options;

// Labels of the non-baseline vocabulary the tests define once.
struct Vocabulary {
    // Filled once by SetUpTestSuite from FreshLabel; the first row holds type labels and the
    // second the class label and its property labels.
    UL Count, Mode, Pair, PairFirst, PairSecond, Float;
    UL Set, CountItem, ModeItem, PairItem, OffsetItem;
};
// Global so that the free helpers and the static fixture members can reach it; every label stays
// default until SetUpTestSuite runs.
Vocabulary V;

// Base names the parent type by name, not by label; Detail is derived as Name + " detail", so the
// round-trip test can compare it with the loaded type's detail.
TypeRecordPtr Type(Int32 Class, const std::string& Name, const std::string& Base, const UL& Label, Int32 Size = 0)
{
    TypeRecordPtr R(new TypeRecord);
    R->Class = Class;
    R->Name = Name;
    R->Detail = Name + " detail";
    R->Base = Base;
    R->UL = new UL(Label);
    R->Size = Size;
    return R;
}

// Every property record gets Class 5 and Usage 1; DescribesWhatIsNotBaseline expects the built
// property definition to carry IsOptional 1 and the tag given here as LocalIdentification.
ClassRecordPtr Item(const std::string& Name, const std::string& Base, const UL& Label, Int32 Tag)
{
    ClassRecordPtr R(new ClassRecord);
    R->Class = 5;
    R->Name = Name;
    R->Detail = Name + " detail";
    R->Base = Base;
    R->UL = new UL(Label);
    R->Tag = Tag;
    R->Usage = 1;
    return R;
}

class MetaDictBuilder : public ::testing::Test {
protected:
    // Types are loaded before classes because the class items name their types by name, such as
    // "BuildCount"; both loaders are expected to return 0.
    static void SetUpTestSuite()
    {
        initDictionary();
        V.Count = FreshLabel();
        V.Mode = FreshLabel();
        V.Pair = FreshLabel();
        V.PairFirst = FreshLabel();
        V.PairSecond = FreshLabel();
        V.Float = FreshLabel();
        V.Set = FreshLabel(0x02, 0x53);
        V.CountItem = FreshLabel();
        V.ModeItem = FreshLabel();
        V.PairItem = FreshLabel();
        V.OffsetItem = FreshLabel();

        TypeRecordList Types;
        // Class 2 makes BuildCount a rename of UInt16: GetTypeDefKind reports TypeDefRename, and
        // the type record read back has the UInt16 label as its base.
        Types.push_back(Type(2, "BuildCount", "UInt16", V.Count));
        // An enumeration over UInt8 whose values are given as strings; the metadictionary later
        // lists the names Off and On and the last value as 1.
        TypeRecordPtr Mode = Type(6, "BuildMode", "UInt8", V.Mode);
        TypeRecordPtr Off = Type(5, "Off", "", FreshLabel());
        Off->Value = "0";
        TypeRecordPtr On = Type(5, "On", "", FreshLabel());
        On->Value = "1";
        Mode->Children = {Off, On};
        Types.push_back(Mode);
        // A record of two one-byte UInt8 members, First and Second; its members are the ones the
        // full and extension-scheme forms write as references.
        TypeRecordPtr Pair = Type(4, "BuildPair", "", V.Pair);
        Pair->Children = {Type(5, "First", "UInt8", V.PairFirst, 1), Type(5, "Second", "UInt8", V.PairSecond, 1)};
        Types.push_back(Pair);
        // Class 1 with size 4 and no base; GetTypeDefKind reports it as unsupported and logs a
        // floating-point warning.
        Types.push_back(Type(1, "BuildFloat32", "", V.Float, 4));
        ASSERT_EQ(LoadTypes(Types, DefaultSymbolSpace), 0);

        // BuildSet derives from InterchangeObject and has four properties tagged 0xff10 to 0xff13;
        // BuildOffsetItem uses the baseline Int32, which is why the full form describes Int32.
        ClassRecordPtr Set(new ClassRecord);
        Set->Class = 2;
        Set->MinSize = 2;
        Set->MaxSize = 2;
        Set->Name = "BuildSet";
        Set->Detail = "BuildSet detail";
        Set->Base = "InterchangeObject";
        Set->UL = new UL(V.Set);
        Set->Children = {Item("BuildCountItem", "BuildCount", V.CountItem, 0xff10),
                         Item("BuildModeItem", "BuildMode", V.ModeItem, 0xff11),
                         Item("BuildPairItem", "BuildPair", V.PairItem, 0xff12),
                         Item("BuildOffsetItem", "Int32", V.OffsetItem, 0xff13)};
        ClassRecordList Classes{Set};
        ASSERT_EQ(LoadClasses(Classes, DefaultSymbolSpace), 0);
        ASSERT_TRUE(MDOType::Find(V.Set));
    }

    // A BuildSet with the count and mode properties.
    static MDObjectPtr NewSet(bool WithMode = true)
    {
        // Holds count 42 and, optionally, mode 1; the pair and offset properties are never set,
        // and a fresh InstanceUID keeps every set distinct.
        MDObjectPtr Set(new MDObject(V.Set));
        Set->SetUInt(V.CountItem, 42);
        if (WithMode) Set->SetUInt(V.ModeItem, 1);
        SetLabelValue(Set, Labels::InstanceUID, FreshLabel());
        return Set;
    }

    // The definition sets of a batch, through its strong references.
    static std::vector<MDObjectPtr> Targets(const MDObjectPtr& Batch)
    {
        std::vector<MDObjectPtr> Out;
        if (!Batch) return Out;
        // Each entry is a reference, and its target is pushed; an entry with no target yields a
        // null pointer, which FindDefinition then skips.
        for (MDObjectULPair& Entry : *Batch) Out.push_back(MDObjectPtr(Entry.second->GetLink()));
        return Out;
    }

    static MDObjectPtr FindDefinition(const MDObjectPtr& Batch, const UL& Ident)
    {
        for (MDObjectPtr& Def : Targets(Batch)) {
            MDObjectPtr Id = Def ? Def->Child(Labels::MetaDefinitionIdentification) : MDObjectPtr();
            // Only a 16-byte MetaDefinitionIdentification can match, so a malformed identification
            // is passed over rather than read.
            if (Id && Id->Value.Size == 16 && UL(Id->Value.Data) == Ident) return Def;
        }
        return MDObjectPtr();
    }

    static UL LabelValue(const MDObjectPtr& Def, const UL& Property)
    {
        MDObjectPtr Item = Def->Child(Property);
        // Returns a default UL when the property is missing or is not 16 bytes long, so comparing
        // against a real label then fails instead of crashing.
        if (!Item || Item->Value.Size != 16) return UL();
        return UL(Item->Value.Data);
    }
};

// Two cases produce no dictionary: nothing to describe under OptionMetadict, and, with options 0,
// a set that needs describing, which is reported as an unknown metadictionary type.
TEST_F(MetaDictBuilder, NothingToDescribe)
{
    MDObjectList Empty;
    {
        Options O(OptionMetadict);
        EXPECT_FALSE(BuildMetadict(&Empty, PrimerPtr()));

        // Baseline sets alone need no description.
        MDObjectList Baseline;
        Baseline.push_back(MDObjectPtr(new MDObject(Labels::Preface)));
        EXPECT_FALSE(BuildMetadict(&Baseline, PrimerPtr()));
        // Baseline sets alone leave NeededMetaClasses at 0.
        EXPECT_EQ(NeededMetaClasses, 0u);
    }
    {
        Options O(0);
        MDObjectList List;
        List.push_back(NewSet());
        MessageCapture Capture;
        EXPECT_FALSE(BuildMetadict(&List, PrimerPtr()));
        EXPECT_NE(Capture.Text().find("Unknown metadictionary type"), std::string::npos);
    }
}

TEST_F(MetaDictBuilder, DescribesWhatIsNotBaseline)
{
    Options O(OptionMetadict);
    MDObjectList List;
    List.push_back(MDObjectPtr(new MDObject(Labels::Preface)));
    List.push_back(NewSet());

    MDObjectPtr Dict = BuildMetadict(&List, PrimerPtr());
    ASSERT_TRUE(Dict);
    EXPECT_TRUE(Dict->IsA(Labels::MetaDictionary));
    EXPECT_EQ(NeededMetaClasses, 0u);

    // The class, and the meta-classes the description uses (they are not
    // baseline in the compiled-in dictionary), but not the baseline parent.
    MDObjectPtr ClassList = Dict->Child(Labels::ClassDefinitions);
    MDObjectPtr Class = FindDefinition(ClassList, V.Set);
    ASSERT_TRUE(Class);
    EXPECT_FALSE(FindDefinition(ClassList, Labels::InterchangeObject));
    EXPECT_FALSE(FindDefinition(ClassList, Labels::Preface));
    for (const UL* Meta : {&Labels::ClassDefinition, &Labels::MetaDictionary, &Labels::PropertyDefinition,
                           &Labels::TypeDefinitionRename, &Labels::TypeDefinitionEnumeration}) {
        MDObjectPtr Def = FindDefinition(ClassList, *Meta);
        ASSERT_TRUE(Def) << Meta->GetString();
        // The meta-classes are listed by identity only, with no Properties child.
        EXPECT_FALSE(Def->Child(Labels::Properties));
    }
    // No record meta-class is needed: NewSet never sets BuildPairItem, so no record type is
    // described.
    EXPECT_FALSE(FindDefinition(ClassList, Labels::TypeDefinitionRecord));
    for (MDObjectPtr& Def : Targets(ClassList)) EXPECT_EQ(Def->GetUInt(Labels::IsConcrete, 0), 1u);
    EXPECT_EQ(LabelValue(Class, Labels::MetaDefinitionIdentification), V.Set);
    EXPECT_EQ(Class->GetString(Labels::MetaDefinitionName, ""), "BuildSet");
    EXPECT_EQ(Class->GetString(Labels::MetaDefinitionDescription, ""), "BuildSet detail");
    EXPECT_EQ(Class->GetUInt(Labels::IsConcrete, 0), 1u);
    EXPECT_EQ(LabelValue(Class, Labels::ParentClass), Labels::InterchangeObject);
    // In this form ParentClass holds InterchangeObject's label but links to no definition, because
    // the baseline parent is not described.
    EXPECT_FALSE(Class->GetChildLink(Labels::ParentClass));

    // The non-baseline properties with their tags. The compiled-in
    // dictionary flags no property as baseline, so InstanceUID is described
    // too.
    MDObjectPtr Props = Class->Child(Labels::Properties);
    ASSERT_TRUE(Props);
    // Three properties: the count, the mode and InstanceUID, which are the ones present on the
    // set; the unset pair and offset properties are left out.
    ASSERT_EQ(Props->size(), 3u);
    ASSERT_TRUE(FindDefinition(Props, V.ModeItem));
    MDObjectPtr Instance = FindDefinition(Props, Labels::InstanceUID);
    ASSERT_TRUE(Instance);
    EXPECT_EQ(Instance->GetUInt(Labels::IsUniqueIdentifier, 0), 1u);
    MDObjectPtr Count = FindDefinition(Props, V.CountItem);
    ASSERT_TRUE(Count);
    EXPECT_EQ(Count->GetString(Labels::MetaDefinitionName, ""), "BuildCountItem");
    EXPECT_EQ(LabelValue(Count, Labels::PropertyType), V.Count);
    EXPECT_EQ(Count->GetUInt(Labels::IsOptional, 0), 1u);
    EXPECT_EQ(Count->GetUInt(Labels::LocalIdentification, 0), 0xff10u);
    // A property that is not a unique identifier has no IsUniqueIdentifier child at all, rather
    // than one set to 0.
    EXPECT_FALSE(Count->Child(Labels::IsUniqueIdentifier));

    // The types: a rename of a baseline type holds that type's label; the
    // enumeration its values and names.
    MDObjectPtr TypeList = Dict->Child(Labels::TypeDefinitions);
    ASSERT_TRUE(TypeList);
    EXPECT_FALSE(FindDefinition(TypeList, Labels::UInt16));
    EXPECT_FALSE(FindDefinition(TypeList, Labels::UInt8));
    MDObjectPtr CountType = FindDefinition(TypeList, V.Count);
    ASSERT_TRUE(CountType);
    EXPECT_TRUE(CountType->IsA(Labels::TypeDefinitionRename));
    EXPECT_EQ(LabelValue(CountType, Labels::RenamedType), Labels::UInt16);
    MDObjectPtr ModeType = FindDefinition(TypeList, V.Mode);
    ASSERT_TRUE(ModeType);
    EXPECT_TRUE(ModeType->IsA(Labels::TypeDefinitionEnumeration));
    EXPECT_EQ(LabelValue(ModeType, Labels::ElementType), Labels::UInt8);
    EXPECT_EQ(SplitStringArray(ModeType->Child(Labels::ElementNames)), (StringList{"Off", "On"}));
    MDObjectPtr Values = ModeType->Child(Labels::ElementValues);
    ASSERT_TRUE(Values);
    ASSERT_EQ(Values->size(), 2u);
    // The values follow the enumeration's declared order, Off then On, so the last value is 1.
    EXPECT_EQ(Values->back().second->GetInt64(), 1);
}

// The first BuildSet has no mode and the second has one; only two properties, the count and
// InstanceUID, are described, so the later set adds nothing.
TEST_F(MetaDictBuilder, OnlyTheFirstSetOfAClassContributes)
{
    Options O(OptionMetadict);
    MDObjectList List;
    List.push_back(NewSet(false));
    List.push_back(NewSet(true));
    MDObjectPtr Dict = BuildMetadict(&List, PrimerPtr());
    ASSERT_TRUE(Dict);
    MDObjectPtr Class = FindDefinition(Dict->Child(Labels::ClassDefinitions), V.Set);
    ASSERT_TRUE(Class);
    MDObjectPtr Props = Class->Child(Labels::Properties);
    ASSERT_TRUE(Props);
    EXPECT_EQ(Props->size(), 2u);
    EXPECT_TRUE(FindDefinition(Props, V.CountItem));
    EXPECT_FALSE(FindDefinition(Props, V.ModeItem));
}

TEST_F(MetaDictBuilder, FullFormDescribesAncestorsAndBaselineTypes)
{
    Options O(OptionMetadict | OptionFullMetadict);
    MDObjectList List;
    MDObjectPtr Set = NewSet();
    List.push_back(Set);

    MDObjectPtr Dict = BuildMetadict(&List, PrimerPtr());
    ASSERT_TRUE(Dict);
    MDObjectPtr ClassList = Dict->Child(Labels::ClassDefinitions);

    MDObjectPtr Interchange = FindDefinition(ClassList, Labels::InterchangeObject);
    ASSERT_TRUE(Interchange);
    // InterchangeObject is its own parent.
    EXPECT_EQ(MDObjectPtr(Interchange->GetChildLink(Labels::ParentClass)).GetPtr(), Interchange.GetPtr());
    MDObjectPtr Own = FindDefinition(ClassList, V.Set);
    ASSERT_TRUE(Own);
    EXPECT_EQ(MDObjectPtr(Own->GetChildLink(Labels::ParentClass)).GetPtr(), Interchange.GetPtr());
    // The meta-classes are described too, without properties.
    MDObjectPtr Meta = FindDefinition(ClassList, Labels::MetaDictionary);
    ASSERT_TRUE(Meta);
    EXPECT_FALSE(Meta->Child(Labels::Properties));

    // Every declared property is described; only InstanceUID is unique.
    MDObjectPtr InstanceProp;
    for (MDObjectPtr& Def : Targets(ClassList))
        if (!InstanceProp) InstanceProp = FindDefinition(Def->Child(Labels::Properties), Labels::InstanceUID);
    ASSERT_TRUE(InstanceProp);
    EXPECT_EQ(InstanceProp->GetUInt(Labels::IsUniqueIdentifier, 0), 1u);
    MDObjectPtr PairProp = FindDefinition(Own->Child(Labels::Properties), V.PairItem);
    ASSERT_TRUE(PairProp);
    EXPECT_FALSE(PairProp->Child(Labels::IsUniqueIdentifier));

    // Baseline integers are described with their signedness; the rename is
    // linked to the definition of its base.
    MDObjectPtr TypeList = Dict->Child(Labels::TypeDefinitions);
    MDObjectPtr UInt16Def = FindDefinition(TypeList, Labels::UInt16);
    MDObjectPtr Int32Def = FindDefinition(TypeList, Labels::Int32);
    ASSERT_TRUE(UInt16Def && Int32Def);
    EXPECT_EQ(UInt16Def->GetUInt(Labels::Size, 0), 2u);
    // A default of 9 tells a missing IsSigned apart from a stored 0; UInt16 must read 0 and Int32
    // must read 1.
    EXPECT_EQ(UInt16Def->GetUInt(Labels::IsSigned, 9), 0u);
    EXPECT_EQ(Int32Def->GetUInt(Labels::IsSigned, 9), 1u);
    MDObjectPtr CountType = FindDefinition(TypeList, V.Count);
    ASSERT_TRUE(CountType);
    // In the full form the rename links to UInt16's own definition, whereas the short form holds
    // only the label.
    EXPECT_EQ(MDObjectPtr(CountType->GetChildLink(Labels::RenamedType)).GetPtr(), UInt16Def.GetPtr());

    // The record's members are references to their own definitions.
    MDObjectPtr PairType = FindDefinition(TypeList, V.Pair);
    ASSERT_TRUE(PairType);
    MDObjectPtr Members = PairType->Child(Labels::MemberTypes);
    ASSERT_TRUE(Members);
    ASSERT_EQ(Members->size(), 2u);
    // The first member's reference resolves to the definition of First in the same type list.
    EXPECT_EQ(MDObjectPtr(Members->front().second->GetLink()).GetPtr(),
              FindDefinition(TypeList, V.PairFirst).GetPtr());
    EXPECT_EQ(SplitStringArray(PairType->Child(Labels::MemberNames)), (StringList{"First", "Second"}));
}

TEST_F(MetaDictBuilder, ExtensionSchemeForm)
{
    Options O(OptionMetadict | OptionExtensionScheme);
    MDObjectList List;
    List.push_back(NewSet());
    MDObjectPtr Set(new MDObject(V.Set));
    MDObjectPtr Pair = Set->AddChild(V.PairItem);

    MDObjectPtr Scheme = BuildMetadict(&List, PrimerPtr());
    ASSERT_TRUE(Scheme);
    EXPECT_TRUE(Scheme->IsA(Labels::ExtensionScheme));

    std::string URI = Scheme->GetString(Labels::SymbolSpaceURI, "");
    // The URI is the 9-character "urn:uuid:" prefix followed by a 36-character UUID string, and
    // the scheme id must contain that UUID.
    ASSERT_EQ(URI.size(), 9u + 36u);
    EXPECT_EQ(URI.substr(0, 9), "urn:uuid:");
    std::string ID = Scheme->GetString(Labels::ExtensionSchemeID, "");
    EXPECT_NE(ID.find(URI.substr(9)), std::string::npos) << ID << " vs " << URI;

    // Classes first, then types, all in the one batch; no local tags.
    MDObjectPtr Batch = Scheme->Child(std::string("MetaDefinitions"));
    std::vector<MDObjectPtr> Defs = Targets(Batch);
    ASSERT_GE(Defs.size(), 3u);
    // The first entry is a class definition and the last a type definition, which confirms that
    // classes come before types in the one batch.
    EXPECT_TRUE(Defs[0]->IsA(Labels::ClassDefinition));
    EXPECT_TRUE(Defs.back()->IsA(Labels::TypeDefinition));
    MDObjectPtr Class = FindDefinition(Batch, V.Set);
    ASSERT_TRUE(Class);
    for (MDObjectPtr& Prop : Targets(Class->Child(Labels::Properties)))
        EXPECT_FALSE(Prop->Child(Labels::LocalIdentification));
}

TEST_F(MetaDictBuilder, SchemeReferencesHoldTheTargetLabel)
{
    Options O(OptionMetadict | OptionExtensionScheme);
    MDObjectList List;
    MDObjectPtr Set(new MDObject(V.Set));
    Set->AddChild(V.PairItem);
    List.push_back(Set);

    MDObjectPtr Scheme = BuildMetadict(&List, PrimerPtr());
    ASSERT_TRUE(Scheme);
    MDObjectPtr Batch = Scheme->Child(std::string("MetaDefinitions"));
    MDObjectPtr PairType = FindDefinition(Batch, V.Pair);
    ASSERT_TRUE(PairType);
    MDObjectPtr Members = PairType->Child(Labels::MemberTypes);
    ASSERT_TRUE(Members && Members->size() == 2u);
    // Each member reference's value is the target's label, and it also resolves to a linked
    // definition.
    EXPECT_EQ(UL(Members->front().second->Value.Data), V.PairFirst);
    EXPECT_TRUE(Members->front().second->GetLink());
}

TEST_F(MetaDictBuilder, TypeDefinitionKinds)
{
    MDTypePtr FloatType = MDType::Find(V.Float);
    ASSERT_TRUE(FloatType);
    {
        MessageCapture Capture;
        // The warning text is matched exactly as logged, including its spelling.
        EXPECT_EQ(GetTypeDefKind(FloatType.GetPtr()), TypeDefUnsupported);
        EXPECT_NE(Capture.Text().find("Type BuildFloat32 apears to be a floating point type - not supported!"),
                  std::string::npos);
    }
    struct Case {
        const char* Name;
        Int32 Kind;
    };
    const Case Cases[] = {
        {"UInt32", TypeDefInteger},         {"UTF16", TypeDefCharacter},
        {"BuildCount", TypeDefRename},      {"BuildMode", TypeDefEnumeration},
        {"BuildPair", TypeDefRecord},       {"UTF16String", TypeDefString},
        {"UInt8Array", TypeDefVariableArray}, {"StrongReferencePreface", TypeDefStrongObjectReference},
        {"WeakReferenceClassDefinition", TypeDefWeakObjectReference},
    };
    // Baseline types are looked up by name next to the ones defined here, and each must map to its
    // TypeDef kind.
    for (const Case& C : Cases) {
        MDTypePtr T = MDType::Find(std::string(C.Name));
        ASSERT_TRUE(T) << C.Name;
        EXPECT_EQ(GetTypeDefKind(T.GetPtr()), C.Kind) << C.Name;
    }
}

TEST_F(MetaDictBuilder, RoundTripThroughKLV)
{
    Options O(OptionMetadict);
    MDObjectList List;
    MDObjectPtr Source = NewSet();
    Source->AddChild(V.PairItem);
    List.push_back(Source);

    PrimerPtr UsePrimer = Primer::Create();
    MDObjectPtr Dict = BuildMetadict(&List, UsePrimer);
    ASSERT_TRUE(Dict);

    DataChunkPtr Buffer(new DataChunk);
    // The same primer is used for writing and for ReadSets, so the local tags written can be
    // resolved when the sets are read back.
    Dict->WriteLinkedObjects(Buffer, UsePrimer);
    ASSERT_GT(Buffer->Size, 0u);

    std::vector<MDObjectPtr> Sets = test::ReadSets(*Buffer, UsePrimer);
    ASSERT_FALSE(Sets.empty());
    // The metadictionary is expected first among the read sets, since it is the object whose links
    // were written.
    MDObjectPtr ReadDict = Sets[0];
    ASSERT_TRUE(ReadDict->IsA(Labels::MetaDictionary));

    // The definitions read back describe the same types and class.
    MDObjectPtr ReadTypes = ReadDict->Child(Labels::TypeDefinitions);
    ASSERT_TRUE(ReadTypes);
    EXPECT_EQ(ReadTypes->size(), Dict->Child(Labels::TypeDefinitions)->size());
    for (MDObjectPtr& Def : Targets(ReadTypes)) {
        ASSERT_TRUE(Def);
        TypeRecordPtr Record = BuildTypeRecord(Def);
        ASSERT_TRUE(Record);
        // Each rebuilt record is matched to the type loaded in SetUpTestSuite through its label,
        // and its name and detail must agree.
        MDTypePtr Original = MDType::Find(*Record->UL);
        ASSERT_TRUE(Original);
        EXPECT_EQ(Record->Name, Original->Name());
        EXPECT_EQ(Record->Detail, Original->GetDetail());
        if (*Record->UL == V.Mode) {
            // Its baseline value type is named by its label.
            EXPECT_EQ(Record->Class, TypeKindEnumeration);
            // After the round trip, a baseline base type is named by its label string rather than
            // by its name.
            EXPECT_EQ(Record->Base, Labels::UInt8.GetString());
            ASSERT_EQ(Record->Children.size(), 2u);
            EXPECT_EQ(Record->Children.back()->Name, "On");
            EXPECT_EQ(Record->Children.back()->Value, "1");
        }
        if (*Record->UL == V.Count) {
            EXPECT_EQ(Record->Base, Labels::UInt16.GetString());
        }
        if (*Record->UL == V.Pair) {
            EXPECT_EQ(Record->Class, TypeKindCompound);
            ASSERT_EQ(Record->Children.size(), 2u);
            EXPECT_EQ(Record->Children.front()->Name, "First");
        }
    }

    MDObjectPtr ReadClass = FindDefinition(ReadDict->Child(Labels::ClassDefinitions), V.Set);
    ASSERT_TRUE(ReadClass);
    EXPECT_EQ(ReadClass->GetString(Labels::MetaDefinitionName, ""), "BuildSet");
    EXPECT_EQ(LabelValue(ReadClass, Labels::ParentClass), Labels::InterchangeObject);
    MDObjectPtr CountProp = FindDefinition(ReadClass->Child(Labels::Properties), V.CountItem);
    ASSERT_TRUE(CountProp);
    // The local tag 0xff10 survives the write and read.
    EXPECT_EQ(CountProp->GetUInt(Labels::LocalIdentification, 0), 0xff10u);

    // Loaded into a scratch space, the classes keep their properties.
    MessageCapture Capture;
    // Loads into a symbol space created for an empty URI; MessageCapture collects the messages
    // printed on failure.
    EXPECT_TRUE(LoadMetadict(ReadDict, MetadictSymbolSpace(""))) << Capture.Text();
    MDOTypePtr Class = MDOType::Find(V.Set);
    ASSERT_TRUE(Class);
    MDOTypePtr Count = Class->Child("BuildCountItem");
    ASSERT_TRUE(Count);
    EXPECT_EQ(Count->GetTag(), 0xff10u);
    EXPECT_TRUE(Class->Child("BuildPairItem"));
}

TEST_F(MetaDictBuilder, ExtensionSchemeRoundTripUnderARoot)
{
    Options O(OptionMetadict | OptionExtensionScheme);
    MDObjectList List;
    MDObjectPtr Preface(new MDObject(Labels::Preface));
    List.push_back(Preface);
    MDObjectPtr Source = NewSet();
    Source->AddChild(V.PairItem);
    List.push_back(Source);

    // As the partition writer does it: a Root naming the scheme and the
    // Preface, written with everything it strongly references.
    PrimerPtr UsePrimer = Primer::Create();
    MDObjectPtr Scheme = BuildMetadict(&List, UsePrimer);
    ASSERT_TRUE(Scheme);
    MDObjectPtr Root(new MDObject(Labels::Root));
    ASSERT_TRUE(Root->AddReference(Labels::RootExtensions, Scheme.GetPtr()));
    // The format version is set on the Root so that it is written together with the extension and
    // preface references.
    Root->SetUInt(Labels::RootFormatVersion, 18);
    ASSERT_TRUE(Root->MakeReference(Labels::RootPreface, Preface.GetPtr()));
    DataChunkPtr Buffer(new DataChunk);
    Root->WriteLinkedObjects(Buffer, UsePrimer);

    std::vector<MDObjectPtr> Sets = test::ReadSets(*Buffer, UsePrimer);
    ASSERT_FALSE(Sets.empty());
    ASSERT_TRUE(Sets[0]->IsA(Labels::Root));
    MDObjectPtr Extensions = Sets[0]->Child(Labels::RootExtensions);
    ASSERT_TRUE(Extensions && Extensions->size() == 1u);
    // The single RootExtensions entry is followed to the scheme that was read back.
    MDObjectPtr ReadScheme(Extensions->front().second->GetLink());
    ASSERT_TRUE(ReadScheme);
    EXPECT_TRUE(ReadScheme->IsA(Labels::ExtensionScheme));

    // The record's members were written as references by label and come
    // back as the members' labels.
    MDObjectPtr Batch = ReadScheme->Child(std::string("MetaDefinitions"));
    MDObjectPtr PairType = FindDefinition(Batch, V.Pair);
    ASSERT_TRUE(PairType);
    TypeRecordPtr Record = BuildTypeRecord(PairType);
    ASSERT_TRUE(Record);
    ASSERT_EQ(Record->Children.size(), 2u);
    // The member's Base comes back as a label string, which must parse to First's label.
    EXPECT_EQ(StringToUL(Record->Children.front()->Base)->GetString(), V.PairFirst.GetString());

    MessageCapture Capture;
    // The symbol space is created from the scheme's own URI before its definitions are loaded into
    // it.
    SymbolSpacePtr Space = MetadictSymbolSpace(ReadScheme->GetString(Labels::SymbolSpaceURI, ""));
    EXPECT_TRUE(LoadMetadict(ReadScheme, Space)) << Capture.Text();
    MDOTypePtr Class = MDOType::Find(V.Set);
    ASSERT_TRUE(Class);
    EXPECT_TRUE(Class->Child("BuildCountItem"));
    EXPECT_TRUE(Class->Child("BuildPairItem"));
}

} // namespace
} // namespace vevido
