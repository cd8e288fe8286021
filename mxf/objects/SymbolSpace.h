// Named namespaces of dictionary symbols: a symbol (a type or class name)
// maps to the label under which the type or class is registered.
#pragma once

#include <map>
#include <string>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "mxf/objects/Forward.h"

namespace vevido {

// A space is itself its map from symbol to label. Every space constructed
// is registered by name for the life of the process.
class SymbolSpace : public std::map<std::string, ULPtr>, public RefCount<SymbolSpace> {
public:
    // Registers the new space under Name; a name already registered is
    // reported and keeps its first space.
    explicit SymbolSpace(const std::string& Name);

    // Adds the symbol; false (and the old label stays) when it is present.
    bool AddSymbol(const std::string& Symbol, const ULPtr& Label);

    // The symbol's label in this space; when absent and SearchAll, in the
    // first registered space (by name order) that holds it; else null.
    ULPtr Find(const std::string& Symbol, bool SearchAll = false) const;

    const std::string& Name() const { return SpaceName; }

    // The space registered under Name, or null.
    static SymbolSpacePtr FindSymbolSpace(const std::string& Name);

private:
    std::string SpaceName;
};

// The space of the compiled-in dictionary and of every unqualified lookup.
extern SymbolSpacePtr DefaultSymbolSpace;

// The fixed name of the default space.
extern const char* const DefaultSymbolSpaceName;

} // namespace vevido
