// Helpers of the metadictionary tests: fresh labels, definition sets built
// as objects of the compiled-in dictionary, and a small KLV reader that links
// references the way a partition does.
#pragma once

#include <string>
#include <vector>

#include "core/Identifiers.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Primer.h"

namespace vevido {
namespace test {

// Sets the library options for one test; restores them afterwards.
class Options {
public:
    explicit Options(UInt64 Bits) : Saved(LibraryOptions) { LibraryOptions = Bits; }
    ~Options() { LibraryOptions = Saved; }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

private:
    UInt64 Saved;
};

// A label 06 0e 2b 34 <Category> <Registry> 01 01 0e 7c ... unique in the
// process.
UL FreshLabel(UInt8 Category = 0x01, UInt8 Registry = 0x01);

// A new definition set of that class with identification and name (no name
// when Name is empty).
MDObjectPtr MakeDefinition(const UL& Class, const UL& Ident, const std::string& Name);

// Appends a strong reference to Target to the batch of that label under Set.
void AddToList(const MDObjectPtr& Set, const UL& List, const MDObjectPtr& Target);

// Makes the property of Set (added when missing) a reference to Target.
void Refer(const MDObjectPtr& Set, const UL& Property, const MDObjectPtr& Target);

// Reads every KLV of the buffer as a set with the primer and links every
// reference to the set whose InstanceUID or MetaDefinitionIdentification
// holds its value. The sets in buffer order.
std::vector<MDObjectPtr> ReadSets(const DataChunk& Buffer, PrimerPtr UsePrimer);

} // namespace test
} // namespace vevido
