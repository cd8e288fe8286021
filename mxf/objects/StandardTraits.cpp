// The standard traits: one object of every traits class, mapped to the
// built-in type names and the labels of the integer and UTF-16 string types.
#include "core/LabelConstants.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Traits.h"

namespace vevido {

namespace {

// Cleared by the first RegisterStandardTraits call, so later calls return at once.
bool StandardTraitsPending = true;

// Enters the traits unless an object of the same name is registered; the
// later object is then dropped and the mapping names the first.
std::string Enter(const MDTraitsPtr& Traits)
{
    std::string Name = Traits->Name();
    // The lookup is by name: several mappings build fresh objects of one traits class, and only
    // the first object under that name is registered.
    if (!MDTraits::Find(Name)) MDTraits::Add(Name, Traits);
    return Name;
}

template<class TraitsClass>
std::string MapName(const char* TypeName)
{
    // A fresh traits object on every call; Enter decides whether it is kept.
    return AddStandardTraitsMapping(std::string(TypeName), MDTraitsPtr(new TraitsClass));
}

template<class TraitsClass>
std::string MapLabel(const UL& TypeUL)
{
    return AddStandardTraitsMapping(TypeUL, MDTraitsPtr(new TraitsClass));
}

} // namespace

// Both overloads return the registered traits name, and the type mapping records that name rather
// than the object.
std::string AddStandardTraitsMapping(std::string TypeName, MDTraitsPtr Traits)
{
    std::string TraitsName = Enter(Traits);
    // Because the mapping stores a name, it refers to whichever object Enter kept under it.
    MDType::AddTraitsMapping(TypeName, TraitsName);
    return TraitsName;
}

std::string AddStandardTraitsMapping(const UL& TypeUL, MDTraitsPtr Traits)
{
    std::string TraitsName = Enter(Traits);
    MDType::AddTraitsMapping(TypeUL, TraitsName);
    return TraitsName;
}

void RegisterStandardTraits()
{
    // Runs once per process; a traits object registered under one of these names before this call
    // stays in place of the standard one.
    if (!StandardTraitsPending) return;
    StandardTraitsPending = false;

    // The fall-back names of the type loader.
    MapName<MDTraits_Raw>("Default-Basic");
    MapName<MDTraits_BasicArray>("Default-Array");
    MapName<MDTraits_BasicCompound>("Default-Compound");
    MapName<MDTraits_BasicEnum>("Default-Enum");

    // Several type names share one traits class; RAW and UnknownType both map to the raw traits
    // name.
    MapName<MDTraits_Raw>("RAW");
    MapName<MDTraits_Raw>("UnknownType");

    // The integer types are mapped both by name and by type label, so a type found under either
    // key gets the same traits.
    MapName<MDTraits_Int8>("Int8");
    MapLabel<MDTraits_Int8>(Labels::Int8);
    MapName<MDTraits_UInt8>("UInt8");
    // Both spellings, UInt8 and Uint8, are mapped; the other unsigned widths do the same.
    MapName<MDTraits_UInt8>("Uint8");
    MapLabel<MDTraits_UInt8>(Labels::UInt8);
    MapName<MDTraits_UInt8>("Internal-UInt8");
    MapName<MDTraits_Int16>("Int16");
    MapLabel<MDTraits_Int16>(Labels::Int16);
    MapName<MDTraits_UInt16>("UInt16");
    MapName<MDTraits_UInt16>("Uint16");
    MapLabel<MDTraits_UInt16>(Labels::UInt16);
    MapName<MDTraits_Int32>("Int32");
    MapLabel<MDTraits_Int32>(Labels::Int32);
    MapName<MDTraits_UInt32>("UInt32");
    MapName<MDTraits_UInt32>("Uint32");
    MapLabel<MDTraits_UInt32>(Labels::UInt32);
    MapName<MDTraits_Int64>("Int64");
    MapLabel<MDTraits_Int64>(Labels::Int64);
    MapName<MDTraits_UInt64>("UInt64");
    MapName<MDTraits_UInt64>("Uint64");
    MapLabel<MDTraits_UInt64>(Labels::UInt64);

    MapName<MDTraits_ISO7>("ISO7");
    MapName<MDTraits_UTF16>("UTF16");
    MapName<MDTraits_BasicStringArray>("ISO7String");
    MapName<MDTraits_UTF16String>("UTF16String");
    MapLabel<MDTraits_UTF16String>(Labels::UTF16String);
    MapName<MDTraits_StringArray>("StringArray");
    // UTF and UTFString use the same traits as ISO7 and ISO7String.
    MapName<MDTraits_ISO7>("UTF");
    MapName<MDTraits_BasicStringArray>("UTFString");
    MapName<MDTraits_RawArray>("UInt8Array");
    MapName<MDTraits_RawArray>("Uint8Array");
    MapName<MDTraits_UUID>("Internal-UUID");
    MapName<MDTraits_UUID>("UUID");
    MapName<MDTraits_Label>("UID");
    MapName<MDTraits_Label>("UL");
    MapName<MDTraits_UMID>("UMID");
    MapName<MDTraits_Rational>("Rational");
    MapName<MDTraits_TimeStamp>("Timestamp");
}

} // namespace vevido
