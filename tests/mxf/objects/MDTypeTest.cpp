/*
 * Tests the type registry. It covers the factory for each type class, what an interpretation takes
 * over from its base, and lookup by name, by exact UL and through the version-free UL. It also
 * covers the Effective walks through interpretations, compound members, enumeration values, and
 * the mapping of traits to types by name or UL with its fallbacks. Each test uses its own type
 * names. RegisteredTraits reuses a traits entry if an earlier test already added that name. Order
 * matters: a later type of the same name or UL takes that registry entry, and a traits mapping
 * added after types exist changes their traits at once.
 */
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "tests/support/TestDictionary.h"
#include "tests/support/TestTraits.h"

using namespace vevido;

namespace {

class NamedTraits : public MDTraits {
public:
    explicit NamedTraits(const std::string& Text) : Text(Text) {}
    std::string Name() const override { return Text; }

private:
    std::string Text;
};

// Looks the name up first so a second caller gets the same traits instead of the duplicate-name
// error that Add reports.
MDTraitsPtr RegisteredTraits(const std::string& Name)
{
    MDTraitsPtr Found = MDTraits::Find(Name);
    if (Found) return Found;
    MDTraitsPtr Traits(new NamedTraits(Name));
    MDTraits::Add(Name, Traits);
    return Traits;
}

} // namespace

TEST(MDType, FactoriesSetKindBaseSizeAndDefaultTraits)
{
    // Each factory gets a fresh UL from test::NewUL so no two types share one.
    MDTypePtr Basic = MDType::AddBasic("FactoryBasic", "A basic", test::NewUL(), 4);
    // Size 0 leaves the interpretation with its base's size, 4, while FactorySized's explicit 2
    // replaces it.
    MDTypePtr Interp = MDType::AddInterpretation("FactoryInterp", "An interpretation", Basic, test::NewUL(), 0);
    MDTypePtr Sized = MDType::AddInterpretation("FactorySized", Basic, test::NewUL(), 2);
    // An array starts with size 0 and its element type as base.
    MDTypePtr Arr = MDType::AddArray("FactoryArray", Basic, test::NewUL());
    MDTypePtr Comp = MDType::AddCompound("FactoryCompound", "A compound", test::NewUL());
    MDTypePtr OneByte = MDType::AddBasic("FactoryByte", "", test::NewUL(), 1);
    MDTypePtr En = MDType::AddEnum("FactoryEnum", "An enumeration", OneByte, test::NewUL());

    struct Case {
        MDTypePtr Type;
        MDTypeClass Class;
        MDType* Base;
        UInt32 Size;
    } Cases[] = {
        {Basic, BASIC, nullptr, 4},   {Interp, INTERPRETATION, Basic.GetPtr(), 4},
        {Sized, INTERPRETATION, Basic.GetPtr(), 2}, {Arr, TYPEARRAY, Basic.GetPtr(), 0},
        {Comp, COMPOUND, nullptr, 0}, {En, ENUM, OneByte.GetPtr(), 1},
    };
    // Every factory gives the default traits, no reference, the implicit array class and no
    // enumeration values, and enters the type into TypesByName under its name.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Type->Name());
        EXPECT_EQ(C.Type->GetClass(), C.Class);
        EXPECT_EQ(C.Type->GetBase().GetPtr(), C.Base);
        EXPECT_EQ(C.Type->GetSize(), C.Size);
        EXPECT_EQ(C.Type->GetTraits().GetPtr(), MDType::DefaultTraits.GetPtr());
        EXPECT_EQ(C.Type->GetRefType(), TYPEREFUNDEFINED);
        EXPECT_EQ(C.Type->GetArrayClass(), ARRAYIMPLICIT);
        EXPECT_TRUE(C.Type->GetEnumValues().empty());
        EXPECT_EQ(MDType::TypesByName[C.Type->Name()].GetPtr(), C.Type.GetPtr());
    }
    // TypeList keeps creation order, so the enumeration, made last, is at the back.
    EXPECT_EQ(MDType::TypeList.back().GetPtr(), En.GetPtr());
    // Types made without a description answer their name as detail.
    EXPECT_EQ(Sized->GetDetail(), "FactorySized");
    EXPECT_EQ(Arr->GetDetail(), "FactoryArray");
}

