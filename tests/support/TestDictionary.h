// Building blocks for fixture dictionaries in tests of the object model
// (library vyr_test_dictionary): types and classes made through the
// factories and registered the way the dictionary loaders register them,
// and the bootstrap entries.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {
namespace test {

// A new label 06 0e 2b 34 <Category> 01 01 01 0e 7e followed by a counter,
// unique in the process (byte 8 0x0e: no dictionary label uses it).
ULPtr NewUL(UInt8 Category = 0x01);
// A label from 16 bytes.
ULPtr MakeUL(std::initializer_list<int> Bytes);
// A new pointer to a copy of Label.
ULPtr Copy(const UL& Label);

// Types, registered by the factories and entered by name in Space (the
// default space when null), as the type loader does.
MDTypePtr Basic(const std::string& Name, UInt32 Size, ULPtr Label = nullptr, SymbolSpacePtr Space = nullptr);
MDTypePtr Interpretation(const std::string& Name, MDTypePtr Base, UInt32 Size = 0, ULPtr Label = nullptr);
MDTypePtr Array(const std::string& Name, MDTypePtr Base, UInt32 Count = 0, ULPtr Label = nullptr);
// An array with the count-and-size header.
MDTypePtr Batch(const std::string& Name, MDTypePtr Base, ULPtr Label = nullptr);
// Each member becomes an interpretation of its type named after the member.
MDTypePtr Compound(const std::string& Name, std::initializer_list<std::pair<std::string, MDTypePtr>> Members,
                   ULPtr Label = nullptr);
MDTypePtr Enum(const std::string& Name, MDTypePtr Base, ULPtr Label = nullptr);

// Registers one object of each traits class under its name, unless the
// name is taken already.
template<class... Traits>
void EnterTraits()
{
    auto Enter = [](MDTraitsPtr Made) {
        if (!MDTraits::Find(Made->Name())) MDTraits::Add(Made->Name(), Made);
    };
    (Enter(MDTraitsPtr(new Traits)), ...);
}
// Gives Type the registered traits "vevido::<TraitsClass>".
MDTypePtr With(MDTypePtr Type, const char* TraitsClass);

// Classes. Register enters a made class as the class builder does: tag and
// keys, parent, the label and version-free registries, the symbol (its
// full name) and the class list; then rebuilds the dictionary primer.
MDOTypePtr Register(MDOTypePtr Class, ULPtr Label, Tag ItemTag = 0, MDOTypePtr Parent = nullptr,
                    SymbolSpacePtr Space = nullptr);
// An item of ValueType: container kind 0, or 3 / 4 for a batch / array type.
MDOTypePtr Item(const std::string& Name, MDTypePtr ValueType, Tag ItemTag = 0, MDOTypePtr Parent = nullptr,
                ULPtr Label = nullptr, UInt32 MinSize = 0, UInt32 MaxSize = 0);
MDOTypePtr Set(const std::string& Name, ULPtr Label = nullptr, MDOTypePtr Parent = nullptr,
               KeyFormat Keys = KEYFORMAT_2, LengthFormat Lengths = LENFORMAT_2);
MDOTypePtr Pack(const std::string& Name, ULPtr Label = nullptr, LengthFormat Lengths = LENFORMAT_BER,
                MDOTypePtr Parent = nullptr);

// The bootstrap dictionary's types and classes ("Internal-UInt8",
// "Internal-UInt8Array", "UnknownType", "Internal-UUID", "Internal-UUIDSet",
// "Internal-Indirect"; "Unknown", "UnknownSet") with the test traits mapped
// to the integer and identifier types. Installed as the bootstrap loader by
// InstallTestBootstrap; counts its own runs.
void LoadTestBootstrap();
void InstallTestBootstrap();
int TestBootstrapRuns();

// Loads the bootstrap if no one has, then maps its types to the real traits
// the standard registration gives them (registering those traits).
void MapBootstrapToRealTraits();

} // namespace test
} // namespace vevido
