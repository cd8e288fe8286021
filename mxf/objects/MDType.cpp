/*
 * Defines the dictionary's value types and the process-wide registries that keep them alive. Each
 * factory builds an MDType with its class, size, base and traits, then Register adds it to the
 * type list and to the maps by name, by label and by version-free label. Find turns a name into a
 * label through a symbol space, then looks up the type by exact label and then by version-free
 * label. The Effective methods walk the Base chain past interpretations, and for some queries past
 * enumerations or into array elements, to work out class, size and reference data. A traits
 * mapping is stored in one of two maps and copied at once onto matching registered types and onto
 * their unmapped interpretations. LookupTraitsMapping checks those maps before the MDTraits
 * registry.
 */
#include "mxf/objects/MDType.h"

#include <cstring>

#include "core/Messages.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

MDTypeMap MDType::TypesByName;
std::map<UL, MDTypePtr> MDType::TypesByUL;
std::map<UL, MDTypePtr> MDType::TypesByVersionFreeUL;
MDTypeList MDType::TypeList;
std::map<std::string, MDTraitsPtr> MDType::TraitsByTypeName;
std::map<UL, MDTraitsPtr> MDType::TraitsByTypeUL;
// This object is never entered in the MDTraits registry, so TraitsNamed falls back to it directly
// rather than finding it by name.
MDTraitsPtr MDType::DefaultTraits(new MDTraits_DefaultTraits);

bool VersionFreeUL(const UL& Label, UL& Out)
{
    const UInt8* Bytes = Label.GetValue();
    // Only labels with this four-byte prefix have a version-free form; any other label returns
    // false and leaves Out as it was.
    if (Bytes[0] != 0x06 || Bytes[1] != 0x0e || Bytes[2] != 0x2b || Bytes[3] != 0x34) return false;
    UInt8 Copy[16];
    std::memcpy(Copy, Bytes, 16);
    // Overwriting byte 7 makes labels that differ only there share one key. A label with 05 and
    // one with 02 in byte 7 both map to the 01 form.
    Copy[7] = 0x01;
    Out.Set(Copy);
    return true;
}

MDType::MDType(std::string Name, std::string TypeDetail, MDTypeClass TypeClass, ULPtr Label,
               MDTraitsPtr TypeTraits)
    : TypeName(Name), Detail(TypeDetail), Class(TypeClass), ArrayClass(ARRAYIMPLICIT), Traits(TypeTraits),
      TypeUL(Label), Endian(false), RefType(TYPEREFUNDEFINED), Baseline(false), Character(false),
      RefNested(false), Size(0)
{}

MDType::~MDType() {}

MDOTypePtr MDType::GetRefTarget() const
{
    return RefTarget;
}

bool MDType::GetTraitsFlag() const
{
    // A type without traits answers false.
    if (!Traits) return false;
    return Traits->HandlesWholeArray();
}

void MDType::Register(const MDTypePtr& Type)
{
    TypeList.push_back(Type);
    // A later type with the same name or label replaces the earlier map entry; TypeList keeps
    // both.
    TypesByName[Type->TypeName] = Type;
    // A type without a label can be reached only by name or through TypeList.
    if (!Type->TypeUL) return;
    TypesByUL[*Type->TypeUL] = Type;
    UL Free;
    if (VersionFreeUL(*Type->TypeUL, Free)) TypesByVersionFreeUL[Free] = Type;
}

MDTypePtr MDType::AddBasic(std::string TypeName, std::string Detail, ULPtr TypeUL, UInt32 TypeSize)
{
    // Basic types start with the default traits until AddTraitsMapping or SetTraits changes them.
    MDTypePtr Type(new MDType(TypeName, Detail, BASIC, TypeUL, DefaultTraits));
    Type->Size = TypeSize;
    Register(Type);
    return Type;
}

MDTypePtr MDType::AddInterpretation(std::string TypeName, std::string Detail, MDTypePtr BaseType, ULPtr TypeUL,
                                    UInt32 TypeSize)
{
    // BaseType must be non-null. Its traits are copied now, and a later mapping of the base
    // reaches this type through AddTraitsMapping's interpretation check.
    MDTypePtr Type(new MDType(TypeName, Detail, INTERPRETATION, TypeUL, BaseType->Traits));
    Type->Base = BaseType;
    // A base of 4 bytes with TypeSize 0 gives 4; a TypeSize of 16 stays 16.
    Type->Size = TypeSize ? TypeSize : BaseType->Size;
    Type->ArrayClass = BaseType->ArrayClass;
    Type->RefType = BaseType->RefType;
    Type->RefTargetName = BaseType->RefTargetName;
    Type->RefTarget = BaseType->RefTarget;
    Register(Type);
    return Type;
}