TEST(MDType, InterpretationCopiesTheBasesReferenceAndTraits)
{
    MDTypePtr Base = MDType::AddBasic("CopyBase", "", test::NewUL(), 16);
    // Sets the base's reference, array class and traits before the interpretation is made from it.
    Base->SetRefType(TYPEREFSTRONG);
    Base->SetRefTargetName("SomeTarget");
    Base->SetRefFlag(true);
    Base->SetArrayClass(ARRAYSTRING);
    Base->SetTraits(RegisteredTraits("vevido::test::CopiedTraits"));

    MDTypePtr Interp = MDType::AddInterpretation("CopyInterp", Base, test::NewUL());
    EXPECT_EQ(Interp->GetRefType(), TYPEREFSTRONG);
    EXPECT_EQ(Interp->GetRefTargetName(), "SomeTarget");
    // The ref flag is not taken over: the interpretation answers false although the base answers
    // true.
    EXPECT_FALSE(Interp->GetRefFlag());
    EXPECT_EQ(Interp->GetArrayClass(), ARRAYSTRING);
    EXPECT_EQ(Interp->GetTraits().GetPtr(), Base->GetTraits().GetPtr());

    // A base without traits gives an interpretation without traits.
    MDTypePtr Bare = MDType::AddBasic("CopyBare", "", test::NewUL(), 1);
    // After SetTraits(nullptr) the base has no traits and its traits flag reads false, as the last
    // check confirms.
    Bare->SetTraits(nullptr);
    EXPECT_FALSE(MDType::AddInterpretation("CopyBareInterp", Bare, test::NewUL())->GetTraits());
    EXPECT_FALSE(Bare->GetTraitsFlag());
}

TEST(MDType, RegistriesTakeTheLatestTypeOfANameOrLabel)
{
    ULPtr FirstUL = test::NewUL();
    MDTypePtr First = MDType::AddBasic("SameNameType", "", FirstUL, 1);
    MDTypePtr Second = MDType::AddBasic("SameNameType", "", test::NewUL(), 2);
    // Two basics share a name. TypesByName holds the second, yet Find by the first's UL still
    // reaches the first, so the two registries are kept apart.
    EXPECT_EQ(MDType::TypesByName["SameNameType"].GetPtr(), Second.GetPtr());
    EXPECT_EQ(MDType::Find(*FirstUL).GetPtr(), First.GetPtr());

    // Labels that differ only in the version byte.
    UInt8 V1[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x01, 0x0e, 0x7d, 0x01, 0, 0, 0, 0, 1};
    UInt8 V2[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x02, 0x0e, 0x7d, 0x01, 0, 0, 0, 0, 1};
    // Each of V1 and V2 is registered exactly, so each exact lookup answers its own type.
    MDTypePtr Old = MDType::AddBasic("VersionOne", "", ULPtr(new UL(V1)), 1);
    MDTypePtr New = MDType::AddBasic("VersionTwo", "", ULPtr(new UL(V2)), 1);
    EXPECT_EQ(MDType::Find(UL(V1)).GetPtr(), Old.GetPtr());
    EXPECT_EQ(MDType::Find(UL(V2)).GetPtr(), New.GetPtr());
    UInt8 V3[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x05, 0x0e, 0x7d, 0x01, 0, 0, 0, 0, 1};
    // V3 has no type of its own, so Find falls back to the version-free entry, which the later
    // registration, VersionTwo, holds. The ULPtr overload on the next line behaves the same.
    EXPECT_EQ(MDType::Find(UL(V3)).GetPtr(), New.GetPtr());
    EXPECT_EQ(MDType::Find(ULPtr(new UL(V3))).GetPtr(), New.GetPtr());

    // Not a 06 0e 2b 34 label: no version-free entry and no fallback.
    UInt8 P1[16] = {0x8f, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x7d, 0, 0, 0, 0, 0, 0, 2};
    UInt8 P2[16] = {0x8f, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x02, 0x7d, 0, 0, 0, 0, 0, 0, 2};
    MDTypePtr Private = MDType::AddBasic("PrivateLabelType", "", ULPtr(new UL(P1)), 1);
    EXPECT_EQ(MDType::Find(UL(P1)).GetPtr(), Private.GetPtr());
    // P2 finds nothing: VersionFreeUL refuses P1, so no version-free entry exists to fall back on.
    EXPECT_FALSE(MDType::Find(UL(P2)));
    UL Free;
    EXPECT_FALSE(VersionFreeUL(UL(P1), Free));
    EXPECT_EQ(MDType::TypesByVersionFreeUL.count(UL(P1)), 0u);
}

