// Value types of the dictionary: basic, interpretation, array, compound and
// enumeration types, their process-wide registries, the lookups, the walks
// through base types and the mapping of traits to types.
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"
#include "mxf/objects/MDObjectPtr.h"

namespace vevido {

typedef std::map<std::string, MDTypePtr> MDTypeMap;

// A named value of an enumeration: (name, value object of the base type).
typedef std::pair<std::string, MDObjectPtr> NamedValue;
typedef std::list<NamedValue> NamedValueList;

// A type is itself its map of compound members by name. Types are made only
// by the five factories and live until the process ends.
class MDType : public RefCount<MDType>, public MDTypeMap {
public:
    ~MDType() override;

    // Factories: each makes, registers and returns a new type.
    static MDTypePtr AddBasic(std::string TypeName, std::string Detail, ULPtr TypeUL, UInt32 TypeSize);
    // Takes the base's traits, array class, reference kind and target name;
    // a size of 0 means the base's size.
    static MDTypePtr AddInterpretation(std::string TypeName, std::string Detail, MDTypePtr BaseType,
                                       ULPtr TypeUL, UInt32 TypeSize = 0);
    static MDTypePtr AddInterpretation(std::string TypeName, MDTypePtr BaseType, ULPtr TypeUL,
                                       UInt32 TypeSize = 0);
    // Size is the element count; 0 for any number of elements.
    static MDTypePtr AddArray(std::string TypeName, std::string Detail, MDTypePtr BaseType, ULPtr TypeUL,
                              UInt32 Size = 0);
    static MDTypePtr AddArray(std::string TypeName, MDTypePtr BaseType, ULPtr TypeUL);
    static MDTypePtr AddCompound(std::string TypeName, std::string Detail, ULPtr TypeUL);
    static MDTypePtr AddEnum(std::string TypeName, std::string Detail, MDTypePtr BaseType, ULPtr TypeUL);

    // Appends a member of a compound type. An existing map entry of the same
    // name stays; the lists always grow. Returns the map insertion's result.
    std::pair<iterator, bool> AddMember(std::string MemberName, MDTypePtr MemberType);

    // Accessors.
    const std::string& Name() const { return TypeName; }
    const std::string& GetDetail() const { return Detail; }
    MDTypeClass GetClass() const { return Class; }
    MDArrayClass GetArrayClass() const { return ArrayClass; }
    UInt32 GetSize() const { return Size; }
    const MDTraitsPtr& GetTraits() const { return Traits; }
    const ULPtr& GetTypeUL() const { return TypeUL; }
    MDTypePtr GetBase() const { return Base; }
    RefKind GetRefType() const { return RefType; }
    std::string GetRefTargetName() const { return RefTargetName; }
    // The class a reference of this type points at; nothing sets it here.
    MDOTypePtr GetRefTarget() const;
    bool GetEndian() const { return Endian; }
    bool IsBaseline() const { return Baseline; }
    bool IsCharacter() const { return Character; }
    // The nested flag: a strong reference whose target is held in the value.
    bool GetRefFlag() const { return RefNested; }
    // Members in declared order, and their names.
    const MDTypeList& GetChildList() const { return Members; }
    const StringList& GetChildOrder() const { return MemberNames; }
    // The answer of the traits' HandlesWholeArray; false without traits.
    bool GetTraitsFlag() const;

    // Setters used while the dictionary is built.
    void SetTraits(MDTraitsPtr NewTraits) { Traits = NewTraits; }
    void SetArrayClass(MDArrayClass Value) { ArrayClass = Value; }
    void SetRefType(RefKind Value) { RefType = Value; }
    void SetRefTargetName(std::string Value) { RefTargetName = Value; }
    void SetEndian(bool Value) { Endian = Value; }
    void SetBaseline(bool Value) { Baseline = Value; }
    void SetCharacter(bool Value) { Character = Value; }
    void SetRefFlag(bool Value) { RefNested = Value; }

    // Lookups; nothing found gives null. A name may be qualified as
    // "space::symbol" ("::symbol" for the default space); the part after the
    // first "::" is looked up in that one space only.
    static MDTypePtr Find(const std::string& TypeName, SymbolSpacePtr Space, bool SearchAll = false);
    static MDTypePtr Find(const std::string& TypeName);
    // Exact label first, then the version-free form of an SMPTE label.
    static MDTypePtr Find(const UL& TypeUL);
    static MDTypePtr Find(const ULPtr& TypeUL);

    // The type behind interpretations and enumerations (basic, array or
    // compound), and its class.
    MDType* EffectiveType();
    MDTypeClass EffectiveClass();
    // The element type of an array, the basic type behind an enumeration or
    // a chain of interpretations; may be null.
    MDTypePtr EffectiveBase();
    // Bytes of a value (element count for arrays); 0 when it varies.
    UInt32 EffectiveSize();
    RefKind EffectiveRefType();
    bool EffectiveRefFlag();
    std::string EffectiveRefTargetName();

    // Enumeration values. False (and reported) for a non-enumeration type,
    // a name already holding another value, or a value already named.
    bool AddEnumValue(std::string ValueName, MDObjectPtr Value);
    // The value is parsed from text by an object of the base type.
    bool AddEnumValue(std::string ValueName, std::string Value);
    // The values of the first non-interpretation type of the base chain.
    const NamedValueList& GetEnumValues();

    // Traits mapping: which traits serve a type name or a type label. The
    // traits are also given to the types already defined under that key and
    // to interpretations of them without a mapping of their own.
    static bool AddTraitsMapping(std::string TypeName, std::string TraitsName);
    static bool AddTraitsMapping(const UL& TypeUL, std::string TraitsName);
    static MDTraitsPtr LookupTraitsMapping(std::string TypeName, std::string DefaultTraitsName = "");
    static MDTraitsPtr LookupTraitsMapping(const UL& TypeUL, std::string DefaultTraitsName = "");

    // Registries (strong references; every type lives until exit).
    static MDTypeMap TypesByName;
    static std::map<UL, MDTypePtr> TypesByUL;
    static std::map<UL, MDTypePtr> TypesByVersionFreeUL;
    static MDTypeList TypeList;
    static std::map<std::string, MDTraitsPtr> TraitsByTypeName;
    static std::map<UL, MDTraitsPtr> TraitsByTypeUL;
    // One MDTraits_DefaultTraits, given to every new type.
    static MDTraitsPtr DefaultTraits;

protected:
    MDType(std::string TypeName, std::string Detail, MDTypeClass TypeClass, ULPtr TypeUL, MDTraitsPtr Traits);

    // Enters the type in the three registries by name and label.
    static void Register(const MDTypePtr& Type);

    std::string TypeName;
    std::string Detail;
    MDTypeClass Class;
    MDArrayClass ArrayClass;
    MDTraitsPtr Traits;
    ULPtr TypeUL;
    bool Endian;
    RefKind RefType;
    std::string RefTargetName;
    bool Baseline;
    bool Character;
    bool RefNested;
    NamedValueList EnumValues;
    MDTypeList Members;
    MDTypeParent Base;
    StringList MemberNames;
    UInt32 Size;
    MDOTypePtr RefTarget;
};

// The version-free form of a label: for 06 0e 2b 34 labels byte 7 set to 01.
// False (and Out untouched) for any other label.
bool VersionFreeUL(const UL& Label, UL& Out);

} // namespace vevido