MDTypePtr MDType::AddInterpretation(std::string TypeName, MDTypePtr BaseType, ULPtr TypeUL, UInt32 TypeSize)
{
    return AddInterpretation(TypeName, TypeName, BaseType, TypeUL, TypeSize);
}

MDTypePtr MDType::AddArray(std::string TypeName, std::string Detail, MDTypePtr BaseType, ULPtr TypeUL,
                           UInt32 ElementCount)
{
    MDTypePtr Type(new MDType(TypeName, Detail, TYPEARRAY, TypeUL, DefaultTraits));
    Type->Base = BaseType;
    // Size counts elements, not bytes; 0 means any number.
    Type->Size = ElementCount;
    Register(Type);
    return Type;
}

MDTypePtr MDType::AddArray(std::string TypeName, MDTypePtr BaseType, ULPtr TypeUL)
{
    return AddArray(TypeName, TypeName, BaseType, TypeUL, 0);
}

MDTypePtr MDType::AddCompound(std::string TypeName, std::string Detail, ULPtr TypeUL)
{
    // The members are added afterwards with AddMember, and EffectiveSize sums them when asked.
    MDTypePtr Type(new MDType(TypeName, Detail, COMPOUND, TypeUL, DefaultTraits));
    Register(Type);
    return Type;
}

MDTypePtr MDType::AddEnum(std::string TypeName, std::string Detail, MDTypePtr BaseType, ULPtr TypeUL)
{
    MDTypePtr Type(new MDType(TypeName, Detail, ENUM, TypeUL, DefaultTraits));
    Type->Base = BaseType;
    // The size is copied once, so a later change to the base does not reach the enumeration.
    Type->Size = BaseType->Size;
    Register(Type);
    return Type;
}

std::pair<MDType::iterator, bool> MDType::AddMember(std::string MemberName, MDTypePtr MemberType)
{
    MemberNames.push_back(MemberName);
    Members.push_back(MemberType);
    // Iterating the type as a map visits members in name order; GetChildList keeps the declared
    // order.
    return insert(value_type(MemberName, MemberType));
}

// ---- Lookups ----------------------------------------------------------------

MDTypePtr MDType::Find(const std::string& TypeName, SymbolSpacePtr Space, bool SearchAll)
{
    // "abc::Foo" looks up "Foo" in space "abc"; "::Foo" gives Pos 0 and so the default space.
    std::string::size_type Pos = TypeName.find("::");
    ULPtr Label;
    if (Pos == std::string::npos) {
        // An unqualified name with no space given finds nothing.
        if (!Space) return MDTypePtr();
        Label = Space->Find(TypeName, SearchAll);
    } else {
        SymbolSpacePtr Named = Pos == 0 ? DefaultSymbolSpace : SymbolSpace::FindSymbolSpace(TypeName.substr(0, Pos));
        if (!Named) return MDTypePtr();
        Label = Named->Find(TypeName.substr(Pos + 2), false);
    }
    if (!Label) return MDTypePtr();
    // A symbol whose label has no registered type still gives null.
    return Find(*Label);
}

MDTypePtr MDType::Find(const std::string& TypeName)
{
    return Find(TypeName, DefaultSymbolSpace, false);
}

MDTypePtr MDType::Find(const UL& TypeUL)
{
    std::map<UL, MDTypePtr>::iterator it = TypesByUL.find(TypeUL);
    if (it != TypesByUL.end()) return it->second;

    UL Free;
    // The version-free retry happens only for labels with the prefix VersionFreeUL accepts.
    if (!VersionFreeUL(TypeUL, Free)) return MDTypePtr();
    it = TypesByVersionFreeUL.find(Free);
    if (it != TypesByVersionFreeUL.end()) return it->second;
    return MDTypePtr();
}

MDTypePtr MDType::Find(const ULPtr& TypeUL)
{
    return Find(*TypeUL);
}

// ---- Effective properties ---------------------------------------------------
// Interpretations, arrays and enumerations always have a base; a type that
// lacks one anyway ends the walk where it stands.

MDType* MDType::EffectiveType()
{
    // The loop skips interpretations and enumerations; it stops at any other class or at a type
    // without a base.
    MDType* Type = this;
    while ((Type->Class == INTERPRETATION || Type->Class == ENUM) && Type->Base) Type = Type->Base.GetPtr();
    return Type;
}

MDTypeClass MDType::EffectiveClass()
{
    return EffectiveType()->Class;
}

MDTypePtr MDType::EffectiveBase()
{
    // Interpretation of an array of X: the base (the array) has its own base, so the recursion
    // returns X. Enumeration over a basic type: the basic type has no base, so it is returned.
    if (Class != INTERPRETATION && Class != ENUM) return Base;
    if (Base && Base->Base) return Base->EffectiveBase();
    return Base;
}

