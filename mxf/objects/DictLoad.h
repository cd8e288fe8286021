// Loading the dictionary compiled into the program: the bootstrap part on
// first use of the type or object code, the whole once per process, and the
// standard traits that the bootstrap registers.
#pragma once

#include <string>

#include "core/Identifiers.h"
#include "mxf/objects/DictEntries.h"
#include "mxf/objects/Forward.h"

namespace vevido {

// Loads the whole compiled-in dictionary into the default symbol space,
// once per process; later calls return at once. Callers that build or read
// metadata call it first.
void initDictionary();

// Loads every table of a directory (type tables always into the default
// symbol space, class tables into Space) and links reference targets.
// 0, or -1 when any table did not load completely.
int LoadDictionary(const CompiledDictionaryEntry* Dictionary, SymbolSpacePtr Space);

// LoadDictionary over the compiled-in directory.
int LoadBuiltInDictionary(SymbolSpacePtr Space);

// The bootstrap tables (internal types, "UnknownType", the classes
// "Unknown" and "UnknownSet") and the standard traits. The default loader
// of LoadInternalDictionary (mxf/objects/Bootstrap.h), which callers use.
void LoadBootstrapTables();

// Registers one object of every standard traits class and maps the
// built-in type names and labels to them; once per process.
void RegisterStandardTraits();

// Enters Traits in the traits registry under its name unless that name is
// taken, and maps the type name or label to that name. Returns the name.
std::string AddStandardTraitsMapping(std::string TypeName, MDTraitsPtr Traits);
std::string AddStandardTraitsMapping(const UL& TypeUL, MDTraitsPtr Traits);

} // namespace vevido
