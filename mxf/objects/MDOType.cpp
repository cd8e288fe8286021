/*
 * Keeps the process-wide class registries and answers lookups of class definitions by name, label
 * and local tag, along with the child and inheritance queries on a definition. A name lookup turns
 * the name into a label through a symbol space and then uses the label lookup. The label lookup
 * tries the exact label before its version-free form. A tag lookup goes through a primer's tag
 * table into the same label lookup, building the dictionary primer on first need.
 */
#include "mxf/objects/MDOType.h"

#include <unordered_set>
#include <vector>

#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

MDOTypeList MDOType::ClassList;
MDOTypeList MDOType::TopLevelClasses;
// Keyed by the exact label; ClassesByVersionFreeUL is the fallback map that Find(const UL&)
// consults with the version-free form of the label.
std::map<UL, MDOTypePtr> MDOType::ClassesByUL;
std::map<UL, MDOTypePtr> MDOType::ClassesByVersionFreeUL;
MDOTypeMap MDOType::ClassesByFullName;
PrimerPtr MDOType::DictionaryPrimer;

// TypeName is the value type's name when a value type is given, else the class name itself.
MDOType::MDOType(ContainerKind Container, std::string Root, std::string ClassName, std::string ClassDetail,
                 MDTypePtr Type, KeyFormat Keys, LengthFormat Lengths, UInt32 Min, UInt32 Max, PropertyUse ClassUse)
    : ContainerType(Container), RootName(Root), ValueType(Type), DictTag(0), DictName(ClassName),
      Detail(ClassDetail), TypeName(Type ? Type->Name() : ClassName), KeyFormatCode(Keys), LenFormatCode(Lengths),
      MinSize(Min), MaxSize(Max ? Max : 0xffffffff), Use(ClassUse), RefType(TYPEREFNONE), RefNested(false),
      Baseline(false)
{
    // The key joins root and name with no separator, so root "A" and name "B" give "AB"; a later
    // class with the same full name replaces this entry.
    ClassesByFullName[RootName + DictName] = MDOTypePtr(this);
}

MDOType::MDOType()
    : ContainerType(ITEM), DictTag(0), KeyFormatCode(KEYFORMAT_NONE), LenFormatCode(LENFORMAT_BER), MinSize(0),
      MaxSize(0xffffffff), Use(USE_NOT_GIVEN), RefType(TYPEREFNONE), RefNested(false), Baseline(false)
{}

MDOType::~MDOType() {}

MDOTypePtr MDOType::Child(const std::string& ChildName) const
{
    const_iterator it = find(ChildName);
    if (it == end()) return MDOTypePtr();
    return it->second;
}

// A class matches by its own label or else by its value type's label, so an item can also be found
// through the label of its type.
MDOTypePtr MDOType::ChildByUL(const ULPtr& ChildUL) const
{
    if (!ChildUL) return MDOTypePtr();
    for (const value_type& Entry : *this) {
        MDOType* Candidate = Entry.second.GetPtr();
        // Null entries are skipped rather than dereferenced.
        if (!Candidate) continue;
        if (Candidate->TypeUL && Candidate->TypeUL->Matches(*ChildUL)) return Entry.second;
        const MDTypePtr& VType = Candidate->ValueType;
        if (VType && VType->GetTypeUL() && VType->GetTypeUL()->Matches(*ChildUL)) return Entry.second;
    }
    return MDOTypePtr();
}

MDOTypePtr MDOType::Find(const std::string& ClassName)
{
    return Find(ClassName, DefaultSymbolSpace, false);
}

MDOTypePtr MDOType::Find(const std::string& ClassName, SymbolSpacePtr Space, bool SearchAll)
{
    // Unqualified names use Space and honour SearchAll; a qualified name ignores both and asks
    // only the named space, so "S::Foo" searches space S for "Foo".
    std::string::size_type Pos = ClassName.find("::");
    ULPtr Label;
    if (Pos == std::string::npos) {
        if (!Space) return MDOTypePtr();
        Label = Space->Find(ClassName, SearchAll);
    } else {
        SymbolSpacePtr Named =
            Pos == 0 ? DefaultSymbolSpace : SymbolSpace::FindSymbolSpace(ClassName.substr(0, Pos));
        if (!Named) return MDOTypePtr();
        Label = Named->Find(ClassName.substr(Pos + 2), false);
    }
    // A symbol that resolves to a label still needs a registered class for that label, else the
    // result is null.
    if (!Label) return MDOTypePtr();
    return Find(*Label);
}

MDOTypePtr MDOType::Find(const UL& ClassUL)
{
    std::map<UL, MDOTypePtr>::iterator it = ClassesByUL.find(ClassUL);
    if (it != ClassesByUL.end()) return it->second;

    UL Free;
    // Labels with no version-free form end the search here with null.
    if (!VersionFreeUL(ClassUL, Free)) return MDOTypePtr();
    it = ClassesByVersionFreeUL.find(Free);
    if (it != ClassesByVersionFreeUL.end()) return it->second;
    return MDOTypePtr();
}

MDOTypePtr MDOType::Find(Tag ItemTag, PrimerPtr UsePrimer)
{
    if (!UsePrimer) UsePrimer = GetDictionaryPrimer();
    Primer::iterator it = UsePrimer->find(ItemTag);
    // A tag absent from this primer gives null; no other primer is consulted.
    if (it == UsePrimer->end()) return MDOTypePtr();
    return Find(it->second);
}

PrimerPtr MDOType::GetDictionaryPrimer()
{
    // The primer reflects ClassList as it stood when built; classes registered later reach it only
    // through another BuildDictionaryPrimer call.
    if (!DictionaryPrimer) BuildDictionaryPrimer();
    return DictionaryPrimer;
}

void MDOType::AddChild(MDOTypePtr NewChild)
{
    // insert keeps an earlier entry of the same name, yet the child is still appended to both
    // ordered lists.
    insert(value_type(NewChild->DictName, NewChild));
    ChildList.push_back(NewChild);
    ChildOrder.push_back(NewChild->DictName);
}

bool MDOType::Contains(const MDOType* Other) const
{
    // Iterative depth-first walk over ChildList with a seen set, so shared or cyclic child graphs
    // end; the target is tested before the seen check.
    std::vector<const MDOType*> Todo(1, this);
    std::unordered_set<const MDOType*> Seen;
    while (!Todo.empty()) {
        const MDOType* Next = Todo.back();
        Todo.pop_back();
        if (Next == Other) return true;
        if (!Seen.insert(Next).second) continue;
        for (const MDOTypePtr& Child : Next->ChildList) Todo.push_back(Child.GetPtr());
    }
    return false;
}

bool MDOType::IsA(MDOTypePtr BaseEntry) const
{
    const MDOType* Class = this;
    // Follows the Base chain by identity; a null BaseEntry never matches because the loop stops at
    // the first null base.
    while (Class) {
        if (Class == BaseEntry.GetPtr()) return true;
        Class = Class->Base.GetPtr();
    }
    return false;
}

} // namespace vevido