UInt32 MDType::EffectiveSize()
{
    MDType* Type = this;
    bool Interpreted = false;
    UInt32 OwnSize = 0;
    // Only interpretation chains are skipped. An enumeration answers with the Size it copied from
    // its base.
    if (Class == INTERPRETATION) {
        Interpreted = true;
        OwnSize = Size;
        while (Type->Class == INTERPRETATION && Type->Base) Type = Type->Base.GetPtr();
    }

    if (Type->Class == TYPEARRAY) {
        UInt32 ElementSize = Type->Base ? Type->Base->EffectiveSize() : 0;
        // An interpretation of 16 bytes over an array of 1-byte elements returns 16. With
        // variable-size elements it returns the array's element count instead.
        if (Interpreted && ElementSize != 0) return OwnSize;
        return Type->Size;
    }

    if (Type->Class == COMPOUND) {
        UInt32 Total = 0;
        for (const value_type& Member : *Type) {
            UInt32 MemberSize = Member.second ? Member.second->EffectiveSize() : 0;
            // Members of 4 and 8 bytes give 12; any variable member makes the whole compound 0,
            // and so does a compound with no members.
            if (MemberSize == 0) return 0;
            Total += MemberSize;
        }
        return Total;
    }

    // Basic and enumeration types, and interpretations ending at one, answer with their own Size.
    return Type->Size;
}

RefKind MDType::EffectiveRefType()
{
    MDType* Type = this;
    for (;;) {
        // The first type in the chain with an explicit kind wins. An array passes on to its
        // element type, so an array of references reports the element's kind.
        if (Type->RefType != TYPEREFUNDEFINED) return Type->RefType;
        if (Type->Class == BASIC || Type->Class == COMPOUND || !Type->Base) return TYPEREFNONE;
        Type = Type->Base.GetPtr();
    }
}

bool MDType::EffectiveRefFlag()
{
    MDType* Type = this;
    for (;;) {
        // Like EffectiveRefType: the first type with the nested flag set wins, and basic, compound
        // or base-less types end the search with false.
        if (Type->RefNested) return true;
        if (Type->Class == BASIC || Type->Class == COMPOUND || !Type->Base) return false;
        Type = Type->Base.GetPtr();
    }
}

std::string MDType::EffectiveRefTargetName()
{
    MDType* Type = this;
    for (;;) {
        // The first non-empty target name along the chain wins; the walk ends the same way as
        // EffectiveRefType.
        if (!Type->RefTargetName.empty()) return Type->RefTargetName;
        if (Type->Class == BASIC || Type->Class == COMPOUND || !Type->Base) return std::string();
        Type = Type->Base.GetPtr();
    }
}

// ---- Enumeration values -----------------------------------------------------

bool MDType::AddEnumValue(std::string ValueName, MDObjectPtr Value)
{
    if (Class != ENUM) {
        Error("Attempted to add enumerated value %s to type %s, which is not an enumeration\n", ValueName.c_str(),
              TypeName.c_str());
        return false;
    }

    std::string NewText;
    bool HaveNewText = false;
    for (NamedValue& Existing : EnumValues) {
        if (Existing.first == ValueName) {
            // Re-adding the same name with an equal value succeeds without adding a duplicate.
            if (Existing.second->ValueEquals(Value.GetPtr())) return true;
            Error("Attempted to add enumerated value named %s to type %s, which already has a value of this name "
                  "with a different value\n",
                  ValueName.c_str(), TypeName.c_str());
            return false;
        }
        if (!HaveNewText) {
            // The new value's text is built once, and only when the list already has entries.
            NewText = Value->GetString("", -1);
            HaveNewText = true;
        }
        // Values are compared by their text, so two names with the same text are refused.
        if (Existing.second->GetString("", -1) == NewText) {
            Error("Attempted to add enumerated value of %s to type %s, which already has this value\n",
                  NewText.c_str(), TypeName.c_str());
            return false;
        }
    }

    EnumValues.push_back(NamedValue(ValueName, Value));
    return true;
}

bool MDType::AddEnumValue(std::string ValueName, std::string Value)
{
    // Without a base there is no type to parse the text, and nothing is reported.
    if (!Base) return false;
    MDObjectPtr Object(new MDObject(MDTypePtr(Base)));
    Object->SetString(Value);
    return AddEnumValue(ValueName, Object);
}

const NamedValueList& MDType::GetEnumValues()
{
    MDType* Type = this;
    while (Type->Class == INTERPRETATION && Type->Base) Type = Type->Base.GetPtr();
    return Type->EnumValues;
}