TEST(MDType, FindByNameNeedsASymbol)
{
    // The factories alone enter no symbol: names are found through spaces.
    MDType::AddBasic("NoSymbolType", "", test::NewUL(), 1);
    // Find by name succeeds for test::Basic's type but not for the bare factory's, so the name
    // must be entered by test::Basic.
    EXPECT_FALSE(MDType::Find(std::string("NoSymbolType")));
    MDTypePtr Named = test::Basic("SymbolType", 1);
    EXPECT_EQ(MDType::Find(std::string("SymbolType")).GetPtr(), Named.GetPtr());
}

TEST(MDType, EffectiveWalks)
{
    MDTypePtr B2 = test::Basic("WalkB2", 2);
    B2->SetRefType(TYPEREFUNDEFINED);
    MDTypePtr I1 = test::Interpretation("WalkI1", B2, 8);
    MDTypePtr I2 = test::Interpretation("WalkI2", I1, 6);
    MDTypePtr Byte = test::Basic("WalkByte", 1);
    MDTypePtr A16 = test::Array("WalkA16", Byte, 16);
    MDTypePtr IA16 = test::Interpretation("WalkIA16", A16);
    MDTypePtr AVar = test::Array("WalkAVar", Byte);
    MDTypePtr IAVar = test::Interpretation("WalkIAVar", AVar, 5);
    MDTypePtr B4 = test::Basic("WalkB4", 4);
    MDTypePtr C8 = test::Compound("WalkC8", {{"X", B4}, {"Y", B4}});
    MDTypePtr CVar = test::Compound("WalkCVar", {{"X", B4}, {"Tail", AVar}});
    MDTypePtr E1 = test::Enum("WalkE1", Byte);
    MDTypePtr IE1 = test::Interpretation("WalkIE1", E1);
    MDTypePtr IC8 = test::Interpretation("WalkIC8", C8);
    MDTypePtr AE = test::Array("WalkAE", E1, 3);

    // Interpretations and enumerations are walked through and arrays and compounds end the walk.
    // For I2 the chain is I2, I1, B2, and the size is B2's 2 even though I1 and I2 declare 8 and
    // 6. An interpretation's own size counts only when the array reached has none, as IAVar's 5
    // shows. EffectiveBase gives the type reached for interpretations (I2 gives B2, IC8 gives C8),
    // the element for arrays, and nothing for a plain basic or compound. CVar has size 0 because
    // its Tail is a variable array, while C8's 4 plus 4 gives 8.
    struct Case {
        MDTypePtr Type;
        MDType* Effective;
        MDTypeClass Class;
        MDType* Base;
        UInt32 Size;
    } Cases[] = {
        {B2, B2.GetPtr(), BASIC, nullptr, 2},
        {I2, B2.GetPtr(), BASIC, B2.GetPtr(), 2},
        {A16, A16.GetPtr(), TYPEARRAY, Byte.GetPtr(), 16},
        {IA16, A16.GetPtr(), TYPEARRAY, Byte.GetPtr(), 16},
        {AVar, AVar.GetPtr(), TYPEARRAY, Byte.GetPtr(), 0},
        // An interpretation's own size stands for an array of fixed-size elements.
        {IAVar, AVar.GetPtr(), TYPEARRAY, Byte.GetPtr(), 5},
        {C8, C8.GetPtr(), COMPOUND, nullptr, 8},
        {CVar, CVar.GetPtr(), COMPOUND, nullptr, 0},
        {E1, Byte.GetPtr(), BASIC, Byte.GetPtr(), 1},
        {IE1, Byte.GetPtr(), BASIC, Byte.GetPtr(), 1},
        {IC8, C8.GetPtr(), COMPOUND, C8.GetPtr(), 8},
        // An array of enumerations stays the array.
        {AE, AE.GetPtr(), TYPEARRAY, E1.GetPtr(), 3},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Type->Name());
        EXPECT_EQ(C.Type->EffectiveType(), C.Effective);
        EXPECT_EQ(C.Type->EffectiveClass(), C.Class);
        EXPECT_EQ(C.Type->EffectiveBase().GetPtr(), C.Base);
        EXPECT_EQ(C.Type->EffectiveSize(), C.Size);
    }
}

