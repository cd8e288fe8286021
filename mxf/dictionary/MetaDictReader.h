// Reading a file's metadictionary: the definitions of a MetaDictionary or
// ExtensionScheme set turned into type and class records and loaded into a
// symbol space of their own.
#pragma once

#include <string>

#include "core/Types.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

// How many definitions (types, members, values, classes, properties) one
// metadictionary load may bring. The types and classes stay registered for
// the whole process, so a hostile file must not be able to flood them.
constexpr UInt32 MaxMetadictDefinitions = 100000;

// Loads the types and classes that one MetaDictionary or ExtensionScheme
// set defines into Space. True when both the type and the class load
// succeeded. A set bringing more than MaxMetadictDefinitions definitions is
// reported and nothing of it is loaded (false).
bool LoadMetadict(MDObjectPtr Dictionary, SymbolSpacePtr Space);

// The same, counting the definitions against Budget, which several sets of
// one file share: a set that would exceed what is left is reported and not
// loaded (false); otherwise its count is taken from Budget.
bool LoadMetadict(MDObjectPtr Dictionary, SymbolSpacePtr Space, UInt32& Budget);

// The record of one type definition; null for a kind that is skipped.
TypeRecordPtr BuildTypeRecord(MDObjectPtr TypeDef);

// One member of a record type: a member record with a fresh label, the member type's
// identifier as base.
TypeRecordPtr BuildMemberRecord(MDObjectPtr MemberDef);

// The symbol space a file's metadictionary is loaded into. Name is what the
// file names (its InstanceUID or SymbolSpace text). An empty name, or one
// that names a space already registered (the default space in particular),
// gives a new space named by the text of a random label, so that a file
// cannot load its definitions into a space the process already uses.
SymbolSpacePtr MetadictSymbolSpace(const std::string& Name);

} // namespace vevido