// ---- Traits mapping ---------------------------------------------------------

namespace {

MDTraitsPtr TraitsNamed(const std::string& TraitsName)
{
    MDTraitsPtr Traits;
    // An empty or unregistered traits name yields the default traits, so the mapping maps never
    // hold null.
    if (!TraitsName.empty()) Traits = MDTraits::Find(TraitsName);
    if (!Traits) Traits = MDType::DefaultTraits;
    return Traits;
}

} // namespace

bool MDType::AddTraitsMapping(std::string TypeName, std::string TraitsName)
{
    MDTraitsPtr Traits = TraitsNamed(TraitsName);
    TraitsByTypeName[TypeName] = Traits;

    // Mapping "UInt8" reaches the type "UInt8" and an interpretation whose base chain ends at
    // "UInt8", unless that interpretation's own name or label is already mapped.
    for (MDTypeMap::value_type& Entry : TypesByName) {
        MDType* Type = Entry.second.GetPtr();
        if (Entry.first == TypeName) {
            Type->Traits = Traits;
            continue;
        }
        if (Type->Class != INTERPRETATION || !Type->Base) continue;
        // EffectiveType also passes through enumerations, so an interpretation of an enumeration
        // over the named type is reached too.
        if (Type->Base->EffectiveType()->TypeName != TypeName) continue;
        if (Type->TypeUL && TraitsByTypeUL.count(*Type->TypeUL)) continue;
        if (TraitsByTypeName.count(Type->TypeName)) continue;
        Type->Traits = Traits;
    }
    return true;
}

bool MDType::AddTraitsMapping(const UL& TypeUL, std::string TraitsName)
{
    MDTraitsPtr Traits = TraitsNamed(TraitsName);
    TraitsByTypeUL[TypeUL] = Traits;

    // An interpretation of the labelled type gets the traits unless its own
    // label or name is mapped.
    auto ReachesInterpretation = [&TypeUL](MDType* Type) {
        if (Type->Class != INTERPRETATION || !Type->Base) return false;
        MDType* Effective = Type->Base->EffectiveType();
        if (!Effective->TypeUL || !(*Effective->TypeUL == TypeUL)) return false;
        if (Type->TypeUL && TraitsByTypeUL.count(*Type->TypeUL)) return false;
        if (TraitsByTypeName.count(Type->TypeName)) return false;
        return true;
    };

    // Only labelled types are visited; an unlabelled interpretation is not reached this way.
    for (std::map<UL, MDTypePtr>::value_type& Entry : TypesByUL) {
        MDType* Type = Entry.second.GetPtr();
        if (Entry.first == TypeUL || ReachesInterpretation(Type)) Type->Traits = Traits;
    }

    // The version-free registry is keyed by labels with byte 7 set to 01.
    UInt8 FreeBytes[16];
    std::memcpy(FreeBytes, TypeUL.GetValue(), 16);
    FreeBytes[7] = 0x01;
    const UL Free(FreeBytes);
    for (std::map<UL, MDTypePtr>::value_type& Entry : TypesByVersionFreeUL) {
        MDType* Type = Entry.second.GetPtr();
        // A type registered with another byte 7 shares this key, so it receives the traits as
        // well.
        if (Entry.first == Free || ReachesInterpretation(Type)) Type->Traits = Traits;
    }
    return true;
}

MDTraitsPtr MDType::LookupTraitsMapping(std::string TypeName, std::string DefaultTraitsName)
{
    std::map<std::string, MDTraitsPtr>::iterator it = TraitsByTypeName.find(TypeName);
    // The order is: the name's own mapping, then the default name as a mapping key, then the
    // default name in the traits registry. An empty default stops the search after the first step.
    if (it != TraitsByTypeName.end()) return it->second;
    if (DefaultTraitsName.empty()) return MDTraitsPtr();
    it = TraitsByTypeName.find(DefaultTraitsName);
    if (it != TraitsByTypeName.end()) return it->second;
    return MDTraits::Find(DefaultTraitsName);
}

MDTraitsPtr MDType::LookupTraitsMapping(const UL& TypeUL, std::string DefaultTraitsName)
{
    std::map<UL, MDTraitsPtr>::iterator it = TraitsByTypeUL.find(TypeUL);
    // Only the exact label is checked here; there is no version-free retry.
    if (it != TraitsByTypeUL.end()) return it->second;
    if (DefaultTraitsName.empty()) return MDTraitsPtr();
    std::map<std::string, MDTraitsPtr>::iterator Named = TraitsByTypeName.find(DefaultTraitsName);
    if (Named != TraitsByTypeName.end()) return Named->second;
    return MDTraits::Find(DefaultTraitsName);
}

} // namespace vevido