TEST(MDType, EffectiveReferenceWalks)
{
    MDTypePtr Id = test::Basic("RefWalkId", 16);
    MDTypePtr Strong = test::Interpretation("RefWalkStrong", Id);
    Strong->SetRefType(TYPEREFSTRONG);
    Strong->SetRefTargetName("RefWalkTarget");
    MDTypePtr Track = test::Interpretation("RefWalkTrack", Strong);
    // Track clears its own reference type and target, so its effective values must come from
    // Strong beneath it.
    Track->SetRefType(TYPEREFUNDEFINED);
    Track->SetRefTargetName("");
    MDTypePtr Vector = test::Batch("RefWalkVector", Track);
    MDTypePtr Nested = test::Interpretation("RefWalkNested", Id);
    Nested->SetRefType(TYPEREFSTRONG);
    Nested->SetRefFlag(true);
    MDTypePtr NestedArray = test::Array("RefWalkNestedArray", Nested);
    MDTypePtr C = test::Compound("RefWalkCompound", {{"Ref", Strong}});

    // A type with no reference on its chain answers TYPEREFNONE, not the TYPEREFUNDEFINED the
    // factories give.
    EXPECT_EQ(Id->EffectiveRefType(), TYPEREFNONE);
    EXPECT_EQ(Track->EffectiveRefType(), TYPEREFSTRONG);
    // The batch reaches the strong reference through its element Track and then Strong.
    EXPECT_EQ(Vector->EffectiveRefType(), TYPEREFSTRONG);
    // A compound does not take on the reference of its members.
    EXPECT_EQ(C->EffectiveRefType(), TYPEREFNONE);
    EXPECT_EQ(Vector->EffectiveRefTargetName(), "RefWalkTarget");
    EXPECT_EQ(Id->EffectiveRefTargetName(), "");
    // Strong never sets the ref flag, so Vector answers false; NestedArray reaches Nested through
    // its element, and Nested sets it.
    EXPECT_FALSE(Vector->EffectiveRefFlag());
    EXPECT_TRUE(NestedArray->EffectiveRefFlag());
    EXPECT_EQ(NestedArray->EffectiveRefType(), TYPEREFSTRONG);
}

TEST(MDType, AddMemberKeepsOrderAndTheFirstOfAName)
{
    MDTypePtr Byte = test::Basic("MemberByte", 1);
    MDTypePtr Comp = MDType::AddCompound("MemberCompound", "", test::NewUL());
    MDTypePtr Z = MDType::AddInterpretation("Z", Byte, test::NewUL());
    MDTypePtr A = MDType::AddInterpretation("A", Byte, test::NewUL());
    MDTypePtr Again = MDType::AddInterpretation("A", Byte, test::NewUL());
    EXPECT_TRUE(Comp->AddMember("Z", Z).second);
    EXPECT_TRUE(Comp->AddMember("A", A).second);
    // A second member named A is refused: the pair's second is false, and lookup by name keeps the
    // first A.
    EXPECT_FALSE(Comp->AddMember("A", Again).second);
    // The refused name is still appended to the child order and child list, so these hold three
    // entries while the name map holds two.
    EXPECT_EQ(Comp->GetChildOrder(), (StringList{"Z", "A", "A"}));
    EXPECT_EQ(Comp->GetChildList().size(), 3u);
    EXPECT_EQ((*Comp)["A"].GetPtr(), A.GetPtr());
    EXPECT_EQ(Comp->size(), 2u);
}

