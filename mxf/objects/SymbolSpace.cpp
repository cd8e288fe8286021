#include "mxf/objects/SymbolSpace.h"

#include "core/Messages.h"

namespace vevido {

namespace {

typedef std::map<std::string, SymbolSpacePtr> SpaceRegistry;

// Built on first use, so it exists before the default space registers
// itself and is destroyed after it.
SpaceRegistry& Spaces()
{
    static SpaceRegistry Registry;
    return Registry;
}

} // namespace

const char* const DefaultSymbolSpaceName = "http://www.vevido.invalid/symbols/default";

SymbolSpacePtr DefaultSymbolSpace(new SymbolSpace(DefaultSymbolSpaceName));

SymbolSpace::SymbolSpace(const std::string& Name) : SpaceName(Name)
{
    SpaceRegistry& Registry = Spaces();
    if (Registry.find(Name) != Registry.end()) {
        Error("Duplicate symbol space name \"%s\"\n", Name.c_str());
        // The first space keeps the name; this one lives for its creator.
        return;
    }
    Registry.insert(SpaceRegistry::value_type(Name, SymbolSpacePtr(this)));
}

bool SymbolSpace::AddSymbol(const std::string& Symbol, const ULPtr& Label)
{
    return insert(value_type(Symbol, Label)).second;
}

ULPtr SymbolSpace::Find(const std::string& Symbol, bool SearchAll) const
{
    const_iterator it = find(Symbol);
    if (it != end()) return it->second;
    if (!SearchAll) return ULPtr();

    for (const SpaceRegistry::value_type& Entry : Spaces()) {
        const SymbolSpace* Space = Entry.second.GetPtr();
        const_iterator Found = Space->find(Symbol);
        if (Found != Space->end()) return Found->second;
    }
    return ULPtr();
}

SymbolSpacePtr SymbolSpace::FindSymbolSpace(const std::string& Name)
{
    SpaceRegistry& Registry = Spaces();
    SpaceRegistry::iterator it = Registry.find(Name);
    if (it == Registry.end()) return SymbolSpacePtr();
    return it->second;
}

} // namespace vevido