TEST(MDType, EnumerationValues)
{
    test::RegisterTestTraits();
    MDTypePtr Byte = test::Basic("EnumByte", 1);
    // The base needs integer traits so value objects can be set and read back as numbers.
    Byte->SetTraits(MDTraits::Find("vevido::test::IntTraits"));
    MDTypePtr Colour = test::Enum("EnumColour", Byte);

    // Each value is an object of the enumeration's base type, not of the enumeration.
    auto ValueOf = [&](Int32 Number) {
        MDObjectPtr Value(new MDObject(Byte));
        Value->SetInt(Number);
        return Value;
    };

    // As value objects.
    EXPECT_TRUE(Colour->AddEnumValue("Red", ValueOf(0)));
    EXPECT_TRUE(Colour->AddEnumValue("Green", ValueOf(1)));
    // The same pair again: accepted, not added twice.
    EXPECT_TRUE(Colour->AddEnumValue("Red", ValueOf(0)));

    {
        MessageCapture Capture;
        // A known name with a different value is refused with an error.
        EXPECT_FALSE(Colour->AddEnumValue("Red", ValueOf(5)));
        EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Attempted to add enumerated value named Red to type EnumColour, "
                                  "which already has a value of this name with a different value\n");
    }
    {
        MessageCapture Capture;
        // A known value under a new name is refused too, so names and values both stay unique.
        EXPECT_FALSE(Colour->AddEnumValue("Crimson", ValueOf(0)));
        EXPECT_EQ(Capture.Text(),
                  "VEVIDO ERROR: Attempted to add enumerated value of 0 to type EnumColour, which already has this "
                  "value\n");
    }

    // As text, parsed by an object of the base type.
    EXPECT_TRUE(Colour->AddEnumValue(std::string("Blue"), std::string("2")));
    {
        MessageCapture Capture;
        // The text form parses 2 through an object of the base type, so the duplicate check finds
        // Blue's value.
        EXPECT_FALSE(Colour->AddEnumValue(std::string("Navy"), std::string("2")));
        EXPECT_NE(Capture.Text().find("Attempted to add enumerated value of 2 to type EnumColour"), std::string::npos);
    }

    const NamedValueList& Values = Colour->GetEnumValues();
    ASSERT_EQ(Values.size(), 3u);
    std::vector<std::pair<std::string, Int32>> Seen;
    // Insertion order is kept: Red, Green, Blue, with the repeated and refused additions absent.
    for (const NamedValue& V : Values) Seen.emplace_back(V.first, V.second->GetInt());
    EXPECT_EQ(Seen, (std::vector<std::pair<std::string, Int32>>{{"Red", 0}, {"Green", 1}, {"Blue", 2}}));

    // An interpretation of the enumeration answers with its values.
    MDTypePtr Shade = test::Interpretation("EnumShade", Colour);
    // Same address: the interpretation hands out the enumeration's own list, not a copy.
    EXPECT_EQ(&Shade->GetEnumValues(), &Values);
    EXPECT_TRUE(Byte->GetEnumValues().empty());

    // Not an enumeration.
    MessageCapture Capture;
    // A type that is not an enumeration refuses values and its list stays empty.
    EXPECT_FALSE(Byte->AddEnumValue("One", ValueOf(1)));
    EXPECT_EQ(Capture.Text(),
              "VEVIDO ERROR: Attempted to add enumerated value One to type EnumByte, which is not an enumeration\n");
    EXPECT_TRUE(Byte->GetEnumValues().empty());
}

TEST(MDType, TraitsMappingByNameReachesInterpretationsNotEnumerations)
{
    MDTraitsPtr Mapped = RegisteredTraits("vevido::test::MappedByName");
    MDTraitsPtr Own = RegisteredTraits("vevido::test::OwnMapping");

    MDTypePtr Base = test::Basic("MapBase", 2);
    MDTypePtr Interp = test::Interpretation("MapInterp", Base);
    MDTypePtr InterpOfInterp = test::Interpretation("MapInterpOfInterp", Interp);
    MDTypePtr OwnNamed = test::Interpretation("MapOwnNamed", Base);
    MDTypePtr En = test::Enum("MapEnum", Base);
    MDTypePtr InterpOfEnum = test::Interpretation("MapInterpOfEnum", En);
    MDTypePtr Other = test::Basic("MapOther", 2);

    // The mapping for MapOwnNamed comes first, and the later mapping of its base does not replace
    // it.
    MDType::AddTraitsMapping("MapOwnNamed", "vevido::test::OwnMapping");
    // Mapping MapBase reaches Base and every interpretation over it without a mapping of its own,
    // even one through an enumeration, but not the enumeration itself, which keeps the default.
    EXPECT_TRUE(MDType::AddTraitsMapping("MapBase", "vevido::test::MappedByName"));

    EXPECT_EQ(Base->GetTraits().GetPtr(), Mapped.GetPtr());
    EXPECT_EQ(Interp->GetTraits().GetPtr(), Mapped.GetPtr());
    EXPECT_EQ(InterpOfInterp->GetTraits().GetPtr(), Mapped.GetPtr());
    EXPECT_EQ(OwnNamed->GetTraits().GetPtr(), Own.GetPtr());
    EXPECT_EQ(En->GetTraits().GetPtr(), MDType::DefaultTraits.GetPtr());
    EXPECT_EQ(InterpOfEnum->GetTraits().GetPtr(), Mapped.GetPtr());
    EXPECT_EQ(Other->GetTraits().GetPtr(), MDType::DefaultTraits.GetPtr());
}

TEST(MDType, TraitsMappingByLabel)
{
    MDTraitsPtr Mapped = RegisteredTraits("vevido::test::MappedByLabel");
    MDTraitsPtr Own = RegisteredTraits("vevido::test::OwnLabelMapping");
    UInt8 V1[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x01, 0x0e, 0x7c, 0x01, 0, 0, 0, 0, 1};
    UInt8 V3[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x03, 0x0e, 0x7c, 0x01, 0, 0, 0, 0, 1};

    MDTypePtr Base = test::Basic("LabelMapBase", 4, ULPtr(new UL(V1)));
    MDTypePtr Variant = test::Basic("LabelMapVariant", 4, ULPtr(new UL(V3)));
    MDTypePtr Interp = test::Interpretation("LabelMapInterp", Base);
    ULPtr OwnUL = test::NewUL();
    MDTypePtr OwnLabelled = test::Interpretation("LabelMapOwn", Base, 0, OwnUL);
    // Maps the interpretation's own UL before its base's UL is mapped; the later base mapping
    // leaves it alone.
    MDType::AddTraitsMapping(*OwnUL, "vevido::test::OwnLabelMapping");

    EXPECT_TRUE(MDType::AddTraitsMapping(UL(V1), "vevido::test::MappedByLabel"));
    EXPECT_EQ(Base->GetTraits().GetPtr(), Mapped.GetPtr());
    EXPECT_EQ(Interp->GetTraits().GetPtr(), Mapped.GetPtr());
    EXPECT_EQ(OwnLabelled->GetTraits().GetPtr(), Own.GetPtr());
    // The version variant holds the version-free entry of the label.
    EXPECT_EQ(Variant->GetTraits().GetPtr(), Mapped.GetPtr());

    // LookupTraitsMapping finds the mapping under V1, where it was added, but answers empty for
    // V3, although applying the mapping reached Variant through the version-free entry.
    EXPECT_EQ(MDType::LookupTraitsMapping(UL(V1)).GetPtr(), Mapped.GetPtr());
    // Lookups by label are exact.
    EXPECT_FALSE(MDType::LookupTraitsMapping(UL(V3)));
}

TEST(MDType, TraitsMappingWithAnUnknownTraitsNameGivesTheDefault)
{
    MDTypePtr Type = test::Basic("MapToNowhere", 1);
    Type->SetTraits(RegisteredTraits("vevido::test::Before"));
    // Mapping to a name the registry does not know still succeeds, and the type gets the default
    // traits in place of those set before.
    EXPECT_TRUE(MDType::AddTraitsMapping("MapToNowhere", "vevido::test::NoSuchTraits"));
    EXPECT_EQ(Type->GetTraits().GetPtr(), MDType::DefaultTraits.GetPtr());
    EXPECT_EQ(MDType::LookupTraitsMapping("MapToNowhere").GetPtr(), MDType::DefaultTraits.GetPtr());
    EXPECT_TRUE(MDType::AddTraitsMapping("MapToEmpty", ""));
    EXPECT_EQ(MDType::LookupTraitsMapping("MapToEmpty").GetPtr(), MDType::DefaultTraits.GetPtr());
}

TEST(MDType, LookupTraitsMappingFallsBackToTheDefaultName)
{
    MDTraitsPtr ArrayTraits = RegisteredTraits("vevido::test::DefaultArrayTraits");
    MDTraitsPtr Registered = RegisteredTraits("vevido::test::OnlyRegistered");
    MDType::AddTraitsMapping("Default-TestArray", "vevido::test::DefaultArrayTraits");

    // With no mapping for the first name, the second name is looked up as a mapping.
    EXPECT_EQ(MDType::LookupTraitsMapping("UnmappedArrayName", "Default-TestArray").GetPtr(), ArrayTraits.GetPtr());
    EXPECT_FALSE(MDType::LookupTraitsMapping("UnmappedArrayName", ""));
    // A default name that is no mapping but a registered traits name.
    EXPECT_EQ(MDType::LookupTraitsMapping("UnmappedArrayName", "vevido::test::OnlyRegistered").GetPtr(),
              Registered.GetPtr());
    // Default-Nothing is neither a mapping nor a traits name, so the lookup answers empty.
    EXPECT_FALSE(MDType::LookupTraitsMapping("UnmappedArrayName", "Default-Nothing"));
    ULPtr Unmapped = test::NewUL();
    // The UL overload falls back to the default name the same way.
    EXPECT_EQ(MDType::LookupTraitsMapping(*Unmapped, "Default-TestArray").GetPtr(), ArrayTraits.GetPtr());
    EXPECT_FALSE(MDType::LookupTraitsMapping(*Unmapped, ""));
}
